// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>

class QProcess;

// How long a display, a window manager, a compositor or a desktop may take to come up.
inline constexpr int startTimeoutMs = 30000;

// Reads what process writes to fd (a pipe or a datagram socket) until it has said end; returns
// all it said, or nothing when the process ends first or nothing ends it within timeoutMs.
[[nodiscard]] QByteArray waitForMessage(int fd, const QProcess &process, const QByteArray &end,
                                        int timeoutMs = startTimeoutMs);
