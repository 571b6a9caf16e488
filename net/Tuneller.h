#pragma once

#include "TcpSocket.h"

#include <cstdint>
#include <string>

namespace kestrel {

// SOCKS commands; SOCKS 4 and SOCKS 5 (RFC 1928) number them alike.
inline constexpr std::uint8_t SocksConnect = 1;
inline constexpr std::uint8_t SocksBind = 2;

// A tunnel refused a target name, user name, password or request that its
// protocol cannot carry whole, before sending anything. Negative, so that no
// status a proxy sends can be mistaken for it.
inline constexpr std::int32_t TunnelFieldTooLong = -1;

// Opens connections through a proxy server on a socket that stays the
// caller's. The base goes straight to the target; the proxy kinds override it.
class tTuneller {
public:
    // Resolves the proxy's name now, once for the tunnel's whole life.
    tTuneller(const std::string& server, std::int32_t port, std::string user, std::string password);
    virtual ~tTuneller() = default;
    tTuneller(const tTuneller&) = delete;
    tTuneller& operator=(const tTuneller&) = delete;

    // Leaves the socket carrying the stream to the target's port; true when
    // that worked, ResultCode says why not.
    virtual bool Connect(tTCPSocket& socket, const std::string& host, ws::u_short port,
                         bool carriedFlag);
    // Asks the proxy to accept one inbound connection for the target.
    virtual bool Bind(tTCPSocket& socket, const std::string& host, ws::u_short port,
                      bool carriedFlag);

    std::string UserName;
    std::string Password;
    std::string ProxyAddress; // dotted
    std::int32_t ProxyPort;
    std::int32_t ResultCode = 0;

protected:
    // Connects the socket to the proxy unless it is connected already (a
    // tunnel may run over a connection made before). A proxy whose name did
    // not resolve or whose port is no TCP port is never connected to: the
    // connection must not end up anywhere else.
    void ConnectToProxy(tTCPSocket& socket, bool carriedFlag);
    // The same without waiting longer than the socket's own time-out; the
    // socket then counts as connected once a connect was tried.
    void ConnectToProxyWithTimeout(tTCPSocket& socket);
    // One receive of the proxy's next message, once it has come within the
    // socket's Timeout (a socket without one waits as long as the proxy
    // takes); 0 when nothing came in time. A receive alone would wait for
    // ever on a proxy that takes the connection and says nothing, and hold
    // the fetch with it.
    static int ReceiveReply(tTCPSocket& socket, void* buffer, int capacity);

private:
    bool proxyUsable() const;

    bool m_proxyResolved;
};

} // namespace kestrel
