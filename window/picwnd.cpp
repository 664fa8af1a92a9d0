// SPDX-License-Identifier: MIT
#include "picwnd.h"

#include "keycontrol.h"
#include "layershell.h"
#include "opacity.h"
#include "picture.h"
#include "placement.h"
#include "screenpicture.h"
#include "shape.h"
#ifdef PICWND_X11
#include "x11.h"
#endif

#include <QBitmap>
#include <QByteArray>
#include <QColor>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMargins>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QRectF>
#include <QScreen>
#include <QSize>
#include <QString>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <utility>

namespace {

// How long a window manager may take to catch up with a run of moves asked of it (see
// followWindowManager): a window manager that is slower than this is slow for everything else
// the user does too.
constexpr qint64 catchUpMs = 2000;
// Keys that come closer together than this belong to one run: held down (the server repeats a
// key every 25 to 40 ms), or sent by a program. A person presses the next key later.
constexpr qint64 settleMs = 100;

void reportUnshowable(const QByteArray &path, const QString &problem)
{
    std::fprintf(stderr, "picwnd: %s: %s\n", path.constData(), problem.toLocal8Bit().constData());
}

// Tells the user when the outline is not the picture's exact one (see setWindowShape).
void reportSimplifiedOutline(const QByteArray &name, OutlineSent outline)
{
    if (outline.way != OutlineSent::Way::InSquares && outline.way != OutlineSent::Way::NotCutOut)
        return;
    if (outline.way == OutlineSent::Way::InSquares)
        std::fprintf(stderr,
                     "picwnd: %s: outline of more than %lld rectangles: without a compositor, "
                     "white is cut out only in whole squares of %dx%d pixels\n",
                     name.constData(), static_cast<long long>(intricateOutlineLimit),
                     outline.squareSide, outline.squareSide);
    else
        std::fprintf(stderr,
                     "picwnd: %s: outline of more than %lld rectangles: without a compositor, "
                     "the white is shown\n",
                     name.constData(), static_cast<long long>(intricateOutlineLimit));
}

} // namespace

PicWnd::PicWnd(const QString &picturePath) : PicWnd(QFile::encodeName(picturePath)) {}

