#pragma once

#include "Tuneller.h"

namespace kestrel {

// HTTP CONNECT (RFC 9110, 9.3.6) with Basic proxy authorisation. Waits no
// longer than the socket's Timeout; every failure once the proxy was reached
// closes the socket.
class tHTTPTuneller : public tTuneller {
public:
    tHTTPTuneller(const std::string& server, std::int32_t port, std::string user,
                  std::string password);

    bool Connect(tTCPSocket& socket, const std::string& host, ws::u_short port,
                 bool carriedFlag) override;

    std::string UserAgentLine = "User-agent: Mozilla/4.0";
};

// Result codes of the HTTP tunnel's own failures; a refusal is the proxy's
// status. A granting reply that stops before its empty line fails as a
// proxy that closes or says nothing, by how it stopped.
inline constexpr std::int32_t HttpProxyClosed = 1;   // closed with no reply, or a cut one
inline constexpr std::int32_t HttpReplyNotHttp = 2;  // no "HTTP/" status line, or no end
inline constexpr std::int32_t HttpProxyTimedOut = 3; // no reply within the time-out

} // namespace kestrel
