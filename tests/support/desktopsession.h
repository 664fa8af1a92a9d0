// SPDX-License-Identifier: MIT
#pragma once

#include "otheruser.h"
#include "xsession.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// A desktop that users run, for end-to-end tests, on a private Xvfb display: an X window manager
// ("openbox", "xfwm4", "mutter-x11", "kwin-x11", "i3") on that display, or a Wayland compositor
// with XWayland ("weston", "sway", "mutter-wayland", "kwin-wayland") whose output is a window on
// it, so that input sent there with XTEST reaches the compositor and its pixels can be read back.
// The window manager or compositor runs in a process group of its own (with its session bus,
// XWayland and helpers), which ends with the object.
class DesktopSession
{
public:
    explicit DesktopSession(const QString &name);
    ~DesktopSession();
    DesktopSession(const DesktopSession &) = delete;
    DesktopSession &operator=(const DesktopSession &) = delete;

    // Every desktop this class can start; also "sway-scale-2", sway with its output at scale 2,
    // "sway-cyrillic", sway with the Russian keyboard layout first and the US one second, and
    // "sway-two-outputs", sway with two outputs of 1024x768 side by side (the second at 1024,0 of
    // the outer display too).
    [[nodiscard]] static QStringList names();

    // Empty when the desktop is up and its X display answers; otherwise what went wrong.
    [[nodiscard]] QString error() const { return m_error; }
    [[nodiscard]] bool isWayland() const { return m_wayland; }
    // The X display that X clients of this desktop use: the Xvfb one, or the XWayland one inside
    // the compositor.
    [[nodiscard]] QString display() const { return m_display; }
    // The Xvfb display, for XTEST input and screen pixels. Wayland compositors show their one
    // output at its top left corner, at the output's size.
    [[nodiscard]] QString outerDisplay() const { return m_outer.display(); }
    // For clients of this desktop: DISPLAY (and XAUTHORITY) of display(), on Wayland desktops
    // WAYLAND_DISPLAY (a path) and XDG_SESSION_TYPE as the compositor gives them, and no session
    // bus.
    [[nodiscard]] QProcessEnvironment environment() const;

private:
    bool startWindowManager(const QString &name);
    bool startCompositor(const QString &name);
    bool start(const QString &program, const QStringList &arguments,
               const QProcessEnvironment &environment);
    QString writeFile(const QString &name, const QByteArray &content, bool executable = false);
    QString log() const;

    XSession m_outer;
    QTemporaryDir m_files;             // configuration, the readiness pipe, the compositor's log
    std::unique_ptr<OtherUser> m_user; // sway refuses to run as root
    std::unique_ptr<QProcess> m_desktop;
    bool m_wayland = false;
    QString m_display;
    QString m_xauthority;
    QString m_waylandDisplay;
    QString m_error;
};