PicWnd::PicWnd(const QByteArray &picturePath)
    : QSplashScreen(QPixmap(), Qt::WindowStaysOnTopHint), name(picturePath)
{
#ifdef PICWND_X11
    // Decoded straight into memory that the X server reads.
    LoadedPicture loaded = loadPicture(picturePath, &x11SharedImage);
#else
    LoadedPicture loaded = loadPicture(picturePath);
#endif
    picture = std::move(loaded.image);
    qint64 rectangles = 0;
    if (!picture.isNull()) {
        pictureKept = keptPixels(picture);
        rectangles = rectangleCount(pictureKept);
        // A picture that is all opaque white would be an invisible window, which nothing could
        // give the focus to, and so nothing could close.
        if (rectangles == 0) {
            picture = QImage();
            loaded.problem = QStringLiteral("the picture is all opaque white, which is cut out: "
                                            "nothing of it would be shown");
        }
    }
    if (picture.isNull()) {
        reportUnshowable(picturePath, loaded.problem);
        close();
        // A quit asked for before the event loop runs would be lost: queue it, so that the loop
        // ends as soon as it starts.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
        return;
    }
#ifdef PICWND_X11
    // Without a compositor nothing shows a window's alpha, and a window with alpha costs the X
    // server a copy of its pixels of its own: the window has none where the outline alone cuts
    // out all the white (see setWindowShape), which it then does whether a compositor comes or
    // not. (At device pixel ratios above 1 the outline has more rectangles, row for row.)
    windowHasAlpha =
        !onX11() || layerShellChosen() || x11CompositorRuns() ||
        rectangles * static_cast<qint64>(std::ceil(devicePixelRatio())) > intricateOutlineLimit;
#endif
    // The white goes twice where the window has alpha: out of the window's shape (see
    // showForScreen), for an X server without a compositor and for the pointer, and out of the
    // picture's own pixels, for compositors that draw the window without its shape (weston's and
    // wlroots' X window management) and for those that shade what lies outside it (mutter's
    // shadow).
    if (windowHasAlpha)
        cutOut(picture, pictureKept);
    // The splash screen takes its size and place from the picture, and gives a picture with an
    // alpha channel a window with one. The pixmap shares the picture's pixels.
    setPixmap(QPixmap::fromImage(picture, Qt::NoOpaqueDetection));
#ifdef PICWND_X11
    if (!windowHasAlpha)
        setAttribute(Qt::WA_TranslucentBackground, false);
#endif

    // The toolkit's splash screen paints the picture, but the window manager is told of an
    // ordinary window: frameless, kept above, of a fixed size, out of the taskbar and the pager.
    // Window managers treat splash screens as passing things: KDE's centres them, will not let
    // the program move them, stacks other windows over them and hides them for good on a click;
    // most give them no keyboard focus. Tiling window managers float a window of a fixed size as
    // they float splash screens. Closed by the window manager (Alt+F4, a close button of its
    // own), the window ends the program as X does.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_QuitOnClose);

    placeFromFile();

    // The native window, with the size hints of the picture's size, and what the X server tells
    // of it from now on.
    setFixedSize(picture.deviceIndependentSize().toSize());
    create();
#ifdef PICWND_X11
    x11 = X11Watch::start(*this, [this](bool) { followCompositor(); });
#endif
    if (layerShellChosen()) {
        // On the output that holds the position, placed from its top-left corner.
        if (QScreen *screen = QGuiApplication::screenAt(position))
            windowHandle()->setScreen(screen);
        makeLayerSurface(*windowHandle(), layerMargins());
        keymap = WaylandKeymap::start();
    }
    clock.start();

    // The picture is drawn for the screen the window is on, and again should it move to a screen
    // of another device pixel ratio. That is done once the toolkit has finished with the change
    // of screen, which includes working out the window's size anew from its size in device
    // pixels.
    reportSimplifiedOutline(name, showForScreen());
    connect(
        windowHandle(), &QWindow::screenChanged, this,
        [this] {
            if (!qFuzzyCompare(windowHandle()->devicePixelRatio(), shownRatio))
                static_cast<void>(showForScreen());
        },
        Qt::QueuedConnection);

#ifdef PICWND_X11
    keepOutOfTaskbarAndPager(*this);
#endif

    // Stored only: the window is first shown at the toolkit's default, fully opaque, and the
    // first key press applies the stored value.
    opacity = 1.0f;
    setVisible(true);
    // As a newly started program's window has it, where the window manager allows: some give
    // the focus to a new window only when it asks for it.
    activateWindow();
}

PicWnd::~PicWnd() = default;

void PicWnd::placeFromFile()
{
    const std::optional<QPoint> placed = readPlacementFile(QStringLiteral("config.xml"));
    if (!placed) {
        position = pos();
        return;
    }
    std::printf("%d %d\n", placed->x(), placed->y());
    // At once, for whoever reads it through a pipe or a file while the window is up.
    std::fflush(stdout);
    position = reachablePosition(*placed, devicePixelRatio());
}

