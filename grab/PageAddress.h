#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrel {

inline constexpr std::uint16_t HttpPort = 80;
inline constexpr std::uint16_t HttpsPort = 443;

// A page address: "http://", "https://" (in any letter case) or no scheme,
// which is plain HTTP; then the host, a ":port" included, up to the first
// "/"; then the path.
struct PageAddress {
    bool Secure = false;
    std::string Host; // as written, a port included: what the Host line says
    std::string Path; // "/" when the address has none

    // The host without its port: the name to resolve, to tunnel to and to
    // check the server's certificate against.
    std::string hostName() const;
    // The address's own port, or the scheme's when it gives none; 0 when what
    // it gives is no TCP port.
    std::uint16_t port() const;
};

PageAddress SplitPageAddress(std::string_view address);

// The address in full, its scheme written out.
std::string PageAddressText(const PageAddress& address);

// The address as a web browser takes it: as written when it names its scheme,
// else with "http://" before it, as it is fetched.
std::string BrowserAddress(std::string_view address);

} // namespace kestrel
