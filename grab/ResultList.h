#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel {

// The entries found by grabs, in the order they were first found, each kept
// once: an entry equal to a listed one but for letter case (windows-1251) is
// not added again, and the spelling first offered is the one kept.
//
// A grab may offer a million entries, so finding a listed one must not cost
// more than a cache miss or two: a slot of the index holds part of the hash
// and where the entry's case-folded copy lies in one contiguous buffer, so a
// check reads the slot and, when the hash matches, that copy, and never the
// kept std::string or its heap block.
class ResultList {
public:
    // Appends the entry unless an equal one is listed; true when it was appended.
    bool AddResult(std::string_view entry);
    // Offers the entries in their order, just as AddResult one by one would;
    // the number appended. Each entry's slot is fetched while the ones
    // before it are looked up, which is what a large list needs.
    std::size_t AddResults(std::span<const std::string_view> entries);

    std::size_t count() const { return m_entries.size(); }
    const std::string& at(std::size_t index) const { return m_entries[index]; }
    const std::vector<std::string>& entries() const { return m_entries; }
    void clear();

private:
    // Tag: the high half of the entry's hash, whose top bits are its home
    // slot. Record: where the entry's folded copy (its length in one word,
    // then its bytes) starts in m_folded, plus one; 0 marks an empty slot.
    // Eight bytes a slot keep a million entries' table at 16 MB.
    struct Slot {
        std::uint32_t Tag;
        std::uint32_t Record;
    };

    // The slot holding an entry equal to `folded`, or the empty slot where it goes.
    std::size_t probe(std::string_view folded, std::uint32_t tag) const;
    std::string_view foldedAt(std::uint32_t record) const;
    void append(std::string_view entry, std::string_view folded, std::uint32_t tag,
                std::size_t slot);
    void reserveFor(std::size_t entries);
    void grow();

    std::vector<std::string> m_entries;
    std::vector<std::uint64_t> m_folded; // whole words, so a record's place fits a Slot
    std::vector<Slot> m_slots;           // a power of two, at most half full
    unsigned m_shift = 32;               // 32 less the bits of a slot's index
    std::vector<char> m_scratch;         // folded copies of entries being offered
    std::vector<std::uint32_t> m_tags;   // tags of a batch being offered
};

} // namespace kestrel
