#pragma once

#include "Settings.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kestrel {

// How a fetch reads its reply.
struct FetchLimits {
    // The longest wait for each further piece of the reply.
    int WaitMs = 10000;
    // Stop reading once the reply is whole by its Content-Length, instead of
    // waiting for the server to close: a server that keeps the connection
    // alive would otherwise cost the whole wait on every page.
    bool EndAtContentLength = true;
};

// Downloads one page with an HTTP/1.0 GET on port 80 of the address's host,
// through the proxy the stored settings name, or through `proxy` instead when
// given (the stored settings stay as they are).
// True when anything was received; then `status` is the three characters
// after the reply's first blank and `body` what follows the header's empty
// line (the whole reply when there is none). Both are empty otherwise.
bool FetchPage(std::string_view address, std::string& body, std::string& status,
               const FetchLimits& limits = {},
               const std::optional<ProxySettings>& proxy = std::nullopt);

// Fetches one page: true when anything was received, with the reply's status
// and body, as FetchPage gives them.
using PageFetch =
    std::function<bool(std::string_view address, std::string& body, std::string& status)>;

// FetchPage with these limits and, when given, this proxy for every page.
PageFetch FetchingPages(const FetchLimits& limits = {},
                        std::optional<ProxySettings> proxy = std::nullopt);

} // namespace kestrel
