#pragma once

#include "Settings.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kestrel {

inline constexpr std::size_t DefaultMaxReplyBytes = std::size_t{64} << 20;
inline constexpr int DefaultPageTimeMs = 60000;

// How a fetch reads its reply.
struct FetchLimits {
    // The longest wait for each further piece of the reply.
    int WaitMs = 10000;
    // The most bytes a reply may have, header included; the rest is not read.
    std::size_t MaxReplyBytes = DefaultMaxReplyBytes;
    // The longest a page may take, from the first connect to the last byte:
    // connects, tunnels, handshakes and redirects included.
    int PageTimeMs = DefaultPageTimeMs;
    // The most redirects one fetch follows.
    int MaxRedirects = 5;
    // Stop reading once the reply is whole by its Content-Length, instead of
    // waiting for the server to close: a server that keeps the connection
    // alive would otherwise cost the whole wait on every page.
    bool EndAtContentLength = true;
};

// The limits with the stored reply cap and page time, each kept within its
// range (at least 1 MiB and 1 s, at most MostReplyMiB and MostPageTimeSeconds).
FetchLimits LimitsFor(const PageLimits& limits);

// How a reply that came is not whole.
enum class ReplyCut {
    None,
    // It ended before its Content-Length, or with a broken connection, or
    // when the page's time was up.
    Short,
    // It reached MaxReplyBytes and was not read further.
    TooLarge,
};

// What fetching a page brought back.
struct PageReply {
    // Anything was received; Status and Body are empty otherwise.
    bool Received = false;
    // The three characters after the reply's first blank.
    std::string Status;
    // What follows the header's empty line (the whole reply when there is none).
    std::string Body;
    // The address fetched last, its scheme written out: the page's own, or
    // where the redirects followed led.
    std::string Address;
    int Redirects = 0;
    // Why nothing was received, when more is known than that no connection
    // was made or nothing came: a secure connection's failure, "TLS: " and
    // the reason.
    std::string Failure;
    // Whether what came is the whole reply, and if not, a short account of
    // where it ends ("1200 of 5000 bytes", "connection broken", ...).
    ReplyCut Cut = ReplyCut::None;
    std::string CutDetail;
};

// Downloads one page with an HTTP/1.0 GET, over TLS for an "https://"
// address, through the proxy the stored settings name, or through `proxy`
// instead when given (the stored settings stay as they are). A reply that
// sends the page elsewhere is followed, up to MaxRedirects times and never
// back to an address already fetched, through the same proxy; the reply is
// the last one's.
PageReply FetchPageReply(std::string_view address, const FetchLimits& limits = {},
                         const std::optional<ProxySettings>& proxy = std::nullopt);

// FetchPageReply's status and body: true when anything was received.
bool FetchPage(std::string_view address, std::string& body, std::string& status,
               const FetchLimits& limits = {},
               const std::optional<ProxySettings>& proxy = std::nullopt);

// Fetches one page.
using PageFetch = std::function<PageReply(std::string_view address)>;

// FetchPageReply with these limits and, when given, this proxy for every page.
PageFetch FetchingPages(const FetchLimits& limits = {},
                        std::optional<ProxySettings> proxy = std::nullopt);

} // namespace kestrel
