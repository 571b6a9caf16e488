#pragma once

#include "ProxySite.h"
#include "ResultList.h"

#include <string_view>

namespace kestrel {

// Offers the entries of one fetched page to the result list, read by its
// site's processing kind with the page's own rules or its site's. True when
// at least one entry was offered (new or not); for a plain list, when the
// text holds at least one line.
bool ExtractAddresses(std::string_view text, const tProxySite& site, const tProxyPage& page,
                      ResultList& results);

// What one page's extraction did.
struct ExtractedEntries {
    bool Found = false; // what ExtractAddresses returns
    std::size_t Offered = 0;
    std::size_t Added = 0; // of those offered, the ones the list did not hold
};

// ExtractAddresses, telling how many entries it offered and how many of them
// were new.
ExtractedEntries ExtractPageEntries(std::string_view text, const tProxySite& site,
                                    const tProxyPage& page, ResultList& results);

} // namespace kestrel
