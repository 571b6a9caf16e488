// Saving a result list of a million entries: as the text file, and as a
// workbook made through the automation layer and the spreadsheet server,
// against libxlsxwriter writing the same cells directly in the same run.
//
//   export_bench [--glibc_malloc_defaults] [--entries=N] [benchmark flags]
//
// Files go to $TMPDIR (or /tmp) and are removed after each pass, with the
// timer stopped; times are wall-clock, since writing to the disk is the work. After the table, each
// way of saving runs once more in a child process of its own, whose peak resident memory above what
// it started with is its memory cost.

#include "BenchRandom.h"
#include "BenchSupport.h"

#include "grab/ResultFile.h"
#include "grab/ResultList.h"
#include "grab/ResultWorkbook.h"

#include <benchmark/benchmark.h>
#include <xlsxwriter.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using kestrel::bench::Random;

std::size_t g_count = 1'000'000;
kestrel::ResultList g_results;
std::size_t g_textBytes = 0;

fs::path outputFile(const char* name) {
    return fs::temp_directory_path() / name;
}

void makeEntries() {
    Random random(20261213);
    std::string entry;
    while (g_results.count() < g_count) {
        entry = std::to_string(random.between(1, 223)) + "." +
                std::to_string(random.between(0, 255)) + "." +
                std::to_string(random.between(0, 255)) + "." +
                std::to_string(random.between(1, 254)) + ":" +
                std::to_string(random.between(80, 65535));
        g_results.AddResult(entry);
    }
    g_textBytes = kestrel::ResultListText(g_results).size();
}

void saveText(const fs::path& file) {
    kestrel::SaveResultListText(g_results, file.string());
}

void saveThroughServer(const fs::path& file) {
    kestrel::SaveResultListToWorkbook(g_results, file.string());
}

// The anchor: the cells the server writes, straight into libxlsxwriter.
void saveDirectly(const fs::path& file) {
    lxw_workbook* workbook = workbook_new(file.c_str());
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
    std::string host;
    for (std::size_t row = 0; row < g_results.count(); ++row) {
        const std::string& entry = g_results.at(row);
        std::size_t colon = entry.find(':');
        host.assign(entry, 0, colon);
        const auto at = static_cast<lxw_row_t>(row);
        worksheet_write_string(sheet, at, 0, host.c_str(), nullptr);
        worksheet_write_string(sheet, at, 1, entry.c_str() + colon + 1, nullptr);
    }
    workbook_close(workbook);
}

void runSaving(benchmark::State& state, const std::function<void(const fs::path&)>& save,
               const char* name) {
    const fs::path file = outputFile(name);
    for (auto _ : state) {
        save(file);
        state.PauseTiming();
        fs::remove(file);
        state.ResumeTiming();
    }
    state.counters["seconds"] = benchmark::Counter(
        1, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["MBps"] = benchmark::Counter(static_cast<double>(g_textBytes) / 1e6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

void BM_TextFile(benchmark::State& state) {
    runSaving(state, saveText, "export-bench.txt");
}
void BM_WorkbookThroughServer(benchmark::State& state) {
    runSaving(state, saveThroughServer, "export-bench-server.xlsx");
}
void BM_WorkbookDirect(benchmark::State& state) {
    runSaving(state, saveDirectly, "export-bench-direct.xlsx");
}

BENCHMARK(BM_TextFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WorkbookThroughServer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WorkbookDirect)->Unit(benchmark::kMillisecond)->UseRealTime();

// A "Vm...:" line of /proc/self/status, in KiB; 0 when it is not there.
long statusKiB(const char* field) {
    long kib = 0;
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        const std::size_t length = std::strlen(field);
        while (std::fgets(line, sizeof line, status) != nullptr)
            if (std::strncmp(line, field, length) == 0)
                kib = std::strtol(line + length, nullptr, 10);
        std::fclose(status);
    }
    return kib;
}

// Gives the heap's free memory back and starts the peak (VmHWM) afresh at
// what is resident now (Linux 4.0 and later).
void startPeakFromHere() {
    malloc_trim(0);
    if (FILE* clear = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", clear);
        std::fclose(clear);
    }
}

// The peak resident memory one save adds, in MiB, measured in a child whose
// heap starts trimmed, so that each way starts alike; negative when it could
// not be measured.
double peakMiB(const std::function<void(const fs::path&)>& save, const char* name) {
    int channel[2];
    if (pipe(channel) != 0)
        return -1;
    pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        startPeakFromHere();
        long before = statusKiB("VmRSS:");
        save(outputFile(name));
        fs::remove(outputFile(name));
        long added = statusKiB("VmHWM:") - before;
        ssize_t written = write(channel[1], &added, sizeof added);
        _exit(written == sizeof added ? 0 : 1);
    }
    close(channel[1]);
    long added = -1024;
    if (read(channel[0], &added, sizeof added) != sizeof added)
        added = -1024;
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return static_cast<double>(added) / 1024.0;
}

constexpr double GoalWorkbookRatio = 1.5;
constexpr double GoalTextMBps = 200.0;

void printGoals(const kestrel::bench::MedianReporter& reporter) {
    const auto text = reporter.median("BM_TextFile/real_time");
    const auto server = reporter.median("BM_WorkbookThroughServer/real_time");
    const auto direct = reporter.median("BM_WorkbookDirect/real_time");
    std::printf("\nGoals (%zu entries, %zu bytes of text):\n", g_count, g_textBytes);
    if (text) {
        const double mbps = static_cast<double>(g_textBytes) / 1e6 / *text;
        std::printf("  text file: %.1f MB/s   %s (at least %.0f MB/s)\n", mbps,
                    mbps >= GoalTextMBps ? "goal met" : "BELOW THE GOAL", GoalTextMBps);
    }
    if (server && direct) {
        const double ratio = *server / *direct;
        std::printf(
            "  workbook through the server / libxlsxwriter alone: %.2f   %s (within %.1fx)\n",
            ratio, ratio <= GoalWorkbookRatio ? "goal met" : "ABOVE THE GOAL", GoalWorkbookRatio);
    }
    std::printf("\nPeak memory a save adds (MiB, one run each in a child process):\n");
    std::printf("  %-28s %8.1f\n", "text file", peakMiB(saveText, "export-peak.txt"));
    std::printf("  %-28s %8.1f\n", "workbook through the server",
                peakMiB(saveThroughServer, "export-peak-server.xlsx"));
    std::printf("  %-28s %8.1f\n", "libxlsxwriter alone",
                peakMiB(saveDirectly, "export-peak-direct.xlsx"));
}

} // namespace

int main(int argc, char** argv) {
    const auto mallocMode =
        kestrel::bench::initialize(argc, argv, {{"--entries=", [](std::string_view value) {
                                                     g_count = kestrel::bench::sizeValue(value);
                                                 }}});
    if (!mallocMode)
        return 1;
    makeEntries();
    std::printf("%zu entries, %zu bytes as text; files in %s; malloc: %s\n", g_count, g_textBytes,
                outputFile("").c_str(), kestrel::bench::describe(*mallocMode));
    kestrel::bench::MedianReporter reporter("seconds");
    kestrel::bench::runBetweenLoadAverages(reporter, [&] { printGoals(reporter); });
    benchmark::Shutdown();
    return 0;
}
