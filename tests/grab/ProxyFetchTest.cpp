#include "grab/PageFetcher.h"
#include "grab/Settings.h"
#include "net/HttpTuneller.h"
#include "net/Socks4Tuneller.h"
#include "net/Socks5Tuneller.h"
#include "peers/NginxServer.h"
#include "peers/ProxyServers.h"
#include "support/Files.h"
#include "support/RealProxies.h"
#include "support/StoredProxy.h"
#include "support/TrustStore.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace kestrel {
namespace {

using namespace std::string_literals;

using test::NginxServer;
using test::ProxyCase;
using test::ProxyServer;
using test::settingsFor;
using test::storeProxy;
constexpr const char* User = test::ProxyUser;
constexpr const char* Password = test::ProxyPassword;

constexpr const char* Page = "/lists/socks.txt";
constexpr const char* PageText = "10.0.0.1:8080\r\n10.0.0.2:3128\r\n";
class ProxyFetchTest : public ::testing::TestWithParam<ProxyCase> {
protected:
    SocketsScope m_sockets;
    test::TrustedStore m_trust;
    NginxServer m_nginx{
        {.Tls = test::testCertificates().forAddress(),
         .ServerDirectives = "location = /moved { return 301 https://$host"s + Page + "; }"}};
    std::string m_body = "stale";
    std::string m_status = "stale";

    void SetUp() override { m_nginx.addPage(Page, PageText); }
    std::string pageAddress() const { return m_nginx.address() + Page; }
};

TEST_P(ProxyFetchTest, GivesTheSamePageAsADirectFetch) {
    ASSERT_TRUE(FetchPage(pageAddress(), m_body, m_status));
    const std::string direct = m_body;
    ASSERT_EQ(direct, PageText);

    std::unique_ptr<ProxyServer> server = GetParam().Start();
    ProxySettings proxy = settingsFor(GetParam(), *server);
    {
        SCOPED_TRACE("proxy given for the run");
        EXPECT_TRUE(FetchPage(pageAddress(), m_body, m_status, {}, proxy));
        EXPECT_EQ(m_status, "200");
        EXPECT_EQ(m_body, direct);
    }
    {
        SCOPED_TRACE("proxy from the stored settings");
        storeProxy(proxy);
        m_body = m_status = "stale";
        EXPECT_TRUE(FetchPage(pageAddress(), m_body, m_status));
        EXPECT_EQ(m_status, "200");
        EXPECT_EQ(m_body, direct);
    }
}

// Through the tunnel the page comes over TLS, the certificate checked as on a
// direct connection, and a redirect goes through the same proxy.
TEST_P(ProxyFetchTest, GivesTheSameSecurePageAndFollowsRedirectsThroughIt) {
    std::unique_ptr<ProxyServer> server = GetParam().Start();
    ProxySettings proxy = settingsFor(GetParam(), *server);
    const std::string secure = "https://" + m_nginx.address() + Page;
    PageReply page = FetchPageReply(secure, {}, proxy);
    EXPECT_EQ(page.Failure, "");
    EXPECT_EQ(page.Status, "200");
    EXPECT_EQ(page.Body, PageText);

    PageReply moved = FetchPageReply(m_nginx.address() + "/moved", {}, proxy);
    EXPECT_EQ(moved.Status, "200");
    EXPECT_EQ(moved.Redirects, 1);
    EXPECT_EQ(moved.Address, secure);
    EXPECT_EQ(moved.Body, PageText);

    test::TrustedStore nothing(test::writeTempFile("empty.pem", ""));
    PageReply untrusted = FetchPageReply(secure, {}, proxy);
    EXPECT_FALSE(untrusted.Received);
    EXPECT_EQ(untrusted.Failure, "TLS: unable to get local issuer certificate");
}

INSTANTIATE_TEST_SUITE_P(RealProxies, ProxyFetchTest, ::testing::ValuesIn(test::RealProxies),
                         test::proxyCaseName);

TEST(ProxyLoginTest, WrongPasswordGivesNoPage) {
    SocketsScope sockets;
    NginxServer nginx;
    nginx.addPage(Page, PageText);
    for (const ProxyCase& c : test::RealProxies) {
        if (!c.WithLogin)
            continue;
        SCOPED_TRACE(c.Name);
        std::unique_ptr<ProxyServer> server = c.Start();
        std::string body = "stale";
        std::string status = "stale";
        EXPECT_FALSE(
            FetchPage(nginx.address() + Page, body, status, {}, settingsFor(c, *server, "wrong")));
        EXPECT_EQ(body, "");
        EXPECT_EQ(status, "");
    }
}

class ProxyRefusalTest : public ::testing::Test {
protected:
    SocketsScope m_sockets;
    tTCPSocket m_socket;

    void SetUp() override { m_socket.SetTimeout(5000); }

    void expectRefusal(tTuneller& tunnel, const std::string& target, int resultCode,
                       bool connected) {
        EXPECT_FALSE(tunnel.Connect(m_socket, target, 80, true));
        EXPECT_EQ(tunnel.ResultCode, resultCode);
        EXPECT_EQ(m_socket.IsConnected(), connected);
    }
};

TEST_F(ProxyRefusalTest, DanteRefusesABlockedTargetWith91) {
    test::DanteServer dante;
    tSocks4Tuneller tunnel(dante.address(), dante.port(), "", "");
    expectRefusal(tunnel, test::DanteServer::BlockedTarget, 91, true);
}

TEST_F(ProxyRefusalTest, MicrosocksRefusesAWrongPassword) {
    test::MicrosocksServer microsocks(User, Password);
    tSocks5Tuneller tunnel(microsocks.address(), microsocks.port(), User, "wrong");
    expectRefusal(tunnel, "127.0.0.1", 2, false);
}

// Empty credentials still go as "Basic Og==", which tinyproxy takes for
// wrong ones rather than none (407).
TEST_F(ProxyRefusalTest, TinyproxyAnswers401ToWrongOrEmptyCredentials) {
    test::TinyproxyServer tinyproxy(User, Password);
    tHTTPTuneller wrong(tinyproxy.address(), tinyproxy.port(), User, "wrong");
    expectRefusal(wrong, "127.0.0.1", 401, false);
    tHTTPTuneller empty(tinyproxy.address(), tinyproxy.port(), "", "");
    expectRefusal(empty, "127.0.0.1", 401, false);
}

TEST_F(ProxyRefusalTest, SquidAnswers407ToAWrongPassword) {
    test::SquidServer squid(User, Password);
    tHTTPTuneller tunnel(squid.address(), squid.port(), User, "wrong");
    expectRefusal(tunnel, "127.0.0.1", 407, false);
}

} // namespace
} // namespace kestrel
