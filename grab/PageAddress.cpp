/*
 * Splits a page address into a secure flag, a host that keeps its port, and a path, and writes
 * addresses back out with their scheme. port and hostName both cut the host at its last colon.
 */
#include "PageAddress.h"

#include "UrlParts.h"

namespace kestrel {
namespace {

constexpr std::string_view PlainScheme = "http://";
constexpr std::string_view SecureScheme = "https://";

} // namespace

std::string PageAddress::hostName() const {
    // With no colon, rfind gives npos and the whole host is kept; "example.org:8080" gives
    // "example.org".
    return Host.substr(0, Host.rfind(':'));
}

std::uint16_t PageAddress::port() const {
    std::size_t colon = Host.rfind(':');
    std::string_view written =
        colon == std::string::npos ? std::string_view() : std::string_view(Host).substr(colon + 1);
    // "host:" names the scheme's port, as an empty port does in any URL.
    if (written.empty())
        return Secure ? HttpsPort : HttpPort;
    std::optional<std::int32_t> port = ParsePort(written);
    // A port ParsePort rejects gives 0, which the fetcher's openChannel takes as no way to the
    // page.
    return port ? static_cast<std::uint16_t>(*port) : 0;
}

PageAddress SplitPageAddress(std::string_view address) {
    PageAddress split;
    if (StartsWithIgnoringCase(address, SecureScheme)) {
        split.Secure = true;
        address.remove_prefix(SecureScheme.size());
    } else if (StartsWithIgnoringCase(address, PlainScheme)) {
        address.remove_prefix(PlainScheme.size());
    }
    std::size_t slash = address.find('/');
    split.Host = address.substr(0, slash);
    split.Path = slash == std::string_view::npos ? "/" : address.substr(slash);
    return split;
}

std::string BrowserAddress(std::string_view address) {
    if (StartsWithIgnoringCase(address, PlainScheme) ||
        StartsWithIgnoringCase(address, SecureScheme))
        return std::string(address);
    return std::string(PlainScheme) + std::string(address);
}

std::string PageAddressText(const PageAddress& address) {
    // The scheme is always written in lower case, whatever case the address used.
    return std::string(address.Secure ? SecureScheme : PlainScheme) + address.Host + address.Path;
}

} // namespace kestrel
