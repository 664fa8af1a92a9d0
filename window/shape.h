// SPDX-License-Identifier: MIT
#pragma once

#include <QtGlobal>

class QImage;
class QPixmap;
class QRegion;
class QWidget;

// The window's shape is the picture less its exactly opaque-white pixels (ARGB 0xffffffff once
// the picture is read as non-premultiplied ARGB32); near-white, translucent white and fully
// transparent pixels stay.

// The pixels that stay, as a 1-bit image (QImage::Format_MonoLSB, rows padded to 32 bits) with a
// bit set for each of them. It is made in one pass over the picture, without a full-size copy of
// it; the padding bits at the end of each row are clear.
[[nodiscard]] QImage keptPixels(const QImage &picture);

// Cuts the opaque-white pixels out of picture itself: they become fully transparent, so that a
// window with an alpha channel shows what is below them wherever a compositor draws it, whatever
// the compositor makes of the window's shape. The other pixels are drawn as before: an opaque
// picture becomes premultiplied ARGB with the same pixels. Returns the kept pixels of the picture
// as it was (see keptPixels); a picture with nothing to cut out is left as it is.
//
// When picture holds the only reference to its pixels, they are changed in place, without a copy.
[[nodiscard]] QImage cutOut(QPixmap &picture);

// kept with the cut-out pixels taken back in squares: on a grid of squares of side x side pixels
// from the top-left corner, a square's pixels are cut out only when all of them are. side is a
// power of two up to 32. The padding bits at the end of each row stay clear.
[[nodiscard]] QImage coarsened(const QImage &kept, int side);

// How many runs of set bits the rows of such an image hold: as many rectangles as a shape made
// of it has at most.
[[nodiscard]] qint64 runCount(const QImage &kept);

// About how many rectangles the region of the set bits has: the runs of every row that differs
// from the row above it (a row like the one above extends its rectangles downwards instead). A
// region may split some rectangles more than it needs to, and so have a few more.
[[nodiscard]] qint64 rectangleCount(const QImage &kept);

// The region of the set bits, rectangle for rectangle the one that the toolkit's
// QRegion(const QBitmap &) gives for the same bits, so that it compares equal to it and the X
// server receives the same shape.
[[nodiscard]] QRegion keptRegion(const QImage &kept);

// The region of the picture's kept pixels: the very region that
// QRegion(picture.createMaskFromColor(opaque white)) gives, at a fraction of its cost.
[[nodiscard]] QRegion pictureShape(const QImage &picture);
[[nodiscard]] QRegion pictureShape(const QPixmap &picture);

// Makes shape the window's outline through the toolkit's window mask (in logical pixels). An
// empty shape leaves nothing of the window visible (the toolkit on its own would take an empty
// mask for no mask at all and show the whole rectangle).
void applyShape(QWidget &window, const QRegion &shape);
