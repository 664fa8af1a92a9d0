// SPDX-License-Identifier: MIT
#include "xclient.h"

#include <QElapsedTimer>
#include <QTest>

#include <xcb/shape.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <poll.h>

namespace {

// Owns a reply that xcb allocated; std::free releases it when the Reply goes out of scope. A null
// reply, as from a failed request, holds nothing.
template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T> Reply<T> reply(T *raw)
{
    return Reply<T>(raw, &std::free);
}

// The longest time waitUntil waits before checking its condition again. A condition that no event
// announces, such as a property read by a round trip, is still seen within about 20 ms.
constexpr int recheckMs = 20;

} // namespace

// On a failed connection this returns early with m_root unset. isConnected() is then false, and
// callers must check it before anything else.
XClient::XClient(const QString &display)
{
    m_connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    if (xcb_connection_has_error(m_connection))
        return;
    // Only the first screen's root is used.
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    // Substructure notify on the root delivers MapNotify for its children, which mapNotifyCount
    // counts. Property change reports changes of root properties.
    selectEvents(m_root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE);
}

XClient::~XClient()
{
    m_events.clear();
    // xcb_disconnect also frees a connection in error state, so this holds even after a failed
    // constructor.
    xcb_disconnect(m_connection);
}

bool XClient::isConnected() const
{
    return m_connection && !xcb_connection_has_error(m_connection);
}

xcb_atom_t XClient::atom(const char *name)
{
    // With only_if_exists 0 the server makes the atom when the name is new, so a name gets an atom
    // even before anyone has set that property.
    auto r = reply(xcb_intern_atom_reply(
        m_connection,
        xcb_intern_atom(m_connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr));
    return r ? r->atom : XCB_NONE;
}

void XClient::selectEvents(xcb_window_t window, std::uint32_t mask)
{
    xcb_change_window_attributes(m_connection, window, XCB_CW_EVENT_MASK, &mask);
    // The round trip makes sure the server has applied the mask before the caller goes on, so no
    // event caused afterwards is missed.
    sync();
}

void XClient::readEvents(int timeoutMs)
{
    // Flushes first, so that requests still buffered reach the server and the events they cause
    // can come back.
    xcb_flush(m_connection);
    // Drains every event xcb has already read and stamps each one with the time it was taken here.
    // Returns whether it got any.
    const auto take = [this] {
        bool got = false;
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
            m_events.push_back({{event, &std::free}, std::chrono::steady_clock::now()});
            got = true;
        }
        return got;
    };
    // Blocks only when nothing was queued. With events already in hand, or a timeout of zero or
    // less, this never waits.
    if (take() || timeoutMs <= 0 || !isConnected())
        return;
    pollfd fd{xcb_get_file_descriptor(m_connection), POLLIN, 0};
    // One poll, then one drain. A wakeup that brings no whole event leaves the queue as it was,
    // and the caller loops on its own timer.
    if (::poll(&fd, 1, timeoutMs) > 0)
        take();
}

// Events that do not match are taken off the queue and dropped, so a later wait never sees them.
// The matching event's arrival time goes to m_lastArrival.
bool XClient::waitForEvent(const EventMatch &match, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        while (!m_events.empty()) {
            const Received received = std::move(m_events.front());
            m_events.pop_front();
            if (match(*received.event)) {
                m_lastArrival = received.at;
                return true;
            }
        }
        // The timeout counts over the whole wait, however many times readEvents returns early.
        const qint64 left = timeoutMs - timer.elapsed();
        if (left <= 0 || !isConnected())
            return false;
        readEvents(static_cast<int>(left));
    }
}

// The condition is checked first, so one that is already true returns at once even with a timeout
// of 0. Later checks come after each batch of events or every 20 ms. With timeoutMs 50, checks
// fall at about 0, 20, 40 and 50 ms. Events read meanwhile stay queued.
bool XClient::waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (condition())
            return true;
        const qint64 left = timeoutMs - timer.elapsed();
        if (left <= 0 || !isConnected())
            return false;
        readEvents(static_cast<int>(std::min<qint64>(left, recheckMs)));
    }
}

// Drops what has arrived, so a later wait sees only events caused after this call. Events still on
// their way from the server are not caught.
void XClient::clearEvents()
{
    readEvents(0);
    m_events.clear();
}

