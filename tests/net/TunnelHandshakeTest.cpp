#include "FullListener.h"
#include "net/HttpTuneller.h"
#include "net/Socks4Tuneller.h"
#include "net/Socks5Tuneller.h"
#include "peers/ScriptedProxy.h"
#include "support/LoopbackPeers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

// Every kind of tunnel against proxies that stall, answer in pieces or never
// take the connection: each wait ends within its limit, and a reply is read
// whole and not a byte further.
namespace kestrel {
namespace {

using test::bytes;
using test::everyByte;
using test::ScriptedProxy;
using Step = ScriptedProxy::Step;
using namespace platform::winsock;
using Clock = std::chrono::steady_clock;

enum class Kind { Socks4, Socks4A, Socks5, Http };

const char* const Target = "10.1.2.3";
constexpr u_short TargetPort = 80;

std::unique_ptr<tTuneller> tunnelOf(Kind kind, std::int32_t port) {
    switch (kind) {
    case Kind::Socks4:
        return std::make_unique<tSocks4Tuneller>("127.0.0.1", port, "", "");
    case Kind::Socks4A:
        return std::make_unique<tSocks4ATuneller>("127.0.0.1", port, "", "");
    case Kind::Socks5:
        return std::make_unique<tSocks5Tuneller>("127.0.0.1", port, "", "");
    case Kind::Http:
        break;
    }
    return std::make_unique<tHTTPTuneller>("127.0.0.1", port, "", "");
}

// The proxy's answer to the tunnel's first message: the SOCKS 4 request (9
// bytes), the SOCKS 4A request (18, the target as text), the SOCKS 5 greeting
// (4), or the CONNECT request (up to its empty line).
Step answer(Kind kind, std::string reply, std::vector<std::size_t> cuts = {}) {
    switch (kind) {
    case Kind::Socks4:
        return {9, "", std::move(reply), std::move(cuts)};
    case Kind::Socks4A:
        return {18, "", std::move(reply), std::move(cuts)};
    case Kind::Socks5:
        return {4, "", std::move(reply), std::move(cuts)};
    case Kind::Http:
        break;
    }
    return {0, "\r\n\r\n", std::move(reply), std::move(cuts)};
}

// The answers to SOCKS 5's later messages: the login with an empty user and
// password (3 bytes) and the request (10).
Step loginAnswer(std::string reply, std::vector<std::size_t> cuts = {}) {
    return {3, "", std::move(reply), std::move(cuts)};
}

Step requestAnswer(std::string reply, std::vector<std::size_t> cuts = {}) {
    return {10, "", std::move(reply), std::move(cuts)};
}

const std::string Socks4Granted = bytes({0, 90, 0, 0, 0, 0, 0, 0});
const std::string NoAuthentication = bytes({5, 0});
const std::string UserPass = bytes({5, 2});
const std::string LoginAccepted = bytes({1, 0});
const std::string BoundAt10_9_8_7 = bytes({5, 0, 0, 1, 10, 9, 8, 7, 0x04, 0x38});
const std::string BoundAtAName = bytes({5, 0, 0, 3, 9}) + "proxy.lan" + bytes({0x1F, 0x90});
const std::string Established = "HTTP/1.1 200 Connection established\r\nProxy-agent: x\r\n\r\n";

struct Limits {
    const char* Name;
    int TimeoutMs;
    int ConnectTimeLimitMs = DefaultConnectTimeLimitMs;
    std::optional<int> DeadlineInMs = std::nullopt;

