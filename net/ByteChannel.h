#pragma once

#include "TcpSocket.h"

#include <string_view>

namespace kestrel {

// A connected stream that a fetch sends its request on and reads its reply
// from: the socket itself, or a secure channel over it.
class ByteChannel {
public:
    virtual ~ByteChannel() = default;

    // Sends every byte; false when the stream fails first.
    [[nodiscard]] virtual bool sendWhole(std::string_view bytes) = 0;
    // True when bytes, or the stream's end, can be read within the time.
    virtual bool waitForData(int milliseconds) = 0;
    // Up to `capacity` bytes; 0 at the stream's end, -1 when it fails.
    virtual int receive(char* buffer, int capacity) = 0;
};

// The socket's own bytes, as they come.
class SocketChannel final : public ByteChannel {
public:
    explicit SocketChannel(tTCPSocket& socket) : m_socket(socket) {}

    bool sendWhole(std::string_view bytes) override;
    bool waitForData(int milliseconds) override { return m_socket.WaitForData(milliseconds); }
    int receive(char* buffer, int capacity) override {
        return m_socket.ReceiveBuf(buffer, capacity);
    }

private:
    tTCPSocket& m_socket;
};

} // namespace kestrel
