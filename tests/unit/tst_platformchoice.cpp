// SPDX-License-Identifier: MIT
#include "platformchoice.h"

#include <QByteArray>
#include <QList>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTest>

#include <vector>

using Environment = QStringList; // "NAME=value" entries

// Each private slot is run by QTest once per row of the matching _data function, which it reads
// through QFETCH.
class TestPlatformChoice : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void choosesTheBackendTheWindowNeeds_data();
    void choosesTheBackendTheWindowNeeds();
    void findsThePlatformOption_data();
    void findsThePlatformOption();
};

// Each row holds the process environment as "NAME=value" strings, the -platform value, what the
// compositor check reports, the platform list that choosePlatform should force, and whether the
// window should be a layer-shell surface.
void TestPlatformChoice::choosesTheBackendTheWindowNeeds_data()
{
    QTest::addColumn<Environment>("environment");
    QTest::addColumn<QByteArray>("option");   // -platform on the command line
    QTest::addColumn<bool>("offers");         // whether the compositor offers layer-shell
    QTest::addColumn<QByteArray>("expected"); // null: the toolkit chooses
    QTest::addColumn<bool>("layerShell");

    // A list tried in order: X11 first, with Wayland as the fallback when no X connection works.
    const QByteArray x11First("xcb;wayland");
    const QByteArray wayland("wayland");
    // toolkit and none are both null: toolkit, as an expected value, means that no platform is
    // forced, and none, as an option, means no -platform was given.
    const QByteArray toolkit;
    const QByteArray none;
    const Environment waylandDesktop{QStringLiteral("DISPLAY=:0"),
                                     QStringLiteral("WAYLAND_DISPLAY=wayland-0"),
                                     QStringLiteral("XDG_SESSION_TYPE=wayland")};
    // Copies the Wayland desktop and appends entries, so these rows differ from it only in
    // QT_QPA_PLATFORM.
    const auto with = [&](std::initializer_list<QString> extra) {
        Environment environment = waylandDesktop;
        environment.append(extra);
        return environment;
    };

    // Wayland desktops with layer-shell (sway, KDE Plasma, Hyprland, ...): a layer-shell
    // surface, with XWayland there or not.
    QTest::newRow("layer-shell desktop") << waylandDesktop << none << true << wayland << true;
    // Layer-shell alone decides: Wayland is forced even with no DISPLAY.
    QTest::newRow("layer-shell without X display")
        << Environment{QStringLiteral("WAYLAND_DISPLAY=wayland-0")} << none << true << wayland
        << true;
    // Those without it (GNOME, weston), which also run XWayland.
    QTest::newRow("wayland desktop") << waylandDesktop << none << false << x11First << false;
    QTest::newRow("only WAYLAND_DISPLAY")
        << Environment{QStringLiteral("DISPLAY=:1"), QStringLiteral("WAYLAND_DISPLAY=w")} << none
        << false << x11First << false;
    // An empty WAYLAND_DISPLAY gives the same result as a named one.
    QTest::newRow("empty WAYLAND_DISPLAY still counts for the toolkit")
        << Environment{QStringLiteral("DISPLAY=:1"), QStringLiteral("WAYLAND_DISPLAY=")} << none
        << false << x11First << false;
    QTest::newRow("only the session type")
        << Environment{QStringLiteral("DISPLAY=:1"), QStringLiteral("XDG_SESSION_TYPE=wayland")}
        << none << false << x11First << false;

    // Where the toolkit goes to X11 anyway, or there is no X display to go to.
    QTest::newRow("x11 desktop") << Environment{QStringLiteral("DISPLAY=:0"),
                                                QStringLiteral("XDG_SESSION_TYPE=x11")}
                                 << none << true << toolkit << false;
    // Without DISPLAY there is no X server to force, so the choice is left to the toolkit even
    // without layer-shell.
    QTest::newRow("wayland without X display")
        << Environment{QStringLiteral("WAYLAND_DISPLAY=wayland-0"),
                       QStringLiteral("XDG_SESSION_TYPE=wayland")}
        << none << false << toolkit << false;
    // An empty DISPLAY counts as no X display, unlike an empty WAYLAND_DISPLAY.
    QTest::newRow("empty DISPLAY")
        << Environment{QStringLiteral("DISPLAY="), QStringLiteral("WAYLAND_DISPLAY=wayland-0")}
        << none << false << toolkit << false;
    QTest::newRow("nothing at all") << Environment() << none << false << toolkit << false;

    // The user's own choice always stands; with Wayland, the window is a layer-shell surface
    // where the compositor offers that.
    QTest::newRow("QT_QPA_PLATFORM=xcb")
        << with({QStringLiteral("QT_QPA_PLATFORM=xcb")}) << none << true << toolkit << false;
    // The user's choice is kept, yet layerShell still follows what the compositor offers.
    QTest::newRow("QT_QPA_PLATFORM=wayland")
        << with({QStringLiteral("QT_QPA_PLATFORM=wayland")}) << none << true << toolkit << true;
    QTest::newRow("QT_QPA_PLATFORM=wayland without layer-shell")
        << with({QStringLiteral("QT_QPA_PLATFORM=wayland")}) << none << false << toolkit << false;
    QTest::newRow("-platform xcb")
        << waylandDesktop << QByteArray("xcb") << true << toolkit << false;
    // The command-line option outranks the environment variable.
    QTest::newRow("-platform wayland over QT_QPA_PLATFORM")
        << with({QStringLiteral("QT_QPA_PLATFORM=xcb")}) << QByteArray("wayland") << true << toolkit
        << true;
    // An empty value is treated as unset, so the row expects the same as "wayland desktop".
    QTest::newRow("empty QT_QPA_PLATFORM is no choice")
        << with({QStringLiteral("QT_QPA_PLATFORM=")}) << none << false << x11First << false;
}

