#include "grab/PageFetcher.h"
#include "net/SocketsLibrary.h"
#include "peers/NginxServer.h"
#include "peers/ScriptedPeer.h"
#include "peers/ScriptedTlsPeer.h"
#include "support/Files.h"
#include "support/TrustStore.h"

#include <gtest/gtest.h>

namespace kestrel {
namespace {

using test::NginxOptions;
using test::NginxServer;
using test::ScriptedTlsPeer;
using test::testCertificates;
using test::Validity;

constexpr const char* ListText = "10.0.0.1:8080\n10.0.0.2:3128\n";

// What the servers see of a request: the Host line, and the name sent for
// the certificate (SNI).
constexpr const char* EchoDirectives = R"(
    location = /host { return 200 "$http_host"; }
    location = /sni { return 200 "$ssl_server_name"; }
)";

class SecureFetchTest : public ::testing::Test {
protected:
    SocketsScope m_sockets;
    test::TrustedStore m_trust;
};

// A server that passes every check serves its page; one that fails a check,
// or no TLS at all, gives no page and says why.
TEST_F(SecureFetchTest, TheHandshakeGivesThePageOrSaysWhyNot) {
    test::TestCertificates& ca = testCertificates();
    NginxServer good({.Tls = ca.forAddress({"localhost"}),
                      .LocalhostTls = true,
                      .ServerDirectives = EchoDirectives});
    NginxServer otherName({.Tls = [&ca](const std::string&) { return ca.issue({"other.example"}); },
                           .LocalhostTls = true});
    NginxServer expired({.Tls = ca.forAddress({}, Validity::Expired)});
    ScriptedTlsPeer stalled(ca.forAddress(), ScriptedTlsPeer::Behaviour::StallHandshake);
    for (const NginxServer* server : {&good, &otherName, &expired})
        server->addPage("/list.txt", ListText);
    const std::string localhost = "localhost:" + std::to_string(good.localhostTlsPort());
    const std::string otherLocalhost = "localhost:" + std::to_string(otherName.localhostTlsPort());

    struct Case {
        std::string Address;
        std::string Body;    // the page, when one comes
        std::string Failure; // why none came
    };
    const Case cases[] = {
        {"https://" + good.address() + "/list.txt", ListText, ""},
        {"HTTPS://" + good.address() + ":443/list.txt", ListText, ""},
        {"https://" + localhost + "/list.txt", ListText, ""},
        {"https://" + localhost + "/sni", "localhost", ""},
        {"https://" + good.address() + "/sni", "", ""},
        {"https://" + localhost + "/host", localhost, ""},
        {"http://" + good.address() + ":80/host", good.address() + ":80", ""},
        {"https://" + otherName.address() + "/list.txt", "", "TLS: IP address mismatch"},
        {"https://" + otherLocalhost + "/list.txt", "", "TLS: hostname mismatch"},
        {"https://" + expired.address() + "/list.txt", "", "TLS: certificate has expired"},
        {"https://" + stalled.address() + "/list.txt", "", "TLS: handshake timed out"},
        {"https://" + good.address() + ":80/list.txt", "", "TLS: wrong version number"},
    };
    FetchLimits quick;
    quick.WaitMs = 500;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Address);
        PageReply reply = FetchPageReply(c.Address, quick, ProxySettings{});
        EXPECT_EQ(reply.Failure, c.Failure);
        EXPECT_EQ(reply.Received, c.Failure.empty());
        EXPECT_EQ(reply.Status, c.Failure.empty() ? "200" : "");
        EXPECT_EQ(reply.Body, c.Body);
    }
    EXPECT_EQ(stalled.requests(), std::vector<std::string>{""}) << "nothing sent unencrypted";
}

// The trust store is read from the environment as it is at each fetch: a
// server the store does not vouch for gets no page, and is fetched again
// once it does.
TEST_F(SecureFetchTest, OnlyTheTrustedStoreVouchesForAServer) {
    NginxServer nginx({.Tls = testCertificates().forAddress()});
    nginx.addPage("/list.txt", ListText);
    const std::string address = "https://" + nginx.address() + "/list.txt";
    {
        test::TrustedStore nothing(test::writeTempFile("empty.pem", ""));
        PageReply reply = FetchPageReply(address, {}, ProxySettings{});
        EXPECT_FALSE(reply.Received);
        EXPECT_EQ(reply.Failure, "TLS: unable to get local issuer certificate");
    }
    PageReply reply = FetchPageReply(address, {}, ProxySettings{});
    EXPECT_EQ(reply.Failure, "");
    EXPECT_EQ(reply.Body, ListText);
}

// A whole reply followed by a close without TLS's own close message is the
// page; a reply cut inside a record is what came before the cut.
TEST_F(SecureFetchTest, AReplyEndsWhereTheConnectionEnds) {
    const std::string body(3000, 'x');
    ScriptedTlsPeer whole(testCertificates().forAddress(),
                          ScriptedTlsPeer::Behaviour::ReplyThenCloseWithoutNotify, body);
    ScriptedTlsPeer cut(testCertificates().forAddress(), ScriptedTlsPeer::Behaviour::CutMidRecord,
                        body);

    PageReply complete = FetchPageReply("https://" + whole.address() + "/", {}, ProxySettings{});
    EXPECT_EQ(complete.Status, "200");
    EXPECT_EQ(complete.Body, body);
    ASSERT_EQ(whole.requests().size(), 1u);
    EXPECT_TRUE(whole.requests()[0].starts_with("GET / HTTP/1.0\r\n"));

    PageReply partial = FetchPageReply("https://" + cut.address() + "/", {}, ProxySettings{});
    EXPECT_EQ(partial.Status, "200");
    EXPECT_EQ(partial.Body, body.substr(0, body.size() / 2));
}

