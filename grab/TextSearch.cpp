#include "TextSearch.h"

#include <array>
#include <cstring>

namespace kestrel {
namespace {

// How common a byte is in web pages and text lists, roughly: lower is rarer.
// Markup, digits, letters and blanks are everywhere; punctuation that markup
// uses less is rarer; anything else rarer still.
constexpr std::array<unsigned char, 256> makeFrequency() {
    std::array<unsigned char, 256> frequency{};
    frequency.fill(10);
    for (unsigned c = 'a'; c <= 'z'; ++c)
        frequency[c] = 200;
    for (unsigned c : {'e', 't', 'a', 'o', 'i', 'n', 's', 'r', 'd', 'l'})
        frequency[c] = 230;
    for (unsigned c = 'A'; c <= 'Z'; ++c)
        frequency[c] = 120;
    for (unsigned c = '0'; c <= '9'; ++c)
        frequency[c] = 210;
    for (unsigned c : {' ', '<', '>', '"', '=', '/', '\n', '\r', '\t', '.'})
        frequency[c] = 250;
    for (unsigned c : {':', ';', '-', '_', ',', '\'', '(', ')', '#', '&'})
        frequency[c] = 90;
    return frequency;
}

constexpr std::array<unsigned char, 256> Frequency = makeFrequency();

} // namespace

TextSearch::TextSearch(std::string_view marker) : m_marker(marker), m_rare(0) {
    for (std::size_t i = 1; i < marker.size(); ++i)
        if (Frequency[static_cast<unsigned char>(marker[i])] <
            Frequency[static_cast<unsigned char>(marker[m_rare])])
            m_rare = i;
}

long TextSearch::find(std::string_view text, long from) const {
    if (m_marker.empty())
        return 0;
    if (from < 1)
        from = 1;
    auto start = static_cast<std::size_t>(from - 1);
    if (start >= text.size() || text.size() - start < m_marker.size())
        return 0;
    // The rare byte can only stand where a whole marker fits around it.
    const char* base = text.data();
    const char* p = base + start + m_rare;
    const char* last = base + text.size() - m_marker.size() + m_rare;
    const char rare = m_marker[m_rare];
    while (p <= last) {
        p = static_cast<const char*>(std::memchr(p, rare, static_cast<std::size_t>(last - p) + 1));
        if (p == nullptr)
            return 0;
        const char* candidate = p - m_rare;
        if (std::memcmp(candidate, m_marker.data(), m_marker.size()) == 0)
            return static_cast<long>(candidate - base) + 1;
        ++p;
    }
    return 0;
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
