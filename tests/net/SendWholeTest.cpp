#include "net/SendWhole.h"
#include "net/HttpTuneller.h"
#include "net/Socks4Tuneller.h"
#include "net/Socks5Tuneller.h"
#include "peers/ScriptedProxy.h"
#include "support/LoopbackPeers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace kestrel {
namespace {

using test::bytes;
using test::ScriptedProxy;
using namespace platform::winsock;

// A system whose send takes at most three bytes a call, as a full socket
// buffer may; the rest is for the caller to send again.
int sendThreeAtMost(SOCKET s, const char* buf, int len, int flags) {
    return ws::send(s, buf, std::min(len, 3), flags);
}

// A system that takes three bytes and then fails every send.
int sendThreeThenFail(SOCKET s, const char* buf, int len, int flags) {
    static thread_local int sentSoFar = 0;
    if (sentSoFar >= 3) {
        sentSoFar = 0;
        errno = ECONNRESET;
        return SOCKET_ERROR;
    }
    int sent = ws::send(s, buf, std::min(len, 3 - sentSoFar), flags);
    sentSoFar += sent;
    return sent;
}

platform::EntryPoints socketsWithSend(int (*send)(SOCKET, const char*, int, int)) {
    platform::EntryPoints entries = entryPoints();
    entries["send"] = platform::toEntryPoint(send);
    return entries;
}

std::string receiveAll(SOCKET from, std::size_t count) {
    std::string received;
    char buffer[64];
    while (received.size() < count) {
        int got = recv(from, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        received.append(buffer, static_cast<std::size_t>(got));
    }
    return received;
}

TEST(SendWhole, RepeatsShortSendsUntilEveryByteIsSent) {
    platform::ModuleOverride shortSends("wsock32.dll", socketsWithSend(&sendThreeAtMost));
    SocketsScope sockets;
    Listener server;
    tTCPSocket client;
    client.Connect("127.0.0.1", server.port(), true);
    ASSERT_TRUE(client.IsConnected());
    Socket accepted(accept(server.get(), nullptr, nullptr));
    const std::string message = "GET / HTTP/1.0\r\n\r\n";
    EXPECT_TRUE(SendWhole(client, message));
    EXPECT_EQ(receiveAll(accepted.get(), message.size()), message);
    EXPECT_TRUE(SendWhole(client, ""));
}

TEST(SendWhole, IsFalseWhenASendFailsOrThereIsNoConnection) {
    platform::ModuleOverride failing("wsock32.dll", socketsWithSend(&sendThreeThenFail));
    SocketsScope sockets;
    Listener server;
    tTCPSocket client;
    EXPECT_FALSE(SendWhole(client, "unconnected"));
    client.Connect("127.0.0.1", server.port(), true);
    ASSERT_TRUE(client.IsConnected());
    EXPECT_FALSE(SendWhole(client, "more than three bytes"));
}

// Every tunnel's request reaches its proxy whole, however the system splits
// the sends.
TEST(SendWhole, EveryTunnelSendsItsWholeRequestOverShortSends) {
    platform::ModuleOverride shortSends("wsock32.dll", socketsWithSend(&sendThreeAtMost));
    SocketsScope sockets;
    const std::string socks4Request = bytes({4, 1, 0, 80, 10, 1, 2, 3}) + "joe" + bytes({0});
    const std::string socks5Greeting = bytes({5, 2, 0, 2});
    const std::string socks5Request = bytes({5, 1, 0, 1, 10, 1, 2, 3, 0, 80});
    const std::string connectEnd = "\r\n\r\n";
    struct Case {
        const char* Name;
        std::vector<ScriptedProxy::Step> Script;
        std::function<std::unique_ptr<tTuneller>(int port)> Make;
        std::string Sent;
    };
    const Case cases[] = {
        {"SOCKS 4",
         {{socks4Request.size(), "", bytes({0, 90, 0, 0, 0, 0, 0, 0})}},
         [](int port) { return std::make_unique<tSocks4Tuneller>("127.0.0.1", port, "joe", ""); },
         socks4Request},
        {"SOCKS 5",
         {{socks5Greeting.size(), "", bytes({5, 0})},
          {socks5Request.size(), "", bytes({5, 0, 0, 1, 10, 9, 8, 7, 0, 80})}},
         [](int port) { return std::make_unique<tSocks5Tuneller>("127.0.0.1", port, "joe", "pw"); },
         socks5Greeting + socks5Request},
        {"HTTP CONNECT",
         {{0, connectEnd, "HTTP/1.0 200 Connection established\r\n\r\n"}},
         [](int port) { return std::make_unique<tHTTPTuneller>("127.0.0.1", port, "", ""); },
         "CONNECT 10.1.2.3:80 HTTP/1.0\r\nUser-agent: Mozilla/4.0\r\n"
         "Proxy-Authorization: Basic Og==\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ScriptedProxy proxy(c.Script, ScriptedProxy::Then::KeepOpen);
        std::unique_ptr<tTuneller> tunnel = c.Make(proxy.port());
        tTCPSocket socket;
        socket.SetTimeout(2000);
        EXPECT_TRUE(tunnel->Connect(socket, "10.1.2.3", 80, true));
        EXPECT_EQ(tunnel->ResultCode, 0);
        ASSERT_EQ(proxy.received().size(), 1U);
        EXPECT_EQ(proxy.received()[0], c.Sent);
    }
}

} // namespace
} // namespace kestrel
