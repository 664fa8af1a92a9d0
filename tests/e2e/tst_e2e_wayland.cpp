// SPDX-License-Identifier: MIT
// picwnd on a Wayland desktop: a headless weston beside the suite's X server, as Wayland desktops
// run XWayland beside their compositor.

#include "endtoendtest.h"
#include "fixtures.h"
#include "picwndprocess.h"
#include "westonsession.h"
#include "xsession.h"

#include <QDir>
#include <QTest>

#include <memory>

namespace {

// The colour of the bare screen, which shows wherever the picture is transparent or cut out;
// seenOver() composes the expected pixels over it.
const QColor background(displayBackground);

} // namespace

// Runs picwnd with weston's desktop environment laid over the X session's environment, then checks
// either that it shows on X as usual or that it chose Wayland and stayed off X.
class TestEndToEndWayland : public EndToEndTest
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void appearsOnXShapedAndPlacedOnAWaylandDesktop();
    void takesWaylandWhereTheUserAsksOrThereIsNoX_data();
    void takesWaylandWhereTheUserAsksOrThereIsNoX();

private:
    // Started once in initTestCase and shared by every test function, after the X display is up.
    std::unique_ptr<WestonSession> m_weston;
};

void TestEndToEndWayland::initTestCase()
{
    startDisplay();
    m_weston = std::make_unique<WestonSession>();
    QVERIFY2(m_weston->error().isEmpty(), qPrintable(m_weston->error()));
}

void TestEndToEndWayland::init()
{
    freshStart();
}

void TestEndToEndWayland::appearsOnXShapedAndPlacedOnAWaylandDesktop()
{
    const QImage image = stickerPicture(64, 48);
    savePicture(QDir(m_dir->path()), QStringLiteral("sticker.png"), image);
    // Only the numbers count in the placement file: 100 becomes x and 120 becomes y, as the
    // geometry below expects.
    writeFile(m_dir->filePath(QStringLiteral("config.xml")), "a 100 b c 120 d");

    // DISPLAY still reaches the suite's X server here, so picwnd is expected on X even though a
    // Wayland display is present too.
    PicwndProcess picwnd(m_weston->desktop(m_session->environment()),
                         {QStringLiteral("sticker.png")}, m_dir->path());
    const xcb_window_t window = picwnd.waitForWindow(*m_x);
    QVERIFY2(window != XCB_NONE, picwnd.standardError().constData());
    QCOMPARE(m_x->geometry(window), QRect(100, 120, 64, 48));
    QVERIFY(sameArea(m_x->shape(window), opaquePart(image)));
    const std::vector<std::uint32_t> state = m_x->cardinals(window, "_NET_WM_STATE");
    QVERIFY(std::find(state.begin(), state.end(), m_x->atom("_NET_WM_STATE_ABOVE")) != state.end());
    QString difference;
    // Polls for up to 5 s until the compositor has drawn the picture; difference keeps the last
    // mismatch for the failure message.
    QVERIFY2(m_x->waitUntil(
                 [&] {
                     difference = firstDifference(m_x->grab(QRect(100, 120, 64, 48)),
                                                  seenOver(image, background));
                     return difference.isEmpty();
                 },
                 5000),
             qPrintable(difference));

    // The keys move it, as on X11.
    QVERIFY(focusByClick(*m_x, window));
    m_x->tapKey('h');
    // 'h' moves the window 10 pixels right: 100 becomes 110, and y and size stay the same.
    QVERIFY(m_x->waitUntil([&] { return m_x->geometry(window) == QRect(110, 120, 64, 48); }, 5000));
}

void TestEndToEndWayland::takesWaylandWhereTheUserAsksOrThereIsNoX_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("environment"); // NAME=value to set, NAME alone to remove

    const QString picture = QStringLiteral("sticker.png");
    // The first three rows ask for Wayland outright, by option or variable; the last two leave X
    // unusable so picwnd must fall back to it.
    QTest::newRow("-platform wayland")
        << QStringList{QStringLiteral("-platform"), QStringLiteral("wayland"), picture}
        << QStringList();
    QTest::newRow("--platform wayland after the picture")
        << QStringList{picture, QStringLiteral("--platform"), QStringLiteral("wayland")}
        << QStringList();
    QTest::newRow("QT_QPA_PLATFORM")
        << QStringList{picture} << QStringList{QStringLiteral("QT_QPA_PLATFORM=wayland")};
    QTest::newRow("no X display") << QStringList{picture} << QStringList{QStringLiteral("DISPLAY")};
    // A display number nothing listens on, so connecting to X fails instead of DISPLAY being
    // absent.
    QTest::newRow("X display unreachable")
        << QStringList{picture}
        << QStringList{QStringLiteral("DISPLAY=:%1").arg(freeDisplayNumber())};
}

void TestEndToEndWayland::takesWaylandWhereTheUserAsksOrThereIsNoX()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, environment);

    savePicture(QDir(m_dir->path()), QStringLiteral("sticker.png"), stickerPicture(64, 48));
    QProcessEnvironment changed = m_weston->desktop(m_session->environment());
    // The client's side of the Wayland protocol, on standard error.
    changed.insert(QStringLiteral("WAYLAND_DEBUG"), QStringLiteral("client"));
    // Applied after WAYLAND_DEBUG, so a row's entry wins over anything set before it.
    for (const QString &entry : environment) {
        const qsizetype equals = entry.indexOf(QLatin1Char('='));
        if (equals < 0)
            changed.remove(entry);
        else
            changed.insert(entry.left(equals), entry.mid(equals + 1));
    }

    PicwndProcess picwnd(changed, arguments, m_dir->path());
    // Shown on weston: a top-level surface that got a buffer of pixels.
    QVERIFY2(picwnd.waitForStandardError("xdg_toplevel", 10000),
             picwnd.standardError().constData());
    // Only the last 2000 bytes go into the message, since the protocol trace on standard error can
    // be long.
    QVERIFY2(picwnd.waitForStandardError(".attach(wl_buffer", 10000),
             picwnd.standardError().right(2000).constData());
    QVERIFY(picwnd.isRunning());
    // And not on X.
    QCOMPARE(m_x->findWindow(picwnd.pid()), XCB_NONE);
    QCOMPARE(m_x->mapNotifyCount(), 0);
}

QTEST_MAIN(TestEndToEndWayland)
#include "tst_e2e_wayland.moc"
