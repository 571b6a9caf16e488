#include "ResultList.h"

#include "platform/AnsiCase.h"

namespace kestrel {
namespace {

// 64-bit FNV-1a over the case-folded bytes, mixed so that the low bits index
// the table and the high bits tag the slot.
std::uint64_t foldedHash(std::string_view entry) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (char c : entry) {
        h ^= platform::ansiToLower(static_cast<unsigned char>(c));
        h *= 0x100000001b3ull;
    }
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return h;
}

std::uint32_t tagOf(std::uint64_t hash) {
    return static_cast<std::uint32_t>(hash >> 32);
}

} // namespace

bool ResultList::AddResult(std::string_view entry) {
    if ((m_entries.size() + 1) * 2 > m_slots.size())
        grow();
    std::uint64_t hash = foldedHash(entry);
    std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& slot = m_slots[i];
        if (slot.Entry == 0)
            break;
        if (slot.Tag == tagOf(hash) &&
            platform::ansiEqualsIgnoringCase(m_entries[slot.Entry - 1], entry))
            return false;
    }
    m_entries.emplace_back(entry);
    m_hashes.push_back(hash);
    place(static_cast<std::uint32_t>(m_entries.size()), hash);
    return true;
}

void ResultList::place(std::uint32_t entry, std::uint64_t hash) {
    std::size_t mask = m_slots.size() - 1;
    std::size_t i = hash & mask;
    while (m_slots[i].Entry != 0)
        i = (i + 1) & mask;
    m_slots[i] = {entry, tagOf(hash)};
}

void ResultList::grow() {
    m_slots.assign(m_slots.empty() ? 16 : m_slots.size() * 2, Slot{0, 0});
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        place(static_cast<std::uint32_t>(i + 1), m_hashes[i]);
}

void ResultList::clear() {
    m_entries.clear();
    m_hashes.clear();
    m_slots.clear();
}

} // namespace kestrel
