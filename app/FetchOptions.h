#pragma once

#include "grab/PageFetcher.h"
#include "grab/Settings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrel {

// What fetch and grab are told about fetching on the command line; what is
// not said comes from the stored settings.
struct FetchOptions {
    std::optional<ProxySettings> Proxy;
    std::optional<std::int32_t> MaxReplyMiB;
    std::optional<std::int32_t> PageTimeSeconds;

    // Whether the argument is one of --proxy, --max-reply and --page-time.
    static bool names(const std::string& argument);
    // Takes the option at arguments[i] and its value, moving i onto the value;
    // what is wrong with them otherwise.
    std::optional<std::string> take(const std::vector<std::string>& arguments, std::size_t& i);
    // The limits of every fetch: the options', else the stored ones.
    FetchLimits limits() const;
};

} // namespace kestrel