// Counts the queued MapNotify events reported on the root, after reading in what has arrived, and
// leaves them queued. The 0x7f mask drops the bit set on events sent by SendEvent, so those count
// as well.
int XClient::mapNotifyCount()
{
    readEvents(0);
    return static_cast<int>(std::count_if(m_events.begin(), m_events.end(), [&](const auto &r) {
        return (r.event->response_type & 0x7f) == XCB_MAP_NOTIFY &&
               reinterpret_cast<const xcb_map_notify_event_t *>(r.event.get())->event == m_root;
    }));
}

// Returns a viewable window whose _NET_WM_PID equals pid, or XCB_NONE. A window that matches but
// is not viewable is still searched further down; one that is gone makes its query fail and is
// skipped.
xcb_window_t XClient::findWindow(std::int64_t pid)
{
    const xcb_atom_t pidAtom = atom("_NET_WM_PID");
    // Depth-first through the tree (a stack of windows still to look into): the client may sit
    // inside a window manager's frame.
    std::vector<xcb_window_t> pending{m_root};
    while (!pending.empty()) {
        const xcb_window_t window = pending.back();
        pending.pop_back();
        auto tree = reply(
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr));
        if (!tree)
            continue;
        const xcb_window_t *children = xcb_query_tree_children(tree.get());
        const int count = xcb_query_tree_children_length(tree.get());
        for (int i = 0; i < count; ++i) {
            const xcb_window_t child = children[i];
            auto property = reply(xcb_get_property_reply(
                m_connection,
                xcb_get_property(m_connection, 0, child, pidAtom, XCB_ATOM_CARDINAL, 0, 1),
                nullptr));
            // The property is asked for as one CARDINAL: a value of another type comes back
            // without data, so the 4-byte length check rejects it. pid is compared in its low 32
            // bits.
            if (property && xcb_get_property_value_length(property.get()) == 4 &&
                *static_cast<const std::uint32_t *>(xcb_get_property_value(property.get())) ==
                    static_cast<std::uint32_t>(pid) &&
                isViewable(child))
                return child;
            pending.push_back(child);
        }
    }
    return XCB_NONE;
}

// The position is where the window's origin lies in root coordinates, so a window inside a frame
// gets its place on screen. Width and height come from the window itself. An empty QRect comes
// back when either request fails, for instance because the window is gone.
QRect XClient::geometry(xcb_window_t window)
{
    auto geometry = reply(
        xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr));
    auto translated = reply(xcb_translate_coordinates_reply(
        m_connection, xcb_translate_coordinates(m_connection, window, m_root, 0, 0), nullptr));
    if (!geometry || !translated)
        return {};
    return {translated->dst_x, translated->dst_y, geometry->width, geometry->height};
}

bool XClient::isViewable(xcb_window_t window)
{
    auto attributes = reply(xcb_get_window_attributes_reply(
        m_connection, xcb_get_window_attributes(m_connection, window), nullptr));
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

// XCB_NONE when the query fails; the root's own parent is none too.
xcb_window_t XClient::parent(xcb_window_t window)
{
    auto tree =
        reply(xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr));
    return tree ? tree->parent : XCB_NONE;
}

QRegion XClient::shape(xcb_window_t window)
{
    // The server hands the rectangles back y-x banded; uniting them keeps this exact for any
    // order all the same.
    QRegion region;
    for (const QRect &rect : shapeRectangles(window))
        region += rect;
    return region;
}

// The rectangles are relative to the window's origin; focusByClick adds the window's position. A
// failed request gives an empty vector.
std::vector<QRect> XClient::shapeRectangles(xcb_window_t window)
{
    auto rectangles = reply(xcb_shape_get_rectangles_reply(
        m_connection, xcb_shape_get_rectangles(m_connection, window, XCB_SHAPE_SK_BOUNDING),
        nullptr));
    std::vector<QRect> rects;
    if (!rectangles)
        return rects;
    const xcb_rectangle_t *r = xcb_shape_get_rectangles_rectangles(rectangles.get());
    const int count = xcb_shape_get_rectangles_rectangles_length(rectangles.get());
    rects.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        rects.emplace_back(r[i].x, r[i].y, r[i].width, r[i].height);
    return rects;
}

