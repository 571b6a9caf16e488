// libFuzzer entry for ParseProxyUrl, which reads the --proxy option of
// kestrel-cli. Each input is one URL.
//
// Besides what the sanitizers report, an input fails when it breaks one of
// the parser's promises:
//  - "none", in any letter case, is a direct connection with nothing else;
//  - a proxy parsed has one of the four kinds, a port from 1 to 65535 and a
//    host that is not empty and holds none of ":/?#@ ";
//  - the URL rebuilt from what was parsed parses to the very same: with the
//    scheme in upper case, with and without a "/" after the port, and with
//    user and password percent-encoded in full, in lower-case hex, or only
//    where they hold ":", "@" or "%"; without user and password also with
//    no "@" at all, and with a password only when there is one.

#include "FuzzCheck.h"

#include "grab/ProxyUrl.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace {

using namespace kestrel;

constexpr const char* Target = "proxy_url_fuzz";

[[noreturn]] void broken(std::string_view url, const char* what) {
    fuzz::inputBreaksPromise(Target, "URL", url, what);
}

std::string schemeOf(std::int32_t kind) {
    switch (kind) {
    case ProxySocks4:
        return "socks4";
    case ProxySocks4A:
        return "socks4a";
    case ProxySocks5:
        return "socks5";
    default:
        return "http";
    }
}

bool same(const ProxySettings& left, const ProxySettings& right) {
    return left.Kind == right.Kind && left.Server == right.Server && left.Port == right.Port &&
           left.UserName == right.UserName && left.Password == right.Password;
}

enum class Encoding { Full, FullLowerHex, Needed };

std::string percentEncoded(std::string_view text, Encoding encoding) {
    const char* digits =
        encoding == Encoding::FullLowerHex ? "0123456789abcdef" : "0123456789ABCDEF";
    std::string encoded;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool keep = encoding == Encoding::Needed
                              ? c != ':' && c != '@' && c != '%'
                              : std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~';
        if (keep) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += digits[byte >> 4];
            encoded += digits[byte & 15];
        }
    }
    return encoded;
}

std::string credentials(const ProxySettings& proxy, Encoding encoding, bool passwordAlways) {
    std::string text = percentEncoded(proxy.UserName, encoding);
    if (passwordAlways || !proxy.Password.empty())
        text += ":" + percentEncoded(proxy.Password, encoding);
    return text + "@";
}

void expectParsedAs(const std::string& url, const ProxySettings& parsed, std::string_view input) {
    const std::optional<ProxySettings> again = ParseProxyUrl(url);
    if (!again || !same(*again, parsed)) {
        fuzz::printEscaped("rebuilt", url);
        broken(input, "the URL rebuilt from the parse does not parse to the same");
    }
}

void checkRebuilt(const ProxySettings& proxy, std::string_view input) {
    const std::string address = proxy.Server + ":" + std::to_string(proxy.Port);
    std::string scheme = schemeOf(proxy.Kind) + "://";
    for (const Encoding encoding : {Encoding::Full, Encoding::FullLowerHex, Encoding::Needed})
        for (const bool passwordAlways : {true, false})
            expectParsedAs(scheme + credentials(proxy, encoding, passwordAlways) + address, proxy,
                           input);
    if (proxy.UserName.empty() && proxy.Password.empty())
        expectParsedAs(scheme + address, proxy, input);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    expectParsedAs(scheme + credentials(proxy, Encoding::Full, true) + address + "/", proxy, input);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view url(reinterpret_cast<const char*>(data), size);
    const std::optional<ProxySettings> proxy = ParseProxyUrl(url);
    if (!proxy)
        return 0;
    if (proxy->Kind == ProxyNone) {
        if (!same(*proxy, ProxySettings{}))
            broken(url, "a direct connection with something set");
        if (url.size() != 4)
            broken(url, "a direct connection from another text than \"none\"");
        return 0;
    }
    if (proxy->Kind < ProxySocks4 || proxy->Kind > ProxyHttp)
        broken(url, "a kind that is none of the four");
    if (proxy->Port < 1 || proxy->Port > 65535)
        broken(url, "a port outside 1 to 65535");
    if (proxy->Server.empty() || proxy->Server.find_first_of(":/?#@ ") != std::string::npos)
        broken(url, "a host that is empty or holds a character no host may");
    checkRebuilt(*proxy, url);
    return 0;
}
