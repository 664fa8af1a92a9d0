// SPDX-License-Identifier: MIT
#include "fixtures.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QList>
#include <QPainter>
#include <QRandomGenerator>
#include <QTest>

#include <vector>

QImage stickerPicture(int width, int height, QRgb colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    // The white ground, the hole and the margin outside the ellipse are all exactly opaque white,
    // which opaquePart and seenOver treat as transparent.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgb(colour));
    // The ellipse is inset by 4 pixels, so it never touches the corner block drawn below at 1,1 to
    // 3,3.
    painter.drawEllipse(QRect(4, 4, width - 8, height - 8));
    painter.setBrush(Qt::white);
    painter.drawRect(QRect(width / 2 - 4, height / 2 - 4, 8, 8)); // a hole in the middle
    painter.setBrush(QColor(30, 30, 160));
    painter.drawRect(QRect(1, 1, 3, 3)); // a corner block apart from the rest
    // The painter must be ended before setPixel, since the image is not modified directly while a
    // painter is active on it.
    painter.end();
    // Near-white pixels are part of the picture, not holes.
    image.setPixel(width - 2, height - 2, qRgb(254, 255, 255));
    // With the default 64x48 this is 32,24, inside the 8x8 hole at 28,20; the other near-white
    // pixel lies outside the ellipse.
    image.setPixel(width / 2, height / 2, qRgb(255, 255, 254));
    return image;
}

QImage checkerboard(int width, int height, int side)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = (x / side + y / side) % 2 ? 0xff000000u : 0xffffffffu;
    }
    return image;
}

QImage textPage()
{
    QImage image(1920, 1080, QImage::Format_RGB32);
    image.fill(0xffffffffu);
    // A fixed seed makes every run draw the same page.
    QRandomGenerator random(5);
    for (int line = 0; line < 30; ++line)
        for (int y = line * 36; y < line * 36 + 8; ++y)
            for (int x = 0; x < 1900; x += 4 + int(random.bounded(5)))
                image.setPixel(x, y, 0xff000000u);
    return image;
}

QRegion opaquePart(const QImage &image)
{
    // Converting to ARGB32 lets every pixel be compared as one 32-bit value; opaque white is then
    // exactly 0xffffffff.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    QRegion region;
    for (int y = 0; y < argb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        // Each row becomes one-pixel-high rectangles of maximal non-white runs: a row of white,
        // black, black, white, black adds 1,y 2x1 and 4,y 1x1.
        for (int x = 0; x < argb.width();) {
            if (line[x] == 0xffffffffu) {
                ++x;
                continue;
            }
            int end = x;
            while (end < argb.width() && line[end] != 0xffffffffu)
                ++end;
            region += QRect(x, y, end - x, 1);
            x = end;
        }
    }
    return region;
}

bool sameArea(const QRegion &a, const QRegion &b)
{
    // Regions covering the same pixels differ only in how they are split into rectangles, so their
    // symmetric difference is empty exactly when they match.
    const QRegion difference = a.xored(b);
    if (difference.isEmpty())
        return true;
    qWarning("the areas differ in %d pixel rectangles, the first %d,%d %dx%d",
             difference.rectCount(), difference.begin()->x(), difference.begin()->y(),
             difference.begin()->width(), difference.begin()->height());
    return false;
}

QImage seenOver(const QImage &picture, QColor background)
{
    QImage before(picture.size(), QImage::Format_RGB32);
    before.fill(background);
    return seenOver(picture, before);
}

QImage seenOver(const QImage &picture, const QImage &before)
{
    // picture and before are expected to be the same size, since picture.pixel is read at every
    // coordinate of before.
    QImage seen = before.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < seen.height(); ++y)
        for (int x = 0; x < seen.width(); ++x)
            if (picture.pixel(x, y) != 0xffffffffu)
                seen.setPixel(x, y, picture.pixel(x, y));
    return seen;
}

quint32 crc32(const QByteArray &data)
{
    // Bitwise CRC without a table: the register starts at all ones and the result is complemented,
    // so empty data gives 0.
    quint32 crc = 0xffffffffu;
    for (const char byte : data) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    // QVERIFY2 and QCOMPARE return from this function alone on failure; the test function calling
    // it keeps running unless it checks for the failure.
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(file.write(content), qint64(content.size()));
}

QString saveQuickly(const QDir &dir, const QString &name, const QImage &image)
{
    const QString path = dir.filePath(name);
    QImageWriter writer(path, "png");
    writer.setCompression(1);
    // qFatal ends the whole test program, not just the current test function.
    if (!writer.write(image))
        qFatal("cannot save %s: %s", qPrintable(path), qPrintable(writer.errorString()));
    return path;
}

QString savePicture(const QDir &dir, const QString &name, const QImage &image)
{
    const QString path = dir.filePath(name);
    // mkpath creates any subfolders that name contains before the save.
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!image.save(path))
        qFatal("cannot save the test picture %s", qPrintable(path));
    return path;
}

