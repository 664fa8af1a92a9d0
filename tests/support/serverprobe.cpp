// SPDX-License-Identifier: MIT
#include "serverprobe.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

// xcb_connect hands back a connection object even when it fails, so it is disconnected here. The
// object then stays unconnected and has no thread, and longestWait() stays zero.
ServerProbe::ServerProbe(const QString &display)
{
    xcb_connection_t *connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return;
    }
    m_connected = true;
    m_thread = std::thread([this, connection] { run(connection); });
}

ServerProbe::~ServerProbe()
{
    // The loop sees m_stop at its next check: after the reply it is waiting for and the 5 ms
    // sleep. The join waits that long.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

std::chrono::milliseconds ServerProbe::longestWait() const
{
    Clock::rep longest = m_longest;
    // A question still waiting counts with its age so far, so a server that is frozen right now
    // shows up before it answers. asked is read once, so the test and the subtraction see the same
    // value.
    if (const Clock::rep asked = m_asked; asked != 0)
        longest = std::max(longest, Clock::now().time_since_epoch().count() - asked);
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::duration(longest));
}

void ServerProbe::run(void *opaque)
{
    auto *connection = static_cast<xcb_connection_t *>(opaque);
    while (!m_stop && !xcb_connection_has_error(connection)) {
        const Clock::rep asked = Clock::now().time_since_epoch().count();
        m_asked = asked;
        // The reply is thrown away; only the time the round trip took matters.
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        const Clock::rep waited = Clock::now().time_since_epoch().count() - asked;
        m_asked = 0;
        m_longest = std::max<Clock::rep>(m_longest, waited);
        // The sampling interval, not a wait for anything.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    xcb_disconnect(connection);
}
