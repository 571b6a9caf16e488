/*
 * Two small text helpers: a strict port parser and a prefix test that ignores case.
 */
#include "UrlParts.h"

#include "platform/AnsiCase.h"

#include <charconv>

namespace kestrel {

std::optional<std::int32_t> ParsePort(std::string_view text) {
    std::int32_t port = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    // Overflow, trailing characters and values outside 1 to 65535 all give none.
    if (error != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535)
        return std::nullopt;
    return port;
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return platform::ansiEqualsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

} // namespace kestrel
