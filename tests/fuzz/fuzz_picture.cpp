// SPDX-License-Identifier: MIT
// libFuzzer target for the picture path: from a decoded picture to what the window shows at a
// device pixel ratio, and which of its pixels stay. For any input, the program's own functions
// (pictureFromDecoded, keptPixels, cutOut, rectangleCount, coarsened, deviceSize,
// pictureForScreen) must neither crash nor touch memory they do not own, and every bit and pixel
// they give must be what the plain model below says:
//   - a pixel stays unless it is exactly opaque white in its own format: all of R, G and B at
//     their top and, where the format has alpha, alpha too; 16-bit channels count as at their top
//     from 65,407 on, as they are reduced to 8 bits before white is judged; an indexed pixel is
//     its colour table's entry;
//   - the decoded picture is drawn as premultiplied ARGB32 where any of its pixels is not opaque,
//     and as opaque RGB32 otherwise;
//   - the cut-out picture is that picture, with the white pixels fully transparent, and is left
//     as it was when there is no white;
//   - at device pixel ratio r the window shows w x h device pixels, w and h the picture's logical
//     size (its pixel size over its own ratio, rounded) times r, rounded; each device pixel shows
//     the picture pixel under its centre, and stays exactly when that picture pixel stays.
// Any disagreement prints what disagreed, where, and the picture it was made from, and aborts.
//
// The input, byte by byte (missing bytes read as 0):
//   0, 1  width: 1 + (byte 0 + 256 * byte 1) % 300, so that rows end at every remainder of the
//         32-pixel steps of keptPixels
//   2     height: 1 + byte % 64
//   3, 4  device pixel ratio: byte 3 % 8 picks 1, 1.25, 1.5, 2 or 3 (0 to 4), or (5 to 7) one in
//         [0.5, 4] from byte 3 / 8 and byte 4 as a 13-bit fraction
//   5     pixel format (formats[], modulo its size)
//   6     layout of the picture that goes to the window: % 3 picks a picture of its own, one on a
//         buffer with longer rows, or a part of a larger picture; byte / 4 % 8 says how many
//         8-byte steps longer, or how many pixels in from the left (8-pixel steps for 1-bit
//         formats)
//   7     the byte that fills row padding and whatever lies around a part
//   8     the picture's own device pixel ratio ("name@2x.png"): % 4 picks 1, 2, 3 or 1
//   9     colour table size for Indexed8: 1 + byte
//   10    rows above a part: byte % 4
//   then  the pixels: from a selector byte each, and more bytes as it asks; the pixel bytes are
//         read round and round for pictures larger than they describe.

#include "picture.h"
#include "screenpicture.h"
#include "shape.h"

#include <QImage>
#include <QList>
#include <QPoint>
#include <QRgb>
#include <QSize>
#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

struct Format
{
    QImage::Format format = QImage::Format_Invalid;
    const char *name = "";
};

// The formats that the toolkit's decoders give: 8-bit RGB with and without alpha (PNG, JPEG,
// GIF, BMP, WebP, TIFF), 24-bit RGB, grey and palette pictures, 16-bit pictures (PNG, TIFF),
// 1-bit pictures (BMP, TIFF, XBM) and, from Qt 6.8, CMYK JPEGs.
constexpr Format formats[] = {
    {QImage::Format_RGB32, "RGB32"},
    {QImage::Format_ARGB32, "ARGB32"},
    {QImage::Format_ARGB32_Premultiplied, "ARGB32_Premultiplied"},
    {QImage::Format_RGB888, "RGB888"},
    {QImage::Format_Grayscale8, "Grayscale8"},
    {QImage::Format_Indexed8, "Indexed8"},
    {QImage::Format_RGBA64, "RGBA64"},
    {QImage::Format_RGBX64, "RGBX64"},
    {QImage::Format_Grayscale16, "Grayscale16"},
    {QImage::Format_Mono, "Mono"},
    {QImage::Format_MonoLSB, "MonoLSB"},
    {QImage::Format_RGBA8888, "RGBA8888"},
    {QImage::Format_RGBX8888, "RGBX8888"},
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    {QImage::Format_CMYK8888, "CMYK8888"},
#endif
};
constexpr std::size_t formatCount = sizeof formats / sizeof formats[0];

