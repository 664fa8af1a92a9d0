// SPDX-License-Identifier: MIT
#include "x11.h"

#include "keycontrol.h"
#include "latinletter.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRgb>
#include <QSize>
#include <QSysInfo>
#include <QWidget>

#include <xcb/shape.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xcb_image.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

namespace {

// The toolkit makes no X11 window larger than this many pixels a side (X coordinates are signed
// 16-bit numbers), and an X bitmap holds at most as many: the shape that counts is the part of
// the picture inside such a square, and it fits in one bitmap.
constexpr int largestSide = windowCoordinateLimit;

// The fixed part of the request that uploads a piece of a bitmap, in bytes.
constexpr std::uint32_t putImageHeader = 24;

std::uint32_t maximumRequestBytes(xcb_connection_t *connection)
{
    // In units of 4 bytes; xcb asks for the larger limit of BIG-REQUESTS where the server has it.
    return xcb_get_maximum_request_length(connection) * 4;
}

// Rows of rowBytes that one request (or its reply) of the server carries.
std::size_t rowsPerRequest(xcb_connection_t *connection, std::size_t rowBytes)
{
    return std::max<std::size_t>(1, (maximumRequestBytes(connection) - putImageHeader) / rowBytes);
}

// Uploads the set bits of bits' area (from its top-left corner) as a bitmap on window's screen;
// none when the server cannot make it.
xcb_pixmap_t uploadBitmap(xcb_connection_t *connection, xcb_window_t window, QSize area,
                          const QImage &bits)
{
    if (area.isEmpty())
        return XCB_NONE;
    // Ours: rows padded to 32 bits, the leftmost pixel in each byte's least significant bit (as
    // 32-bit units, least significant byte first); xcb-image puts them into the server's layout
    // where that differs.
    const QImage rows = bits.size() == area ? bits : bits.copy(QRect(QPoint(), area));
    if (rows.isNull())
        return XCB_NONE;
    const std::unique_ptr<xcb_image_t, decltype(&xcb_image_destroy)> ours(
        xcb_image_create(static_cast<std::uint16_t>(area.width()),
                         static_cast<std::uint16_t>(area.height()), XCB_IMAGE_FORMAT_XY_BITMAP, 32,
                         1, 1, 32, XCB_IMAGE_ORDER_LSB_FIRST, XCB_IMAGE_ORDER_LSB_FIRST, nullptr,
                         static_cast<std::uint32_t>(rows.sizeInBytes()),
                         const_cast<uchar *>(rows.constBits())),
        &xcb_image_destroy);
    if (!ours)
        return XCB_NONE;
    xcb_image_t *native = xcb_image_native(connection, ours.get(), 1);
    if (!native)
        return XCB_NONE;
    const std::unique_ptr<xcb_image_t, decltype(&xcb_image_destroy)> converted(
        native == ours.get() ? nullptr : native, &xcb_image_destroy);

    const xcb_pixmap_t pixmap = xcb_generate_id(connection);
    xcb_generic_error_t *error = xcb_request_check(
        connection, xcb_create_pixmap_checked(connection, 1, pixmap, window,
                                              static_cast<std::uint16_t>(area.width()),
                                              static_cast<std::uint16_t>(area.height())));
    if (error) {
        std::free(error);
        return XCB_NONE;
    }
    const xcb_gcontext_t gc = xcb_generate_id(connection);
    const std::uint32_t colours[] = {1, 0}; // foreground, background
    xcb_create_gc(connection, gc, pixmap, XCB_GC_FOREGROUND | XCB_GC_BACKGROUND, colours);

    const std::size_t perRequest = rowsPerRequest(connection, native->stride);
    for (int y = 0; y < area.height();) {
        const int count = static_cast<int>(
            std::min<std::size_t>(perRequest, static_cast<std::size_t>(area.height() - y)));
        xcb_put_image(connection, XCB_IMAGE_FORMAT_XY_BITMAP, pixmap, gc,
                      static_cast<std::uint16_t>(area.width()), static_cast<std::uint16_t>(count),
                      0, static_cast<std::int16_t>(y), 0, 1, native->stride * std::uint32_t(count),
                      native->data + std::size_t{native->stride} * static_cast<std::size_t>(y));
        y += count;
    }
    xcb_free_gc(connection, gc);
    return pixmap;
}

// Sends the kept pixels of area (at the window's origin) as a bitmap; false when the server
// cannot make it.
bool sendBitmap(xcb_connection_t *connection, xcb_window_t window, QSize area, const QImage &kept)
{
    const xcb_pixmap_t pixmap = uploadBitmap(connection, window, area, kept);
    if (pixmap == XCB_NONE)
        return false;
    xcb_shape_mask(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, window, 0, 0, pixmap);
    xcb_free_pixmap(connection, pixmap);
    return true;
}

// The application's X connection, where it has one.
xcb_connection_t *x11Connection()
{
    auto *x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The same where the server also has the shape extension.
xcb_connection_t *shapingConnection()
{
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return nullptr;
    const xcb_query_extension_reply_t *extension =
        xcb_get_extension_data(connection, &xcb_shape_id);
    return extension && extension->present ? connection : nullptr;
}

xcb_atom_t internAtom(xcb_connection_t *connection, const QByteArray &name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.constData()),
        nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

} // namespace

bool setX11WindowShape(QWidget &window, const QImage &kept)
{
    xcb_connection_t *connection = shapingConnection();
    if (!connection)
        return false;
    const auto id = static_cast<xcb_window_t>(window.winId());

    const QSize area = kept.size().boundedTo(QSize(largestSide, largestSide));
    const bool sent = sendBitmap(connection, id, area, kept);
    xcb_flush(connection);
    return sent;
}

bool clearX11WindowShape(QWidget &window)
{
    xcb_connection_t *connection = shapingConnection();
    if (!connection)
        return false;
    xcb_shape_mask(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING,
                   static_cast<xcb_window_t>(window.winId()), 0, 0, XCB_NONE);
    xcb_flush(connection);
    return true;
}

namespace {

// The owner of selection, or none.
xcb_window_t selectionOwner(xcb_connection_t *connection, xcb_atom_t selection)
{
    xcb_get_selection_owner_reply_t *owner = xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, selection), nullptr);
    const xcb_window_t window = owner ? owner->owner : xcb_window_t{XCB_NONE};
    std::free(owner);
    return window;
}

