/*
 * Builds a synthetic site list as one string, site after site, from a single seeded Random, so the
 * same size always yields the same bytes. generateSiteList writes the XML declaration and root
 * element, then calls appendSite until the text nears the requested size, and closes the root.
 * Each appendSite call draws, in a fixed order, an optional comment, a name, attributes, one
 * marker set written through appendElement, and either a numbered pages element or pages listed
 * one by one. All draws share one random stream, so adding, removing or reordering a draw changes
 * every later site.
 */
#include "SiteListGenerator.h"

#include "BenchRandom.h"

#include <array>
#include <string_view>

namespace kestrel::bench {
namespace {

// Every line break uses CR LF, matching the line ends in Head and Tail.
constexpr std::string_view Eol = "\r\n";

// Words for site names: Latin ones and windows-1251 Cyrillic ones.
constexpr std::array<std::string_view, 16> Words = {
    "Proxy",
    "List",
    "Free",
    "Fast",
    "Anonymous",
    "Servers",
    "Daily",
    "Fresh",
    "\xCF\xF0\xEE\xEA\xF1\xE8",                 // proxies
    "\xD1\xEF\xE8\xF1\xEE\xEA",                 // list
    "\xC1\xE5\xF1\xEF\xEB\xE0\xF2\xED\xFB\xE5", // free
    "\xD1\xE2\xE5\xE6\xE8\xE5",                 // fresh
    "\xC0\xED\xEE\xED\xE8\xEC\xED\xFB\xE5",     // anonymous
    "\xD1\xE5\xF0\xE2\xE5\xF0\xE0",             // servers
    "Tom &amp; Jerry",
    "&#65;&#66;&#67;",
};

// Comments as people leave them in hand-kept lists.
constexpr std::array<std::string_view, 5> Comments = {
    "<!-- checked by hand -->",
    "<!-- the site moved its list to a new table -->",
    "<!-- \xED\xE5 \xF0\xE0\xE1\xEE\xF2\xE0\xE5\xF2 -->", // not working
    "<!-- pages: see the numbered ones below -->",
    "<!-- TODO: the port column is sometimes empty -->",
};

// One marker pair in the forms the real lists use: escaped text or CDATA.
struct Markers {
    std::string_view hostListBegin;
    std::string_view hostListEnd;
    std::string_view hostBegin;
    std::string_view hostEnd;
    std::string_view portBegin;
    std::string_view portEnd;
};

// The entries mix entity-escaped text and CDATA; the third has an empty hostBegin, which
// appendElement writes as an empty element.
constexpr std::array<Markers, 4> MarkerSets = {{
    {"&lt;table class=&quot;proxy&quot;&gt;", "&lt;/table&gt;", "<![CDATA[<tr><td>]]>",
     "&lt;/td&gt;", "&lt;td&gt;", "&lt;/td&gt;"},
    {"<![CDATA[<table id=\"list\" cellspacing=\"0\">]]>", "<![CDATA[</table>]]>",
     "&lt;tr class=&quot;row&quot;&gt;&lt;td&gt;", "&lt;/td&gt;",
     "&lt;td class=&quot;port&quot;&gt;", "&lt;/td&gt;"},
    {"&lt;pre&gt;", "&lt;/pre&gt;", "", ":", ":", "<![CDATA[\r\n]]>"},
    {"&lt;div class=&apos;list&apos;&gt;", "&lt;/div&gt;", "&lt;span&gt;", "&lt;/span&gt;",
     "&lt;b&gt;", "&lt;/b&gt;"},
}};

// The trailing site number keeps names distinct when the words repeat; for example, two words for
// site 7 give something like "Fast List 7".
void appendName(std::string& out, Random& random, std::size_t site) {
    const std::size_t words = random.between(1, 3);
    for (std::size_t i = 0; i < words; ++i) {
        if (i > 0)
            out += ' ';
        out += Words[random.between(0, Words.size() - 1)];
    }
    out += ' ';
    out += std::to_string(site);
}

// Empty text gives a self-closing element such as <HostBegin/>; any other text is copied
// unescaped, so it must already be valid XML content.
void appendElement(std::string& out, std::string_view name, std::string_view text) {
    out += "\t\t<";
    out += name;
    if (text.empty()) {
        out += "/>";
    } else {
        out += '>';
        out += text;
        out += "</";
        out += name;
        out += '>';
    }
    out += Eol;
}

void appendSite(std::string& out, Random& random, std::size_t site) {
    // The optional comment is drawn before the site's own draws, so it sits just above its
    // proxysite element.
    if (random.oneIn(40)) {
        out += '\t';
        out += Comments[random.between(0, Comments.size() - 1)];
        out += Eol;
    }

    out += "\t<proxysite name=\"";
    appendName(out, random, site);
    out += "\" host=\"www.site";
    out += std::to_string(site);
    out += ".example\" processing=\"";
    out += random.oneIn(6) ? "custom" : "std";
    out += '"';
    if (random.oneIn(8))
        out += " enabled=\"0\"";
    out += '>';
    out += Eol;

    const Markers& markers = MarkerSets[random.between(0, MarkerSets.size() - 1)];
    appendElement(out, "HostListBegin", markers.hostListBegin);
    appendElement(out, "HostListEnd", markers.hostListEnd);
    appendElement(out, "HostBegin", markers.hostBegin);
    appendElement(out, "HostEnd", markers.hostEnd);
    appendElement(out, "PortBegin", markers.portBegin);
    appendElement(out, "PortEnd", markers.portEnd);
    appendElement(out, "SkipChars", std::to_string(random.between(0, 3)));

    // Numbered pages are written as a single self-closing pages element, while listed pages each
    // get a page element.
    if (random.between(0, 9) < 4) {
        // Numbered pages.
        out += "\t\t<pages autonum=\"1\" min=\"1\" max=\"";
        out += std::to_string(random.between(2, 60));
        out += "\" url=\"/proxy/";
        // The ampersand is written as &amp; because the URL sits inside an attribute value.
        out += random.oneIn(2) ? "%d.htm" : "list.php?page=%d&amp;sort=time";
        out += "\"/>";
        out += Eol;
    } else {
        // Pages listed one by one.
        out += "\t\t<pages>";
        out += Eol;
        const std::size_t pages = random.oneIn(5) ? random.between(10, 40) : random.between(2, 9);
        for (std::size_t page = 1; page <= pages; ++page) {
            out += "\t\t\t<page name=\"";
            if (random.oneIn(7)) {
                out += "\xD1\xF2\xF0\xE0\xED\xE8\xF6\xE0 "; // page
            } else {
                out += "Page ";
            }
            out += std::to_string(page);
            out += "\" url=\"/list";
            out += std::to_string(page);
            out += ".htm\"/>";
            out += Eol;
        }
        out += "\t\t</pages>";
        out += Eol;
    }

    out += "\t</proxysite>";
    out += Eol;
}

} // namespace

std::string generateSiteList(std::size_t approxBytes) {
    constexpr std::string_view Head = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n"
                                      "<proxysites compatible=\"1\" update=\"2025-12-09\">\r\n";
    constexpr std::string_view Tail = "</proxysites>\r\n";

    std::string out;
    // The extra 4096 bytes leave room for the last site, which can run past approxBytes; a longer
    // site still fits, because the string simply grows.
    out.reserve(approxBytes + 4096);
    out += Head;
    // A fixed seed makes the output depend on approxBytes alone.
    Random random(20251209);
    // A site is added only while Head, the sites so far and Tail come to less than approxBytes;
    // with approxBytes of 0, the result is Head followed by Tail.
    for (std::size_t site = 1; out.size() + Tail.size() < approxBytes; ++site)
        appendSite(out, random, site);
    out += Tail;
    return out;
}

} // namespace kestrel::bench
