// SPDX-License-Identifier: MIT
#include "shape.h"

#include "screenpicture.h"

#ifdef PICWND_X11
#include "x11.h"
#endif

#include <QBitmap>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QRgb>
#include <QWidget>
#include <QtAlgorithms>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// What createMaskFromColor compares is the pixel as non-premultiplied ARGB32. RGB32 reads as
// opaque whatever its top byte holds; premultiplied pixels with full alpha are unchanged by
// un-premultiplying, and no pixel with less than full alpha is opaque white. So a pixel is opaque
// white when it is all ones once the bits that the format does not use are set.
constexpr std::uint32_t unusedBitsArgb = 0;
constexpr std::uint32_t unusedBitsRgb32 = 0xff000000u;

// The kept-pixel bits of count (at most 32) pixels of one row, bit i for pixel i.
std::uint32_t keptBits(const QRgb *pixels, int count, std::uint32_t unusedBits)
{
    std::uint32_t bits = 0;
    for (int i = 0; i < count; ++i)
        bits |= std::uint32_t((pixels[i] | unusedBits) != 0xffffffffu) << i;
    return bits;
}

#ifdef __SSE2__
// The same for exactly 32 pixels, four at a time: a fifth of the time of the loop above, which
// is most of the shape's cost on a large picture.
std::uint32_t keptBits32(const QRgb *pixels, std::uint32_t unusedBits)
{
    const __m128i unused = _mm_set1_epi32(static_cast<int>(unusedBits));
    const __m128i white = _mm_set1_epi32(-1);
    std::uint32_t whiteBits = 0;
    for (int i = 0; i < 8; ++i) {
        const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pixels + 4 * i));
        const __m128i isWhite = _mm_cmpeq_epi32(_mm_or_si128(four, unused), white);
        whiteBits |= std::uint32_t(_mm_movemask_ps(_mm_castsi128_ps(isWhite))) << (4 * i);
    }
    return ~whiteBits;
}
#else
std::uint32_t keptBits32(const QRgb *pixels, std::uint32_t unusedBits)
{
    return keptBits(pixels, 32, unusedBits);
}
#endif

void storeWord(uchar *line, int word, std::uint32_t bits)
{
    // Format_MonoLSB: pixel 8k+i is bit i of byte k, whatever the byte order of the machine.
    for (int byte = 0; byte < 4; ++byte)
        line[4 * word + byte] = uchar(bits >> (8 * byte));
}

std::uint32_t loadWord(const uchar *line, int word)
{
    std::uint32_t bits = 0;
    for (int byte = 0; byte < 4; ++byte)
        bits |= std::uint32_t(line[4 * word + byte]) << (8 * byte);
    return bits;
}

void keepRow(const QRgb *pixels, int width, uchar *line, std::uint32_t unusedBits)
{
    int x = 0;
    int word = 0;
    for (; x + 32 <= width; x += 32, ++word)
        storeWord(line, word, keptBits32(pixels + x, unusedBits));
    if (x < width)
        storeWord(line, word, keptBits(pixels + x, width - x, unusedBits));
}

} // namespace

QImage keptPixels(const QImage &picture)
{
    if (picture.isNull())
        return QImage();
    const int width = picture.width();
    const int height = picture.height();
    QImage kept(width, height, QImage::Format_MonoLSB);
    if (kept.isNull())
        return kept;
    kept.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    const auto pixels = [](const QImage &image, int row) {
        return reinterpret_cast<const QRgb *>(image.constScanLine(row));
    };

    switch (picture.format()) {
    case QImage::Format_RGB32:
        for (int y = 0; y < height; ++y)
            keepRow(pixels(picture, y), width, kept.scanLine(y), unusedBitsRgb32);
        break;
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        for (int y = 0; y < height; ++y)
            keepRow(pixels(picture, y), width, kept.scanLine(y), unusedBitsArgb);
        break;
    default: {
        // Any other format is converted as createMaskFromColor converts it, a band of rows at a
        // time, so that no full-size copy is ever made.
        constexpr int bandRows = 32;
        const QList<QRgb> colours = picture.colorTable();
        for (int top = 0; top < height; top += bandRows) {
            const int rows = std::min(bandRows, height - top);
            QImage band(picture.constScanLine(top), width, rows, picture.bytesPerLine(),
                        picture.format());
            if (!colours.isEmpty())
                band.setColorTable(colours);
            const QImage argb = band.convertToFormat(QImage::Format_ARGB32);
            for (int row = 0; row < rows; ++row)
                keepRow(pixels(argb, row), width, kept.scanLine(top + row), unusedBitsArgb);
        }
        break;
    }
    }
    return kept;
}

