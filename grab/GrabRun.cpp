#include "GrabRun.h"

#include "AddressExtractor.h"
#include "FetchAhead.h"
#include "GrabMessages.h"

#include <new>
#include <vector>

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
                     ResultList& results, PageReport& report) {
    std::string problem = ReplyProblem(reply);
    if (!reply.Received || reply.Status != "200")
        return problem;
    ExtractedEntries entries = ExtractPageEntries(wholePart(reply, site), site, page, results);
    report.Entries = entries.Offered;
    report.NewEntries = entries.Added;
    if (!problem.empty())
        return problem;
    return entries.Found ? StatusOk : StatusNoData;
}

void recordPage(const tProxySite& site, tProxyPage& page, const FetchedPage& fetched,
                ResultList& results) {
    const PageReply& reply = fetched.Reply;
    PageReport report{true, reply.Address, 0, 0, fetched.Took};
    page.Status = statusOf(reply, site, page, results, report);
    page.RedirectedTo = reply.Redirects > 0 ? reply.Address : std::string();
    page.Report = std::move(report);
}

// Memory one page cannot have is that page's outcome; the run goes on.
template <class Fetch>
void grabGuarded(const tProxySite& site, tProxyPage& page, Fetch fetch, ResultList& results) {
    try {
        recordPage(site, page, fetch(), results);
    } catch (const std::bad_alloc&) {
        page.Status = withReason(StatusTooLarge, OutOfMemory);
        page.RedirectedTo.clear();
        page.Report = {};
        page.Report.Fetched = true;
    }
}

// The ticked pages in the order the run walks them.
struct TickedPage {
    tProxySite* Site;
    tProxyPage* Page;
};

std::vector<TickedPage> tickedPages(SiteCatalogue& catalogue) {
    std::vector<TickedPage> ticked;
    for (int i = 0; i < catalogue.count(); ++i)
        for (tProxyPage& page : catalogue.site(i).Pages)
            if (page.Ticked)
                ticked.push_back({&catalogue.site(i), &page});
    return ticked;
}

// The run's fetches. One at a time is the walk's own pace: a page is fetched
// once the walk has reached it. More at a time fetch ahead of the walk, up
// to AheadPerJob pages a job, so that a slow page holds up no other; the
// replies that come ahead wait within FetchAhead's budget.
class PagesAhead {
public:
    static constexpr std::size_t AheadPerJob = 16;

    PagesAhead(SiteCatalogue& catalogue, const PageFetch& fetch, int jobs)
        : m_ticked(tickedPages(catalogue)), m_fetch(fetch, jobs),
          m_ahead(jobs > 1 ? AheadPerJob * static_cast<std::size_t>(jobs) : 1) {}

    // Waits for the next page's reply, asking the observer between slices;
    // false when it stopped the run.
    bool waitNext(GrabObserver& observer) {
        while (m_asked < m_ticked.size() && m_asked < m_taken + m_ahead) {
            const TickedPage& next = m_ticked[m_asked++];
            m_fetch.ask(next.Site->pageAddress(*next.Page));
        }
        while (!m_fetch.waitNext(std::chrono::milliseconds(WaitSliceMs)))
            if (observer.stillWaiting())
                return false;
        return true;
    }

    FetchedPage take() {
        ++m_taken;
        return m_fetch.take();
    }

    // The fetches under way end at once; the observer is still heard while
    // their workers let go.
    void abandon(GrabObserver& observer) {
        m_fetch.abandon();
        while (!m_fetch.waitIdle(std::chrono::milliseconds(WaitSliceMs)))
            observer.stillWaiting();
    }

private:
    std::vector<TickedPage> m_ticked;
    FetchAhead m_fetch;
    std::size_t m_ahead;
    std::size_t m_asked = 0;
    std::size_t m_taken = 0;
};

bool walkCatalogue(SiteCatalogue& catalogue, ResultList& results, PagesAhead& ahead,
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
            if (observer.pageStarted(site, page, site.pageAddress(page)) ||
                !ahead.waitNext(observer))
                return false;
            grabGuarded(
                site, page, [&] { return ahead.take(); }, results);
            if (page.Status == StatusOk)
                observer.entriesFound(results.count());
            observer.pageFinished(site, page);
        }
    }
    return true;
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
    grabGuarded(
        site, page, [&] { return FetchTimed(fetch, site.pageAddress(page)); }, results);
}

bool RunGrab(SiteCatalogue& catalogue, ResultList& results, const PageFetch& fetch,
             GrabObserver& observer, int jobs) {
    PagesAhead ahead(catalogue, fetch, jobs);
    if (walkCatalogue(catalogue, results, ahead, observer))
        return true;
    ahead.abandon(observer);
    return false;
}

} // namespace kestrel
