// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>

struct xkb_keymap;

// The letter that the key with the XKB key code keycode gives in the first of keymap's layouts
// (groups) where it gives a Latin letter, as the toolkit's key code (Qt::Key_A ... Qt::Key_Z);
// nothing where no layout gives one. A key of a layout for another script (Cyrillic, Greek, ...)
// acts as this letter, as the toolkit's own shortcuts do.
[[nodiscard]] std::optional<int> latinLetter(xkb_keymap *keymap, std::uint32_t keycode);
