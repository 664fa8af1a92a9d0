// SPDX-License-Identifier: MIT
#include "latinletter.h"

#include <Qt>

#include <xkbcommon/xkbcommon.h>

std::optional<int> latinLetter(xkb_keymap *keymap, std::uint32_t keycode)
{
    if (!keymap)
        return std::nullopt;
    const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(keymap, keycode);
    for (xkb_layout_index_t layout = 0; layout < layouts; ++layout) {
        const xkb_keysym_t *symbols = nullptr;
        const int count = xkb_keymap_key_get_syms_by_level(keymap, keycode, layout, 0, &symbols);
        if (count != 1)
            continue;
        const xkb_keysym_t lower = xkb_keysym_to_lower(symbols[0]);
        if (lower >= XKB_KEY_a && lower <= XKB_KEY_z)
            return Qt::Key_A + static_cast<int>(lower - XKB_KEY_a);
    }
    return std::nullopt;
}