// Records are larger than a read takes at once: what OpenSSL has decrypted
// and not yet handed over is read before the socket is waited on, or a
// server that keeps the connection open would leave the page cut short.
TEST_F(SecureFetchTest, APageLargerThanARecordComesWholeFromAServerThatKeepsTheConnection) {
    NginxServer nginx({.Tls = testCertificates().forAddress()});
    // One record of some 15 KB, reply and all, then silence; and many records.
    for (std::size_t size : {15000u, 300000u}) {
        std::string page;
        for (int entry = 0; page.size() < size; ++entry)
            page += "10.1." + std::to_string(entry / 250 % 250) + "." +
                    std::to_string(entry % 250) + ":3128\n";
        page.resize(size, '\n');
        const std::string path = "/list" + std::to_string(size) + ".txt";
        nginx.addPage(path, page);
        for (bool endAtLength : {true, false}) {
            SCOPED_TRACE(path + (endAtLength ? ", ending at the length" : ", reading to silence"));
            FetchLimits limits;
            limits.WaitMs = 1000;
            limits.EndAtContentLength = endAtLength;
            PageReply reply =
                FetchPageReply("https://" + nginx.address() + path, limits, ProxySettings{});
            EXPECT_EQ(reply.Status, "200");
            EXPECT_EQ(reply.Body.size(), page.size());
            EXPECT_TRUE(reply.Body == page);
        }
    }
}

class RedirectTest : public ::testing::Test {
protected:
    SocketsScope m_sockets;
    test::TrustedStore m_trust;
    NginxServer m_other{{.Tls = testCertificates().forAddress()}};
    // Relative redirects go out as nginx is told to write them.
    NginxServer m_nginx{{.Tls = testCertificates().forAddress(), .ServerDirectives = R"(
    absolute_redirect off;
    location = /to-https { return 301 https://$host/list.txt; }
    location = /to-other { return 302 https://)" + m_other.address() + R"(/other.txt; }
    location = /lists/relative { return 302 ../list.txt; }
    location = /see-other { return 303 /list.txt; }
    location = /temporary { return 307 /list.txt; }
    location = /permanent { return 308 /list.txt; }
    location = /loop-a { return 301 /loop-b; }
    location = /loop-b { return 301 /loop-a; }
    location = /hop1 { return 301 /hop2; }
    location = /hop2 { return 301 /hop3; }
    location = /hop3 { return 301 /hop4; }
    location = /hop4 { return 301 /hop5; }
    location = /hop5 { return 301 /hop6; }
    location = /hop6 { return 301 /list.txt; }
    location = /to-ftp { return 301 ftp://files.example/list.txt; }
)"}};

    void SetUp() override {
        m_nginx.addPage("/list.txt", ListText);
        m_other.addPage("/other.txt", "10.0.0.3:1080\n");
    }
};

TEST_F(RedirectTest, FollowsUpToFiveRedirectsAndNeverBack) {
    const std::string here = m_nginx.address();
    struct Case {
        std::string Address;
        std::string Status;
        int Redirects;
        std::string Final;
    };
    const Case cases[] = {
        {"http://" + here + "/to-https", "200", 1, "https://" + here + "/list.txt"},
        {here + "/to-https", "200", 1, "https://" + here + "/list.txt"},
        {"https://" + here + "/to-other", "200", 1, "https://" + m_other.address() + "/other.txt"},
        {here + "/lists/relative", "200", 1, "http://" + here + "/list.txt"},
        {here + "/see-other", "200", 1, "http://" + here + "/list.txt"},
        {"https://" + here + "/temporary", "200", 1, "https://" + here + "/list.txt"},
        {here + "/permanent", "200", 1, "http://" + here + "/list.txt"},
        {here + "/loop-a", "301", 1, "http://" + here + "/loop-b"},
        {here + "/hop2", "200", 5, "http://" + here + "/list.txt"},
        {here + "/hop1", "301", 5, "http://" + here + "/hop6"},
        {here + "/to-ftp", "301", 0, "http://" + here + "/to-ftp"},
        {here + "/list.txt", "200", 0, "http://" + here + "/list.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Address);
        PageReply reply = FetchPageReply(c.Address, {}, ProxySettings{});
        EXPECT_TRUE(reply.Received);
        EXPECT_EQ(reply.Status, c.Status);
        EXPECT_EQ(reply.Redirects, c.Redirects);
        EXPECT_EQ(reply.Address, c.Final);
        if (c.Status == "200") {
            EXPECT_EQ(reply.Body, c.Final.ends_with("other.txt") ? "10.0.0.3:1080\n" : ListText);
        }
    }
}

// A redirect without a Location leads nowhere; a redirect to a server that
// does not answer is that server's outcome.
TEST_F(RedirectTest, ARedirectThatLeadsNowhereEndsTheFetch) {
    test::ScriptedPeer bare("HTTP/1.0 302 Found\r\nContent-Length: 0\r\n\r\n");
    PageReply unmoved = FetchPageReply(bare.address() + "/", {}, ProxySettings{});
    EXPECT_EQ(unmoved.Status, "302");
    EXPECT_EQ(unmoved.Redirects, 0);

    test::LoopbackAddress nobody;
    test::ScriptedPeer away("HTTP/1.0 301 Moved\r\nLocation: http://" + nobody.text() +
                            "/list.txt\r\n\r\n");
    PageReply lost = FetchPageReply(away.address() + "/", {}, ProxySettings{});
    EXPECT_FALSE(lost.Received);
    EXPECT_EQ(lost.Redirects, 1);
    EXPECT_EQ(lost.Address, "http://" + nobody.text() + "/list.txt");
    EXPECT_EQ(lost.Failure, "");
}

} // namespace
} // namespace kestrel