// The root window of window.
xcb_window_t rootOf(xcb_connection_t *connection, xcb_window_t window)
{
    xcb_get_geometry_reply_t *geometry =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
    const xcb_window_t root = geometry ? geometry->root : xcb_window_t{XCB_NONE};
    std::free(geometry);
    return root;
}

// The number of the X screen whose root window is root.
int screenNumber(xcb_connection_t *connection, xcb_window_t root)
{
    int screen = 0;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(connection)); it.rem;
         xcb_screen_next(&it), ++screen)
        if (it.data->root == root)
            return screen;
    return 0;
}

} // namespace

bool onX11()
{
    return x11Connection() != nullptr;
}

bool x11CompositorRuns()
{
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return false;
    // The screen that DISPLAY names, as for the toolkit.
    char *host = nullptr;
    int display = 0;
    int screen = 0;
    if (xcb_parse_display(nullptr, &host, &display, &screen) == 0)
        screen = 0;
    std::free(host);
    const xcb_atom_t selection =
        internAtom(connection, QByteArrayLiteral("_NET_WM_CM_S") + QByteArray::number(screen));
    return selection != XCB_ATOM_NONE && selectionOwner(connection, selection) != XCB_NONE;
}

std::unique_ptr<X11Watch> X11Watch::start(QWidget &window,
                                          std::function<void(bool)> compositorChanged)
{
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return nullptr;
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_window_t root = rootOf(connection, id);
    const xcb_atom_t selection =
        internAtom(connection, QByteArrayLiteral("_NET_WM_CM_S") +
                                   QByteArray::number(screenNumber(connection, root)));
    // The toolkit has set up XFixes on this connection (it watches the clipboard with it).
    const xcb_query_extension_reply_t *xfixes = xcb_get_extension_data(connection, &xcb_xfixes_id);
    std::uint8_t selectionEvent = 0;
    if (selection != XCB_ATOM_NONE && xfixes && xfixes->present) {
        selectionEvent =
            static_cast<std::uint8_t>(xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY);
        xcb_xfixes_select_selection_input(
            connection, id, selection,
            XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    }
    // Asked after the selection is watched, so that no change falls between the two.
    const bool compositor =
        selection != XCB_ATOM_NONE && selectionOwner(connection, selection) != XCB_NONE;
    std::unique_ptr<X11Watch> watch(new X11Watch(id, root, selection, selectionEvent, compositor,
                                                 std::move(compositorChanged)));
    QCoreApplication::instance()->installNativeEventFilter(watch.get());
    return watch;
}

X11Watch::X11Watch(std::uint32_t window, std::uint32_t root, std::uint32_t selection,
                   std::uint8_t selectionEvent, bool compositor,
                   std::function<void(bool)> compositorChanged)
    : m_window(window), m_root(root), m_selection(selection), m_selectionEvent(selectionEvent),
      m_compositor(compositor), m_compositorChanged(std::move(compositorChanged))
{}

X11Watch::~X11Watch()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
}

