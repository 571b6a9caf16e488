// Reading the entries out of two large pages with the "std" marker rules, each
// against, in the same run and over the same bytes, a std::string::find loop
// that walks the same markers and a memchr that has to read every byte.
//
//   extract_bench [--page_mb=50] [--sparse_entries=40] [--address_pool=2000]
//                 [--lacking_kb=1024] [--glibc_malloc_defaults] [benchmark flags]
//
// The dense page is a proxy table, a row every 75 bytes or so, its markers
// made of bytes that fill every web page ("<", "t", "d", ">"); there the scan
// must do at least what the find loop does. The sparse page is an article
// with a few dozen rows strewn through it; there the scan must keep at least
// half of memchr's pace, which only a search that skips on rare bytes can.
//
// On the dense page every row has an address of its own, so the result list
// grows to some 700 000 entries in each pass. A third page, dense_repeating,
// has the same rows drawn from a small pool of addresses: its list stays
// small, which tells the scan's own cost from the cost of a growing list.
//
// The shipped rule of Proxy-Listen.de also reads, at three sizes (the
// smallest --lacking_kb KiB, then four and sixteen times that), a page whose
// rows lack the rule's HostSkip and PortBegin, with addresses from the same
// pool as dense_repeating; its time per byte must stay about the same at
// every size (the growth line under 2), as a scan that looked for the missing
// markers afresh from each row would not.
//
// Each extraction pass offers the page's entries to one result list kept for
// the whole benchmark and cleared, with the timer stopped, before every pass:
// the pass pays for adding every entry (the list's table grows from empty
// again) but not for freeing the previous pass's entries.

#include "BenchSupport.h"
#include "Growth.h"
#include "PageGenerator.h"

#include "grab/AddressExtractor.h"
#include "grab/ProxySite.h"
#include "grab/ResultList.h"
#include "grab/SiteList.h"
#include "grab/TextSearch.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

using kestrel::bench::GeneratedPage;

// Made in main before any benchmark runs.
GeneratedPage g_dense;
GeneratedPage g_denseRepeating;
GeneratedPage g_sparse;
// How many addresses the rows of the page lacking markers are drawn from.
std::size_t g_addressPool = 0;

kestrel::tProxySite rowSite() {
    kestrel::tProxySite site;
    site.Name = "Generated";
    site.Host = "http://www.example.org";
    site.Processing = kestrel::ProcessingStd;
    site.HostBegin = kestrel::bench::RowHostBegin;
    site.HostEnd = kestrel::bench::RowHostEnd;
    site.PortEnd = kestrel::bench::RowPortEnd;
    site.addPage("list", "/list.htm"); // no rules of its own: the site's count
    return site;
}

void setBytes(benchmark::State& state, const GeneratedPage& page) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(page.text.size()));
}

// ---------------------------------------------------------------------------
// Our extraction

void BM_Extract(benchmark::State& state, const GeneratedPage* page) {
    const kestrel::tProxySite site = rowSite();
    kestrel::ResultList results;
    for (auto _ : state) {
        state.PauseTiming();
        results.clear();
        state.ResumeTiming();
        const bool found = kestrel::ExtractAddresses(page->text, site, site.Pages.front(), results);
        benchmark::DoNotOptimize(found);
    }
    if (results.count() != page->entries) {
        const std::string error = "extracted " + std::to_string(results.count()) +
                                  " entries, the page holds " + std::to_string(page->entries);
        state.SkipWithError(error.c_str());
    }
    setBytes(state, *page);
    state.counters["entries"] = static_cast<double>(page->entries);
}

// The shipped list's site of that name.
kestrel::tProxySite shippedSite(const std::string& name) {
    kestrel::SiteCatalogue catalogue;
    kestrel::TDateTime date = 0;
    (void)kestrel::LoadSiteList(KESTREL_SHIPPED_SITE_LIST, catalogue, date);
    for (int i = 0; i < catalogue.count(); ++i)
        if (catalogue.site(i).Name == name)
            return catalogue.site(i);
    throw std::runtime_error("the shipped site list has no site \"" + name + "\"");
}

// A rule that leaves HostSkip and PortBegin to be looked for at every row, on
// a page that holds neither, of about state.range(0) bytes.
void BM_ExtractLackingSkipAndPortBegin(benchmark::State& state) {
    const kestrel::tProxySite site = shippedSite("Proxy-Listen.de");
    const GeneratedPage page = kestrel::bench::generatePageLackingSkipAndPortBegin(
        static_cast<std::size_t>(state.range(0)), g_addressPool);
    kestrel::ResultList results;
    for (auto _ : state) {
        state.PauseTiming();
        results.clear();
        state.ResumeTiming();
        const bool found = kestrel::ExtractAddresses(page.text, site, site.Pages.front(), results);
        benchmark::DoNotOptimize(found);
    }
    if (results.count() != page.entries)
        state.SkipWithError("the rule took another number of entries than the page holds");
    setBytes(state, page);
    state.counters["entries"] = static_cast<double>(page.entries);
}

