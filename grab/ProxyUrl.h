#pragma once

#include "Settings.h"

#include <optional>
#include <string_view>

namespace kestrel {

// The proxy a URL names: "socks4://", "socks4a://", "socks5://" or "http://"
// (in any letter case), then [user[:password]@]host:port, user and password
// percent-decoded, and at most a "/" after the port; or "none" for a direct
// connection. Nothing when the text is none of these.
std::optional<ProxySettings> ParseProxyUrl(std::string_view url);

} // namespace kestrel
