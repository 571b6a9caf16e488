#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrel::platform {

// A polynomial over the seed, the length and the bytes, in a base drawn at
// random once per process, modulo the prime 2^31 - 1: two different keys of
// n bytes share a hash with odds of about n / 3 in 2^31, whatever keys a file
// holds, so no file can line its names up in one chain of an index (as it
// can for std::hash, which is the same in every process). The seed tells
// apart keys of different groups, such as the values of different sections.
inline std::uint32_t keyedHash(std::string_view bytes, std::uint32_t seed = 0) {
    constexpr std::uint64_t Prime = (1u << 31) - 1;
    // Below 2^30, so that a value below 2^33 + 2^31 times it, plus a digit,
    // stays below 2^64.
    static const std::uint64_t Base = 1 + std::random_device()() % ((1u << 30) - 1);
    // Keeps the value modulo the prime, and takes any 64-bit one below 2^33 + 2^31.
    auto fold = [](std::uint64_t value) { return (value & Prime) + (value >> 31); };
    auto byte = [&](std::size_t i) {
        return static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i]));
    };
    std::uint64_t h = fold(fold(seed) * Base + bytes.size());
    // Three bytes to a digit: below 2^24, so no two digits are the same modulo
    // the prime. The length fixes where the digits of single bytes begin.
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3)
        h = fold(h * Base + (byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2)));
    for (; i < bytes.size(); ++i)
        h = fold(h * Base + byte(i));
    h = fold(h);
    return static_cast<std::uint32_t>(h >= Prime ? h - Prime : h);
}

// Values (ids, places in a list; never negative) found by the keyedHash of
// their keys, which are kept elsewhere and added once each; the caller
// compares them. Open addressing in one block at most half full: a lookup
// reads a slot or two, where a table of nodes would miss the cache at every step.
class KeyedIndex {
public:
    // The value added with this hash that `matches`; -1 when none does.
    template <typename Matches> std::int32_t find(std::uint32_t hash, Matches matches) const {
        if (m_slots.empty())
            return -1;
        for (std::size_t i = hash & mask();; i = (i + 1) & mask()) {
            const Slot& slot = m_slots[i];
            if (slot.value < 0)
                return -1;
            if (slot.hash == hash && matches(slot.value))
                return slot.value;
        }
    }

    bool empty() const { return m_count == 0; }

    void add(std::uint32_t hash, std::int32_t value) {
        if (2 * (m_count + 1) > m_slots.size())
            grow();
        place({hash, value});
        ++m_count;
    }

private:
    struct Slot {
        std::uint32_t hash = 0;
        std::int32_t value = -1; // empty
    };

    std::size_t mask() const { return m_slots.size() - 1; }

    void place(Slot filled) {
        std::size_t i = filled.hash & mask();
        while (m_slots[i].value >= 0)
            i = (i + 1) & mask();
        m_slots[i] = filled;
    }

    void grow() {
        std::vector<Slot> old = std::exchange(
            m_slots, std::vector<Slot>(std::max<std::size_t>(16, 2 * m_slots.size())));
        for (const Slot& slot : old)
            if (slot.value >= 0)
                place(slot);
    }

    std::vector<Slot> m_slots;
    std::size_t m_count = 0;
};

} // namespace kestrel::platform
