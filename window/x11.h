// SPDX-License-Identifier: MIT
#pragma once

// What the window needs of X11 that the toolkit has no call for, straight on the X server.

#include <QAbstractNativeEventFilter>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QtGlobal>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QByteArray;
class QWidget;
struct xcb_connection_t;

// Sets the bounding shape of window's X11 window to the set bits of kept (the kept pixels of the
// picture as the window shows it, in device pixels: see keptPixels), straight on the X server.
//
// The toolkit would send a shape as one request listing its rectangles. A picture's shape can
// have millions of them (a checkerboard has one a pixel). The X.Org server's shape extension
// takes at most 32765 rectangles a request: with more, it silently sets an empty shape and the
// window disappears; past about two million the request is longer than the server accepts at
// all, it closes the connection and the program dies. Here the shape goes as a bitmap instead,
// one bit a pixel, uploaded in pieces that each fit in a request, and the server makes the shape
// of it: exact for any shape, in time proportional to its area.
//
// Returns false, having changed nothing, where the window is not on X11, the server has no shape
// extension or it cannot make the bitmap (out of memory).
bool setX11WindowShape(QWidget &window, const QImage &kept);

// An image of size and format (32 bits a pixel) in memory that the application's X server reads
// directly (MIT-SHM, the memory passed to it as a file descriptor): a picture decoded into it
// goes to the server without a copy through the socket (see X11Picture). Null where the
// application is not on X11, its server is not on this machine or has no such extension.
[[nodiscard]] QImage x11SharedImage(QSize size, QImage::Format format);

// The picture as the background of a window's X11 window: the X server draws it wherever the
// window is exposed, from the moment the window is mapped, so that the window is never on the
// screen without it, and the program need keep no copy of the picture's pixels nor paint them.
class X11Picture
{
public:
    // Makes picture (in device pixels, its cut-out pixels either transparent, see cutOut, or
    // left opaque white) the background of window's X11 window (created, of the picture's size),
    // with its cut-out pixels (the clear bits of kept) opaque white where white is true. Nothing
    // where the window is not on X11, its pixels are not 32-bit words of 8-bit channels, or the
    // server cannot hold the picture.
    // original is the picture at its own size, where picture is drawn at another for a screen
    // of another device pixel ratio; the server keeps it for original().
    [[nodiscard]] static std::unique_ptr<X11Picture> show(QWidget &window, const QImage &picture,
                                                          const QImage &kept, bool white,
                                                          const QImage &original = QImage());
    ~X11Picture();
    X11Picture(const X11Picture &) = delete;
    X11Picture &operator=(const X11Picture &) = delete;

    // Paints the cut-out pixels opaque white (where no compositor shows what is below them) or
    // clear, and the window anew. A window without alpha keeps them white.
    void setWhite(bool white);
    // Has the server draw area of the window (in device pixels) anew, where the toolkit would
    // paint it: the server paints what a window's change of size uncovers by itself, but a
    // compositor may have taken the window's pixels before the picture went there.
    void repaint(const QRect &area);
    // The picture at its own size back from the server, with the clear bits of kept (its kept
    // pixels, Format_MonoLSB) opaque white: as it was given, but that a picture with alpha shown
    // without it comes back with its translucent pixels as they were drawn. Null where the server
    // does not give it.
    [[nodiscard]] QImage original(const QImage &kept) const;

private:
    X11Picture() = default;

    xcb_connection_t *m_connection = nullptr;
    std::uint32_t m_window = 0;
    std::uint32_t m_picture = 0;
    std::uint32_t m_original = 0; // none where it is m_picture
    QSize m_originalSize;
    std::uint32_t m_cut = 0;
    std::uint32_t m_gc = 0;
    QSize m_size;
    bool m_opaque = false;
};

// Whether the application's windows go to an X server.
[[nodiscard]] bool onX11();

// Whether a compositing manager runs on the X screen that the application's windows go to (its
// default screen); false where the application is not on X11.
[[nodiscard]] bool x11CompositorRuns();

// Removes the bounding shape of window's X11 window: all of its rectangle is the window again.
// False where the window is not on X11 or the server has no shape extension.
bool clearX11WindowShape(QWidget &window);

// What the window learns from the X server while it runs: whether a compositing manager (the
// owner of the selection _NET_WM_CM_Sn of the window's screen) runs, as it comes and goes (a
// desktop that switches compositing off, a compositor that ends or crashes), and the window
// manager's answers to the window's moves, with the border it gives the window.
class X11Watch : public QAbstractNativeEventFilter
{
public:
    // Starts watching for window's X11 window; nothing where the window is not on X11.
    // compositorChanged is called with the new state whenever a compositor appears or goes away.
    [[nodiscard]] static std::unique_ptr<X11Watch>
    start(QWidget &window, std::function<void(bool)> compositorChanged);
    ~X11Watch() override;
    X11Watch(const X11Watch &) = delete;
    X11Watch &operator=(const X11Watch &) = delete;

    [[nodiscard]] bool compositorRuns() const { return m_compositor; }
    // The width of the X border that the window manager gives the window (bspwm, dwm and xmonad
    // give one), as last reported; 0 for most.
    [[nodiscard]] int borderWidth() const { return m_border; }
    // Where the window's inside is by the last configure event of the window, in root
    // coordinates of device pixels; nothing before the first. It follows the events as the
    // program handles them, in order with the key presses.
    [[nodiscard]] std::optional<QPoint> reportedInside() const { return m_reported; }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    X11Watch(std::uint32_t window, std::uint32_t root, std::uint32_t selection,
             std::uint8_t selectionEvent, bool compositor,
             std::function<void(bool)> compositorChanged);

    std::uint32_t m_window = 0;
    std::uint32_t m_root = 0;
    bool m_parentIsRoot = true;
    std::optional<QPoint> m_reported;
    std::uint32_t m_selection = 0;
    std::uint8_t m_selectionEvent = 0;
    bool m_compositor = false;
    int m_border = 0;
    std::function<void(bool)> m_compositorChanged;
};

// Where the inside of window's X11 window is, in root coordinates of device pixels (past the
// border a window manager may have given it); nothing where the window is not on X11.
[[nodiscard]] std::optional<QPoint> x11InsidePosition(QWidget &window);

// Moves window's X11 window so that its inside is at inside, in root coordinates of device
// pixels, past a border of border pixels: straight on the X server, where the toolkit would skip a
// move to where it last believed the window to be. False where the window is not on X11.
bool x11MoveInside(QWidget &window, QPoint inside, int border);

// Gives window's X11 window the keyboard focus, as of the X server time time (that of the click
// that asks for it), where the window manager takes it for the active window
// (_NET_ACTIVE_WINDOW) but has kept the focus on a window of its own (the one it names in
// _NET_SUPPORTING_WM_CHECK). False where it did nothing.
bool x11TakeFocusKeptByWindowManager(QWidget &window, std::uint32_t time);

// The Latin letter of the X key code keycode by the X server's keymap now (see latinLetter);
// nothing where there is none or the application is not on X11.
[[nodiscard]] std::optional<int> x11LatinLetter(std::uint32_t keycode);

// Asks the window manager to leave window's X11 window out of the taskbar and the pager
// (_NET_WM_STATE_SKIP_TASKBAR and _NET_WM_STATE_SKIP_PAGER), keeping the states already set.
// For a window that is not mapped yet: the toolkit adds its own states to these when it maps it.
// Does nothing where the window is not on X11.
void keepOutOfTaskbarAndPager(QWidget &window);
