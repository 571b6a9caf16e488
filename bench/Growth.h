#pragma once

#include "BenchSupport.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace kestrel::bench {

// A cost that grows linearly with its input keeps its time per byte, give or
// take caches and a busy machine; one that grows faster, as a quadratic scan
// does, multiplies it with the size.
inline constexpr double LinearGrowthBound = 2.0;

// One line for a benchmark run at several sizes ("<name>/<bytes>", rated in
// bytes per second): how many times the time per byte at the largest size is
// that at the smallest, and whether it stays under LinearGrowthBound. Nothing
// when either size did not run.
inline void printGrowth(const MedianReporter& reporter, const std::string& name,
                        std::int64_t smallest, std::int64_t largest) {
    const auto small = reporter.median(name + "/" + std::to_string(smallest));
    const auto large = reporter.median(name + "/" + std::to_string(largest));
    if (!small || !large)
        return;
    const double growth = *small / *large;
    std::printf("  %s: time per byte at %lld bytes / at %lld bytes %7.3f   %s\n", name.c_str(),
                static_cast<long long>(largest), static_cast<long long>(smallest), growth,
                growth < LinearGrowthBound ? "linear (under 2)" : "FASTER THAN LINEAR (2 or more)");
}

} // namespace kestrel::bench
