/*
 * Lists the real proxy servers the proxy tests run against, one case for each server and kind. It
 * turns a case plus its started server into the ProxySettings values or into the command-line
 * proxy URL. Each case holds a factory, so a parameterised test starts its own server and then
 * asks settingsFor or proxyUrlFor how to reach it.
 */
#pragma once

#include "grab/Settings.h"
#include "peers/ProxyServers.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

// The real proxy servers every proxy kind is tested against, with the
// settings and the URL that name each.
namespace kestrel::test {

inline constexpr const char* ProxyUser = "joe";
inline constexpr const char* ProxyPassword = "s3cret.pass"; // tinyproxy reads no ":" in a password

// Kind also indexes the scheme table in proxyUrlFor. WithLogin says whether the user and password
// go into the settings and the URL.
struct ProxyCase {
    const char* Name;
    std::int32_t Kind;
    std::function<std::unique_ptr<ProxyServer>()> Start;
    bool WithLogin;
};

inline void PrintTo(const ProxyCase& c, std::ostream* out) {
    *out << c.Name;
}

// The lambda keeps its own copies of the arguments, so each call of Start builds a fresh server
// with the same ones.
template <class Server, class... Arguments> auto starting(Arguments... arguments) {
    return [=]() -> std::unique_ptr<ProxyServer> { return std::make_unique<Server>(arguments...); };
}

inline const ProxyCase RealProxies[] = {
    {"DanteSocks4", ProxySocks4, starting<DanteServer>(), false},
    {"SshSocks4A", ProxySocks4A, starting<SshSocksServer>(), false},
    {"MicrosocksSocks5", ProxySocks5, starting<MicrosocksServer>(), false},
    {"MicrosocksSocks5Login", ProxySocks5, starting<MicrosocksServer>(ProxyUser, ProxyPassword),
     true},
    {"TinyproxyHttp", ProxyHttp, starting<TinyproxyServer>(ProxyUser, ProxyPassword), true},
    {"SquidHttp", ProxyHttp, starting<SquidServer>(ProxyUser, ProxyPassword), true},
};

inline std::string proxyCaseName(const ::testing::TestParamInfo<ProxyCase>& info) {
    return info.param.Name;
}

inline ProxySettings settingsFor(const ProxyCase& c, const ProxyServer& server,
                                 const std::string& password = ProxyPassword) {
    return {c.Kind, server.address(), server.port(), c.WithLogin ? ProxyUser : "",
            c.WithLogin ? password : ""};
}

// The URL kestrel-cli's --proxy takes for the case.
inline std::string proxyUrlFor(const ProxyCase& c, const ProxyServer& server,
                               const std::string& password = ProxyPassword) {
    const char* schemes[] = {"none", "socks4", "socks4a", "socks5", "http"};
    std::string login = c.WithLogin ? std::string(ProxyUser) + ":" + password + "@" : "";
    return std::string(schemes[c.Kind]) + "://" + login + server.address() + ":" +
           std::to_string(server.port());
}

} // namespace kestrel::test
