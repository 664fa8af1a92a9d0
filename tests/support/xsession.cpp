// SPDX-License-Identifier: MIT
#include "xsession.h"

#include "startup.h"
#include "xclient.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <xcb/xcb.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Gives the window id of the selection's owner as decimal text, or an empty string when nobody
// owns it or the query fails; callers only test whether the result is empty.
QString ownerOfSelection(XClient &client, const char *name)
{
    xcb_get_selection_owner_reply_t *reply = xcb_get_selection_owner_reply(
        client.connection(), xcb_get_selection_owner(client.connection(), client.atom(name)),
        nullptr);
    // A null reply, from a failed request, counts the same as no owner.
    const xcb_window_t owner = reply ? reply->owner : XCB_NONE;
    std::free(reply);
    return owner == XCB_NONE ? QString() : QString::number(owner);
}

// Fills the root with colour through a root pixmap that outlives this connection, announced as
// _XROOTPMAP_ID: compositors paint the desktop from that pixmap.
void setBackground(XClient &client, QColor colour)
{
    xcb_connection_t *c = client.connection();
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    // An 8x8 pixmap is enough, since the root tiles its background pixmap over the whole screen
    // whatever its size.
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_create_pixmap(c, screen->root_depth, pixmap, screen->root, 8, 8);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    // QColor::rgb packs the colour as 0xAARRGGBB, so the mask drops the alpha byte: #336699 gives
    // the foreground pixel 0x336699.
    const std::uint32_t pixel = colour.rgb() & 0xffffffu;
    xcb_create_gc(c, gc, pixmap, XCB_GC_FOREGROUND, &pixel);
    const xcb_rectangle_t all{0, 0, 8, 8};
    xcb_poly_fill_rectangle(c, pixmap, gc, 1, &all);
    xcb_free_gc(c, gc);
    // The same pixmap id serves both as the root's own background and as the value of the two
    // properties that compositors read.
    xcb_change_window_attributes(c, screen->root, XCB_CW_BACK_PIXMAP, &pixmap);
    for (const char *name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"})
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, screen->root, client.atom(name),
                            XCB_ATOM_PIXMAP, 32, 1, &pixmap);
    // A zero width and height clear the root to its edges, so the new background shows at once.
    xcb_clear_area(c, 0, screen->root, 0, 0, 0, 0);
    // The connection closes when the constructor's XClient goes; this close-down mode keeps the
    // pixmap alive afterwards, so the properties still name an existing pixmap.
    xcb_set_close_down_mode(c, XCB_CLOSE_DOWN_RETAIN_PERMANENT);
    // Every request, the close-down mode included, has to reach the server before the connection
    // closes.
    client.sync();
}

} // namespace

XSession::XSession() : XSession(Options()) {}