// The bytes of the input: a fixed header, then the pixel bytes, read round and round.
class Input
{
public:
    Input(const std::uint8_t *data, std::size_t size) : m_data(data), m_size(size) {}

    std::uint8_t header(std::size_t index) const { return index < m_size ? m_data[index] : 0; }

    std::uint8_t next()
    {
        if (m_size <= headerSize)
            return 0;
        const std::uint8_t byte = m_data[headerSize + m_position];
        m_position = (m_position + 1) % (m_size - headerSize);
        return byte;
    }

    static constexpr std::size_t headerSize = 11;

private:
    const std::uint8_t *m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_position = 0;
};

// Each pixel as one number, whatever its format: 0xAARRGGBB for the 8-bit RGB formats,
// 0xRRGGBB for RGB888, the grey value, the colour index or bit, 0xCCMMYYKK for CMYK, and
// R | G << 16 | B << 32 | A << 48 for the 16-bit RGB formats.
struct Picture
{
    Format format;
    int width = 0;
    int height = 0;
    std::vector<std::uint64_t> pixels; // row by row
    QList<QRgb> colours;               // of the indexed and 1-bit formats

    std::uint64_t at(int x, int y) const
    {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
};

// The rule, told from each format's own meaning.
bool isOpaqueWhite(const Picture &picture, std::uint64_t pixel)
{
    const auto channel16 = [pixel](int index) { return (pixel >> (16 * index)) & 0xffffu; };
    // A 16-bit channel is at its top once reduced to 8 bits: 65,407 / 257 rounds to 255.
    const auto top16 = [&](int index) { return channel16(index) >= 65407u; };
    switch (picture.format.format) {
    case QImage::Format_RGB32:
    case QImage::Format_RGBX8888:
        return (pixel & 0xffffffu) == 0xffffffu; // no alpha: the top byte means nothing
    case QImage::Format_RGB888:
        return pixel == 0xffffffu;
    case QImage::Format_Grayscale8:
        return pixel == 255u;
    case QImage::Format_Grayscale16:
        return pixel >= 65407u;
    case QImage::Format_RGBA64:
        return top16(0) && top16(1) && top16(2) && top16(3);
    case QImage::Format_RGBX64:
        return top16(0) && top16(1) && top16(2);
    case QImage::Format_Indexed8:
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
        return picture.colours.at(static_cast<qsizetype>(pixel)) == 0xffffffffu;
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    case QImage::Format_CMYK8888:
        return pixel == 0; // no ink at all
#endif
    default: // ARGB32, ARGB32_Premultiplied, RGBA8888: opaque white is the same number in all
        return pixel == 0xffffffffu;
    }
}

// The pixel makers, biased towards white and the values next to it.
class PixelMaker
{
public:
    explicit PixelMaker(Input &input) : m_input(input) {}

    std::uint32_t argb()
    {
        std::uint32_t value = 0;
        switch (m_input.next() % 16) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
            value = 0xffffffffu;
            break;
        case 5: // one bit off white, in any channel
            value = 0xffffffffu ^ (std::uint32_t(1) << (m_input.next() % 32));
            break;
        case 6:
            value = 0xfeffffffu;
            break;
        case 7:
            value = 0xfffffffeu;
            break;
        case 8: // white at any alpha
            value = std::uint32_t(m_input.next()) << 24 | 0xffffffu;
            break;
        case 9:
            value = 0x00ffffffu;
            break;
        case 10:
            value = 0xff000000u | bytes(3);
            break;
        case 11:
        case 12:
            value = bytes(4);
            break;
        case 13:
            value = 0xff000000u;
            break;
        case 14: // runs of the same pixel
            value = m_previous;
            break;
        default:
            value = 0xffffff00u | m_input.next();
            break;
        }
        m_previous = value;
        return value;
    }

    std::uint32_t channel8()
    {
        switch (m_input.next() % 8) {
        case 4:
            return 254;
        case 5:
            return m_input.next();
        case 6:
            return 0;
        case 7:
            return 253;
        default:
            return 255;
        }
    }