// Reads up to 1024 32-bit items of any type. A missing property, or one in 8- or 16-bit format,
// gives an empty vector. The value length is in bytes, so three items give 12 and divide to 3.
std::vector<std::uint32_t> XClient::cardinals(xcb_window_t window, const char *property)
{
    auto value =
        reply(xcb_get_property_reply(m_connection,
                                     xcb_get_property(m_connection, 0, window, atom(property),
                                                      XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
                                     nullptr));
    std::vector<std::uint32_t> result;
    if (!value || value->format != 32)
        return result;
    const auto *data = static_cast<const std::uint32_t *>(xcb_get_property_value(value.get()));
    result.assign(data, data + xcb_get_property_value_length(value.get()) / 4);
    return result;
}

// A length of 0 asks for no data: the reply's type alone tells whether the property exists,
// XCB_NONE meaning it does not.
bool XClient::hasProperty(xcb_window_t window, const char *property)
{
    auto value = reply(xcb_get_property_reply(
        m_connection,
        xcb_get_property(m_connection, 0, window, atom(property), XCB_GET_PROPERTY_TYPE_ANY, 0, 0),
        nullptr));
    return value && value->type != XCB_NONE;
}

xcb_window_t XClient::activeWindow()
{
    // A missing or empty property gives XCB_NONE.
    const std::vector<std::uint32_t> active = cardinals(m_root, "_NET_ACTIVE_WINDOW");
    return active.empty() ? XCB_NONE : active.front();
}

void XClient::requestMove(xcb_window_t window, QPoint topLeft)
{
    // _NET_MOVERESIZE_WINDOW: gravity from the window (0), x and y given (bits 8 and 9), source
    // indication "pager" (2 << 12) so that the window manager honours it.
    xcb_client_message_event_t message = {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom("_NET_MOVERESIZE_WINDOW");
    // The flags, source and gravity share one word, 0x2300 here, with gravity 0 in the low byte.
    message.data.data32[0] = (1u << 8) | (1u << 9) | (2u << 12);
    message.data.data32[1] = static_cast<std::uint32_t>(topLeft.x());
    message.data.data32[2] = static_cast<std::uint32_t>(topLeft.y());
    // The redirect and notify masks on the root make the window manager receive this. sync() only
    // makes sure the server has taken the message, not that anything has moved.
    xcb_send_event(m_connection, 0, m_root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&message));
    sync();
}

void XClient::requestActivate(xcb_window_t window)
{
    // _NET_ACTIVE_WINDOW from a pager (source indication 2), with no time stamp to compare.
    xcb_client_message_event_t message = {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom("_NET_ACTIVE_WINDOW");
    message.data.data32[0] = 2;
    xcb_send_event(m_connection, 0, m_root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&message));
    sync();
}

// Reads the root's pixels, so it sees whatever is on screen in area, other windows included. Only
// a depth-24 root is handled; a failed request, another depth or a short reply gives a null
// QImage.
QImage XClient::grab(const QRect &area)
{
    auto image = reply(xcb_get_image_reply(
        m_connection,
        xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root,
                      static_cast<std::int16_t>(area.x()), static_cast<std::int16_t>(area.y()),
                      static_cast<std::uint16_t>(area.width()),
                      static_cast<std::uint16_t>(area.height()), ~0u),
        nullptr));
    // The length check keeps the row copies below inside the reply's data.
    if (!image || image->depth != 24 ||
        xcb_get_image_data_length(image.get()) < area.width() * area.height() * 4)
        return {};
    // A 24-bit root in ZPixmap format has 32 bits a pixel, little-endian BGRX: RGB32's layout.
    QImage result(area.size(), QImage::Format_RGB32);
    const std::uint8_t *data = xcb_get_image_data(image.get());
    // Each row of the reply is taken as exactly width × 4 bytes.
    for (int y = 0; y < area.height(); ++y)
        std::memcpy(result.scanLine(y), data + std::size_t(y) * std::size_t(area.width()) * 4,
                    std::size_t(area.width()) * 4);
    return result;
}

// Synthetic events sent straight to window, with no regard for focus or grabs, unlike the XTEST
// calls below. The receiver sees the send-event bit. A keysym that is on no key gives keycode 0.
void XClient::sendKey(xcb_window_t window, std::uint32_t keysym)
{
    for (const int type : {XCB_KEY_PRESS, XCB_KEY_RELEASE}) {
        xcb_key_press_event_t event{};
        event.response_type = static_cast<std::uint8_t>(type);
        event.detail = keycode(keysym);
        event.time = XCB_CURRENT_TIME;
        event.root = m_root;
        event.event = window;
        event.child = XCB_NONE;
        event.same_screen = 1;
        xcb_send_event(m_connection, 0, window,
                       type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS
                                             : XCB_EVENT_MASK_KEY_RELEASE,
                       reinterpret_cast<const char *>(&event));
    }
    sync();
}

