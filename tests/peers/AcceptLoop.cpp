/*
 * Runs accept() on a listening socket in a thread of its own and hands each connection to the
 * handler in turn. A byte written to the stop pipe wakes the poll so stop() can end the thread.
 * Connections the handler keeps go into m_open. Only the thread touches m_open until stop() joins
 * it, then closes them, the listener and the pipe. readUntil lets handlers read a request with a
 * bounded pause.
 */
#include "AcceptLoop.h"

#include <algorithm>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace kestrel::test {
namespace {

constexpr int PauseMs = 2000;

} // namespace

AcceptLoop::AcceptLoop(int listener, std::function<bool(int connection)> handler)
    : m_listener(listener), m_handler(std::move(handler)) {
    // A throwing constructor runs no destructor, so the listener it was handed is closed here.
    if (::pipe2(m_stop, O_CLOEXEC) != 0) {
        ::close(m_listener);
        throw std::runtime_error("a scripted peer cannot make its stop pipe");
    }
    // The thread starts last, once the pipe it polls exists.
    m_thread = std::thread([this] { run(); });
}

AcceptLoop::~AcceptLoop() {
    stop();
}

void AcceptLoop::stop() {
    // Once the thread is joined, a second call (such as the destructor's after an explicit stop)
    // does nothing.
    if (!m_thread.joinable())
        return;
    ::write(m_stop[1], "x", 1);
    m_thread.join();
    for (int connection : m_open)
        ::close(connection);
    ::close(m_listener);
    ::close(m_stop[0]);
    ::close(m_stop[1]);
}

void AcceptLoop::run() {
    for (;;) {
        pollfd waits[2] = {{m_listener, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0)
            continue;
        // The stop pipe is checked first, so a stop wins even when a connection is waiting at the
        // same moment.
        if (waits[1].revents != 0)
            return;
        int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        if (m_handler(connection))
            m_open.push_back(connection);
        else
            ::close(connection);
    }
}

std::string readUntil(int connection, std::size_t most,
                      const std::function<bool(const std::string& read)>& enough) {
    std::string read;
    char buffer[4096];
    while (read.size() < most && !enough(read)) {
        pollfd wait{connection, POLLIN, 0};
        if (::poll(&wait, 1, PauseMs) <= 0)
            break;
        std::size_t want = std::min(sizeof buffer, most - read.size());
        ssize_t got = ::recv(connection, buffer, want, 0);
        if (got <= 0)
            break;
        read.append(buffer, static_cast<std::size_t>(got));
    }
    return read;
}

} // namespace kestrel::test
