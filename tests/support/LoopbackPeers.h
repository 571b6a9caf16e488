#pragma once

#include "platform/Winsock.h"

#include <gtest/gtest.h>

// Plain sockets on 127.0.0.1 for tests that need the other end of a
// connection, made through the Winsock stand-in itself.
namespace kestrel::platform::winsock {

inline sockaddr* asAddress(sockaddr_in* address) {
    return reinterpret_cast<sockaddr*>(address);
}

inline sockaddr_in loopback(u_short port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = inet_addr("127.0.0.1");
    return address;
}

// A handle that is closed when the test is done with it.
class Socket {
public:
    explicit Socket(SOCKET handle = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)) : m_handle(handle) {}
    ~Socket() { reset(); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    SOCKET get() const { return m_handle; }
    void reset() {
        if (m_handle != INVALID_SOCKET)
            closesocket(m_handle);
        m_handle = INVALID_SOCKET;
    }

private:
    SOCKET m_handle;
};

// A server socket on 127.0.0.1 at a port the system chose.
class Listener {
public:
    Listener() {
        sockaddr_in address = loopback(0);
        EXPECT_EQ(bind(m_socket.get(), asAddress(&address), sizeof address), 0);
        EXPECT_EQ(listen(m_socket.get(), 8), 0);
        int length = sizeof address;
        EXPECT_EQ(getsockname(m_socket.get(), asAddress(&address), &length), 0);
        m_port = ntohs(address.sin_port);
    }
    SOCKET get() const { return m_socket.get(); }
    u_short port() const { return m_port; }
    sockaddr_in address() const { return loopback(m_port); }

private:
    Socket m_socket;
    u_short m_port = 0;
};

// A connected pair: the client side and what the listener accepted.
struct Connection {
    Listener Server;
    Socket Client;
    Socket Accepted{INVALID_SOCKET};

    Connection() : Accepted(connectAndAccept()) {}

private:
    SOCKET connectAndAccept() {
        sockaddr_in address = Server.address();
        EXPECT_EQ(connect(Client.get(), asAddress(&address), sizeof address), 0);
        return accept(Server.get(), nullptr, nullptr);
    }
};

inline fd_set setOf(SOCKET handle) {
    fd_set set{};
    set.fd_count = 1;
    set.fd_array[0] = handle;
    return set;
}

// A port on which nothing listens: bound for a moment, then let go.
inline u_short closedPort() {
    Socket probe;
    sockaddr_in address = loopback(0);
    bind(probe.get(), asAddress(&address), sizeof address);
    int length = sizeof address;
    getsockname(probe.get(), asAddress(&address), &length);
    return ntohs(address.sin_port);
}

} // namespace kestrel::platform::winsock