bool X11Watch::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    const std::uint8_t type = event->response_type & 0x7f;
    if (type == XCB_CONFIGURE_NOTIFY) {
        const auto *configure = reinterpret_cast<const xcb_configure_notify_event_t *>(event);
        if (configure->window == m_window) {
            m_border = configure->border_width;
            // A window manager's own (synthetic) event gives the place in root coordinates, as
            // does the server's for a window that is not reparented into a frame; the corner is
            // the border's.
            if ((event->response_type & 0x80) || m_parentIsRoot)
                m_reported = QPoint(configure->x + m_border, configure->y + m_border);
        }
        return false;
    }
    if (type == XCB_REPARENT_NOTIFY) {
        const auto *reparent = reinterpret_cast<const xcb_reparent_notify_event_t *>(event);
        if (reparent->window == m_window)
            m_parentIsRoot = reparent->parent == m_root;
        return false;
    }
    if (m_selectionEvent != 0 && type == m_selectionEvent) {
        const auto *notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t *>(event);
        if (notify->selection != m_selection)
            return false;
        const bool compositor = notify->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER &&
                                notify->owner != XCB_NONE;
        if (compositor != m_compositor) {
            m_compositor = compositor;
            m_compositorChanged(compositor);
        }
        return true;
    }
    return false;
}

std::optional<QPoint> x11InsidePosition(QWidget &window)
{
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return std::nullopt;
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_translate_coordinates_reply_t *reply = xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, id, root, 0, 0), nullptr);
    if (!reply)
        return std::nullopt;
    const QPoint inside(reply->dst_x, reply->dst_y);
    std::free(reply);
    return inside;
}

bool x11MoveInside(QWidget &window, QPoint inside, int border)
{
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return false;
    const std::uint32_t values[] = {static_cast<std::uint32_t>(inside.x() - border),
                                    static_cast<std::uint32_t>(inside.y() - border)};
    xcb_configure_window(connection, static_cast<xcb_window_t>(window.winId()),
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
    xcb_flush(connection);
    return true;
}

namespace {

// The window that the root's property of that name gives, or none.
xcb_window_t windowProperty(xcb_connection_t *connection, xcb_window_t root, const char *name)
{
    const xcb_atom_t atom = internAtom(connection, name);
    if (atom == XCB_ATOM_NONE)
        return XCB_NONE;
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
    const xcb_window_t window =
        reply && reply->format == 32 && reply->type == XCB_ATOM_WINDOW &&
                xcb_get_property_value_length(reply) == 4
            ? *static_cast<const xcb_window_t *>(xcb_get_property_value(reply))
            : xcb_window_t{XCB_NONE};
    std::free(reply);
    return window;
}

} // namespace

bool x11TakeFocusKeptByWindowManager(QWidget &window, std::uint32_t time)
{
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return false;
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_window_t root = rootOf(connection, id);
    if (windowProperty(connection, root, "_NET_ACTIVE_WINDOW") != id)
        return false;
    const xcb_window_t manager = windowProperty(connection, root, "_NET_SUPPORTING_WM_CHECK");
    xcb_get_input_focus_reply_t *focus =
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    const bool keptByManager = focus && manager != XCB_NONE && focus->focus == manager;
    std::free(focus);
    if (!keptByManager)
        return false;
    xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, id, time);
    xcb_flush(connection);
    return true;
}

