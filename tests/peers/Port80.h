#pragma once

#include <arpa/inet.h>
#include <cstdint>
#include <netinet/in.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

// POSIX socket helpers of the peers; kept out of their public headers, which
// tests include beside the Winsock stand-in.
namespace kestrel::test {

// A port of a dotted address.
inline sockaddr_in endPointOf(const std::string& address, int port) {
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, address.c_str(), &where.sin_addr);
    return where;
}

// Port 80 of a dotted loopback address.
inline sockaddr_in port80Of(const std::string& address) {
    return endPointOf(address, 80);
}

inline sockaddr* asSocketAddress(sockaddr_in& address) {
    return reinterpret_cast<sockaddr*>(&address);
}

// A TCP socket that lets a new server take an address a closed one just left.
inline int reusableSocket() {
    int handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    ::setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    return handle;
}

// A socket listening at a port of a dotted loopback address; `server` names
// the server that wants it when it cannot have it.
inline int listeningSocket(const std::string& server, const std::string& address, int port) {
    int listener = reusableSocket();
    sockaddr_in where = endPointOf(address, port);
    if (::bind(listener, asSocketAddress(where), sizeof where) != 0 ||
        ::listen(listener, 16) != 0) {
        ::close(listener);
        throw std::runtime_error(server + " cannot listen on " + address + ":" +
                                 std::to_string(port) + " (tests run as root)");
    }
    return listener;
}

} // namespace kestrel::test
