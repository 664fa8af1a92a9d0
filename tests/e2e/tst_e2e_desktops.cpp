// SPDX-License-Identifier: MIT
// The desktops that users run, each started on a display of its own: first that the desktop
// itself works as the tests need it (an ordinary program, xterm, shows there, gets the focus, is
// seen in the pixels of the outer display and is reached by pointer input sent to it), then
// picwnd there: focused as it appears, placed, moved and kept above as each desktop allows, shown
// after clicks, ended by X.

#include "desktopsession.h"
#include "fixtures.h"
#include "picwndprocess.h"
#include "serverprobe.h"
#include "xclient.h"

#include <QColor>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace {

const QRgb terminalColour = qRgb(0, 160, 0);

// The compositors that offer layer-shell, where picwnd is a layer-shell surface when it is built
// with it (Debian 13), unless told to use X11.
bool offersLayerShell(const QString &desktop)
{
    return desktop == QLatin1String("sway") || desktop == QLatin1String("kwin-wayland");
}

// The arguments that run picwnd as an X11 program there too, through XWayland.
QStringList throughXWayland(const QString &desktop)
{
#ifdef PICWND_LAYER_SHELL
    if (offersLayerShell(desktop))
        return {QStringLiteral("-platform"), QStringLiteral("xcb")};
#endif
    Q_UNUSED(desktop);
    return {};
}

// Where the pointer is, in root coordinates of x's display.
QPoint pointerPosition(XClient &x)
{
    xcb_query_pointer_reply_t *reply = xcb_query_pointer_reply(
        x.connection(), xcb_query_pointer(x.connection(), x.root()), nullptr);
    const QPoint position = reply ? QPoint(reply->root_x, reply->root_y) : QPoint(-1, -1);
    std::free(reply);
    return position;
}

