#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrel::bench {

// The markers both generated pages are read with: a proxy table's rows.
inline constexpr std::string_view RowHostBegin = "<tr><td>";
inline constexpr std::string_view RowHostEnd = "</td><td>";
inline constexpr std::string_view RowPortEnd = "</td>";

// A byte no generated page holds, for a memchr that has to read every byte.
inline constexpr char AbsentByte = '\x01';

struct GeneratedPage {
    std::string text;
    std::size_t rows = 0;    // rows the markers find
    std::size_t entries = 0; // different host:port entries among them
};

// A proxy list page of about approxBytes bytes: a table row every 62 to 81
// bytes. With addressPool 0 no two rows have the same address; otherwise each
// row takes one of addressPool addresses at random. The same arguments always
// give the same bytes.
GeneratedPage generateDensePage(std::size_t approxBytes, std::size_t addressPool = 0);

// About approxBytes bytes of an article page (paragraphs, links, lists, some
// windows-1251 Cyrillic) with `entries` one-row tables strewn through it; the
// rest of the page holds none of the row markers.
GeneratedPage generateSparsePage(std::size_t approxBytes, std::size_t entries);

// About approxBytes bytes of a page laid out as Proxy-Listen.de's table, whose
// rows lack the link the site's rule skips to (HostSkip) and the cell it
// expects before the port (PortBegin): the rule still takes an entry from
// each row. The rows' addresses are drawn as for a dense page.
GeneratedPage generatePageLackingSkipAndPortBegin(std::size_t approxBytes, std::size_t addressPool);

} // namespace kestrel::bench
