// SPDX-License-Identifier: MIT
#pragma once

class QImage;
class QRegion;
class QWidget;

// Makes the set bits of kept the window's outline. kept holds the kept pixels (see keptPixels)
// of the picture as the window shows it, in the window's device pixels (see pictureForScreen), so
// that the outline can follow the drawn picture exactly at any device pixel ratio; with no bit
// set, nothing of the window is visible.
//
// On X11 the shape goes to the X server directly, exact however intricate it is (see
// setX11WindowShape). Elsewhere it goes through the toolkit's window mask, which takes logical
// pixels: exact at a device pixel ratio of 1, the nearest the toolkit's rounding allows at others.
void setWindowShape(QWidget &window, const QImage &kept);

// shape, given in device pixels at ratio, in logical pixels: every logical pixel that any device
// pixel of shape falls in. shape itself at ratio 1.
[[nodiscard]] QRegion logicalShape(const QRegion &shape, double ratio);
