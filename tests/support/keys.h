// SPDX-License-Identifier: MIT
#pragma once

#include <QPoint>
#include <Qt>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

// What each key of the program does, for the tests that press them: the letter (its X keysym
// too), the toolkit's key code, how far it moves the window and how many opacity levels it goes
// up (M) or down (N).
struct KeyEffect
{
    char letter;
    int code;
    QPoint step;
    int opacitySteps;

    // The X keysym of the (lower-case) letter.
    [[nodiscard]] constexpr std::uint32_t keysym() const { return std::uint32_t(letter); }
};

inline constexpr std::array<KeyEffect, 14> keyEffects{{
    {'w', Qt::Key_W, {0, -1}, 0},
    {'a', Qt::Key_A, {-1, 0}, 0},
    {'s', Qt::Key_S, {0, 1}, 0},
    {'d', Qt::Key_D, {1, 0}, 0},
    {'t', Qt::Key_T, {0, -10}, 0},
    {'f', Qt::Key_F, {-10, 0}, 0},
    {'g', Qt::Key_G, {0, 10}, 0},
    {'h', Qt::Key_H, {10, 0}, 0},
    {'i', Qt::Key_I, {0, -20}, 0},
    {'j', Qt::Key_J, {-20, 0}, 0},
    {'k', Qt::Key_K, {0, 20}, 0},
    {'l', Qt::Key_L, {20, 0}, 0},
    {'m', Qt::Key_M, {0, 0}, 1},
    {'n', Qt::Key_N, {0, 0}, -1},
}};

// Keys the program does nothing with and passes on: letters, a space, an arrow and Escape (no
// letter for the last two).
inline constexpr std::array<KeyEffect, 5> passedOnKeys{{
    {'e', Qt::Key_E, {}, 0},
    {'q', Qt::Key_Q, {}, 0},
    {' ', Qt::Key_Space, {}, 0},
    {'\0', Qt::Key_Left, {}, 0},
    {'\0', Qt::Key_Escape, {}, 0},
}};

// The effect of the key with letter, which must be one of keyEffects.
[[nodiscard]] inline const KeyEffect &keyEffect(char letter)
{
    return *std::find_if(keyEffects.begin(), keyEffects.end(),
                         [letter](const KeyEffect &key) { return key.letter == letter; });
}

// The ten opacity levels from full opacity down, as the program holds them: the nearest
// single-precision values of 1, 0.9, ..., 0.1 as repeated subtraction of 0.1f reaches them.
inline constexpr std::array<float, 10> opacityLevels{
    1.0f,         0.899999976f, 0.799999952f, 0.699999928f, 0.599999905f,
    0.499999911f, 0.399999917f, 0.299999923f, 0.199999928f, 0.099999927f};

// What the toolkit writes to _NET_WM_WINDOW_OPACITY for an opacity: the fraction of 0xffffffff,
// rounded to the nearest.
[[nodiscard]] inline std::uint32_t opacityProperty(float opacity)
{
    return static_cast<std::uint32_t>(std::llround(double(opacity) * 0xffffffffu));
}
