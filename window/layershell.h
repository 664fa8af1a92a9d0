// SPDX-License-Identifier: MIT
#pragma once

// The window as a layer-shell surface (zwlr_layer_shell_v1) on Wayland compositors that offer
// the protocol: on the overlay layer, above ordinary windows, anchored to the top-left corner of
// an output and placed by its margins, which the program may change at any time. Built with
// KDE's LayerShellQt where the system has it for Qt 6 (Debian 13 does, Debian 12 only for Qt 5);
// without it, the program runs through XWayland on every Wayland desktop.

// Whether the compositor that WAYLAND_DISPLAY names offers layer-shell; false without it, or
// where the program is built without layer-shell.
[[nodiscard]] bool waylandOffersLayerShell();

// Has the toolkit make its windows layer-shell surfaces; before the application object exists.
void useLayerShell();
