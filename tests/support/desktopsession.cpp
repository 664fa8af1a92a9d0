// SPDX-License-Identifier: MIT
#include "desktopsession.h"

#include "startup.h"
#include "xclient.h"

#include <QDir>
#include <QFile>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr QFile::Permissions everyoneReads =
    QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
constexpr QFile::Permissions everyoneRuns =
    everyoneReads | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;

const QStringList windowManagers{QStringLiteral("openbox"), QStringLiteral("xfwm4"),
                                 QStringLiteral("mutter-x11"), QStringLiteral("kwin-x11"),
                                 QStringLiteral("i3")};
const QStringList compositors{QStringLiteral("weston"), QStringLiteral("sway"),
                              QStringLiteral("mutter-wayland"), QStringLiteral("kwin-wayland")};

// Run by the compositor as one of its clients, once it takes clients: lets the users the tests
// run as (and run picwnd as) connect to the XWayland display without its cookie, which connects
// to it and so waits for XWayland to start, and then says what the compositor gives its clients
// through the pipe $1. mutter ends when the program it started ends, so this one stays, connected
// to XWayland until that ends (some compositors start it in a session of its own, out of their
// process group).
const char reporter[] = R"sh(#!/bin/sh
xhost +si:localuser:root +si:localuser:nobody +si:localuser:"$(id -un)" >/dev/null 2>&1
case "$WAYLAND_DISPLAY" in
/*) ;;
*) WAYLAND_DISPLAY="$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ;;
esac
printf 'DISPLAY=%s\nXAUTHORITY=%s\nWAYLAND_DISPLAY=%s\nEND\n' "$DISPLAY" "$XAUTHORITY" \
    "$WAYLAND_DISPLAY" >"$1"
exec xprop -spy -root _NET_SUPPORTING_WM_CHECK >/dev/null 2>&1
)sh";

// The reporter's pipe, kept open for writing here too so that it never reads as closed.
class ReportPipe
{
public:
    explicit ReportPipe(const QString &path)
    {
        const QByteArray name = QFile::encodeName(path);
        if (::mkfifo(name.constData(), 0622) != 0 || ::chmod(name.constData(), 0622) != 0)
            return;
        m_read = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        m_write = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    }
    ~ReportPipe()
    {
        for (int fd : {m_read, m_write})
            if (fd >= 0)
                ::close(fd);
    }
    ReportPipe(const ReportPipe &) = delete;
    ReportPipe &operator=(const ReportPipe &) = delete;

    [[nodiscard]] bool isValid() const { return m_read >= 0 && m_write >= 0; }

    // The reporter's lines "NAME=value", up to "END"; empty when the process ends first or
    // nothing comes in time.
    QStringList waitForReport(const QProcess &process)
    {
        return QString::fromLocal8Bit(waitForMessage(m_read, process, "END\n"))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    int m_read = -1;
    int m_write = -1;
};

// sway with its two outputs side by side takes a display twice as wide.
XSession::Options outerOptions(const QString &name)
{
    XSession::Options options = XSession::Options::bare();
    if (name == QLatin1String("sway-two-outputs"))
        options.screens = {QStringLiteral("2048x768x24")};
    return options;
}

// wlroots shows each output as a window of its own at the top-left corner of the display: the
// second goes beside the first, where the tests look for it.
bool placeSecondOutput(XClient &outer)
{
    xcb_connection_t *c = outer.connection();
    const xcb_atom_t name = outer.atom("_NET_WM_NAME");
    xcb_query_tree_reply_t *tree =
        xcb_query_tree_reply(c, xcb_query_tree(c, outer.root()), nullptr);
    if (!tree)
        return false;
    xcb_window_t second = XCB_NONE;
    const xcb_window_t *children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        xcb_get_property_reply_t *title = xcb_get_property_reply(
            c, xcb_get_property(c, 0, children[i], name, XCB_GET_PROPERTY_TYPE_ANY, 0, 64),
            nullptr);
        if (title && QByteArray(static_cast<const char *>(xcb_get_property_value(title)),
                                xcb_get_property_value_length(title))
                         .endsWith("X11-2"))
            second = children[i];
        std::free(title);
    }
    std::free(tree);
    if (second == XCB_NONE)
        return false;
    const std::uint32_t x = 1024;
    xcb_configure_window(c, second, XCB_CONFIG_WINDOW_X, &x);
    outer.sync();
    return true;
}

} // namespace

QStringList DesktopSession::names()
{
    return windowManagers + compositors;
}

DesktopSession::DesktopSession(const QString &name) : m_outer(outerOptions(name))
{
    if (!m_outer.error().isEmpty()) {
        m_error = m_outer.error();
        return;
    }
    if (!m_files.isValid()) {
        m_error = QStringLiteral("no temporary directory");
        return;
    }
    // sway, run as another user, reads its configuration here and writes to the pipe.
    QFile::setPermissions(m_files.path(), everyoneRuns);
    m_display = m_outer.display();
    if (windowManagers.contains(name))
        startWindowManager(name);
    else if (compositors.contains(name) || name.startsWith(QLatin1String("sway-")))
        startCompositor(name);
    else
        m_error = QStringLiteral("no such desktop: ") + name;
}

DesktopSession::~DesktopSession()
{
    if (!m_desktop || m_desktop->state() == QProcess::NotRunning)
        return;
    // The whole group: the session bus, XWayland and the helpers started alongside.
    const pid_t group = static_cast<pid_t>(m_desktop->processId());
    ::kill(-group, SIGTERM);
    if (!m_desktop->waitForFinished(5000))
        ::kill(-group, SIGKILL);
    ::kill(-group, SIGKILL);
    m_desktop->waitForFinished(5000);
}

bool DesktopSession::startWindowManager(const QString &name)
{
    QString program = name;
    QStringList arguments;
    if (name == QLatin1String("openbox")) {
        arguments = {QStringLiteral("--sm-disable")};
    } else if (name == QLatin1String("xfwm4")) {
        arguments = {QStringLiteral("--compositor=on"), QStringLiteral("--vblank=off")};
    } else if (name == QLatin1String("mutter-x11")) {
        program = QStringLiteral("mutter");
        arguments = {QStringLiteral("--x11"), QStringLiteral("--replace")};
    } else if (name == QLatin1String("kwin-x11")) {
        program = QStringLiteral("kwin_x11");
        arguments = {QStringLiteral("--replace")};
    } else if (name == QLatin1String("i3")) {
        // No bar; the pointer that XTEST moves over windows does not move the focus.
        arguments = {QStringLiteral("-c"),
                     writeFile(QStringLiteral("i3.conf"), "# i3 config file (v4)\n"
                                                          "font pango:monospace 8\n"
                                                          "focus_follows_mouse no\n")};
    }
    if (!start(QStringLiteral("dbus-run-session"),
               QStringList{QStringLiteral("--"), program} + arguments, m_outer.environment()))
        return false;

    // A window manager that is ready announces itself on the root window.
    XClient x(m_display);
    if (!x.waitUntil(
            [&] {
                return m_desktop->state() == QProcess::NotRunning ||
                       x.hasProperty(x.root(), "_NET_SUPPORTING_WM_CHECK");
            },
            startTimeoutMs) ||
        m_desktop->state() == QProcess::NotRunning) {
        m_error = name + QStringLiteral(" did not come up: ") + log();
        return false;
    }
    // It announces itself before it takes over the root window's children: windows mapped before
    // then are taken over later, without the focus, or not at all (openbox).
    if (!x.waitUntil([&] { return managesWindows(x, 500); }, startTimeoutMs)) {
        m_error = name + QStringLiteral(" manages no window: ") + log();
        return false;
    }
    return true;
}

bool DesktopSession::startCompositor(const QString &name)
{
    m_wayland = true;
    const QString pipe = m_files.filePath(QStringLiteral("report"));
    ReportPipe report(pipe);
    const QString script = writeFile(QStringLiteral("report.sh"), reporter, true);
    if (!report.isValid() || script.isEmpty()) {
        m_error = QStringLiteral("cannot make the readiness pipe ") + pipe;
        return false;
    }
    // The reporter with its argument, for compositors that take one command line.
    const QString command = script + QLatin1Char(' ') + pipe;

    QProcessEnvironment environment = m_outer.environment();
    const QString size = QStringLiteral("1024x768");
    bool started = false;
    if (name == QLatin1String("weston")) {
        // weston starts one program without arguments after startup.
        const QString wrapper =
            writeFile(QStringLiteral("autolaunch.sh"),
                      QStringLiteral("#!/bin/sh\nexec %1\n").arg(command).toLocal8Bit(), true);
        const QString config =
            writeFile(QStringLiteral("weston.ini"),
                      QStringLiteral("[autolaunch]\npath=%1\n").arg(wrapper).toLocal8Bit());
        started = start(QStringLiteral("weston"),
                        {QStringLiteral("--backend=x11-backend.so"), QStringLiteral("--xwayland"),
                         QStringLiteral("--config=") + config, QStringLiteral("--idle-time=0"),
                         QStringLiteral("--width=1024"), QStringLiteral("--height=768"),
                         QStringLiteral("--socket=picwnd-test")},
                        environment);
    } else if (name.startsWith(QLatin1String("sway"))) {
        m_user = std::make_unique<OtherUser>();
        if (!m_user->error().isEmpty()) {
            m_error = m_user->error();
            return false;
        }
        QString variant;
        if (name == QLatin1String("sway-scale-2"))
            variant = QStringLiteral("output * scale 2\n");
        else if (name == QLatin1String("sway-cyrillic"))
            variant = QStringLiteral("input * xkb_layout ru,us\n");
        else if (name == QLatin1String("sway-two-outputs"))
            variant = QStringLiteral("output X11-1 pos 0 0\noutput X11-2 pos 1024 0 scale 2\n");
        const QString config =
            writeFile(QStringLiteral("sway.conf"), QStringLiteral("xwayland enable\n"
                                                                  "focus_follows_mouse no\n"
                                                                  "%1"
                                                                  "exec %2\n")
                                                       .arg(variant, command)
                                                       .toLocal8Bit());
        // Without a GPU: wlroots' X11 backend with its software renderer.
        environment = m_user->environment(environment);
        environment.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("x11"));
        environment.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
        if (name == QLatin1String("sway-two-outputs")) {
            environment.insert(QStringLiteral("WLR_X11_OUTPUTS"), QStringLiteral("2"));
            // wlroots names its windows only with atoms that exist already, which on a display
            // without a window manager these do not.
            XClient outer(m_outer.display());
            static_cast<void>(outer.atom("_NET_WM_NAME"));
            static_cast<void>(outer.atom("UTF8_STRING"));
        }
        started = start(m_user->program(QStringLiteral("sway")),
                        m_user->arguments(QStringLiteral("sway"), {QStringLiteral("-c"), config}),
                        environment);
    } else if (name == QLatin1String("mutter-wayland")) {
        environment.insert(QStringLiteral("MUTTER_DEBUG_DUMMY_MODE_SPECS"), size);
        started = start(QStringLiteral("dbus-run-session"),
                        {QStringLiteral("--"), QStringLiteral("mutter"), QStringLiteral("--nested"),
                         QStringLiteral("--wayland"), QStringLiteral("--wayland-display"),
                         QStringLiteral("picwnd-test"), QStringLiteral("--"), script, pipe},
                        environment);
    } else if (name == QLatin1String("kwin-wayland")) {
        // The installed binary carries file capabilities, which an unprivileged container refuses
        // to execute; a copy has none.
        const QString kwin = m_files.filePath(QStringLiteral("kwin_wayland"));
        if (!QFile::copy(QStringLiteral("/usr/bin/kwin_wayland"), kwin)) {
            m_error = QStringLiteral("cannot copy kwin_wayland");
            return false;
        }
        started =
            start(QStringLiteral("dbus-run-session"),
                  {QStringLiteral("--"), kwin, QStringLiteral("--x11-display"), m_display,
                   QStringLiteral("--xwayland"), QStringLiteral("--socket"),
                   QStringLiteral("picwnd-test"), QStringLiteral("--width"), QStringLiteral("1024"),
                   QStringLiteral("--height"), QStringLiteral("768"), command},
                  environment);
    }
    if (!started)
        return false;

    const QStringList lines = report.waitForReport(*m_desktop);
    if (lines.isEmpty()) {
        m_error = name + QStringLiteral(" did not start its clients: ") + log();
        return false;
    }
    for (const QString &line : lines) {
        const QString value = line.section(QLatin1Char('='), 1);
        if (line.startsWith(QLatin1String("DISPLAY=")))
            m_display = value;
        else if (line.startsWith(QLatin1String("XAUTHORITY=")))
            m_xauthority = value;
        else if (line.startsWith(QLatin1String("WAYLAND_DISPLAY=")))
            m_waylandDisplay = value;
    }

    // XWayland answers; its window manager is ready once it announces itself.
    XClient x(m_display);
    if (!x.isConnected() ||
        !x.waitUntil([&] { return x.hasProperty(x.root(), "_NET_SUPPORTING_WM_CHECK"); },
                     startTimeoutMs)) {
        m_error = name + QStringLiteral(": no window manager on XWayland ") + m_display +
                  QStringLiteral(": ") + log();
        return false;
    }
    // weston's X11 backend takes the first pointer motion it sees for the top left corner and
    // follows later ones from there: one there first keeps the pointer where XTEST puts it.
    XClient outer(m_outer.display());
    outer.movePointer({0, 0});
    if (name == QLatin1String("sway-two-outputs") && !placeSecondOutput(outer)) {
        m_error = name + QStringLiteral(": no second output: ") + log();
        return false;
    }
    return true;
}

bool DesktopSession::start(const QString &program, const QStringList &arguments,
                           const QProcessEnvironment &environment)
{
    m_desktop = std::make_unique<QProcess>();
    m_desktop->setProcessEnvironment(environment);
    m_desktop->setStandardOutputFile(m_files.filePath(QStringLiteral("desktop.log")));
    m_desktop->setStandardErrorFile(m_files.filePath(QStringLiteral("desktop.log")),
                                    QIODevice::Append);
    m_desktop->setChildProcessModifier([] { ::setsid(); });
    m_desktop->start(program, arguments);
    if (!m_desktop->waitForStarted(startTimeoutMs)) {
        m_error = QStringLiteral("cannot start ") + program + QStringLiteral(": ") +
                  m_desktop->errorString();
        return false;
    }
    return true;
}

QString DesktopSession::writeFile(const QString &name, const QByteArray &content, bool executable)
{
    const QString path = m_files.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return {};
    file.close();
    QFile::setPermissions(path, executable ? everyoneRuns : everyoneReads);
    return path;
}

QString DesktopSession::log() const
{
    QFile file(m_files.filePath(QStringLiteral("desktop.log")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(file.readAll().right(2000));
}

QProcessEnvironment DesktopSession::environment() const
{
    QProcessEnvironment environment = m_outer.environment();
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    // A bus address that leads nowhere: without one, libdbus (through the toolkit's accessibility
    // bridge) starts a session bus of its own with dbus-launch, which outlives the client.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + m_files.filePath(QStringLiteral("no-bus")));
    if (!m_xauthority.isEmpty())
        environment.insert(QStringLiteral("XAUTHORITY"), m_xauthority);
    if (m_wayland) {
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), m_waylandDisplay);
        environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    }
    return environment;
}
