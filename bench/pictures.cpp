// SPDX-License-Identifier: MIT
#include "pictures.h"

#include <QColor>
#include <QLatin1String>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// Pixels of a Format_RGB32 image read back with alpha 255, so a white pixel there compares equal
// to this value. The background, the scattered dots, the probe search, the run count and
// withWhiteTransparent all test against it.
constexpr QRgb opaqueWhite = 0xffffffffu;

// splitmix64: small, fast and the same everywhere.
class Random
{
public:
    explicit Random(std::uint64_t seed) : m_state(seed) {}

    std::uint64_t next()
    {
        // The state moves by a fixed step on each call and the output is mixed from it, so the
        // whole sequence follows from the seed alone.
        std::uint64_t z = (m_state += 0x9e3779b97f4a7c15u);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
        return z ^ (z >> 31);
    }

    // Uniform in [0, 1).
    double unit() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }

private:
    std::uint64_t m_state;
};

int clampChannel(double value)
{
    // Rounds to nearest, then clamps to 0..250 rather than 255, so that no pixel can come out
    // opaque white. For example, 260.4 gives 250 and -3 gives 0.
    return std::clamp(int(std::lround(value)), 0, 250);
}

// Smooth colour fields with a little sensor noise: compresses and decodes like a photo, and never
// holds an opaque-white pixel (channels stay at or below 250).
QRgb photoPixel(int x, int y, int width, int height, Random &random)
{
    const double u = double(x) / width;
    const double v = double(y) / height;
    // Each channel is a base plus waves over u and v. Red spans 120±110, which is 10..230. Blue
    // spans 100±110, so without the clamp it could dip to -10 before noise.
    const double r = 120 + 80 * std::sin(6.1 * u + 2.3 * v) + 30 * std::cos(17.0 * u * v);
    const double g = 110 + 70 * std::sin(4.7 * v - 1.9 * u + 1.0) + 25 * std::sin(23.0 * u);
    const double b = 100 + 90 * std::cos(3.3 * u + 5.1 * v) + 20 * std::cos(29.0 * v);
    const std::uint64_t n = random.next();
    // Takes 4 bits at the given shift, 0..15 minus 8, which gives -8..7. Each channel reads a
    // different byte of the same draw, so there is one next() per pixel.
    const auto noise = [n](int shift) { return double(int((n >> shift) & 15u) - 8); };
    return qRgb(clampChannel(r + noise(0)), clampChannel(g + noise(8)),
                clampChannel(b + noise(16)));
}

// The random draws are used in scan order, so the same seed with another size gives different
// noise.
QImage photo(int width, int height, std::uint64_t seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    Random random(seed);
    for (int y = 0; y < height; ++y) {
        // Writes straight into the scanline: a Format_RGB32 pixel is one QRgb.
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = photoPixel(x, y, width, height, random);
    }
    return image;
}

// A photo cut to a rounded blob, on opaque white: about a third of the picture is background.
QImage photoOnWhite(int width, int height, std::uint64_t seed)
{
    QImage image = photo(width, height, seed);
    const double cx = width / 2.0;
    const double cy = height / 2.0;
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // Normalises so that ±1 is 0.47 of the width or height from the centre.
            const double dx = (x + 0.5 - cx) / (0.47 * width);
            const double dy = (y + 0.5 - cy) / (0.47 * height);
            const double angle = std::atan2(dy, dx);
            const double edge = 1.0 + 0.06 * std::sin(7 * angle) + 0.03 * std::cos(13 * angle);
            // Superellipse test, |dx|^3.2 + |dy|^3.2 against edge^3.2, where edge wobbles by up to
            // ±0.09. A corner pixel has |dx| and |dy| near 1.06, giving about 2.44, which exceeds
            // at most 1.32, so it turns white. A pixel on the axis at dx 0.9 gives about 0.71,
            // which is below at least 0.74, so it is kept.
            if (std::pow(dx * dx, 1.6) + std::pow(dy * dy, 1.6) > std::pow(edge, 3.2))
                line[x] = opaqueWhite;
        }
    }
    return image;
}

