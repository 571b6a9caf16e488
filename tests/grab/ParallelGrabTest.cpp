#include "grab/GrabMessages.h"
#include "grab/GrabRun.h"
#include "net/SocketsLibrary.h"
#include "peers/NginxServer.h"
#include "peers/SilentPeer.h"
#include "support/RealProxies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace kestrel {
namespace {

using namespace std::chrono_literals;

// How long a fetch waits for a silent server.
constexpr int WaitMs = 300;

std::string tableEntry(int i) {
    return "198.51.100." + std::to_string(i) + ":" + std::to_string(8079 + i);
}

std::string listEntry(int i) {
    return "192.0.2." + std::to_string(i) + ":" + std::to_string(3127 + i);
}

// A table page with the entries of the rows given between its markers, and
// a row before and after them that the markers must pass over.
std::string tablePageOf(std::initializer_list<int> rows) {
    std::string page = "<html><body><table><tr><td>10.9.9.9</td><td>1</td></tr></table>\n"
                       "<table id=\"proxylisttable\">\n<thead><tr><th>IP</th><th>Port</th></tr>"
                       "</thead>\n<tbody>";
    for (int i : rows)
        page += "<tr><td>198.51.100." + std::to_string(i) + "</td><td>" + std::to_string(8079 + i) +
                "</td></tr>\n";
    return page + "</tbody></table>\n<table><tr><td>10.8.8.8</td><td>2</td></tr></table>";
}

std::string plainListOf(int first, int last, const std::string& before = "") {
    std::string list = before;
    for (int i = first; i <= last; ++i)
        list += listEntry(i) + "\n";
    return list;
}

// Where a site of the grab lives.
enum class Where { Web, Lists, Silent, Refused, Nowhere };

// A page of the grab and what it must come to; a page not ticked keeps what
// it had before the run.
struct PageCase {
    const char* Name;
    const char* Url;
    bool Ticked;
    const char* Status = "";
    const char* RedirectedTo = ""; // a path on the web server
    std::size_t Entries = 0;
    std::size_t NewEntries = 0;
};

struct SiteCase {
    const char* Name;
    Where Host;
    std::int32_t Processing;
    std::vector<PageCase> Pages;
};

// Several sites of both kinds, entries offered again on later pages (also
// of other sites), a missing page, a silent server, an address where nothing
// listens and a page that has moved. The silent page comes early, so that
// the pages after it are done long before it is.
const std::vector<SiteCase>& grabSites() {
    static const std::vector<SiteCase> sites = {
        {"Tables",
         Where::Web,
         ProcessingStd,
         {{"first", "/t1.htm", true, StatusOk, "", 3, 3},
          {"second", "/t2.htm", true, StatusOk, "", 4, 2},
          {"empty", "/empty.htm", true, StatusNoData},
          {"missing", "/missing.htm", true, "Error 404"},
          {"skipped", "/t1.htm", false}}},
        {"Silent", Where::Silent, ProcessingTxt, {{"list", "/list.txt", true, StatusNoConnect}}},
        {"Lists",
         Where::Lists,
         ProcessingTxt,
         {{"a", "/a.txt", true, StatusOk, "", 10, 10},
          {"b", "/b.txt", true, StatusOk, "", 11, 5},
          {"moved", "/moved.txt", true, StatusOk, "/lists/c.txt", 7, 5}}},
        {"Nobody", Where::Nowhere, ProcessingTxt, {}},
        {"Refused", Where::Refused, ProcessingTxt, {{"list", "/list.txt", true, StatusNoConnect}}},
        {"Unticked", Where::Web, ProcessingTxt, {{"list", "/lists/a.txt", false}}},
        {"Again", Where::Lists, ProcessingTxt, {{"a", "/a.txt", true, StatusOk, "", 10, 0}}},
    };
    return sites;
}

// The result list the whole grab gives: each entry once, in the order found.
std::vector<std::string> grabbedEntries() {
    std::vector<std::string> entries;
    for (int i = 1; i <= 5; ++i)
        entries.push_back(tableEntry(i));
    for (int i = 1; i <= 20; ++i)
        entries.push_back(listEntry(i));
    return entries;
}

void useTableMarkers(tMarkerRules& rules) {
    rules.HostListBegin = "id=\"proxylisttable\"";
    rules.HostBegin = "<tr><td>";
    rules.HostEnd = "</td><td>";
    rules.PortEnd = "</td>";
    rules.HostListEnd = "</tbody>";
}

// What a page holds before the run: the outcome of an earlier one.
const PageReport EarlierReport{false, "earlier", 99, 98, 7ms};
constexpr const char* EarlierStatus = "earlier";

std::string outcomeLine(const std::string& site, const std::string& page, const std::string& status,
                        const std::string& redirectedTo, const PageReport& report) {
    return site + " / " + page + ": " + status + " | -> " + redirectedTo + " | " + report.Address +
           " | " + std::to_string(report.Entries) + " new " + std::to_string(report.NewEntries) +
           (report.Fetched ? " | fetched" : " | not fetched");
}

// Notes what the run says in the order said, and what the fetches do beside
// it; stops the run where `StopAtPage` says.
class Recorder final : public GrabObserver {
public:
    // Asked with the address at every pageStarted; true stops the run.
    std::function<bool(const std::string& address)> StopAtPage = [](const std::string&) {
        return false;
    };