OutlineSent PicWnd::showForScreen()
{
    // Once the X server holds the picture, the program keeps only its kept pixels, and takes the
    // picture back from the server for a screen of another device pixel ratio (so that it does
    // not matter what has become of the file).
    if (picture.isNull()) {
#ifdef PICWND_X11
        if (serverPicture)
            picture = serverPicture->original(pictureKept);
#endif
        if (picture.isNull())
            return {};
        picture.setDevicePixelRatio(pictureRatio);
        if (windowHasAlpha)
            cutOut(picture, pictureKept);
    }
    pictureRatio = picture.devicePixelRatio();
    // Of the picture's logical size, whatever the screen.
    const QSize logicalSize = picture.deviceIndependentSize().toSize();
    setFixedSize(logicalSize);
    shownRatio = windowHandle()->devicePixelRatio();
    // The picture and which of its pixels are cut out, drawn to the screen by the same rule.
    shown = pictureForScreen(picture, pictureKept, shownRatio);
    shownWhite = QBitmap();
#ifdef PICWND_X11
    // On X11 the server draws the picture from the moment the window is mapped; the toolkit
    // paints nothing (see paintEngine).
    if (x11) {
        serverPicture =
            X11Picture::show(*this, shown.pixels, shown.kept, compositorRuns() == false,
                             shown.pixels.size() == picture.size() ? QImage() : picture);
        const bool serverDraws = serverPicture != nullptr;
        setAttribute(Qt::WA_PaintOnScreen, serverDraws);
        setAttribute(Qt::WA_NoSystemBackground, serverDraws);
        setAttribute(Qt::WA_OpaquePaintEvent, serverDraws);
        // The window keeps the visual it was made with; this only keeps the toolkit from
        // painting it.
        if (serverDraws)
            setAttribute(Qt::WA_TranslucentBackground, false);
    }
#endif
    if (serverPicture) {
        if (!isVisible() && !pixmap().isNull())
            setPixmap(QPixmap());
    } else if (!isVisible()) {
        // Before the window is first shown the base class shows the picture. It also centres
        // the window on every new picture, which does no harm here: the move below puts the
        // window back before anything is seen of it.
        setPixmap(QPixmap::fromImage(shown.pixels, Qt::NoOpaqueDetection));
        baseDrawsShown = true;
    } else {
        // Later, a new picture given to the base class would jump the window to the middle of
        // its screen for a moment: drawContents paints it instead.
        baseDrawsShown = false;
        update();
    }
    // The window keeps its size in logical pixels and its place on every screen, whatever the
    // toolkit made of them when the screen changed.
    resize(logicalSize);
    position = reachablePosition(position, devicePixelRatio());
    if (isVisible())
        applyPosition();
    else
        move(position);
    // At device pixel ratios other than 1 the toolkit tells the window manager that the window
    // grows in steps of the device pixels of a logical pixel (2 at ratio 1.5) from a base of -2.
    // Window managers that keep to such steps (openbox does) then make a window of an odd
    // device size one pixel smaller than its picture. With its own size as the base, the
    // window's size is one of the steps.
    if (!qFuzzyCompare(shownRatio, 1.0))
        setBaseSize(size());
    const OutlineSent outline = setWindowShape(*this, shown.kept, compositorRuns());
    if (serverPicture) {
        picture = QImage();
        shown.pixels = QImage();
    }
    return outline;
}

std::optional<bool> PicWnd::compositorRuns() const
{
    if (layerShellChosen())
        return true;
#ifdef PICWND_X11
    if (x11)
        return x11->compositorRuns() && windowHasAlpha;
#endif
    return std::nullopt;
}

void PicWnd::followCompositor()
{
    // What a start in the new state would show: the white transparent or painted (see
    // drawContents), and the outline by the rule for intricate outlines, which depends on the
    // compositor.
    reportSimplifiedOutline(name, setWindowShape(*this, shown.kept, compositorRuns()));
#ifdef PICWND_X11
    if (serverPicture)
        serverPicture->setWhite(compositorRuns() == false);
#endif
    update();
}

bool PicWnd::event(QEvent *event)
{
    // From Qt 6.8 on, the splash screen waits on its show event for the window to be exposed, for
    // up to a second, with 10 ms sleeps. The show event comes before the native window is mapped,
    // so the wait always runs to its end and the window appears a second late. The show event
    // needs nothing of the splash screen's, so it goes straight to QWidget, on every Qt version.
    if (event->type() == QEvent::Show)
        return QWidget::event(event);
    // Some window managers place the window off the position it asked for even when they keep
    // it frameless (i3 leaves room for a title bar it then does not draw). By the time the window
    // is first painted the window manager has placed it, and a window found elsewhere is asked
    // once more to go to its position; later moves by others wait for the next key.
    if (event->type() == QEvent::Paint && !painted) {
        painted = true;
        applyPosition();
    }
    // Where the X server draws the picture, the splash screen has nothing to paint: the server
    // draws the part to paint.
    if (event->type() == QEvent::Paint && serverPicture) {
        const QRectF area = static_cast<QPaintEvent *>(event)->rect().toRectF();
        const qreal ratio = devicePixelRatio();
        serverPicture->repaint(QRectF(area.topLeft() * ratio, area.size() * ratio).toAlignedRect());
        return QWidget::event(event);
    }
    return QSplashScreen::event(event);
}

