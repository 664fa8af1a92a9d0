// SPDX-License-Identifier: MIT
#include "platformchoice.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTest>

using Environment = QStringList; // "NAME=value" entries

class TestPlatformChoice : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void prefersX11OnlyWhereTheUserChoseNothing_data();
    void prefersX11OnlyWhereTheUserChoseNothing();
};

void TestPlatformChoice::prefersX11OnlyWhereTheUserChoseNothing_data()
{
    QTest::addColumn<Environment>("environment");
    QTest::addColumn<QByteArray>("expected"); // null: the toolkit chooses

    const QByteArray x11First("xcb;wayland");
    const QByteArray toolkit;
    const Environment waylandDesktop{QStringLiteral("DISPLAY=:0"),
                                     QStringLiteral("WAYLAND_DISPLAY=wayland-0"),
                                     QStringLiteral("XDG_SESSION_TYPE=wayland")};
    const auto with = [&](std::initializer_list<QString> extra) {
        Environment environment = waylandDesktop;
        environment.append(extra);
        return environment;
    };

    // The Wayland desktops of today, which also run XWayland.
    QTest::newRow("wayland desktop") << waylandDesktop << x11First;
    QTest::newRow("only WAYLAND_DISPLAY")
        << Environment{QStringLiteral("DISPLAY=:1"), QStringLiteral("WAYLAND_DISPLAY=w")}
        << x11First;
    QTest::newRow("empty WAYLAND_DISPLAY still counts for the toolkit")
        << Environment{QStringLiteral("DISPLAY=:1"), QStringLiteral("WAYLAND_DISPLAY=")}
        << x11First;
    QTest::newRow("only the session type")
        << Environment{QStringLiteral("DISPLAY=:1"), QStringLiteral("XDG_SESSION_TYPE=wayland")}
        << x11First;

    // Where the toolkit goes to X11 anyway, or there is no X display to go to.
    QTest::newRow("x11 desktop") << Environment{QStringLiteral("DISPLAY=:0"),
                                                QStringLiteral("XDG_SESSION_TYPE=x11")}
                                 << toolkit;
    QTest::newRow("wayland without X display")
        << Environment{QStringLiteral("WAYLAND_DISPLAY=wayland-0"),
                       QStringLiteral("XDG_SESSION_TYPE=wayland")}
        << toolkit;
    QTest::newRow("empty DISPLAY")
        << Environment{QStringLiteral("DISPLAY="), QStringLiteral("WAYLAND_DISPLAY=wayland-0")}
        << toolkit;
    QTest::newRow("nothing at all") << Environment() << toolkit;

    // The user's own choice always stands (a -platform option too, which the toolkit takes over
    // QT_QPA_PLATFORM: the end-to-end tests run that).
    QTest::newRow("QT_QPA_PLATFORM")
        << with({QStringLiteral("QT_QPA_PLATFORM=wayland")}) << toolkit;
    QTest::newRow("empty QT_QPA_PLATFORM is no choice")
        << with({QStringLiteral("QT_QPA_PLATFORM=")}) << x11First;
}

void TestPlatformChoice::prefersX11OnlyWhereTheUserChoseNothing()
{
    QFETCH(Environment, environment);
    QFETCH(QByteArray, expected);

    QProcessEnvironment processEnvironment;
    for (const QString &entry : environment) {
        const qsizetype equals = entry.indexOf(QLatin1Char('='));
        processEnvironment.insert(entry.left(equals), entry.mid(equals + 1));
    }
    const std::optional<QByteArray> chosen = preferredPlatform(processEnvironment);
    if (expected.isNull())
        QVERIFY2(!chosen, chosen ? chosen->constData() : "");
    else
        QCOMPARE(chosen.value_or(QByteArray("(the toolkit's choice)")), expected);
}

QTEST_APPLESS_MAIN(TestPlatformChoice)
#include "tst_platformchoice.moc"
