#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel::bench {

// A flag of a bench's own, taken out of argv before Google Benchmark reads the
// rest. A name ending in '=' takes the rest of the argument as its value; any
// other name must match the whole argument and is given an empty value.
struct Flag {
    std::string_view name;
    std::function<void(std::string_view value)> take;
};

// A flag's value as a number, 0 when it is not one.
std::size_t sizeValue(std::string_view value);

enum class Malloc { Pinned, GlibcDefaults };

// How the run left glibc's malloc, for the set-up lines.
const char* describe(Malloc mode);

// Takes the bench's own flags and --glibc_malloc_defaults out of argv, pins
// glibc's malloc unless that flag is given, then hands the rest to Google
// Benchmark. Call it first thing in main, before anything big is allocated.
// Nothing when an argument is left that no one knows (already reported).
std::optional<Malloc> initialize(int& argc, char** argv, const std::vector<Flag>& flags);

// Prints the table as usual and keeps one counter of each run, so the figures
// printed after the table can be the median of the runs; with only aggregates
// reported, their median counts.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    explicit MedianReporter(std::string counter);

    void ReportRuns(const std::vector<Run>& reports) override;

    // The counter's median for a benchmark, when it ran.
    std::optional<double> median(const std::string& name) const;

private:
    std::string m_counter;
    std::map<std::string, std::vector<double>> m_values;
    std::map<std::string, double> m_medians;
};

// Flushes the set-up lines first, so they stay above the table.
void runBenchmarks(MedianReporter& reporter);

// The same between a load-average line before the run and one after it, so a
// figure taken on a busy machine shows as such; `report` prints the bench's
// own figures before the second line.
void runBetweenLoadAverages(MedianReporter& reporter, const std::function<void()>& report);

// One line per benchmark that ran: its median divided by `divisor`.
void printMedians(const MedianReporter& reporter, const std::vector<const char*>& names,
                  int nameWidth, int valueWidth, double divisor);

// "ours / anchor  ratio" lines, under a header printed with the first of them.
class RatioLines {
public:
    RatioLines(const MedianReporter& reporter, int oursWidth, int anchorWidth, int valueWidth)
        : m_reporter(reporter), m_oursWidth(oursWidth), m_anchorWidth(anchorWidth),
          m_valueWidth(valueWidth) {}

    // Prints nothing when either benchmark did not run; a verdict, when given,
    // follows the ratio on its line.
    void line(const char* ours, const char* anchor,
              const std::function<std::string(double ratio)>& verdict = {});

    // Says why there are none, when no line was printed.
    void finish(const char* whyNone) const;

private:
    const MedianReporter& m_reporter;
    int m_oursWidth;
    int m_anchorWidth;
    int m_valueWidth;
    bool m_printedHeader = false;
};

} // namespace kestrel::bench
