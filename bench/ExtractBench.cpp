// Reading the entries out of two large pages with the "std" marker rules, each
// against, in the same run and over the same bytes, a std::string::find loop
// that walks the same markers and a memchr that has to read every byte.
//
//   extract_bench [--page_mb=50] [--sparse_entries=40] [--address_pool=2000]
//                 [--glibc_malloc_defaults] [benchmark flags]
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
// Each extraction pass offers the page's entries to one result list kept for
// the whole benchmark and cleared, with the timer stopped, before every pass:
// the pass pays for adding every entry (the list's table grows from empty
// again) but not for freeing the previous pass's entries.

#include "PageGenerator.h"

#include "grab/AddressExtractor.h"
#include "grab/ProxySite.h"
#include "grab/ResultList.h"
#include "grab/TextSearch.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using kestrel::bench::GeneratedPage;

// Made in main before any benchmark runs.
GeneratedPage g_dense;
GeneratedPage g_denseRepeating;
GeneratedPage g_sparse;

kestrel::tProxySite rowSite() {
    kestrel::tProxySite site;
    site.Name = "Generated";
    site.Host = "http://www.example.org";
    site.Processing = kestrel::ProcessingStd;
    site.HostBegin = kestrel::bench::kRowHostBegin;
    site.HostEnd = kestrel::bench::kRowHostEnd;
    site.PortEnd = kestrel::bench::kRowPortEnd;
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

// The marker search alone, on the walk the find loop takes: where the time
// of an extraction goes that is not the result list's.
void BM_TextSearchWalk(benchmark::State& state, const GeneratedPage* page) {
    const kestrel::TextSearch hostBegin(kestrel::bench::kRowHostBegin);
    const kestrel::TextSearch hostEnd(kestrel::bench::kRowHostEnd);
    const kestrel::TextSearch portEnd(kestrel::bench::kRowPortEnd);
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
    constexpr std::string_view hostBegin = kestrel::bench::kRowHostBegin;
    constexpr std::string_view hostEnd = kestrel::bench::kRowHostEnd;
    constexpr std::string_view portEnd = kestrel::bench::kRowPortEnd;
    std::size_t rows = 0;
    for (std::size_t i = 0;;) {
        const std::size_t b = text.find(hostBegin, i);
        if (b == std::string::npos)
            break;
        const std::size_t e = text.find(hostEnd, b + hostBegin.size());
        if (e == std::string::npos)
            break;
        const std::size_t p = text.find(portEnd, e + hostEnd.size());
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
        hit = std::memchr(page->text.data(), kestrel::bench::kAbsentByte, page->text.size());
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

// Prints the table as usual and keeps each benchmark's bytes per second; with
// repetitions the median of the runs counts.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    using benchmark::ConsoleReporter::ConsoleReporter;

    void ReportRuns(const std::vector<Run>& reports) override {
        benchmark::ConsoleReporter::ReportRuns(reports);
        for (const Run& run : reports) {
            if (run.error_occurred)
                continue;
            const auto counter = run.counters.find("bytes_per_second");
            if (counter == run.counters.end())
                continue;
            if (run.run_type == Run::RT_Iteration)
                m_rates[run.run_name.str()].push_back(counter->second.value);
            else if (run.aggregate_name == "median")
                m_medians[run.run_name.str()] = counter->second.value;
        }
    }

    // Bytes per second of a benchmark, when it ran; with only aggregates
    // reported, their median.
    std::optional<double> rate(const std::string& name) const {
        const auto found = m_rates.find(name);
        if (found == m_rates.end() || found->second.empty()) {
            const auto median = m_medians.find(name);
            if (median == m_medians.end())
                return std::nullopt;
            return median->second;
        }
        std::vector<double> values = found->second;
        std::sort(values.begin(), values.end());
        const std::size_t middle = values.size() / 2;
        return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    }

private:
    std::map<std::string, std::vector<double>> m_rates;
    std::map<std::string, double> m_medians;
};

constexpr double kMB = 1e6;

void printThroughput(const RatioReporter& reporter) {
    const char* names[] = {
        "BM_Extract/dense",        "BM_FindLoop/dense",          "BM_Memchr/dense",
        "BM_TextSearchWalk/dense", "BM_Extract/dense_repeating", "BM_FindLoop/dense_repeating",
        "BM_Extract/sparse",       "BM_FindLoop/sparse",         "BM_Memchr/sparse",
        "BM_TextSearchWalk/sparse"};
    std::printf("\nThroughput (MB/s, 1 MB = 10^6 bytes, median of the runs):\n");
    for (const char* name : names) {
        if (const auto rate = reporter.rate(name))
            std::printf("  %-26s %10.1f\n", name, *rate / kMB);
    }

    bool printedHeader = false;
    auto ratio = [&](const char* ours, const char* anchor, double goal) {
        const auto rate = reporter.rate(ours);
        const auto anchorRate = reporter.rate(anchor);
        if (!rate || !anchorRate)
            return;
        if (!printedHeader) {
            std::printf("\nThroughput ratios:\n");
            printedHeader = true;
        }
        const double value = *rate / *anchorRate;
        std::printf("  %-26s / %-27s %7.3f", ours, anchor, value);
        if (goal > 0)
            std::printf("   %s (at least %.2f)", value >= goal ? "goal met" : "BELOW THE GOAL",
                        goal);
        std::printf("\n");
    };
    ratio("BM_Extract/dense", "BM_FindLoop/dense", 1.0);
    ratio("BM_Extract/sparse", "BM_Memchr/sparse", 0.5);
    ratio("BM_Extract/dense", "BM_Memchr/dense", 0);
    ratio("BM_Extract/sparse", "BM_FindLoop/sparse", 0);
    ratio("BM_Extract/dense_repeating", "BM_FindLoop/dense_repeating", 0);
    ratio("BM_TextSearchWalk/dense", "BM_FindLoop/dense", 0);
    ratio("BM_TextSearchWalk/sparse", "BM_Memchr/sparse", 0);
    if (!printedHeader)
        std::printf("\nThroughput ratios: not available (the extraction or its anchors did not "
                    "run)\n");
}

void printLoad(const char* when) {
    std::ifstream loadavg("/proc/loadavg");
    std::string one, five, fifteen;
    if (loadavg >> one >> five >> fifteen)
        std::printf("Load average %s: %s %s %s (%ld cores online)\n", when, one.c_str(),
                    five.c_str(), fifteen.c_str(), sysconf(_SC_NPROCESSORS_ONLN));
}

// Takes our own flags out of argv, leaving the rest to Google Benchmark.
struct Options {
    std::size_t pageMiB = 50;
    std::size_t sparseEntries = 40;
    std::size_t addressPool = 2000;
    bool glibcMallocDefaults = false;
};

Options takeOptions(int& argc, char** argv) {
    Options options;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with("--page_mb=")) {
            options.pageMiB = std::strtoul(argv[i] + std::strlen("--page_mb="), nullptr, 10);
        } else if (arg.starts_with("--sparse_entries=")) {
            options.sparseEntries =
                std::strtoul(argv[i] + std::strlen("--sparse_entries="), nullptr, 10);
        } else if (arg.starts_with("--address_pool=")) {
            options.addressPool =
                std::strtoul(argv[i] + std::strlen("--address_pool="), nullptr, 10);
        } else if (arg == "--glibc_malloc_defaults") {
            options.glibcMallocDefaults = true;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    return options;
}

} // namespace

int main(int argc, char** argv) {
    const Options options = takeOptions(argc, argv);
    if (!options.glibcMallocDefaults) {
        // The result list's entries and table come and go with every pass;
        // kept in the heap, a pass's figure does not depend on what glibc
        // handed back to the system after the one before.
        mallopt(M_MMAP_MAX, 0);
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (options.pageMiB == 0 || options.addressPool == 0) {
        std::fprintf(stderr, "--page_mb and --address_pool must be positive numbers\n");
        return 1;
    }

    const std::size_t pageBytes = options.pageMiB * 1024 * 1024;
    g_dense = kestrel::bench::generateDensePage(pageBytes);
    g_denseRepeating = kestrel::bench::generateDensePage(pageBytes, options.addressPool);
    g_sparse = kestrel::bench::generateSparsePage(pageBytes, options.sparseEntries);
    std::printf("Dense page: %zu bytes, %zu rows (one every %.1f bytes), %zu entries\n",
                g_dense.text.size(), g_dense.rows,
                static_cast<double>(g_dense.text.size()) / static_cast<double>(g_dense.rows),
                g_dense.entries);
    std::printf("Dense page, repeating: %zu bytes, %zu rows, %zu entries\n",
                g_denseRepeating.text.size(), g_denseRepeating.rows, g_denseRepeating.entries);
    std::printf("Sparse page: %zu bytes, %zu entries\n", g_sparse.text.size(), g_sparse.entries);
    std::printf("Result list: one per benchmark, cleared (timer stopped) before each pass; "
                "malloc: %s\n",
                options.glibcMallocDefaults ? "glibc defaults" : "pinned (no mmap, no trim)");
    printLoad("before the run");
    std::fflush(stdout);

    RatioReporter reporter(isatty(STDOUT_FILENO) != 0 ? benchmark::ConsoleReporter::OO_ColorTabular
                                                      : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);

    printThroughput(reporter);
    std::printf("\n");
    printLoad("after the run");

    benchmark::Shutdown();
    return 0;
}
