#include "ScriptedPeer.h"

#include "Port80.h"

#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>

namespace kestrel::test {
namespace {

constexpr int RequestWaitMs = 2000;

int listenOn(const std::string& address) {
    int listener = reusableSocket();
    sockaddr_in where = port80Of(address);
    if (::bind(listener, asSocketAddress(where), sizeof where) != 0 ||
        ::listen(listener, 16) != 0) {
        ::close(listener);
        throw std::runtime_error("the scripted peer cannot listen on " + address +
                                 ":80 (tests run as root)");
    }
    return listener;
}

// Reads until the request's empty line, the client's close or a pause.
std::string readRequest(int connection) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
        pollfd wait{connection, POLLIN, 0};
        if (::poll(&wait, 1, RequestWaitMs) <= 0)
            break;
        ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        request.append(buffer, static_cast<std::size_t>(got));
    }
    return request;
}

} // namespace

ScriptedPeer::ScriptedPeer(std::string reply, Then then, Reading reading)
    : m_reply(std::move(reply)), m_then(then), m_reading(reading), m_listener(listenOn(address())) {
    if (::pipe2(m_stop, O_CLOEXEC) != 0)
        throw std::runtime_error("the scripted peer cannot make its stop pipe");
    m_thread = std::thread([this] { serve(); });
}

ScriptedPeer::~ScriptedPeer() {
    ::write(m_stop[1], "x", 1);
    m_thread.join();
    for (int connection : m_open)
        ::close(connection);
    ::close(m_listener);
    ::close(m_stop[0]);
    ::close(m_stop[1]);
}

std::vector<std::string> ScriptedPeer::requests() const {
    std::lock_guard lock(m_lock);
    return m_requests;
}

void ScriptedPeer::serve() {
    for (;;) {
        pollfd waits[2] = {{m_listener, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0)
            continue;
        if (waits[1].revents != 0)
            return;
        int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0)
            answer(connection);
    }
}

void ScriptedPeer::answer(int connection) {
    if (m_reading == Reading::Request) {
        std::string request = readRequest(connection);
        std::lock_guard lock(m_lock);
        m_requests.push_back(std::move(request));
    }
    if (!m_reply.empty())
        ::send(connection, m_reply.data(), m_reply.size(), MSG_NOSIGNAL);
    if (m_then == Then::KeepOpen)
        m_open.push_back(connection);
    else
        ::close(connection);
}

} // namespace kestrel::test
