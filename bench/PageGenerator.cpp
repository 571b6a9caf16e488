/*
 * Builds synthetic HTML pages for the benchmarks that are the same bytes for the same arguments:
 * dense proxy tables, articles with a few one-row tables strewn through them, and a table laid out
 * another way. Each generator seeds its own Random with a fixed number, appends a head, then rows
 * or text blocks until text plus tail reaches about approxBytes, then the tail. GeneratedPage's
 * counters rise as rows are written. appendRows serves both table generators and takes the row
 * writer as a template argument, so only the row layout differs between them.
 */
#include "PageGenerator.h"

#include "BenchRandom.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace kestrel::bench {
namespace {

constexpr std::array<std::string_view, 12> Ports = {
    "80", "81", "443", "1080", "3128", "4145", "8000", "8080", "8081", "8118", "8888", "9050",
};

constexpr std::array<std::string_view, 10> Countries = {
    "US", "DE", "RU", "UA", "NL", "FR", "BR", "IN", "CN", "GB",
};

constexpr std::array<std::string_view, 4> Levels = {
    "elite",
    "anonymous",
    "transparent",
    "high anonymous",
};

void appendAddress(std::string& out, std::uint32_t address) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((address >> shift) & 0xFF);
        if (shift > 0)
            out += '.';
    }
}

// One row: <tr><td>host</td><td>port</td><td>..</td><td>..</td></tr>
void appendRow(std::string& out, Random& random, std::uint32_t address) {
    // Every cell boundary reuses RowHostEnd and only the last cell closes with RowPortEnd, so
    // reading from RowHostBegin gives the host, then the port, then two more cells.
    out += RowHostBegin;
    appendAddress(out, address);
    out += RowHostEnd;
    out += Ports[random.between(0, Ports.size() - 1)];
    out += RowHostEnd;
    out += Countries[random.between(0, Countries.size() - 1)];
    out += RowHostEnd;
    out += Levels[random.between(0, Levels.size() - 1)];
    out += RowPortEnd;
    out += "</tr>\n";
}

// Multiplying by an odd number and adding a constant is a bijection on 32-bit
// numbers: every row gets its own address, and neighbouring rows look unrelated.
std::uint32_t addressOfRow(std::size_t row) {
    return static_cast<std::uint32_t>(row) * 0x9E3779B1u + 0x0A000001u;
}

constexpr std::array<std::string_view, 48> Words = {
    "the",
    "of",
    "and",
    "to",
    "in",
    "is",
    "that",
    "for",
    "it",
    "as",
    "with",
    "was",
    "on",
    "be",
    "at",
    "by",
    "this",
    "from",
    "or",
    "which",
    "have",
    "an",
    "are",
    "not",
    "server",
    "connection",
    "network",
    "traffic",
    "address",
    "settings",
    "browser",
    "request",
    "response",
    "page",
    "list",
    "update",
    "available",
    "anonymous",
    "country",
    "speed",
    "checked",
    "minutes",
    "\xEF\xF0\xEE\xEA\xF1\xE8",             // proxies
    "\xF1\xEF\xE8\xF1\xEE\xEA",             // list
    "\xF1\xE5\xF0\xE2\xE5\xF0",             // server
    "\xE1\xE5\xF1\xEF\xEB\xE0\xF2\xED\xEE", // for free
    "\xEE\xE1\xED\xEE\xE2\xEB\xE5\xED\xEE", // updated
    "\xE0\xED\xEE\xED\xE8\xEC\xED\xFB\xE9", // anonymous
};

void appendWords(std::string& out, Random& random, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        // Every word but the first gets a separator, and about one in twelve of those is a comma.
        if (i > 0)
            out += random.oneIn(12) ? ", " : " ";
        std::string_view word = Words[random.between(0, Words.size() - 1)];
        // Only an ASCII lowercase first letter is capitalised; a word starting with a byte outside
        // a to z is written unchanged. Every word in the table is non-empty, so front() is
        // defined.
        if (i == 0 && word.front() >= 'a' && word.front() <= 'z') {
            out += static_cast<char>(word.front() - 'a' + 'A');
            word.remove_prefix(1);
        }
        out += word;
    }
}

// One block of article text; none holds a row marker.
void appendBlock(std::string& out, Random& random, std::size_t block) {
    // Value 0 gives a heading, 1 a list of links, 2 a dated note, and every other value a
    // paragraph.
    switch (random.between(0, 9)) {
    case 0:
        out += "<h2 class=\"section\">";
        appendWords(out, random, random.between(2, 6));
        out += "</h2>\n";
        break;
    case 1:
        out += "<ul class=\"links\">\n";
        for (std::size_t item = random.between(2, 6); item > 0; --item) {
            out += "  <li><a href=\"/articles/";
            // The block and item numbers make each link's path differ across the page.
            out += std::to_string(block);
            out += '-';
            out += std::to_string(item);
            out += ".html\" title=\"";
            appendWords(out, random, 3);
            out += "\">";
            appendWords(out, random, random.between(2, 5));
            out += "</a></li>\n";
        }
        out += "</ul>\n";
        break;
    case 2:
        out += "<div class=\"note\"><span class=\"date\">2025-12-";
        out += std::to_string(random.between(10, 28));
        out += "</span> ";
        appendWords(out, random, random.between(10, 30));
        out += ".</div>\n";
        break;
    default:
        out += "<p>";
        appendWords(out, random, random.between(30, 120));
        if (random.oneIn(3)) {
            out += " <a href=\"https://www.example.org/read?id=";
            out += std::to_string(random.next() % 100000);
            out += "&amp;lang=en\">";
            appendWords(out, random, random.between(1, 4));
            out += "</a>";
        }
        out += ".<br>\n";
        appendWords(out, random, random.between(10, 60));
        out += ".</p>\n";
        break;
    }
}

