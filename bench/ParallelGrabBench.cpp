// A grab of 40 ticked pages, direct, fetched `jobs` at a time for jobs = 1, 8
// and 32, against the fetcher of one page after another on the calling
// thread (a plain loop of FetchPage and ExtractAddresses). 30 pages are
// plain lists from a real nginx, overlapping each other; 5 come from peers
// that answer after a second, 3 from peers that never answer (the fetch
// gives up after its 2-second silence wait) and 2 from addresses where
// nothing listens. Every grab must leave the same page statuses and the same
// result list, in the same order, as the anchor; any difference fails the run.
//   build-bench/bench/parallel_grab_bench
// Runs as root (the pages are on port 80 of loopback addresses).
//
// Each grab runs in a child forked for it, so that its CPU time and peak
// memory are its own: the child's getrusage starts at nothing, and its peak
// resident set is what the bench held at the fork plus what the grab added.
// The table's Time is the grab's wall time; its CPU column is the bench's
// own, waiting for the child: the grab's CPU time is the cpu_ms counter.
// nginx's own CPU time is in neither.

#include "BenchSupport.h"

#include "grab/AddressExtractor.h"
#include "grab/GrabMessages.h"
#include "grab/GrabRun.h"
#include "grab/PageFetcher.h"
#include "net/SocketsLibrary.h"
#include "peers/AcceptLoop.h"
#include "peers/LoopbackAddress.h"
#include "peers/NginxServer.h"
#include "peers/Port80.h"
#include "peers/SilentPeer.h"
#include "support/QuietObserver.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int ListSites = 10;
constexpr int ListPagesASite = 3;
constexpr int ListEntries = 300;
// Each list starts this far after the one before, so that neighbours share
// ListEntries - ListStride entries.
constexpr int ListStride = 200;
constexpr int LatePeers = 5;
constexpr int LateEntries = 150;
constexpr int SilentPeers = 3;
constexpr int RefusedAddresses = 2;
constexpr int Pages = ListSites * ListPagesASite + LatePeers + SilentPeers + RefusedAddresses;

constexpr auto LateReply = std::chrono::milliseconds(1000);
constexpr int SilenceWaitMs = 2000;

// The goal for jobs = 8: the slowest page's time with a fifth to spare, and
// a few milliseconds for each page besides.
constexpr double GoalSlack = 1.2;
constexpr double GoalSecondsAPage = 0.005;
constexpr int GoalJobs = 8;
constexpr int JobCounts[] = {1, GoalJobs, 32};

constexpr const char* Anchor = "BM_OnePageAfterAnother/iterations:1/manual_time";
constexpr const char* Counter = "wall_s";

std::string variantName(int jobs) {
    return "BM_RunGrab/jobs:" + std::to_string(jobs) + "/iterations:1/manual_time";
}

// A web server on port 80 of a loopback address of its own that reads each
// request, waits, then sends its reply and closes.
class LatePeer {
public:
    explicit LatePeer(std::string reply)
        : m_reply(std::move(reply)),
          m_loop(kestrel::test::listeningSocket("the late peer", address(), 80),
                 [this](int connection) { return answer(connection); }) {}
    LatePeer(const LatePeer&) = delete;
    LatePeer& operator=(const LatePeer&) = delete;

    const std::string& address() const { return m_address.text(); }

private:
    bool answer(int connection) const {
        kestrel::test::readUntil(connection, std::string::npos, [](const std::string& request) {
            return request.find("\r\n\r\n") != std::string::npos;
        });
        std::this_thread::sleep_for(LateReply);
        std::string_view rest = m_reply;
        ssize_t sent = 0;
        while (!rest.empty() &&
               (sent = ::send(connection, rest.data(), rest.size(), MSG_NOSIGNAL)) > 0)
            rest.remove_prefix(static_cast<std::size_t>(sent));
        return false;
    }

    kestrel::test::LoopbackAddress m_address;
    std::string m_reply;
    kestrel::test::AcceptLoop m_loop;
};

std::string entry(int index) {
    return "10.0." + std::to_string(index / 250) + "." + std::to_string(index % 250) + ":" +
           std::to_string(3128 + index % 7);
}

std::string entryList(int first, int count) {
    std::string list;
    for (int index = first; index < first + count; ++index)
        list += entry(index) + "\n";
    return list;
}

