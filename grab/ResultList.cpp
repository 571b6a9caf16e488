#include "ResultList.h"

#include "WordLoads.h"

#include "platform/AnsiCase.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace kestrel {
namespace {

constexpr std::array<unsigned char, 256> makeLowerCase() {
    std::array<unsigned char, 256> lower{};
    for (unsigned c = 0; c < 256; ++c)
        lower[c] = platform::ansiToLower(static_cast<unsigned char>(c));
    return lower;
}

// ansiToLower's switch costs a few branches a byte; a lookup costs none.
constexpr std::array<unsigned char, 256> LowerCase = makeLowerCase();

constexpr std::uint64_t Ones = 0x0101010101010101ull;
constexpr std::uint64_t HighBits = Ones * 0x80;

// Eight bytes of plain ASCII, each below 0x80: a byte from 'A' to 'Z' gets
// 0x20 added. No sum below carries into the next byte, so each byte's top
// bit tells that byte's answer.
std::uint64_t asciiToLower(std::uint64_t word) {
    const std::uint64_t fromA = word + Ones * (0x80 - 'A');
    const std::uint64_t pastZ = word + Ones * (0x80 - 'Z' - 1);
    return word | ((fromA & ~pastZ & HighBits) >> 2);
}

// Addresses are ASCII, so most words take the arithmetic above; a word with
// any byte from 0x80 up, where the windows-1251 pairs lie, takes the table.
void fold(std::string_view entry, char* to) {
    const char* from = entry.data();
    const std::size_t n = entry.size();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, from + i, sizeof word);
        if ((word & HighBits) == 0) {
            word = asciiToLower(word);
            std::memcpy(to + i, &word, sizeof word);
            continue;
        }
        for (std::size_t k = i; k < i + 8; ++k)
            to[k] = static_cast<char>(LowerCase[static_cast<unsigned char>(from[k])]);
    }
    for (; i < n; ++i)
        to[i] = static_cast<char>(LowerCase[static_cast<unsigned char>(from[i])]);
}

__extension__ typedef unsigned __int128 Wide;

// Both halves of the full product: every bit of either factor reaches the
// high bits, which index the table.
std::uint64_t mix(std::uint64_t a, std::uint64_t b) {
    const Wide product = static_cast<Wide>(a) * b;
    return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

constexpr std::uint64_t Seed0 = 0xa0761d6478bd642full;
constexpr std::uint64_t Seed1 = 0xe7037ed1a0b428dbull;

// Eight bytes at a time; the last words overlap the ones before rather than
// being read a byte at a time, which the length mixed in keeps apart.
std::uint64_t hashFolded(std::string_view folded) {
    const char* p = folded.data();
    const std::size_t n = folded.size();
    std::uint64_t h = Seed0;
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    if (n > 16) {
        for (std::size_t i = 0; n - i > 16; i += 16)
            h = mix(load64(p + i) ^ Seed1, load64(p + i + 8) ^ h);
        a = load64(p + n - 16);
        b = load64(p + n - 8);
    } else if (n >= 8) {
        a = load64(p);
        b = load64(p + n - 8);
    } else if (n >= 4) {
        a = load32(p);
        b = load32(p + n - 4);
    } else if (n > 0) {
        a = (std::uint64_t{static_cast<unsigned char>(p[0])} << 16) |
            (std::uint64_t{static_cast<unsigned char>(p[n / 2])} << 8) |
            static_cast<unsigned char>(p[n - 1]);
    }
    return mix(Seed1 ^ n, mix(a ^ Seed1, b ^ h));
}

std::uint32_t tagOf(std::string_view folded) {
    return static_cast<std::uint32_t>(hashFolded(folded) >> 32);
}

} // namespace

bool ResultList::AddResult(std::string_view entry) {
    reserveFor(m_entries.size() + 1);
    m_scratch.resize(entry.size());
    fold(entry, m_scratch.data());
    const std::string_view folded(m_scratch.data(), entry.size());
    const std::uint32_t tag = tagOf(folded);
    const std::size_t slot = probe(folded, tag);
    if (m_slots[slot].Record != 0)
        return false;
    append(entry, folded, tag, slot);
    return true;
}

