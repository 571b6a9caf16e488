#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrel::bench {

// splitmix64: small, fast and the same on every platform, unlike the standard
// distributions, so a seed always gives the same input.
class Random {
public:
    explicit Random(std::uint64_t seed) : m_state(seed) {}

    std::uint64_t next() {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // A number in [low, high].
    std::size_t between(std::size_t low, std::size_t high) {
        return low + static_cast<std::size_t>(next() % (high - low + 1));
    }

    // True about once in `n` calls.
    bool oneIn(std::size_t n) { return next() % n == 0; }

private:
    std::uint64_t m_state;
};

} // namespace kestrel::bench
