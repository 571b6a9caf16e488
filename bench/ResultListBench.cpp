// Offering many entries to the result list, 30 % of them equal to another but
// for letter case: the cost per entry at ten thousand and at a million, against
// a std::unordered_set of case-folded copies in the same run.
//
//   result_list_bench [--glibc_malloc_defaults] [benchmark flags]
//
// Every pass offers the same shuffled entries to a new, empty list, so growing
// the table is part of the cost; freeing the list afterwards is not (the
// timer stops for it). The entries lie one after another in one buffer in the
// order they are offered, so reading them costs what reading a page does and
// the figures are the list's own.
//
// By default glibc's malloc is pinned (no mmap for large blocks, no giving
// memory back), so each pass works on memory the process already has rather
// than paying page faults that depend on what the pass before returned.

#include "BenchRandom.h"
#include "BenchSupport.h"

#include "grab/ResultList.h"
#include "platform/AnsiCase.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

using kestrel::bench::Random;

constexpr std::size_t Small = 10'000;
constexpr std::size_t Large = 1'000'000;

struct Entries {
    std::string bytes;                  // every entry, back to back, in offering order
    std::vector<std::string_view> list; // into bytes
    std::size_t distinct = 0;           // how many the list should end up holding
};

// Made in main before any benchmark runs.
std::map<std::size_t, Entries> g_entries;

constexpr std::array<std::string_view, 6> HostWords = {"Host", "Proxy", "Node",
                                                       "Gate", "Srv",   "Mirror"};
constexpr std::array<std::string_view, 5> Domains = {"Example", "Fast-Net", "OpenRelay", "MyProxy",
                                                     "Anon"};
constexpr std::array<std::string_view, 5> Tlds = {"com", "net", "org", "Ru", "io"};
constexpr std::array<std::string_view, 6> Ports = {"80", "1080", "3128", "8080", "8118", "9050"};

template <std::size_t N>
std::string_view pick(Random& random, const std::array<std::string_view, N>& words) {
    return words[random.between(0, N - 1)];
}

// "Proxy-123.Fast-Net.org:8080": the number makes each one its own.
std::string distinctEntry(Random& random, std::size_t number) {
    std::string entry;
    entry += pick(random, HostWords);
    entry += '-';
    entry += std::to_string(number);
    entry += '.';
    entry += pick(random, Domains);
    entry += '.';
    entry += pick(random, Tlds);
    entry += ':';
    entry += pick(random, Ports);
    return entry;
}

bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The same entry with the case of some of its letters turned, at least one.
std::string caseVariant(Random& random, std::string entry) {
    std::vector<std::size_t> letters;
    for (std::size_t i = 0; i < entry.size(); ++i)
        if (isAsciiLetter(entry[i]))
            letters.push_back(i);
    bool flipped = false;
    for (std::size_t i : letters) {
        if (random.oneIn(3)) {
            entry[i] = static_cast<char>(entry[i] ^ 0x20);
            flipped = true;
        }
    }
    if (!flipped) {
        const std::size_t i = letters[random.between(0, letters.size() - 1)];
        entry[i] = static_cast<char>(entry[i] ^ 0x20);
    }
    return entry;
}

Entries makeEntries(std::size_t count) {
    Random random(20251212 + count);
    const std::size_t duplicates = count * 3 / 10;
    Entries entries;
    entries.distinct = count - duplicates;

    std::vector<std::string> made;
    made.reserve(count);
    for (std::size_t i = 0; i < entries.distinct; ++i)
        made.push_back(distinctEntry(random, i + 1));
    for (std::size_t i = 0; i < duplicates; ++i) {
        made.push_back(caseVariant(random, made[random.between(0, entries.distinct - 1)]));
    }
    // Fisher-Yates with our own generator: the same order on every platform.
    for (std::size_t i = made.size() - 1; i > 0; --i)
        std::swap(made[i], made[random.between(0, i)]);

    std::size_t total = 0;
    for (const std::string& entry : made)
        total += entry.size();
    entries.bytes.reserve(total);
    for (const std::string& entry : made)
        entries.bytes += entry;
    entries.list.reserve(made.size());
    std::size_t at = 0;
    for (const std::string& entry : made) {
        entries.list.emplace_back(entries.bytes.data() + at, entry.size());
        at += entry.size();
    }
    return entries;
}