std::size_t ResultList::AddResults(std::span<const std::string_view> entries) {
    // A lookup in a large list waits on two cache misses: the slot, and for
    // an entry already listed, its folded copy. Hashing an entry well ahead
    // of its lookup lets its slot be fetched meanwhile, and once that slot
    // is in, the copy it points to. The entries go in windows so that the
    // folded copies made ahead take little memory however many are offered.
    constexpr std::size_t Window = 256;
    constexpr std::size_t SlotsAhead = 16;
    constexpr std::size_t CopiesAhead = 8;
    std::size_t appended = 0;
    for (std::size_t from = 0; from < entries.size(); from += Window) {
        const std::span<const std::string_view> window =
            entries.subspan(from, std::min(Window, entries.size() - from));
        const std::size_t n = window.size();
        // Growing now keeps the slots fetched ahead where they are.
        reserveFor(m_entries.size() + n);
        std::size_t bytes = 0;
        for (std::string_view entry : window)
            bytes += entry.size();
        m_scratch.resize(bytes);
        m_tags.resize(n);

        std::size_t foldedAt = 0;
        auto fetchSlot = [&](std::size_t k) {
            fold(window[k], m_scratch.data() + foldedAt);
            m_tags[k] = tagOf({m_scratch.data() + foldedAt, window[k].size()});
            foldedAt += window[k].size();
            __builtin_prefetch(&m_slots[m_tags[k] >> m_shift]);
        };
        // Only the entry's home slot is looked at: the copy fetched is a
        // guess that pays off whenever the entry is listed, at no risk.
        auto fetchCopy = [&](std::size_t k) {
            const Slot& slot = m_slots[m_tags[k] >> m_shift];
            if (slot.Record != 0 && slot.Tag == m_tags[k])
                __builtin_prefetch(m_folded.data() + (slot.Record - 1));
        };
        for (std::size_t k = 0; k < std::min(SlotsAhead, n); ++k)
            fetchSlot(k);
        for (std::size_t k = 0; k < std::min(CopiesAhead, n); ++k)
            fetchCopy(k);
        std::size_t lookedAt = 0;
        for (std::size_t k = 0; k < n; ++k) {
            if (k + SlotsAhead < n)
                fetchSlot(k + SlotsAhead);
            if (k + CopiesAhead < n)
                fetchCopy(k + CopiesAhead);
            const std::string_view folded(m_scratch.data() + lookedAt, window[k].size());
            lookedAt += window[k].size();
            const std::size_t slot = probe(folded, m_tags[k]);
            if (m_slots[slot].Record != 0)
                continue;
            append(window[k], folded, m_tags[k], slot);
            ++appended;
        }
    }
    return appended;
}

std::string_view ResultList::foldedAt(std::uint32_t record) const {
    const std::uint64_t* at = m_folded.data() + (record - 1);
    return {reinterpret_cast<const char*>(at + 1), static_cast<std::size_t>(*at)};
}

std::size_t ResultList::probe(std::string_view folded, std::uint32_t tag) const {
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = tag >> m_shift;; i = (i + 1) & mask) {
        const Slot& slot = m_slots[i];
        if (slot.Record == 0)
            return i;
        if (slot.Tag != tag)
            continue;
        const std::string_view listed = foldedAt(slot.Record);
        if (listed.size() == folded.size() &&
            (folded.empty() || std::memcmp(listed.data(), folded.data(), folded.size()) == 0))
            return i;
    }
}

void ResultList::append(std::string_view entry, std::string_view folded, std::uint32_t tag,
                        std::size_t slot) {
    const std::size_t record = m_folded.size();
    // A record's place must fit a slot; filling 32 GB of folded copies would
    // take far more memory than the entries themselves leave.
    if (record >= std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("ResultList: too many entries");
    const std::size_t words =
        1 + (folded.size() + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t);
    m_folded.resize(record + words);
    m_folded[record] = folded.size();
    if (!folded.empty())
        std::memcpy(m_folded.data() + record + 1, folded.data(), folded.size());
    m_entries.emplace_back(entry);
    m_slots[slot] = {tag, static_cast<std::uint32_t>(record + 1)};
}

void ResultList::reserveFor(std::size_t entries) {
    // A tag's top bits index the table, so it has at most 2^32 slots.
    if (entries > (std::size_t{1} << 31))
        throw std::length_error("ResultList: too many entries");
    while (entries * 2 > m_slots.size())
        grow();
}

void ResultList::grow() {
    std::vector<Slot> old = std::move(m_slots);
    const std::size_t size = old.empty() ? 16 : old.size() * 2;
    m_slots.assign(size, Slot{0, 0});
    m_shift = 32 - static_cast<unsigned>(std::countr_zero(size));
    const std::size_t mask = size - 1;
    // A slot's place follows from its tag's top bits, so the old slots,
    // walked in order, fill the new table nearly in order too: both are read
    // and written front to back rather than at random.
    for (const Slot& slot : old) {
        if (slot.Record == 0)
            continue;
        std::size_t i = slot.Tag >> m_shift;
        while (m_slots[i].Record != 0)
            i = (i + 1) & mask;
        m_slots[i] = slot;
    }
}

void ResultList::clear() {
    m_entries.clear();
    m_folded.clear();
    m_slots.clear();
    m_shift = 32;
}

} // namespace kestrel