// A one-row table in the middle of an article.
void appendTable(GeneratedPage& page, Random& random) {
    page.text += "<table class=\"found\">";
    // page.rows is the number of tables written so far, so each table gets an address no earlier
    // table had; that is why rows and entries both rise by one.
    appendRow(page.text, random, addressOfRow(page.rows));
    page.text += "</table>\n";
    ++page.rows;
    ++page.entries;
}

// <tr class="proxyList1"><th><a href="/ip/host">host</a></td><th>port</td><th>..</th></tr>
void appendRowLackingSkipAndPortBegin(std::string& out, Random& random, std::uint32_t address) {
    // The host is written twice, in the link and as its text, and the row opens with a class and
    // th cells instead of RowHostBegin.
    out += random.oneIn(2) ? "<tr class=\"proxyList1\"><th><a href=\"/ip/"
                           : "<tr class=\"proxyList2\"><th><a href=\"/ip/";
    appendAddress(out, address);
    out += "\">";
    appendAddress(out, address);
    out += "</a></td><th>";
    out += Ports[random.between(0, Ports.size() - 1)];
    out += "</td><th>";
    out += Countries[random.between(0, Countries.size() - 1)];
    out += "</th></tr>\n";
}

// Rows until the page with its tail is about approxBytes long. With
// addressPool 0 no two rows have the same address; otherwise each row takes
// one of addressPool addresses at random and, as the port is part of an
// entry, the port that address first came with.
template <typename AppendRow>
void appendRows(GeneratedPage& page, std::size_t approxBytes, std::size_t tailSize,
                std::size_t addressPool, Random& random, AppendRow appendRow) {
    // Marks which pool addresses have appeared, so entries counts each one once; empty when
    // addressPool is 0.
    std::vector<bool> used(addressPool, false);
    // Stops as soon as text plus tail reaches approxBytes, so the finished page overshoots by less
    // than one row.
    while (page.text.size() + tailSize < approxBytes) {
        if (addressPool == 0) {
            appendRow(page.text, random, addressOfRow(page.rows));
            ++page.entries;
        } else {
            const std::size_t pick = random.between(0, addressPool - 1);
            // Seeding by the pick makes a row's port, country and level depend on its address
            // alone, so a repeated address repeats its whole entry; the shared random only chooses
            // which address comes next.
            Random rowRandom(pick);
            appendRow(page.text, rowRandom, addressOfRow(pick));
            if (!used[pick]) {
                used[pick] = true;
                ++page.entries;
            }
        }
        // Counts every row, repeats included, while entries counts only an address's first row.
        ++page.rows;
    }
}

} // namespace

GeneratedPage generatePageLackingSkipAndPortBegin(std::size_t approxBytes,
                                                  std::size_t addressPool) {
    constexpr std::string_view Head = "<html><body>\n<table>\n";
    constexpr std::string_view Tail = "</table>\n</body></html>\n";

    GeneratedPage page;
    // The extra 256 bytes hold the last row's overshoot and the tail without a reallocation.
    page.text.reserve(approxBytes + 256);
    page.text += Head;
    Random random(20251213);
    appendRows(page, approxBytes, Tail.size(), addressPool, random,
               appendRowLackingSkipAndPortBegin);
    page.text += Tail;
    return page;
}

GeneratedPage generateDensePage(std::size_t approxBytes, std::size_t addressPool) {
    constexpr std::string_view Head =
        "<html><head><title>Proxy list</title></head><body>\n<table class=\"proxies\">\n"
        "<tr><th>IP address</th><th>Port</th><th>Country</th><th>Anonymity</th></tr>\n";
    constexpr std::string_view Tail = "</table>\n</body></html>\n";

    GeneratedPage page;
    page.text.reserve(approxBytes + 256);
    page.text += Head;
    Random random(20251210);
    appendRows(page, approxBytes, Tail.size(), addressPool, random, appendRow);
    page.text += Tail;
    return page;
}

GeneratedPage generateSparsePage(std::size_t approxBytes, std::size_t entries) {
    constexpr std::string_view Head =
        "<html><head><title>How proxies work</title></head><body>\n<div class=\"article\">\n";
    constexpr std::string_view Tail = "</div>\n</body></html>\n";

    Random random(20251211);
    // Where the tables go, in bytes from the start, in rising order.
    std::vector<std::size_t> places(entries);
    // Places fall between the end of the head and where the tail would begin; sorting lets one
    // index walk them in the loop below.
    for (std::size_t& place : places)
        place = random.between(Head.size(), approxBytes - Tail.size());
    std::sort(places.begin(), places.end());

    GeneratedPage page;
    // A whole block can pass approxBytes, so more room is reserved than for the table pages.
    page.text.reserve(approxBytes + 4096);
    page.text += Head;
    std::size_t nextPlace = 0;
    for (std::size_t block = 1; page.text.size() + Tail.size() < approxBytes; ++block) {
        appendBlock(page.text, random, block);
        // After each block, every table whose place the text has now passed is written. With
        // places 900 and 950 and a block ending at 1000, both tables come together after that
        // block.
        while (nextPlace < places.size() && places[nextPlace] <= page.text.size()) {
            appendTable(page, random);
            ++nextPlace;
        }
    }
    // A place so close to the end that no block came after it still gets its table.
    for (; nextPlace < places.size(); ++nextPlace) {
        // A table written here lands after the last block and just before the tail.
        appendTable(page, random);
    }
    page.text += Tail;
    return page;
}

} // namespace kestrel::bench
