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

// An xterm of the given geometry on a desktop, in the terminal colour, with the focus once it is
// shown there. It ends with the object.
class Terminal
{
public:
    Terminal(const DesktopSession &session, XClient &x, const QString &geometry)
    {
        m_process.setProcessEnvironment(session.environment());
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start(QStringLiteral("xterm"),
                        {QStringLiteral("-bg"), QColor(terminalColour).name(),
                         QStringLiteral("-geometry"), geometry});
        if (!m_process.waitForStarted()) {
            m_error = m_process.errorString();
            return;
        }
        if (!x.waitUntil(
                [&] { return (m_window = x.findWindow(m_process.processId())) != XCB_NONE; },
                10000)) {
            m_error = QStringLiteral("xterm did not appear");
        } else if (!x.waitUntil([&] { return x.inputFocus() == m_window; }, 5000)) {
            m_error =
                QStringLiteral("xterm did not get the focus; window %1 has it").arg(x.inputFocus());
        }
    }
    ~Terminal()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    Terminal(const Terminal &) = delete;
    Terminal &operator=(const Terminal &) = delete;

    // Empty when it is shown and has the focus; otherwise what went wrong.
    [[nodiscard]] QString error() const { return m_error; }
    [[nodiscard]] xcb_window_t window() const { return m_window; }

private:
    QProcess m_process;
    xcb_window_t m_window = XCB_NONE;
    QString m_error;
};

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

    const Terminal terminal(session, x, QStringLiteral("60x20+100+100"));
    QVERIFY2(terminal.error().isEmpty(), qPrintable(terminal.error()));
    const xcb_window_t window = terminal.window();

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
    const Terminal terminal(session, x, QStringLiteral("40x10+600+400"));
    QVERIFY2(terminal.error().isEmpty(), qPrintable(terminal.error()));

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