// The marker search alone, on the walk the find loop takes: where the time
// of an extraction goes that is not the result list's.
void BM_TextSearchWalk(benchmark::State& state, const GeneratedPage* page) {
    const kestrel::TextSearch hostBegin(kestrel::bench::RowHostBegin);
    const kestrel::TextSearch hostEnd(kestrel::bench::RowHostEnd);
    const kestrel::TextSearch portEnd(kestrel::bench::RowPortEnd);
    const std::string_view text = page->text;
    std::size_t rows = 0;
    for (auto _ : state) {
        rows = 0;
        for (long i = 1;;) {
            const long b = hostBegin.find(text, i);
            if (b == 0)
                break;
            const long e = hostEnd.find(text, b + static_cast<long>(hostBegin.length()));
            if (e == 0)
                break;
            const long p = portEnd.find(text, e + static_cast<long>(hostEnd.length()));
            if (p == 0)
                break;
            ++rows;
            i = p;
        }
        benchmark::DoNotOptimize(rows);
    }
    if (rows != page->rows)
        state.SkipWithError("the TextSearch walk found a different number of rows");
    setBytes(state, *page);
}

// ---------------------------------------------------------------------------
// The anchors

// The same markers walked with std::string::find, nothing copied or kept.
std::size_t findWalk(const std::string& text) {
    using kestrel::bench::RowHostBegin;
    using kestrel::bench::RowHostEnd;
    using kestrel::bench::RowPortEnd;
    std::size_t rows = 0;
    for (std::size_t i = 0;;) {
        const std::size_t b = text.find(RowHostBegin, i);
        if (b == std::string::npos)
            break;
        const std::size_t e = text.find(RowHostEnd, b + RowHostBegin.size());
        if (e == std::string::npos)
            break;
        const std::size_t p = text.find(RowPortEnd, e + RowHostEnd.size());
        if (p == std::string::npos)
            break;
        ++rows;
        i = p;
    }
    return rows;
}

void BM_FindLoop(benchmark::State& state, const GeneratedPage* page) {
    std::size_t rows = 0;
    for (auto _ : state) {
        rows = findWalk(page->text);
        benchmark::DoNotOptimize(rows);
    }
    if (rows != page->rows)
        state.SkipWithError("the find loop found a different number of rows");
    setBytes(state, *page);
}

// A byte the page does not hold: memchr reads all of it.
void BM_Memchr(benchmark::State& state, const GeneratedPage* page) {
    const void* hit = nullptr;
    for (auto _ : state) {
        benchmark::DoNotOptimize(page->text.data());
        hit = std::memchr(page->text.data(), kestrel::bench::AbsentByte, page->text.size());
        benchmark::DoNotOptimize(hit);
    }
    if (hit != nullptr)
        state.SkipWithError("the page holds the byte that should be absent");
    setBytes(state, *page);
}

// Rates are per second of the thread's CPU time, which holds up better than
// wall time on a two-core machine that is busy with something else.
BENCHMARK_CAPTURE(BM_Extract, dense, &g_dense)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FindLoop, dense, &g_dense)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Memchr, dense, &g_dense)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TextSearchWalk, dense, &g_dense)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Extract, dense_repeating, &g_denseRepeating)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FindLoop, dense_repeating, &g_denseRepeating)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Extract, sparse, &g_sparse)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FindLoop, sparse, &g_sparse)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Memchr, sparse, &g_sparse)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TextSearchWalk, sparse, &g_sparse)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// Throughput ratios

constexpr double MB = 1e6;

