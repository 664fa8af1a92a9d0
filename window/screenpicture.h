// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <QtGlobal>

class QRegion;
class QSize;

// How the picture is shown on a screen with a device pixel ratio other than 1 (QT_SCALE_FACTOR,
// a high-density screen), and how a picture made for such screens is shown.
//
// The window's size is the picture's size in the toolkit's logical pixels: its pixel size
// divided by the picture's own device pixel ratio, which is 1 except for a file named
// "name@2x.png" (@3x, ...), the toolkit's convention for a picture made for a screen of that
// ratio. On a screen of ratio r the window then covers its logical size times r device pixels,
// rounded, as the toolkit sizes windows. The picture is drawn there without smoothing: each
// device pixel shows the one picture pixel under its centre. Smoothing would blend the colours
// next to a cut-out white pixel into a fringe; nearest pixels keep every shown pixel one of the
// picture's own, so the window's shape can follow exactly what is drawn: a device pixel is cut
// out exactly where the picture pixel it shows is opaque white.
//
// So a "@2x" picture appears at the size of its 1x version everywhere: pixel for pixel on a
// screen of ratio 2, and at half its pixel size (every second pixel of each row and column) on a
// screen of ratio 1.

// The window's size in device pixels, for a logical size at the given device pixel ratio.
[[nodiscard]] QSize deviceSize(QSize logicalSize, qreal ratio);

// The picture as the window shows it on a screen: its pixels in device pixels, tagged with the
// screen's device pixel ratio, and which of them are kept (see keptPixels).
struct ScreenPicture
{
    QImage pixels;
    QImage kept;
};

// picture (tagged with its own device pixel ratio) and its kept pixels as the window shows them
// at the given device pixel ratio: the picture itself where it already is that (the usual case of
// ratio 1 and a plain picture), otherwise both drawn anew by the rule above, pixel for pixel
// alike; pixels drawn anew are 32 bits each whatever the picture's format. Nothing for a picture
// of less than half a logical pixel.
[[nodiscard]] ScreenPicture pictureForScreen(const QImage &picture, const QImage &kept,
                                             qreal ratio);

// shape, given in device pixels at ratio, in logical pixels: every logical pixel that any device
// pixel of shape falls in. shape itself at ratio 1.
[[nodiscard]] QRegion logicalShape(const QRegion &shape, double ratio);
