// A grab run of 20 pages from a real nginx that keeps connections alive, as
// nginx does by default, direct: reading each reply until the server closes
// (what the fetcher did before) against ending it at the reply's length.
//   build-bench/bench/grab_bench
// Runs as root (the pages are on port 80 of a loopback address).

#include "BenchSupport.h"

#include "grab/GrabRun.h"
#include "grab/PageFetcher.h"
#include "net/SocketsLibrary.h"
#include "peers/NginxServer.h"
#include "support/QuietObserver.h"

#include <cstdio>
#include <memory>
#include <string>

namespace {

constexpr int Pages = 20;
constexpr const char* Before = "BM_GrabReadingToClose/iterations:1/real_time";
constexpr const char* After = "BM_GrabEndingAtLength/real_time";

std::unique_ptr<kestrel::test::NginxServer> g_nginx;

// One plain-list site whose 20 pages each hold 500 entries, 20 of them new.
void servePages(const kestrel::test::NginxServer& nginx, kestrel::SiteCatalogue& catalogue) {
    auto site = std::make_unique<kestrel::tProxySite>();
    site->Name = "Lists";
    site->Host = nginx.address();
    site->Processing = kestrel::ProcessingTxt;
    for (int page = 0; page < Pages; ++page) {
        std::string list;
        for (int entry = 0; entry < 500; ++entry)
            list += "10." + std::to_string(page % 2) + "." + std::to_string(entry / 250) + "." +
                    std::to_string(entry % 250) + ":" + std::to_string(3128 + page) + "\n";
        std::string path = "/list" + std::to_string(page) + ".txt";
        nginx.addPage(path, list);
        site->addPage("page " + std::to_string(page), path).Ticked = true;
    }
    catalogue.append(std::move(site));
}

void grab(benchmark::State& state, bool endAtLength) {
    kestrel::FetchLimits limits;
    limits.EndAtContentLength = endAtLength;
    kestrel::PageFetch fetch = kestrel::FetchingPages(limits);
    kestrel::SiteCatalogue catalogue;
    servePages(*g_nginx, catalogue);
    kestrel::test::QuietObserver quiet;
    for (auto _ : state) {
        kestrel::ResultList results;
        if (!kestrel::RunGrab(catalogue, results, fetch, quiet) || results.count() == 0)
            state.SkipWithError("the grab found nothing");
    }
    state.counters["ms_per_page"] = benchmark::Counter(
        static_cast<double>(Pages) * 1e-3,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_GrabReadingToClose(benchmark::State& state) {
    grab(state, false);
}

void BM_GrabEndingAtLength(benchmark::State& state) {
    grab(state, true);
}

// Each page of the old read costs the whole 10-second wait: one pass is enough.
BENCHMARK(BM_GrabReadingToClose)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_GrabEndingAtLength)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    if (!kestrel::bench::initialize(argc, argv, {}))
        return 1;
    kestrel::SocketsScope sockets;
    g_nginx = std::make_unique<kestrel::test::NginxServer>();
    std::printf("%d pages from nginx at %s:80 (keep-alive on), direct; goal: under 50 ms a page\n",
                Pages, g_nginx->address().c_str());

    kestrel::bench::MedianReporter reporter("ms_per_page");
    kestrel::bench::runBetweenLoadAverages(reporter, [&] {
        std::printf("Milliseconds a page:\n");
        kestrel::bench::printMedians(reporter, {Before, After}, 48, 10, 1.0);
        auto before = reporter.median(Before);
        auto after = reporter.median(After);
        if (before && after)
            std::printf("  before / after: %.0f times faster; goal %s\n", *before / *after,
                        *after < 50 ? "met" : "not met");
    });
    g_nginx.reset();
    benchmark::Shutdown();
    return 0;
}
