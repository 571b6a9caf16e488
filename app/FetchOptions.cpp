/*
 * Parses the fetching options shared by fetch, grab and update-sites, and resolves them against
 * the stored settings. take fills the optionals as the arguments come. limits and jobs then merge
 * what was given with the store, reading it only when an option is missing and the caller has not
 * read it already.
 */
#include "FetchOptions.h"

#include "grab/ProxyUrl.h"

#include <charconv>

namespace kestrel {
namespace {

// A whole number from 1 to `most`, digits only.
std::optional<std::int32_t> countFrom(const std::string& text, std::int32_t most) {
    std::int32_t value = 0;
    // from_chars takes no sign or blanks, so "+8" and " 8" fail; "12x" fails the end check; "-3"
    // parses but is below 1; and a value past int32 fails as out of range.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 1 || value > most)
        return std::nullopt;
    return value;
}

// Sets `count` to the option's value; what is wrong with the value otherwise.
std::optional<std::string> takeCount(const std::string& option, const std::string& value,
                                     std::int32_t most, const char* unit,
                                     std::optional<std::int32_t>& count) {
    // On a bad value count is reset to empty, so an earlier good value for the same option is not
    // kept.
    count = countFrom(value, most);
    if (count)
        return std::nullopt;
    return option + " takes a number of " + unit + " from 1 to " + std::to_string(most);
}

// The settings a caller read already, else the store's when `needed`, else
// the defaults. Telling that the store cannot be written is for whoever reads
// its proxy.
ProgramSettings storedUnlessRead(const ProgramSettings* stored, bool needed) {
    if (stored != nullptr)
        return *stored;
    ProgramSettings settings;
    if (needed)
        LoadSettings(settings);
    return settings;
}

} // namespace

bool FetchOptions::names(const std::string& argument) {
    return argument == "--proxy" || argument == "--max-reply" || argument == "--page-time" ||
           argument == "--jobs";
}

std::optional<std::string> FetchOptions::take(const std::vector<std::string>& arguments,
                                              std::size_t& i) {
    const std::string& option = arguments[i];
    if (i + 1 == arguments.size())
        return option + " needs a value";
    const std::string& value = arguments[++i];
    if (option == "--max-reply")
        return takeCount(option, value, MostReplyMiB, "MiB", MaxReplyMiB);
    if (option == "--page-time")
        return takeCount(option, value, MostPageTimeSeconds, "seconds", PageTimeSeconds);
    if (option == "--jobs")
        return takeCount(option, value, MostGrabConnections, "pages", Jobs);
    // Any option that names() accepts and that is none of the three counts is taken as --proxy, so
    // take must be called only for arguments that names() accepts.
    Proxy = ParseProxyUrl(value);
    if (!Proxy)
        return "'" + value +
               "' is no proxy: give socks4://, socks4a://, socks5:// or http:// and "
               "[user:password@]host:port, or none";
    return std::nullopt;
}

FetchLimits FetchOptions::limits(const ProgramSettings* stored) const {
    // The store is read only when at least one limit was not given on the command line.
    const ProgramSettings settings = storedUnlessRead(stored, !MaxReplyMiB || !PageTimeSeconds);
    PageLimits chosen = settings.Limits;
    chosen.MaxReplyMiB = MaxReplyMiB.value_or(chosen.MaxReplyMiB);
    chosen.PageTimeSeconds = PageTimeSeconds.value_or(chosen.PageTimeSeconds);
    return LimitsFor(chosen);
}

int FetchOptions::jobs(const ProgramSettings* stored) const {
    if (Jobs)
        return *Jobs;
    return GrabConnectionsFor(storedUnlessRead(stored, true).GrabConnections);
}

} // namespace kestrel
