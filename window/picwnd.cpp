// SPDX-License-Identifier: MIT
#include "picwnd.h"

#include "keycontrol.h"
#include "opacity.h"
#include "picture.h"
#include "placement.h"
#include "screenpicture.h"
#include "shape.h"
#ifdef PICWND_X11
#include "x11.h"
#endif

#include <QByteArray>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QWindow>

#include <cstdio>
#include <utility>

namespace {

void reportUnshowable(const QByteArray &path, const QString &problem)
{
    std::fprintf(stderr, "picwnd: %s: %s\n", path.constData(), problem.toLocal8Bit().constData());
}

// Tells the user when the outline is not the picture's exact one (see setWindowShape).
void reportSimplifiedOutline(const QByteArray &name, OutlineSent outline)
{
    if (outline.squareSide <= 1 && outline.squareSide != -1)
        return;
    if (outline.squareSide > 1)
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

PicWnd::PicWnd(const QByteArray &picturePath) : QSplashScreen(QPixmap(), Qt::WindowStaysOnTopHint)
{
    LoadedPicture loaded = loadPicture(picturePath);
    picture = std::move(loaded.pixmap);
    if (picture.isNull()) {
        reportUnshowable(picturePath, loaded.problem);
        close();
        // A quit asked for before the event loop runs would be lost: queue it, so that the loop
        // ends as soon as it starts.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
        return;
    }
    // The white goes twice: out of the window's shape (see showForScreen), for an X server
    // without a compositor and for the pointer, and out of the picture's own pixels, for
    // compositors that draw the window without its shape (weston's and wlroots' X window
    // management) and for those that shade what lies outside it (mutter's shadow). The splash
    // screen gives a picture with an alpha channel a window with one.
    pictureKept = cutOut(picture);
    setPixmap(picture);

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

    // The picture is drawn for the screen the window is on, and again should it move to a screen
    // of another device pixel ratio. That is done once the toolkit has finished with the change
    // of screen, which includes working out the window's size anew from its size in device
    // pixels.
    reportSimplifiedOutline(picturePath, showForScreen());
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
    position = *placed;
    std::printf("%d %d\n", position.x(), position.y());
}

OutlineSent PicWnd::showForScreen()
{
    // Of the picture's logical size, whatever the screen (set before the native window exists,
    // so that it starts with these size hints).
    const QSize logicalSize = picture.deviceIndependentSize().toSize();
    setFixedSize(logicalSize);
    // The native window exists from here on: it knows its screen, and takes the shape.
    create();
    shownRatio = windowHandle()->devicePixelRatio();
    shown = pictureForScreen(picture, shownRatio);
    // The cut-out pixels are transparent in both; which pixels they are is drawn to the screen
    // by the same rule as the picture.
    const QImage kept = shown.size() == picture.size()
                            ? pictureKept
                            : keptPixels(nearestScaled(pictureKept, shown.size()));
    if (!isVisible()) {
        // Before the window is first shown the base class shows the picture. It also centres
        // the window on every new picture, which does no harm here: the move below puts the
        // window back before anything is seen of it.
        if (shown.cacheKey() != pixmap().cacheKey())
            setPixmap(shown);
    } else {
        // Later, a new picture given to the base class would jump the window to the middle of
        // its screen for a moment: drawContents paints it instead.
        update();
    }
    // The window keeps its size in logical pixels and its place on every screen, whatever the
    // toolkit made of them when the screen changed.
    resize(logicalSize);
    move(reachable());
    // At device pixel ratios other than 1 the toolkit tells the window manager that the window
    // grows in steps of the device pixels of a logical pixel (2 at ratio 1.5) from a base of -2.
    // Window managers that keep to such steps (openbox does) then make a window of an odd
    // device size one pixel smaller than its picture. With its own size as the base, the
    // window's size is one of the steps.
    if (!qFuzzyCompare(shownRatio, 1.0))
        setBaseSize(size());
    return setWindowShape(*this, kept);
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
    return QSplashScreen::event(event);
}

void PicWnd::drawContents(QPainter *painter)
{
    // The base class has drawn its picture; after a move to a screen of another device pixel
    // ratio, the one drawn for that screen goes over it.
    if (shown.cacheKey() != pixmap().cacheKey()) {
        painter->setCompositionMode(QPainter::CompositionMode_Source);
        painter->drawPixmap(QPoint(), shown);
    }
}

void PicWnd::mousePressEvent(QMouseEvent * /*event*/)
{
    // Deliberately nothing: a splash screen would hide on a click.
}

void PicWnd::keyPressEvent(QKeyEvent *event)
{
    const KeyAction action = keyAction(event->key());
    switch (action.kind) {
    case KeyAction::Move:
        position = movedBy(position, action.step);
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

void PicWnd::applyPositionAndOpacity()
{
    // Every key ends here, so a window that something else has moved comes back to its place.
    setWindowOpacity(static_cast<double>(opacity));
    applyPosition();
}

void PicWnd::applyPosition()
{
    const QPoint place = reachable();
    move(place);
    // The widget skips a move to where it believes it already is, and that belief can be stale:
    // a window manager need not confirm a move the program asked for, and a later move by
    // someone else may then look like no change to the widget. The native window keeps what
    // the windowing system last reported; where that differs, the move is asked for there.
    if (QWindow *native = windowHandle(); native && native->position() != place)
        native->setPosition(place);
}

QPoint PicWnd::reachable() const
{
    return reachablePosition(position, devicePixelRatio());
}