    std::uint64_t channel16()
    {
        switch (m_input.next() % 8) {
        case 4:
            return 65534;
        case 5:
            return 65407;
        case 6:
            return 65406;
        case 7:
            return bytes(2);
        default:
            return 65535;
        }
    }

    std::uint64_t rgba16(bool alpha)
    {
        std::uint64_t r = 65535, g = 65535, b = 65535, a = 65535;
        switch (m_input.next() % 4) {
        case 0:
            break;
        case 1:
            r = channel16();
            g = channel16();
            b = channel16();
            a = channel16();
            break;
        case 2:
            r = g = b = channel16();
            a = channel16();
            break;
        default:
            r = bytes(2);
            g = bytes(2);
            b = bytes(2);
            a = bytes(2);
            break;
        }
        return r | g << 16 | b << 32 | (alpha ? a : 65535) << 48;
    }

    std::uint32_t rgb888()
    {
        switch (m_input.next() % 4) {
        case 0:
            return 0xffffffu;
        case 1: {
            const std::uint32_t red = channel8();
            const std::uint32_t green = channel8();
            return red << 16 | green << 8 | channel8();
        }
        case 2:
            return channel8() * 0x010101u;
        default:
            return bytes(3);
        }
    }

    std::uint8_t byte() { return m_input.next(); }

private:
    std::uint32_t bytes(int count)
    {
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i)
            value = value << 8 | m_input.next();
        return value;
    }

    Input &m_input;
    std::uint32_t m_previous = 0xffffffffu;
};

// Valid premultiplied ARGB, as a decoder makes it: no colour above the alpha.
std::uint32_t premultipliedValid(std::uint32_t argb)
{
    const std::uint32_t alpha = argb >> 24;
    std::uint32_t value = alpha << 24;
    for (int shift = 0; shift < 24; shift += 8)
        value |= std::min((argb >> shift) & 0xffu, alpha) << shift;
    return value;
}

Picture makePicture(Input &input)
{
    Picture picture;
    picture.format = formats[input.header(5) % formatCount];
    picture.width = 1 + (input.header(0) + 256 * input.header(1)) % 300;
    picture.height = 1 + input.header(2) % 64;
    PixelMaker maker(input);
    const QImage::Format format = picture.format.format;
    int indices = 0;
    if (format == QImage::Format_Indexed8)
        indices = 1 + input.header(9);
    else if (format == QImage::Format_Mono || format == QImage::Format_MonoLSB)
        indices = 2;
    for (int i = 0; i < indices; ++i)
        picture.colours.push_back(maker.argb());

    const std::size_t count =
        static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height);
    picture.pixels.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::uint64_t pixel = 0;
        switch (format) {
        case QImage::Format_RGB32:
            // Any top byte: RGB32 is opaque whatever it holds (keptPixels reads it so).
        case QImage::Format_ARGB32:
        case QImage::Format_RGBA8888:
            pixel = maker.argb();
            break;
        case QImage::Format_RGBX8888:
            pixel = maker.argb() | 0xff000000u;
            break;
        case QImage::Format_ARGB32_Premultiplied:
            pixel = premultipliedValid(maker.argb());
            break;
        case QImage::Format_RGB888:
            pixel = maker.rgb888();
            break;
        case QImage::Format_Grayscale8:
            pixel = maker.channel8();
            break;
        case QImage::Format_Grayscale16:
            pixel = maker.channel16();
            break;
        case QImage::Format_RGBA64:
            pixel = maker.rgba16(true);
            break;
        case QImage::Format_RGBX64:
            pixel = maker.rgba16(false);
            break;
        case QImage::Format_Indexed8:
            pixel = maker.byte() % static_cast<unsigned>(indices);
            break;
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
        case QImage::Format_CMYK8888:
            for (int ink = 0; ink < 4; ++ink)
                pixel = pixel << 8 | (255u - maker.channel8());
            break;
#endif
        default: // Mono, MonoLSB
            pixel = maker.byte() & 1u;
            break;
        }
        picture.pixels.push_back(pixel);
    }
    return picture;
}

