/*
 * Pins down how ExtractAddresses turns a page's text into entries, and how ResultList keeps them.
 * Rules mirrors the marker fields of tMarkerRules. extract copies a Rules either into the site or
 * into a page marked Unique, runs the extraction with the chosen processing kind, and returns the
 * found flag with the list's entries in order. Many cases hold odd results as the scan gives them
 * today, such as a lost character, a reach before the text or an empty entry, so a change to the
 * scan shows up here. The ResultList tests cover letter-case repeats, growth and clearing.
 */
#include "grab/AddressExtractor.h"

#include <gtest/gtest.h>

namespace kestrel {
namespace {

using Entries = std::vector<std::string>;

// Field order matches the brace lists in the cases: HostListBegin, HostListEnd, HostBegin,
// HostEnd, HostSkip, PortBegin, PortEnd. SkipChars and PortInHost are set afterwards where a case
// needs them.
struct Rules {
    std::string HostListBegin, HostListEnd, HostBegin, HostEnd, HostSkip, PortBegin, PortEnd;
    std::int32_t SkipChars = 0;
    bool PortInHost = false;
};

void apply(const Rules& r, tMarkerRules& into) {
    into.HostListBegin = r.HostListBegin;
    into.HostListEnd = r.HostListEnd;
    into.HostBegin = r.HostBegin;
    into.HostEnd = r.HostEnd;
    into.HostSkip = r.HostSkip;
    into.PortBegin = r.PortBegin;
    into.PortEnd = r.PortEnd;
    into.SkipChars = r.SkipChars;
    into.PortInHost = r.PortInHost;
}

struct Extraction {
    bool found;
    Entries entries;
};

// Runs the rules as the site's, or as the page's own.
Extraction extract(const Rules& rules, bool pageRules, std::string_view text,
                   std::int32_t processing = ProcessingStd) {
    // The processing kind picks the reading: ProcessingTxt reads line by line, ProcessingNone
    // gives nothing, and any other kind reads by the markers.
    tProxySite site;
    site.Processing = processing;
    tProxyPage page("page", "/");
    // Unique is what makes the scan use the page's own rules. Both tProxyPage and tProxySite
    // convert to tMarkerRules&, so one apply fills whichever is chosen.
    page.Unique = pageRules;
    apply(rules, pageRules ? static_cast<tMarkerRules&>(page) : site);
    ResultList results;
    bool found = ExtractAddresses(text, site, page, results);
    return {found, results.entries()};
}

TEST(AddressExtractor, GivesTheWorkedExamplesEntries) {
    // Two ip=/port= pairs sit between LIST and END. The third pair after END is never taken.
    const Rules list{"LIST", "END", "ip=", ";", "", "port=", ";"};
    const std::string listText =
        "xxLIST ip=10.0.0.1;port=80;ip=10.0.0.2;port=81;END ip=10.0.0.9;port=1;";
    const Rules noPortBegin{"", "", "ip=", ":", "", "", ";"};
    // With PortInHost the host text up to ';' already holds the port, so each entry is that text
    // alone.
    Rules portInHost{"", "", "ip=", ";", "", "", ""};
    portInHost.PortInHost = true;
    // SkipChars 2 passes the "##" after "row"; the host runs to '/' and the port lies between 'p'
    // and '.'.
    Rules skip{"", "", "row", "/", "", "p", "."};
    skip.SkipChars = 2;
    struct Case {
        const char* what;
        Rules rules;
        bool pageRules;
        std::string text;
        Entries entries;
    };
    const Case cases[] = {
        {"list markers, site rules", list, false, listText, {"10.0.0.1:80", "10.0.0.2:81"}},
        {"list markers, page rules", list, true, listText, {"10.0.0.1:80", "10.0.0.2:81"}},
        {"no PortBegin, site rules", noPortBegin, false, "ip=10.0.0.1:80;", {"10.0.0.1:80"}},
        {"no PortBegin, page rules", noPortBegin, true, "ip=10.0.0.1:80;", {"10.0.0.1::80"}},
        {"port in host",
         portInHost,
         false,
         "ip=10.0.0.1:81;ip=10.0.0.2:80;",
         {"10.0.0.1:81", "10.0.0.2:80"}},
        {"skipped characters", skip, false, "row##10.0.0.5/p81.", {"10.0.0.5:81"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Extraction got = extract(c.rules, c.pageRules, c.text);
        EXPECT_TRUE(got.found);
        EXPECT_EQ(got.entries, c.entries);
    }
}

TEST(AddressExtractor, ReadsPlainListsLineByLine) {
    struct Case {
        std::string text;
        bool found;
        Entries entries;
    };
    // The first and last cases show the essentials: lines may end in \r, \n or \r\n; blanks and
    // tabs around an entry are dropped, as are empty lines; letter-case repeats keep the first
    // spelling. Blank-only text still counts as found, while text that begins with a NUL byte is
    // not found.
    const Case cases[] = {
        {" 10.0.0.1:80\r\n\r\n10.0.0.2:81\t", true, {"10.0.0.1:80", "10.0.0.2:81"}},
        {"a\rb\nc\r\nd", true, {"a", "b", "c", "d"}},
        {"x", true, {"x"}},
        {" ", true, {}},
        {"\r\n \r\n\t", true, {}},
        {"a:1\nb:2\0c:3\nd:4", true, {"a:1", "b:2"}},
        {std::string("\0a:1", 4), false, {}},
        {"A:1\na:1\nA:1", true, {"A:1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // HostListBegin "ignored" appears in no text, so any use of markers would find nothing;
        // the entries show the txt reading never looks at them.
        Extraction got = extract({"ignored", "", "", "", "", "", ""}, false, c.text, ProcessingTxt);
        EXPECT_EQ(got.found, c.found);
        EXPECT_EQ(got.entries, c.entries);
    }
}

TEST(AddressExtractor, FollowsTheScansEdgesAsTheyStand) {
    const Rules tags{"", "", "<td>", "</td>", "", "<td>", "</td>"};
    struct Case {
        const char* what;
        Rules rules;
        std::string text;
        bool found;
        Entries entries;
    };
    Rules noHostBegin{"", "", "", ":", "", "", ";"};
    Rules negativeSkip{"", "", "@", "#", "", "", ";"};
    negativeSkip.SkipChars = -3;
    Rules listBeginTight{"[", "", "", ":", "", "", ";"};
    Rules endBeforeBegin{"B", "E", "", ":", "", "", ";"};
    Rules hostSkip{"", "", "<tr>", "</b>", "<b>", "<", ">"};
    Rules noHostEnd{"", "", "ip=", "", "", "", ";"};
    Rules noPortEnd{"", "", "ip=", ";", "", "", ""};
    // Worked readings: values are not trimmed, so " 80 " keeps its blanks. Without HostBegin the
    // next host starts at the previous PortEnd, so ';' leads the second entry. One character after
    // "[" is dropped. An E before B does not end the list, but the one after the first entry does.
    // A skip of -3 from just after '@' still yields the host from '@' onward. An empty HostEnd or
    // PortEnd finds nothing at all.
    const Case cases[] = {
        {"one character is never scanned", noHostBegin, "x", false, {}},
        {"markup between markers is kept",
         tags,
         "<td>1.2.3.4</td><td> 80 </td><td>5.6.7.8</td><td>8080</td>",
         true,
         {"1.2.3.4: 80 ", "5.6.7.8:8080"}},
        {"no HostBegin: hosts follow one another",
         noHostBegin,
         "1.1.1.1:1;2.2.2.2:2;",
         true,
         {"1.1.1.1:1", ";2.2.2.2:2"}},
        {"the character after HostListBegin is lost",
         listBeginTight,
         "[1.1.1.1:1;",
         true,
         {".1.1.1:1"}},
        {"HostListEnd before HostListBegin does not count",
         endBeforeBegin,
         "E B 1.1.1.1:1;E 2.2.2.2:2;",
         true,
         {"1.1.1.1:1"}},
        {"a negative skip reaches back before the text",
         negativeSkip,
         "@1.2#80;",
         true,
         {"@1.2:80"}},
        {"HostSkip moves the start",
         hostSkip,
         "<tr><i>x</i><b>9.9.9.9</b><3128>",
         true,
         {"9.9.9.9:3128"}},
        {"no HostEnd finds nothing", noHostEnd, "ip=1.1.1.1;80;", false, {}},
        {"no PortEnd finds nothing", noPortEnd, "ip=1.1.1.1;80;", false, {}},
        {"markers nowhere", tags, "no table here", false, {}},
    };
    // Every case here reads by the site's rules.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Extraction got = extract(c.rules, false, c.text);
        EXPECT_EQ(got.found, c.found);
        EXPECT_EQ(got.entries, c.entries);
    }
}

// With a page's own rules the scan goes on at HostEnd, so rules without
// HostBegin start the next round where this one began. The scan offers that
// round's entry once, then stops where it would have repeated itself.
TEST(AddressExtractor, AScanThatCannotMoveOnEnds) {
    // The second round begins where the first did and gives an empty entry, after which the scan
    // stops.
    Rules portInHost{"", "", "", ";", "", "", ""};
    portInHost.PortInHost = true;
    Extraction own = extract(portInHost, true, "1.1.1.1:1;2.2.2.2:2;");
    EXPECT_TRUE(own.found);
    EXPECT_EQ(own.entries, Entries({"1.1.1.1:1", ""}));

    Rules sameMarker{"", "", "", ";", "", "", ";"};
    Extraction repeated = extract(sameMarker, true, "1.1.1.1;80;");
    EXPECT_TRUE(repeated.found);
    EXPECT_EQ(repeated.entries, Entries({"1.1.1.1:", ":"}));
}

// Pages that lack one marker or another, each read by the same markers as
// the site's rules, as a page's own, with a skip that reaches back before
// HostBegin, and with the port in the host. A marker missing from part of a
// page is looked for there once only, which must change no entry: each row
// holds what the scan gave before it remembered where a marker was missing.
TEST(AddressExtractor, PagesLackingAMarkerGiveTheSameEntries) {
    // Rows read <tr>x<a>HOST</a><td>PORT</td> between LIST and END. portInHost drops the port
    // markers, so its entries are hosts alone.
    const Rules site{"LIST", "END", "<tr>", "</a>", "<a>", "<td>", "</td>"};
    Rules reachBack = site;
    // The table shows this reach back changes only rows read without HostSkip. Those rows then
    // begin with "<tr>"; later rows also carry "> ", the tail of the row before.
    reachBack.SkipChars = -6;
    Rules portInHost{"LIST", "END", "<tr>", "</a>", "<a>", "", ""};
    portInHost.PortInHost = true;
    struct Case {
        const char* what;
        std::string text;
        Entries bySite, byPage, byReachingBack, byPortInHost;
    };
    const Case cases[] = {
        {
            "every marker",
            "head LIST <tr>x<a>1.1.1.1</a><td>80</td> <tr>x<a>2.2.2.2</a><td>81</td> "
            "<tr>x<a>3.3.3.3</a><td>82</td> END <tr>x<a>9.9.9.9</a><td>99</td>",
            {"1.1.1.1:80", "2.2.2.2:81", "3.3.3.3:82"},
            {"1.1.1.1:80", "2.2.2.2:81", "3.3.3.3:82"},
            {"1.1.1.1:80", "2.2.2.2:81", "3.3.3.3:82"},
            {"1.1.1.1", "2.2.2.2", "3.3.3.3"},
        },
        {
            "no HostListBegin",
            "head <tr>x<a>1.1.1.1</a><td>80</td> <tr>x<a>2.2.2.2</a><td>81</td> "
            "<tr>x<a>3.3.3.3</a><td>82</td> END <tr>x<a>9.9.9.9</a><td>99</td>",
            {"1.1.1.1:80", "2.2.2.2:81", "3.3.3.3:82"},
            {"1.1.1.1:80", "2.2.2.2:81", "3.3.3.3:82"},
            {"1.1.1.1:80", "2.2.2.2:81", "3.3.3.3:82"},
            {"1.1.1.1", "2.2.2.2", "3.3.3.3"},
        },
        {
            "no HostListEnd",
            "head LIST <tr>x<a>1.1.1.1</a><td>80</td> <tr>x<a>2.2.2.2</a><td>81</td> "
            "<tr>x<a>3.3.3.3</a><td>82</td> <tr>x<a>9.9.9.9</a><td>99</td>",
            {"1.1.1.1:80", "2.2.2.2:81", "3.3.3.3:82", "9.9.9.9:99"},
            {"1.1.1.1:80", "2.2.2.2:81", "3.3.3.3:82", "9.9.9.9:99"},
            {"1.1.1.1:80", "2.2.2.2:81", "3.3.3.3:82", "9.9.9.9:99"},
            {"1.1.1.1", "2.2.2.2", "3.3.3.3", "9.9.9.9"},
        },
        {
            "no HostSkip",
            "head LIST <tr>x1.1.1.1</a><td>80</td> <tr>x2.2.2.2</a><td>81</td> "
            "<tr>x3.3.3.3</a><td>82</td> END ",
            {"x1.1.1.1:80", "x2.2.2.2:81", "x3.3.3.3:82"},
            {"x1.1.1.1:80", "x2.2.2.2:81", "x3.3.3.3:82"},
            {"<tr>x1.1.1.1:80", "> <tr>x2.2.2.2:81", "> <tr>x3.3.3.3:82"},
            {"x1.1.1.1", "x2.2.2.2", "x3.3.3.3"},
        },
        {
            "HostSkip in the last row only",
            "head LIST <tr>x1.1.1.1</a><td>80</td> <tr>x2.2.2.2</a><td>81</td> "
            "<tr>x<a>3.3.3.3</a><td>82</td> END ",
            {"3.3.3.3:82"},
            {"3.3.3.3:82"},
            {"3.3.3.3:82"},
            {"3.3.3.3"},
        },
        {
            "HostSkip in the first row only",
            "head LIST <tr>x<a>1.1.1.1</a><td>80</td> <tr>x2.2.2.2</a><td>81</td> "
            "<tr>x3.3.3.3</a><td>82</td> END ",
            {"1.1.1.1:80", "x2.2.2.2:81", "x3.3.3.3:82"},
            {"1.1.1.1:80", "x2.2.2.2:81", "x3.3.3.3:82"},
            {"1.1.1.1:80", "> <tr>x2.2.2.2:81", "> <tr>x3.3.3.3:82"},
            {"1.1.1.1", "x2.2.2.2", "x3.3.3.3"},
        },
        {
            "no PortBegin",
            "head LIST <tr>x<a>1.1.1.1</a> 80</td> <tr>x<a>2.2.2.2</a> 81</td> <tr>x<a>3.3.3.3</a> "
            "82</td> END ",
            {"1.1.1.1: 80", "2.2.2.2: 81", "3.3.3.3: 82"},
            {"1.1.1.1:</a> 80", "2.2.2.2:</a> 81", "3.3.3.3:</a> 82"},
            {"1.1.1.1: 80", "2.2.2.2: 81", "3.3.3.3: 82"},
            {"1.1.1.1", "2.2.2.2", "3.3.3.3"},
        },
        {
            "PortBegin in the last row only",
            "head LIST <tr>x<a>1.1.1.1</a> 80</td> <tr>x<a>2.2.2.2</a> 81</td> "
            "<tr>x<a>3.3.3.3</a><td>82</td> END ",
            {"1.1.1.1:82"},
            {"1.1.1.1:82"},
            {"1.1.1.1:82"},
            {"1.1.1.1", "2.2.2.2", "3.3.3.3"},
        },
        {
            "PortBegin in the first row only",
            "head LIST <tr>x<a>1.1.1.1</a><td>80</td> <tr>x<a>2.2.2.2</a> 81</td> "
            "<tr>x<a>3.3.3.3</a> 82</td> END ",
            {"1.1.1.1:80", "2.2.2.2: 81", "3.3.3.3: 82"},
            {"1.1.1.1:80", "2.2.2.2:</a> 81", "3.3.3.3:</a> 82"},
            {"1.1.1.1:80", "2.2.2.2: 81", "3.3.3.3: 82"},
            {"1.1.1.1", "2.2.2.2", "3.3.3.3"},
        },
        {
            "no HostSkip nor PortBegin",
            "head LIST <tr>x1.1.1.1</a> 80</td> <tr>x2.2.2.2</a> 81</td> <tr>x3.3.3.3</a> 82</td> "
            "END ",
            {"x1.1.1.1: 80", "x2.2.2.2: 81", "x3.3.3.3: 82"},
            {"x1.1.1.1:</a> 80", "x2.2.2.2:</a> 81", "x3.3.3.3:</a> 82"},
            {"<tr>x1.1.1.1: 80", "> <tr>x2.2.2.2: 81", "> <tr>x3.3.3.3: 82"},
            {"x1.1.1.1", "x2.2.2.2", "x3.3.3.3"},
        },
        {
            "no HostBegin",
            "head LIST <th>x<a>1.1.1.1</a><td>80</td> <th>x<a>2.2.2.2</a><td>81</td> "
            "<th>x<a>3.3.3.3</a><td>82</td> END ",
            {},
            {},
            {},
            {},
        },
        {
            "no HostEnd",
            "head LIST <tr>x<a>1.1.1.1</b><td>80</td> <tr>x<a>2.2.2.2</b><td>81</td> "
            "<tr>x<a>3.3.3.3</b><td>82</td> END ",
            {},
            {},
            {},
            {},
        },
        {
            "no PortEnd",
            "head LIST <tr>x<a>1.1.1.1</a><td>80</th> <tr>x<a>2.2.2.2</a><td>81</th> "
            "<tr>x<a>3.3.3.3</a><td>82</th> END ",
            {},
            {},
            {},
            {"1.1.1.1", "2.2.2.2", "3.3.3.3"},
        },
        {
            "no marker at all",
            "head 1.1.1.1 80 2.2.2.2 81",
            {},
            {},
            {},
            {},
        },
    };
    // Each case is read four ways: site rules, the same markers as the page's own, the reach back,
    // and the port in the host.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(extract(site, false, c.text).entries, c.bySite);
        EXPECT_EQ(extract(site, true, c.text).entries, c.byPage);
        EXPECT_EQ(extract(reachBack, false, c.text).entries, c.byReachingBack);
        EXPECT_EQ(extract(portInHost, false, c.text).entries, c.byPortInHost);
    }
}

TEST(AddressExtractor, KindNoneAndEmptyPagesGiveNothing) {
    Rules tags{"", "", "<td>", "</td>", "", "<td>", "</td>"};
    // ProcessingNone finds nothing even where the markers match, and empty text is not found with
    // either kind of reading.
    EXPECT_FALSE(extract(tags, false, "<td>1.1.1.1</td><td>80</td>", ProcessingNone).found);
    EXPECT_FALSE(extract(tags, false, "").found);
    EXPECT_FALSE(extract(tags, false, "", ProcessingTxt).found);
    // Any kind but none and "txt" reads by the markers.
    EXPECT_EQ(extract(tags, false, "<td>1.1.1.1</td><td>80</td>", 7).entries,
              Entries({"1.1.1.1:80"}));
}

TEST(AddressExtractor, OffersManyEntriesInTheOrderFoundAndKeepsTheFirstSpelling) {
    // More rows than go to the list at once, with case-only repeats both
    // close by and far apart.
    std::string rows, lines;
    Entries expected;
    for (int i = 0; i < 300; ++i) {
        // Hosts 0 to 129 come first. Each later i repeats i % 130 in another letter case; for
        // example i = 131 gives host1.EXAMPLE:8001, a repeat of Host1.Example:8001 from i = 1. So
        // only the first 130 spellings are expected.
        std::string host = "Host" + std::to_string(i % 130) + ".Example";
        if (i >= 130)
            host = (i % 2 == 0 ? "HOST" : "host") + std::to_string(i % 130) + ".EXAMPLE";
        const std::string port = std::to_string(8000 + i % 130);
        rows += "<tr><td>" + host + "</td><td>" + port + "</td></tr>\n";
        lines += host + ":" + port + "\r\n";
        if (i < 130)
            expected.push_back(host + ":" + port);
    }
    // The same rules read the lines below with ProcessingTxt, where the markers play no part.
    const Rules table{"", "", "<tr><td>", "</td><td>", "", "", "</td>"};
    const Extraction fromTable = extract(table, false, rows);
    EXPECT_TRUE(fromTable.found);
    EXPECT_EQ(fromTable.entries, expected);
    const Extraction fromLines = extract(table, false, lines, ProcessingTxt);
    EXPECT_TRUE(fromLines.found);
    EXPECT_EQ(fromLines.entries, expected);
}

// AddResult returns true for a new entry and false for a repeat that differs only in letter case.
// The list keeps the first spelling. The windows-1251 capital and small letters count as a repeat
// too, and an empty entry is taken once like any other.
TEST(ResultList, KeepsEachEntryOnceWhateverItsLetterCase) {
    ResultList results;
    EXPECT_TRUE(results.AddResult("Proxy.Example:80"));
    EXPECT_FALSE(results.AddResult("proxy.example:80"));
    EXPECT_FALSE(results.AddResult("PROXY.EXAMPLE:80"));
    EXPECT_TRUE(results.AddResult("proxy.example:8080"));
    EXPECT_TRUE(results.AddResult("\xCF\xF0\xEE\xEA\xF1\xE8:1"));  // Прокси
    EXPECT_FALSE(results.AddResult("\xEF\xF0\xEE\xEA\xF1\xE8:1")); // прокси
    EXPECT_TRUE(results.AddResult(""));
    EXPECT_FALSE(results.AddResult(""));
    EXPECT_EQ(results.entries(), Entries({"Proxy.Example:80", "proxy.example:8080",
                                          "\xCF\xF0\xEE\xEA\xF1\xE8:1", ""}));
}

// Every seventh entry offered again is refused, the count stays at 20000, and at gives entries by
// the order added. After clear, the second round accepts the same entries as new, so clearing
// forgets the repeats as well as the entries.
TEST(ResultList, StaysExactAcrossGrowthAndClearing) {
    ResultList results;
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 20000; ++i)
            ASSERT_TRUE(results.AddResult("10.0." + std::to_string(i) + ":80"));
        for (int i = 0; i < 20000; i += 7)
            ASSERT_FALSE(results.AddResult("10.0." + std::to_string(i) + ":80"));
        EXPECT_EQ(results.count(), 20000u);
        EXPECT_EQ(results.at(12345), "10.0.12345:80");
        results.clear();
        EXPECT_EQ(results.count(), 0u);
    }
}

} // namespace
} // namespace kestrel
