// SPDX-License-Identifier: MIT
#include "layershell.h"
#include "picwnd.h"
#include "platformchoice.h"

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QProcessEnvironment>
#include <QtGlobal>

namespace {

// On a Wayland desktop the window is a layer-shell surface, or goes to the desktop's X server
// (see choosePlatform); this has to be settled before the application object picks its backend.
void choosePlatformFor(int argc, char *argv[])
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    const PlatformChoice choice =
        choosePlatform(QProcessEnvironment::systemEnvironment(), platformOption(argc, argv),
                       &waylandOffersLayerShell);
    if (choice.platform)
        qputenv("QT_QPA_PLATFORM", *choice.platform);
    if (choice.layerShell)
        useLayerShell();
#else
    Q_UNUSED(argc);
    Q_UNUSED(argv);
#endif
}

// Where no session bus is named, the toolkit's accessibility bridge (and, from Qt 6.8 on, its
// desktop services) have libdbus autolaunch one: dbus-launch starts a bus daemon that outlives
// the program, writes under the home and runtime folders, and standard output is flushed before
// the fork. A picture window has nothing to offer over the bus; an address that leads nowhere
// keeps all of that from happening, and the toolkit goes on without a bus, silently.
void startNoSessionBus()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/dev/null");
#endif
}

// The toolkit has taken its own options out of argv by now. The first argument left is the
// picture, as the bytes of its file name, whatever the locale makes of them; later ones are
// ignored.
QByteArray picturePath(int argc, char *argv[])
{
    return argc > 1 ? QByteArray(argv[1]) : QByteArrayLiteral("picture.png");
}

} // namespace

int main(int argc, char *argv[])
{
    choosePlatformFor(argc, argv);
    startNoSessionBus();
    QApplication app(argc, argv);

    // The window shows itself and lives until the process ends.
    new PicWnd(picturePath(argc, argv));

    const int code = QApplication::exec();
    // The toolkit's teardown reads the font configuration (Qt 6.8's xcb backend does, although
    // nothing here draws text), and fontconfig resolves parts of it against the working
    // directory. That directory may be gone by now; the root always exists, and nothing after
    // this point names a file by a relative path.
    QDir::setCurrent(QDir::rootPath());
    return code;
}
