// SPDX-License-Identifier: MIT
#pragma once

#include "screenpicture.h"
#include "shape.h"

#include <QBitmap>
#include <QByteArray>
#include <QElapsedTimer>
#include <QImage>
#include <QPoint>
#include <QSplashScreen>

#include <deque>
#include <memory>
#include <optional>

class QEvent;
class QMargins;
class QKeyEvent;
class QMouseEvent;
class QPainter;
class QString;
class WaylandKeymap;
class QPaintEngine;
class X11Picture;
class X11Watch;

// The picture window: the picture as a frameless, always-on-top window whose outline follows the
// picture, with every opaque-white pixel cut out. The constructor does all the set-up and shows
// the window; when the picture cannot be shown, it says why on standard error, shows nothing and
// has the application end with exit code 1 as soon as its event loop runs.
//
// The window is placed from "config.xml" in the working directory when that file gives a position
// (and then prints that position as "x y" on standard output), and is moved and made translucent
// from the keyboard. Mouse presses do nothing.
//
// It takes no parent and is meant to live until the process ends.
class PicWnd : public QSplashScreen
{
public:
    explicit PicWnd(const QString &picturePath);
    // The picture's path as the bytes of its file name (as the command line gives it).
    explicit PicWnd(const QByteArray &picturePath);
    ~PicWnd() override;

    // Where the keys move the window: its top-left corner in screen coordinates.
    [[nodiscard]] QPoint storedPosition() const { return position; }
    // The opacity that the next key press applies to the window.
    [[nodiscard]] float storedOpacity() const { return opacity; }

protected:
    bool event(QEvent *event) override;
    // None where the X server draws the window (see X11Picture): the toolkit then neither paints
    // it nor keeps a buffer of its pixels.
    [[nodiscard]] QPaintEngine *paintEngine() const override;
    void drawContents(QPainter *painter) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void placeFromFile();
    // Draws the picture for the window's screen and gives the window its outline.
    OutlineSent showForScreen();
    // Shows the picture anew for a compositor that has come or gone.
    void followCompositor();
    // Whether a compositor shows the window's transparent pixels as such; nothing where that is
    // not known (neither X11 nor a layer-shell surface).
    [[nodiscard]] std::optional<bool> compositorRuns() const;
    // Takes the window's place as the stored position where the window manager has put it
    // elsewhere than asked.
    void followWindowManager();
    void applyPositionAndOpacity();
    void applyPosition();
    void remember(QPoint from, QPoint to);
    // Where the window's inside is, in device pixels, as far as the program knows (X11 only).
    [[nodiscard]] std::optional<QPoint> reportedInside();
    // Between the toolkit's logical pixels and the X server's device pixels, on the window's
    // screen.
    [[nodiscard]] QPoint toDevice(QPoint logical) const;
    [[nodiscard]] QPoint toLogical(QPoint device) const;
    // The margins of a layer-shell surface at the stored position, from its screen's corner.
    [[nodiscard]] QMargins layerMargins() const;

    QPoint position;
    float opacity = 1.0f;
    // The file's name, for messages.
    QByteArray name;
    // The picture as loaded, with its white cut out where the window has alpha (see cutOut), and
    // which of its pixels are kept; the picture as it is drawn for the window's screen, and the
    // device pixel ratio it is drawn at (see pictureForScreen).
    QImage picture;
    QImage pictureKept;
    ScreenPicture shown;
    qreal shownRatio = 1.0;
    // Whether the base class paints the picture as shown: it does from before the window is
    // first shown, not after a later change of screen (see drawContents).
    bool baseDrawsShown = false;
    // The cut-out pixels of the picture as shown, as a bitmap, painted in the picture's white
    // where no compositor draws the window (made when first needed).
    QBitmap shownWhite;
    bool painted = false;
    // Whether the window has alpha, for a compositor to show its cut-out pixels through.
    bool windowHasAlpha = true;
    // The picture's own device pixel ratio (2 for "name@2x.png"), for when it is not kept.
    qreal pictureRatio = 1.0;
    std::unique_ptr<X11Watch> x11;
    // The picture on the X server, which draws it (X11 only).
    std::unique_ptr<X11Picture> serverPicture;
    // The keyboard's layouts, on a layer-shell surface.
    std::unique_ptr<WaylandKeymap> keymap;
    // The moves asked of the window manager in the last moments: where the window was, where
    // it was to go, and when (see followWindowManager).
    struct Asked
    {
        QPoint from;
        QPoint to;
        qint64 at = 0;
    };
    std::deque<Asked> asked;
    QElapsedTimer clock;
};
