#include "HostilePeer.h"

#include "Port80.h"

#include <poll.h>
#include <string_view>
#include <thread>

namespace kestrel::test {
namespace {

constexpr const char* OkHeader = "HTTP/1.0 200 OK\r\n\r\n";
// No client of the tests reads this much; it keeps a runaway client from
// holding the peer for ever.
constexpr std::size_t MostSent = std::size_t{1} << 30;

bool sendAll(int connection, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t sent = ::send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// Sends the start, then the piece again and again until the client goes.
void sendEndlessly(int connection, std::string_view start, std::string_view piece) {
    if (!sendAll(connection, start))
        return;
    std::string chunk;
    while (chunk.size() < 65536)
        chunk += piece;
    for (std::size_t sent = 0; sent < MostSent && sendAll(connection, chunk);
         sent += chunk.size()) {
    }
}

// Whether the client closed (or reset) the connection within the time.
bool clientGoneWithin(int connection, std::chrono::milliseconds time) {
    pollfd wait{connection, POLLIN, 0};
    if (::poll(&wait, 1, static_cast<int>(time.count())) <= 0)
        return false;
    char byte;
    return ::recv(connection, &byte, 1, MSG_DONTWAIT) <= 0;
}

void drip(int connection, std::string_view start, std::chrono::milliseconds interval) {
    std::string bytes(start);
    for (std::size_t i = 0; i < MostSent; ++i) {
        if (i == bytes.size())
            bytes += HostilePeer::Entries;
        if (!sendAll(connection, bytes.substr(i, 1)) || clientGoneWithin(connection, interval))
            return;
    }
}

// Closing with a zero linger time resets the connection. The client gets a
// moment to read what came before: a reset may drop bytes not yet read.
void resetAfter(int connection, std::string_view bytes) {
    sendAll(connection, bytes);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    linger now{1, 0};
    ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &now, sizeof now);
}

} // namespace

HostilePeer::HostilePeer(Mode mode, std::chrono::milliseconds interval)
    : m_mode(mode), m_interval(interval),
      m_loop(listeningSocket("the hostile peer", address(), 80),
             [this](int connection) { return answer(connection); }) {}

bool HostilePeer::answer(int connection) const {
    readUntil(connection, 65536, [](const std::string& request) {
        return request.find("\r\n\r\n") != std::string::npos;
    });
    const std::string entries = Entries;
    switch (m_mode) {
    case Mode::EndlessBody:
        sendEndlessly(connection, OkHeader, entries);
        break;
    case Mode::EndlessHeader:
        sendEndlessly(connection, "HTTP/1.0 200 OK\r\nX-Padding: ", "a");
        break;
    case Mode::EndlessNuls:
        sendEndlessly(connection, "", std::string_view("\0", 1));
        break;
    case Mode::Drip:
        drip(connection, OkHeader, m_interval);
        break;
    case Mode::ResetMidBody:
        resetAfter(connection, std::string(OkHeader) + CutEntries);
        break;
    case Mode::ShortBody:
        sendAll(connection, "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(entries.size()) +
                                "\r\n\r\n" + CutEntries);
        break;
    case Mode::BareLfHeader:
        sendAll(connection,
                "HTTP/1.0 200 OK\nServer: hostile\nContent-Type: text/plain\n\n" + entries);
        break;
    }
    return false;
}

} // namespace kestrel::test
