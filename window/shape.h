// SPDX-License-Identifier: MIT
#pragma once

#include <QtGlobal>

#include <optional>

class QImage;
class QRegion;
class QWidget;

// The window's shape is the picture less its exactly opaque-white pixels (ARGB 0xffffffff once
// the picture is read as non-premultiplied ARGB32); near-white, translucent white and fully
// transparent pixels stay.

// The pixels that stay, as a 1-bit image (QImage::Format_MonoLSB, rows padded to 32 bits) with a
// bit set for each of them. It is made in one pass over the picture, without a full-size copy of
// it; the padding bits at the end of each row are clear.
[[nodiscard]] QImage keptPixels(const QImage &picture);

// Cuts the opaque-white pixels out of picture itself, given its kept pixels (see keptPixels): they
// become fully transparent, so that a window with an alpha channel shows what is below them
// wherever a compositor draws it, whatever the compositor makes of the window's shape. The other
// pixels are drawn as before: an opaque picture becomes premultiplied ARGB with the same pixels.
// A picture with nothing to cut out is left as it is.
//
// When picture holds the only reference to its pixels, 32 bits each, they are changed in place,
// without a copy.
void cutOut(QImage &picture, const QImage &kept);

// kept with the cut-out pixels taken back in squares: on a grid of squares of side x side pixels
// from the top-left corner, a square's pixels are cut out only when all of them are. side is a
// power of two up to 32. The padding bits at the end of each row stay clear.
[[nodiscard]] QImage coarsened(const QImage &kept, int side);

// About how many rectangles the region of the set bits has: the runs of every row that differs
// from the row above it (a row like the one above extends its rectangles downwards instead). A
// region may split some rectangles more than it needs to, and so have a few more.
[[nodiscard]] qint64 rectangleCount(const QImage &kept);

// The most rectangles an outline may have to go to the X server as it is. The server answers no
// other program while it works through a shape, and a shaped window that moves makes it repaint
// what the window uncovers, clipped rectangle by rectangle: a cost that grows with the square of
// the rectangles. Measured on Xvfb with openbox, one key move of a text-like outline kept every
// client waiting 0.2 s at 10,000 rectangles, 0.8 s at 25,000, 7.6 s at 76,000, and minutes for a
// million.
inline constexpr qint64 intricateOutlineLimit = 10000;

// How the outline reached the windowing system.
struct OutlineSent
{
    enum class Way {
        Exact,        // the picture's own outline
        ByCompositor, // none: a compositor shows the cut-out from the window's pixels
        InSquares,    // cut out only in whole squares of squareSide pixels, the rest of the
                      // white shown
        NotCutOut,    // no cut-out at all: the white is shown
    };
    Way way = Way::Exact;
    int squareSide = 1; // of InSquares
};

// Makes the set bits of kept the window's outline. kept holds the kept pixels (see keptPixels)
// of the picture as the window shows it, in the window's device pixels (see pictureForScreen), so
// that the outline can follow the drawn picture exactly at any device pixel ratio; with no bit
// set, nothing of the window is visible.
//
// On X11 the shape goes to the X server directly, exact however intricate it is (see
// setX11WindowShape), unless it has more than intricateOutlineLimit rectangles. Then, where a
// compositor runs, the window keeps no shape: its own pixels are
// transparent where the picture is white (see cutOut), and a click there reaches the window.
// Without a compositor the shape is what coarsened() makes of kept with the smallest square that
// brings it within the limit, or no shape at all beyond squares of 32 pixels.
//
// Elsewhere the shape goes through the toolkit's window mask, which takes logical pixels: exact at
// a device pixel ratio of 1, the nearest the toolkit's rounding allows at others.
//
// compositor says whether a compositing manager draws the window: on X11 the owner of
// _NET_WM_CM_Sn, true for a layer-shell surface on Wayland, nothing where that is not known.
// Off X11 the mask is the toolkit's; a compositor that draws the window from its pixels takes it
// for the part that takes clicks, and an intricate one is left out there.
OutlineSent setWindowShape(QWidget &window, const QImage &kept, std::optional<bool> compositor);
