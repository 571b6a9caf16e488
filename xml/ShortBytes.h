#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kestrel::xml {

// Copies and compares of at most 16 bytes, done with a few fixed-size moves
// instead of a call into the C library: names and short values are most of
// what the reader copies and compares.

inline void copyShort(void* to, const void* from, std::size_t n) {
    auto* d = static_cast<unsigned char*>(to);
    const auto* s = static_cast<const unsigned char*>(from);
    if (n >= 8) {
        std::memcpy(d, s, 8);
        std::memcpy(d + n - 8, s + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(d, s, 4);
        std::memcpy(d + n - 4, s + n - 4, 4);
    } else if (n > 0) {
        d[0] = s[0];
        d[n / 2] = s[n / 2];
        d[n - 1] = s[n - 1];
    }
}

inline bool equalShort(const void* a, const void* b, std::size_t n) {
    const auto* x = static_cast<const unsigned char*>(a);
    const auto* y = static_cast<const unsigned char*>(b);
    if (n >= 8) {
        std::uint64_t x1, y1, x2, y2;
        std::memcpy(&x1, x, 8);
        std::memcpy(&y1, y, 8);
        std::memcpy(&x2, x + n - 8, 8);
        std::memcpy(&y2, y + n - 8, 8);
        return ((x1 ^ y1) | (x2 ^ y2)) == 0;
    }
    if (n >= 4) {
        std::uint32_t x1, y1, x2, y2;
        std::memcpy(&x1, x, 4);
        std::memcpy(&y1, y, 4);
        std::memcpy(&x2, x + n - 4, 4);
        std::memcpy(&y2, y + n - 4, 4);
        return ((x1 ^ y1) | (x2 ^ y2)) == 0;
    }
    return n == 0 || (x[0] == y[0] && x[n / 2] == y[n / 2] && x[n - 1] == y[n - 1]);
}

// Either of the above for any length: short ones inline, long ones by the library.
inline bool equalBytes(const void* a, const void* b, std::size_t n) {
    return n <= 16 ? equalShort(a, b, n) : std::memcmp(a, b, n) == 0;
}

} // namespace kestrel::xml
