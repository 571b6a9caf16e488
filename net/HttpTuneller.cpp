#include "HttpTuneller.h"

#include "Base64.h"
#include "SendWhole.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <string_view>

namespace kestrel {
namespace {

// The exchange's one buffer holds the request, and the reply's first receive
// takes at most half of it.
constexpr std::size_t BufferSize = 4096;
constexpr int ReplyCapacity = 2048;
constexpr std::int32_t TunnelOpen = 200;

// The status code after the status line's first blank: the value of the
// digits the three characters begin with, or none when they begin with none.
std::optional<std::int32_t> statusCode(std::string_view reply) {
    std::size_t blank = reply.find(' ');
    if (blank == std::string_view::npos)
        return std::nullopt;
    std::string_view field = reply.substr(blank + 1, 3);
    std::int32_t code = 0;
    std::size_t digits = 0;
    for (; digits < field.size() && std::isdigit(static_cast<unsigned char>(field[digits]));
         ++digits)
        code = code * 10 + (field[digits] - '0');
    if (digits == 0)
        return std::nullopt;
    return code;
}

} // namespace

tHTTPTuneller::tHTTPTuneller(const std::string& server, std::int32_t port, std::string user,
                             std::string password)
    : tTuneller(server, port, std::move(user), std::move(password)) {}

// Request, each line ended by CR LF; the authorisation line goes also with
// empty credentials, as the encoding of ":":
//   CONNECT host:port HTTP/1.0
//   User-agent: Mozilla/4.0
//   Proxy-Authorization: Basic base64(user ":" password)
//   (empty line)
bool tHTTPTuneller::Connect(tTCPSocket& socket, const std::string& host, ws::u_short port, bool) {
    std::string request = "CONNECT " + host + ":" + std::to_string(port) + " HTTP/1.0\r\n" +
                          UserAgentLine + "\r\nProxy-Authorization: Basic " +
                          Base64Encode(UserName + ":" + Password) + "\r\n\r\n";
    if (request.size() > BufferSize) {
        ResultCode = TunnelFieldTooLong;
        return false;
    }
    ConnectToProxyWithTimeout(socket);
    if (!socket.IsConnected())
        return false;
    if (!SendWhole(socket, request)) {
        ResultCode = HttpProxyClosed;
    } else if (!socket.WaitForData(socket.Timeout)) {
        ResultCode = HttpProxyTimedOut;
    } else if (ws::u_long available = socket.BytesAvailable(); available == 0) {
        ResultCode = HttpProxyClosed;
    } else {
        // One receive: the rest of the header, if the proxy sent it later,
        // reaches the caller.
        std::array<char, BufferSize> buffer{};
        int received = socket.ReceiveBuf(buffer.data(), ReplyCapacity);
        std::string_view reply(buffer.data(),
                               std::min<std::size_t>(std::max(received, 0), available));
        std::optional<std::int32_t> status =
            reply.starts_with("HTTP/") ? statusCode(reply) : std::nullopt;
        // A status field without digits is no more readable than a reply that
        // is not HTTP, and 2 is no HTTP status.
        ResultCode = !status ? HttpReplyNotHttp : *status == TunnelOpen ? 0 : *status;
        if (status == TunnelOpen)
            return true;
    }
    socket.Close();
    return false;
}

} // namespace kestrel