std::string lateReply(int peer) {
    // Each late list shares half of its entries with the one before it, the
    // first with the last nginx list.
    int lastListEnd = (ListSites * ListPagesASite - 1) * ListStride + ListEntries;
    int first = lastListEnd - LateEntries / 2 + peer * LateEntries / 2;
    std::string body = entryList(first, LateEntries);
    return "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The servers live for the whole run; every grab asks each of them once.
struct Servers {
    kestrel::test::NginxServer Nginx;
    std::vector<std::unique_ptr<LatePeer>> Late;
    std::vector<std::unique_ptr<kestrel::test::SilentPeer>> Silent;
    std::vector<std::unique_ptr<kestrel::test::LoopbackAddress>> Refused;

    Servers() {
        for (int peer = 0; peer < LatePeers; ++peer)
            Late.push_back(std::make_unique<LatePeer>(lateReply(peer)));
        for (int peer = 0; peer < SilentPeers; ++peer)
            Silent.push_back(std::make_unique<kestrel::test::SilentPeer>());
        for (int address = 0; address < RefusedAddresses; ++address)
            Refused.push_back(std::make_unique<kestrel::test::LoopbackAddress>());
    }
};

std::unique_ptr<Servers> g_servers;
// Never grabbed in the bench itself: each child grabs its own copy, so every
// grab starts from the catalogue as it was built.
kestrel::SiteCatalogue g_catalogue;
// The status each ticked page must end with, in the walk's order.
std::vector<std::string> g_expectedStatuses;

void addSite(const std::string& name, const std::string& host, const std::string& status,
             const std::function<void(kestrel::tProxySite&)>& addPages) {
    auto site = std::make_unique<kestrel::tProxySite>();
    site->Name = name;
    site->Host = host;
    site->Processing = kestrel::ProcessingTxt;
    addPages(*site);
    for (kestrel::tProxyPage& page : site->Pages) {
        page.Ticked = true;
        g_expectedStatuses.push_back(status);
    }
    g_catalogue.append(std::move(site));
}

void addOnePageSite(const std::string& name, const std::string& host, const std::string& status) {
    addSite(name, host, status,
            [](kestrel::tProxySite& site) { site.addPage("list", "/list.txt"); });
}

void addListSite(int number) {
    const kestrel::test::NginxServer& nginx = g_servers->Nginx;
    addSite("Lists " + std::to_string(number), nginx.address(), kestrel::StatusOk,
            [&](kestrel::tProxySite& site) {
                for (int i = 0; i < ListPagesASite; ++i) {
                    int page = number * ListPagesASite + i;
                    std::string path = "/list" + std::to_string(page) + ".txt";
                    nginx.addPage(path, entryList(page * ListStride, ListEntries));
                    site.addPage("page " + std::to_string(page), path);
                }
            });
}

// A list site, then one of the pages that keep a grab waiting, and so on:
// the three silent pages lie far more than eight pages apart, so that a
// grab that fetched no further ahead than the pages it fetches at a time
// would wait for them one after another.
void buildCatalogue() {
    const auto& silent = g_servers->Silent;
    const auto& late = g_servers->Late;
    const auto& refused = g_servers->Refused;
    const std::function<void()> slowPages[] = {
        [&] { addOnePageSite("Silent", silent[0]->address(), kestrel::StatusNoConnect); },
        [&] { addOnePageSite("Late", late[0]->address(), kestrel::StatusOk); },
        [&] { addOnePageSite("Refused", refused[0]->text(), kestrel::StatusNoConnect); },
        [&] { addOnePageSite("Late", late[1]->address(), kestrel::StatusOk); },
        [&] { addOnePageSite("Silent", silent[1]->address(), kestrel::StatusNoConnect); },
        [&] { addOnePageSite("Late", late[2]->address(), kestrel::StatusOk); },
        [&] { addOnePageSite("Refused", refused[1]->text(), kestrel::StatusNoConnect); },
        [&] { addOnePageSite("Late", late[3]->address(), kestrel::StatusOk); },
        [&] { addOnePageSite("Silent", silent[2]->address(), kestrel::StatusNoConnect); },
        [&] { addOnePageSite("Late", late[4]->address(), kestrel::StatusOk); },
    };
    static_assert(std::size(slowPages) == ListSites);
    for (int number = 0; number < ListSites; ++number) {
        addListSite(number);
        slowPages[number]();
    }
}

kestrel::FetchLimits limits() {
    kestrel::FetchLimits limits;
    limits.WaitMs = SilenceWaitMs;
    return limits;
}

// What a grab left: the status of each ticked page in the walk's order, and
// the result list.
struct Outcome {
    std::vector<std::string> Statuses;
    std::vector<std::string> Entries;
    double SlowestPageSeconds = 0;
};

// What the page's status was before pages were fetched ahead.
std::string statusBefore(bool received, const std::string& status, bool found) {
    if (!received)
        return kestrel::StatusNoConnect;
    if (status != "200")
        return kestrel::StatusErrorPrefix + status;
    return found ? kestrel::StatusOk : kestrel::StatusNoData;
}

Outcome fetchOneAfterAnother(kestrel::SiteCatalogue& catalogue) {
    const kestrel::FetchLimits chosen = limits();
    const kestrel::ProxySettings direct;
    kestrel::ResultList results;
    Outcome outcome;
    for (int i = 0; i < catalogue.count(); ++i) {
        const kestrel::tProxySite& site = catalogue.site(i);
        for (const kestrel::tProxyPage& page : site.Pages) {
            if (!page.Ticked)
                continue;
            const Clock::time_point start = Clock::now();
            std::string body, status;
            bool received =
                kestrel::FetchPage(site.pageAddress(page), body, status, chosen, direct);
            bool found =
                received && status == "200" && kestrel::ExtractAddresses(body, site, page, results);
            outcome.SlowestPageSeconds =
                std::max(outcome.SlowestPageSeconds,
                         std::chrono::duration<double>(Clock::now() - start).count());
            outcome.Statuses.push_back(statusBefore(received, status, found));
        }
    }
    outcome.Entries = results.entries();
    return outcome;
}

Outcome runGrab(kestrel::SiteCatalogue& catalogue, int jobs) {
    kestrel::ResultList results;
    kestrel::test::QuietObserver quiet;
    kestrel::RunGrab(catalogue, results, kestrel::FetchingPages(limits(), kestrel::ProxySettings{}),
                     quiet, jobs);
    Outcome outcome;
    for (int i = 0; i < catalogue.count(); ++i)
        for (const kestrel::tProxyPage& page : catalogue.site(i).Pages)
            if (page.Ticked) {
                outcome.Statuses.push_back(page.Status);
                outcome.SlowestPageSeconds =
                    std::max(outcome.SlowestPageSeconds,
                             std::chrono::duration<double>(page.Report.FetchTime).count());
            }
    outcome.Entries = results.entries();
    return outcome;
}

// What a grab cost its child.
struct Cost {
    double WallSeconds = 0;
    double CpuSeconds = 0;
    long PeakRssKb = 0;
    long RssGrowthKb = 0;
};

double seconds(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) * 1e-6;
}

