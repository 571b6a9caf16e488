#include "TunnelChoice.h"

#include "net/HttpTuneller.h"
#include "net/Socks4Tuneller.h"
#include "net/Socks5Tuneller.h"

namespace kestrel {
namespace {

template <class Tunnel> std::unique_ptr<tTuneller> make(const ProxySettings& proxy) {
    return std::make_unique<Tunnel>(proxy.Server, proxy.Port, proxy.UserName, proxy.Password);
}

} // namespace

std::unique_ptr<tTuneller> CreateTunnel(const ProxySettings& proxy) {
    switch (proxy.Kind) {
    case ProxySocks4:
        return make<tSocks4Tuneller>(proxy);
    case ProxySocks4A:
        return make<tSocks4ATuneller>(proxy);
    case ProxySocks5:
        return make<tSocks5Tuneller>(proxy);
    case ProxyHttp:
        return make<tHTTPTuneller>(proxy);
    default: // ProxyNone, and whatever else the store holds
        return nullptr;
    }
}

ProxySettings StoredProxySettings() {
    ProgramSettings settings;
    // A store that cannot take the defaults it lacks still gives them; telling
    // the user once is for whoever runs the fetches, not for every fetch.
    LoadSettings(settings);
    return settings.Proxy;
}

} // namespace kestrel
