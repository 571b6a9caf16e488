// The settings store holding many keys besides the program's: what a start
// costs (the settings read, value by value, as the program reads them) and
// what leaving the Settings tab costs (the six values written, each a whole
// read, parse, write-back and flush of the file), at three sizes of the
// file. The cost per byte of the file is to stay the same as it grows.
//
//   store_bench [--glibc_malloc_defaults] [benchmark flags]
//
// The store lies in a folder of its own in the temporary folder, removed at
// the end; every save changes a value, so that every one writes the file.

#include "BenchSupport.h"
#include "Growth.h"

#include "grab/Settings.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t Smallest = 1 << 19;
constexpr std::int64_t Largest = 1 << 23;

// A hive of about `bytes`: keys of one value each, then the program's key
// with its six values, which every read has to find behind them.
std::string hiveOf(std::size_t bytes) {
    std::string text = "Windows Registry Editor Version 5.00\n\n";
    for (std::size_t i = 0; text.size() < bytes; ++i)
        text.append("[HKEY_CURRENT_USER\\SOFTWARE\\Other\\Key ")
            .append(std::to_string(i))
            .append("]\n\"Value\"=\"")
            .append(std::to_string(i))
            .append("\"\n\n");
    return text.append("[HKEY_CURRENT_USER\\SOFTWARE\\Corvane raze\\Kestrel]\n"
                       "\"ProgramPath\"=\"/opt/kestrel\"\n"
                       "\"ProxyType\"=dword:00000003\n"
                       "\"ProxyServer\"=\"proxy.example\"\n"
                       "\"ProxyPort\"=dword:00000438\n"
                       "\"ProxyUserName\"=\"dXNlcg==\"\n"
                       "\"ProxyPassword\"=\"c2VjcmV0\"\n\n");
}

fs::path storeFolder() {
    return fs::temp_directory_path() /
           std::string("store_bench-").append(std::to_string(::getpid()));
}

// Points the store at a fresh folder holding the hive; its size in bytes.
std::size_t prepareStore(std::size_t bytes) {
    const fs::path folder = storeFolder();
    fs::remove_all(folder);
    fs::create_directories(folder);
    setenv("KESTREL_REGISTRY_DIR", folder.c_str(), 1);
    const std::string hive = hiveOf(bytes);
    std::ofstream(folder / "HKEY_CURRENT_USER.reg", std::ios::binary) << hive;
    return hive.size();
}

void setFileBytes(benchmark::State& state, std::size_t fileBytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(fileBytes));
}

void BM_StoreStart(benchmark::State& state) {
    const std::size_t fileBytes = prepareStore(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        kestrel::ProgramSettings settings;
        if (kestrel::LoadSettings(settings) != kestrel::StoreOutcome::Stored ||
            settings.Proxy.Port != 1080) {
            state.SkipWithError("the settings did not load");
            break;
        }
    }
    setFileBytes(state, fileBytes);
}

void BM_StoreSave(benchmark::State& state) {
    const std::size_t fileBytes = prepareStore(static_cast<std::size_t>(state.range(0)));
    kestrel::ProgramSettings settings;
    kestrel::LoadSettings(settings);
    for (auto _ : state) {
        ++settings.Proxy.Port;
        if (kestrel::SaveSettings(settings) != kestrel::StoreOutcome::Stored) {
            state.SkipWithError("the settings were not saved");
            break;
        }
    }
    setFileBytes(state, fileBytes);
}

BENCHMARK(BM_StoreStart)->Unit(benchmark::kMillisecond)->Arg(Smallest)->Arg(1 << 21)->Arg(Largest);
BENCHMARK(BM_StoreSave)->Unit(benchmark::kMillisecond)->Arg(Smallest)->Arg(1 << 21)->Arg(Largest);

void printGrowth(const kestrel::bench::MedianReporter& reporter) {
    std::printf("\nGrowth with the file (median of the runs):\n");
    for (const char* name : {"BM_StoreStart", "BM_StoreSave"})
        kestrel::bench::printGrowth(reporter, name, Smallest, Largest);
}

} // namespace

int main(int argc, char** argv) {
    const auto mallocMode = kestrel::bench::initialize(argc, argv, {});
    if (!mallocMode)
        return 1;
    std::printf("Stores of about %lld to %lld bytes; malloc: %s\n",
                static_cast<long long>(Smallest), static_cast<long long>(Largest),
                kestrel::bench::describe(*mallocMode));

    kestrel::bench::MedianReporter reporter("bytes_per_second");
    kestrel::bench::runBetweenLoadAverages(reporter, [&] { printGrowth(reporter); });

    fs::remove_all(storeFolder());
    benchmark::Shutdown();
    return 0;
}