// An xterm of the given geometry on a desktop, all in the terminal colour, with the focus once it
// is shown there. It ends with the object.
class Terminal
{
public:
    Terminal(const DesktopSession &session, XClient &x, const QString &geometry)
    {
        m_process.setProcessEnvironment(session.environment());
        m_process.setStandardErrorFile(QProcess::nullDevice());
        // Text and cursor in the background colour: all of it looks the same, with or without
        // the focus.
        const QString colour = QColor(terminalColour).name();
        m_process.start(QStringLiteral("xterm"),
                        {QStringLiteral("-bg"), colour, QStringLiteral("-fg"), colour,
                         QStringLiteral("-cr"), colour, QStringLiteral("-geometry"), geometry});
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
    ~Terminal() { close(); }
    Terminal(const Terminal &) = delete;
    Terminal &operator=(const Terminal &) = delete;

    // Ends it, as a user closes it.
    void close()
    {
        m_process.kill();
        m_process.waitForFinished();
    }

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
    void showsPlacesMovesAndEndsThePicture_data();
    void showsPlacesMovesAndEndsThePicture();
    void showsPlacesMovesAndEndsTheLayerSurface_data();
    void showsPlacesMovesAndEndsTheLayerSurface();
    void takesTheLayerSurfaceOnToTheNextOutput();
    void keepsTheServerResponsiveForIntricatePictures_data();
    void keepsTheServerResponsiveForIntricatePictures();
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

namespace {

// What a desktop does not give a window, as measured (the README's table of desktops says why).
struct Limits
{
    bool placesAsAsked = true; // false: the compositor chooses the place and keeps to it
    bool keepsAbove = true;    // false: an activated window covers it
    bool blends = false;       // whether a translucent window shows what is below it
    bool shades = false;       // whether what shows through the white is darkened by a shadow
};

Limits limitsOf(const QString &desktop)
{
    Limits limits;
    if (desktop == QLatin1String("weston") || desktop == QLatin1String("sway"))
        limits.placesAsAsked = false;
    if (desktop == QLatin1String("weston")) {
        limits.keepsAbove = false;
        limits.shades = true;
    }
    limits.blends = desktop != QLatin1String("openbox") && desktop != QLatin1String("i3") &&
                    desktop != QLatin1String("weston") && desktop != QLatin1String("sway");
    return limits;
}

const QPoint placement(300, 200);

// A desktop with a terminal on it, the window a user starts picwnd from, with the focus, and
// the pointer resting on the desktop away from the windows, as the user's does (on the outer
// display of a nested compositor the keys go to the window under it).
struct WithTerminal
{
    explicit WithTerminal(const QString &desktop)
        : session(desktop), x(session.display()), outer(session.outerDisplay())
    {
        error = session.error();
        if (error.isEmpty() && !(x.isConnected() && outer.isConnected()))
            error = QStringLiteral("cannot connect to ") + session.display();
        if (!error.isEmpty())
            return;
        outer.movePointer(QPoint(900, 700));
        terminal = std::make_unique<Terminal>(session, x, QStringLiteral("80x30+150+100"));
        error = terminal->error();
    }

    DesktopSession session;
    XClient x;
    XClient outer;
    std::unique_ptr<Terminal> terminal;
    QString error; // empty when all is up
};

// A colour as #rrggbb.
QString hex(QRgb colour)
{
    return QStringLiteral("#%1").arg(colour & 0xffffff, 6, 16, QLatin1Char('0'));
}

// Waits until every pixel of the area that where() gives passes check, which takes the pixel's
// place on the screen and what is seen there and says what is wrong (nothing when it passes);
// returns the first complaint of the last look, empty when all passed.
QString waitForEveryPixel(XClient &x, const std::function<QRect()> &where,
                          const std::function<QString(QPoint, QRgb)> &check, int timeoutMs)
{
    QString complaint;
    x.waitUntil(
        [&] {
            const QRect area = where();
            const QImage seen = x.grab(area);
            for (int row = 0; row < area.height(); ++row)
                for (int column = 0; column < area.width(); ++column) {
                    complaint = check(area.topLeft() + QPoint(column, row),
                                      seen.pixel(column, row) | 0xff000000u);
                    if (!complaint.isEmpty())
                        return false;
                }
            return true;
        },
        timeoutMs);
    return complaint;
}

// What the outer display shows once the terminal is drawn there, all of it, in its device
// pixels (at scale times the X clients' logical ones); null when the terminal is not seen.
QImage drawnWith(const Terminal &terminal, XClient &x, XClient &outer, int scale = 1)
{
    const QPoint inTerminal = x.geometry(terminal.window()).center() * scale;
    if (!outer.waitUntil(
            [&] {
                return outer.grab(QRect(inTerminal, QSize(1, 1))).pixel(0, 0) == terminalColour;
            },
            5000))
        return QImage();
    return outer.grab(outer.geometry(outer.root()));
}

// The picture in dir as picture.png, and config.xml placing it at placement.
void placePicture(const QTemporaryDir &dir, const QImage &image)
{
    savePicture(QDir(dir.path()), QStringLiteral("picture.png"), image);
    writeFile(dir.filePath(QStringLiteral("config.xml")),
              QStringLiteral("<x> %1 </x>\n<y> %2 </y>\n")
                  .arg(placement.x())
                  .arg(placement.y())
                  .toUtf8());
}

} // namespace

void TestEndToEndDesktops::showsPlacesMovesAndEndsThePicture_data()
{
    showsAndFocusesAnOrdinaryWindow_data();
}

// The picture on each desktop as a user meets it: over a terminal they started it from, placed by
// config.xml, the keys working at once and after a click, kept above the terminal when that is
// activated, its white showing the terminal below, N making it translucent and X ending it.
void TestEndToEndDesktops::showsPlacesMovesAndEndsThePicture()
{
    QFETCH(QString, desktop);
    const Limits limits = limitsOf(desktop);
    WithTerminal scene(desktop);
    QVERIFY2(scene.error.isEmpty(), qPrintable(scene.error));
    XClient &x = scene.x;
    XClient &outer = scene.outer;
    Terminal &terminal = *scene.terminal;
    const QRect screen = x.geometry(x.root());
    const QImage before = drawnWith(terminal, x, outer);
    QVERIFY(!before.isNull());

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QImage image = stickerPicture(120, 90);
    placePicture(dir, image);
    PicwndProcess picwnd(scene.session.environment(), throughXWayland(desktop), dir.path());
    const xcb_window_t window = picwnd.waitForWindow(x);
    QVERIFY2(window != XCB_NONE, picwnd.standardError().constData());
    QCOMPARE(x.geometry(window).size(), image.size());

    // Placed where config.xml says, or where the compositor chose.
    if (limits.placesAsAsked)
        QVERIFY2(x.waitUntil([&] { return x.geometry(window).topLeft() == placement; }, 5000),
                 qPrintable(QStringLiteral("at %1,%2")
                                .arg(x.geometry(window).x())
                                .arg(x.geometry(window).y())));
    QPoint place = x.geometry(window).topLeft();

    // Shown, as the user sees it appear, with the keyboard focus.
    const QPoint inPicture(image.width() / 4, image.height() / 2);
    const QRgb pictureColour = image.pixel(inPicture) & 0xffffff;
    const auto seenAt = [&](QPoint at) {
        return outer.grab(QRect(at, QSize(1, 1))).pixel(0, 0) & 0xffffff;
    };
    // (Where the compositor chooses the place, it may move the window once it is shown.)
    QVERIFY2(outer.waitUntil(
                 [&] {
                     place = x.geometry(window).topLeft();
                     return seenAt(place + inPicture) == pictureColour;
                 },
                 5000),
             qPrintable(
                 QStringLiteral("the picture is not seen at %1,%2").arg(place.x()).arg(place.y())));
    if (!limits.placesAsAsked)
        QVERIFY2(place != placement,
                 "placed as asked, unlike what the README says of this desktop");
    QVERIFY2(
        x.waitUntil([&] { return x.inputFocus() == window && x.activeWindow() == window; }, 5000),
        qPrintable(QStringLiteral("window %1 has the focus, %2 is active, not picwnd's")
                       .arg(x.inputFocus())
                       .arg(x.activeWindow())));

    // The keys work from the start: N makes it translucent where the desktop composites, M
    // makes it opaque again, D moves it a pixel to the right.
    outer.tapKey('n');
    QVERIFY2(x.waitUntil([&] { return windowOpacity(x, window) < 0.95; }, 5000),
             "N did not lower the opacity");
    if (limits.blends)
        QVERIFY2(outer.waitUntil(
                     [&] {
                         const QRgb seen = seenAt(place + inPicture);
                         return seen != pictureColour && seen != (terminalColour & 0xffffff);
                     },
                     5000),
                 "N does not blend the picture with what is below");
    outer.tapKey('m');
    QVERIFY(x.waitUntil([&] { return windowOpacity(x, window) > 0.99; }, 5000));
    QVERIFY(outer.waitUntil([&] { return seenAt(place + inPicture) == pictureColour; }, 5000));
    outer.tapKey('d');
    if (limits.placesAsAsked) {
        QVERIFY2(
            x.waitUntil([&] { return x.geometry(window).topLeft() == place + QPoint(1, 0); }, 5000),
            "D did not move the window a pixel to the right");
        place += QPoint(1, 0);
    }

    // Clicks at a point until something holds, as a user clicks again when the first click did
    // nothing: now and then a nested compositor (weston, and mutter with clicks sent back to
    // back) loses an XTEST click.
    const auto clickUntil = [&](QPoint at, const std::function<bool()> &done) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            outer.click(at, 1);
            if (x.waitUntil(done, 3000))
                return true;
        }
        return false;
    };
    const auto clickToFocus = [&](QPoint at, xcb_window_t focused) {
        return clickUntil(at, [&] { return x.inputFocus() == focused; });
    };
    // A click on the terminal activates it: the picture stays above it, where the desktop keeps
    // windows above others. (Now and then weston has left the X focus where it was after such
    // clicks; there the terminal covering the picture shows that it was activated.)
    const auto activateTerminal = [&] {
        // In the middle of the largest part of the terminal that is on the screen, away from the
        // picture.
        const QRegion free = QRegion(x.geometry(terminal.window()) & screen) -
                             QRect(place, image.size()).adjusted(-20, -20, 20, 20);
        QVERIFY(!free.isEmpty());
        const QRect largest =
            *std::max_element(free.begin(), free.end(), [](const QRect &a, const QRect &b) {
                return a.width() * a.height() < b.width() * b.height();
            });
        QVERIFY2(clickUntil(largest.center(),
                            [&] {
                                return x.inputFocus() == terminal.window() ||
                                       (!limits.keepsAbove &&
                                        seenAt(place + inPicture) != pictureColour);
                            }),
                 qPrintable(QStringLiteral("clicks at %1,%2 on the terminal (%3,%4 %5x%6) did not "
                                           "activate it; window %7 has the focus")
                                .arg(largest.center().x())
                                .arg(largest.center().y())
                                .arg(x.geometry(terminal.window()).x())
                                .arg(x.geometry(terminal.window()).y())
                                .arg(x.geometry(terminal.window()).width())
                                .arg(x.geometry(terminal.window()).height())
                                .arg(x.inputFocus())));
        if (limits.keepsAbove)
            QVERIFY2(
                outer.waitUntil([&] { return seenAt(place + inPicture) == pictureColour; }, 5000),
                "the terminal covers the picture");
        else
            QVERIFY2(
                outer.waitUntil([&] { return seenAt(place + inPicture) != pictureColour; }, 5000),
                "the picture stays above the terminal, unlike what the README says");
    };
    // A click on the picture gives it the keys back, and leaves it shown and in place.
    const auto clickPicture = [&] {
        QVERIFY2(clickToFocus(place + inPicture, window), "clicks on it gave it no focus");
        QVERIFY(x.isViewable(window));
        QCOMPARE(x.geometry(window), QRect(place, image.size()));
        const std::vector<std::uint32_t> state = x.cardinals(window, "_NET_WM_STATE");
        QVERIFY(std::find(state.begin(), state.end(), x.atom("_NET_WM_STATE_HIDDEN")) ==
                state.end());
        outer.tapKey('h');
        if (limits.placesAsAsked) {
            QVERIFY2(
                x.waitUntil([&] { return x.geometry(window).topLeft() == place + QPoint(10, 0); },
                            5000),
                "H did not move the window 10 pixels to the right after a click");
            place += QPoint(10, 0);
        } else {
            outer.tapKey('n');
            QVERIFY2(x.waitUntil([&] { return windowOpacity(x, window) < 0.95; }, 5000),
                     "N did nothing after a click");
            outer.tapKey('m');
            QVERIFY(x.waitUntil([&] { return windowOpacity(x, window) > 0.99; }, 5000));
        }
    };
    if (limits.keepsAbove) {
        activateTerminal();
        if (QTest::currentTestFailed())
            return;
        clickPicture();
        if (QTest::currentTestFailed())
            return;
    }

