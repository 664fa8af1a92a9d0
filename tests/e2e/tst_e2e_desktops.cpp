// SPDX-License-Identifier: MIT
// The desktops that users run, each started on a display of its own: first that the desktop
// itself works as the tests need it (an ordinary program, xterm, shows there, gets the focus, is
// seen in the pixels of the outer display and is reached by pointer input sent to it), then that
// picwnd's window has the keyboard focus as it appears and stays shown when clicked.

#include "desktopsession.h"
#include "fixtures.h"
#include "picwndprocess.h"
#include "xclient.h"

#include <QColor>
#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <vector>

namespace {

const QRgb terminalColour = qRgb(0, 160, 0);

// Where the pointer is, in root coordinates of x's display.
QPoint pointerPosition(XClient &x)
{
    xcb_query_pointer_reply_t *reply = xcb_query_pointer_reply(
        x.connection(), xcb_query_pointer(x.connection(), x.root()), nullptr);
    const QPoint position = reply ? QPoint(reply->root_x, reply->root_y) : QPoint(-1, -1);
    std::free(reply);
    return position;
}

} // namespace

class TestEndToEndDesktops : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void showsAndFocusesAnOrdinaryWindow_data();
    void showsAndFocusesAnOrdinaryWindow();
    void focusesPicwndAndKeepsItShownOnAClick_data();
    void focusesPicwndAndKeepsItShownOnAClick();
};

void TestEndToEndDesktops::showsAndFocusesAnOrdinaryWindow_data()
{
    QTest::addColumn<QString>("desktop");
    for (const QString &name : DesktopSession::names())
        QTest::newRow(qPrintable(name)) << name;
}

void TestEndToEndDesktops::showsAndFocusesAnOrdinaryWindow()
{
    QFETCH(QString, desktop);
    const DesktopSession session(desktop);
    QVERIFY2(session.error().isEmpty(), qPrintable(session.error()));
    XClient x(session.display());
    XClient outer(session.outerDisplay());
    QVERIFY2(x.isConnected() && outer.isConnected(), qPrintable(session.display()));

    QProcess terminal;
    terminal.setProcessEnvironment(session.environment());
    terminal.setStandardErrorFile(QProcess::nullDevice());
    terminal.start(QStringLiteral("xterm"),
                   {QStringLiteral("-bg"), QColor(terminalColour).name(),
                    QStringLiteral("-geometry"), QStringLiteral("60x20+100+100")});
    QVERIFY2(terminal.waitForStarted(), qPrintable(terminal.errorString()));
    const auto end = qScopeGuard([&] {
        terminal.kill();
        terminal.waitForFinished();
    });
    xcb_window_t window = XCB_NONE;
    QVERIFY2(x.waitUntil([&] { return (window = x.findWindow(terminal.processId())) != XCB_NONE; },
                         10000),
             "xterm did not appear");
    QVERIFY2(
        x.waitUntil([&] { return x.inputFocus() == window; }, 5000),
        qPrintable(
            QStringLiteral("xterm did not get the focus; window %1 has it").arg(x.inputFocus())));

    // Its background, away from the text at its top left, on the outer display's screen.
    const QRect area = x.geometry(window);
    const QPoint middle = area.center();
    QVERIFY2(
        outer.waitUntil(
            [&] { return outer.grab(QRect(middle, QSize(1, 1))).pixel(0, 0) == terminalColour; },
            5000),
        qPrintable(QStringLiteral("xterm at %1,%2 %3x%4 is not seen there")
                       .arg(area.x())
                       .arg(area.y())
                       .arg(area.width())
                       .arg(area.height())));

    // The pointer, moved on the outer display, arrives at the same place on the desktop's.
    outer.movePointer(middle);
    QVERIFY2(x.waitUntil([&] { return pointerPosition(x) == middle; }, 5000),
             qPrintable(QStringLiteral("the pointer sent to %1,%2 is at %3,%4")
                            .arg(middle.x())
                            .arg(middle.y())
                            .arg(pointerPosition(x).x())
                            .arg(pointerPosition(x).y())));
}

void TestEndToEndDesktops::focusesPicwndAndKeepsItShownOnAClick_data()
{
    showsAndFocusesAnOrdinaryWindow_data();
}

void TestEndToEndDesktops::focusesPicwndAndKeepsItShownOnAClick()
{
    QFETCH(QString, desktop);
    const DesktopSession session(desktop);
    QVERIFY2(session.error().isEmpty(), qPrintable(session.error()));
    XClient x(session.display());
    XClient outer(session.outerDisplay());
    QVERIFY(x.isConnected() && outer.isConnected());

    // An xterm with the focus, as the window a user starts picwnd from.
    QProcess terminal;
    terminal.setProcessEnvironment(session.environment());
    terminal.setStandardErrorFile(QProcess::nullDevice());
    terminal.start(QStringLiteral("xterm"),
                   {QStringLiteral("-bg"), QColor(terminalColour).name(),
                    QStringLiteral("-geometry"), QStringLiteral("40x10+600+400")});
    QVERIFY2(terminal.waitForStarted(), qPrintable(terminal.errorString()));
    const auto endTerminal = qScopeGuard([&] {
        terminal.kill();
        terminal.waitForFinished();
    });
    xcb_window_t xterm = XCB_NONE;
    QVERIFY(x.waitUntil([&] { return (xterm = x.findWindow(terminal.processId())) != XCB_NONE; },
                        10000));
    QVERIFY(x.waitUntil([&] { return x.inputFocus() == xterm; }, 5000));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QImage image = stickerPicture(120, 90);
    savePicture(QDir(dir.path()), QStringLiteral("picture.png"), image);
    PicwndProcess picwnd(session.environment(), {}, dir.path());
    const xcb_window_t window = picwnd.waitForWindow(x);
    QVERIFY2(window != XCB_NONE, picwnd.standardError().constData());

    // It has the keyboard focus as it appears, as a newly started program's window has.
    QVERIFY2(
        x.waitUntil([&] { return x.inputFocus() == window && x.activeWindow() == window; }, 5000),
        qPrintable(QStringLiteral("window %1 has the focus").arg(x.inputFocus())));

    // A click on the picture leaves it shown (a splash screen is hidden for good by a click on
    // KDE).
    const QRect before = x.geometry(window);
    const QPoint onPicture(image.width() / 4, image.height() / 2);
    QVERIFY(opaquePart(image).contains(onPicture));
    outer.click(before.topLeft() + onPicture, 1);
    QVERIFY(x.isViewable(window));
    QCOMPARE(x.geometry(window).size(), before.size());
    const std::vector<std::uint32_t> state = x.cardinals(window, "_NET_WM_STATE");
    QVERIFY(std::find(state.begin(), state.end(), x.atom("_NET_WM_STATE_HIDDEN")) == state.end());
    QVERIFY(picwnd.isRunning());
}

QTEST_MAIN(TestEndToEndDesktops)
#include "tst_e2e_desktops.moc"