    void note(const std::string& event) {
        std::lock_guard lock(m_lock);
        m_events.push_back(event);
    }
    std::vector<std::string> events() const {
        std::lock_guard lock(m_lock);
        return m_events;
    }

    bool siteStarted(const tProxySite& site) override {
        note("site " + site.Name);
        return false;
    }
    bool pageStarted(const tProxySite&, const tProxyPage&, const std::string& address) override {
        note("page " + address);
        return StopAtPage(address);
    }
    void pageFinished(const tProxySite&, const tProxyPage& page) override {
        note(page.Name + ": " + page.Status);
    }
    void entriesFound(std::size_t count) override { note("count " + std::to_string(count)); }

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_events;
};

// What the observer heard, without what the fetches noted beside it.
std::vector<std::string> withoutFetches(const std::vector<std::string>& events) {
    std::vector<std::string> said;
    std::copy_if(events.begin(), events.end(), std::back_inserter(said),
                 [](const std::string& event) { return event.rfind("fetch ", 0) != 0; });
    return said;
}

struct GrabOutcome {
    bool Completed = false;
    std::vector<std::string> Pages; // every page's outcome, in catalogue order
    std::vector<std::string> Events;
    std::vector<std::string> Results;
};

class ParallelGrabTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_nginx.addPage("/t1.htm", tablePageOf({1, 2, 3}));
        m_nginx.addPage("/t2.htm", tablePageOf({2, 3, 4, 5}));
        m_nginx.addPage("/empty.htm", "<html><body>No proxies today.</body></html>");
        m_nginx.addPage("/lists/a.txt", plainListOf(1, 10));
        m_nginx.addPage("/lists/b.txt", plainListOf(6, 15, tableEntry(4) + "\n"));
        m_nginx.addPage("/lists/c.txt", plainListOf(14, 20));
    }

    std::string hostOf(Where where) const {
        switch (where) {
        case Where::Web:
            return m_nginx.address();
        case Where::Lists:
            return m_nginx.address() + "/lists";
        case Where::Silent:
            return m_silent.address();
        case Where::Refused:
            return m_refused.text();
        case Where::Nowhere:
            break;
        }
        return "none.example";
    }

    std::string addressOf(const SiteCase& site, const PageCase& page) const {
        return hostOf(site.Host) + page.Url;
    }

    // The catalogue of grabSites, every page with an earlier outcome.
    void fillCatalogue() {
        catalogue.clear();
        for (const SiteCase& c : grabSites()) {
            auto site = std::make_unique<tProxySite>();
            site->Name = c.Name;
            site->Host = hostOf(c.Host);
            site->Processing = c.Processing;
            useTableMarkers(*site);
            for (const PageCase& p : c.Pages) {
                tProxyPage& page = site->addPage(p.Name, p.Url);
                page.Ticked = p.Ticked;
                page.Status = EarlierStatus;
                page.Report = EarlierReport;
            }
            catalogue.append(std::move(site));
        }
    }

    GrabOutcome grab(const PageFetch& fetch, int jobs, Recorder& recorder) {
        fillCatalogue();
        ResultList results;
        GrabOutcome outcome;
        outcome.Completed = RunGrab(catalogue, results, fetch, recorder, jobs);
        for (int i = 0; i < catalogue.count(); ++i)
            for (const tProxyPage& page : catalogue.site(i).Pages)
                outcome.Pages.push_back(outcomeLine(catalogue.site(i).Name, page.Name, page.Status,
                                                    page.RedirectedTo, page.Report));
        outcome.Events = recorder.events();
        outcome.Results = results.entries();
        return outcome;
    }

    GrabOutcome grab(const PageFetch& fetch, int jobs) {
        Recorder recorder;
        return grab(fetch, jobs, recorder);
    }

    // The outcome line of a page the run went past (`reached` false: one
    // it stopped before).
    std::string expectedLine(const SiteCase& site, const PageCase& page, bool reached) const {
        if (!page.Ticked || !reached)
            return outcomeLine(site.Name, page.Name, EarlierStatus, "", EarlierReport);
        std::string redirectedTo =
            *page.RedirectedTo ? "http://" + m_nginx.address() + page.RedirectedTo : "";
        std::string address =
            redirectedTo.empty() ? "http://" + addressOf(site, page) : redirectedTo;
        return outcomeLine(site.Name, page.Name, page.Status, redirectedTo,
                           {true, address, page.Entries, page.NewEntries, {}});
    }

    std::vector<std::string> expectedPages() const {
        std::vector<std::string> lines;
        for (const SiteCase& site : grabSites())
            for (const PageCase& page : site.Pages)
                lines.push_back(expectedLine(site, page, true));
        return lines;
    }

    // What the observer hears of the whole run.
    std::vector<std::string> expectedEvents() const {
        std::vector<std::string> events;
        std::size_t count = 0;
        for (const SiteCase& site : grabSites()) {
            if (!site.Pages.empty())
                events.push_back("site " + std::string(site.Name));
            for (const PageCase& page : site.Pages) {
                if (!page.Ticked)
                    continue;
                events.push_back("page " + addressOf(site, page));
                count += page.NewEntries;
                if (page.Status == std::string(StatusOk))
                    events.push_back("count " + std::to_string(count));
                events.push_back(std::string(page.Name) + ": " + page.Status);
            }
        }
        return events;
    }

    // Every page fetched took about as long as its server made it wait; the
    // others keep their time.
    void expectPlausibleTimes() {
        for (int i = 0; i < catalogue.count(); ++i) {
            for (const tProxyPage& page : catalogue.site(i).Pages) {
                SCOPED_TRACE(catalogue.site(i).Name + " / " + page.Name);
                if (!page.Ticked) {
                    EXPECT_EQ(page.Report.FetchTime, EarlierReport.FetchTime);
                    continue;
                }
                bool silent = catalogue.site(i).Host == m_silent.address();
                EXPECT_GE(page.Report.FetchTime, std::chrono::milliseconds(silent ? WaitMs : 0));
                EXPECT_LT(page.Report.FetchTime, 5s);
            }
        }
    }

    // The same grab one page at a time and eight at a time: both give what
    // the catalogue's pages hold.
    void expectJobsChangeNothing(const ProxySettings& proxy) {
        FetchLimits quick;
        quick.WaitMs = WaitMs;
        PageFetch fetch = FetchingPages(quick, proxy);
        GrabOutcome one = grab(fetch, 1);
        expectPlausibleTimes();
        GrabOutcome eight = grab(fetch, 8);
        expectPlausibleTimes();
        for (const GrabOutcome* outcome : {&one, &eight}) {
            SCOPED_TRACE(outcome == &one ? "one job" : "eight jobs");
            EXPECT_TRUE(outcome->Completed);
            EXPECT_EQ(outcome->Pages, expectedPages());
            EXPECT_EQ(outcome->Events, expectedEvents());
            EXPECT_EQ(outcome->Results, grabbedEntries());
        }
        EXPECT_EQ(eight.Pages, one.Pages);
        EXPECT_EQ(eight.Events, one.Events);
        EXPECT_EQ(eight.Results, one.Results);
    }

    SocketsScope m_sockets;
    SiteCatalogue catalogue;
    test::NginxServer m_nginx{
        {.ServerDirectives =
             "location = /lists/moved.txt { return 301 http://$host/lists/c.txt; }"}};
    test::SilentPeer m_silent;
    test::LoopbackAddress m_refused;
};

