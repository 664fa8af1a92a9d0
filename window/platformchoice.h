// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>

#include <functional>
#include <optional>

class QProcessEnvironment;

// Which of the toolkit's windowing backends the program asks for, and whether its window is a
// layer-shell surface there, decided before the application object exists.
//
// The window needs what the toolkit's Wayland backend cannot give an ordinary (xdg-shell)
// window: a place the program chooses, staying on top, per-window opacity. Many Wayland
// compositors (sway, KDE's kwin, Hyprland and the rest of the wlroots family) offer the
// layer-shell protocol (zwlr_layer_shell_v1), whose surfaces the program places itself, on a
// layer above ordinary windows: where the desktop's compositor offers it, the window is such a
// surface. Elsewhere (GNOME's mutter, weston) the desktop also runs an X server for X11 programs
// (XWayland) and says where in DISPLAY: the answer is then "xcb;wayland", X11 first and Wayland
// only if the X display cannot be reached. Where the toolkit would try X11 first anyway (no
// WAYLAND_DISPLAY, XDG_SESSION_TYPE not "wayland") or there is no DISPLAY, nothing is asked for
// and the toolkit decides as usual.
//
// A platform that the user chose (a -platform option, or QT_QPA_PLATFORM) stands: X11 through
// XWayland with "xcb", and with "wayland" a layer-shell surface where the compositor offers one.
struct PlatformChoice
{
    std::optional<QByteArray> platform; // the value for QT_QPA_PLATFORM; nothing: left alone
    bool layerShell = false;
};

// platformOption is the value of a -platform option on the command line (empty without one);
// offersLayerShell tells whether the compositor that WAYLAND_DISPLAY names offers layer-shell,
// and is asked only where that decides.
[[nodiscard]] PlatformChoice choosePlatform(const QProcessEnvironment &environment,
                                            const QByteArray &platformOption,
                                            const std::function<bool()> &offersLayerShell);

// The value of the toolkit's -platform (or --platform) option in argv, before the application
// object takes it out; empty without one.
[[nodiscard]] QByteArray platformOption(int argc, char *argv[]);
