// SPDX-License-Identifier: MIT
#include "layershell.h"

#include <QMargins>
#include <QWindow>

#ifdef PICWND_LAYER_SHELL
#include <LayerShellQt/shell.h>
#include <LayerShellQt/window.h>
#include <cstdint>
#include <cstring>
#include <wayland-client.h>
#endif

bool waylandOffersLayerShell()
{
#ifdef PICWND_LAYER_SHELL
    wl_display *display = wl_display_connect(nullptr);
    if (!display)
        return false;
    bool offered = false;
    wl_registry *registry = wl_display_get_registry(display);
    static const wl_registry_listener listener = {
        [](void *data, wl_registry *, std::uint32_t, const char *interface, std::uint32_t) {
            if (std::strcmp(interface, "zwlr_layer_shell_v1") == 0)
                *static_cast<bool *>(data) = true;
        },
        [](void *, wl_registry *, std::uint32_t) {}};
    wl_registry_add_listener(registry, &listener, &offered);
    wl_display_roundtrip(display);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return offered;
#else
    return false;
#endif
}

namespace {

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
    if (!surface)
        return;
    surface->setScope(QStringLiteral("picwnd"));
    surface->setLayer(LayerShellQt::Window::LayerOverlay);
    surface->setAnchors(LayerShellQt::Window::Anchors(LayerShellQt::Window::AnchorTop) |
                        LayerShellQt::Window::AnchorLeft);
    // Placed by its margins alone, not pushed aside by panels.
    surface->setExclusiveZone(-1);
    // Exclusive would take the keyboard from every other program.
    surface->setKeyboardInteractivity(LayerShellQt::Window::KeyboardInteractivityOnDemand);
    surface->setMargins(margins);
#else
    Q_UNUSED(window);
    Q_UNUSED(margins);
#endif
}

void setLayerSurfaceMargins(QWindow &window, const QMargins &margins)
{
#ifdef PICWND_LAYER_SHELL
    if (LayerShellQt::Window *surface = LayerShellQt::Window::get(&window))
        surface->setMargins(margins);
#else
    Q_UNUSED(window);
    Q_UNUSED(margins);
#endif
}
