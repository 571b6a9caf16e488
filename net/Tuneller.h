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

// How much of a proxy's message came, and how its receiving ended.
struct ProxyMessage {
    enum class End {
        Whole,  // every byte asked for came
        Closed, // the proxy closed the connection, or it failed
        Silent, // nothing more came within the wait, or the socket's Deadline passed
    };
    int Received = 0;
    End Ending = End::Whole;
};

// Receives one message of `count` bytes, in as many pieces as the proxy
// sends it, each awaited at most `waitMs` (-1: without limit) and none past
// the socket's Deadline; it stops early when the proxy closes, fails or
// falls silent. It never takes a byte more than the message: what follows
// belongs to the next message, or to the caller once the tunnel is open.
ProxyMessage ReceiveProxyMessage(tTCPSocket& socket, void* buffer, int count, int waitMs);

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
    // The same through ConnectWithTimeout, waiting no longer than the
    // socket's Timeout nor its ConnectTimeLimitMs (that alone when there is
    // no Timeout). ConnectWithTimeout counts the socket as connected whatever
    // became of the connect, and a send on a connect still under way blocks
    // until the system gives up, minutes later: a connect that was not made
    // leaves the socket closed.
    void ConnectToProxyWithTimeout(tTCPSocket& socket);
    // The proxy's next message of `count` bytes, each piece awaited at most
    // the socket's Timeout (a socket without one waits as long as the proxy
    // takes, up to its Deadline); the count that came. A receive alone would
    // wait for ever on a proxy that takes the connection and says nothing,
    // and hold the fetch with it.
    static int ReceiveReply(tTCPSocket& socket, void* buffer, int count);

private:
    bool proxyUsable() const;

    bool m_proxyResolved;
};

} // namespace kestrel
