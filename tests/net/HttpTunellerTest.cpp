#include "net/HttpTuneller.h"
#include "peers/ScriptedProxy.h"
#include "support/LoopbackPeers.h"

#include <gtest/gtest.h>

namespace kestrel {
namespace {

using test::ScriptedProxy;
using namespace platform::winsock;

constexpr const char* EndOfRequest = "\r\n\r\n";

// Expects the tunnel's outcome with a proxy that answers the request with
// the reply, then closes or stays silent.
void expectOutcome(const std::string& reply, ScriptedProxy::Then then, int resultCode) {
    ScriptedProxy proxy({{0, EndOfRequest, reply}}, then);
    tHTTPTuneller tunnel("127.0.0.1", proxy.port(), "", "");
    tTCPSocket socket;
    // Enough for a proxy on loopback; "HTTP/1.1" alone, which may go on, is
    // judged once the proxy has been silent that long.
    socket.SetTimeout(300);
    EXPECT_EQ(tunnel.Connect(socket, "proxy.example", 80, true), resultCode == 0);
    EXPECT_EQ(tunnel.ResultCode, resultCode);
    EXPECT_EQ(socket.IsConnected(), resultCode == 0);
}

class HttpTunellerTest : public ::testing::Test {
protected:
    SocketsScope m_sockets;
    tTCPSocket m_socket;