XSession::XSession(const Options &options)
{
    // QTemporaryDir can fail to create its directory, and it is needed as the home and runtime
    // directory.
    if (!m_home.isValid()) {
        m_error = QStringLiteral("no temporary directory");
        return;
    }
    // The directory serves as XDG_RUNTIME_DIR, which the XDG base directory rules want readable by
    // its owner only.
    QFile::setPermissions(m_home.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Each of these sets m_error itself before returning false.
    if (!startServer(options) || !setMonitors(options.monitors))
        return;

    // This connection lives only until the constructor returns, which is why setBackground retains
    // its pixmap.
    XClient client(m_display);
    if (!client.isConnected()) {
        m_error = QStringLiteral("cannot connect to the new display ") + m_display;
        return;
    }
    setBackground(client, QColor(options.background));
    if (options.windowManager) {
        if (!startClient(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")}))
            return;
        // A window manager that is ready announces itself on the root window.
        if (!client.waitUntil(
                [&] { return client.hasProperty(client.root(), "_NET_SUPPORTING_WM_CHECK"); },
                startTimeoutMs)) {
            m_error = QStringLiteral("openbox did not come up");
            return;
        }
        // Announcing itself is not yet taking over windows, so a fresh probe window is mapped on
        // each check, each given up to 500 ms, until one is managed or startTimeoutMs passes.
        if (!client.waitUntil([&] { return managesWindows(client, 500); }, startTimeoutMs)) {
            m_error = QStringLiteral("openbox manages no window");
            return;
        }
    }
    if (options.compositor) {
        if (!startClient(QStringLiteral("xcompmgr"), {}))
            return;
        // A compositing manager owns the _NET_WM_CM_S<screen> selection once it runs.
        if (!client.waitUntil([&] { return !ownerOfSelection(client, "_NET_WM_CM_S0").isEmpty(); },
                              startTimeoutMs)) {
            m_error = QStringLiteral("xcompmgr did not come up");
            return;
        }
    }
}

XSession::~XSession()
{
    // Clients end in the reverse order of their start, the compositor before the window manager,
    // each given up to 5 s.
    for (auto it = m_clients.rbegin(); it != m_clients.rend(); ++it) {
        (*it)->kill();
        (*it)->waitForFinished(5000);
    }
    // The server is asked to end first and killed only when it has not ended after 5 s.
    if (m_server) {
        m_server->terminate();
        if (!m_server->waitForFinished(5000)) {
            m_server->kill();
            m_server->waitForFinished(5000);
        }
    }
}

bool XSession::startServer(const Options &options)
{
    // -noreset keeps the server from resetting when its last client disconnects, which would drop
    // the background that the constructor's short-lived connection set.
    QStringList arguments{QStringLiteral("-displayfd"), QStringLiteral("1"),
                          QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                          QStringLiteral("-noreset")};
    // Each entry becomes "-screen <index> <entry>", e.g. "-screen 0 1024x768x24" for the default.
    for (int i = 0; i < options.screens.size(); ++i)
        arguments << QStringLiteral("-screen") << QString::number(i) << options.screens.at(i);
    arguments << options.serverArguments;

    m_server = std::make_unique<QProcess>();
    m_server->setProcessChannelMode(QProcess::SeparateChannels);
    // Standard output stays open because it carries the display number.
    m_server->setStandardErrorFile(QProcess::nullDevice());
    // The server ends with this process even when it is killed and cannot end it itself.
    m_server->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_server->start(QStringLiteral("Xvfb"), arguments);
    if (!m_server->waitForStarted(startTimeoutMs)) {
        m_error = QStringLiteral("cannot start Xvfb: ") + m_server->errorString();
        return false;
    }
    // With -displayfd the server picks a free display and writes its number once it accepts
    // connections.
    QByteArray number;
    // The number may arrive in pieces; each wait has its own startTimeoutMs, so the loop as a
    // whole can take longer.
    while (!number.contains('\n')) {
        if (!m_server->waitForReadyRead(startTimeoutMs)) {
            m_error = QStringLiteral("Xvfb did not report a display");
            return false;
        }
        number += m_server->readAllStandardOutput();
    }
    // Output "1001\n" becomes the display ":1001".
    m_display = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
    return true;
}

bool XSession::setMonitors(const QList<QRect> &monitors)
{
    for (qsizetype i = 0; i < monitors.size(); ++i) {
        const QRect &m = monitors.at(i);
        // Sizes in millimetres as on a screen of 96 dots per inch. The first monitor takes Xvfb's
        // one output ("screen"), which retires the monitor that covered the whole screen.
        const auto millimetres = [](int pixels) { return qRound(pixels * 25.4 / 96); };
        // QRect(0, 0, 1920, 1080) becomes "1920/508x1080/286+0+0": width/mm x height/mm +x+y.
        const QString geometry = QStringLiteral("%1/%2x%3/%4+%5+%6")
                                     .arg(m.width())
                                     .arg(millimetres(m.width()))
                                     .arg(m.height())
                                     .arg(millimetres(m.height()))
                                     .arg(m.x())
                                     .arg(m.y());
        QProcess xrandr;
        xrandr.setProcessEnvironment(environment());
        xrandr.setStandardOutputFile(QProcess::nullDevice());
        xrandr.start(QStringLiteral("xrandr"),
                     {QStringLiteral("--setmonitor"), QStringLiteral("picwnd-test-%1").arg(i),
                      geometry, i == 0 ? QStringLiteral("screen") : QStringLiteral("none")});
        // A timeout, a crash or a nonzero exit code all fail, and the message joins xrandr's error
        // output with QProcess's error text.
        if (!xrandr.waitForFinished(startTimeoutMs) ||
            xrandr.exitStatus() != QProcess::NormalExit || xrandr.exitCode() != 0) {
            m_error = QStringLiteral("xrandr could not set monitor ") + geometry +
                      QStringLiteral(": ") + QString::fromLocal8Bit(xrandr.readAllStandardError()) +
                      xrandr.errorString();
            return false;
        }
    }
    return true;
}

bool XSession::startClient(const QString &program, const QStringList &arguments)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start(program, arguments);
    if (!process->waitForStarted(startTimeoutMs)) {
        m_error = QStringLiteral("cannot start ") + program + QStringLiteral(": ") +
                  process->errorString();
        return false;
    }
    // Only processes that started are kept, so the destructor ends exactly those.
    m_clients.push_back(std::move(process));
    return true;
}

QProcessEnvironment XSession::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Removing these keeps programs from choosing Wayland or scaling their windows, so they draw
    // in plain pixels on this display.
    for (const char *name :
         {"WAYLAND_DISPLAY", "WAYLAND_SOCKET", "XDG_SESSION_TYPE", "QT_QPA_PLATFORM",
          "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR",
          "QT_ENABLE_HIGHDPI_SCALING", "QT_LOGGING_RULES"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.path());
    environment.insert(QStringLiteral("HOME"), m_home.path());
    return environment;
}

bool managesWindows(XClient &x, int timeoutMs)
{
    xcb_connection_t *c = x.connection();
    // The probe is an ordinary top-level window of this connection, unknown to the window manager
    // until it maps.
    const xcb_window_t window = xcb_generate_id(c);
    // Property change events wake waitUntil when WM_STATE is set, and its periodic checks cover
    // reparenting.
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, x.root(), 0, 0, 32, 32, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      &mask);
    xcb_map_window(c, window);
    x.sync();
    // Either a frame around the window or WM_STATE on it counts as managed.
    const bool managed = x.waitUntil(
        [&] { return x.parent(window) != x.root() || x.hasProperty(window, "WM_STATE"); },
        timeoutMs);
    // The probe is destroyed whether it was managed or not, so repeated checks leave no windows
    // behind.
    xcb_destroy_window(c, window);
    x.sync();
    return managed;
}

int freeDisplayNumber()
{
    QFile sockets(QStringLiteral("/proc/net/unix"));
    // An unreadable /proc/net/unix leaves the list empty, and only the socket file and the TCP
    // port are checked then.
    const QByteArray listed = sockets.open(QIODevice::ReadOnly) ? sockets.readAll() : QByteArray();
    // Only numbers 1000 to 1999 are tried, in ascending order.
    for (int number = 1000; number < 2000; ++number) {
        const QByteArray socket = "/tmp/.X11-unix/X" + QByteArray::number(number);
        // Abstract sockets appear in /proc/net/unix as "@" and the path ending the line, so
        // matching the path with its newline finds them.
        if (QFileInfo::exists(QString::fromLatin1(socket)) ||
            listed.contains(QByteArray(socket + '\n')))
            continue;
        // Free on the loopback address when it can be bound there.
        const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        // X displays listen on TCP port 6000 plus their number, so display 1000 uses port 7000.
        address.sin_port = htons(quint16(6000 + number));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The socket is closed straight away, so the number is free at this check but not held for
        // the caller.
        const bool free =
            ::bind(probe, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
        ::close(probe);
        if (free)
            return number;
    }
    // No number in the range passed every check.
    return -1;
}