    void applyTo(tTCPSocket& socket) const {
        socket.SetTimeout(TimeoutMs);
        socket.ConnectTimeLimitMs = ConnectTimeLimitMs;
        if (DeadlineInMs)
            socket.Deadline = Clock::now() + std::chrono::milliseconds(*DeadlineInMs);
    }
};

// Far beyond every limit the tests set, far below the limits they stand in
// for (the fetch's 10 s silence, 20 s connect and 60 s page): a hang check.
constexpr auto WithinLimit = std::chrono::seconds(3);

// A proxy that stops answering at any stage holds the tunnel no longer than
// the socket's Timeout, nor past its Deadline, however long the Timeout; the
// tunnel then fails as for a proxy that closes, keeping a refusal's status
// that came before the silence.
TEST(TunnelHandshakeTest, SilentProxyHoldsTheTunnelNoLongerThanItsTimeoutOrDeadline) {
    SocketsScope sockets;
    struct Case {
        const char* Name;
        Kind Tunnel;
        std::vector<Step> Script;
        std::int32_t ResultCode;
        bool StaysConnected; // SOCKS 4 and 4A leave the socket to the caller
    };
    const Case cases[] = {
        {"SOCKS 4, silent after accepting", Kind::Socks4, {}, 1, true},
        {"SOCKS 4, silent before the reply", Kind::Socks4, {answer(Kind::Socks4, "")}, 1, true},
        {"SOCKS 4, silent after a grant's status",
         Kind::Socks4,
         {answer(Kind::Socks4, bytes({0, 90}))},
         1,
         true},
        {"SOCKS 4A, silent before the reply", Kind::Socks4A, {answer(Kind::Socks4A, "")}, 1, true},
        {"SOCKS 4A, silent after a refusal's status",
         Kind::Socks4A,
         {answer(Kind::Socks4A, bytes({0, 91}))},
         91,
         true},
        {"SOCKS 5, silent after accepting", Kind::Socks5, {}, 1, false},
        {"SOCKS 5, silent before the method choice",
         Kind::Socks5,
         {answer(Kind::Socks5, "")},
         1,
         false},
        {"SOCKS 5, silent inside the method choice",
         Kind::Socks5,
         {answer(Kind::Socks5, bytes({5}))},
         1,
         false},
        {"SOCKS 5, silent before the login status",
         Kind::Socks5,
         {answer(Kind::Socks5, UserPass), loginAnswer("")},
         1,
         false},
        {"SOCKS 5, silent after the login status",
         Kind::Socks5,
         {answer(Kind::Socks5, UserPass), loginAnswer(LoginAccepted)},
         1,
         false},
        {"SOCKS 5, silent before the reply",
         Kind::Socks5,
         {answer(Kind::Socks5, NoAuthentication), requestAnswer("")},
         1,
         false},
        {"SOCKS 5, silent after the reply's head",
         Kind::Socks5,
         {answer(Kind::Socks5, NoAuthentication), requestAnswer(bytes({5, 0, 0, 1}))},
         1,
         false},
        {"SOCKS 5, silent after a name's length",
         Kind::Socks5,
         {answer(Kind::Socks5, NoAuthentication), requestAnswer(bytes({5, 0, 0, 3, 9}))},
         1,
         false},
        {"SOCKS 5, silent after a refusal's REP",
         Kind::Socks5,
         {answer(Kind::Socks5, NoAuthentication), requestAnswer(bytes({5, 5}))},
         5,
         false},
        {"HTTP, silent after accepting", Kind::Http, {}, HttpProxyTimedOut, false},
        {"HTTP, silent after the status line of a grant",
         Kind::Http,
         {answer(Kind::Http, "HTTP/1.1 200 Connection established\r\n")},
         HttpProxyTimedOut,
         false},
        {"HTTP, silent after the status line of a refusal",
         Kind::Http,
         {answer(Kind::Http, "HTTP/1.1 407 Proxy Authentication Required\r\n")},
         407,
         false},
    };
    const Limits limits[] = {
        {"Timeout 300 ms", 300},
        {"Timeout 10 s, Deadline in 300 ms", 10000, DefaultConnectTimeLimitMs, 300},
    };
    for (const Case& c : cases) {
        for (const Limits& limit : limits) {
            SCOPED_TRACE(std::string(c.Name) + ", " + limit.Name);
            ScriptedProxy proxy(c.Script, ScriptedProxy::Then::KeepOpen);
            std::unique_ptr<tTuneller> tunnel = tunnelOf(c.Tunnel, proxy.port());
            tTCPSocket socket;
            limit.applyTo(socket);
            Clock::time_point started = Clock::now();
            EXPECT_FALSE(tunnel->Connect(socket, Target, TargetPort, true));
            EXPECT_LT(Clock::now() - started, WithinLimit);
            EXPECT_EQ(tunnel->ResultCode, c.ResultCode);
            EXPECT_EQ(socket.State,
                      c.StaysConnected ? SocketState::Connected : SocketState::Closed);
        }
    }
}

// A proxy whose connect never completes (its queue is full, as a host that
// drops the request) is given up within the connect limit, the socket's
// Timeout or its Deadline, whichever ends first, and nothing is sent: a send
// on a connect still under way would block until the system gives up.
TEST(TunnelHandshakeTest, ProxyThatNeverTakesTheConnectionIsGivenUpWithinTheConnectLimit) {
    SocketsScope sockets;
    FullListener proxy;
    struct Case {
        const char* Name;
        Kind Tunnel;
        Limits Limit;
        std::int32_t ResultCode;
    };
    const Case cases[] = {
        {"HTTP", Kind::Http, {"the Timeout first", 300}, 0},
        {"HTTP", Kind::Http, {"the connect limit first", 10000, 300}, 0},
        {"HTTP", Kind::Http, {"no Timeout: the connect limit", 0, 300}, 0},
        {"HTTP", Kind::Http, {"the Deadline first", 10000, DefaultConnectTimeLimitMs, 300}, 0},
        {"SOCKS 4", Kind::Socks4, {"the connect limit first", 10000, 300}, 1},
        {"SOCKS 4A", Kind::Socks4A, {"the connect limit first", 10000, 300}, 1},
        {"SOCKS 5", Kind::Socks5, {"the connect limit first", 10000, 300}, 0},
        {"SOCKS 5", Kind::Socks5, {"the Deadline first", 10000, DefaultConnectTimeLimitMs, 300}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Name) + ", " + c.Limit.Name);
        std::unique_ptr<tTuneller> tunnel = tunnelOf(c.Tunnel, proxy.port());
        tTCPSocket socket;
        c.Limit.applyTo(socket);
        Clock::time_point started = Clock::now();
        EXPECT_FALSE(tunnel->Connect(socket, Target, TargetPort, true));
        EXPECT_LT(Clock::now() - started, WithinLimit);
        EXPECT_EQ(tunnel->ResultCode, c.ResultCode);
        EXPECT_FALSE(socket.IsConnected());
    }
}

// The first bytes the caller reads from the socket after the tunnel; fewer
// when no more come within two seconds.
std::string nextBytes(tTCPSocket& socket, std::size_t count) {
    std::string read;
    char buffer[64];
    while (read.size() < count && socket.WaitForData(2000)) {
        int got = socket.ReceiveBuf(buffer,
                                    static_cast<int>(std::min(sizeof buffer, count - read.size())));
        if (got <= 0)
            break;
        read.append(buffer, static_cast<std::size_t>(got));
    }
    return read;
}

// A reply that comes in pieces, each after a pause of its own, is read until
// it is whole, and not a byte further: the target's first bytes, sent in the
// same write as the reply's end, reach the caller.
TEST(TunnelHandshakeTest, RepliesInPiecesAreReadWholeAndNoFurther) {
    SocketsScope sockets;
    const std::string page = "10.0.0.1:80\r\n";
    struct Case {
        const char* Name;
        Kind Tunnel;
        std::vector<Step> Script;
        std::string BoundHost; // SOCKS 5's
    };
    const Case cases[] = {
        {"SOCKS 4, each byte on its own",
         Kind::Socks4,
         {answer(Kind::Socks4, Socks4Granted, everyByte(Socks4Granted.size()))},
         ""},
        {"SOCKS 4A, the status apart from the rest",
         Kind::Socks4A,
         {answer(Kind::Socks4A, Socks4Granted, {2})},
         ""},
        {"SOCKS 5, every message each byte on its own",
         Kind::Socks5,
         {answer(Kind::Socks5, UserPass, everyByte(2)), loginAnswer(LoginAccepted, everyByte(2)),
          requestAnswer(BoundAt10_9_8_7, everyByte(BoundAt10_9_8_7.size()))},
         "10.9.8.7"},
        {"SOCKS 5, a reply with a name, each byte on its own",
         Kind::Socks5,
         {answer(Kind::Socks5, NoAuthentication),
          requestAnswer(BoundAtAName, everyByte(BoundAtAName.size()))},
         "proxy.lan"},
        {"SOCKS 5, a reply in two writes, cut after its head",
         Kind::Socks5,
         {answer(Kind::Socks5, NoAuthentication), requestAnswer(BoundAt10_9_8_7, {4})},
         "10.9.8.7"},
        {"SOCKS 5, a reply in two writes, cut inside the address",
         Kind::Socks5,
         {answer(Kind::Socks5, NoAuthentication), requestAnswer(BoundAt10_9_8_7, {6})},
         "10.9.8.7"},
        {"HTTP, each byte on its own",
         Kind::Http,
         {answer(Kind::Http, Established, everyByte(Established.size()))},
         ""},
        {"HTTP, a header cut in the middle of a line",
         Kind::Http,
         {answer(Kind::Http, Established, {Established.find("agent")})},
         ""},
        {"HTTP, a header cut inside its empty line",
         Kind::Http,
         {answer(Kind::Http, Established, {Established.size() - 1})},
         ""},
        {"HTTP, LF line ends",
         Kind::Http,
         {answer(Kind::Http, "HTTP/1.0 200 OK\nVia: x\n\n", {5})},
         ""},
        {"HTTP, the header and the page in one write",
         Kind::Http,
         {answer(Kind::Http, Established)},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<Step> script = c.Script;
        script.back().Reply += page;
        ScriptedProxy proxy(script, ScriptedProxy::Then::KeepOpen);
        std::unique_ptr<tTuneller> tunnel = tunnelOf(c.Tunnel, proxy.port());
        tTCPSocket socket;
        // Shorter than the whole reply takes when it comes a byte at a time:
        // the Timeout bounds each wait, not the exchange.
        socket.SetTimeout(300);
        Clock::time_point started = Clock::now();
        EXPECT_TRUE(tunnel->Connect(socket, Target, TargetPort, true));
        EXPECT_LT(Clock::now() - started, std::chrono::seconds(10));
        EXPECT_EQ(tunnel->ResultCode, 0);
        ASSERT_TRUE(socket.IsConnected());
        EXPECT_EQ(nextBytes(socket, page.size()), page);
        if (auto* socks5 = dynamic_cast<tSocks5Tuneller*>(tunnel.get())) {
            EXPECT_EQ(socks5->BoundHost, c.BoundHost);
        }
    }
}

} // namespace
} // namespace kestrel
