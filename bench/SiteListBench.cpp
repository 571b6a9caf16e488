// Loading site lists made to ask for far more than they weigh, each at three
// sizes: one numbered site whose address pattern is nearly the whole file,
// and many numbered sites, each numbering the most pages a site may. The
// numbered pages are made as the list is read, so without a bound a list of
// a few kilobytes took seconds and gigabytes; with it such a list is refused
// once its numbered pages pass the bound, and its time per byte must not grow
// with the file (the growth lines under 2).
//
//   site_list_bench [--pattern_kb=10] [--sites_kb=4] [--glibc_malloc_defaults]
//                   [benchmark flags]
//
// Each flag gives the smallest list of its kind; the others are 4 and 16
// times as long. A list is loaded from a file, as the program loads it.

#include "BenchSupport.h"
#include "Growth.h"

#include "grab/SiteList.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace {

namespace fs = std::filesystem;

std::string numberedSite(std::size_t index, std::string_view pattern) {
    return "<proxysite name=\"Site " + std::to_string(index) +
           "\" host=\"http://www.example.org\" processing=\"std\"><page autonum=\"1\" min=\"1\" "
           "max=\"" +
           std::to_string(kestrel::MaxNumberedPages) + "\">" + std::string(pattern) +
           "</page></proxysite>\n";
}

std::string siteList(std::string_view sites) {
    return "<proxysites compatible=\"1\" update=\"2025-12-13\">\n" + std::string(sites) +
           "</proxysites>\n";
}

// One site whose pattern makes the list about `bytes` long.
std::string longPatternList(std::size_t bytes) {
    const std::size_t frame = siteList(numberedSite(0, "/%d")).size();
    std::string pattern = "/";
    pattern.append(bytes > frame ? bytes - frame : 0, 'a').append("%d");
    return siteList(numberedSite(0, pattern));
}

// As many sites numbering the most pages as make the list about `bytes` long.
std::string manySitesList(std::size_t bytes) {
    std::string sites;
    for (std::size_t i = 0; sites.size() < bytes; ++i)
        sites += numberedSite(i, "/proxy-list/%d");
    return siteList(sites);
}

// Loads the list, written to a file of its own, again and again.
void loadList(benchmark::State& state, const std::string& text) {
    const fs::path path = fs::temp_directory_path() /
                          ("kestrel-site-list-bench-" + std::to_string(getpid()) + ".xml");
    std::ofstream(path, std::ios::binary) << text;
    std::size_t pages = 0;
    bool refused = false;
    for (auto _ : state) {
        kestrel::SiteCatalogue catalogue;
        kestrel::TDateTime date = 0;
        try {
            (void)kestrel::LoadSiteList(path.string(), catalogue, date);
            refused = false;
        } catch (const std::exception&) {
            refused = true;
        }
        pages = 0;
        for (int i = 0; i < catalogue.count(); ++i)
            pages += catalogue.site(i).Pages.size();
    }
    fs::remove(path);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size()));
    state.counters["pages"] = static_cast<double>(pages);
    state.counters["refused"] = refused ? 1 : 0;
}

void BM_LoadLongPattern(benchmark::State& state) {
    loadList(state, longPatternList(static_cast<std::size_t>(state.range(0))));
}

void BM_LoadManyNumberedSites(benchmark::State& state) {
    loadList(state, manySitesList(static_cast<std::size_t>(state.range(0))));
}

// One kind of list at the smallest size given and 4 and 16 times it.
struct Sizes {
    const char* name;
    std::int64_t smallest;
    std::int64_t largest;
};

Sizes registerSizes(const char* name, void (*load)(benchmark::State&), std::size_t smallestKiB) {
    const auto smallest = static_cast<std::int64_t>(smallestKiB) * 1024;
    // Rates are per second of the thread's CPU time, which holds up better
    // than wall time on a two-core machine that is busy with something else.
    benchmark::RegisterBenchmark(name, load)
        ->Unit(benchmark::kMillisecond)
        ->Arg(smallest)
        ->Arg(4 * smallest)
        ->Arg(16 * smallest);
    return {name, smallest, 16 * smallest};
}

} // namespace

int main(int argc, char** argv) {
    using kestrel::bench::sizeValue;
    std::size_t patternKiB = 10;
    std::size_t sitesKiB = 4;
    const auto mallocMode = kestrel::bench::initialize(
        argc, argv,
        {{"--pattern_kb=", [&](std::string_view value) { patternKiB = sizeValue(value); }},
         {"--sites_kb=", [&](std::string_view value) { sitesKiB = sizeValue(value); }}});
    if (!mallocMode)
        return 1;
    if (patternKiB == 0 || sitesKiB == 0) {
        std::fprintf(stderr, "--pattern_kb and --sites_kb must be positive numbers\n");
        return 1;
    }
    const Sizes kinds[] = {
        registerSizes("BM_LoadLongPattern", BM_LoadLongPattern, patternKiB),
        registerSizes("BM_LoadManyNumberedSites", BM_LoadManyNumberedSites, sitesKiB),
    };
    std::printf("Numbered pages a list may have: %lld, with %zu bytes of addresses; malloc: %s\n",
                static_cast<long long>(kestrel::MaxNumberedPages), kestrel::MaxNumberedAddressBytes,
                kestrel::bench::describe(*mallocMode));

    kestrel::bench::MedianReporter reporter("bytes_per_second");
    kestrel::bench::runBetweenLoadAverages(reporter, [&] {
        std::printf("\nGrowth with the list (median of the runs):\n");
        for (const Sizes& kind : kinds)
            kestrel::bench::printGrowth(reporter, kind.name, kind.smallest, kind.largest);
    });

    benchmark::Shutdown();
    return 0;
}
