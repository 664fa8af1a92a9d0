// SPDX-License-Identifier: MIT
#pragma once

#include <QGuiApplication>
#include <QPoint>
#include <QRect>
#include <QScreen>
#include <QSize>

// What the benchmark's own Qt windows do as picwnd does, so that the X server's work for them is
// the same.

// Where picwnd appears: centred on the screen. Moving a shaped window costs the X server more or
// less depending on where it is.
[[nodiscard]] inline QPoint centredOnScreen(QSize size)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().center() - QRect(QPoint(), size).center() : QPoint();
}

// picwnd's keys: D moves the window one pixel right, A one pixel left, X quits. Returns the step
// for the key, or a null point.
[[nodiscard]] inline QPoint stepOnKey(int key)
{
    if (key == Qt::Key_X)
        QGuiApplication::quit();
    return key == Qt::Key_D ? QPoint(1, 0) : key == Qt::Key_A ? QPoint(-1, 0) : QPoint();
}