void setPerEntry(benchmark::State& state, const Entries& entries) {
    // Seconds per entry offered, from the thread's CPU time.
    state.counters["per_entry"] = benchmark::Counter(static_cast<double>(entries.list.size()),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
    state.counters["kept"] = static_cast<double>(entries.distinct);
}

// Every pass offers the entries to a new, empty container; reading what it
// kept and freeing it happen with the timer stopped.
template <typename Container, typename Offer, typename Count>
void offerToNew(benchmark::State& state, Offer offer, Count count, const char* keptOtherwise) {
    const Entries& entries = g_entries.at(static_cast<std::size_t>(state.range(0)));
    std::size_t kept = 0;
    for (auto _ : state) {
        auto container = std::make_unique<Container>();
        offer(*container, entries.list);
        state.PauseTiming();
        kept = count(*container);
        container.reset();
        state.ResumeTiming();
    }
    if (kept != entries.distinct)
        state.SkipWithError(keptOtherwise);
    setPerEntry(state, entries);
}

constexpr const char* ListKeptOtherwise = "the result list kept a different number of entries";

std::size_t listCount(const kestrel::ResultList& results) {
    return results.count();
}

void BM_ResultList(benchmark::State& state) {
    offerToNew<kestrel::ResultList>(
        state,
        [](kestrel::ResultList& results, const std::vector<std::string_view>& list) {
            for (std::string_view entry : list)
                results.AddResult(entry);
        },
        listCount, ListKeptOtherwise);
}

// The same entries offered all at once through AddResults, which looks each
// one up while fetching the slots of those that follow.
void BM_ResultListBatch(benchmark::State& state) {
    offerToNew<kestrel::ResultList>(
        state,
        [](kestrel::ResultList& results, const std::vector<std::string_view>& list) {
            results.AddResults(list);
        },
        listCount, ListKeptOtherwise);
}

// The anchor: the standard library's hash set of case-folded copies, folded
// the way the list folds them.
void BM_UnorderedSet(benchmark::State& state) {
    using Set = std::unordered_set<std::string>;
    std::string folded;
    offerToNew<Set>(
        state,
        [&folded](Set& set, const std::vector<std::string_view>& list) {
            for (std::string_view entry : list) {
                folded.resize(entry.size());
                for (std::size_t i = 0; i < entry.size(); ++i)
                    folded[i] = static_cast<char>(
                        kestrel::platform::ansiToLower(static_cast<unsigned char>(entry[i])));
                set.insert(folded);
            }
        },
        [](const Set& set) { return set.size(); }, "the set kept a different number of entries");
}

BENCHMARK(BM_ResultList)->Arg(Small)->Arg(Large)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResultListBatch)->Arg(Small)->Arg(Large)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedSet)->Arg(Small)->Arg(Large)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// Cost per entry

// Nanoseconds per entry of a benchmark, when it ran.
std::optional<double> nsPerEntry(const kestrel::bench::MedianReporter& reporter,
                                 const std::string& name) {
    const auto seconds = reporter.median(name);
    if (!seconds)
        return std::nullopt;
    return *seconds * 1e9;
}

constexpr double GoalNs = 300.0;
constexpr double GoalGrowth = 2.0;

