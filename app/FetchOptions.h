#pragma once

#include "grab/PageFetcher.h"
#include "grab/Settings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrel {

// What fetch, grab and update-sites are told about fetching on the command
// line; what is not said comes from the stored settings. All three take the
// same options, so that a script can hand each the same ones, though only a
// grab fetches more than one page and so has a use for Jobs.
struct FetchOptions {
    std::optional<ProxySettings> Proxy;
    std::optional<std::int32_t> MaxReplyMiB;
    std::optional<std::int32_t> PageTimeSeconds;
    std::optional<std::int32_t> Jobs;

    // Whether the argument is one of --proxy, --max-reply, --page-time and --jobs.
    static bool names(const std::string& argument);
    // Takes the option at arguments[i] and its value, moving i onto the value;
    // what is wrong with them otherwise.
    std::optional<std::string> take(const std::vector<std::string>& arguments, std::size_t& i);
    // The limits of every fetch: the options', else the stored ones, taken
    // from `stored` when the caller has read the store already.
    FetchLimits limits(const ProgramSettings* stored = nullptr) const;
    // How many pages a grab fetches at a time: the option's, else the stored
    // one, taken as limits() takes them.
    int jobs(const ProgramSettings* stored = nullptr) const;
};

} // namespace kestrel
