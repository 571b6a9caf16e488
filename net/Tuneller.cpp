/*
 * Gives tunnels their shared groundwork: reading a proxy's fixed-size message in pieces under a
 * wait, resolving the proxy's name once at construction, and connecting the caller's socket either
 * straight to the target or to the proxy. Both proxy connects first check proxyUsable, and the
 * timed one closes a socket whose connect was not made.
 */
#include "Tuneller.h"

#include <algorithm>
#include <limits>

namespace kestrel {
namespace {

// The dotted text of an address in network order.
std::string dottedText(ws::u_long address) {
    // inet_ntoa's text is copied into the returned string at once. INADDR_NONE still yields text,
    // 255.255.255.255.
    ws::in_addr in{address};
    return Sockets().inet_ntoa(in);
}

} // namespace

ProxyMessage ReceiveProxyMessage(tTCPSocket& socket, void* buffer, int count, int waitMs) {
    auto* at = static_cast<char*>(buffer);
    ProxyMessage message;
    // A count of 10 arriving as 4 and then 6 bytes loops twice and ends Whole with Received 10.
    while (message.Received < count) {
        if (!socket.WaitForData(waitMs)) {
            message.Ending = ProxyMessage::End::Silent;
            break;
        }
        int received = socket.ReceiveBuf(at + message.Received, count - message.Received);
        // 0 covers a peer's close, which WaitForData reports as readable, and a socket that is not
        // connected. -1 is a failure.
        if (received <= 0) {
            message.Ending = ProxyMessage::End::Closed;
            break;
        }
        message.Received += received;
    }
    return message;
}

tTuneller::tTuneller(const std::string& server, std::int32_t port, std::string user,
                     std::string password)
    : UserName(std::move(user)), Password(std::move(password)), ProxyPort(port) {
    ws::u_long address = ResolveHost(server);
    ProxyAddress = dottedText(address);
    // dottedText gives text even for INADDR_NONE, so this flag, not ProxyAddress, tells whether
    // the name resolved.
    m_proxyResolved = address != ws::INADDR_NONE;
}

bool tTuneller::Connect(tTCPSocket& socket, const std::string& host, ws::u_short port,
                        bool carriedFlag) {
    if (!socket.IsConnected())
        socket.Connect(dottedText(ResolveHost(host)), port, carriedFlag);
    return socket.IsConnected();
}

bool tTuneller::Bind(tTCPSocket& socket, const std::string&, ws::u_short, bool) {
    return socket.IsConnected();
}

bool tTuneller::proxyUsable() const {
    // The port must be nonzero and fit a u_short.
    return m_proxyResolved && ProxyPort > 0 && ProxyPort <= std::numeric_limits<ws::u_short>::max();
}

void tTuneller::ConnectToProxy(tTCPSocket& socket, bool carriedFlag) {
    if (!socket.IsConnected() && proxyUsable())
        socket.Connect(ProxyAddress, static_cast<ws::u_short>(ProxyPort), carriedFlag);
}

int tTuneller::ReceiveReply(tTCPSocket& socket, void* buffer, int count) {
    // A Timeout of 0 or less becomes -1, waiting without limit up to any Deadline. A Timeout of
    // 3000 lets each piece wait up to 3000 ms.
    return ReceiveProxyMessage(socket, buffer, count, socket.Timeout > 0 ? socket.Timeout : -1)
        .Received;
}

void tTuneller::ConnectToProxyWithTimeout(tTCPSocket& socket) {
    if (socket.IsConnected() || !proxyUsable())
        return;
    // A Timeout of 5000 with the 20000 default gives 5000, and a Timeout of 0 gives 20000.
    int wait = socket.Timeout > 0 ? std::min(socket.Timeout, socket.ConnectTimeLimitMs)
                                  : socket.ConnectTimeLimitMs;
    socket.ConnectWithTimeout(ProxyAddress, static_cast<ws::u_short>(ProxyPort), wait);
    if (!socket.PeerConnected())
        socket.Close();
}

} // namespace kestrel