// Writes pixel x of a row in the format's memory layout. decoded: as a decoder writes it, with
// the top byte of RGB32 at 0xff.
void store(const Picture &picture, uchar *line, int x, std::uint64_t pixel, bool decoded)
{
    const auto at = static_cast<std::size_t>(x);
    const auto put16 = [&](std::size_t index, std::uint64_t value) {
        const auto half = static_cast<std::uint16_t>(value);
        std::memcpy(line + 2 * index, &half, sizeof half);
    };
    switch (picture.format.format) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied: {
        auto value = static_cast<std::uint32_t>(pixel);
        if (decoded && picture.format.format == QImage::Format_RGB32)
            value |= 0xff000000u;
        std::memcpy(line + 4 * at, &value, sizeof value);
        break;
    }
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBX8888:
        line[4 * at] = static_cast<uchar>(pixel >> 16);
        line[4 * at + 1] = static_cast<uchar>(pixel >> 8);
        line[4 * at + 2] = static_cast<uchar>(pixel);
        line[4 * at + 3] = static_cast<uchar>(pixel >> 24);
        break;
    case QImage::Format_RGB888:
        line[3 * at] = static_cast<uchar>(pixel >> 16);
        line[3 * at + 1] = static_cast<uchar>(pixel >> 8);
        line[3 * at + 2] = static_cast<uchar>(pixel);
        break;
    case QImage::Format_Grayscale8:
    case QImage::Format_Indexed8:
        line[at] = static_cast<uchar>(pixel);
        break;
    case QImage::Format_Grayscale16:
        put16(at, pixel);
        break;
    case QImage::Format_RGBA64:
    case QImage::Format_RGBX64:
        for (std::size_t channel = 0; channel < 4; ++channel)
            put16(4 * at + channel, pixel >> (16 * channel));
        break;
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    case QImage::Format_CMYK8888:
        for (std::size_t ink = 0; ink < 4; ++ink)
            line[4 * at + ink] = static_cast<uchar>(pixel >> (24 - 8 * ink));
        break;
#endif
    default: { // Mono: the first pixel in the byte's top bit; MonoLSB: in its lowest
        const unsigned bit = picture.format.format == QImage::Format_Mono ? 7u - (at % 8) : at % 8;
        line[at / 8] = static_cast<uchar>((line[at / 8] & ~(1u << bit)) | (pixel << bit));
        break;
    }
    }
}

int bitsPerPixel(QImage::Format format)
{
    return QImage(1, 1, format).depth();
}

enum class Layout { OwnPicture, LongerRows, PartOfLarger };

const char *layoutName(Layout layout)
{
    switch (layout) {
    case Layout::OwnPicture:
        return "a picture of its own";
    case Layout::LongerRows:
        return "rows longer than the pixels";
    default:
        return "a part of a larger picture";
    }
}

struct LayoutChoice
{
    int steps = 1; // 1 to 8: 8-byte steps of longer rows, or pixel steps in from the left
    int rowsAbove = 0;
    uchar fill = 0;
};

// The picture laid out in memory, and whatever holds the memory.
struct LaidOut
{
    std::vector<uchar> buffer;
    QImage whole;
    QImage image;
};

