// SPDX-License-Identifier: MIT
#include "screenpicture.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QSize>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

QSize deviceSize(QSize logicalSize, qreal ratio)
{
    return {qRound(logicalSize.width() * ratio), qRound(logicalSize.height() * ratio)};
}

namespace {

// For each of count device pixels, the index of the picture pixel under its centre: the centre of
// pixel i lies at (i + 1/2) * from / count picture pixels, computed exactly in integers.
std::vector<int> sourceIndices(int from, int count)
{
    std::vector<int> indices(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const std::int64_t centre = (2 * std::int64_t{i} + 1) * from / (2 * std::int64_t{count});
        indices[static_cast<std::size_t>(i)] = static_cast<int>(centre);
    }
    return indices;
}

// Which picture pixel each device pixel shows, column by column and row by row.
struct UnderCentres
{
    std::vector<int> columns;
    std::vector<int> rows;

    explicit UnderCentres(QSize from, QSize to)
        : columns(sourceIndices(from.width(), to.width())),
          rows(sourceIndices(from.height(), to.height()))
    {}

    // Whether row y of the result repeats the row above it.
    [[nodiscard]] bool repeatsRow(int y) const
    {
        return y > 0 && rows[static_cast<std::size_t>(y)] == rows[static_cast<std::size_t>(y) - 1];
    }
};

// source (32 bits a pixel) drawn as under says.
QImage scaledPixels(const QImage &source, const UnderCentres &under)
{
    const QSize size(static_cast<int>(under.columns.size()), static_cast<int>(under.rows.size()));
    QImage result(size, source.format());
    if (result.isNull())
        return result;
    for (int y = 0; y < size.height(); ++y) {
        auto *out = reinterpret_cast<std::uint32_t *>(result.scanLine(y));
        if (under.repeatsRow(y)) {
            // The same picture row as the one before: copy the finished row.
            std::copy_n(reinterpret_cast<const std::uint32_t *>(result.constScanLine(y - 1)),
                        size.width(), out);
            continue;
        }
        const auto *in = reinterpret_cast<const std::uint32_t *>(
            source.constScanLine(under.rows[static_cast<std::size_t>(y)]));
        for (std::size_t x = 0; x < under.columns.size(); ++x)
            out[x] = in[under.columns[x]];
    }
    return result;
}

// The kept pixels (Format_MonoLSB) of a picture, for the picture drawn as under says: each bit
// that of the pixel it shows; the padding bits at the end of each row clear.
QImage scaledBits(const QImage &kept, const UnderCentres &under)
{
    const QSize size(static_cast<int>(under.columns.size()), static_cast<int>(under.rows.size()));
    QImage result(size, QImage::Format_MonoLSB);
    if (result.isNull())
        return result;
    result.setColorTable(kept.colorTable());
    // All of each row, padding included (QImage::fill clears only the bytes the width covers).
    std::memset(result.bits(), 0, static_cast<std::size_t>(result.sizeInBytes()));
    const auto bytes = static_cast<std::size_t>((size.width() + 7) / 8);
    for (int y = 0; y < size.height(); ++y) {
        uchar *out = result.scanLine(y);
        if (under.repeatsRow(y)) {
            std::copy_n(result.constScanLine(y - 1), bytes, out);
            continue;
        }
        const uchar *in = kept.constScanLine(under.rows[static_cast<std::size_t>(y)]);
        for (std::size_t x = 0; x < under.columns.size(); ++x) {
            const int from = under.columns[x];
            out[x / 8] |= uchar(((in[from / 8] >> (from % 8)) & 1) << (x % 8));
        }
    }
    return result;
}

// image in 32 bits a pixel: itself where it is.
QImage in32Bits(const QImage &image)
{
    if (image.depth() == 32)
        return image;
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32
                                                         : QImage::Format_RGB32);
}

} // namespace

ScreenPicture pictureForScreen(const QImage &picture, const QImage &kept, qreal ratio)
{
    const QSize size = deviceSize(picture.deviceIndependentSize().toSize(), ratio);
    if (picture.isNull() || size.isEmpty())
        return {};
    ScreenPicture shown{picture, kept};
    if (size != picture.size()) {
        const UnderCentres under(picture.size(), size);
        shown.pixels = scaledPixels(in32Bits(picture), under);
        shown.kept = scaledBits(kept, under);
    }
    shown.pixels.setDevicePixelRatio(ratio);
    return shown;
}

QRegion logicalShape(const QRegion &shape, double ratio)
{
    if (qFuzzyCompare(ratio, 1.0) || ratio <= 0)
        return shape;
    QRegion logical;
    for (const QRect &rect : shape) {
        const QPoint topLeft(static_cast<int>(std::floor(rect.left() / ratio)),
                             static_cast<int>(std::floor(rect.top() / ratio)));
        const QPoint end(static_cast<int>(std::ceil((rect.right() + 1) / ratio)),
                         static_cast<int>(std::ceil((rect.bottom() + 1) / ratio)));
        logical += QRect(topLeft, end - QPoint(1, 1));
    }
    return logical;
}
