// SPDX-License-Identifier: MIT
#include "startup.h"

#include <QElapsedTimer>
#include <QProcess>

#include <poll.h>
#include <unistd.h>

QByteArray waitForMessage(int fd, const QProcess &process, const QByteArray &end, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    QByteArray said;
    while (!said.contains(end)) {
        // The process may also die instead; that is looked at again at least every 100 ms.
        if (process.state() == QProcess::NotRunning)
            return {};
        const qint64 left = timeoutMs - timer.elapsed();
        if (left <= 0)
            return {};
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(qMin<qint64>(left, 100))) <= 0)
            continue;
        char buffer[1024];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0)
            said.append(buffer, got);
    }
    return said;
}
