/*
 * Runs a listener that accepts connections and reads whatever they send without ever replying, on
 * a thread that the constructor starts and the destructor stops. The two counters are the only
 * state the thread shares with the test's thread; m_lock guards them and m_changed wakes any
 * waiter after each change. The destructor signals the thread through the stop pipe and joins it
 * before closing anything, and the thread closes each connection it accepted.
 */
#include "SilentPeer.h"

#include "Port80.h"

#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <vector>

namespace kestrel::test {

SilentPeer::SilentPeer() : m_listener(listeningSocket("the silent peer", address(), 80)) {
    // The pipe must exist before the thread starts, since run polls its read end. A throwing
    // constructor runs no destructor, so the listener made in the initializer is closed here by
    // hand.
    if (::pipe2(m_stop, O_CLOEXEC) != 0) {
        ::close(m_listener);
        throw std::runtime_error("the silent peer cannot make its stop pipe");
    }
    m_thread = std::thread([this] { run(); });
}

SilentPeer::~SilentPeer() {
    ::write(m_stop[1], "x", 1);
    m_thread.join();
    ::close(m_listener);
    ::close(m_stop[0]);
    ::close(m_stop[1]);
}

int SilentPeer::accepted() const {
    std::lock_guard lock(m_lock);
    return m_accepted;
}

int SilentPeer::closedByClient() const {
    std::lock_guard lock(m_lock);
    return m_closed;
}

bool SilentPeer::waitAccepted(int count, std::chrono::milliseconds wait) {
    std::unique_lock lock(m_lock);
    // The predicate is checked under the lock before any wait, so a count already reached returns
    // true at once; false means the time ran out.
    return m_changed.wait_for(lock, wait, [&] { return m_accepted >= count; });
}

bool SilentPeer::waitClosed(int count, std::chrono::milliseconds wait) {
    std::unique_lock lock(m_lock);
    return m_changed.wait_for(lock, wait, [&] { return m_closed >= count; });
}

// One poll over the stop pipe, the listener and every connection: a request
// is read and dropped, a close is counted.
void SilentPeer::run() {
    // Fixed positions: 0 is the stop pipe, 1 the listener, and each accepted connection is from 2
    // on.
    std::vector<pollfd> waits = {{m_stop[0], POLLIN, 0}, {m_listener, POLLIN, 0}};
    for (;;) {
        if (::poll(waits.data(), waits.size(), -1) < 0)
            continue;
        if (waits[0].revents != 0)
            break;
        for (std::size_t i = 2; i < waits.size();) {
            char buffer[4096];
            // A connection with no event, or one whose recv got bytes (dropped), is kept. recv
            // giving 0 or an error counts as a close. i advances only when nothing is erased,
            // because erase moves the next entry into slot i.
            if (waits[i].revents == 0 || ::recv(waits[i].fd, buffer, sizeof buffer, 0) > 0) {
                ++i;
                continue;
            }
            ::close(waits[i].fd);
            waits.erase(waits.begin() + static_cast<std::ptrdiff_t>(i));
            std::lock_guard lock(m_lock);
            ++m_closed;
            m_changed.notify_all();
        }
        if (waits[1].revents != 0) {
            int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection >= 0) {
                // A new entry has zero revents, so this round's scan never misreads it; the next
                // poll fills it in.
                waits.push_back({connection, POLLIN, 0});
                std::lock_guard lock(m_lock);
                ++m_accepted;
                m_changed.notify_all();
            }
        }
    }
    // Connections still open at stop are closed without being counted as closed by the client.
    for (std::size_t i = 2; i < waits.size(); ++i)
        ::close(waits[i].fd);
}

} // namespace kestrel::test