std::optional<int> x11LatinLetter(std::uint32_t keycode)
{
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return std::nullopt;
    // The keymap as the server has it now: layouts change while the program runs (setxkbmap, a
    // desktop's keyboard settings), and this is asked only for keys that give no Latin letter.
    const std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context(
        xkb_context_new(XKB_CONTEXT_NO_DEFAULT_INCLUDES), &xkb_context_unref);
    if (!context)
        return std::nullopt;
    if (!xkb_x11_setup_xkb_extension(
            connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
            XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr))
        return std::nullopt;
    const std::int32_t device = xkb_x11_get_core_keyboard_device_id(connection);
    if (device < 0)
        return std::nullopt;
    const std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> keymap(
        xkb_x11_keymap_new_from_device(context.get(), connection, device,
                                       XKB_KEYMAP_COMPILE_NO_FLAGS),
        &xkb_keymap_unref);
    return latinLetter(keymap.get(), keycode);
}

void keepOutOfTaskbarAndPager(QWidget &window)
{
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return;
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_atom_t state = internAtom(connection, "_NET_WM_STATE");
    if (state == XCB_ATOM_NONE)
        return;

    std::vector<xcb_atom_t> states;
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, id, state, XCB_ATOM_ATOM, 0, 1024), nullptr);
    if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
        const auto *values = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
        states.assign(values, values + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    for (const char *name : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}) {
        const xcb_atom_t wanted = internAtom(connection, name);
        if (wanted != XCB_ATOM_NONE &&
            std::find(states.begin(), states.end(), wanted) == states.end())
            states.push_back(wanted);
    }
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(states.size()), states.data());
    xcb_flush(connection);
}

namespace {

// Whether the server takes window's pixels as 32-bit words, red, green and blue from the most
// significant byte down below alpha, in the byte order of this machine: the layout of the
// toolkit's 32-bit pictures, which then go to the server as they are.
bool takesToolkitPixels(xcb_connection_t *connection, xcb_window_t window, std::uint8_t depth)
{
    const xcb_setup_t *setup = xcb_get_setup(connection);
    const bool littleEndian = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
    if ((setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST) != littleEndian)
        return false;
    bool wordPixels = false;
    for (auto format = xcb_setup_pixmap_formats_iterator(setup); format.rem;
         xcb_format_next(&format))
        if (format.data->depth == depth)
            wordPixels = format.data->bits_per_pixel == 32;
    if (!wordPixels)
        return false;
    xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, window), nullptr);
    if (!attributes)
        return false;
    const xcb_visualid_t visual = attributes->visual;
    std::free(attributes);
    for (auto screen = xcb_setup_roots_iterator(setup); screen.rem; xcb_screen_next(&screen))
        for (auto depths = xcb_screen_allowed_depths_iterator(screen.data); depths.rem;
             xcb_depth_next(&depths))
            for (auto type = xcb_depth_visuals_iterator(depths.data); type.rem;
                 xcb_visualtype_next(&type))
                if (type.data->visual_id == visual)
                    return type.data->red_mask == 0xff0000u && type.data->green_mask == 0xff00u &&
                           type.data->blue_mask == 0xffu;
    return false;
}

} // namespace

