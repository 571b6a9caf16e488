#include "HttpTuneller.h"

#include "Base64.h"
#include "SendWhole.h"

#include <cctype>
#include <optional>
#include <string_view>

namespace kestrel {
namespace {

// The request must fit the 4096-byte buffer the exchange is defined with.
constexpr std::size_t MaxRequestBytes = 4096;
// A CONNECT reply is a status line and a few fields; servers cap their own
// headers at about this much, and the reply is read a byte at a time.
constexpr std::size_t MaxReplyHeaderBytes = 8192;
constexpr std::int32_t TunnelOpen = 200;
constexpr std::string_view HttpPrefix = "HTTP/";

// How reading the proxy's reply header ended.
enum class HeaderRead {
    Ended,   // at its empty line
    NotHttp, // its first bytes are not "HTTP/"
    TooLong, // MaxReplyHeaderBytes came without the empty line
    Closed,  // the proxy closed or the connection failed
    Silent,  // nothing more came within the Timeout, or the Deadline passed
};

bool headerEnded(std::string_view header) {
    return header.ends_with("\r\n\r\n") || header.ends_with("\n\n");
}

bool mayBeHttp(std::string_view header) {
    return HttpPrefix.starts_with(header.substr(0, HttpPrefix.size()));
}

// Reads the reply header into `header` up to and including its empty line
// and not a byte further: the bytes after it are the target's, and the
// header tells its own end only once it is there, hence a byte a receive.
HeaderRead readReplyHeader(tTCPSocket& socket, std::string& header) {
    for (;;) {
        if (headerEnded(header))
            return HeaderRead::Ended;
        if (!mayBeHttp(header))
            return HeaderRead::NotHttp;
        if (header.size() == MaxReplyHeaderBytes)
            return HeaderRead::TooLong;
        char byte = 0;
        ProxyMessage message = ReceiveProxyMessage(socket, &byte, 1, socket.Timeout);
        if (message.Ending != ProxyMessage::End::Whole)
            return message.Ending == ProxyMessage::End::Silent ? HeaderRead::Silent
                                                               : HeaderRead::Closed;
        header.push_back(byte);
    }
}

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

struct Outcome {
    bool Open;
    std::int32_t ResultCode;
};

// What the header that came says. A refusal counts however little of the
// header came after its status; a grant only once the header is whole, since
// its rest would otherwise reach the caller as the target's first bytes.
Outcome outcomeOf(std::string_view header, HeaderRead read) {
    std::int32_t unfinished = read == HeaderRead::Silent ? HttpProxyTimedOut : HttpProxyClosed;
    if (header.empty())
        return {false, unfinished};
    std::optional<std::int32_t> status =
        header.starts_with(HttpPrefix) && read != HeaderRead::TooLong ? statusCode(header)
                                                                      : std::nullopt;
    // A status field without digits is no more readable than a reply that is
    // not HTTP, and 2 is no HTTP status.
    if (!status)
        return {false, HttpReplyNotHttp};
    if (*status != TunnelOpen)
        return {false, *status};
    if (read != HeaderRead::Ended)
        return {false, unfinished};
    return {true, 0};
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
    if (request.size() > MaxRequestBytes) {
        ResultCode = TunnelFieldTooLong;
        return false;
    }
    ConnectToProxyWithTimeout(socket);
    if (!socket.IsConnected())
        return false;
    if (!SendWhole(socket, request)) {
        ResultCode = HttpProxyClosed;
    } else {
        std::string header;
        HeaderRead read = readReplyHeader(socket, header);
        Outcome outcome = outcomeOf(header, read);
        ResultCode = outcome.ResultCode;
        if (outcome.Open)
            return true;
    }
    socket.Close();
    return false;
}

} // namespace kestrel
