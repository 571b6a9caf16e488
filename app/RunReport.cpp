/*
 * Turns a grab run's record into the JSON the command line prints. runReportJson gives one object
 * per fetched page followed by run totals. foundEntriesJson lists the result-list entries each
 * page added, tagged with that page's site and name. Every text passes through ansiToUtf8 because
 * the record holds windows-1251 text, and ordered_json keeps keys in the order they are written.
 */
#include "RunReport.h"

#include "grab/GrabMessages.h"
#include "platform/Codepage.h"

namespace kestrel {
namespace {

using Json = nlohmann::ordered_json;

std::string utf8(const std::string& ansi) {
    return platform::ansiToUtf8(ansi);
}

Json pageJson(const GrabbedPage& page) {
    return Json{{"site", utf8(page.Site)},
                {"page", utf8(page.Page)},
                {"address", utf8(page.Address)},
                {"fetched", utf8(page.Report.Address)},
                {"redirected", page.Redirected},
                {"status", utf8(page.Status)},
                {"entries", page.Report.Entries},
                {"new", page.Report.NewEntries},
                {"milliseconds", page.Report.FetchTime.count()}};
}

Json totalsJson(const GrabRunRecord& run) {
    std::size_t ok = 0, noData = 0, entries = 0, added = 0;
    for (const GrabbedPage& page : run.Pages) {
        // Each page adds at most one to each of these counts. "failed" is whatever remains: 10
        // pages with 6 ok and 2 no data give 2 failed.
        ok += page.Status == StatusOk ? 1 : 0;
        noData += page.Status == StatusNoData ? 1 : 0;
        entries += page.Report.Entries;
        added += page.Report.NewEntries;
    }
    return Json{{"pages", run.Pages.size()},
                {"ok", ok},
                {"noData", noData},
                {"failed", run.Pages.size() - ok - noData},
                {"entries", entries},
                {"new", added},
                {"milliseconds", run.Took.count()},
                {"jobs", run.Jobs}};
}

} // namespace

Json runReportJson(const GrabRunRecord& run) {
    Json pages = Json::array();
    for (const GrabbedPage& page : run.Pages)
        pages.push_back(pageJson(page));
    return Json{{"pages", std::move(pages)}, {"totals", totalsJson(run)}};
}

Json foundEntriesJson(const GrabRunRecord& run, const ResultList& results) {
    Json entries = Json::array();
    for (const GrabbedPage& page : run.Pages) {
        // Converted once per page rather than once per entry, since every entry from this page
        // carries the same site and page.
        const std::string site = utf8(page.Site);
        const std::string name = utf8(page.Page);
        // Half-open range, so a page with FirstEntry equal to EndEntry adds nothing.
        for (std::size_t i = page.FirstEntry; i < page.EndEntry; ++i)
            entries.push_back(Json{{"entry", utf8(results.at(i))}, {"site", site}, {"page", name}});
    }
    return entries;
}

} // namespace kestrel
