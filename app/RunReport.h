#pragma once

#include "grab/ProxyPage.h"
#include "grab/ResultList.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace kestrel {

// One page a grab fetched, as its report tells it. Texts are as the
// catalogue and the fetch hold them, in windows-1251.
struct GrabbedPage {
    std::string Site;
    std::string Page;
    std::string Address; // as the catalogue forms it: the site's host, then the page's url
    std::string Status;
    bool Redirected = false;
    PageReport Report;
    // The entries the page added to the result list: those from FirstEntry
    // up to, not including, EndEntry.
    std::size_t FirstEntry = 0;
    std::size_t EndEntry = 0;
};

// A whole grab run: its pages in the order fetched, its wall time, and how
// many pages it fetched at a time.
struct GrabRunRecord {
    std::vector<GrabbedPage> Pages;
    std::chrono::milliseconds Took{0};
    int Jobs = 1;
};

// The run report: {"pages": [...], "totals": {...}}, one object a page with
// its site, page, address, where it was fetched from, whether it was
// redirected, its status, its entries, the new ones and its fetch time;
// then the totals, "failed" counting every page neither "ok" nor "no data".
// Texts in UTF-8.
nlohmann::ordered_json runReportJson(const GrabRunRecord& run);

// The run's entries in the order found, each with the site and page that
// first gave it: [{"entry", "site", "page"}, ...], texts in UTF-8.
nlohmann::ordered_json foundEntriesJson(const GrabRunRecord& run, const ResultList& results);

} // namespace kestrel