void layOut(const Picture &picture, Layout layout, const LayoutChoice &choice, bool decoded,
            LaidOut &out)
{
    const QImage::Format format = picture.format.format;
    const int bits = bitsPerPixel(format);
    const int width = picture.width;
    const int height = picture.height;
    const auto write = [&](uchar *first, qsizetype bytesPerLine) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                store(picture, first + y * bytesPerLine, x, picture.at(x, y), decoded);
    };
    switch (layout) {
    case Layout::OwnPicture:
        out.image = QImage(width, height, format);
        std::memset(out.image.bits(), choice.fill,
                    static_cast<std::size_t>(out.image.sizeInBytes()));
        write(out.image.bits(), out.image.bytesPerLine());
        break;
    case Layout::LongerRows: {
        // The toolkit's own row length, 32-bit aligned, and some 8-byte steps more.
        const qsizetype bytesPerLine = (width * bits + 31) / 32 * 4 + 8 * choice.steps;
        out.buffer.assign(static_cast<std::size_t>(bytesPerLine * height), choice.fill);
        write(out.buffer.data(), bytesPerLine);
        out.image = QImage(static_cast<const uchar *>(out.buffer.data()), width, height,
                           bytesPerLine, format);
        break;
    }
    case Layout::PartOfLarger: {
        // Whole pixels in from the left, in whole bytes. A row below the part, so that its last
        // row, taken as a whole row of the larger picture as the toolkit takes it (when it copies
        // the part), lies in the larger picture too.
        const int left = bits == 1 ? 8 * choice.steps : choice.steps;
        out.whole = QImage(width + left, height + choice.rowsAbove + 1, format);
        std::memset(out.whole.bits(), choice.fill,
                    static_cast<std::size_t>(out.whole.sizeInBytes()));
        const qsizetype bytesPerLine = out.whole.bytesPerLine();
        uchar *first = out.whole.bits() + choice.rowsAbove * bytesPerLine + left * bits / 8;
        write(first, bytesPerLine);
        out.image = QImage(static_cast<const uchar *>(first), width, height, bytesPerLine, format);
        break;
    }
    }
    if (!picture.colours.isEmpty())
        out.image.setColorTable(picture.colours);
}

// What the input was, for the message of a disagreement.
std::string g_described;

[[noreturn]] void disagree(const char *what, int x, int y, const std::string &detail)
{
    std::fprintf(stderr, "picture path disagrees with the model: %s at (%d, %d): %s\n  %s\n", what,
                 x, y, detail.c_str(), g_described.c_str());
    std::abort();
}

[[noreturn]] void disagree(const char *what, const std::string &detail)
{
    std::fprintf(stderr, "picture path disagrees with the model: %s: %s\n  %s\n", what,
                 detail.c_str(), g_described.c_str());
    std::abort();
}

