/*
 * Shared scaffolding for the benches, called in this order. initialize removes each bench's own
 * flags and pins glibc malloc before Google Benchmark sees argv. A MedianReporter prints the usual
 * table while keeping one counter per run. runBenchmarks or runBetweenLoadAverages runs
 * everything, and printMedians and RatioLines then print figures from those medians.
 */
#include "BenchSupport.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <utility>

namespace kestrel::bench {

std::size_t sizeValue(std::string_view value) {
    // Trailing text is ignored: "12x" gives 12, and "x" gives 0.
    return std::strtoul(std::string(value).c_str(), nullptr, 10);
}

const char* describe(Malloc mode) {
    return mode == Malloc::GlibcDefaults ? "glibc defaults" : "pinned (no mmap, no trim)";
}

std::optional<Malloc> initialize(int& argc, char** argv, const std::vector<Flag>& flags) {
    Malloc mode = Malloc::Pinned;
    // argv is compacted in place and argv[0] stays. With "prog --entries=5 --benchmark_filter=x",
    // kept ends at 2, leaving prog and --benchmark_filter=x.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        bool taken = false;
        // Checked first; a match skips the flag loop for this argument.
        if (arg == "--glibc_malloc_defaults") {
            mode = Malloc::GlibcDefaults;
            taken = true;
        }
        for (const Flag& flag : flags) {
            if (taken)
                break;
            if (flag.name.ends_with('=') ? arg.starts_with(flag.name) : arg == flag.name) {
                // For "--page_mb=50" the value is "50". An exact-match name gets
                // substr(arg.size()), which is empty.
                flag.take(arg.substr(flag.name.ends_with('=') ? flag.name.size() : arg.size()));
                taken = true;
            }
        }
        if (!taken)
            argv[kept++] = argv[i];
    }
    argc = kept;
    if (mode == Malloc::Pinned) {
        // Left to its defaults, glibc moves its mmap and trim thresholds as
        // blocks are freed, so a benchmark's figure would depend on what ran
        // before it and on what glibc handed back to the system meanwhile.
        mallopt(M_MMAP_MAX, 0);
        // With mmap off, every block comes from the heap. The heap is then trimmed only when more
        // than 1 GiB sits free at its top.
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
    }
    benchmark::Initialize(&argc, argv);
    // Flags Google Benchmark does not know stay in argv; any left over fail the start.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return std::nullopt;
    return mode;
}

namespace {

void printLoadAverage(const char* when) {
    std::ifstream loadavg("/proc/loadavg");
    std::string one, five, fifteen;
    // Prints nothing where /proc/loadavg cannot be read.
    if (loadavg >> one >> five >> fifteen)
        std::printf("Load average %s: %s %s %s (%ld cores online)\n", when, one.c_str(),
                    five.c_str(), fifteen.c_str(), sysconf(_SC_NPROCESSORS_ONLN));
}

} // namespace

MedianReporter::MedianReporter(std::string counter)
    : benchmark::ConsoleReporter(isatty(STDOUT_FILENO) != 0 ? OO_ColorTabular : OO_Tabular),
      m_counter(std::move(counter)) {}

void MedianReporter::ReportRuns(const std::vector<Run>& reports) {
    // The table is printed first; the counter is collected afterwards.
    benchmark::ConsoleReporter::ReportRuns(reports);
    for (const Run& run : reports) {
        if (run.error_occurred)
            continue;
        const auto counter = run.counters.find(m_counter);
        if (counter == run.counters.end())
            continue;
        // Every per-iteration run is kept. Of the aggregates, only the median is kept, as a
        // fallback.
        if (run.run_type == Run::RT_Iteration)
            m_values[run.run_name.str()].push_back(counter->second.value);
        else if (run.aggregate_name == "median")
            m_medians[run.run_name.str()] = counter->second.value;
    }
}

std::optional<double> MedianReporter::median(const std::string& name) const {
    const auto found = m_values.find(name);
    // Used only when no per-run value was kept.
    if (found == m_values.end() || found->second.empty()) {
        const auto median = m_medians.find(name);
        if (median == m_medians.end())
            return std::nullopt;
        return median->second;
    }
    std::vector<double> values = found->second;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    // An even count averages the middle two: {1, 3, 5, 7} gives 4.
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void runBenchmarks(MedianReporter& reporter) {
    std::fflush(stdout);
    benchmark::RunSpecifiedBenchmarks(&reporter);
}

void runBetweenLoadAverages(MedianReporter& reporter, const std::function<void()>& report) {
    printLoadAverage("before the run");
    runBenchmarks(reporter);
    report();
    std::printf("\n");
    printLoadAverage("after the run");
}

void printMedians(const MedianReporter& reporter, const std::vector<const char*>& names,
                  int nameWidth, int valueWidth, double divisor) {
    for (const char* name : names) {
        if (const auto value = reporter.median(name))
            std::printf("  %-*s %*.1f\n", nameWidth, name, valueWidth, *value / divisor);
    }
}

void RatioLines::line(const char* ours, const char* anchor,
                      const std::function<std::string(double ratio)>& verdict) {
    const auto rate = m_reporter.median(ours);
    const auto anchorRate = m_reporter.median(anchor);
    // If either median is missing, nothing is printed, not even the header.
    if (!rate || !anchorRate)
        return;
    if (!m_printedHeader) {
        std::printf("\nThroughput ratios:\n");
        m_printedHeader = true;
    }
    // Ours divided by anchor: 300 over 200 prints 1.500.
    const double value = *rate / *anchorRate;
    std::printf("  %-*s / %-*s %*.3f", m_oursWidth, ours, m_anchorWidth, anchor, m_valueWidth,
                value);
    if (verdict)
        std::printf("   %s", verdict(value).c_str());
    std::printf("\n");
}

void RatioLines::finish(const char* whyNone) const {
    if (!m_printedHeader)
        std::printf("\nThroughput ratios: not available (%s)\n", whyNone);
}

} // namespace kestrel::bench
