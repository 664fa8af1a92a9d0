// SPDX-License-Identifier: MIT
#include "layershell.h"

#include <QMargins>
#include <QWindow>

#ifdef PICWND_LAYER_SHELL
#include "latinletter.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <LayerShellQt/window.h>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>
#endif

bool waylandOffersLayerShell()
{
#ifdef PICWND_LAYER_SHELL
    // A connection of its own, separate from the toolkit's and closed again before returning;
    // nullptr makes libwayland take the display that WAYLAND_DISPLAY names.
    wl_display *display = wl_display_connect(nullptr);
    if (!display)
        return false;
    bool offered = false;
    wl_registry *registry = wl_display_get_registry(display);
    // Static, so that it outlives the call while the registry proxy may still use it. The lambdas
    // capture nothing and so convert to the plain function pointers the struct holds. Only an
    // announced global counts; a removed one is ignored.
    static const wl_registry_listener listener = {
        [](void *data, wl_registry *, std::uint32_t, const char *interface, std::uint32_t) {
            if (std::strcmp(interface, "zwlr_layer_shell_v1") == 0)
                *static_cast<bool *>(data) = true;
        },
        [](void *, wl_registry *, std::uint32_t) {}};
    wl_registry_add_listener(registry, &listener, &offered);
    // One roundtrip is enough: the compositor announces every global in reply to get_registry
    // before it answers the roundtrip's sync, so offered is final here.
    wl_display_roundtrip(display);
    // The proxy goes before its display is disconnected.
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return offered;
#else
    return false;
#endif
}

namespace {

// Set only by useLayerShell, and only in a layer-shell build, so in other builds layerShellChosen
// is always false.
bool chosen = false;

} // namespace

void useLayerShell()
{
#ifdef PICWND_LAYER_SHELL
    chosen = true;
#endif
}

bool layerShellChosen()
{
    return chosen;
}

void makeLayerSurface(QWindow &window, const QMargins &margins)
{
#ifdef PICWND_LAYER_SHELL
    LayerShellQt::Window *surface = LayerShellQt::Window::get(&window);
    // Where LayerShellQt gives no object for this window, none of the settings below are made.
    if (!surface)
        return;
    surface->setScope(QStringLiteral("picwnd"));
    surface->setLayer(LayerShellQt::Window::LayerOverlay);
    // Two adjacent anchors: the surface keeps its own size, and the margins' top and left are its
    // offsets from that corner.
    surface->setAnchors(LayerShellQt::Window::Anchors(LayerShellQt::Window::AnchorTop) |
                        LayerShellQt::Window::AnchorLeft);
    // Placed by its margins alone, not pushed aside by panels.
    surface->setExclusiveZone(-1);
    // Exclusive would take the keyboard from every other program.
    surface->setKeyboardInteractivity(LayerShellQt::Window::KeyboardInteractivityOnDemand);
    // Margins count only along anchored edges, so they are set after the anchors.
    surface->setMargins(margins);
#else
    Q_UNUSED(window);
    Q_UNUSED(margins);
#endif
}

void setLayerSurfaceMargins(QWindow &window, const QMargins &margins)
{
#ifdef PICWND_LAYER_SHELL
    // Only the margins change; layer, anchors and keyboard setting stay as makeLayerSurface left
    // them.
    if (LayerShellQt::Window *surface = LayerShellQt::Window::get(&window))
        surface->setMargins(margins);
#else
    Q_UNUSED(window);
    Q_UNUSED(margins);
#endif
}

#ifdef PICWND_LAYER_SHELL
// A keyboard of the program's own on the toolkit's seat, on an event queue of its own, which
// is read only for its keymaps (the compositor sends one as the keyboard is made, and again on
// every change of layout).
struct WaylandKeymap::State
{
    wl_display *display = nullptr;
    wl_event_queue *queue = nullptr;
    wl_seat *seat = nullptr;
    wl_keyboard *keyboard = nullptr;
    xkb_context *context = nullptr;
    xkb_keymap *keymap = nullptr;

    // Undone in reverse order of making: the keymap before its context, the keyboard before the
    // seat wrapper it came from, and the queue last, once no proxy is left on it. display belongs
    // to the toolkit and is not disconnected.
    ~State()
    {
        if (keymap)
            xkb_keymap_unref(keymap);
        if (context)
            xkb_context_unref(context);
        if (keyboard)
            wl_keyboard_destroy(keyboard);
        if (seat)
            wl_proxy_wrapper_destroy(seat);
        if (queue)
            wl_event_queue_destroy(queue);
    }

