/*
 * Tests the SOCKS 5 tunnel against a ScriptedProxy peer on loopback. Each proxy is given steps,
 * each holding the number of bytes it expects and the reply it sends. The tunnel is pointed at the
 * proxy's port and Connect or Bind runs on a fresh tTCPSocket. The test then checks ResultCode,
 * the socket's state, the Bound fields parsed from the final reply, and received(). In these tests
 * received() is expected to hold one entry that joins every byte the tunnel wrote. The cases cover
 * the method choice, the RFC 1929 login, how the request is encoded, each failure code,
 * unreachable proxies, the one-byte length limits and the list of offered methods.
 */
#include "net/Socks5Tuneller.h"
#include "peers/ScriptedProxy.h"
#include "support/LoopbackPeers.h"

#include <gtest/gtest.h>

namespace kestrel {
namespace {

using test::bytes;
using test::ScriptedProxy;
using Step = ScriptedProxy::Step;
using namespace platform::winsock;

// Version 5, a count of two, then methods 0 and 2. The tunnel offers method 2 even when its user
// and password are empty.
const std::string Greeting = bytes({5, 2, 0, 2});
// Byte 1 is the command; the bind test copies this and sets it to 2.
const std::string Target = bytes({5, 1, 0, 1, 10, 1, 2, 3, 0, 80}); // 10.1.2.3 port 80
// The last two bytes are the port in network order: 0x04 * 256 + 0x38 = 1080, which the tests read
// back as BoundPort.
const std::string BoundAt10_9_8_7 = bytes({5, 0, 0, 1, 10, 9, 8, 7, 0x04, 0x38});

// The proxy's method choice: version 5, then the method it picked.
std::string choose(int method) {
    return bytes({5, method});
}

class Socks5TunellerTest : public ::testing::Test {
protected:
    SocketsScope m_sockets;
    tTCPSocket m_socket;
};

// With method 0 chosen, the request follows the greeting at once, so "joe" and "secret" are never
// sent. A name travels as type 3 with a one-byte length, so 255 bytes is the longest that fits.
TEST_F(Socks5TunellerTest, MethodZeroGoesStraightToTheRequest) {
    struct Case {
        const char* Name;
        std::string Host;
        std::string Request;
    };
    const Case cases[] = {
        {"an address", "10.1.2.3", Target},
        {"a three-letter name", "abc", bytes({5, 1, 0, 3, 3, 'a', 'b', 'c', 0, 80})},
        {"a name of 255 bytes", std::string(255, 'n'),
         bytes({5, 1, 0, 3, 255}) + std::string(255, 'n') + bytes({0, 80})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The first step expects the 4-byte greeting; the second expects exactly the request's
        // size.
        ScriptedProxy proxy({{4, "", choose(0)}, {c.Request.size(), "", BoundAt10_9_8_7}},
                            ScriptedProxy::Then::KeepOpen);
        tSocks5Tuneller tunnel("127.0.0.1", proxy.port(), "joe", "secret");
        tTCPSocket socket;
        EXPECT_TRUE(tunnel.Connect(socket, c.Host, 80, true));
        EXPECT_TRUE(socket.IsConnected());
        EXPECT_EQ(tunnel.ResultCode, 0);
        ASSERT_EQ(proxy.received().size(), 1U);
        EXPECT_EQ(proxy.received()[0], Greeting + c.Request);
        EXPECT_EQ(tunnel.BoundHost, "10.9.8.7");
        EXPECT_EQ(tunnel.BoundPort, 1080);
        EXPECT_EQ(tunnel.BoundAddr, inet_addr("10.9.8.7"));
    }
}

// Method 2 adds the RFC 1929 exchange between the greeting and the request. Here login is version
// 1, length 3, "joe", length 6, "secret", and the proxy accepts it with status 0. The reply names
// a host of 9 bytes with port 0x1F90 = 8080.
TEST_F(Socks5TunellerTest, UserAndPasswordGoInTheSubNegotiation) {
    const std::string login = bytes({1, 3, 'j', 'o', 'e', 6}) + "secret";
    ScriptedProxy proxy(
        {{4, "", choose(2)},
         {login.size(), "", bytes({1, 0})},
         {Target.size(), "", bytes({5, 0, 0, 3, 9}) + "proxy.lan" + bytes({0x1F, 0x90})}},
        ScriptedProxy::Then::KeepOpen);
    tSocks5Tuneller tunnel("127.0.0.1", proxy.port(), "joe", "secret");
    EXPECT_TRUE(tunnel.Bind(m_socket, "10.1.2.3", 80, true));
    EXPECT_TRUE(m_socket.IsConnected());
    ASSERT_EQ(proxy.received().size(), 1U);
    // The bind request is the connect request with its command byte changed from 1 to 2.
    std::string bind = Target;
    bind[1] = 2;
    EXPECT_EQ(proxy.received()[0], Greeting + login + bind);
    EXPECT_EQ(tunnel.BoundHost, "proxy.lan");
    EXPECT_EQ(tunnel.BoundPort, 8080);
    EXPECT_EQ(tunnel.BoundAddr, INADDR_NONE) << "a name leaves the address as it was";
}

// Every failure once the proxy was reached closes the socket.
TEST_F(Socks5TunellerTest, FailuresCloseTheSocketWithTheirCode) {
    struct Case {
        const char* Name;
        std::vector<Step> Script;
        int ResultCode;
    };
    // With an empty user and password the login is only the version and two zero lengths, 3 bytes.
    const std::string login = bytes({1, 0, 0});
    // Method trouble gives 99; a refused login gives its status byte, 7; a refused request gives
    // its REP byte; an IPv6 bound address gives 8. A reply cut before a field is read gives 1, but
    // a refusal already counts once its REP byte has come.
    const Case cases[] = {
        {"no acceptable method", {{4, "", choose(0xFF)}}, 99},
        {"a method that was not offered", {{4, "", choose(1)}}, 99},
        {"login refused", {{4, "", choose(2)}, {login.size(), "", bytes({1, 7})}}, 7},
        {"request refused",
         {{4, "", choose(0)}, {10, "", bytes({5, 5, 0, 1, 0, 0, 0, 0, 0, 0})}},
         5},
        {"refused with a code beyond RFC 1928",
         {{4, "", choose(0)}, {10, "", bytes({5, 0x42, 0, 1, 0, 0, 0, 0, 0, 0})}},
         0x42},
        {"IPv6 bound address",
         {{4, "", choose(0)}, {10, "", bytes({5, 0, 0, 4}) + std::string(18, '\1')}},
         8},
        {"refused, the reply cut after its REP", {{4, "", choose(0)}, {10, "", bytes({5, 5})}}, 5},
        {"closed at once", {}, 1},
        {"method choice cut short", {{4, "", bytes({5})}}, 1},
        {"login answer cut short", {{4, "", choose(2)}, {login.size(), "", bytes({1})}}, 1},
        {"reply cut before its type", {{4, "", choose(0)}, {10, "", bytes({5, 0, 0})}}, 1},
        {"address reply cut before its port",
         {{4, "", choose(0)}, {10, "", bytes({5, 0, 0, 1, 10, 9, 8, 7, 4})}},
         1},
        {"name reply cut before its port",
         {{4, "", choose(0)}, {10, "", bytes({5, 0, 0, 3, 9}) + "proxy.lan"}},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ScriptedProxy proxy(c.Script);
        tSocks5Tuneller tunnel("127.0.0.1", proxy.port(), "", "");
        tTCPSocket socket;
        EXPECT_FALSE(tunnel.Connect(socket, "10.1.2.3", 80, true));
        EXPECT_EQ(tunnel.ResultCode, c.ResultCode);
        EXPECT_FALSE(socket.IsConnected());
        EXPECT_EQ(socket.State, SocketState::Closed);
    }
}

// Unlike a failure after contact, a proxy that is never reached leaves ResultCode at its initial
// 0. Port 65536 plus the bystander's port would hit the bystander if it were cut to 16 bits, and
// the final check proves nothing reached it.
TEST_F(Socks5TunellerTest, UnreachableProxyLeavesTheCodeAsItWas) {
    ScriptedProxy bystander({{4, "", choose(0)}});
    for (std::int32_t port : {std::int32_t{closedPort()}, 65536 + bystander.port(), 0}) {
        SCOPED_TRACE(port);
        tSocks5Tuneller tunnel("127.0.0.1", port, "", "");
        EXPECT_FALSE(tunnel.Connect(m_socket, "10.1.2.3", 80, true));
        EXPECT_EQ(tunnel.ResultCode, 0);
        EXPECT_FALSE(m_socket.IsConnected());
    }
    tSocks5Tuneller unknown("no-such-proxy.invalid", bystander.port(), "", "");
    EXPECT_FALSE(unknown.Connect(m_socket, "10.1.2.3", 80, true));
    EXPECT_FALSE(m_socket.IsConnected());
    EXPECT_TRUE(bystander.received().empty());
}

// RFC 1928 and 1929 give names and credentials a one-byte length: longer
// ones are refused, never cut.
TEST_F(Socks5TunellerTest, FieldsOver255BytesAreRefused) {
    {
        // The 256-byte host is refused before any connect is made, so the proxy receives nothing
        // at all.
        SCOPED_TRACE("host name, before the proxy is asked");
        ScriptedProxy proxy({{4, "", choose(0)}});
        tSocks5Tuneller tunnel("127.0.0.1", proxy.port(), "", "");
        EXPECT_FALSE(tunnel.Connect(m_socket, std::string(256, 'n'), 80, true));
        EXPECT_EQ(tunnel.ResultCode, TunnelFieldTooLong);
        EXPECT_FALSE(m_socket.IsConnected());
        EXPECT_TRUE(proxy.received().empty());
    }
    for (bool longUser : {true, false}) {
        SCOPED_TRACE(longUser ? "user name" : "password");
        // The proxy picks method 2, so the credentials would come next. Only the greeting may
        // arrive before the tunnel gives up.
        ScriptedProxy proxy({{4, "", choose(2)}, {1, "", ""}});
        std::string name = longUser ? std::string(256, 'u') : "joe";
        std::string password = longUser ? "secret" : std::string(256, 'p');
        tSocks5Tuneller tunnel("127.0.0.1", proxy.port(), name, password);
        tTCPSocket socket;
        EXPECT_FALSE(tunnel.Connect(socket, "10.1.2.3", 80, true));
        EXPECT_EQ(tunnel.ResultCode, TunnelFieldTooLong);
        EXPECT_FALSE(socket.IsConnected());
        ASSERT_EQ(proxy.received().size(), 1U);
        EXPECT_EQ(proxy.received()[0], Greeting) << "nothing of the credentials was sent";
    }
}

// BuildUserPassRequest is called without an instance; it writes the request into the buffer and
// sets length. For "joe" and "" that is 1 + 1 + 3 + 1 + 0 = 6. For two 255-byte fields it is 1 + 1
// + 255 + 1 + 255 = 513, with the password's length byte at index 2 + 255 = 257. A 5-byte buffer
// cannot hold 6 bytes, so nothing is written and length is 0.
TEST_F(Socks5TunellerTest, BuildUserPassRequestWritesRfc1929) {
    std::uint8_t buffer[600] = {};
    std::int32_t length = -1;
    tSocks5Tuneller::BuildUserPassRequest(buffer, sizeof buffer, "joe", "", length);
    EXPECT_EQ(length, 6);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 6), bytes({1, 3, 'j', 'o', 'e', 0}));

    std::string longest(255, 'x');
    tSocks5Tuneller::BuildUserPassRequest(buffer, sizeof buffer, longest, longest, length);
    EXPECT_EQ(length, 513);
    EXPECT_EQ(buffer[1], 255);
    EXPECT_EQ(buffer[257], 255);

    tSocks5Tuneller::BuildUserPassRequest(buffer, 5, "joe", "", length);
    EXPECT_EQ(length, 0) << "a buffer too small takes nothing";
}

// A method builder with BuildUserPassRequest's signature that produces no bytes, so methods can be
// registered without content.
void buildNothing(std::uint8_t*, std::int32_t, const std::string&, const std::string&,
                  std::int32_t& length) {
    length = 0;
}

// A new tunnel holds one method record, with Id 2. AddMethod ignores a null builder, keeps an Id
// above 255 as given, and stops at 254 records, because method 0 also goes into the greeting: 254
// + 1 = 255, the most its count byte can hold.
TEST_F(Socks5TunellerTest, AddedMethodsFollowInTheGreeting) {
    tSocks5Tuneller tunnel("127.0.0.1", 1080, "", "");
    ASSERT_EQ(tunnel.Methods.size(), 1U);
    EXPECT_EQ(tunnel.Methods[0].Id, 2);
    EXPECT_EQ(tunnel.BoundAddr, INADDR_NONE);
    EXPECT_EQ(tunnel.BoundHost, "");
    EXPECT_EQ(tunnel.BoundPort, 0);
    tunnel.AddMethod(0x81, nullptr);
    EXPECT_EQ(tunnel.Methods.size(), 1U);
    tunnel.AddMethod(0x181, buildNothing); // only its low byte is offered
    for (int i = 0; i < 300; ++i)
        tunnel.AddMethod(0x90, buildNothing);
    EXPECT_EQ(tunnel.Methods.size(), 254U) << "the greeting counts 255 methods at most";

    // ProxyPort is changed after construction and is read when Connect runs. The greeting then
    // offers 3 methods: 0, 2 and the low byte 0x81. The proxy's choice of 0x81 matches no record,
    // because the record's Id is still 0x181.
    tSocks5Tuneller offering("127.0.0.1", 0, "", "");
    offering.AddMethod(0x181, buildNothing);
    ScriptedProxy proxy({{5, "", choose(0x81)}});
    offering.ProxyPort = proxy.port();
    EXPECT_FALSE(offering.Connect(m_socket, "10.1.2.3", 80, true));
    EXPECT_EQ(offering.ResultCode, 99) << "0x81 was offered, but no record has that Id";
    ASSERT_EQ(proxy.received().size(), 1U);
    EXPECT_EQ(proxy.received()[0], bytes({5, 3, 0, 2, 0x81}));
}

} // namespace
} // namespace kestrel