namespace {

// Memory shared with the X server, holding one image.
struct SharedMemory
{
    xcb_connection_t *connection = nullptr;
    xcb_shm_seg_t segment = 0;
    uchar *address = nullptr;
    std::size_t size = 0;
    // Whether the server makes pixmaps whose pixels are this memory itself.
    bool serverPixmaps = false;
};

// The images in memory shared with the server now (the program has one at a time, two at most).
std::vector<SharedMemory *> &sharedMemories()
{
    static std::vector<SharedMemory *> all;
    return all;
}

// Ends the program's share of the memory once no image is left in it. The server keeps its own
// for as long as a pixmap made of it lives.
void releaseSharedMemory(void *info)
{
    auto *memory = static_cast<SharedMemory *>(info);
    auto &all = sharedMemories();
    all.erase(std::remove(all.begin(), all.end(), memory), all.end());
    if (x11Connection() == memory->connection) {
        xcb_shm_detach(memory->connection, memory->segment);
        xcb_flush(memory->connection);
    }
    ::munmap(memory->address, memory->size);
    delete memory;
}

// The shared memory that holds all of pixels, rows as the server lays them out; none where they
// are elsewhere.
const SharedMemory *sharedMemoryOf(xcb_connection_t *connection, const QImage &pixels)
{
    const uchar *bits = pixels.constBits();
    if (pixels.bytesPerLine() != pixels.width() * 4)
        return nullptr;
    for (const SharedMemory *memory : sharedMemories())
        if (memory->connection == connection && bits >= memory->address &&
            bits + pixels.sizeInBytes() <= memory->address + memory->size)
            return memory;
    return nullptr;
}

// Whether the server takes memory passed as a file descriptor (MIT-SHM 1.2), and makes pixmaps
// of it: only through a local socket, the one kind that carries file descriptors.
std::optional<bool> serverPixmapsOfSharedMemory(xcb_connection_t *connection)
{
    sockaddr_storage address = {};
    socklen_t length = sizeof address;
    if (::getsockname(xcb_get_file_descriptor(connection), reinterpret_cast<sockaddr *>(&address),
                      &length) != 0 ||
        address.ss_family != AF_UNIX)
        return std::nullopt;
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(connection, &xcb_shm_id);
    if (!extension || !extension->present)
        return std::nullopt;
    xcb_shm_query_version_reply_t *version =
        xcb_shm_query_version_reply(connection, xcb_shm_query_version(connection), nullptr);
    if (!version)
        return std::nullopt;
    const bool fds =
        version->major_version > 1 || (version->major_version == 1 && version->minor_version >= 2);
    const bool pixmaps =
        version->shared_pixmaps && version->pixmap_format == XCB_IMAGE_FORMAT_Z_PIXMAP;
    std::free(version);
    if (!fds)
        return std::nullopt;
    return pixmaps;
}

} // namespace

QImage x11SharedImage(QSize size, QImage::Format format)
{
    xcb_connection_t *connection = x11Connection();
    if (!connection || size.isEmpty() || size.width() > largestSide ||
        size.height() > largestSide || QImage::toPixelFormat(format).bitsPerPixel() != 32)
        return {};
    const std::optional<bool> serverPixmaps = serverPixmapsOfSharedMemory(connection);
    if (!serverPixmaps)
        return {};
    const std::size_t bytes =
        static_cast<std::size_t>(size.width()) * static_cast<std::size_t>(size.height()) * 4;
    const int fd = ::memfd_create("picwnd-picture", MFD_CLOEXEC);
    if (fd < 0)
        return {};
    void *address = ::ftruncate(fd, static_cast<off_t>(bytes)) == 0
                        ? ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                        : MAP_FAILED;
    if (address == MAP_FAILED) {
        ::close(fd);
        return {};
    }
    // xcb closes the descriptor once it has sent it.
    const xcb_shm_seg_t segment = xcb_generate_id(connection);
    if (xcb_generic_error_t *error =
            xcb_request_check(connection, xcb_shm_attach_fd_checked(connection, segment, fd, 0))) {
        std::free(error);
        ::munmap(address, bytes);
        return {};
    }
    auto *memory =
        new SharedMemory{connection, segment, static_cast<uchar *>(address), bytes, *serverPixmaps};
    sharedMemories().push_back(memory);
    return QImage(memory->address, size.width(), size.height(), size.width() * 4, format,
                  &releaseSharedMemory, memory);
}

namespace {

// A pixmap of window's depth with pixels (premultiplied ARGB or RGB32) in it; none where the
// server cannot make it. Pixels in memory shared with the server go without a copy through the
// socket, and where the server can, the pixmap is that memory.
xcb_pixmap_t uploadPixels(xcb_connection_t *connection, xcb_window_t window, std::uint8_t depth,
                          const QImage &pixels)
{
    const auto width = static_cast<std::uint16_t>(pixels.width());
    const auto height = static_cast<std::uint16_t>(pixels.height());
    const SharedMemory *memory = sharedMemoryOf(connection, pixels);
    const auto offset =
        memory ? static_cast<std::uint32_t>(pixels.constBits() - memory->address) : 0u;
    if (memory && memory->serverPixmaps) {
        const xcb_pixmap_t pixmap = xcb_generate_id(connection);
        xcb_generic_error_t *error = xcb_request_check(
            connection, xcb_shm_create_pixmap_checked(connection, pixmap, window, width, height,
                                                      depth, memory->segment, offset));
        if (!error)
            return pixmap;
        std::free(error);
    }
    const xcb_pixmap_t pixmap = xcb_generate_id(connection);
    if (xcb_generic_error_t *error =
            xcb_request_check(connection, xcb_create_pixmap_checked(connection, depth, pixmap,
                                                                    window, width, height))) {
        std::free(error);
        return XCB_NONE;
    }
    const xcb_gcontext_t gc = xcb_generate_id(connection);
    xcb_create_gc(connection, gc, pixmap, 0, nullptr);
    if (memory) {
        xcb_shm_put_image(connection, pixmap, gc, width, height, 0, 0, width, height, 0, 0, depth,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, 0, memory->segment, offset);
        xcb_free_gc(connection, gc);
        return pixmap;
    }
    const std::size_t rowBytes = static_cast<std::size_t>(pixels.bytesPerLine());
    const std::size_t perRequest = rowsPerRequest(connection, rowBytes);
    for (int y = 0; y < pixels.height();) {
        const int rows = static_cast<int>(
            std::min<std::size_t>(perRequest, static_cast<std::size_t>(pixels.height() - y)));
        xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, width,
                      static_cast<std::uint16_t>(rows), 0, static_cast<std::int16_t>(y), 0, depth,
                      static_cast<std::uint32_t>(rowBytes * static_cast<std::size_t>(rows)),
                      pixels.constScanLine(y));
        y += rows;
    }
    xcb_free_gc(connection, gc);
    return pixmap;
}

