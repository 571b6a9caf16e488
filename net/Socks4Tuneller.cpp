#include "Socks4Tuneller.h"

#include "SendWhole.h"

#include <array>

namespace kestrel {
namespace {

constexpr char Socks4Version = 4;
constexpr unsigned char RequestGranted = 90;
// VN CD DSTPORT DSTIP.
constexpr int ReplySize = 8;
// SOCKS 4 has no status for a target this side cannot resolve; 91, "request
// rejected or failed", is what a proxy answers for a target it cannot reach.
constexpr std::int32_t RequestRejected = 91;

// Version, command and port, the start of every SOCKS 4 and 4A request.
std::string requestHead(std::uint8_t command, ws::u_short port) {
    ws::u_short wirePort = Sockets().htons(port);
    std::string head{Socks4Version, static_cast<char>(command)};
    head.append(reinterpret_cast<const char*>(&wirePort), sizeof wirePort);
    return head;
}

} // namespace

bool tSocks4Tuneller::Connect(tTCPSocket& socket, const std::string& host, ws::u_short port,
                              bool carriedFlag) {
    return exchange(socket, SocksConnect, host, port, carriedFlag);
}

bool tSocks4Tuneller::Bind(tTCPSocket& socket, const std::string& host, ws::u_short port,
                           bool carriedFlag) {
    return exchange(socket, SocksBind, host, port, carriedFlag);
}

// SOCKS 4 request:
//   +----+----+----+----+----+----+----+----+------+----+
//   | VN | CD | DSTPORT |      DSTIP        |USERID|NULL|
//   +----+----+----+----+----+----+----+----+------+----+
//      1    1      2              4          n       1
std::optional<std::string> tSocks4Tuneller::BuildRequest(std::uint8_t command,
                                                         const std::string& host,
                                                         ws::u_short port) const {
    ws::u_long address = ResolveHost(host);
    if (address == ws::INADDR_NONE)
        return std::nullopt;
    std::string request = requestHead(command, port);
    request.append(reinterpret_cast<const char*>(&address), sizeof address);
    request.append(UserName);
    request.push_back('\0');
    return request;
}

// SOCKS 4A request: DSTIP 0.0.0.255 marks it, and the name follows the user id.
//   +----+----+---------+---------+------+----+------+----+
//   | VN | CD | DSTPORT | 0 0 0 FF|USERID|NULL| HOST |NULL|
//   +----+----+---------+---------+------+----+------+----+
//      1    1      2         4       n      1     h     1
std::optional<std::string> tSocks4ATuneller::BuildRequest(std::uint8_t command,
                                                          const std::string& host,
                                                          ws::u_short port) const {
    std::string request = requestHead(command, port);
    request.append({'\0', '\0', '\0', '\xFF'});
    request.append(UserName);
    request.push_back('\0');
    request.append(host);
    request.push_back('\0');
    return request;
}

// The reply is 8 bytes, VN CD DSTPORT DSTIP; only CD, its status, is read.
// A refusal counts however little of the reply came after it; a grant only
// once the reply is whole, since the rest of it would otherwise reach the
// caller as the target's first bytes.
bool tSocks4Tuneller::exchange(tTCPSocket& socket, std::uint8_t command, const std::string& host,
                               ws::u_short port, bool carriedFlag) {
    std::optional<std::string> request = BuildRequest(command, host, port);
    if (!request) {
        // Never ask the target directly: that would show it this machine's address.
        ResultCode = RequestRejected;
        return false;
    }
    ConnectToProxy(socket, carriedFlag);
    // Unreachable proxy, silent proxy and a reply cut short alike: the command
    // number stands for "no reply", as the request's own second byte would.
    ResultCode = command;
    if (!socket.IsConnected())
        return false;
    if (!SendWhole(socket, *request))
        return false;
    std::array<unsigned char, ReplySize> reply{};
    int received = ReceiveReply(socket, reply.data(), ReplySize);
    if (received < 2)
        return false;
    // Any status but "granted" fails, 0 among them, though it leaves ResultCode 0.
    unsigned char status = reply[1];
    if (status == RequestGranted && received < ReplySize)
        return false;
    ResultCode = status == RequestGranted ? 0 : status;
    return status == RequestGranted;
}

} // namespace kestrel
