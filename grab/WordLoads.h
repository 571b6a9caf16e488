#pragma once

#include <cstdint>
#include <cstring>

namespace kestrel {

// Eight or four bytes from any address, as one word, for comparing and
// hashing texts a word at a time.
inline std::uint64_t load64(const char* p) {
    std::uint64_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

inline std::uint32_t load32(const char* p) {
    std::uint32_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

} // namespace kestrel
