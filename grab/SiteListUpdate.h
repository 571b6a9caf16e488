#pragma once

#include "DateTime.h"
#include "PageFetcher.h"

#include <string>

namespace kestrel {

enum class SiteListUpdateResult { Updated, AlreadyCurrent, Failed };

// How bringing the site list up to date went.
struct SiteListUpdate {
    SiteListUpdateResult Result = SiteListUpdateResult::Failed;
    // The downloaded list's date and number of sites, once it loaded.
    TDateTime Date = 0;
    int Sites = 0;
    // What went wrong, for a failure; the current list is then as it was.
    std::string Problem;
};

// The suffix of the copy an update keeps of the list it replaced.
inline constexpr const char* PreviousListSuffix = ".bak";

// Downloads the list at `source` with `fetch` and checks it by loading it as
// start-up does. When it loads, holds a site and is dated after
// `currentDate`, it replaces the file at `listPath` whole (the old file is
// kept beside it with PreviousListSuffix); otherwise nothing in the list's
// folder changes.
SiteListUpdate UpdateSiteList(const std::string& source, const std::string& listPath,
                              TDateTime currentDate, const PageFetch& fetch);

// One line for the user: to which date and how many sites, already up to
// date, or what went wrong.
std::string DescribeUpdate(const SiteListUpdate& update);

} // namespace kestrel
