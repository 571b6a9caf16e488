/*
 * Turns a proxy URL into ProxySettings. "none" gives the default settings. Otherwise a known
 * scheme prefix picks the kind, and optional percent-decoded credentials are split off at the last
 * "@". Host and port are then split at the last ":" of what remains.
 */
#include "ProxyUrl.h"

#include "UrlParts.h"

#include "platform/AnsiCase.h"

namespace kestrel {
namespace {

struct Scheme {
    std::string_view Prefix;
    ProxyKind Kind;
};

constexpr Scheme Schemes[] = {
    {"socks4://", ProxySocks4},
    {"socks4a://", ProxySocks4A},
    {"socks5://", ProxySocks5},
    {"http://", ProxyHttp},
};

int hexValue(char digit) {
    if (digit >= '0' && digit <= '9')
        return digit - '0';
    if (digit >= 'a' && digit <= 'f')
        return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F')
        return digit - 'A' + 10;
    return -1;
}

// RFC 3986 percent-decoding; nothing when a "%" is not followed by two hex digits.
std::optional<std::string> percentDecoded(std::string_view text) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded.push_back(text[i]);
            continue;
        }
        // A "%" with fewer than two characters after it fails: in "a%4", at i=1, i+2 is 3, which
        // is not below the size 3.
        int high = i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
        int low = high >= 0 ? hexValue(text[i + 2]) : -1;
        if (low < 0)
            return std::nullopt;
        // Two hex digits make one byte, e.g. "%41" gives 4*16+1 = 65.
        decoded.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return decoded;
}

} // namespace

std::optional<ProxySettings> ParseProxyUrl(std::string_view url) {
    ProxySettings proxy;
    if (platform::ansiEqualsIgnoringCase(url, "none"))
        return proxy;
    const Scheme* scheme = nullptr;
    // No prefix starts another, so at most one matches and the loop needs no break.
    for (const Scheme& candidate : Schemes)
        if (StartsWithIgnoringCase(url, candidate.Prefix))
            scheme = &candidate;
    if (scheme == nullptr)
        return std::nullopt;
    proxy.Kind = scheme->Kind;
    std::string_view rest = url.substr(scheme->Prefix.size());
    // Only one trailing "/" is dropped.
    if (rest.ends_with('/'))
        rest.remove_suffix(1);

    // Credentials end at the last "@": a host has none, a password may.
    if (std::size_t at = rest.rfind('@'); at != std::string_view::npos) {
        std::string_view credentials = rest.substr(0, at);
        // The password is whatever follows the first ":", so it may itself hold a ":"; with no ":"
        // it is empty.
        std::size_t colon = credentials.find(':');
        std::optional<std::string> user = percentDecoded(credentials.substr(0, colon));
        std::optional<std::string> password = colon == std::string_view::npos
                                                  ? std::string()
                                                  : percentDecoded(credentials.substr(colon + 1));
        if (!user || !password)
            return std::nullopt;
        proxy.UserName = *user;
        proxy.Password = *password;
        rest = rest.substr(at + 1);
    }

    // The port follows the last ":"; a host still holding a ":", "/", "?", "#" or blank is refused
    // below.
    std::size_t colon = rest.rfind(':');
    if (colon == std::string_view::npos || colon == 0)
        return std::nullopt;
    std::string_view host = rest.substr(0, colon);
    std::optional<std::int32_t> port = ParsePort(rest.substr(colon + 1));
    if (!port || host.find_first_of(":/?# ") != std::string_view::npos)
        return std::nullopt;
    proxy.Server = host;
    proxy.Port = *port;
    return proxy;
}

} // namespace kestrel