std::string hex(std::uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

std::string sizeText(QSize size)
{
    return std::to_string(size.width()) + "x" + std::to_string(size.height());
}

// One bit a pixel, row by row: the model's kept pixels.
struct Bits
{
    int width = 0;
    int height = 0;
    std::vector<char> set;

    bool at(int x, int y) const
    {
        return set[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                   static_cast<std::size_t>(x)] != 0;
    }
};

// The bit of pixel x in a Format_MonoLSB row: bit x % 8 of byte x / 8.
bool monoLsbBit(const QImage &image, int x, int y)
{
    return (image.constScanLine(y)[x / 8] >> (x % 8)) & 1;
}

// kept must be Format_MonoLSB of the model's size with the model's bits, and clear bits from the
// row's end to the end of its 32-bit word. whence tells which picture pixel a bit stands for.
void compareBits(const QImage &kept, const Bits &model, const char *what,
                 const std::function<std::string(int, int)> &whence = {})
{
    if (kept.format() != QImage::Format_MonoLSB || kept.width() != model.width ||
        kept.height() != model.height)
        disagree(what, "format " + std::to_string(static_cast<int>(kept.format())) + " and size " +
                           sizeText(kept.size()) + ", expected MonoLSB of " +
                           sizeText(QSize(model.width, model.height)));
    const int paddedWidth = (model.width + 31) / 32 * 32;
    for (int y = 0; y < model.height; ++y)
        for (int x = 0; x < paddedWidth; ++x) {
            const bool expected = x < model.width && model.at(x, y);
            if (monoLsbBit(kept, x, y) != expected)
                disagree(what, x, y,
                         x >= model.width
                             ? std::string("a padding bit past the row's end is set")
                             : std::string(expected ? "cut out, should stay" : "kept, is white") +
                                   (whence ? ": " + whence(x, y) : std::string()));
        }
}

// The picture's kept pixels by the rule.
Bits keptModel(const Picture &picture)
{
    Bits bits{picture.width, picture.height, {}};
    bits.set.reserve(picture.pixels.size());
    for (const std::uint64_t pixel : picture.pixels)
        bits.set.push_back(isOpaqueWhite(picture, pixel) ? 0 : 1);
    return bits;
}

// For each of count device pixels, the one of from picture pixels under its centre. Picture
// pixel j spans device pixels [j * count / from, (j + 1) * count / from); the centre of device
// pixel i is at i + 1/2. Both sides times 2 * from, to stay in integers.
std::vector<int> underCentres(int from, int count)
{
    std::vector<int> result;
    result.reserve(static_cast<std::size_t>(count));
    int j = 0;
    for (int i = 0; i < count; ++i) {
        while (2 * std::int64_t{j + 1} * count <= (2 * std::int64_t{i} + 1) * from)
            ++j;
        result.push_back(j);
    }
    return result;
}

// A length in logical pixels times ratio, rounded to the nearest device pixel (halves up).
int deviceLength(int logical, double ratio)
{
    return static_cast<int>(std::floor(logical * ratio + 0.5));
}

// The runs of set bits of every row that is not the same as the row above it.
qint64 rectangleModel(const Bits &bits)
{
    qint64 count = 0;
    for (int y = 0; y < bits.height; ++y) {
        bool same = y > 0;
        for (int x = 0; x < bits.width && same; ++x)
            same = bits.at(x, y) == bits.at(x, y - 1);
        if (same)
            continue;
        for (int x = 0; x < bits.width; ++x)
            if (bits.at(x, y) && (x == 0 || !bits.at(x - 1, y)))
                ++count;
    }
    return count;
}

// A pixel is set when any pixel of its side x side square (from the top-left corner, cut short
// at the picture's edges) is.
Bits coarsenedModel(const Bits &bits, int side)
{
    const int across = (bits.width + side - 1) / side;
    const int down = (bits.height + side - 1) / side;
    std::vector<char> squares(static_cast<std::size_t>(across) * static_cast<std::size_t>(down));
    for (int y = 0; y < bits.height; ++y)
        for (int x = 0; x < bits.width; ++x)
            if (bits.at(x, y))
                squares[static_cast<std::size_t>(y / side * across + x / side)] = 1;
    Bits result{bits.width, bits.height, {}};
    result.set.reserve(bits.set.size());
    for (int y = 0; y < bits.height; ++y)
        for (int x = 0; x < bits.width; ++x)
            result.set.push_back(squares[static_cast<std::size_t>(y / side * across + x / side)]);
    return result;
}

void compareOutline(const QImage &kept, const Bits &model, const char *what)
{
    const qint64 rectangles = rectangleCount(kept);
    const qint64 expected = rectangleModel(model);
    if (rectangles != expected)
        disagree(what, "rectangleCount " + std::to_string(rectangles) + ", expected " +
                           std::to_string(expected));
    for (int side = 2; side <= 32; side *= 2) {
        const std::string name =
            std::string(what) + ", coarsened to squares of " + std::to_string(side);
        compareBits(coarsened(kept, side), coarsenedModel(model, side), name.c_str());
    }
}

std::uint32_t pixel32(const QImage &image, int x, int y)
{
    std::uint32_t value = 0;
    std::memcpy(&value, image.constScanLine(y) + 4 * static_cast<std::size_t>(x), sizeof value);
    return value;
}

void check(const std::uint8_t *data, std::size_t size)
{
    Input input(data, size);
    const Picture picture = makePicture(input);
    const int width = picture.width;
    const int height = picture.height;

    const std::uint8_t ratioByte = input.header(3);
    static constexpr double namedRatios[] = {1.0, 1.25, 1.5, 2.0, 3.0};
    const double ratio = ratioByte % 8 < 5
                             ? namedRatios[ratioByte % 8]
                             : 0.5 + 3.5 * ((ratioByte >> 3) * 256 + input.header(4)) / 8191.0;
    const Layout layout = static_cast<Layout>(input.header(6) % 3);
    const LayoutChoice choice{1 + input.header(6) / 4 % 8, input.header(10) % 4, input.header(7)};
    static constexpr int ownRatios[] = {1, 2, 3, 1};
    const int ownRatio = ownRatios[input.header(8) % 4];

    char described[256];
    std::snprintf(described, sizeof described,
                  "picture: %s, %dx%d pixels, its own ratio %d, device pixel ratio %.17g, %s "
                  "(steps %d, rows above %d, fill 0x%02x)",
                  picture.format.name, width, height, ownRatio, ratio, layoutName(layout),
                  choice.steps, choice.rowsAbove, choice.fill);
    g_described = described;

    const Bits kept = keptModel(picture);
    const auto pixelText = [&](int x, int y) {
        const std::uint64_t pixel = picture.at(x, y);
        std::string text = "pixel " + hex(pixel);
        if (!picture.colours.isEmpty())
            text += ", colour " + hex(picture.colours.at(static_cast<qsizetype>(pixel)));
        return text;
    };

    // keptPixels on the picture as it lies in memory: in every layout, and with the top byte of
    // RGB32 as it comes.
    for (const Layout each : {Layout::OwnPicture, Layout::LongerRows, Layout::PartOfLarger}) {
        LaidOut laidOut;
        layOut(picture, each, choice, false, laidOut);
        const std::string what = std::string("keptPixels of ") + layoutName(each);
        compareBits(keptPixels(laidOut.image), kept, what.c_str(), pixelText);
    }

    // What the window shows: its logical size from the picture's own ratio, its device size.
    const QSize logical((2 * width + ownRatio) / (2 * ownRatio),
                        (2 * height + ownRatio) / (2 * ownRatio));
    const QSize device(deviceLength(logical.width(), ratio), deviceLength(logical.height(), ratio));
    if (deviceSize(logical, ratio) != device)
        disagree("deviceSize", sizeText(deviceSize(logical, ratio)) + " for " + sizeText(logical) +
                                   ", expected " + sizeText(device));
    const std::vector<int> columns = underCentres(width, device.width());
    const std::vector<int> rows = underCentres(height, device.height());
    Bits shownKept{device.width(), device.height(), {}};
    for (int y = 0; y < device.height(); ++y)
        for (int x = 0; x < device.width(); ++x)
            shownKept.set.push_back(
                kept.at(columns[static_cast<std::size_t>(x)], rows[static_cast<std::size_t>(y)])
                    ? 1
                    : 0);
    const auto sourceOf = [&](int x, int y) {
        return QPoint(columns[static_cast<std::size_t>(x)], rows[static_cast<std::size_t>(y)]);
    };
    const auto sourceText = [&](int x, int y) {
        const QPoint from = sourceOf(x, y);
        return "from picture pixel (" + std::to_string(from.x()) + ", " + std::to_string(from.y()) +
               "), " + pixelText(from.x(), from.y());
    };

    // pictureForScreen on the picture as it lies in memory, in any format: each device pixel the
    // picture pixel under its centre, in 32 bits where it is drawn anew, and kept as that one is.
    if (!device.isEmpty()) {
        LaidOut laidOut;
        layOut(picture, layout, choice, false, laidOut);
        laidOut.image.setDevicePixelRatio(ownRatio);
        const ScreenPicture scaled =
            pictureForScreen(laidOut.image, keptPixels(laidOut.image), ratio);
        const bool drawnAnew = device != laidOut.image.size();
        if (scaled.pixels.size() != device || (drawnAnew && scaled.pixels.depth() != 32))
            disagree("pictureForScreen", "size " + sizeText(scaled.pixels.size()) + " and depth " +
                                             std::to_string(scaled.pixels.depth()) + ", expected " +
                                             sizeText(device) + (drawnAnew ? " and 32" : ""));
        const auto in32Bits = [](const QImage &image) {
            return image.depth() == 32
                       ? image
                       : image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32
                                                                       : QImage::Format_RGB32);
        };
        const QImage source = in32Bits(laidOut.image);
        const QImage shown = in32Bits(scaled.pixels);
        for (int y = 0; y < device.height(); ++y)
            for (int x = 0; x < device.width(); ++x) {
                const QPoint from = sourceOf(x, y);
                const std::uint32_t expected = pixel32(source, from.x(), from.y());
                if (pixel32(shown, x, y) != expected)
                    disagree("pictureForScreen", x, y,
                             hex(pixel32(shown, x, y)) + ", expected " + hex(expected) + " " +
                                 sourceText(x, y));
            }
        compareBits(scaled.kept, shownKept, "pictureForScreen's kept pixels", sourceText);
        compareBits(keptPixels(scaled.pixels), shownKept, "keptPixels of pictureForScreen",
                    sourceText);
    }

    // The program's path: the decoded picture in the pixels the window draws, its white cut out,
    // drawn for the screen with its kept pixels.
    LaidOut decoded;
    layOut(picture, layout, choice, true, decoded);
    decoded.image.setDevicePixelRatio(ownRatio);
    QImage drawn = pictureFromDecoded(decoded.image);
    // Premultiplied where any pixel is not opaque, as the toolkit's own conversion tells it.
    const QImage argb = decoded.image.convertToFormat(QImage::Format_ARGB32);
    bool translucent = false;
    for (int y = 0; y < height && !translucent; ++y)
        for (int x = 0; x < width && !translucent; ++x)
            translucent = qAlpha(argb.pixel(x, y)) != 255;
    const QImage::Format drawnFormat =
        translucent ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    if (drawn.format() != drawnFormat)
        disagree("pictureFromDecoded", "format " + std::to_string(drawn.format()) + ", expected " +
                                           std::to_string(drawnFormat));
    const QImage before = drawn.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const qint64 keyBefore = drawn.cacheKey();
    const QImage pictureKept = keptPixels(drawn);
    cutOut(drawn, pictureKept);
    compareBits(pictureKept, kept, "the drawn picture's kept pixels", [&](int x, int y) {
        return pixelText(x, y) + ", drawn " + hex(pixel32(before, x, y));
    });
    compareOutline(pictureKept, kept, "the picture's kept pixels");

    const bool anyWhite = std::find(kept.set.begin(), kept.set.end(), 0) != kept.set.end();
    if (!anyWhite && drawn.cacheKey() != keyBefore)
        disagree("cutOut", "changed a picture with no white to cut out");
    if (drawn.size() != QSize(width, height) || drawn.devicePixelRatio() != ownRatio)
        disagree("cutOut", "picture of " + sizeText(drawn.size()) + " at ratio " +
                               std::to_string(drawn.devicePixelRatio()));
    const QImage after = drawn.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const auto cutPixel = [&](int x, int y) { return kept.at(x, y) ? pixel32(before, x, y) : 0u; };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (pixel32(after, x, y) != cutPixel(x, y))
                disagree("cutOut's picture", x, y,
                         hex(pixel32(after, x, y)) + ", expected " + hex(cutPixel(x, y)) + ", " +
                             pixelText(x, y));

    const ScreenPicture shown = pictureForScreen(drawn, pictureKept, ratio);
    if (device.isEmpty()) {
        // A picture of less than half a logical pixel: nothing to show.
        if (!shown.pixels.isNull() || !shown.kept.isNull())
            disagree("pictureForScreen",
                     "shows " + sizeText(shown.pixels.size()) + ", expected nothing");
        return;
    }
    if (shown.pixels.size() != device || shown.pixels.devicePixelRatio() != ratio)
        disagree("pictureForScreen", sizeText(shown.pixels.size()) + " at ratio " +
                                         std::to_string(shown.pixels.devicePixelRatio()) +
                                         ", expected " + sizeText(device));
    const QImage shownImage = shown.pixels.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < device.height(); ++y)
        for (int x = 0; x < device.width(); ++x) {
            const QPoint from = sourceOf(x, y);
            const std::uint32_t expected = cutPixel(from.x(), from.y());
            if (pixel32(shownImage, x, y) != expected)
                disagree("pictureForScreen", x, y,
                         hex(pixel32(shownImage, x, y)) + ", expected " + hex(expected) + " " +
                             sourceText(x, y));
        }
    compareBits(shown.kept, shownKept, "the shown picture's kept pixels", sourceText);
    compareOutline(shown.kept, shownKept, "the shown picture's kept pixels");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    check(data, size);
    return 0;
}