// Premultiplied, as the server takes pixels with alpha; the cut-out pixels are then 0, clear.
// Without alpha the server takes the low 24 bits of the same words: the opaque pixels' own
// colours, and the cut-out ones black until they are painted white. Pictures in either layout go
// as they are, without a copy.
QImage serverPixels(const QImage &picture)
{
    return picture.format() == QImage::Format_ARGB32_Premultiplied ||
                   picture.format() == QImage::Format_RGB32
               ? picture
               : picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The first pixel, row by row, whose bit in kept (Format_MonoLSB) is clear; nothing where all are
// set.
std::optional<QPoint> firstClearBit(const QImage &kept)
{
    for (int y = 0; y < kept.height(); ++y) {
        const uchar *bits = kept.constScanLine(y);
        for (int x = 0; x < kept.width(); x += 8) {
            if (bits[x / 8] == 0xff)
                continue;
            for (int bit = x; bit < std::min(x + 8, kept.width()); ++bit)
                if (kept.pixelIndex(bit, y) == 0)
                    return QPoint(bit, y);
        }
    }
    return std::nullopt;
}

// Whether a pixel is what the cut-out pixels are painted: opaque white or clear. Without alpha
// the server takes the colour alone.
bool cutPixelIs(QRgb pixel, bool white, bool opaque)
{
    const QRgb wanted = white ? 0xffffffffu : 0u;
    const QRgb mask = opaque ? 0xffffffu : 0xffffffffu;
    return (pixel & mask) == (wanted & mask);
}

} // namespace

std::unique_ptr<X11Picture> X11Picture::show(QWidget &window, const QImage &picture,
                                             const QImage &kept, bool white, const QImage &original)
{
    xcb_connection_t *connection = x11Connection();
    if (!connection || picture.isNull() || picture.width() > largestSide ||
        picture.height() > largestSide)
        return nullptr;
    const auto id = static_cast<xcb_window_t>(window.winId());
    xcb_get_geometry_reply_t *geometry =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr);
    if (!geometry)
        return nullptr;
    const std::uint8_t depth = geometry->depth;
    std::free(geometry);
    if ((depth != 24 && depth != 32) || !takesToolkitPixels(connection, id, depth))
        return nullptr;

    std::unique_ptr<X11Picture> shown(new X11Picture);
    shown->m_connection = connection;
    shown->m_window = id;
    shown->m_opaque = depth == 24;
    shown->m_size = picture.size();
    const QImage pixels = serverPixels(picture);
    shown->m_picture = uploadPixels(connection, id, depth, pixels);
    if (shown->m_picture == XCB_NONE)
        return nullptr;
    // The picture at its own size, where the window shows it at another.
    if (!original.isNull()) {
        shown->m_original = uploadPixels(connection, id, depth, serverPixels(original));
        if (shown->m_original == XCB_NONE)
            return nullptr;
        shown->m_originalSize = original.size();
    } else {
        shown->m_originalSize = picture.size();
    }
    // The cut-out pixels, for painting them white or clear.
    QImage cut = kept.copy();
    cut.invertPixels();
    shown->m_cut = uploadBitmap(connection, id, picture.size(), cut);
    cut = QImage();
    if (shown->m_cut == XCB_NONE)
        return nullptr;
    shown->m_gc = xcb_generate_id(connection);
    xcb_create_gc(connection, shown->m_gc, shown->m_picture, 0, nullptr);
    // The cut-out pixels are painted only where the picture does not have them as they are to be
    // (all alike: opaque white where they are left as they were, clear where they were cut out).
    if (const std::optional<QPoint> at = firstClearBit(kept);
        at && !cutPixelIs(pixels.pixel(*at), white || shown->m_opaque, shown->m_opaque))
        shown->setWhite(white);
    xcb_change_window_attributes(connection, id, XCB_CW_BACK_PIXMAP, &shown->m_picture);
    xcb_clear_area(connection, 0, id, 0, 0, 0, 0);
    xcb_flush(connection);
    return shown;
}