void cutOut(QImage &picture, const QImage &kept)
{
    const int width = kept.width();
    const int words = (width + 31) / 32;
    // Bits past the end of a row are clear, as is the bit of every pixel to cut out.
    const std::uint32_t lastWord = width % 32 ? (std::uint32_t(1) << (width % 32)) - 1 : ~0u;
    const auto allKept = [&](const uchar *line, int word) {
        return loadWord(line, word) == (word == words - 1 ? lastWord : ~0u);
    };
    bool anyCut = false;
    for (int y = 0; y < kept.height() && !anyCut; ++y)
        for (int word = 0; word < words && !anyCut; ++word)
            anyCut = !allKept(kept.constScanLine(y), word);
    if (!anyCut)
        return;

    if (picture.format() == QImage::Format_RGB32)
        // 0xffRRGGBB: as premultiplied ARGB, the same opaque colour.
        picture.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
    else if (picture.format() != QImage::Format_ARGB32 &&
             picture.format() != QImage::Format_ARGB32_Premultiplied)
        picture.convertTo(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < kept.height(); ++y) {
        const uchar *line = kept.constScanLine(y);
        QRgb *row = nullptr;
        for (int word = 0; word < words; ++word) {
            if (allKept(line, word))
                continue;
            if (!row)
                row = reinterpret_cast<QRgb *>(picture.scanLine(y));
            std::uint32_t cut = ~loadWord(line, word);
            if (word == words - 1)
                cut &= lastWord;
            while (cut) {
                row[32 * word + int(qCountTrailingZeroBits(cut))] = 0;
                cut &= cut - 1;
            }
        }
    }
}

QImage coarsened(const QImage &kept, int side)
{
    QImage result(kept.size(), QImage::Format_MonoLSB);
    if (result.isNull())
        return result;
    result.setColorTable(kept.colorTable());
    const int width = kept.width();
    const int words = (width + 31) / 32;
    const std::uint32_t lastWord = width % 32 ? (std::uint32_t(1) << (width % 32)) - 1 : ~0u;
    const std::uint32_t group = side >= 32 ? ~0u : (std::uint32_t(1) << side) - 1;
    const int groupsPerWord = side >= 32 ? 1 : 32 / side;
    for (int top = 0; top < kept.height(); top += side) {
        const int bottom = std::min(top + side, kept.height());
        for (int word = 0; word < words; ++word) {
            std::uint32_t any = 0;
            for (int y = top; y < bottom; ++y)
                any |= loadWord(kept.constScanLine(y), word);
            std::uint32_t bits = 0;
            for (int g = 0; g < groupsPerWord; ++g) {
                const std::uint32_t mask = group << (g * side % 32);
                if (any & mask)
                    bits |= mask;
            }
            if (word == words - 1)
                bits &= lastWord;
            for (int y = top; y < bottom; ++y)
                storeWord(result.scanLine(y), word, bits);
        }
    }
    return result;
}

namespace {

qint64 rowRuns(const uchar *line, int width)
{
    qint64 runs = 0;
    std::uint32_t previous = 0; // the last bit of the word before, in bit 0
    for (int x = 0, word = 0; x < width; x += 32, ++word) {
        const std::uint32_t bits = loadWord(line, word);
        // A run starts at each set bit whose left neighbour is clear.
        runs += qPopulationCount(bits & ~((bits << 1) | previous));
        previous = bits >> 31;
    }
    return runs;
}

} // namespace

qint64 rectangleCount(const QImage &kept)
{
    qint64 rectangles = 0;
    const auto bytes = static_cast<std::size_t>((kept.width() + 7) / 8);
    for (int y = 0; y < kept.height(); ++y) {
        const uchar *line = kept.constScanLine(y);
        // Whole bytes compare alike; the bits past the width are clear in every row.
        if (y == 0 || std::memcmp(line, kept.constScanLine(y - 1), bytes) != 0)
            rectangles += rowRuns(line, kept.width());
    }
    return rectangles;
}

namespace {

// Makes shape the window's outline through the toolkit's window mask (in logical pixels). An
// empty shape leaves nothing of the window visible: the toolkit on its own would take an empty
// mask for no mask at all and show the whole rectangle, so it gets a one-pixel region just
// outside the window instead, a mask that is not empty yet covers none of its pixels.
void applyShape(QWidget &window, const QRegion &shape)
{
    window.setMask(shape.isEmpty() ? QRegion(-1, -1, 1, 1) : shape);
}

} // namespace

OutlineSent setWindowShape(QWidget &window, const QImage &kept, std::optional<bool> compositor)
{
#ifdef PICWND_X11
    if (compositor && rectangleCount(kept) > intricateOutlineLimit) {
        if (*compositor && clearX11WindowShape(window))
            return {OutlineSent::Way::ByCompositor};
        if (!*compositor) {
            for (int side = 2; side <= 32; side *= 2) {
                const QImage squares = coarsened(kept, side);
                if (rectangleCount(squares) <= intricateOutlineLimit &&
                    setX11WindowShape(window, squares))
                    return {OutlineSent::Way::InSquares, side};
            }
            if (clearX11WindowShape(window))
                return {OutlineSent::Way::NotCutOut};
        }
    }
    if (setX11WindowShape(window, kept))
        return {};
#endif
    // A Wayland compositor draws the window from its pixels, and the mask gives only the part
    // that takes clicks: an intricate one is left out, as on X11 with a compositor.
    if (compositor.value_or(false) && rectangleCount(kept) > intricateOutlineLimit) {
        window.clearMask();
        return {OutlineSent::Way::ByCompositor};
    }
    applyShape(window, logicalShape(QRegion(QBitmap::fromImage(kept)), window.devicePixelRatioF()));
    return {};
}