// Searches the whole keyboard mapping, each keycode at each level, and returns the first keycode
// that carries keysym. Returns 0, below any valid keycode, when none does or the request fails.
std::uint8_t XClient::keycode(std::uint32_t keysym)
{
    const xcb_setup_t *setup = xcb_get_setup(m_connection);
    const std::uint8_t first = setup->min_keycode;
    // With keycodes 8 to 255, count is 248, which still fits the 8-bit type.
    const auto count = static_cast<std::uint8_t>(setup->max_keycode - first + 1);
    auto mapping = reply(xcb_get_keyboard_mapping_reply(
        m_connection, xcb_get_keyboard_mapping(m_connection, first, count), nullptr));
    if (!mapping)
        return 0;
    const xcb_keysym_t *symbols = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const int perCode = mapping->keysyms_per_keycode;
    for (int code = 0; code < count; ++code)
        for (int level = 0; level < perCode; ++level)
            if (symbols[code * perCode + level] == keysym)
                return static_cast<std::uint8_t>(first + code);
    return 0;
}

// XTEST input is handled by the server as if it came from the real devices, so it follows focus,
// grabs and the window manager. position matters only for motion.
void XClient::fake(std::uint8_t type, std::uint8_t detail, QPoint position)
{
    xcb_test_fake_input(m_connection, type, detail, XCB_CURRENT_TIME, m_root,
                        static_cast<std::int16_t>(position.x()),
                        static_cast<std::int16_t>(position.y()), 0);
}

// keyDown and keyUp wait for the server with a round trip. The keycode calls below only flush.
void XClient::keyDown(std::uint32_t keysym)
{
    fake(XCB_KEY_PRESS, keycode(keysym));
    sync();
}

void XClient::keyUp(std::uint32_t keysym)
{
    fake(XCB_KEY_RELEASE, keycode(keysym));
    sync();
}

// Flushes without a round trip, so the caller does not wait for the server to handle the key.
void XClient::sendKeycodeDown(std::uint8_t code)
{
    fake(XCB_KEY_PRESS, code);
    xcb_flush(m_connection);
}

void XClient::sendKeycodeUp(std::uint8_t code)
{
    fake(XCB_KEY_RELEASE, code);
    xcb_flush(m_connection);
}

void XClient::tapKey(std::uint32_t keysym)
{
    tapKeycode(keycode(keysym));
}

void XClient::tapKeycode(std::uint8_t code)
{
    // Press and release go out together and are both handled by the server before sync returns.
    fake(XCB_KEY_PRESS, code);
    fake(XCB_KEY_RELEASE, code);
    sync();
}

void XClient::movePointer(QPoint rootPosition)
{
    // A detail of 0 makes the XTEST motion absolute, to rootPosition on the root.
    fake(XCB_MOTION_NOTIFY, 0, rootPosition);
    sync();
}