QByteArray gifData(const QImage &image)
{
    // Colour table: the image's colours in order of appearance, padded to 128 entries.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    QList<QRgb> palette;
    std::vector<int> indices;
    indices.reserve(std::size_t(rgb.width()) * std::size_t(rgb.height()));
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x) {
            const QRgb colour = rgb.pixel(x, y) & 0xffffffu;
            qsizetype index = palette.indexOf(colour);
            if (index < 0) {
                // The 128-colour limit follows from the 7-bit minimum code size written below.
                if (palette.size() == 128)
                    qFatal("gifData: more than 128 colours");
                index = palette.size();
                palette.append(colour);
            }
            indices.push_back(int(index));
        }
    // Unused entries are padded with black, so the table always holds exactly 128 colours and the
    // frame header always sits at the same offset.
    palette.resize(128);

    QByteArray gif("GIF89a");
    const auto word = [&gif](int value) {
        gif.append(char(value & 0xff));
        gif.append(char((value >> 8) & 0xff));
    };
    word(rgb.width());
    word(rgb.height());
    gif.append(char(0xf6)); // global colour table of 2^(6+1) entries, 8 bits a primary
    gif.append('\0');       // background colour
    gif.append('\0');       // pixel aspect ratio
    for (const QRgb colour : palette) {
        gif.append(char(qRed(colour)));
        gif.append(char(qGreen(colour)));
        gif.append(char(qBlue(colour)));
    }
    // The image separator lands at byte 397: 6 signature, 7 screen descriptor and 384 table bytes;
    // claimingSize relies on this.
    gif.append(',');
    word(0);
    word(0);
    word(rgb.width());
    word(rgb.height());
    gif.append('\0'); // no local colour table, not interlaced

    // LZW with 7-bit pixels: 8-bit codes throughout, since a clear code before the table grows to
    // 256 entries keeps the decoder from ever widening them. Every pixel is a code of its own.
    constexpr int clearCode = 128;
    constexpr int endCode = 129;
    QByteArray codes;
    codes.append(char(clearCode));
    int sinceClear = 0;
    for (const int index : indices) {
        // After a clear the table holds 130 entries and each following code adds at most one, so
        // 120 codes keep it below the 256 that would widen codes to 9 bits.
        if (sinceClear == 120) {
            codes.append(char(clearCode));
            sinceClear = 0;
        }
        codes.append(char(index));
        ++sinceClear;
    }
    codes.append(char(endCode));
    gif.append(char(7)); // minimum code size
    // Image data goes out in sub-blocks of at most 255 bytes, each preceded by its length; the
    // zero-length block below ends them, and the trailer follows.
    for (qsizetype at = 0; at < codes.size(); at += 255) {
        const QByteArray block = codes.mid(at, 255);
        gif.append(char(block.size()));
        gif.append(block);
    }
    gif.append('\0');
    gif.append(';');
    return gif;
}

QByteArray encoded(const QImage &image, const char *format)
{
    // Goes through gifData because Qt has no GIF writer.
    if (qstrcmp(format, "gif") == 0)
        return gifData(image);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(image))
        qFatal("cannot write a %s picture: %s", format, qPrintable(writer.errorString()));
    return data;
}

namespace {

void putBigEndian(QByteArray &data, qsizetype at, quint32 value, int bytes)
{
    // Overwrites bytes that data must already hold: value 0x01020304 over 4 bytes gives 01 02 03
    // 04.
    for (int i = 0; i < bytes; ++i)
        data[at + i] = char((value >> (8 * (bytes - 1 - i))) & 0xff);
}

void putLittleEndian(QByteArray &data, qsizetype at, quint32 value, int bytes)
{
    // The same with the least significant byte first: 0x01020304 gives 04 03 02 01.
    for (int i = 0; i < bytes; ++i)
        data[at + i] = char((value >> (8 * i)) & 0xff);
}

} // namespace

QByteArray claimingSize(QByteArray data, const QByteArray &format, quint32 width, quint32 height)
{
    // A format not named here comes back unchanged.
    if (format == "png") {
        // IHDR: length, "IHDR", width, height, ...; its CRC covers type and data.
        putBigEndian(data, 16, width, 4);
        putBigEndian(data, 20, height, 4);
        // The CRC covers the 4 type bytes and 13 data bytes from offset 12, so it goes at 29;
        // without it, readers reject the chunk.
        putBigEndian(data, 29, crc32(data.mid(12, 17)), 4);
    } else if (format == "bmp") {
        // In the bitmap info header width and height are 32-bit little-endian values at 18 and 22.
        putLittleEndian(data, 18, width, 4);
        putLittleEndian(data, 22, height, 4);
    } else if (format == "gif") {
        // The logical screen, and the frame after the 128-entry colour table.
        putLittleEndian(data, 6, width, 2);
        putLittleEndian(data, 8, height, 2);
        putLittleEndian(data, 13 + 3 * 128 + 5, width, 2);
        putLittleEndian(data, 13 + 3 * 128 + 7, height, 2);
    } else if (format == "jpeg") {
        // The frame header: FF C0 (baseline) or FF C2 (progressive), length, precision, height,
        // width.
        qsizetype at = 0;
        // Scans each 0xff byte for a following baseline or progressive frame marker; the frame
        // header precedes the scan data.
        while ((at = data.indexOf('\xff', at)) >= 0 && at + 1 < data.size() &&
               quint8(data[at + 1]) != 0xc0 && quint8(data[at + 1]) != 0xc2)
            ++at;
        if (at < 0)
            qFatal("no frame header in the JPEG picture");
        // After the marker come a 2-byte length and a 1-byte precision, so height is at 5 and
        // width at 7, both 16-bit big-endian.
        putBigEndian(data, at + 5, height, 2);
        putBigEndian(data, at + 7, width, 2);
    }
    return data;
}
