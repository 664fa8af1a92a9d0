// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QString>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

// A connection to an X display with what the end-to-end tests need to look at windows the way a
// user sees them: where they are, their real shape, their properties, the pixels on the screen,
// and real input through the XTEST extension.
class XClient
{
public:
    explicit XClient(const QString &display);
    ~XClient();
    XClient(const XClient &) = delete;
    XClient &operator=(const XClient &) = delete;

    [[nodiscard]] bool isConnected() const;
    [[nodiscard]] xcb_connection_t *connection() const { return m_connection; }
    [[nodiscard]] xcb_window_t root() const { return m_root; }
    [[nodiscard]] xcb_atom_t atom(const char *name);

    // Events: structure changes of the root's children and property changes on the root are
    // recorded from construction on.
    using EventMatch = std::function<bool(const xcb_generic_event_t &)>;
    // Waits for an event that matches, looking first at those already received (and consuming
    // the ones it passes over).
    bool waitForEvent(const EventMatch &match, int timeoutMs);
    // When the event that waitForEvent matched last was read from the connection: for timing
    // what the server reports against what this process did (the benchmark's map and move times).
    [[nodiscard]] std::chrono::steady_clock::time_point lastEventArrival() const
    {
        return m_lastArrival;
    }
    // Waits until condition holds, checking it again whenever an event arrives (and at least
    // every few milliseconds, for state that sends no event to this client).
    bool waitUntil(const std::function<bool()> &condition, int timeoutMs);
    // Drops every event received so far.
    void clearEvents();
    // Number of MapNotify events for children of the root among those received and not dropped.
    [[nodiscard]] int mapNotifyCount();
    // Asks for events on a window (e.g. XCB_EVENT_MASK_STRUCTURE_NOTIFY).
    void selectEvents(xcb_window_t window, std::uint32_t mask);

    // Windows.
    // The viewable top-level client window of the process pid (by _NET_WM_PID), or none.
    [[nodiscard]] xcb_window_t findWindow(std::int64_t pid);
    // The window's inside, in root coordinates.
    [[nodiscard]] QRect geometry(xcb_window_t window);
    [[nodiscard]] bool isViewable(xcb_window_t window);
    [[nodiscard]] xcb_window_t parent(xcb_window_t window);
    // The window's bounding shape, relative to its inside (the whole window when unshaped).
    [[nodiscard]] QRegion shape(xcb_window_t window);
    // The same as the server holds it: its rectangles, y-x banded, in its order.
    [[nodiscard]] std::vector<QRect> shapeRectangles(xcb_window_t window);
    [[nodiscard]] std::vector<std::uint32_t> cardinals(xcb_window_t window, const char *property);
    [[nodiscard]] bool hasProperty(xcb_window_t window, const char *property);
    [[nodiscard]] xcb_window_t activeWindow();
    [[nodiscard]] xcb_window_t inputFocus();
    // Waits until the window manager has handled everything this client caused so far; false
    // when there is none or it does not answer.
    bool syncWithWindowManager();
    // Moves a window from outside, the way another client would (through the window manager).
    void requestMove(xcb_window_t window, QPoint topLeft);
    // Asks the window manager to activate a window (raise it and give it the focus), the way a
    // taskbar or pager does.
    void requestActivate(xcb_window_t window);

    // Screen pixels of the root window, as RGB32.
    [[nodiscard]] QImage grab(const QRect &area);

    // Input through XTEST. Keys by keysym ('a', XK_Shift_L, ...).
    void keyDown(std::uint32_t keysym);
    void keyUp(std::uint32_t keysym);
    // A press or a release by key code (keycodeOf), sent at once without waiting for the server
    // to handle it, where keyDown and keyUp wait: for timing presses back to back, each of which
    // may find the server still at work on the one before.
    void sendKeycodeDown(std::uint8_t code);
    void sendKeycodeUp(std::uint8_t code);
    void tapKey(std::uint32_t keysym);
    // The key code of a keysym in the keyboard's mapping now (0 for none), and a press and
    // release of a key by its code, whatever the active layout makes of it.
    [[nodiscard]] std::uint8_t keycodeOf(std::uint32_t keysym) { return keycode(keysym); }
    void tapKeycode(std::uint8_t code);
    // A key press and release sent to window itself, whoever has the focus (a synthetic event,
    // which the toolkit takes as it takes real ones).
    void sendKey(xcb_window_t window, std::uint32_t keysym);
    void movePointer(QPoint rootPosition);
    // Gives window the keyboard focus directly, as a window manager would (for displays without
    // one, where focus otherwise follows the pointer).
    void setInputFocus(xcb_window_t window);
    // Clicks and waits until the pointer and keyboard are free again.
    void click(QPoint rootPosition, int button);
    // Whether no client holds a grab of the pointer or the keyboard.
    [[nodiscard]] bool inputIsFree();
    // Makes sure every request so far has reached the server.
    void sync();

private:
    void readEvents(int timeoutMs);
    [[nodiscard]] std::uint8_t keycode(std::uint32_t keysym);
    void fake(std::uint8_t type, std::uint8_t detail, QPoint position = {});

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = XCB_NONE;
    xcb_window_t m_probe = XCB_NONE;
    struct Received
    {
        std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> event;
        std::chrono::steady_clock::time_point at;
    };
    std::deque<Received> m_events;
    std::chrono::steady_clock::time_point m_lastArrival;
};

// Compares a screen grab with the expected picture; returns a description of the first
// difference, or an empty string.
[[nodiscard]] QString firstDifference(const QImage &actual, const QImage &expected);

// Waits until the screen shows expected in area; a difference still there after timeoutMs fails
// the test, naming the first pixel that differs.
void verifyScreen(XClient &x, const QRect &area, const QImage &expected, int timeoutMs = 5000);

// The window's opacity as the program last set it (_NET_WM_WINDOW_OPACITY), 1 when it has set
// none.
[[nodiscard]] double windowOpacity(XClient &x, xcb_window_t window);