void printPerEntry(const kestrel::bench::MedianReporter& reporter) {
    // Appended rather than "/" + std::to_string(...), which trips GCC 12's false
    // -Wrestrict once this function is inlined.
    const std::string small = std::string("/").append(std::to_string(Small));
    const std::string large = std::string("/").append(std::to_string(Large));
    std::printf("\nCost per entry offered (ns, CPU time, median of the runs):\n");
    std::printf("  %-20s %12s %12s %10s\n", "", "10 000", "1 000 000", "1M / 10k");
    for (const char* name : {"BM_ResultList", "BM_ResultListBatch", "BM_UnorderedSet"}) {
        const auto atSmall = nsPerEntry(reporter, name + small);
        const auto atLarge = nsPerEntry(reporter, name + large);
        std::printf("  %-20s", name);
        if (atSmall)
            std::printf(" %12.1f", *atSmall);
        else
            std::printf(" %12s", "-");
        if (atLarge)
            std::printf(" %12.1f", *atLarge);
        else
            std::printf(" %12s", "-");
        if (atSmall && atLarge)
            std::printf(" %10.2f", *atLarge / *atSmall);
        std::printf("\n");
    }

    const auto listSmall = nsPerEntry(reporter, "BM_ResultList" + small);
    const auto listLarge = nsPerEntry(reporter, "BM_ResultList" + large);
    const auto setSmall = nsPerEntry(reporter, "BM_UnorderedSet" + small);
    const auto setLarge = nsPerEntry(reporter, "BM_UnorderedSet" + large);
    std::printf("\nGoals:\n");
    if (listLarge)
        std::printf("  ResultList at 1 000 000: %.1f ns per entry   %s (under %.0f ns)\n",
                    *listLarge, *listLarge < GoalNs ? "goal met" : "ABOVE THE GOAL", GoalNs);
    if (listSmall && listLarge) {
        const double growth = *listLarge / *listSmall;
        std::printf("  ResultList 1M / 10k: %.2f   %s (within a factor of %.0f)\n", growth,
                    growth <= GoalGrowth ? "goal met" : "ABOVE THE GOAL", GoalGrowth);
    }
    if (!listSmall || !listLarge)
        std::printf("  not available (the result list did not run at both sizes)\n");
    const auto batchSmall = nsPerEntry(reporter, "BM_ResultListBatch" + small);
    const auto batchLarge = nsPerEntry(reporter, "BM_ResultListBatch" + large);
    if (batchLarge)
        std::printf(
            "  ResultList, AddResults, at 1 000 000: %.1f ns per entry   %s (under %.0f ns)\n",
            *batchLarge, *batchLarge < GoalNs ? "goal met" : "ABOVE THE GOAL", GoalNs);
    if (batchSmall && batchLarge) {
        const double growth = *batchLarge / *batchSmall;
        std::printf("  ResultList, AddResults, 1M / 10k: %.2f   %s (within a factor of %.0f)\n",
                    growth, growth <= GoalGrowth ? "goal met" : "ABOVE THE GOAL", GoalGrowth);
    }
    if (listSmall && setSmall)
        std::printf("  ResultList / unordered_set at 10 000: %.2f\n", *listSmall / *setSmall);
    if (listLarge && setLarge)
        std::printf("  ResultList / unordered_set at 1 000 000: %.2f\n", *listLarge / *setLarge);
}

} // namespace

int main(int argc, char** argv) {
    const auto mallocMode = kestrel::bench::initialize(argc, argv, {});
    if (!mallocMode)
        return 1;

    for (std::size_t count : {Small, Large}) {
        Entries entries = makeEntries(count);
        std::printf("%zu entries offered: %zu bytes, %zu kept once case is ignored\n", count,
                    entries.bytes.size(), entries.distinct);
        g_entries.emplace(count, std::move(entries));
    }
    std::printf("A new list for every pass, freed with the timer stopped; malloc: %s\n",
                kestrel::bench::describe(*mallocMode));

    kestrel::bench::MedianReporter reporter("per_entry");
    kestrel::bench::runBetweenLoadAverages(reporter, [&] { printPerEntry(reporter); });

    benchmark::Shutdown();
    return 0;
}
