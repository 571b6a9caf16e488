#include "TextSearch.h"

#include "WordLoads.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestrel {
namespace {

// Every place where a marker's first and last bytes stand is compared whole,
// which costs up to the marker's length at each byte of a page made to match
// them. Up to this length that stays a small constant; glibc's memmem takes
// longer markers (by the two-way search) in time linear in the text whatever
// its bytes.
constexpr std::size_t LongestPairedMarker = 256;

// memcmp's answer for short runs, without its call: a call would clobber the
// vector registers the search keeps its pattern in. Reads a[0..n) and b[0..n) only.
inline bool sameBytes(const char* a, const char* b, std::size_t n) {
    if (n >= 8) {
        for (std::size_t i = 0; i + 8 <= n; i += 8)
            if (load64(a + i) != load64(b + i))
                return false;
        return load64(a + n - 8) == load64(b + n - 8);
    }
    if (n >= 4)
        return load32(a) == load32(b) && load32(a + n - 4) == load32(b + n - 4);
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

#if defined(__SSE2__)

// _mm_set1_epi8 on a char, as g++ builds it for plain SSE2, stores the byte
// and reloads it as a word, a stall on every call; a word made in a register
// is spread with one shuffle.
inline __m128i spread(char byte) {
    const std::uint32_t word = 0x01010101u * static_cast<unsigned char>(byte);
    return _mm_set1_epi32(static_cast<int>(word));
}

// One bit for each of the 32 places from p on where the marker's first byte
// stands and its last byte stands `lastAt` further on. Reads p[0..31] and
// p[lastAt..lastAt+31].
inline unsigned pairMask(const char* p, std::size_t lastAt, __m128i first, __m128i last) {
    const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + lastAt));
    const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + lastAt + 16));
    const auto low = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a0, first), _mm_cmpeq_epi8(b0, last))));
    const auto high = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a1, first), _mm_cmpeq_epi8(b1, last))));
    return low | (high << 16);
}

#endif

} // namespace

long TextSearch::find(std::string_view text, long from) const {
    if (m_marker.empty())
        return 0;
    if (from < 1)
        from = 1;
    const auto start = static_cast<std::size_t>(from - 1);
    if (start >= text.size() || text.size() - start < m_marker.size())
        return 0;
    const char* base = text.data();
    const char* p = base + start;
    // One past the last place where a whole marker fits.
    const char* end = base + text.size() - m_marker.size() + 1;
    const char* hit = nullptr;
    if (m_marker.size() == 1)
        hit = static_cast<const char*>(
            std::memchr(p, m_marker[0], static_cast<std::size_t>(end - p)));
    else if (m_marker.size() > LongestPairedMarker)
        hit = static_cast<const char*>(
            ::memmem(p, text.size() - start, m_marker.data(), m_marker.size()));
    else
        hit = findPair(base, p, end);
    return hit == nullptr ? 0 : static_cast<long>(hit - base) + 1;
}

const char* TextSearch::findPair(const char* textBegin, const char* p, const char* end) const {
    const char* marker = m_marker.data();
    const std::size_t lastAt = m_marker.size() - 1;
    auto matchesAt = [&](const char* at) { return sameBytes(at, marker, lastAt + 1); };
#if defined(__SSE2__)
    constexpr std::ptrdiff_t Block = 32;
    const __m128i first = spread(marker[0]);
    const __m128i last = spread(marker[lastAt]);
    // A block of places reads up to lastAt + Block - 1 bytes past its first,
    // which stays within the text as long as the block's places all lie before end.
    while (end - p >= Block) {
        for (unsigned mask = pairMask(p, lastAt, first, last); mask != 0; mask &= mask - 1) {
            const char* at = p + __builtin_ctz(mask);
            if (matchesAt(at))
                return at;
        }
        p += Block;
    }
    if (p == end)
        return nullptr;
    if (end - textBegin >= Block) {
        // The last places: one more block that ends at `end`, reaching back
        // over places already looked at, whose bits are dropped.
        const char* q = end - Block;
        const auto seen = static_cast<unsigned>(p - q);
        for (unsigned mask = pairMask(q, lastAt, first, last) & (~0u << seen); mask != 0;
             mask &= mask - 1) {
            const char* at = q + __builtin_ctz(mask);
            if (matchesAt(at))
                return at;
        }
        return nullptr;
    }
    // A text too short for a single block.
    for (; p != end; ++p)
        if (p[0] == marker[0] && p[lastAt] == marker[lastAt] && matchesAt(p))
            return p;
    return nullptr;
#else
    (void)textBegin;
    while (p != end) {
        p = static_cast<const char*>(std::memchr(p, marker[0], static_cast<std::size_t>(end - p)));
        if (p == nullptr)
            return nullptr;
        if (p[lastAt] == marker[lastAt] && matchesAt(p))
            return p;
        ++p;
    }
    return nullptr;
#endif
}

long MarkerInPage::find(long from) {
    from = std::max(from, 1L);
    if (m_absentFrom != 0 && from >= m_absentFrom)
        return 0;
    // Only an occurrence that starts before m_absentFrom is still to be found.
    std::string_view unknown = m_page;
    if (m_absentFrom != 0)
        unknown = unknown.substr(0, static_cast<std::size_t>(m_absentFrom - 1) + length() - 1);
    const long hit = m_search.find(unknown, from);
    if (hit == 0)
        m_absentFrom = from;
    return hit;
}

std::string_view copyBetween(std::string_view text, long from, long to) {
    if (from < 1)
        from = 1;
    auto size = static_cast<long>(text.size());
    if (to > size + 1)
        to = size + 1;
    if (to <= from)
        return {};
    return text.substr(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(to - from));
}

} // namespace kestrel