    // The picture, without a frame or a shadow; through its white, and a margin of a few pixels
    // around it, the terminal below it (weston ignores the terminal's place and puts both windows
    // in the corner, the picture partly over the terminal's title). The pointer is out of the way,
    // as nested compositors draw it into their output.
    const QRect area =
        QRect(place, image.size()).adjusted(-3, -3, 3, 3) & x.geometry(terminal.window());
    outer.movePointer(area.bottomRight() + QPoint(20, 20));
    QImage expected = before.copy(area);
    QRegion picturePixels;
    for (int row = 0; row < image.height(); ++row)
        for (int column = 0; column < image.width(); ++column) {
            const QPoint at = place + QPoint(column, row);
            if (image.pixel(column, row) != 0xffffffffu && area.contains(at)) {
                expected.setPixel(at - area.topLeft(), image.pixel(column, row));
                picturePixels += QRect(at - area.topLeft(), QSize(1, 1));
            }
        }
    if (limits.shades) {
        // The picture exactly; elsewhere what was there, darker (by at most half) but never
        // lighter: neither the picture's white nor black where the white is not drawn.
        const auto shaded = [&](QRgb seen, QRgb below) {
            for (const int shift : {0, 8, 16}) {
                const int s = int(seen >> shift) & 0xff;
                const int b = int(below >> shift) & 0xff;
                if (s > b || s < b / 2)
                    return false;
            }
            return true;
        };
        const QString difference = waitForEveryPixel(
            outer, [&] { return area; },
            [&](QPoint at, QRgb seen) {
                const QPoint inArea = at - area.topLeft();
                const QRgb wanted = expected.pixel(inArea);
                const bool same = picturePixels.contains(inArea)
                                      ? (seen & 0xffffff) == (wanted & 0xffffff)
                                      : shaded(seen, wanted);
                return same ? QString()
                            : QStringLiteral("pixel (%1,%2) is %3, below %4")
                                  .arg(inArea.x())
                                  .arg(inArea.y())
                                  .arg(hex(seen), hex(wanted));
            },
            5000);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    } else {
        verifyScreen(outer, area, expected);
    }