void printThroughput(const kestrel::bench::MedianReporter& reporter) {
    std::printf("\nThroughput (MB/s, 1 MB = 10^6 bytes, median of the runs):\n");
    kestrel::bench::printMedians(
        reporter,
        {"BM_Extract/dense", "BM_FindLoop/dense", "BM_Memchr/dense", "BM_TextSearchWalk/dense",
         "BM_Extract/dense_repeating", "BM_FindLoop/dense_repeating", "BM_Extract/sparse",
         "BM_FindLoop/sparse", "BM_Memchr/sparse", "BM_TextSearchWalk/sparse"},
        26, 10, MB);

    kestrel::bench::RatioLines ratios(reporter, 26, 27, 7);
    auto atLeast = [](double goal) {
        return [goal](double value) {
            char verdict[64];
            std::snprintf(verdict, sizeof verdict, "%s (at least %.2f)",
                          value >= goal ? "goal met" : "BELOW THE GOAL", goal);
            return std::string(verdict);
        };
    };
    ratios.line("BM_Extract/dense", "BM_FindLoop/dense", atLeast(1.0));
    ratios.line("BM_Extract/sparse", "BM_Memchr/sparse", atLeast(0.5));
    ratios.line("BM_Extract/dense", "BM_Memchr/dense");
    ratios.line("BM_Extract/sparse", "BM_FindLoop/sparse");
    ratios.line("BM_Extract/dense_repeating", "BM_FindLoop/dense_repeating");
    ratios.line("BM_TextSearchWalk/dense", "BM_FindLoop/dense");
    ratios.line("BM_TextSearchWalk/sparse", "BM_Memchr/sparse");
    ratios.finish("the extraction or its anchors did not run");
}

// The sizes of the page that lacks markers: the smallest and 4 and 16 times it.
struct LackingSizes {
    std::int64_t smallest = 0;
    std::int64_t largest = 0;
};

LackingSizes registerLacking(std::size_t smallestKiB) {
    const auto smallest = static_cast<std::int64_t>(smallestKiB) * 1024;
    benchmark::RegisterBenchmark("BM_ExtractLackingSkipAndPortBegin",
                                 BM_ExtractLackingSkipAndPortBegin)
        ->Unit(benchmark::kMillisecond)
        ->Arg(smallest)
        ->Arg(4 * smallest)
        ->Arg(16 * smallest);
    return {smallest, 16 * smallest};
}

void printLackingGrowth(const kestrel::bench::MedianReporter& reporter, const LackingSizes& sizes) {
    std::printf("\nGrowth with the page (median of the runs):\n");
    kestrel::bench::printGrowth(reporter, "BM_ExtractLackingSkipAndPortBegin", sizes.smallest,
                                sizes.largest);
}

} // namespace

int main(int argc, char** argv) {
    using kestrel::bench::sizeValue;
    std::size_t pageMiB = 50;
    std::size_t sparseEntries = 40;
    std::size_t addressPool = 2000;
    std::size_t lackingKiB = 1024;
    const auto mallocMode = kestrel::bench::initialize(
        argc, argv,
        {{"--page_mb=", [&](std::string_view value) { pageMiB = sizeValue(value); }},
         {"--sparse_entries=", [&](std::string_view value) { sparseEntries = sizeValue(value); }},
         {"--address_pool=", [&](std::string_view value) { addressPool = sizeValue(value); }},
         {"--lacking_kb=", [&](std::string_view value) { lackingKiB = sizeValue(value); }}});
    if (!mallocMode)
        return 1;
    if (pageMiB == 0 || addressPool == 0 || lackingKiB == 0) {
        std::fprintf(stderr,
                     "--page_mb, --address_pool and --lacking_kb must be positive numbers\n");
        return 1;
    }
    g_addressPool = addressPool;
    const LackingSizes lackingSizes = registerLacking(lackingKiB);

    const std::size_t pageBytes = pageMiB * 1024 * 1024;
    g_dense = kestrel::bench::generateDensePage(pageBytes);
    g_denseRepeating = kestrel::bench::generateDensePage(pageBytes, addressPool);
    g_sparse = kestrel::bench::generateSparsePage(pageBytes, sparseEntries);
    std::printf("Dense page: %zu bytes, %zu rows (one every %.1f bytes), %zu entries\n",
                g_dense.text.size(), g_dense.rows,
                static_cast<double>(g_dense.text.size()) / static_cast<double>(g_dense.rows),
                g_dense.entries);
    std::printf("Dense page, repeating: %zu bytes, %zu rows, %zu entries\n",
                g_denseRepeating.text.size(), g_denseRepeating.rows, g_denseRepeating.entries);
    std::printf("Sparse page: %zu bytes, %zu entries\n", g_sparse.text.size(), g_sparse.entries);
    std::printf("Result list: one per benchmark, cleared (timer stopped) before each pass; "
                "malloc: %s\n",
                kestrel::bench::describe(*mallocMode));

    kestrel::bench::MedianReporter reporter("bytes_per_second");
    kestrel::bench::runBetweenLoadAverages(reporter, [&] {
        printThroughput(reporter);
        printLackingGrowth(reporter, lackingSizes);
    });

    benchmark::Shutdown();
    return 0;
}