QPaintEngine *PicWnd::paintEngine() const
{
    return serverPicture ? nullptr : QSplashScreen::paintEngine();
}

void PicWnd::drawContents(QPainter *painter)
{
    // The base class has drawn its picture; after a move to a screen of another device pixel
    // ratio, the one drawn for that screen goes over it. A layer-shell surface has no opacity
    // of its own: the picture is drawn with its alpha scaled instead.
    const bool translucent = layerShellChosen() && opacity < 1.0f;
    if (!baseDrawsShown || translucent) {
        // Cleared first: the source mode blends with what is there at an opacity below 1.
        painter->setCompositionMode(QPainter::CompositionMode_Source);
        painter->fillRect(rect(), Qt::transparent);
        painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter->setOpacity(translucent ? static_cast<qreal>(opacity) : 1.0);
        painter->drawImage(QPoint(), shown.pixels);
        painter->setOpacity(1.0);
    }
    // The cut-out pixels are transparent, which only a compositor shows as such: an X server
    // without one shows them black. There they are painted in the picture's own white, and the
    // window's shape cuts them out (as much of them as it can: see setWindowShape).
    if (compositorRuns() == false) {
        if (shownWhite.isNull()) {
            QImage white = shown.kept.copy();
            white.invertPixels();
            shownWhite = QBitmap::fromImage(std::move(white));
            shownWhite.setDevicePixelRatio(shownRatio);
        }
        painter->setPen(QColor(Qt::white));
        painter->setBackgroundMode(Qt::TransparentMode);
        painter->drawPixmap(QPoint(), shownWhite);
    }
}

void PicWnd::mousePressEvent(QMouseEvent *event)
{
    // A splash screen would hide on a click; here a click does nothing of its own. Window
    // managers give a window the keys on a click, but not always: xfwm4, after another window
    // was activated over this one and closed, takes this window for the active one while the
    // keyboard focus stays on a window of its own, and so does nothing on a click. There the
    // window takes the focus that the window manager means it to have.
#ifdef PICWND_X11
    if (!isActiveWindow())
        x11TakeFocusKeptByWindowManager(*this, static_cast<std::uint32_t>(event->timestamp()));
#else
    Q_UNUSED(event);
#endif
}

void PicWnd::keyPressEvent(QKeyEvent *event)
{
    KeyAction action = keyAction(event->key());
    // A letter of another script (a Cyrillic layout, say) acts as the letter that the same key
    // gives in the user's Latin layout, as the toolkit's own shortcuts do.
    if (action.kind == KeyAction::PassOn && isLetterOfAnotherScript(event->key())) {
        std::optional<int> latin;
#ifdef PICWND_X11
        latin = x11LatinLetter(event->nativeScanCode());
#endif
        if (!latin && keymap)
            latin = keymap->latinLetter(event->nativeScanCode());
        if (latin)
            action = keyAction(*latin);
    }
    followWindowManager();
    switch (action.kind) {
    case KeyAction::Move:
        position = reachablePosition(movedBy(position, action.step), devicePixelRatio());
        break;
    case KeyAction::RaiseOpacity:
        opacity = raisedOpacity(opacity);
        break;
    case KeyAction::LowerOpacity:
        opacity = loweredOpacity(opacity);
        break;
    case KeyAction::Quit:
        close();
        // Queued, like the quit of a failed start: the splash screen handles events while it is
        // being shown, before the event loop runs, and a quit asked for then would be lost (the
        // window gone, the program left running).
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
        break;
    case KeyAction::PassOn:
        QSplashScreen::keyPressEvent(event);
        break;
    }
    applyPositionAndOpacity();
}

