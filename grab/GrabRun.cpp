#include "GrabRun.h"

#include "AddressExtractor.h"
#include "GrabMessages.h"

namespace kestrel {

std::string GrabPage(const tProxySite& site, const tProxyPage& page, const PageFetch& fetch,
                     ResultList& results) {
    std::string body;
    std::string status;
    if (!fetch(site.pageAddress(page), body, status))
        return StatusNoConnect;
    if (status != "200")
        return StatusErrorPrefix + status;
    return ExtractAddresses(body, site, page, results) ? StatusOk : StatusNoData;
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
            page.Status = GrabPage(site, page, fetch, results);
            if (page.Status == StatusOk)
                observer.entriesFound(results.count());
            observer.pageFinished(site, page);
        }
    }
    return true;
}

} // namespace kestrel
