#include "grab/TunnelChoice.h"
#include "grab/ProxyUrl.h"
#include "net/HttpTuneller.h"
#include "net/Socks4Tuneller.h"
#include "net/Socks5Tuneller.h"
#include "support/StoredProxy.h"
#include "support/UnwritableStore.h"

#include <gtest/gtest.h>

#include <typeindex>

namespace kestrel {
namespace {

using test::storeProxy;

TEST(TunnelChoiceTest, StoredKindChoosesTheTunnelAtEachCall) {
    SocketsScope sockets;
    struct Case {
        std::int32_t Kind;
        std::optional<std::type_index> Tunnel;
    };
    const Case cases[] = {
        {ProxyNone, std::nullopt},
        {ProxySocks4, typeid(tSocks4Tuneller)},
        {ProxySocks4A, typeid(tSocks4ATuneller)},
        {ProxySocks5, typeid(tSocks5Tuneller)},
        {ProxyHttp, typeid(tHTTPTuneller)},
        {7, std::nullopt},
        {-1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Kind);
        storeProxy({c.Kind, "localhost", 1080, "joe", "p@ss:word"});
        std::unique_ptr<tTuneller> tunnel = CreateTunnel(StoredProxySettings());
        ASSERT_EQ(tunnel != nullptr, c.Tunnel.has_value());
        if (!tunnel)
            continue;
        EXPECT_EQ(std::type_index(typeid(*tunnel)), *c.Tunnel);
        EXPECT_EQ(tunnel->ProxyAddress, "127.0.0.1");
        EXPECT_EQ(tunnel->ProxyPort, 1080);
        EXPECT_EQ(tunnel->UserName, "joe");
        EXPECT_EQ(tunnel->Password, "p@ss:word");
        EXPECT_EQ(tunnel->ResultCode, 0);
    }
}

TEST(TunnelChoiceTest, EmptyCredentialsStillMakeTheTunnel) {
    SocketsScope sockets;
    storeProxy({ProxyHttp, "10.0.0.1", 3128, "", ""});
    std::unique_ptr<tTuneller> tunnel = CreateTunnel(StoredProxySettings());
    ASSERT_NE(tunnel, nullptr);
    EXPECT_EQ(tunnel->ProxyAddress, "10.0.0.1");
    EXPECT_EQ(tunnel->UserName, "");
}

// The defaults a store lacks and cannot take are still the settings: no proxy.
TEST(TunnelChoiceTest, AStoreThatCannotBeWrittenGivesADirectConnection) {
    SocketsScope sockets;
    test::makeStoreUnwritable();
    EXPECT_EQ(CreateTunnel(StoredProxySettings()), nullptr);
}

TEST(ProxyUrlTest, ReadsKindCredentialsHostAndPort) {
    struct Case {
        const char* Url;
        std::optional<ProxySettings> Proxy;
    };
    const Case cases[] = {
        {"none", ProxySettings{}},
        {"NONE", ProxySettings{}},
        {"socks4://10.0.0.1:1080", ProxySettings{ProxySocks4, "10.0.0.1", 1080, "", ""}},
        {"socks4a://proxy.lan:1080", ProxySettings{ProxySocks4A, "proxy.lan", 1080, "", ""}},
        {"SOCKS5://joe:secret@proxy.lan:1080/",
         ProxySettings{ProxySocks5, "proxy.lan", 1080, "joe", "secret"}},
        {"http://j%40e:p%3Aw%25d@proxy.lan:3128",
         ProxySettings{ProxyHttp, "proxy.lan", 3128, "j@e", "p:w%d"}},
        {"http://joe:a@b@proxy.lan:3128",
         ProxySettings{ProxyHttp, "proxy.lan", 3128, "joe", "a@b"}},
        {"http://joe@proxy.lan:65535", ProxySettings{ProxyHttp, "proxy.lan", 65535, "joe", ""}},
        {"http://:@proxy.lan:1", ProxySettings{ProxyHttp, "proxy.lan", 1, "", ""}},
        {"", std::nullopt},
        {"nones", std::nullopt},
        {"https://proxy.lan:3128", std::nullopt},
        {"socks://proxy.lan:1080", std::nullopt},
        {"proxy.lan:3128", std::nullopt},
        {"http://proxy.lan", std::nullopt},
        {"http://proxy.lan:", std::nullopt},
        {"http://:3128", std::nullopt},
        {"http://proxy.lan:0", std::nullopt},
        {"http://proxy.lan:65536", std::nullopt},
        {"http://proxy.lan:-1", std::nullopt},
        {"http://proxy.lan:+80", std::nullopt},
        {"http://proxy.lan:80x", std::nullopt},
        {"http://proxy.lan:80/path", std::nullopt},
        {"http://joe:%4@proxy.lan:80", std::nullopt},
        {"http://joe:%zz@proxy.lan:80", std::nullopt},
        {"http://a:b:80", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Url);
        std::optional<ProxySettings> proxy = ParseProxyUrl(c.Url);
        ASSERT_EQ(proxy.has_value(), c.Proxy.has_value());
        if (!proxy)
            continue;
        EXPECT_EQ(proxy->Kind, c.Proxy->Kind);
        EXPECT_EQ(proxy->Server, c.Proxy->Server);
        EXPECT_EQ(proxy->Port, c.Proxy->Port);
        EXPECT_EQ(proxy->UserName, c.Proxy->UserName);
        EXPECT_EQ(proxy->Password, c.Proxy->Password);
    }
}

} // namespace
} // namespace kestrel