void PicWnd::followWindowManager()
{
#ifdef PICWND_X11
    // Window managers keep windows within limits of their own (openbox keeps a tenth of a window
    // on the screen) and place them by rules of their own; the user may move the window with
    // the window manager too. The keys then go on from where the window is, so that every key
    // moves it at once. Within a run of keys the window manager may not have caught up with the
    // moves asked of it yet (it does not answer every one of them, and merges some), so where
    // the window is at a place on the way, the stored position stays. A window held at a limit
    // while a key is held goes on from there at the next key pressed after the run.
    if (!painted || !x11)
        return;
    const std::optional<QPoint> inside = reportedInside();
    if (!inside)
        return;
    const QPoint place = toLogical(*inside);
    if (place == position)
        return;
    const qint64 now = clock.elapsed();
    if (!asked.empty() && now - asked.back().at < settleMs &&
        std::any_of(asked.begin(), asked.end(), [&](const Asked &earlier) {
            return earlier.from == place || earlier.to == place;
        }))
        return;
    position = place;
#endif
}

std::optional<QPoint> PicWnd::reportedInside()
{
#ifdef PICWND_X11
    // As the events handled so far tell it, in order with the key presses; asked of the server
    // until the first of them.
    if (x11) {
        if (const std::optional<QPoint> reported = x11->reportedInside())
            return reported;
        return x11InsidePosition(*this);
    }
#endif
    return std::nullopt;
}

void PicWnd::remember(QPoint from, QPoint to)
{
    const qint64 now = clock.elapsed();
    while (!asked.empty() && now - asked.front().at > catchUpMs)
        asked.pop_front();
    asked.push_back({from, to, now});
}

QMargins PicWnd::layerMargins() const
{
    const QScreen *screen = windowHandle() ? windowHandle()->screen() : nullptr;
    const QPoint offset = position - (screen ? screen->geometry().topLeft() : QPoint());
    return {offset.x(), offset.y(), 0, 0};
}

QPoint PicWnd::toDevice(QPoint logical) const
{
    // The toolkit keeps each screen's top-left corner where it is in device pixels and scales
    // from there.
    const QScreen *screen = windowHandle()->screen();
    const QPoint origin = screen ? screen->geometry().topLeft() : QPoint();
    const qreal ratio = devicePixelRatio();
    return origin + QPoint(qRound((logical.x() - origin.x()) * ratio),
                           qRound((logical.y() - origin.y()) * ratio));
}

QPoint PicWnd::toLogical(QPoint device) const
{
    const QScreen *screen = windowHandle()->screen();
    const QPoint origin = screen ? screen->geometry().topLeft() : QPoint();
    const qreal ratio = devicePixelRatio();
    return origin + QPoint(qRound((device.x() - origin.x()) / ratio),
                           qRound((device.y() - origin.y()) / ratio));
}

void PicWnd::applyPositionAndOpacity()
{
    if (layerShellChosen())
        update(); // drawn with the opacity: see drawContents
    else
        setWindowOpacity(static_cast<double>(opacity));
    applyPosition();
}

void PicWnd::applyPosition()
{
    if (layerShellChosen()) {
        QWindow *native = windowHandle();
        if (!native)
            return;
        // A surface belongs to one output, and its margins reach past that output's edge
        // without taking it to the next one: where another output holds the position, the
        // surface is made anew there.
        QScreen *holder = QGuiApplication::screenAt(position);
        if (holder && holder != native->screen()) {
            setVisible(false);
            native->setScreen(holder);
            setLayerSurfaceMargins(*native, layerMargins());
            setVisible(true);
            return;
        }
        // A surface shows new margins with its next frame.
        setLayerSurfaceMargins(*native, layerMargins());
        update();
        return;
    }
#ifdef PICWND_X11
    // Straight on the X server: the toolkit skips a move to where it believes the window to be,
    // and that belief can be stale (a window manager need not confirm a move the program asked
    // for). The window's inside goes to the position, past any border the window manager gave
    // it.
    if (x11) {
        const QPoint device = toDevice(position);
        const std::optional<QPoint> inside = reportedInside();
        if (inside != device) {
            remember(inside ? toLogical(*inside) : position, position);
            x11MoveInside(*this, device, x11->borderWidth());
        }
        return;
    }
#endif
    move(position);
    // The widget skips a move to where it believes it already is; the native window keeps what
    // the windowing system last reported, and where that differs, the move is asked for there.
    if (QWindow *native = windowHandle(); native && native->position() != position)
        native->setPosition(position);
}
