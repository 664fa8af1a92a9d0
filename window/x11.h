// SPDX-License-Identifier: MIT
#pragma once

// What the window needs of X11 that the toolkit has no call for, straight on the X server.

#include <optional>

class QImage;
class QWidget;

// Sets the bounding shape of window's X11 window to the set bits of kept (the kept pixels of the
// picture as the window shows it, in device pixels: see keptPixels), straight on the X server.
//
// The toolkit would send a shape as one request listing its rectangles. A picture's shape can
// have millions of them (a checkerboard has one a pixel). The X.Org server's shape extension
// takes at most 32765 rectangles a request: with more, it silently sets an empty shape and the
// window disappears; past about two million the request is longer than the server accepts at
// all, it closes the connection and the program dies. Here the shape goes as a bitmap instead,
// one bit a pixel, uploaded in pieces that each fit in a request, and the server makes the shape
// of it: exact for any shape, in time proportional to its area.
//
// Returns false, having changed nothing, where the window is not on X11, the server has no shape
// extension or it cannot make the bitmap (out of memory).
bool setX11WindowShape(QWidget &window, const QImage &kept);

// Removes the bounding shape of window's X11 window: all of its rectangle is the window again.
// False where the window is not on X11 or the server has no shape extension.
bool clearX11WindowShape(QWidget &window);

// Whether a compositing manager (the owner of _NET_WM_CM_Sn) runs on window's X11 screen;
// nothing where the window is not on X11.
[[nodiscard]] std::optional<bool> x11CompositorRuns(QWidget &window);

// Asks the window manager to leave window's X11 window out of the taskbar and the pager
// (_NET_WM_STATE_SKIP_TASKBAR and _NET_WM_STATE_SKIP_PAGER), keeping the states already set.
// For a window that is not mapped yet: the toolkit adds its own states to these when it maps it.
// Does nothing where the window is not on X11.
void keepOutOfTaskbarAndPager(QWidget &window);
