// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>

#include <optional>

class QProcessEnvironment;

// Which of the toolkit's windowing backends the program asks for, decided before the application
// object exists.
//
// The window needs what only X11 gives a program: placing its own top-level window, staying on
// top, a shape cut from the picture and per-window opacity. On a Wayland desktop the toolkit
// would pick its Wayland backend, where none of that exists, although the desktop also runs an
// X server for X11 programs (XWayland) and says where in DISPLAY. So when the user has set no
// QT_QPA_PLATFORM (or an empty one) and DISPLAY names an X display, the answer is "xcb;wayland":
// X11 first, and Wayland only if the X display cannot be reached. Where the toolkit would try X11
// first anyway (no WAYLAND_DISPLAY, XDG_SESSION_TYPE not "wayland") or there is no DISPLAY,
// nothing is asked for and the toolkit decides as usual.
//
// The result is the value for QT_QPA_PLATFORM, or nothing to leave the choice alone. A -platform
// option on the command line still wins: the toolkit takes it over QT_QPA_PLATFORM.
[[nodiscard]] std::optional<QByteArray> preferredPlatform(const QProcessEnvironment &environment);