    // Owns fd on every path: it is closed after mapping, and also when the format is not XKB text
    // or the mapping fails.
    void takeKeymap(std::uint32_t format, int fd, std::uint32_t size)
    {
        if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
            void *text = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
            if (text != MAP_FAILED) {
                // The text is unmapped right after compiling, because the compiled keymap does not
                // refer back to it.
                xkb_keymap *made = xkb_keymap_new_from_string(
                    context, static_cast<const char *>(text), XKB_KEYMAP_FORMAT_TEXT_V1,
                    XKB_KEYMAP_COMPILE_NO_FLAGS);
                ::munmap(text, size);
                // A keymap that fails to compile leaves the previous one in place, so latinLetter
                // keeps answering from the last good layout.
                if (made) {
                    if (keymap)
                        xkb_keymap_unref(keymap);
                    keymap = made;
                }
            }
        }
        ::close(fd);
    }
};

std::unique_ptr<WaylandKeymap> WaylandKeymap::start()
{
    // nullptr without a QGuiApplication, or under any platform plugin other than Wayland.
    auto *wayland =
        qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QWaylandApplication>() : nullptr;
    if (!chosen || !wayland || !wayland->display() || !wayland->seat())
        return nullptr;
    // From here on, an early return frees whatever has been made so far, through ~State.
    auto state = std::make_unique<State>();
    state->display = wayland->display();
    state->context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    state->queue = wl_display_create_queue(state->display);
    // A wrapper rather than the toolkit's seat itself: moving the wrapper onto queue leaves the
    // toolkit's seat and its events on the toolkit's queue, while the keyboard made from the
    // wrapper joins queue.
    state->seat = static_cast<wl_seat *>(wl_proxy_create_wrapper(wayland->seat()));
    if (!state->context || !state->queue || !state->seat)
        return nullptr;
    wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(state->seat), state->queue);
    // A second wl_keyboard on the same seat. The compositor sends it keymaps and key events as it
    // sends the toolkit's keyboard; the key events are left unread until latinLetter drains them.
    state->keyboard = wl_seat_get_keyboard(state->seat);
    // All six slots are filled, because libwayland calls a slot without checking it for null; only
    // the keymap slot does anything.
    static const wl_keyboard_listener listener = {
        [](void *data, wl_keyboard *, std::uint32_t format, std::int32_t fd, std::uint32_t size) {
            static_cast<State *>(data)->takeKeymap(format, fd, size);
        },
        [](void *, wl_keyboard *, std::uint32_t, wl_surface *, wl_array *) {},
        [](void *, wl_keyboard *, std::uint32_t, wl_surface *) {},
        [](void *, wl_keyboard *, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {},
        [](void *, wl_keyboard *, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
           std::uint32_t) {},
        [](void *, wl_keyboard *, std::int32_t, std::int32_t) {}};
    wl_keyboard_add_listener(state->keyboard, &listener, state.get());
    // Dispatches this queue alone, so a keymap sent on making the keyboard is taken before start
    // returns, and the toolkit's queue is left alone.
    wl_display_roundtrip_queue(state->display, state->queue);
    // new, not make_unique, because the constructor is private.
    return std::unique_ptr<WaylandKeymap>(new WaylandKeymap(std::move(state)));
}

WaylandKeymap::WaylandKeymap(std::unique_ptr<State> state) : m_state(std::move(state)) {}

WaylandKeymap::~WaylandKeymap() = default;

std::optional<int> WaylandKeymap::latinLetter(std::uint32_t keycode)
{
    // The events since the last key: a new keymap among them, and the keys themselves, which
    // the toolkit has handled already.
    wl_display_dispatch_queue_pending(m_state->display, m_state->queue);
    // Nothing is read from the socket here: the toolkit's own reading sorts events onto this queue
    // too. The leading :: calls the free function of the same name, which gives nothing while no
    // keymap has come.
    return ::latinLetter(m_state->keymap, keycode);
}
#else
struct WaylandKeymap::State
{};

// Without layer-shell there is no keymap of its own, so start gives nothing and every key gives no
// letter.
std::unique_ptr<WaylandKeymap> WaylandKeymap::start()
{
    return nullptr;
}

WaylandKeymap::WaylandKeymap(std::unique_ptr<State> state) : m_state(std::move(state)) {}

WaylandKeymap::~WaylandKeymap() = default;

std::optional<int> WaylandKeymap::latinLetter(std::uint32_t)
{
    return std::nullopt;
}
#endif
