#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel {

// The entries found by grabs, in the order they were first found, each kept
// once: an entry equal to a listed one but for letter case (windows-1251) is
// not added again. An index of case-folded hashes finds a listed entry in
// constant time, so a grab of a million entries costs per entry what one of
// ten does.
class ResultList {
public:
    // Appends the entry unless an equal one is listed; true when it was appended.
    bool AddResult(std::string_view entry);

    std::size_t count() const { return m_entries.size(); }
    const std::string& at(std::size_t index) const { return m_entries[index]; }
    const std::vector<std::string>& entries() const { return m_entries; }
    void clear();

private:
    // A slot holds an entry's index plus one (0: empty) and its hash's high bits.
    struct Slot {
        std::uint32_t Entry;
        std::uint32_t Tag;
    };

    void grow();
    void place(std::uint32_t entry, std::uint64_t hash);

    std::vector<std::string> m_entries;
    std::vector<std::uint64_t> m_hashes; // of each entry, for rehashing
    std::vector<Slot> m_slots;           // a power of two, at most half full
};

} // namespace kestrel