    void SetUp() override { m_socket.SetTimeout(2000); }
};

TEST_F(HttpTunellerTest, SendsConnectWithTheAuthorisationLineAlways) {
    struct Case {
        const char* User;
        const char* Password;
        const char* Credentials;
    };
    const Case cases[] = {
        {"", "", "Og=="}, // ":"
        {"joe", "secret", "am9lOnNlY3JldA=="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Credentials);
        ScriptedProxy proxy({{0, EndOfRequest, "HTTP/1.1 200 Connection established\r\n\r\n"}},
                            ScriptedProxy::Then::KeepOpen);
        tHTTPTuneller tunnel("127.0.0.1", proxy.port(), c.User, c.Password);
        EXPECT_EQ(tunnel.UserAgentLine, "User-agent: Mozilla/4.0");
        tTCPSocket socket;
        socket.SetTimeout(2000);
        EXPECT_TRUE(tunnel.Connect(socket, "proxy.example", 80, true));
        EXPECT_EQ(tunnel.ResultCode, 0);
        EXPECT_TRUE(socket.IsConnected());
        ASSERT_EQ(proxy.received().size(), 1U);
        EXPECT_EQ(proxy.received()[0], std::string("CONNECT proxy.example:80 HTTP/1.0\r\n"
                                                   "User-agent: Mozilla/4.0\r\n"
                                                   "Proxy-Authorization: Basic ") +
                                           c.Credentials + "\r\n\r\n");
    }
}

TEST_F(HttpTunellerTest, OnlyStatus200OpensTheTunnel) {
    struct Case {
        const char* Reply;
        int ResultCode;
    };
    const Case cases[] = {
        {"HTTP/1.0 200 OK\r\nProxy-agent: x\r\n\r\n", 0},
        {"HTTP/1.0 407 Proxy Authentication Required\r\n\r\n", 407},
        {"HTTP/1.1 403 Forbidden\r\n\r\n", 403},
        {"HTTP/1.1 20x Odd\r\n\r\n", 20},
        {"HTTP/1.1 abc Odd\r\n\r\n", HttpReplyNotHttp},
        {"HTTP/1.1", HttpReplyNotHttp},
        {"http/1.1 200 OK\r\n\r\n", HttpReplyNotHttp},
        {"SSH-2.0-OpenSSH\r\n", HttpReplyNotHttp},
        {" HTTP/1.1 200 OK\r\n\r\n", HttpReplyNotHttp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Reply);
        expectOutcome(c.Reply, ScriptedProxy::Then::KeepOpen, c.ResultCode);
    }
}

TEST_F(HttpTunellerTest, SilentOrClosingProxiesFailTheTunnel) {
    {
        SCOPED_TRACE("closes after the request");
        ScriptedProxy proxy({{0, EndOfRequest, ""}});
        tHTTPTuneller tunnel("127.0.0.1", proxy.port(), "", "");
        EXPECT_FALSE(tunnel.Connect(m_socket, "proxy.example", 80, true));
        EXPECT_EQ(tunnel.ResultCode, HttpProxyClosed);
        EXPECT_FALSE(m_socket.IsConnected());
    }
    for (int timeout : {300, 0}) {
        SCOPED_TRACE(timeout);
        ScriptedProxy proxy({{0, EndOfRequest, ""}}, ScriptedProxy::Then::KeepOpen);
        tHTTPTuneller tunnel("127.0.0.1", proxy.port(), "", "");
        tTCPSocket socket;
        socket.SetTimeout(timeout);
        EXPECT_FALSE(tunnel.Connect(socket, "proxy.example", 80, true));
        EXPECT_EQ(tunnel.ResultCode, HttpProxyTimedOut);
        EXPECT_FALSE(socket.IsConnected());
    }
}

// The reply is read up to its empty line. A grant counts only with it, a
// refusal with or without it; a header that has not ended within 8 KiB is no
// reply a proxy gives.
TEST_F(HttpTunellerTest, ReplyEndsAtItsEmptyLine) {
    const std::string statusLine = "HTTP/1.0 200 OK\r\n";
    const std::string field = "X-Padding: ";
    const std::string end = "\r\n\r\n";
    const std::string headerOf8KiB =
        statusLine + field +
        std::string(8192 - statusLine.size() - field.size() - end.size(), 'a') + end;
    struct Case {
        const char* Name;
        std::string Reply;
        int ResultCode;
    };
    const Case cases[] = {
        {"LF line ends", "HTTP/1.0 200 OK\nVia: x\n\n", 0},
        {"a header of 8 KiB", headerOf8KiB, 0},
        {"a header of 8 KiB and a byte", statusLine + "a" + headerOf8KiB.substr(statusLine.size()),
         HttpReplyNotHttp},
        {"a grant cut before its empty line", "HTTP/1.0 200 OK\r\nVia: x\r\n", HttpProxyClosed},
        {"a grant cut inside its empty line", "HTTP/1.0 200 OK\r\n\r", HttpProxyClosed},
        {"a refusal cut before its empty line", "HTTP/1.0 407 Proxy Authentication Required\r\n",
         407},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        expectOutcome(c.Reply, ScriptedProxy::Then::Close, c.ResultCode);
    }
}

// A proxy that refuses the connection is not reached: nothing is sent, the
// socket is closed and the code stays as it was.
TEST_F(HttpTunellerTest, RefusedProxyIsClosedBeforeAnythingIsSent) {
    tHTTPTuneller tunnel("127.0.0.1", closedPort(), "", "");
    EXPECT_FALSE(tunnel.Connect(m_socket, "proxy.example", 80, true));
    EXPECT_EQ(tunnel.ResultCode, 0);
    EXPECT_FALSE(m_socket.IsConnected());
    EXPECT_EQ(m_socket.State, SocketState::Closed);
}

TEST_F(HttpTunellerTest, ProxyThatCannotBeNamedIsNeverConnected) {
    ScriptedProxy bystander({{0, EndOfRequest, "HTTP/1.0 200 OK\r\n\r\n"}});
    struct Case {
        const char* Name;
        std::string Server;
        std::int32_t Port;
    };
    const Case cases[] = {
        {"name does not resolve", "no-such-proxy.invalid", bystander.port()},
        {"port 0", "127.0.0.1", 0},
        {"port above 65535", "127.0.0.1", 65536 + bystander.port()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        tHTTPTuneller tunnel(c.Server, c.Port, "", "");
        EXPECT_FALSE(tunnel.Connect(m_socket, "proxy.example", 80, true));
        EXPECT_EQ(tunnel.ResultCode, 0);
        EXPECT_FALSE(m_socket.IsConnected());
    }
    EXPECT_TRUE(bystander.received().empty());
}

// The request must fit the exchange's 4096-byte buffer; it is never cut.
TEST_F(HttpTunellerTest, RequestOver4096BytesIsRefused) {
    ScriptedProxy proxy({{0, EndOfRequest, "HTTP/1.0 200 OK\r\n\r\n"}},
                        ScriptedProxy::Then::KeepOpen);
    // 78 bytes of fixed text, an 18-byte host and 4000 of Base64 for 2999
    // bytes of user name and the ":".
    const std::string host(18, 'h');
    {
        tHTTPTuneller tunnel("127.0.0.1", proxy.port(), std::string(2999, 'u'), "");
        tTCPSocket socket;
        socket.SetTimeout(2000);
        EXPECT_TRUE(tunnel.Connect(socket, host, 80, true)) << "exactly 4096 bytes fit";
        ASSERT_EQ(proxy.received().size(), 1U);
        EXPECT_EQ(proxy.received()[0].size(), 4096U);
    }
    tHTTPTuneller tunnel("127.0.0.1", proxy.port(), std::string(3000, 'u'), "");
    EXPECT_FALSE(tunnel.Connect(m_socket, host, 80, true));
    EXPECT_EQ(tunnel.ResultCode, TunnelFieldTooLong);
    EXPECT_FALSE(m_socket.IsConnected());
    EXPECT_EQ(proxy.received().size(), 1U);
}

} // namespace
} // namespace kestrel
