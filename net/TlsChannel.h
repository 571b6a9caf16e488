#pragma once

#include "ByteChannel.h"

#include <memory>
#include <string>

using SSL = struct ssl_st;

namespace kestrel {

// The socket and how long each of its reads may wait, as the secure channel's
// transport: its bytes go through the socket's own send and receive, so that
// the socket stays whatever the sockets layer makes of it.
struct TlsTransport {
    tTCPSocket& Socket;
    int WaitMs;
    bool TimedOut = false;
};

// A TLS 1.2 or 1.3 client channel over a connected socket. The server's name
// is sent (SNI) and its certificate verified against the system's trust store,
// or the one the environment's SSL_CERT_FILE and SSL_CERT_DIR name, and checked
// against the host. Nothing is bypassed: a server that fails a check gets no
// channel.
class TlsChannel final : public ByteChannel {
public:
    // Shakes hands with the server at the socket's other end, waiting at most
    // `waitMs` for each piece of its answer. None when that fails, with a
    // short reason in `failure`, such as "certificate has expired".
    static std::unique_ptr<TlsChannel> Open(tTCPSocket& socket, const std::string& host, int waitMs,
                                            std::string& failure);
    ~TlsChannel() override;
    TlsChannel(const TlsChannel&) = delete;
    TlsChannel& operator=(const TlsChannel&) = delete;

    bool sendWhole(std::string_view bytes) override;
    // Decrypted bytes OpenSSL already holds count as there at once: the socket
    // may have nothing more to say about them.
    bool waitForData(int milliseconds) override;
    // A close without the TLS close message counts as the end, as it does for
    // plain HTTP; one inside a record is a failure.
    int receive(char* buffer, int capacity) override;

private:
    TlsChannel(tTCPSocket& socket, int waitMs) : m_transport{socket, waitMs} {}

    TlsTransport m_transport;
    SSL* m_ssl = nullptr;
};

} // namespace kestrel
