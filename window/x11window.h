// SPDX-License-Identifier: MIT
#pragma once

class QWidget;

// Asks the window manager to leave window's X11 window out of the taskbar and the pager
// (_NET_WM_STATE_SKIP_TASKBAR and _NET_WM_STATE_SKIP_PAGER), keeping the states already set.
// For a window that is not mapped yet: the toolkit adds its own states to these when it maps it.
// Does nothing where the window is not on X11.
void keepOutOfTaskbarAndPager(QWidget &window);
