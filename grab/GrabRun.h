#pragma once

#include "PageFetcher.h"
#include "ResultList.h"
#include "SiteCatalogue.h"

#include <string>
#include <string_view>

namespace kestrel {

// What a grab run tells whoever runs it, and where it lets them stop it.
class GrabObserver {
public:
    // Work starts on a site that has pages. True stops the run here.
    virtual bool siteStarted(const tProxySite& site) = 0;
    // The run now waits for the reply of a ticked page from `address`. True
    // stops the run here; when the run fetches one page at a time, before
    // the fetch.
    virtual bool pageStarted(const tProxySite& site, const tProxyPage& page,
                             const std::string& address) = 0;
    // The reply has not come yet; asked again every WaitSliceMs while the run
    // waits for it, and while a stopped run waits for its fetches to end.
    // True stops the run.
    virtual bool stillWaiting() { return false; }
    // The page's Status and Report now hold its outcome.
    virtual void pageFinished(const tProxySite& site, const tProxyPage& page) = 0;
    // A page yielded entries; the result list holds `count` now.
    virtual void entriesFound(std::size_t count) = 0;

protected:
    ~GrabObserver() = default;
};

// How often a waiting run asks its observer whether to go on.
inline constexpr int WaitSliceMs = 10;

// What keeps a reply from being a whole page answered "200", as a page's
// Status says it: "no connect" (with the reason in brackets when one is
// known), "Error " and the status, or "cut short" or "too large" with where
// the reply ends in brackets; empty for a whole page.
std::string ReplyProblem(const PageReply& reply);

// Fetches the page and records the outcome in its Status: "no connect" (with
// the reason in brackets when one is known), "ok", "no data", "Error " and
// the status as received, or for a reply that is not whole "cut short" or
// "too large" with where it ends in brackets; in RedirectedTo where it was
// fetched from in the end when redirects were followed; and in its Report
// what the fetch gave. Entries of a page answered "200" go to the result
// list, of a reply not whole those wholly before its end.
void GrabPage(const tProxySite& site, tProxyPage& page, const PageFetch& fetch,
              ResultList& results);

// Walks the catalogue in order and grabs every ticked page, recording each
// page's outcome as GrabPage does. Pages not ticked keep theirs. Up to `jobs`
// pages are fetched at a time on worker threads, ahead of the walk; the
// replies are taken in the catalogue's order, so that the outcomes, the
// result list and what the observer hears are those of one fetch after
// another. False when the observer stopped the run: the fetches under way
// are abandoned and nothing of the catalogue is touched after that.
bool RunGrab(SiteCatalogue& catalogue, ResultList& results, const PageFetch& fetch,
             GrabObserver& observer, int jobs = 1);

} // namespace kestrel