// A sticker: a ring with a flat, shaded fill and a dark outline, on opaque white.
QImage sticker(int size)
{
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(opaqueWhite);
    const double c = size / 2.0;
    for (int y = 0; y < size; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size; ++x) {
            // Distance from the centre as a fraction of the radius. Outside 0.92 and inside 0.30
            // the white fill stays, bands 0.06 wide at both edges get the outline, and the rest is
            // fill.
            const double d = std::hypot(x + 0.5 - c, y + 0.5 - c) / c;
            if (d > 0.92 || d < 0.30)
                continue;
            if (d > 0.86 || d < 0.36) {
                line[x] = qRgb(40, 30, 60);
                continue;
            }
            // Shade runs from 1.0 on the top row to nearly 0.6 at the bottom, so the fill goes
            // from (230,120,40) down to about (138,72,24) and never reaches white.
            const double shade = 0.6 + 0.4 * (1.0 - double(y) / size);
            line[x] = qRgb(int(230 * shade), int(120 * shade), int(40 * shade));
        }
    }
    return image;
}

QImage withScatteredWhite(QImage image, double share, std::uint64_t seed)
{
    // One unit() draw per pixel in scan order, so each pixel turns white independently with
    // probability share. A share of 0.30 whitens about 30%, and a share of 0 whitens none.
    Random random(seed);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (random.unit() < share)
                line[x] = opaqueWhite;
    }
    return image;
}

// A few points spread over the picture that are not opaque white.
std::vector<QPoint> probesFor(const QImage &image)
{
    // Fractions of the width and height, tried in this order until four probes are found.
    static const double spots[][2] = {{0.5, 0.5},   {0.25, 0.5}, {0.75, 0.5}, {0.5, 0.2},
                                      {0.5, 0.8},   {0.3, 0.3},  {0.7, 0.7},  {0.31, 0.69},
                                      {0.69, 0.31}, {0.4, 0.6},  {0.6, 0.4}};
    std::vector<QPoint> probes;
    for (const auto &spot : spots) {
        QPoint p(int(spot[0] * image.width()), int(spot[1] * image.height()));
        // Near a scattered white pixel, step right to the next pixel that is not.
        while (p.x() + 1 < image.width() && image.pixel(p) == opaqueWhite)
            p.rx() += 1;
        if (image.pixel(p) != opaqueWhite)
            probes.push_back(p);
        // At most four probes. There are fewer when every spot lands on white up to the right
        // edge.
        if (probes.size() == 4)
            break;
    }
    return probes;
}

BenchPicture make(const char *name, const char *description, QImage image)
{
    // Probes start empty and are found only after the image is moved in, so probesFor reads the
    // stored image.
    BenchPicture picture{
        QString::fromLatin1(name), QString::fromLatin1(description), std::move(image), {}};
    picture.probes = probesFor(picture.image);
    // A run starts at each kept pixel whose left neighbour is white or which begins the row. inRun
    // resets per row, so a row W K K W K counts 2.
    for (int y = 0; y < picture.image.height(); ++y) {
        bool inRun = false;
        for (int x = 0; x < picture.image.width(); ++x) {
            const bool kept = picture.image.pixel(x, y) != opaqueWhite;
            picture.shapeRuns += kept && !inRun;
            inRun = kept;
        }
    }
    return picture;
}

} // namespace

std::vector<BenchPicture> benchPictures(const QStringList &names)
{
    // Capture-less lambdas convert to the function pointers here. Only selected entries call draw,
    // so unselected large pictures cost nothing.
    static const struct
    {
        const char *name;
        const char *description;
        QImage (*draw)();
    } all[] = {
        {"P1", "256x256 sticker on white", [] { return sticker(256); }},
        {"P2", "1920x1080 photo on white", [] { return photoOnWhite(1920, 1080, 2); }},
        {"P3", "3840x2160 photo on white", [] { return photoOnWhite(3840, 2160, 3); }},
        {"P4", "3840x2160 photo, 30% white dots",
         [] { return withScatteredWhite(photo(3840, 2160, 4), 0.30, 44); }},
        {"P5", "6000x4000 photo on white", [] { return photoOnWhite(6000, 4000, 5); }},
    };
    std::vector<BenchPicture> pictures;
    // Output follows table order, not the order of names. Unknown names match nothing, and a
    // repeated name still yields one picture.
    for (const auto &picture : all)
        if (names.isEmpty() || names.contains(QLatin1String(picture.name)))
            pictures.push_back(make(picture.name, picture.description, picture.draw()));
    return pictures;
}

BenchPicture tinyPicture()
{
    return make("tiny", "16x16 sticker on white", sticker(16));
}

QImage withWhiteTransparent(const QImage &image)
{
    // Forces alpha on every pixel: white becomes alpha 0, and everything else gets alpha 255 with
    // its colour kept.
    QImage alpha = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < alpha.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(alpha.scanLine(y));
        for (int x = 0; x < alpha.width(); ++x)
            line[x] = line[x] == opaqueWhite ? 0x00ffffffu : (line[x] | 0xff000000u);
    }
    return alpha;
}
