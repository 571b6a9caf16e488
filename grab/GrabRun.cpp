#include "GrabRun.h"

#include "AddressExtractor.h"
#include "GrabMessages.h"

#include <new>

namespace kestrel {

namespace {

std::string withReason(const char* status, const std::string& reason) {
    return std::string(status) + " (" + reason + ")";
}

// A plain list cut short may end in a line the cut shortened: only lines
// that ended before the cut count. The marker scan needs no such care, as an
// entry counts only once the marker after it is found.
std::string_view wholePart(const PageReply& reply, const tProxySite& site) {
    std::string_view body = reply.Body;
    if (reply.Cut == ReplyCut::None || site.Processing != ProcessingTxt)
        return body;
    std::size_t lineEnd = body.find_last_of("\r\n");
    return lineEnd == std::string_view::npos ? std::string_view() : body.substr(0, lineEnd + 1);
}

std::string statusOf(const PageReply& reply, const tProxySite& site, const tProxyPage& page,
                     ResultList& results) {
    std::string problem = ReplyProblem(reply);
    if (!reply.Received || reply.Status != "200")
        return problem;
    bool found = ExtractAddresses(wholePart(reply, site), site, page, results);
    if (!problem.empty())
        return problem;
    return found ? StatusOk : StatusNoData;
}

} // namespace

std::string ReplyProblem(const PageReply& reply) {
    if (!reply.Received)
        return reply.Failure.empty() ? StatusNoConnect : withReason(StatusNoConnect, reply.Failure);
    if (reply.Status != "200")
        return StatusErrorPrefix + reply.Status;
    switch (reply.Cut) {
    case ReplyCut::Short:
        return withReason(StatusCutShort, reply.CutDetail);
    case ReplyCut::TooLarge:
        return withReason(StatusTooLarge, reply.CutDetail);
    case ReplyCut::None:
        break;
    }
    return {};
}

void GrabPage(const tProxySite& site, tProxyPage& page, const PageFetch& fetch,
              ResultList& results) {
    // Memory one page cannot have is that page's outcome; the run goes on.
    try {
        PageReply reply = fetch(site.pageAddress(page));
        page.Status = statusOf(reply, site, page, results);
        page.RedirectedTo = reply.Redirects > 0 ? reply.Address : std::string();
    } catch (const std::bad_alloc&) {
        page.Status = withReason(StatusTooLarge, OutOfMemory);
        page.RedirectedTo.clear();
    }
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
