// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <QSize>
#include <QString>

class QByteArray;

// The largest picture the program decodes, counted at 4 bytes a pixel: 512 MiB is about 134
// megapixels, room for any camera photo, while a small file that claims absurd dimensions is
// refused before anything of its size is allocated.
inline constexpr int pictureAllocationLimitMiB = 512;

// The picture, or why it cannot be shown.
struct LoadedPicture
{
    // Decoded from the file (see pictureFromDecoded), the only holder of its pixels; null when it
    // cannot be shown.
    QImage image;
    // Why not, in a few words for an error message ("No such file or directory", "Is a
    // directory", the decoder's reason, ...); empty when the picture loaded.
    QString problem;
};

// Loads the picture from the file that path names, byte for byte (a name that is not valid in
// the locale's encoding opens too). What is not a regular file (a FIFO, a device) is never
// opened. The decoders' own messages ("libpng error: ...") are held back while it loads and passed
// on only when the picture loads: for a picture that cannot be shown, problem says what went
// wrong.
//
// A picture that the decoder gives as 32-bit pixels (opaque RGB32 or premultiplied ARGB32) is
// decoded into the image that allocate, where given, makes of its size and format, unless that is
// null: memory that the window's picture goes on to without a copy (see x11SharedImage).
[[nodiscard]] LoadedPicture loadPicture(const QByteArray &path,
                                        QImage (*allocate)(QSize, QImage::Format) = nullptr);

// The decoded picture in the pixels that the window draws: premultiplied ARGB32 where the picture
// has pixels that are not opaque, opaque RGB32 otherwise, in place where the pixels already are
// 32-bit words of those channels. A picture of 16 bits a channel goes to 8 bits a channel first,
// each channel rounded on its own: premultiplied in 16 bits, as the toolkit would make it, a white
// pixel of alpha 65,407 to 65,534 (255 in 8 bits) would come out a little below white, and be kept
// where it is to be cut out.
[[nodiscard]] QImage pictureFromDecoded(QImage image);