TEST_F(ParallelGrabTest, JobsChangeNothingButTheTime) {
    expectJobsChangeNothing(ProxySettings{});
}

// Fetches a page as FetchPageReply does, noting where it starts and ends.
class NotedFetch {
public:
    explicit NotedFetch(Recorder& recorder) : m_recorder(recorder) { m_limits.WaitMs = WaitMs; }

    PageFetch fetch() {
        return [this](std::string_view address) {
            m_recorder.note("fetch " + std::string(address));
            PageReply reply = FetchPageReply(address, m_limits, ProxySettings{});
            std::lock_guard lock(m_lock);
            m_done.emplace(address);
            m_changed.notify_all();
            return reply;
        };
    }

    // Waits until every one of the addresses has been fetched; whether all were.
    bool waitDone(const std::vector<std::string>& addresses) {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, 5s, [&] {
            return std::all_of(addresses.begin(), addresses.end(),
                               [&](const std::string& address) { return m_done.count(address); });
        });
    }

private:
    Recorder& m_recorder;
    FetchLimits m_limits;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::set<std::string> m_done;
};

// The run stops at the page "missing"; the pages after it had their replies
// already (all but the silent one, whose fetch is under way), and none of
// them is touched.
TEST_F(ParallelGrabTest, AStoppedRunLeavesThePagesAfterItAsTheyWere) {
    const std::string stopAt = m_nginx.address() + "/missing.htm";
    std::vector<std::string> fetchedAfter;
    bool past = false;
    for (const SiteCase& site : grabSites())
        for (const PageCase& page : site.Pages) {
            past = past || addressOf(site, page) == stopAt;
            if (past && page.Ticked && site.Host != Where::Silent)
                fetchedAfter.push_back(addressOf(site, page));
        }
    Recorder recorder;
    NotedFetch noted(recorder);
    bool allFetched = false;
    recorder.StopAtPage = [&](const std::string& address) {
        if (address != stopAt)
            return false;
        allFetched = noted.waitDone(fetchedAfter);
        return true;
    };

    auto started = std::chrono::steady_clock::now();
    GrabOutcome outcome = grab(noted.fetch(), 8, recorder);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(WaitMs))
        << "the silent page's fetch was abandoned, not waited out";
    EXPECT_FALSE(outcome.Completed);
    EXPECT_TRUE(allFetched) << "the pages after the stop had been fetched";
    std::vector<std::string> expected;
    past = false;
    for (const SiteCase& site : grabSites())
        for (const PageCase& page : site.Pages) {
            past = past || addressOf(site, page) == stopAt;
            expected.push_back(expectedLine(site, page, !past));
        }
    EXPECT_EQ(outcome.Pages, expected);
    const std::vector<std::string> all = grabbedEntries();
    EXPECT_EQ(outcome.Results, std::vector<std::string>(all.begin(), all.begin() + 5))
        << "the entries of the pages before the stop";
    std::vector<std::string> said = withoutFetches(outcome.Events);
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.back(), "page " + stopAt) << "nothing is said after the stop";
}

