#pragma once

#include "MarkerRules.h"

#include <string>

namespace kestrel {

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
    bool Unique = false;
};

} // namespace kestrel
