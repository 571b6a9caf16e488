#pragma once

#include "MarkerRules.h"

#include <chrono>
#include <cstddef>
#include <string>

namespace kestrel {

// What the latest fetch of a page gave, for the run report.
struct PageReport {
    bool Fetched = false; // the page was fetched since the program started
    // Where it was fetched from in the end, its scheme written out.
    std::string Address;
    std::size_t Entries = 0;    // entries the page offered, listed before or not
    std::size_t NewEntries = 0; // of those, the ones the result list did not hold
    std::chrono::milliseconds FetchTime{0};
};

// One page of a site: its address relative to the site, whether the user has
// ticked it, and the outcome of its latest fetch. Its marker rules are used
// only when Unique is set.
class tProxyPage : public tMarkerRules {
public:
    tProxyPage(std::string name, std::string url) : Name(std::move(name)), Url(std::move(url)) {}

    std::string Name;
    std::string Url; // follows the site's Host directly, normally starting with "/"
    bool Ticked = false;
    std::string Status; // "ok", "no data", "no connect" or "Error " and the code; never cleared
    // Where the redirects the latest fetch followed led; empty when it followed none.
    std::string RedirectedTo;
    PageReport Report;
    bool Unique = false;
};

} // namespace kestrel