void XClient::setInputFocus(xcb_window_t window)
{
    // The focus reverts to PointerRoot if window goes away.
    xcb_set_input_focus(m_connection, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    sync();
}

// The pointer moves first, so the press lands at rootPosition. button is the X button number.
void XClient::click(QPoint rootPosition, int button)
{
    fake(XCB_MOTION_NOTIFY, 0, rootPosition);
    fake(XCB_BUTTON_PRESS, static_cast<std::uint8_t>(button));
    fake(XCB_BUTTON_RELEASE, static_cast<std::uint8_t>(button));
    sync();
    // The window manager handles a click in its own time, and may hold the keyboard meanwhile: a
    // key typed before it is done goes astray. A person is never that fast; a test waits.
    syncWithWindowManager();
    // Returns even when the window manager does not answer or the grabs are still held after 5 s;
    // neither case is reported.
    waitUntil([this] { return inputIsFree(); }, 5000);
}

// Returns false when no answer comes within 5 s, as when no window manager runs.
bool XClient::syncWithWindowManager()
{
    // A window manager answers _NET_REQUEST_FRAME_EXTENTS for a window it does not manage by
    // setting the property on it. It handles events in order, so once it has answered, it has
    // handled everything this client caused before asking.
    if (m_probe == XCB_NONE) {
        // Made once and kept: an input-only 1×1 window off screen, never mapped. It selects
        // property changes, so the answer arrives as a PropertyNotify.
        m_probe = xcb_generate_id(m_connection);
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_probe, m_root, -10, -10, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                          &mask);
    }
    const xcb_atom_t extents = atom("_NET_FRAME_EXTENTS");
    // The deletion's own PropertyNotify has state Deleted, which the match below passes over.
    xcb_delete_property(m_connection, m_probe, extents);
    xcb_client_message_event_t message = {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = m_probe;
    message.type = atom("_NET_REQUEST_FRAME_EXTENTS");
    xcb_send_event(m_connection, 0, m_root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(m_connection);
    // Other events read while waiting are dropped by waitForEvent.
    return waitForEvent(
        [&](const xcb_generic_event_t &event) {
            const auto &property = reinterpret_cast<const xcb_property_notify_event_t &>(event);
            return (event.response_type & 0x7f) == XCB_PROPERTY_NOTIFY &&
                   property.window == m_probe && property.atom == extents &&
                   property.state == XCB_PROPERTY_NEW_VALUE;
        },
        5000);
}

xcb_window_t XClient::inputFocus()
{
    auto focus =
        reply(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    return focus ? focus->focus : XCB_NONE;
}

// A grab succeeds only when no other client holds that device, so two grabs that succeed show that
// neither the keyboard nor the pointer is held. Each is released at once, and the closing sync
// makes the releases reach the server before the next input.
bool XClient::inputIsFree()
{
    auto keyboard =
        reply(xcb_grab_keyboard_reply(m_connection,
                                      xcb_grab_keyboard(m_connection, 0, m_root, XCB_CURRENT_TIME,
                                                        XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                      nullptr));
    if (!keyboard || keyboard->status != XCB_GRAB_STATUS_SUCCESS)
        return false;
    xcb_ungrab_keyboard(m_connection, XCB_CURRENT_TIME);
    auto pointer = reply(xcb_grab_pointer_reply(
        m_connection,
        xcb_grab_pointer(m_connection, 0, m_root, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
                         XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
        nullptr));
    if (!pointer || pointer->status != XCB_GRAB_STATUS_SUCCESS)
        return false;
    xcb_ungrab_pointer(m_connection, XCB_CURRENT_TIME);
    sync();
    return true;
}

// A round trip: once the reply is back, the server has processed every request sent before it.
void XClient::sync()
{
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

// Compares only the RGB bits, not alpha, and returns an empty string when the images match. A size
// mismatch is reported before any pixel; otherwise the first difference in row order, as in "pixel
// (3,0) is #ff0000, expected #00ff00".
QString firstDifference(const QImage &actual, const QImage &expected)
{
    if (actual.size() != expected.size())
        return QStringLiteral("size %1x%2, expected %3x%4")
            .arg(actual.width())
            .arg(actual.height())
            .arg(expected.width())
            .arg(expected.height());
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x) {
            const QRgb a = actual.pixel(x, y) & 0xffffff;
            const QRgb e = expected.pixel(x, y) & 0xffffff;
            if (a != e)
                return QStringLiteral("pixel (%1,%2) is #%3, expected #%4")
                    .arg(x)
                    .arg(y)
                    .arg(a, 6, 16, QLatin1Char('0'))
                    .arg(e, 6, 16, QLatin1Char('0'));
        }
    return {};
}

// Grabs the screen again until it matches or the time runs out, which gives a window still drawing
// time to finish. The message is the last difference seen. QVERIFY2 returns only from this
// function, so a caller has to check QTest::currentTestFailed() to stop.
void verifyScreen(XClient &x, const QRect &area, const QImage &expected, int timeoutMs)
{
    QString difference;
    const bool same = x.waitUntil(
        [&] {
            difference = firstDifference(x.grab(area), expected);
            return difference.isEmpty();
        },
        timeoutMs);
    QVERIFY2(same, qPrintable(difference));
}

double windowOpacity(XClient &x, xcb_window_t window)
{
    const std::vector<std::uint32_t> value = x.cardinals(window, "_NET_WM_WINDOW_OPACITY");
    // A missing property means fully opaque. Otherwise the value is scaled so that 0xffffffff
    // gives 1.0 and 0x7fffffff about 0.5.
    return value.empty() ? 1.0 : value.front() / double(0xffffffffu);
}
