#pragma once

#include <cstddef>
#include <string_view>

namespace kestrel {

// One marker searched for in a text, positions counted from 1 as the rules
// count them. The marker's rarest byte (by how often bytes occur in web
// pages) is looked for first with memchr, so a marker that rarely occurs
// costs little more than memchr over the text.
class TextSearch {
public:
    explicit TextSearch(std::string_view marker);

    bool given() const { return !m_marker.empty(); }
    std::size_t length() const { return m_marker.size(); }

    // The position of the first occurrence that starts at `from` or later and
    // lies wholly within the text; 0 when there is none, for an empty marker,
    // or from beyond the text. A start below 1 counts as 1.
    long find(std::string_view text, long from) const;

private:
    std::string_view m_marker;
    std::size_t m_rare; // index in the marker of its rarest byte
};

// The characters from position `from` up to but not including position
// `to`; a start below 1 counts as 1, and what lies beyond the text is left out.
std::string_view copyBetween(std::string_view text, long from, long to);

} // namespace kestrel
