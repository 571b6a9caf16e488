/*
 * Tests the page fetch path from the inside out. First, how an address is split and turned into
 * request bytes. Then how a reply's Content-Length decides whether it is whole, checked on the
 * full text and piece by piece. Last, FetchPage itself against scripted peers, a real nginx and
 * scripted proxies. The fixture's body and status start as "stale", so each check also shows that
 * FetchPage overwrote them, even with empty text.
 */
#include "grab/PageFetcher.h"
#include "grab/PageRequest.h"
#include "grab/ReplyLength.h"
#include "net/SocketsLibrary.h"
#include "peers/NginxServer.h"
#include "peers/ScriptedPeer.h"
#include "peers/ScriptedProxy.h"
#include "support/StoredProxy.h"

#include <gtest/gtest.h>

#include <chrono>

namespace kestrel {
namespace {

using test::NginxServer;
using test::ScriptedPeer;
using test::ScriptedProxy;
using test::storeProxy;

// Sits between the request line and the Host line of every request, so any change to the header
// text or its order breaks every request comparison below.
constexpr const char* Tail = "Content-Type: application/x-www-form-urlencoded\r\n";

// The exact bytes FetchPage must send for a path and Host value: an HTTP/1.0 GET that still asks
// for keep-alive.
std::string expectedRequest(const std::string& path, const std::string& host) {
    return "GET " + path + " HTTP/1.0\r\n" + Tail + "Host: " + host +
           "\r\n"
           "Connection: Keep-Alive\r\n"
           "Accept-Language: en\r\n"
           "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)\r\n"
           "\r\n";
}

// The scheme picks TLS and the default port; the host as written, a port
// included, goes to the Host line; the path is sent as written.
TEST(PageRequestTest, AddressesGiveWhatIsConnectedAndWhatTheRequestSays) {
    // Port is 0 where the text after the colon is no valid port, as with "http", 65536 or 0. An
    // empty port falls back to the scheme's default, yet the Host line keeps the colon.
    struct Case {
        const char* Address;
        bool Secure;
        const char* Name; // resolved, tunnelled to, checked against the certificate
        std::uint16_t Port;
        const char* Host; // the Host line
        const char* Path;
    };
    // Worked case: "proxy.example:8080/list.txt" gives name proxy.example, port 8080, Host
    // "proxy.example:8080" and path "/list.txt". Without a slash, a query stays part of the host.
    // A bare path leaves the host empty, and the scheme matches in any letter case.
    const Case cases[] = {
        {"proxy.example/lists/2024/all.php?page=2&sort=a b", false, "proxy.example", 80,
         "proxy.example", "/lists/2024/all.php?page=2&sort=a b"},
        {"proxy.example", false, "proxy.example", 80, "proxy.example", "/"},
        {"proxy.example:8080/list.txt", false, "proxy.example", 8080, "proxy.example:8080",
         "/list.txt"},
        {"proxy.example?x=1", false, "proxy.example?x=1", 80, "proxy.example?x=1", "/"},
        {"/only/a/path", false, "", 80, "", "/only/a/path"},
        {"http://proxy.example/list.txt", false, "proxy.example", 80, "proxy.example", "/list.txt"},
        {"HTTP://proxy.example", false, "proxy.example", 80, "proxy.example", "/"},
        {"https://proxy.example/list.txt?page=2", true, "proxy.example", 443, "proxy.example",
         "/list.txt?page=2"},
        {"HtTpS://10.0.0.7:8443/a/b", true, "10.0.0.7", 8443, "10.0.0.7:8443", "/a/b"},
        {"https://proxy.example:/x", true, "proxy.example", 443, "proxy.example:", "/x"},
        {"https://proxy.example:http/x", true, "proxy.example", 0, "proxy.example:http", "/x"},
        {"proxy.example:65536/x", false, "proxy.example", 0, "proxy.example:65536", "/x"},
        {"proxy.example:0/x", false, "proxy.example", 0, "proxy.example:0", "/x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Address);
        PageAddress address = SplitPageAddress(c.Address);
        EXPECT_EQ(address.Secure, c.Secure);
        EXPECT_EQ(address.hostName(), c.Name);
        EXPECT_EQ(address.port(), c.Port);
        EXPECT_EQ(address.Host, c.Host);
        EXPECT_EQ(address.Path, c.Path);
        // One template serves every case, so the request must depend on the Host and Path fields
        // alone.
        EXPECT_EQ(BuildPageRequest(address), expectedRequest(c.Path, c.Host));
    }
}

// A reply is whole only when its header has ended and its body holds at least the one declared
// length. The header name matches in any case, and spaces around the value are allowed.
// Conflicting duplicates, a negative, empty, junk or overflowing value, or a look-alike header
// name all count as not whole, and so does a Content-Length line found after the header's end.
TEST(ReplyLengthTest, AReplyIsWholeWhenItsBodyReachesContentLength) {
    struct Case {
        const char* Reply;
        bool Whole;
    };
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nabcde", true},
        {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nabcd", false},
        {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n", false},
        {"HTTP/1.1 200 OK\r\nServer: x\r\n\r\nabcde", false},
        {"HTTP/1.1 200 OK\r\ncontent-LENGTH:   0  \r\n\r\n", true},
        {"HTTP/1.1 200 OK\nContent-Length: 2\n\nab", true},
        {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nabc", false},
        {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\nab", true},
        {"HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", false},
        {"HTTP/1.1 200 OK\r\nContent-Length: 1x\r\n\r\nab", false},
        {"HTTP/1.1 200 OK\r\nContent-Length:\r\n\r\n", false},
        {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n", false},
        {"HTTP/1.1 200 OK\r\nX-Content-Length: 0\r\n\r\n", false},
        {"HTTP/1.1 200 OK\r\n\r\nContent-Length: 0\r\n\r\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Reply);
        EXPECT_EQ(ReplyComplete(c.Reply), c.Whole);
    }
}

// A reader asks again after every piece, searching only what is new: the
// header's end is found wherever the pieces split it, and a length too large
// for any reply is none.
TEST(ReplyLengthTest, PiecesGiveWhatTheWholeReplyDeclares) {
    // The third reply has "\n\n" inside its body after a CRLF header, so the search must stop at
    // the first header end and not take one from the body.
    const std::string replies[] = {
        "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nabcd",
        "HTTP/1.0 200 OK\nContent-Length: 4\n\nabcd",
        "HTTP/1.1 200 OK\r\nServer: x\r\n\r\nab\n\ncd",
    };
    for (const std::string& reply : replies) {
        SCOPED_TRACE(reply);
        const DeclaredLength whole = DeclaredReplyLength(reply);
        ASSERT_TRUE(whole.HeaderEnded);
        // Piece sizes 1 to 5 make the split fall at every offset of each reply.
        for (std::size_t piece = 1; piece <= 5; ++piece) {
            DeclaredLength declared;
            for (std::size_t size = 0; size < reply.size() && !declared.HeaderEnded;) {
                std::size_t before = size;
                size = std::min(reply.size(), size + piece);
                // The search restarts three bytes before the old end, so a four-byte "\r\n\r\n"
                // split between pieces is still found. Example: the text grows from 40 to 41
                // bytes, so the search starts at 37. Below 3, it starts at 0 so the unsigned
                // subtraction cannot wrap.
                declared = DeclaredReplyLength(std::string_view(reply).substr(0, size),
                                               before < 3 ? 0 : before - 3);
            }
            EXPECT_TRUE(declared.HeaderEnded) << piece;
            EXPECT_EQ(declared.Total, whole.Total) << piece;
        }
    }
    EXPECT_EQ(DeclaredReplyLength("HTTP/1.1 200 OK\r\nContent-Length: 18446744073709551615\r\n\r\n")
                  .Total,
              std::nullopt);
}

// SocketsScope lives for the whole test, around every fetch the test makes.
class PageFetcherTest : public ::testing::Test {
protected:
    SocketsScope m_sockets;
    std::string m_body = "stale";
    std::string m_status = "stale";
};

// The path and query go out unchanged, and an address with no path sends "/". The same peer
// answers both fetches, so its request list grows by one each time.
TEST_F(PageFetcherTest, SendsTheRequestBytesToPort80) {
    ScriptedPeer peer("HTTP/1.0 200 OK\r\n\r\n");
    EXPECT_TRUE(FetchPage(peer.address() + "/proxy/list.php?type=http&page=3", m_body, m_status));
    ASSERT_EQ(peer.requests().size(), 1U);
    EXPECT_EQ(peer.requests()[0],
              expectedRequest("/proxy/list.php?type=http&page=3", peer.address()));

    EXPECT_TRUE(FetchPage(peer.address(), m_body, m_status));
    ASSERT_EQ(peer.requests().size(), 2U);
    EXPECT_EQ(peer.requests()[1], expectedRequest("/", peer.address()));
}

// The status comes from the first line whether or not the header ends: "HTTP/1.0 30" gives "30".
// With no empty line, the whole reply is the body. A reply with no status line gives an empty
// status. Any bytes at all make the result true; only an empty reply gives false.
TEST_F(PageFetcherTest, SplitsStatusAndBody) {
    struct Case {
        const char* Name;
        const char* Reply;
        bool Result;
        const char* Status;
        const char* Body;
    };
    const Case cases[] = {
        {"200 with a list",
         "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n10.0.0.1:8080\r\n10.0.0.2:3128\r\n",
         true, "200", "10.0.0.1:8080\r\n10.0.0.2:3128\r\n"},
        {"404 with a body", "HTTP/1.1 404 Not Found\r\nServer: x\r\n\r\n<html>gone</html>", true,
         "404", "<html>gone</html>"},
        {"a header with bare LF line ends is a header too",
         "HTTP/1.0 200 OK\nServer: x\n\n10.0.0.1:80\n", true, "200", "10.0.0.1:80\n"},
        {"the first empty line ends the header, whichever its line end",
         "HTTP/1.0 200 OK\r\nServer: x\n\n10.0.0.1:80\r\n\r\n", true, "200", "10.0.0.1:80\r\n\r\n"},
        {"no blank at all", "10.0.0.1:80\r\n", true, "", "10.0.0.1:80\r\n"},
        {"no empty line", "HTTP/1.0 500 Broken\r\nServer: x\r\n", true, "500",
         "HTTP/1.0 500 Broken\r\nServer: x\r\n"},
        {"status cut short", "HTTP/1.0 30", true, "30", "HTTP/1.0 30"},
        {"empty line at once", "\r\n\r\n10.0.0.1:80", true, "", "10.0.0.1:80"},
        {"nothing", "", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ScriptedPeer peer(c.Reply);
        EXPECT_EQ(FetchPage(peer.address() + "/list.txt", m_body, m_status), c.Result);
        EXPECT_EQ(m_status, c.Status);
        EXPECT_EQ(m_body, c.Body);
    }
}

// A failed connection clears both texts instead of leaving the values from before.
TEST_F(PageFetcherTest, NoConnectionGivesFalseAndEmptyTexts) {
    struct Case {
        const char* Name;
        std::string Address;
    };
    test::LoopbackAddress silent;
    const Case cases[] = {
        {"nothing listens", silent.text() + "/list.txt"},
        {"unknown host", "no-such-host.invalid/list.txt"},
        {"a port in the host is no port", silent.text() + ":8080/list.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        m_body = m_status = "stale";
        EXPECT_FALSE(FetchPage(c.Address, m_body, m_status));
        EXPECT_EQ(m_body, "");
        EXPECT_EQ(m_status, "");
    }
}

// The 300 ms wait bounds each case. The stalling peer did read the request, so false here means no
// reply came, not that nothing was sent.
TEST_F(PageFetcherTest, PeersThatSayNothingGiveFalse) {
    FetchLimits quick;
    quick.WaitMs = 300;
    {
        SCOPED_TRACE("closes at once");
        ScriptedPeer peer("", ScriptedPeer::Then::Close, ScriptedPeer::Reading::Nothing);
        EXPECT_FALSE(FetchPage(peer.address(), m_body, m_status, quick));
    }
    {
        SCOPED_TRACE("stalls");
        ScriptedPeer peer("", ScriptedPeer::Then::KeepOpen);
        EXPECT_FALSE(FetchPage(peer.address(), m_body, m_status, quick));
        EXPECT_EQ(peer.requests().size(), 1U);
    }
    EXPECT_EQ(m_body, "");
    EXPECT_EQ(m_status, "");
}

// With no Content-Length and the connection left open, the read ends only after 300 ms pass with
// nothing new. What arrived by then is still returned, with true.
TEST_F(PageFetcherTest, AReplyWithoutLengthOnAnOpenConnectionEndsWithTheWait) {
    FetchLimits quick;
    quick.WaitMs = 300;
    ScriptedPeer peer("HTTP/1.0 200 OK\r\n\r\n10.0.0.9:80", ScriptedPeer::Then::KeepOpen);
    EXPECT_TRUE(FetchPage(peer.address(), m_body, m_status, quick));
    EXPECT_EQ(m_body, "10.0.0.9:80");
}

// nginx keeps a keep-alive connection open after its reply; the read must end
// when the body is whole, not when the wait runs out.
TEST_F(PageFetcherTest, KeepAliveNginxPageEndsAtItsLength) {
    NginxServer nginx;
    // 25000 bytes beginning with one entry line, so the read must span many pieces.
    std::string page(25000, 'x');
    page.replace(0, 15, "10.1.2.3:3128\r\n");
    nginx.addPage("/big/list.txt", page);
    FetchLimits patient;
    patient.WaitMs = 8000;
    auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(FetchPage(nginx.address() + "/big/list.txt", m_body, m_status, patient));
    // The wait allows 8 s, so finishing in under 4 s shows the read stopped at Content-Length.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
    EXPECT_EQ(m_status, "200");
    EXPECT_EQ(m_body, page);

    // A 404 is still a reply received: true, with the status and nginx's error page as body.
    EXPECT_TRUE(FetchPage(nginx.address() + "/missing.htm", m_body, m_status, patient));
    EXPECT_EQ(m_status, "404");
    EXPECT_NE(m_body.find("404 Not Found"), std::string::npos);
}

// Kind 7 is not one of the proxy kinds, so the stored setting is passed over and the site is
// fetched directly.
TEST_F(PageFetcherTest, UnknownKindInTheSettingsFetchesDirectly) {
    ScriptedPeer site("HTTP/1.0 200 OK\r\n\r\n10.0.0.1:80");
    ScriptedProxy proxy({});
    storeProxy({7, "127.0.0.1", proxy.port(), "", ""});
    EXPECT_TRUE(FetchPage(site.address() + "/list.txt", m_body, m_status));
    EXPECT_EQ(m_body, "10.0.0.1:80");
    EXPECT_EQ(site.requests().size(), 1U);
    EXPECT_TRUE(proxy.received().empty());
}

TEST_F(PageFetcherTest, GivenProxyNoneOverridesTheStoredOne) {
    ScriptedPeer site("HTTP/1.0 200 OK\r\n\r\n10.0.0.1:80");
    ScriptedProxy proxy({});
    storeProxy({ProxySocks5, "127.0.0.1", proxy.port(), "", ""});
    // An explicit ProxySettings with no kind wins over the stored SOCKS5 proxy.
    EXPECT_TRUE(FetchPage(site.address(), m_body, m_status, {}, ProxySettings{}));
    EXPECT_EQ(m_body, "10.0.0.1:80");
    EXPECT_TRUE(proxy.received().empty());
}

// A SOCKS 4 refusal leaves the socket connected to the proxy: the request goes
// there, and the fetch ends with what the proxy says, here nothing.
TEST_F(PageFetcherTest, Socks4RefusalSendsTheRequestToTheProxy) {
    ScriptedProxy proxy({{9, "", test::bytes({0, 92, 0, 0, 0, 0, 0, 0})}, {0, "\r\n\r\n", ""}});
    FetchLimits quick;
    quick.WaitMs = 2000;
    EXPECT_FALSE(FetchPage("10.1.2.3/list.txt", m_body, m_status, quick,
                           ProxySettings{ProxySocks4, "127.0.0.1", proxy.port(), "", ""}));
    EXPECT_EQ(m_body, "");
    // Exactly one request reached the proxy, and it names only the path, as a direct request
    // would.
    ASSERT_EQ(proxy.received().size(), 1U);
    EXPECT_NE(proxy.received()[0].find("GET /list.txt HTTP/1.0\r\n"), std::string::npos);
}

// Going to the site directly would show it this machine's address.
TEST_F(PageFetcherTest, ProxyThatCannotBeReachedNeverLeadsToADirectFetch) {
    ScriptedPeer site("HTTP/1.0 200 OK\r\n\r\n10.0.0.1:80");
    ScriptedProxy bystander({});
    // Each proxy kind is tried with a name that cannot resolve and with a port above 65535. Cut to
    // 16 bits, that port would name the bystander's port, which must stay silent.
    for (std::int32_t kind : {ProxySocks4, ProxySocks4A, ProxySocks5, ProxyHttp}) {
        for (const ProxySettings& proxy :
             {ProxySettings{kind, "no-such-proxy.invalid", 1080, "", ""},
              ProxySettings{kind, "127.0.0.1", 65536 + bystander.port(), "", ""}}) {
            SCOPED_TRACE(std::to_string(kind) + " " + proxy.Server + ":" +
                         std::to_string(proxy.Port));
            EXPECT_FALSE(FetchPage(site.address(), m_body, m_status, {}, proxy));
            EXPECT_EQ(m_body, "");
        }
    }
    // A failed proxy step must never fall back to the site: neither peer sees a byte.
    EXPECT_TRUE(site.requests().empty());
    EXPECT_TRUE(bystander.received().empty());
}

} // namespace
} // namespace kestrel