    if (!limits.keepsAbove) {
        // The activated terminal covers the picture for good: once it is closed, a click on the
        // picture brings it back to the keys.
        activateTerminal();
        if (QTest::currentTestFailed())
            return;
        terminal.close();
        QVERIFY(outer.waitUntil([&] { return seenAt(place + inPicture) == pictureColour; }, 5000));
        clickPicture();
        if (QTest::currentTestFailed())
            return;
    }

    if (limits.keepsAbove) {
        // The terminal closed and the picture used, then another window activated over it and
        // closed again, with nothing else left to take the focus: a click on the picture gives
        // it the keys back (xfwm4 took the picture for the active window there,
        // and kept the keyboard focus on a window of its own).
        terminal.close();
        clickPicture();
        if (QTest::currentTestFailed())
            return;
        {
            const Terminal other(scene.session, x, QStringLiteral("30x8+100+120"));
            QVERIFY2(other.error().isEmpty(), qPrintable(other.error()));
        }
        clickPicture();
        if (QTest::currentTestFailed())
            return;
    }

    // X ends it, with exit code 0.
    outer.tapKey('x');
    QVERIFY(picwnd.waitForExit(5000));
    QCOMPARE(picwnd.exitStatus(), QProcess::NormalExit);
    QCOMPARE(picwnd.exitCode(), 0);
}

