#include "GrabRun.h"

#include "AddressExtractor.h"
#include "GrabMessages.h"

namespace kestrel {

namespace {

std::string statusOf(const PageReply& reply, const tProxySite& site, const tProxyPage& page,
                     ResultList& results) {
    if (!reply.Received)
        return reply.Failure.empty() ? StatusNoConnect
                                     : std::string(StatusNoConnect) + " (" + reply.Failure + ")";
    if (reply.Status != "200")
        return StatusErrorPrefix + reply.Status;
    return ExtractAddresses(reply.Body, site, page, results) ? StatusOk : StatusNoData;
}

} // namespace

void GrabPage(const tProxySite& site, tProxyPage& page, const PageFetch& fetch,
              ResultList& results) {
    PageReply reply = fetch(site.pageAddress(page));
    page.Status = statusOf(reply, site, page, results);
    page.RedirectedTo = reply.Redirects > 0 ? reply.Address : std::string();
}

bool RunGrab(SiteCatalogue& catalogue, ResultList& results, const PageFetch& fetch,
             GrabObserver& observer) {
    for (int i = 0; i < catalogue.count(); ++i) {
        tProxySite& site = catalogue.site(i);
        if (site.pageCount() == 0)
            continue;
        if (observer.siteStarted(site))
            return false;
        for (tProxyPage& page : site.Pages) {
            if (!page.Ticked)
                continue;
            if (observer.pageStarted(site, site.pageAddress(page)))
                return false;
            GrabPage(site, page, fetch, results);
            if (page.Status == StatusOk)
                observer.entriesFound(results.count());
            observer.pageFinished(site, page);
        }
    }
    return true;
}

} // namespace kestrel