double cpuSeconds(const rusage& usage) {
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// One line of figures, then the statuses and the entries, each a line under
// its count.
std::string serialized(const Cost& cost, const Outcome& outcome) {
    std::ostringstream text;
    text.precision(9);
    text << cost.WallSeconds << ' ' << cost.CpuSeconds << ' ' << cost.PeakRssKb << ' '
         << cost.RssGrowthKb << ' ' << outcome.SlowestPageSeconds << '\n';
    for (const std::vector<std::string>* lines : {&outcome.Statuses, &outcome.Entries}) {
        text << lines->size() << '\n';
        for (const std::string& line : *lines)
            text << line << '\n';
    }
    return text.str();
}

bool readLines(std::istream& text, std::vector<std::string>& lines) {
    std::size_t count = 0;
    if (!(text >> count) || !text.ignore())
        return false;
    lines.resize(count);
    for (std::string& line : lines)
        if (!std::getline(text, line))
            return false;
    return true;
}

bool deserialize(const std::string& bytes, Cost& cost, Outcome& outcome) {
    std::istringstream text(bytes);
    return text >> cost.WallSeconds >> cost.CpuSeconds >> cost.PeakRssKb >> cost.RssGrowthKb >>
               outcome.SlowestPageSeconds &&
           text.ignore() && readLines(text, outcome.Statuses) && readLines(text, outcome.Entries);
}

bool writeAll(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

std::string readAll(int descriptor) {
    std::string bytes;
    char buffer[65536];
    ssize_t got = 0;
    while ((got = ::read(descriptor, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<std::size_t>(got));
    return bytes;
}

[[noreturn]] void grabInChild(int output,
                              const std::function<Outcome(kestrel::SiteCatalogue&)>& grab) {
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    const Clock::time_point start = Clock::now();
    Outcome outcome = grab(g_catalogue);
    Cost cost;
    cost.WallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    cost.CpuSeconds = cpuSeconds(after) - cpuSeconds(before);
    cost.PeakRssKb = after.ru_maxrss;
    cost.RssGrowthKb = after.ru_maxrss - before.ru_maxrss;
    // The servers and the benchmark library belong to the parent: nothing of
    // theirs may be torn down here.
    ::_exit(writeAll(output, serialized(cost, outcome)) ? 0 : 1);
}

// Runs the grab in a forked child; nothing when the child did not report.
std::optional<std::pair<Cost, Outcome>>
grabForked(const std::function<Outcome(kestrel::SiteCatalogue&)>& grab) {
    int pipe[2];
    if (::pipe(pipe) != 0)
        return std::nullopt;
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        grabInChild(pipe[1], grab);
    }
    ::close(pipe[1]);
    const std::string bytes = child > 0 ? readAll(pipe[0]) : std::string();
    ::close(pipe[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return std::nullopt;
    std::pair<Cost, Outcome> result;
    if (!deserialize(bytes, result.first, result.second))
        return std::nullopt;
    return result;
}

std::optional<Outcome> g_anchorOutcome;
std::vector<std::string> g_mismatches;

// Where two lists first differ; empty when they are the same.
std::string firstDifference(const char* what, const std::vector<std::string>& ours,
                            const std::vector<std::string>& theirs) {
    auto differ = std::mismatch(ours.begin(), ours.end(), theirs.begin(), theirs.end());
    if (differ.first == ours.end() && differ.second == theirs.end())
        return {};
    const auto at = differ.first - ours.begin();
    return std::string(what) + " differ at " + std::to_string(at) + " of " +
           std::to_string(ours.size()) + " and " + std::to_string(theirs.size()) + ": \"" +
           (differ.first == ours.end() ? "(none)" : *differ.first) + "\" against \"" +
           (differ.second == theirs.end() ? "(none)" : *differ.second) + "\"";
}

std::string differenceFrom(const Outcome& ours, const Outcome& theirs) {
    std::string statuses = firstDifference("page statuses", ours.Statuses, theirs.Statuses);
    return statuses.empty() ? firstDifference("result lists", ours.Entries, theirs.Entries)
                            : statuses;
}

// A grab must leave the anchor's outcome; before the anchor has run (or when
// it is left out), the statuses the pages must have. A difference fails the
// benchmark and is printed again below the table.
bool failOnDifference(benchmark::State& state, const std::string& who, const Outcome& outcome) {
    const std::string against =
        g_anchorOutcome ? "the one-page-after-another fetcher" : "the statuses the pages must have";
    const std::string difference =
        g_anchorOutcome ? differenceFrom(outcome, *g_anchorOutcome)
                        : firstDifference("page statuses", outcome.Statuses, g_expectedStatuses);
    if (difference.empty())
        return false;
    const std::string message = "differs from " + against + ": " + difference;
    g_mismatches.push_back(who + " " + message);
    state.SkipWithError(message.c_str());
    return true;
}

void report(benchmark::State& state, const Cost& cost, const Outcome& outcome) {
    state.SetIterationTime(cost.WallSeconds);
    state.counters[Counter] = cost.WallSeconds;
    state.counters["cpu_ms"] = cost.CpuSeconds * 1000;
    state.counters["peak_rss_MB"] = static_cast<double>(cost.PeakRssKb) / 1024;
    state.counters["rss_growth_MB"] = static_cast<double>(cost.RssGrowthKb) / 1024;
    state.counters["slowest_page_s"] = outcome.SlowestPageSeconds;
    state.counters["entries"] = static_cast<double>(outcome.Entries.size());
}

void BM_OnePageAfterAnother(benchmark::State& state) {
    for (auto _ : state) {
        auto grabbed = grabForked(fetchOneAfterAnother);
        if (!grabbed) {
            state.SkipWithError("the child fetching the pages did not report");
            return;
        }
        report(state, grabbed->first, grabbed->second);
        if (failOnDifference(state, "the one-page-after-another fetcher", grabbed->second))
            return;
        g_anchorOutcome = grabbed->second;
    }
}

void BM_RunGrab(benchmark::State& state) {
    const int jobs = static_cast<int>(state.range(0));
    for (auto _ : state) {
        auto grabbed = grabForked(
            [jobs](kestrel::SiteCatalogue& catalogue) { return runGrab(catalogue, jobs); });
        if (!grabbed) {
            state.SkipWithError("the child running the grab did not report");
            return;
        }
        report(state, grabbed->first, grabbed->second);
        if (failOnDifference(state, "jobs=" + std::to_string(jobs), grabbed->second))
            return;
    }
}

// Each grab takes seconds, and the anchor's the sum of every page's wait.
BENCHMARK(BM_OnePageAfterAnother)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunGrab)
    ->ArgName("jobs")
    ->Apply([](benchmark::internal::Benchmark* grab) {
        for (int jobs : JobCounts)
            grab->Arg(jobs);
    })
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void printRatios(const kestrel::bench::MedianReporter& reporter) {
    const auto anchor = reporter.median(Anchor);
    if (!anchor) {
        std::printf("\nWall time against the anchor: not available (no figure for the anchor)\n");
        return;
    }
    std::printf("\nWall time against the one-page-after-another fetcher (%.3f s):\n", *anchor);
    for (int jobs : JobCounts)
        if (const auto wall = reporter.median(variantName(jobs)))
            std::printf("  jobs=%-3d %8.3f s   %6.3f of the anchor's\n", jobs, *wall,
                        *wall / *anchor);
}

void printGoal(const kestrel::bench::MedianReporter& reporter) {
    const auto wall = reporter.median(variantName(GoalJobs));
    if (!wall) {
        std::printf("Goal: not judged (no figure for jobs=%d)\n", GoalJobs);
        return;
    }
    // The slowest page is the silent peers' wait, measured by the anchor
    // when it ran.
    const double slowest =
        g_anchorOutcome ? g_anchorOutcome->SlowestPageSeconds : SilenceWaitMs / 1000.0;
    const double bound = GoalSlack * slowest + GoalSecondsAPage * Pages;
    std::printf(
        "Goal: jobs=%d within %.1f x %.3f s (slowest page, %s) + %.0f ms x %d pages = %.3f s: "
        "%.3f s, goal %s\n",
        GoalJobs, GoalSlack, slowest, g_anchorOutcome ? "measured" : "the silence wait",
        GoalSecondsAPage * 1000, Pages, bound, *wall, *wall <= bound ? "met" : "missed");
}

void printMismatches() {
    if (g_mismatches.empty()) {
        std::printf(g_anchorOutcome
                        ? "Outcomes: every grab left the anchor's page statuses and result list\n"
                        : "Outcomes: every grab left the statuses the pages must have; the result "
                          "lists were not compared (the anchor did not run)\n");
        return;
    }
    std::printf("\nOUTCOMES DIFFER, the run fails:\n");
    for (const std::string& mismatch : g_mismatches)
        std::printf("  %s\n", mismatch.c_str());
}

} // namespace

int main(int argc, char** argv) {
    if (!kestrel::bench::initialize(argc, argv, {}))
        return 1;
    kestrel::SocketsScope sockets;
    g_servers = std::make_unique<Servers>();
    buildCatalogue();
    std::printf("%d ticked pages, direct: %d plain lists from nginx at %s:80, %d from peers "
                "answering after %lld ms, %d from silent peers (silence wait %d ms), %d from "
                "addresses nothing listens on; each grab in a child of its own\n",
                Pages, ListSites * ListPagesASite, g_servers->Nginx.address().c_str(), LatePeers,
                static_cast<long long>(LateReply.count()), SilentPeers, SilenceWaitMs,
                RefusedAddresses);

    kestrel::bench::MedianReporter reporter(Counter);
    kestrel::bench::runBetweenLoadAverages(reporter, [&] {
        printRatios(reporter);
        printGoal(reporter);
        printMismatches();
    });
    g_servers.reset();
    benchmark::Shutdown();
    return g_mismatches.empty() ? 0 : 1;
}