// With one job, each fetch starts after its page was announced, and before
// the next one is.
TEST_F(ParallelGrabTest, OneJobFetchesEachPageOnlyAfterItsPageStarted) {
    Recorder recorder;
    NotedFetch noted(recorder);
    GrabOutcome outcome = grab(noted.fetch(), 1, recorder);
    EXPECT_TRUE(outcome.Completed);
    std::vector<std::string> pagesAndFetches;
    std::vector<std::string> expected;
    for (const std::string& event : outcome.Events) {
        bool page = event.rfind("page ", 0) == 0;
        if (page || event.rfind("fetch ", 0) == 0)
            pagesAndFetches.push_back(event);
        if (page)
            expected.insert(expected.end(), {event, "fetch " + event.substr(5)});
    }
    EXPECT_EQ(pagesAndFetches, expected);
    EXPECT_EQ(withoutFetches(outcome.Events), expectedEvents());
    EXPECT_EQ(outcome.Pages, expectedPages());
}

// Lets a run go on until the silent peer holds as many fetches as told at
// the same time.
class WaitingForSilentFetches final : public GrabObserver {
public:
    WaitingForSilentFetches(const test::SilentPeer& peer, int fetches)
        : m_peer(peer), m_fetches(fetches) {}

    bool siteStarted(const tProxySite&) override { return false; }
    bool pageStarted(const tProxySite&, const tProxyPage&, const std::string&) override {
        return false;
    }
    bool stillWaiting() override {
        return m_peer.closedByClient() == 0 && m_peer.accepted() >= m_fetches;
    }
    void pageFinished(const tProxySite&, const tProxyPage&) override {}
    void entriesFound(std::size_t) override {}

private:
    const test::SilentPeer& m_peer;
    const int m_fetches;
};