void TestPlatformChoice::choosesTheBackendTheWindowNeeds()
{
    QFETCH(Environment, environment);
    QFETCH(QByteArray, option);
    QFETCH(bool, offers);
    QFETCH(QByteArray, expected);
    QFETCH(bool, layerShell);

    // Splits each entry at its first '=', so "WAYLAND_DISPLAY=" becomes a set variable with an
    // empty value rather than a missing one.
    QProcessEnvironment processEnvironment;
    for (const QString &entry : environment) {
        const qsizetype equals = entry.indexOf(QLatin1Char('='));
        processEnvironment.insert(entry.left(equals), entry.mid(equals + 1));
    }
    // The compositor check is passed as a callable that returns the row's offers value.
    const PlatformChoice chosen =
        choosePlatform(processEnvironment, option, [&] { return offers; });
    // With a null expected value no platform may be set, and the failure message prints the one
    // that was. Otherwise value_or gives a readable mismatch when none was set.
    if (expected.isNull())
        QVERIFY2(!chosen.platform, chosen.platform ? chosen.platform->constData() : "");
    else
        QCOMPARE(chosen.platform.value_or(QByteArray("(the toolkit's choice)")), expected);
    QCOMPARE(chosen.layerShell, layerShell);
}

// Each row is an argv list and the value that follows -platform or --platform. It is null when the
// option is absent or has no value after it.
void TestPlatformChoice::findsThePlatformOption_data()
{
    QTest::addColumn<QList<QByteArray>>("arguments");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("none") << QList<QByteArray>{"picwnd", "photo.jpg"} << QByteArray();
    QTest::newRow("before the picture")
        << QList<QByteArray>{"picwnd", "-platform", "wayland", "photo.jpg"}
        << QByteArray("wayland");
    QTest::newRow("after it, with two dashes")
        << QList<QByteArray>{"picwnd", "photo.jpg", "--platform", "xcb"} << QByteArray("xcb");
    QTest::newRow("without its value") << QList<QByteArray>{"picwnd", "-platform"} << QByteArray();
}

void TestPlatformChoice::findsThePlatformOption()
{
    QFETCH(QList<QByteArray>, arguments);
    QFETCH(QByteArray, expected);
    // argv points into the QByteArrays in arguments, which have to outlive the call. data() gives
    // the writable char* that main's argv has.
    std::vector<char *> argv;
    for (QByteArray &argument : arguments)
        argv.push_back(argument.data());
    QCOMPARE(platformOption(int(argv.size()), argv.data()), expected);
}

// Runs without an application object, since none of these tests needs one.
QTEST_APPLESS_MAIN(TestPlatformChoice)
#include "tst_platformchoice.moc"
