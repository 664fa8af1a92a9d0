// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QImage>
#include <QRegion>
#include <QString>

class QByteArray;
class QDir;

// Pictures for the tests, what a user should see of them, and files. Nothing here needs an X
// server: the in-process tests use it as well as the end-to-end ones.

// The colour of the test displays' screens where no window covers them.
inline constexpr QRgb displayBackground = 0xff204060u;

// A picture with opaque-white background, coloured areas, white holes and a few near-white
// pixels (which stay part of the window): width x height, opaque (no alpha channel).
[[nodiscard]] QImage stickerPicture(int width = 64, int height = 48,
                                    QRgb colour = qRgb(200, 40, 40));

// Opaque white and black squares of side x side pixels, white where the squares' coordinates add
// up to an even number: width x height pixels (size x size). With squares of one pixel, a
// rectangle of the exact outline for every black pixel.
[[nodiscard]] QImage checkerboard(int width, int height, int side = 1);
[[nodiscard]] inline QImage checkerboard(int size)
{
    return checkerboard(size, size);
}

// A page of text as the outline sees it: 1920x1080, lines of short black strokes on white,
// about 76,000 rectangles.
[[nodiscard]] QImage textPage();

// The pixels of image that are not exactly opaque white.
[[nodiscard]] QRegion opaquePart(const QImage &image);

// Whether a and b cover the same pixels, however they are cut into rectangles; says where they
// differ when not.
[[nodiscard]] bool sameArea(const QRegion &a, const QRegion &b);

// What the screen shows of an opaque picture over a solid background: the picture, except
// where it is opaque white.
[[nodiscard]] QImage seenOver(const QImage &picture, QColor background);
// The same over what the screen showed before: before, of the picture's size, where the picture is
// opaque white.
[[nodiscard]] QImage seenOver(const QImage &picture, const QImage &before);

// The GIF file of image, which may have at most 128 colours (Qt reads GIF but does not write it):
// one frame, a global colour table, no compression to speak of.
[[nodiscard]] QByteArray gifData(const QImage &image);

// image in the file format given ("png", "jpeg", "gif", "bmp", ...), in memory.
[[nodiscard]] QByteArray encoded(const QImage &image, const char *format);

// data, a file of format ("png", "jpeg", "gif" or "bmp"), with a header that claims width x height
// pixels; the data stays as small as it was.
[[nodiscard]] QByteArray claimingSize(QByteArray data, const QByteArray &format, quint32 width,
                                      quint32 height);

// The standard CRC-32, as PNG and zlib compute it.
[[nodiscard]] quint32 crc32(const QByteArray &data);

// Writes content to the file at path, replacing what it held; a failure fails the test.
void writeFile(const QString &path, const QByteArray &content);

// Saves image in dir under name as a PNG with little compression, quick to write and to read
// for large pictures, and returns its path.
QString saveQuickly(const QDir &dir, const QString &name, const QImage &image);
// Saves image in dir under name (format from the suffix) and returns its path.
QString savePicture(const QDir &dir, const QString &name, const QImage &image);
