#pragma once

#include <cstddef>
#include <string_view>

namespace kestrel {

// One marker searched for in a text, positions counted from 1 as the rules
// count them. Markers are made of the bytes that fill every page ("<", "t",
// "d", ">"), so no single byte of one is rare enough to skip on; the marker's
// first and last bytes together are, and they are checked 32 places at a time
// before the whole marker is compared. A marker longer than a few hundred bytes
// goes to a search that stays linear in the text whatever bytes both hold.
class TextSearch {
public:
    explicit TextSearch(std::string_view marker) : m_marker(marker) {}

    bool given() const { return !m_marker.empty(); }
    std::size_t length() const { return m_marker.size(); }

    // The position of the first occurrence that starts at `from` or later and
    // lies wholly within the text; 0 when there is none, for an empty marker,
    // or from beyond the text. A start below 1 counts as 1.
    long find(std::string_view text, long from) const;

private:
    // The first place in [p, end) where the marker starts, or nullptr; the
    // marker, two bytes or longer, fits wholly before `textEnd` from each of
    // those places, and nothing at or past `textEnd` is read.
    const char* findPair(const char* textBegin, const char* p, const char* end) const;

    std::string_view m_marker;
};

// One marker looked for in one page again and again as a scan moves through
// it. A marker missing from some position on is missing from every later one
// too, so that part of the page is read for it once: a scan that asked again
// for each entry would read the rest of the page each time.
class MarkerInPage {
public:
    MarkerInPage(std::string_view marker, std::string_view page) : m_search(marker), m_page(page) {}

    bool given() const { return m_search.given(); }
    std::size_t length() const { return m_search.length(); }

    // As TextSearch::find in the page.
    long find(long from);

private:
    TextSearch m_search;
    std::string_view m_page;
    long m_absentFrom = 0; // the marker starts nowhere from here on; 0 while not known
};

// The characters from position `from` up to but not including position
// `to`; a start below 1 counts as 1, and what lies beyond the text is left out.
std::string_view copyBetween(std::string_view text, long from, long to);

} // namespace kestrel
