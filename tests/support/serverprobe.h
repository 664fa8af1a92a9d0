// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <thread>

// How long an X server keeps its clients waiting: from construction on, a connection of its own,
// on a thread of its own, asks the server a question that needs an answer (the input focus)
// every few milliseconds and keeps the longest time it waited for one. A server busy with one
// client's work answers no other client: every program on that desktop is frozen meanwhile.
class ServerProbe
{
public:
    explicit ServerProbe(const QString &display);
    ~ServerProbe();
    ServerProbe(const ServerProbe &) = delete;
    ServerProbe &operator=(const ServerProbe &) = delete;

    [[nodiscard]] bool isConnected() const { return m_connected; }
    // The longest wait so far, including a wait still going on.
    [[nodiscard]] std::chrono::milliseconds longestWait() const;

private:
    using Clock = std::chrono::steady_clock;
    void run(void *connection);

    bool m_connected = false;
    std::atomic<bool> m_stop{false};
    std::atomic<Clock::rep> m_asked{0}; // when the question now waiting was asked; 0: none
    std::atomic<Clock::rep> m_longest{0};
    std::thread m_thread;
};