void TestEndToEndDesktops::showsPlacesMovesAndEndsTheLayerSurface_data()
{
    QTest::addColumn<QString>("desktop");
    QTest::addColumn<int>("scale"); // of the compositor's output
    for (const QString &name : DesktopSession::names())
        if (offersLayerShell(name))
            QTest::newRow(qPrintable(name)) << name << 1;
    // Every picture pixel on two by two of the output's, the cut-out exactly so.
    QTest::newRow("sway at scale 2") << QStringLiteral("sway-scale-2") << 2;
    // The keys of a Russian layout act as those of the US layout beside it.
    QTest::newRow("sway with a Cyrillic layout") << QStringLiteral("sway-cyrillic") << 1;
}

// The picture as a layer-shell surface, as a user of sway or KDE Plasma on Wayland meets it: no
// X window of its own, so all is seen in the compositor's output (the outer display's pixels) and
// done with real input there.
void TestEndToEndDesktops::showsPlacesMovesAndEndsTheLayerSurface()
{
#ifndef PICWND_LAYER_SHELL
    QSKIP("picwnd is built without layer-shell (no LayerShellQt for Qt 6 here)");
#else
    QFETCH(QString, desktop);
    QFETCH(int, scale);
    WithTerminal scene(desktop);
    QVERIFY2(scene.error.isEmpty(), qPrintable(scene.error));
    XClient &x = scene.x;
    XClient &outer = scene.outer;
    Terminal &terminal = *scene.terminal;
    const QImage before = drawnWith(terminal, x, outer, scale);
    QVERIFY(!before.isNull());

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QImage image = stickerPicture(120, 90);
    placePicture(dir, image);
    PicwndProcess picwnd(scene.session.environment(), {}, dir.path());

    // What the output shows with the picture at place: the picture, and what was there before
    // through its white.
    const QImage drawn =
        image.scaled(image.size() * scale, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    const auto areaAt = [&](QPoint place) { return QRect(place * scale, drawn.size()); };
    const auto expectedAt = [&](QPoint place) {
        return seenOver(drawn, before.copy(areaAt(place)));
    };
    const auto shownAt = [&](QPoint place) {
        return firstDifference(outer.grab(areaAt(place)), expectedAt(place)).isEmpty();
    };
    QPoint place = placement;
    QVERIFY2(outer.waitUntil([&] { return shownAt(place); }, 10000),
             qPrintable(QStringLiteral("not shown at %1,%2: %3; picwnd says %4")
                            .arg(place.x())
                            .arg(place.y())
                            .arg(firstDifference(outer.grab(areaAt(place)), expectedAt(place)))
                            .arg(QString::fromLocal8Bit(picwnd.standardError()))));
    // No X window: the picture is the compositor's own surface.
    QCOMPARE(x.findWindow(picwnd.pid()), xcb_window_t(XCB_NONE));

    // The keys, from the start where the compositor gives a new surface the keyboard, or after a
    // click on the picture. sway 1.10 gives the keyboard back to the window that had it before
    // after every move of the surface: there a key after a move does nothing, and a click gives
    // the keys back.
    const bool keepsKeys = !desktop.startsWith(QLatin1String("sway"));
    const QPoint inPicture(image.width() / 4, image.height() / 2);
    const auto clickPicture = [&] { outer.click((place + inPicture) * scale, 1); };
    outer.tapKey('d');
    if (!outer.waitUntil([&] { return shownAt(place + QPoint(1, 0)); }, 2000)) {
        qInfo("%s gives a new layer-shell surface no keyboard: a click does", qPrintable(desktop));
        clickPicture();
        outer.tapKey('d');
        QVERIFY2(outer.waitUntil([&] { return shownAt(place + QPoint(1, 0)); }, 5000),
                 "D did not move the picture a pixel to the right after a click");
    }
    place += QPoint(1, 0);
    outer.tapKey('k');
    if (!keepsKeys) {
        QVERIFY2(!outer.waitUntil([&] { return shownAt(place + QPoint(0, 20)); }, 1000),
                 "sway kept the keyboard after a move, unlike what the README says");
        clickPicture();
        outer.tapKey('k');
    }
    QVERIFY2(outer.waitUntil([&] { return shownAt(place + QPoint(0, 20)); }, 5000),
             "K did not move the picture 20 pixels down");
    place += QPoint(0, 20);

    // Above the terminal when that is activated; a click on the picture's white reaches it.
    QPoint white(-1, -1);
    for (int row = 0; row < image.height() && white.x() < 0; ++row)
        for (int column = 0; column < image.width(); ++column)
            if (image.pixel(column, row) == 0xffffffffu &&
                !opaquePart(image).intersects(QRect(column - 3, row - 3, 7, 7))) {
                white = QPoint(column, row);
                break;
            }
    QVERIFY(white.x() >= 0);
    outer.click((place + white) * scale, 1);
    QVERIFY2(x.waitUntil([&] { return x.inputFocus() == terminal.window(); }, 5000),
             qPrintable(QStringLiteral("a click on the white gave window %1 the focus, not the "
                                       "terminal below")
                            .arg(x.inputFocus())));
    QVERIFY2(outer.waitUntil([&] { return shownAt(place); }, 5000),
             "the activated terminal covers the picture");

    // A click gives it the keys back, and N blends it with what is below.
    clickPicture();
    outer.tapKey('a');
    QVERIFY2(outer.waitUntil([&] { return shownAt(place - QPoint(1, 0)); }, 5000),
             "A did not move the picture a pixel to the left after a click");
    place -= QPoint(1, 0);
    if (!keepsKeys)
        clickPicture();
    outer.tapKey('n');
    const QRgb pictureColour = image.pixel(inPicture) | 0xff000000u;
    QVERIFY2(outer.waitUntil(
                 [&] {
                     const QRgb seen =
                         outer.grab(QRect((place + inPicture) * scale, QSize(1, 1))).pixel(0, 0);
                     return (seen | 0xff000000u) != pictureColour &&
                            (seen | 0xff000000u) != (terminalColour | 0xff000000u);
                 },
                 5000),
             "N does not blend the picture with what is below");
    outer.tapKey('m');
    QVERIFY(outer.waitUntil([&] { return shownAt(place); }, 5000));

    // X ends it, with exit code 0.
    outer.tapKey('x');
    QVERIFY(picwnd.waitForExit(5000));
    QCOMPARE(picwnd.exitStatus(), QProcess::NormalExit);
    QVERIFY2(picwnd.exitCode() == 0, picwnd.standardError().constData());
#endif
}

// sway with two outputs side by side, as on a desk with an ordinary monitor and one at scale 2
// to the right of it: the surface is on the output that holds its position, drawn for that
// output's scale, and goes over to the other output when the keys take the position there, and
// back. (sway draws a surface left on the first output over the second too, but gives it no
// pointer or keyboard there.)
void TestEndToEndDesktops::takesTheLayerSurfaceOnToTheNextOutput()
{
#ifndef PICWND_LAYER_SHELL
    QSKIP("picwnd is built without layer-shell (no LayerShellQt for Qt 6 here)");
#else
    const DesktopSession session(QStringLiteral("sway-two-outputs"));
    QVERIFY2(session.error().isEmpty(), qPrintable(session.error()));
    XClient outer(session.outerDisplay());
    QVERIFY(outer.isConnected());
    outer.movePointer(QPoint(500, 700));
    const QImage before = outer.grab(QRect(0, 0, 2048, 768));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QImage image = stickerPicture(20, 16);
    savePicture(QDir(dir.path()), QStringLiteral("picture.png"), image);
    // The whole picture on the first output, against its right edge.
    QPoint place(1004, 100);
    writeFile(dir.filePath(QStringLiteral("config.xml")),
              QStringLiteral("<x> %1 </x>\n<y> %2 </y>\n").arg(place.x()).arg(place.y()).toUtf8());
    PicwndProcess picwnd(session.environment(), {}, dir.path());

    // Where a point of the desktop is on the outer display, and how large a pixel is there.
    const auto scaleAt = [](QPoint at) { return at.x() < 1024 ? 1 : 2; };
    const auto outerPoint = [&](QPoint at) {
        return at.x() < 1024 ? at : QPoint(1024 + (at.x() - 1024) * 2, at.y() * 2);
    };
    // The picture where it is kept, what was there before where it is cut out.
    const auto expectedAt = [&](QPoint at) {
        const int scale = scaleAt(at);
        const QImage drawn =
            image.scaled(image.size() * scale, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        return seenOver(drawn, before.copy(QRect(outerPoint(at), drawn.size())));
    };
    const auto difference = [&](QPoint at) {
        return firstDifference(outer.grab(QRect(outerPoint(at), image.size() * scaleAt(at))),
                               expectedAt(at));
    };
    const auto verifyShownAt = [&](QPoint at, const char *what) {
        QVERIFY2(outer.waitUntil([&] { return difference(at).isEmpty(); }, 10000),
                 qPrintable(QStringLiteral("%1: not shown at %2,%3: %4; picwnd says %5")
                                .arg(QLatin1String(what))
                                .arg(at.x())
                                .arg(at.y())
                                .arg(difference(at))
                                .arg(QString::fromLocal8Bit(picwnd.standardError()))));
    };
    // sway gives the surface the keyboard on a click (and takes it after every move): on the
    // block in the picture's top-left corner.
    const auto pressOnPicture = [&](std::uint32_t key) {
        outer.click(outerPoint(place + QPoint(2, 2)), 1);
        outer.tapKey(key);
    };

    verifyShownAt(place, "at the start");
    pressOnPicture('l');
    place += QPoint(20, 0);
    verifyShownAt(place, "L, onto the second output");
    pressOnPicture('j');
    place -= QPoint(20, 0);
    verifyShownAt(place, "J, back onto the first output");

    pressOnPicture('x');
    QVERIFY(picwnd.waitForExit(5000));
    QCOMPARE(picwnd.exitStatus(), QProcess::NormalExit);
    QVERIFY2(picwnd.exitCode() == 0, picwnd.standardError().constData());
#endif
}

void TestEndToEndDesktops::keepsTheServerResponsiveForIntricatePictures_data()
{
    QTest::addColumn<QString>("desktop");
    QTest::addColumn<QImage>("picture");
    const QImage pictures[] = {checkerboard(2896), textPage()};
    const char *names[] = {"checkerboard", "text page"};
    for (const QString &name : DesktopSession::names()) {
        // The X11 window managers: under a Wayland compositor XWayland is a server of its own.
        if (name == QLatin1String("weston") || name == QLatin1String("sway") ||
            name.endsWith(QLatin1String("-wayland")))
            continue;
        for (std::size_t i = 0; i < 2; ++i)
            QTest::addRow("%s, %s", qPrintable(name), names[i]) << name << pictures[i];
    }
}

// An outline of millions of rectangles, or of a page of text, on the X11 desktops: the X server,
// which every program of the desktop waits for, keeps answering while picwnd starts and moves.
void TestEndToEndDesktops::keepsTheServerResponsiveForIntricatePictures()
{
    QFETCH(QString, desktop);
    QFETCH(QImage, picture);
    const DesktopSession session(desktop);
    QVERIFY2(session.error().isEmpty(), qPrintable(session.error()));
    XClient x(session.display());
    QVERIFY(x.isConnected());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    saveQuickly(QDir(dir.path()), QStringLiteral("picture.png"), picture);

    const QRect screen = x.geometry(x.root());
    const QImage below = x.grab(screen);
    const ServerProbe probe(session.display());
    QVERIFY(probe.isConnected());
    PicwndProcess picwnd(session.environment(), throughXWayland(desktop), dir.path());
    const xcb_window_t window = picwnd.waitForWindow(x, 30000);
    QVERIFY2(window != XCB_NONE, picwnd.standardError().constData());
    QVERIFY(x.waitUntil([&] { return x.inputFocus() == window; }, 10000));
    const auto started = probe.longestWait();

    // Whatever part of the white is cut out, the rest shows as the picture's white, never black
    // (a window with an alpha channel shows its transparent pixels black where no compositor
    // draws it); the other pixels are the picture's own. Where the white is transparent, what
    // is below shows through, darkened by the shadow that mutter draws under a window (to a
    // third of its brightness near the window's edge, and tinted).
    const auto throughWhite = [](QRgb seen, QRgb under) {
        for (const int shift : {0, 8, 16})
            if ((int(seen >> shift) & 0xff) < (int(under >> shift) & 0xff) / 4)
                return false;
        return true;
    };
    QPoint origin;
    const QString difference = waitForEveryPixel(
        x,
        [&] {
            const QRect placed = x.geometry(window);
            origin = placed.topLeft();
            return placed & screen;
        },
        [&](QPoint at, QRgb seen) {
            const QPoint inPicture = at - origin;
            const QRgb want = picture.pixel(inPicture) | 0xff000000u;
            const QRgb under = below.pixel(at) | 0xff000000u;
            if (seen == want || (want == 0xffffffffu && throughWhite(seen, under)))
                return QString();
            return QStringLiteral("at %1,%2 of the picture: %3, not %4 (below %5)")
                .arg(inPicture.x())
                .arg(inPicture.y())
                .arg(hex(seen), hex(want), hex(under));
        },
        5000);
    // kwin_x11 (compositing with OpenGL on llvmpipe here) draws the transparent pixels of this
    // unshaped window black, although it blends the window's opacity; the README says so.
    if (desktop == QLatin1String("kwin-x11"))
        QEXPECT_FAIL("", "kwin_x11 shows the window's transparent pixels black", Continue);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    // Moves, each followed by N and M, whose changes of the opacity show that picwnd has handled
    // the key before (mutter keeps a window larger than the screen where it is).
    for (const char key : {'d', 's', 'a', 'w'}) {
        x.tapKey(static_cast<std::uint32_t>(key));
        x.tapKey('n');
        QVERIFY(x.waitUntil([&] { return windowOpacity(x, window) < 0.95; }, 30000));
        x.tapKey('m');
        QVERIFY(x.waitUntil([&] { return windowOpacity(x, window) > 0.99; }, 30000));
    }
    const auto moved = probe.longestWait();
    qInfo("the X server kept its clients waiting at most %lld ms while picwnd started, %lld ms "
          "while it moved",
          qint64(started.count()), qint64(moved.count()));
    x.tapKey('x');
    QVERIFY(picwnd.waitForExit(10000));
    QVERIFY2(
        moved < std::chrono::seconds(1),
        qPrintable(
            QStringLiteral("the X server did not answer for %1 ms").arg(qint64(moved.count()))));
}

QTEST_MAIN(TestEndToEndDesktops)
#include "tst_e2e_desktops.moc"
