// SPDX-License-Identifier: MIT
#include "layershell.h"

#ifdef PICWND_LAYER_SHELL
#include <LayerShellQt/shell.h>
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

void useLayerShell()
{
#ifdef PICWND_LAYER_SHELL
    LayerShellQt::Shell::useLayerShell();
#endif
}
