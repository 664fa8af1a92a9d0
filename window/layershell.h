// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

// The window as a layer-shell surface (zwlr_layer_shell_v1) on Wayland compositors that offer
// the protocol: on the overlay layer, above ordinary windows, anchored to the top-left corner of
// an output and placed by its margins, which the program may change at any time. Built with
// KDE's LayerShellQt where the system has it for Qt 6 (Debian 13 does, Debian 12 only for Qt 5);
// without it, the program runs through XWayland on every Wayland desktop.

// Whether the compositor that WAYLAND_DISPLAY names offers layer-shell; false without it, or
// where the program is built without layer-shell.
[[nodiscard]] bool waylandOffersLayerShell();

// Makes the program's window a layer-shell surface; before the application object exists.
void useLayerShell();
// Whether it is one.
[[nodiscard]] bool layerShellChosen();

class QMargins;
class QWindow;

// Makes window (created, not yet shown) a surface on the overlay layer, anchored to the top-left
// corner of its screen, taking the keyboard when the compositor gives it (a new surface, a
// click), keeping out of other surfaces' exclusive zones, at margins from that corner.
void makeLayerSurface(QWindow &window, const QMargins &margins);
// Moves such a surface to margins from its screen's top-left corner.
void setLayerSurfaceMargins(QWindow &window, const QMargins &margins);

// The keyboard's layouts as the compositor gives them to the program: the toolkit keeps its own
// to itself.
class WaylandKeymap
{
public:
    // Nothing where the window is no layer-shell surface.
    [[nodiscard]] static std::unique_ptr<WaylandKeymap> start();
    ~WaylandKeymap();
    WaylandKeymap(const WaylandKeymap &) = delete;
    WaylandKeymap &operator=(const WaylandKeymap &) = delete;

    // The Latin letter of the key with the XKB key code keycode (see latinLetter).
    [[nodiscard]] std::optional<int> latinLetter(std::uint32_t keycode);

    struct State;

private:
    explicit WaylandKeymap(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};