X11Picture::~X11Picture()
{
    if (m_gc != XCB_NONE)
        xcb_free_gc(m_connection, m_gc);
    for (const xcb_pixmap_t pixmap : {m_picture, m_original, m_cut})
        if (pixmap != XCB_NONE)
            xcb_free_pixmap(m_connection, pixmap);
    if (x11Connection() == m_connection)
        xcb_flush(m_connection);
}

void X11Picture::setWhite(bool white)
{
    // Without alpha the cut-out pixels cannot be clear: white, and cut out by the shape alone.
    white = white || m_opaque;
    const std::uint32_t values[] = {white ? 0xffffffffu : 0u, XCB_FILL_STYLE_STIPPLED, m_cut};
    xcb_change_gc(m_connection, m_gc, XCB_GC_FOREGROUND | XCB_GC_FILL_STYLE | XCB_GC_STIPPLE,
                  values);
    const xcb_rectangle_t all = {0, 0, static_cast<std::uint16_t>(m_size.width()),
                                 static_cast<std::uint16_t>(m_size.height())};
    xcb_poly_fill_rectangle(m_connection, m_picture, m_gc, 1, &all);
    xcb_clear_area(m_connection, 0, m_window, 0, 0, 0, 0);
    xcb_flush(m_connection);
}

void X11Picture::repaint(const QRect &area)
{
    const QRect clipped = area.intersected(QRect(QPoint(), m_size));
    if (clipped.isEmpty())
        return;
    xcb_clear_area(m_connection, 0, m_window, static_cast<std::int16_t>(clipped.x()),
                   static_cast<std::int16_t>(clipped.y()),
                   static_cast<std::uint16_t>(clipped.width()),
                   static_cast<std::uint16_t>(clipped.height()));
    xcb_flush(m_connection);
}

QImage X11Picture::original(const QImage &kept) const
{
    const xcb_pixmap_t source = m_original != XCB_NONE ? m_original : m_picture;
    QImage pixels(m_originalSize,
                  m_opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    if (pixels.isNull())
        return {};
    const std::size_t rowBytes = static_cast<std::size_t>(pixels.bytesPerLine());
    const std::size_t perRequest = rowsPerRequest(m_connection, rowBytes);
    for (int y = 0; y < pixels.height();) {
        const int rows = static_cast<int>(
            std::min<std::size_t>(perRequest, static_cast<std::size_t>(pixels.height() - y)));
        xcb_get_image_reply_t *reply = xcb_get_image_reply(
            m_connection,
            xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, source, 0,
                          static_cast<std::int16_t>(y), static_cast<std::uint16_t>(pixels.width()),
                          static_cast<std::uint16_t>(rows), ~0u),
            nullptr);
        if (!reply || static_cast<std::size_t>(xcb_get_image_data_length(reply)) <
                          rowBytes * static_cast<std::size_t>(rows)) {
            std::free(reply);
            return {};
        }
        std::memcpy(pixels.scanLine(y), xcb_get_image_data(reply),
                    rowBytes * static_cast<std::size_t>(rows));
        std::free(reply);
        y += rows;
    }
    // The cut-out pixels as the picture had them, opaque white, whether they are white or clear
    // on the server now; without alpha, every pixel opaque.
    for (int y = 0; y < pixels.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(pixels.scanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            if (kept.pixelIndex(x, y) == 0)
                row[x] = 0xffffffffu;
            else if (m_opaque)
                row[x] |= 0xff000000u;
        }
    }
    return pixels;
}
