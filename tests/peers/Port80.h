#pragma once

#include <arpa/inet.h>
#include <cstdint>
#include <netinet/in.h>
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

} // namespace kestrel::test
