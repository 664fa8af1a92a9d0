// SPDX-License-Identifier: MIT
#pragma once

#include <QPoint>
#include <QtGlobal>

// What a key press does to the picture window. Keys are told apart by their key code alone (the
// code of the upper-case letter, whatever the modifiers), so Shift, Ctrl and Caps Lock make no
// difference.
struct KeyAction
{
    enum Kind { PassOn, Move, RaiseOpacity, LowerOpacity, Quit };

    Kind kind = PassOn;
    QPoint step; // for Move: how far, in pixels; y grows downwards
};

// W/A/S/D move by 1 pixel, T/F/G/H by 10, I/J/K/L by 20 (up, left, down, right in each cluster),
// M and N raise and lower the opacity, X quits; every other key is passed on.
[[nodiscard]] KeyAction keyAction(int key);

// Whether key, a toolkit key code, is a letter beyond Latin-1: one of another script (Cyrillic,
// Greek, ...), which a keyboard layout for that script gives where a Latin layout gives a Latin
// letter. Such a key acts as the key of the user's Latin layout.
[[nodiscard]] bool isLetterOfAnotherScript(int key);

// position + step, each coordinate held within the signed 32-bit range instead of overflowing.
[[nodiscard]] QPoint movedBy(QPoint position, QPoint step);

// X11 window coordinates are signed 16-bit numbers of device pixels, and the toolkit keeps a
// window's place within this limit either side of the origin.
inline constexpr int windowCoordinateLimit = 32767;

// Where the window goes for a stored position, at the window's device pixel ratio: the position
// itself, each coordinate held within windowCoordinateLimit device pixels of the origin. A window
// asked to go further stays at the limit, off the screen as asked, instead of wrapping around
// onto it.
[[nodiscard]] QPoint reachablePosition(QPoint position, qreal ratio);
