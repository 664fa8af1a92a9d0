// SPDX-License-Identifier: MIT
// A picture whose outline is millions of rectangles, on a desktop with a window manager: the X
// server, which every program on the desktop waits for, must stay responsive while picwnd starts,
// moves and ends.

#include "fixtures.h"
#include "picwndprocess.h"
#include "serverprobe.h"
#include "xclient.h"
#include "xsession.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>

class TestEndToEndIntricate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keepsTheServerResponsive_data();
    void keepsTheServerResponsive();
};

void TestEndToEndIntricate::keepsTheServerResponsive_data()
{
    QTest::addColumn<bool>("compositor");
    QTest::newRow("openbox") << false;
    QTest::newRow("openbox and xcompmgr") << true;
}

void TestEndToEndIntricate::keepsTheServerResponsive()
{
    QFETCH(bool, compositor);
    XSession::Options options;
    options.compositor = compositor;
    options.screens = {QStringLiteral("3000x3000x24")};
    const XSession session(options);
    QVERIFY2(session.error().isEmpty(), qPrintable(session.error()));
    XClient x(session.display());
    QVERIFY(x.isConnected());

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QImage picture = checkerboard(2896);
    saveQuickly(QDir(dir.path()), QStringLiteral("picture.png"), picture);

    const ServerProbe probe(session.display());
    QVERIFY(probe.isConnected());
    PicwndProcess picwnd(session, {}, dir.path());
    const xcb_window_t window = picwnd.waitForWindow(x, 30000);
    QVERIFY2(window != XCB_NONE, picwnd.standardError().constData());
    // Where a compositor runs, the white is cut out exactly, from the window's own pixels;
    // without one, the user is told that it is not.
    if (compositor) {
        const QRect part(1000, 1000, 8, 8);
        const QImage expected = seenOver(picture.copy(part), QColor(options.background));
        const QRect area = part.translated(x.geometry(window).topLeft());
        verifyScreen(x, area, expected);
        QVERIFY(picwnd.standardError().isEmpty());
    } else {
        QVERIFY(picwnd.waitForStandardError("outline of more than", 10000));
    }
    x.setInputFocus(window);
    for (const char key : {'d', 's', 'a', 'w'}) {
        const QPoint from = x.geometry(window).topLeft();
        x.tapKey(static_cast<std::uint32_t>(key));
        QVERIFY(x.waitUntil([&] { return x.geometry(window).topLeft() != from; }, 10000));
    }
    x.tapKey('x');
    QVERIFY(picwnd.waitForExit(10000));
    QCOMPARE(picwnd.exitCode(), 0);

    const auto longest = probe.longestWait();
    qInfo("the server kept its clients waiting %lld ms at most", qint64(longest.count()));
    QVERIFY2(
        longest < std::chrono::seconds(1),
        qPrintable(
            QStringLiteral("the X server did not answer for %1 ms").arg(qint64(longest.count()))));
}

QTEST_MAIN(TestEndToEndIntricate)
#include "tst_e2e_intricate.moc"
