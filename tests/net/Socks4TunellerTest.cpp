#include "net/Socks4Tuneller.h"
#include "peers/ScriptedProxy.h"
#include "support/LoopbackPeers.h"

#include <gtest/gtest.h>

namespace kestrel {
namespace {

using test::bytes;
using test::ScriptedProxy;
using namespace platform::winsock;

// A SOCKS 4 reply with the status; the port and address are never read.
std::string reply(int status) {
    return bytes({0, status, 0, 0, 0, 0, 0, 0});
}

class Socks4TunellerTest : public ::testing::Test {
protected:
    SocketsScope m_sockets;
    tTCPSocket m_socket;
};

TEST_F(Socks4TunellerTest, SendsTheRequestBytesAndOpensOnStatus90) {
    struct Case {
        const char* Name;
        bool FourA;
        bool Bind;
        std::string User;
        std::string Host;
        std::string Request;
    };
    const Case cases[] = {
        {"SOCKS 4, empty user: 9 bytes", false, false, "", "10.1.2.3",
         bytes({4, 1, 0, 80, 10, 1, 2, 3, 0})},
        {"SOCKS 4 with a user id, bind", false, true, "joe", "10.1.2.3",
         bytes({4, 2, 0, 80, 10, 1, 2, 3}) + "joe" + bytes({0})},
        {"SOCKS 4 resolves a name here", false, false, "", "localhost",
         bytes({4, 1, 0, 80, 127, 0, 0, 1, 0})},
        {"SOCKS 4A sends a dotted address as text", true, false, "", "10.0.0.1",
         bytes({4, 1, 0, 80, 0, 0, 0, 0xFF, 0}) + "10.0.0.1" + bytes({0})},
        {"SOCKS 4A with a user id and a name", true, false, "joe", "proxy.example",
         bytes({4, 1, 0, 80, 0, 0, 0, 0xFF}) + "joe" + bytes({0}) + "proxy.example" + bytes({0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ScriptedProxy proxy({{c.Request.size(), "", reply(90)}}, ScriptedProxy::Then::KeepOpen);
        tSocks4Tuneller socks4("127.0.0.1", proxy.port(), c.User, "unused");
        tSocks4ATuneller socks4a("127.0.0.1", proxy.port(), c.User, "unused");
        tSocks4Tuneller& tunnel = c.FourA ? socks4a : socks4;
        tTCPSocket socket;
        EXPECT_TRUE(c.Bind ? tunnel.Bind(socket, c.Host, 80, true)
                           : tunnel.Connect(socket, c.Host, 80, true));
        EXPECT_EQ(tunnel.ResultCode, 0);
        EXPECT_TRUE(socket.IsConnected());
        ASSERT_EQ(proxy.received().size(), 1U);
        EXPECT_EQ(proxy.received()[0], c.Request);
    }
}

// A refusal, and a proxy that says nothing, leave the socket connected to
// the proxy; only an unreachable proxy leaves it unconnected. A refusal
// counts once its status has come; a grant only with the whole reply.
TEST_F(Socks4TunellerTest, FailuresKeepTheStatusOrTheCommand) {
    struct Case {
        const char* Name;
        std::string Reply;
        bool Bind;
        int ResultCode;
    };
    const Case cases[] = {
        {"rejected or failed", reply(91), false, 91},
        {"no identd", reply(92), false, 92},
        {"identd disagrees", reply(93), false, 93},
        {"any other byte", reply(0), false, 0},
        {"closed without a reply, connect", "", false, 1},
        {"closed without a reply, bind", "", true, 2},
        {"one byte only", bytes({0}), false, 1},
        {"a refusal cut after its status", bytes({0, 91}), false, 91},
        {"a grant cut short", bytes({0, 90, 0, 0}), false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ScriptedProxy proxy({{9, "", c.Reply}});
        tSocks4Tuneller tunnel("127.0.0.1", proxy.port(), "", "");
        tTCPSocket socket;
        EXPECT_FALSE(c.Bind ? tunnel.Bind(socket, "10.1.2.3", 80, true)
                            : tunnel.Connect(socket, "10.1.2.3", 80, true));
        EXPECT_EQ(tunnel.ResultCode, c.ResultCode);
        EXPECT_TRUE(socket.IsConnected());
    }
}

// A proxy the tunnel must not or cannot reach fails with the command number,
// and the socket connects nowhere: not to the target, not to a port the
// number was cut down to.
TEST_F(Socks4TunellerTest, UnreachableProxyLeavesTheSocketUnconnected) {
    ScriptedProxy bystander({{9, "", reply(90)}});
    struct Case {
        const char* Name;
        std::string Server;
        std::int32_t Port;
    };
    const Case cases[] = {
        {"nothing listens", "127.0.0.1", closedPort()},
        {"name does not resolve", "no-such-proxy.invalid", bystander.port()},
        {"port 0", "127.0.0.1", 0},
        {"port above 65535", "127.0.0.1", 65536 + bystander.port()},
        {"negative port", "127.0.0.1", -65536 + bystander.port()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        for (bool fourA : {false, true}) {
            tSocks4Tuneller socks4(c.Server, c.Port, "", "");
            tSocks4ATuneller socks4a(c.Server, c.Port, "", "");
            tSocks4Tuneller& tunnel = fourA ? socks4a : socks4;
            tTCPSocket socket;
            EXPECT_FALSE(tunnel.Connect(socket, "10.1.2.3", 80, true));
            EXPECT_EQ(tunnel.ResultCode, 1);
            EXPECT_FALSE(socket.IsConnected());
        }
    }
    EXPECT_TRUE(bystander.received().empty());
}

// SOCKS 4 carries only an address: a target name that does not resolve here
// fails before the proxy is asked, and nothing goes to the target directly.
TEST_F(Socks4TunellerTest, UnresolvableTargetFailsWithoutConnecting) {
    ScriptedProxy proxy({{9, "", reply(90)}});
    tSocks4Tuneller tunnel("127.0.0.1", proxy.port(), "", "");
    EXPECT_FALSE(tunnel.Connect(m_socket, "no-such-host.invalid", 80, true));
    EXPECT_EQ(tunnel.ResultCode, 91);
    EXPECT_FALSE(m_socket.IsConnected());
    EXPECT_TRUE(proxy.received().empty());
}

TEST_F(Socks4TunellerTest, AConnectedSocketGetsTheRequestWithoutANewConnect) {
    ScriptedProxy proxy({{9, "", reply(90)}}, ScriptedProxy::Then::KeepOpen);
    m_socket.Connect("127.0.0.1", proxy.port(), true);
    ASSERT_TRUE(m_socket.IsConnected());
    tSocks4Tuneller tunnel("127.0.0.1", closedPort(), "", "");
    EXPECT_TRUE(tunnel.Connect(m_socket, "10.1.2.3", 80, true));
    ASSERT_EQ(proxy.received().size(), 1U);
    EXPECT_EQ(proxy.received()[0], bytes({4, 1, 0, 80, 10, 1, 2, 3, 0}));
}

// The base tunnel involves no proxy at all.
TEST_F(Socks4TunellerTest, BaseTunnelConnectsStraightToTheTarget) {
    Listener target;
    tTuneller tunnel("127.0.0.1", closedPort(), "", "");
    EXPECT_FALSE(tunnel.Bind(m_socket, "localhost", target.port(), true));
    EXPECT_TRUE(tunnel.Connect(m_socket, "localhost", target.port(), true));
    EXPECT_STREQ(inet_ntoa(m_socket.RemoteAddr.sin_addr), "127.0.0.1");
    EXPECT_EQ(ntohs(m_socket.RemoteAddr.sin_port), target.port());
    EXPECT_TRUE(tunnel.Bind(m_socket, "localhost", target.port(), true));
    EXPECT_EQ(tunnel.ProxyAddress, "127.0.0.1");
    EXPECT_EQ(tunnel.ResultCode, 0);
}

} // namespace
} // namespace kestrel