// Fetching ahead goes further than the pages fetched at a time: slow pages
// far apart in the catalogue wait at the same time, not one after another.
TEST(FetchingAheadTest, SlowPagesFarApartWaitAtTheSameTime) {
    SocketsScope sockets;
    test::NginxServer nginx;
    nginx.addPage("/list.txt", listEntry(1) + "\n");
    test::SilentPeer silent;
    SiteCatalogue catalogue;
    auto addSite = [&catalogue](const std::string& host) -> tProxySite& {
        auto site = std::make_unique<tProxySite>();
        site->Name = host;
        site->Host = host;
        site->Processing = ProcessingTxt;
        return catalogue.append(std::move(site));
    };
    constexpr int Slow = 3;
    for (int i = 0; i < Slow; ++i) {
        addSite(silent.address()).addPage("slow", "/" + std::to_string(i) + ".txt").Ticked = true;
        tProxySite& fast = addSite(nginx.address());
        for (int page = 0; page < 2 * Slow; ++page)
            fast.addPage("fast " + std::to_string(page), "/list.txt").Ticked = true;
    }
    FetchLimits limits;
    limits.WaitMs = 2000;
    ResultList results;
    WaitingForSilentFetches observer(silent, Slow);
    EXPECT_FALSE(
        RunGrab(catalogue, results, FetchingPages(limits, ProxySettings{}), observer, Slow))
        << "the slow pages were waited for one after another";
    EXPECT_EQ(silent.accepted(), Slow);
}

class ParallelGrabThroughProxyTest : public ParallelGrabTest,
                                     public ::testing::WithParamInterface<test::ProxyCase> {};

TEST_P(ParallelGrabThroughProxyTest, JobsChangeNothingThroughTheProxy) {
    std::unique_ptr<test::ProxyServer> server = GetParam().Start();
    expectJobsChangeNothing(test::settingsFor(GetParam(), *server));
}

INSTANTIATE_TEST_SUITE_P(RealProxies, ParallelGrabThroughProxyTest,
                         ::testing::ValuesIn(test::RealProxies), test::proxyCaseName);

} // namespace
} // namespace kestrel
