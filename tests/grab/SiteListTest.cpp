/*
 * Tests the reading of the XML site list into a SiteCatalogue, the formatting of numbered page
 * URLs and the day-count encoding of dates. Each list is written to a temporary file and loaded
 * through LoadSiteList. The resulting catalogue is flattened by dump into one line per site, so a
 * whole load is compared with one expected string. Errors arrive as exceptions, and the tests
 * check that sites read before a failing one stay in the catalogue. Other tests bound the total
 * pages and address bytes that numbered sites may create, and check where the list file is looked
 * for.
 */
#include "grab/SiteList.h"
#include "grab/UrlPattern.h"
#include "support/Files.h"
#include "xml/XmlMessages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace kestrel {
namespace {

namespace fs = std::filesystem;

// The fields that differ from a new object's, in a line a table row can hold.
std::string rulesOf(const tMarkerRules& r) {
    std::string out;
    // Empty markers are left out and the rest print in a fixed order, so rules with nothing set
    // give an empty string and the braces in a dump stay empty.
    auto add = [&](const char* name, const std::string& value) {
        if (!value.empty())
            out += std::string(name) + "=" + value + ";";
    };
    add("HLB", r.HostListBegin);
    add("HB", r.HostBegin);
    add("HS", r.HostSkip);
    add("PB", r.PortBegin);
    add("PE", r.PortEnd);
    add("HE", r.HostEnd);
    add("HLE", r.HostListEnd);
    if (r.SkipChars != 0)
        out += "SC=" + std::to_string(r.SkipChars) + ";";
    if (r.PortInHost)
        out += "PIH;";
    return out;
}

std::string dump(const SiteCatalogue& catalogue) {
    std::string out;
    for (int i = 0; i < catalogue.count(); ++i) {
        const tProxySite& site = catalogue.site(i);
        out += site.Name + "@" + site.Host + " p" + std::to_string(site.Processing) + " {" +
               rulesOf(site) + "}";
        if (site.AutoNum)
            out += " num" + std::to_string(site.MinPage) + ".." + std::to_string(site.MaxPage) +
                   ":" + site.UrlPattern;
        out += " [";
        for (const tProxyPage& page : site.Pages) {
            out += page.Name + "=" + page.Url;
            if (page.Unique)
                out += "{" + rulesOf(page) + "}";
            out += ",";
        }
        out += "]\n";
    }
    return out;
}

// Everything one load leaves behind: the dumped catalogue, the date read, the exception text if
// one was thrown, and the outcome, which stays Loaded when an exception cut the call short.
struct Loaded {
    std::string catalogue;
    TDateTime date = 0;
    std::string error;
    SiteListLoad outcome = SiteListLoad::Loaded;
};

Loaded load(const std::string& text) {
    Loaded loaded;
    SiteCatalogue catalogue;
    try {
        loaded.outcome =
            LoadSiteList(test::writeTempFile("kestrel.xml", text).string(), catalogue, loaded.date);
    } catch (const std::exception& e) {
        loaded.error = e.what();
    }
    // The catalogue is dumped even after an exception, which is how the tests see that sites read
    // before an error are kept.
    loaded.catalogue = dump(catalogue);
    return loaded;
}

// Wraps site elements in a root with compatible 1 and a valid update date, so that only the sites
// decide what is loaded or refused.
std::string list(const std::string& sites) {
    return "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n"
           "<proxysites compatible=\"1\" update=\"2024-05-01\">\r\n" +
           sites + "\r\n</proxysites>\r\n";
}

TEST(SiteList, ReadsSitesRulesAndPagesByTheFormatsRules) {
    struct Case {
        const char* what;
        std::string sites;
        std::string catalogue;
    };
    // processing matches only lowercase names: std gives 1, txt 2, and STD or a missing attribute
    // give 0. portinhost keeps only its low byte, so 256 is off and 257 on. A repeated marker
    // keeps its first text. shortcrlf='1' turns CRLF and a lone CR into LF for that marker alone,
    // while 2 keeps them. A marker of only blanks is dropped unless written as CDATA.
    const Case cases[] = {
        {"processing kinds, letter case counts",
         "<proxysite name='A' host='a.example' processing='std'/>"
         "<proxysite name='B' host='b.example' processing='txt'/>"
         "<proxysite name='C' host='c.example' processing='STD'/><proxysite/>",
         "A@a.example p1 {} []\nB@b.example p2 {} []\nC@c.example p0 {} []\n@ p0 {} []\n"},
        {"every marker, escaped and in CDATA",
         "<proxysite name='S'><hostlistbegin>&lt;table&gt;</hostlistbegin>"
         "<hostbegin skipchars='-2' portinhost='1'><![CDATA[<td>]]></hostbegin>"
         "<hostskip>&gt;</hostskip><portbegin>:</portbegin><portend>&lt;</portend>"
         "<hostend><![CDATA[</td>]]></hostend><hostlistend>&lt;/table&gt;</hostlistend>"
         "</proxysite>",
         "S@ p0 {HLB=<table>;HB=<td>;HS=>;PB=:;PE=<;HE=</td>;HLE=</table>;SC=-2;PIH;} []\n"},
        {"portinhost is the low byte",
         "<proxysite name='S'><hostbegin portinhost='256'>x</hostbegin></proxysite>"
         "<proxysite name='T'><hostbegin portinhost='257'>x</hostbegin></proxysite>",
         "S@ p0 {HB=x;} []\nT@ p0 {HB=x;PIH;} []\n"},
        {"only the first of two markers counts",
         "<proxysite name='S'><hostbegin>first</hostbegin><hostbegin>second</hostbegin>"
         "</proxysite>",
         "S@ p0 {HB=first;} []\n"},
        {"shortcrlf 1 shortens, 2 keeps; only its own marker",
         "<proxysite name='S'><hostbegin shortcrlf='1'><![CDATA[a\r\nb\rc]]></hostbegin>"
         "<portbegin shortcrlf='2'><![CDATA[d\r\ne]]></portbegin>"
         "<hostend shortcrlf='1'><![CDATA[f\r\ng]]></hostend></proxysite>",
         "S@ p0 {HB=a\nb\nc;PB=d\r\ne;HE=f\r\ng;} []\n"},
        {"a marker of blanks only needs CDATA",
         "<proxysite name='S'><hostbegin> \r\n </hostbegin><hostend><![CDATA[ \r\n]]></hostend>"
         "</proxysite>",
         "S@ p0 {HE= \r\n;} []\n"},
        {"numbered pages",
         "<proxysite name='N' host='n.example'><page autonum='1' min='1' max='3'>/p%d.htm</page>"
         "<page name='ignored'>/x</page></proxysite>",
         "N@n.example p0 {} num1..3:/p%d.htm [1=/p1.htm,2=/p2.htm,3=/p3.htm,]\n"},
        {"numbered with equal bounds, and precision",
         "<proxysite name='E'><page autonum='1' min='5' max='5'>/p%d</page></proxysite>"
         "<proxysite name='P'><page autonum='1' min='7' max='8'>/p%.2d-%%</page></proxysite>",
         "E@ p0 {} num5..5:/p%d []\nP@ p0 {} num7..8:/p%.2d-%% [7=/p07-%,8=/p08-%,]\n"},
        {"autonum only counts on the first page",
         "<proxysite name='L'><page name='one'>/1</page><page autonum='1' min='1' max='2'>/%d"
         "</page><page>/3</page></proxysite>",
         "L@ p0 {} [one=/1,default=/%d,default=/3,]\n"},
        {"a unique page with its own rules and url; other pages ignore children",
         "<proxysite name='U' host='u.example'><hostbegin>site</hostbegin>"
         "<page name='own' unique='1'><hostbegin>mine</hostbegin>"
         "<portbegin shortcrlf='1'><![CDATA[\r\n]]></portbegin><url>/own.htm</url></page>"
         "<page name='plain'>/plain.htm</page>"
         "<page name='joined'><a>x</a>y<hostbegin>z</hostbegin></page>"
         "<page name='own without url' unique='1'>/text<hostend>e</hostend></page></proxysite>",
         "U@u.example p0 {HB=site;} [own=/own.htm{HB=mine;PB=\n;},plain=/plain.htm,"
         "joined=x y z,own without url=/text e{HE=e;},]\n"},
        {"same names and addresses stay separate pages",
         "<proxysite name='D'><page name='p'>/p</page><page name='p'>/p</page></proxysite>",
         "D@ p0 {} [p=/p,p=/p,]\n"},
        {"other children of the root are passed over",
         "<other name='X'/><proxysite name='S'/><!-- note --><PROXYSITE name='Y'/>",
         "S@ p0 {} []\n"},
    };
    // autonum is read only on a site's first page, and then the other pages are dropped; a later
    // autonum page becomes a plain page named default. A page without unique='1' takes the text of
    // all its children joined by single spaces. A unique page takes its markers from its children
    // and its URL from a url child, or failing that from its joined text. Root children other than
    // a lowercase proxysite are passed over.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Loaded loaded = load(list(c.sites));
        EXPECT_EQ(loaded.error, "");
        EXPECT_EQ(loaded.catalogue, c.catalogue);
    }
}

// The update attribute becomes a day count with 1899-12-30 as day 0, so 2025-12-09 is 46000;
// compatible may be absent, and the root element's name is not checked.
TEST(SiteList, ReadsTheUpdateDateAndAcceptsAListWithoutCompatible) {
    TDateTime expected = 0;
    ASSERT_TRUE(EncodeDate(2024, 5, 1, expected));
    Loaded loaded = load("<r update='2024-05-01'><proxysite name='S'/></r>");
    EXPECT_EQ(loaded.error, "");
    EXPECT_EQ(loaded.date, expected);
    EXPECT_EQ(loaded.catalogue, "S@ p0 {} []\n");
    EXPECT_EQ(load("<r update='1899-12-30'/>").date, 0);
    EXPECT_EQ(load("<r update='2025-12-09'/>").date, 46000);
}

TEST(SiteList, AListForANewerProgramIsRefusedForTheCallerToSay) {
    // compatible above 1 returns ForNewerProgram without throwing, reading no site and leaving the
    // date at 0, so the caller chooses what to tell the user.
    Loaded loaded = load("<r compatible='2' update='2024-05-01'><proxysite name='S'/></r>");
    EXPECT_EQ(loaded.outcome, SiteListLoad::ForNewerProgram);
    EXPECT_EQ(loaded.error, "");
    EXPECT_EQ(loaded.catalogue, "");
    EXPECT_EQ(loaded.date, 0);
    EXPECT_EQ(load("<r compatible='1' update='2024-05-01'/>").outcome, SiteListLoad::Loaded);
}

TEST(SiteList, EachProblemGivesItsMessageAndKeepsTheSitesBeforeIt) {
    struct Case {
        std::string text;
        std::string message;
        std::string catalogue;
    };
    // A missing update, an impossible day, another date layout or a trailing blank all fail as
    // invalid dates; a non-numeric compatible fails as an integer; an empty file or a lone comment
    // holds no element. In the skipchars case, A is kept and C is never read because B throws.
    const Case cases[] = {
        {"<r update='2024-05-01'><proxysite name='a'/>", xml::expectedMessage("/"), ""},
        {"<r/>", "'' is not a valid date", ""},
        {"<r update='2024-02-30'/>", "'2024-02-30' is not a valid date", ""},
        {"<r update='01.05.2024'/>", "'01.05.2024' is not a valid date", ""},
        {"<r update='2024-05-01 '/>", "'2024-05-01 ' is not a valid date", ""},
        {"<r compatible='new' update='2024-05-01'/>",
         xml::invalidValueMessage("new", xml::IntegerKindName), ""},
        {"<!-- nothing -->", "holds no element", ""},
        {"", "holds no element", ""},
        {list("<proxysite name='A'/><proxysite name='B'><hostbegin skipchars='x'>h</hostbegin>"
              "</proxysite><proxysite name='C'/>"),
         xml::invalidValueMessage("x", xml::IntegerKindName), "A@ p0 {} []\n"},
        {list("<proxysite name='F'><page autonum='1' min='1' max='2'>/%s</page></proxysite>"),
         "Format '/%s' invalid or incompatible with argument", ""},
        {list("<proxysite name='F'><page autonum='1' min='1' max='2'>/%d/%d</page></proxysite>"),
         "No argument for format '/%d/%d'", ""},
        {list("<proxysite name='H'><page autonum='1' min='0' max='2147483647'>/%d</page>"
              "</proxysite>"),
         "at most 100000", ""},
        {list("<proxysite name='U'><page unique='yes'>/u</page></proxysite>"),
         xml::invalidValueMessage("yes", xml::IntegerKindName), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Loaded loaded = load(c.text);
        // find is used, so each expected text need only occur somewhere within the error.
        EXPECT_NE(loaded.error.find(c.message), std::string::npos) << loaded.error;
        EXPECT_EQ(loaded.catalogue, c.catalogue);
    }
}

// Builds a site whose only page is numbered from min to max by pattern, for the limit tests.
std::string numberedSite(const std::string& name, int min, int max, const std::string& pattern) {
    return "<proxysite name='" + name + "'><page autonum='1' min='" + std::to_string(min) +
           "' max='" + std::to_string(max) + "'>" + pattern + "</page></proxysite>";
}

// Each site's name and number of pages, and the error, without the pages
// themselves, which here come to megabytes.
struct Counted {
    std::string sites;
    std::string error;
};

// The outcome is dropped: every list here has compatible 1, so only an exception marks a failure.
Counted loadCounts(const std::string& text) {
    Counted counted;
    SiteCatalogue catalogue;
    TDateTime date = 0;
    try {
        (void)LoadSiteList(test::writeTempFile("kestrel.xml", text).string(), catalogue, date);
    } catch (const std::exception& e) {
        counted.error = e.what();
    }
    for (int i = 0; i < catalogue.count(); ++i)
        counted.sites +=
            catalogue.site(i).Name + ":" + std::to_string(catalogue.site(i).pageCount()) + " ";
    return counted;
}

// The pages of a numbered list are made as it is read, so what they may take
// is bounded for the whole list: addresses of 16384 bytes (a pattern of 16378
// bytes and six digits) fill the 16 MiB of addresses with 1024 pages.
TEST(SiteList, NumberedPagesAreBoundForTheWholeList) {
    // fills gives addresses of exactly 16384 bytes, so 1024 pages reach 16777216; overfills makes
    // each address 16385 bytes, and 1024 of them pass the bound by 1024 bytes.
    const std::string fills = "/" + std::string(16377, 'a') + "%.6d";
    const std::string overfills = "/" + std::string(16378, 'a') + "%.6d";
    struct Case {
        const char* what;
        std::string sites;
        std::string loaded;
        std::string error;
    };
    // The page bound is shared too: 60000 plus 40000 is exactly 100000 and allowed, and 5..5 adds
    // none. B numbered from 0 gives 40001 pages and 100001 in all, so B is refused and A kept. Two
    // sites of 512 full-size addresses together reach exactly the byte bound.
    const Case cases[] = {
        {"addresses up to the bound", numberedSite("Long", 1, 1024, fills), "Long:1024 ", ""},
        {"a byte more for each address", numberedSite("Long", 1, 1024, overfills), "",
         "Site \"Long\" numbers pages whose addresses, with those of the sites before it, pass "
         "the limit: a site list may number at most 16777216 bytes of page addresses"},
        {"two sites share the bound",
         numberedSite("A", 1, 512, fills) + numberedSite("B", 513, 1024, fills), "A:512 B:512 ",
         ""},
        {"the second site passes it; the first stays",
         numberedSite("A", 1, 512, fills) + numberedSite("B", 1, 512, overfills), "A:512 ",
         "Site \"B\" numbers pages whose addresses, with those of the sites before it, pass "
         "the limit: a site list may number at most 16777216 bytes of page addresses"},
        {"pages up to the bound",
         numberedSite("A", 1, 60000, "/%d") + numberedSite("B", 1, 40000, "/%d") +
             numberedSite("Unnumbered", 5, 5, "/%d"),
         "A:60000 B:40000 Unnumbered:0 ", ""},
        {"a page more", numberedSite("A", 1, 60000, "/%d") + numberedSite("B", 0, 40000, "/%d"),
         "A:60000 ",
         "Site \"B\" numbers 40001 pages, 100001 with the sites before it; a site list may "
         "number at most 100000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Counted counted = loadCounts(list(c.sites));
        EXPECT_EQ(counted.error, c.error);
        EXPECT_EQ(counted.sites, c.loaded);
    }
}

TEST(SiteList, AMissingFileNamesItAndTheReason) {
    SiteCatalogue catalogue;
    TDateTime date = 0;
    // The error must name the open action, the full path and the system's reason text.
    std::string missing = (test::tempPath("none") / "kestrel.xml").string();
    try {
        (void)LoadSiteList(missing, catalogue, date);
        FAIL() << "no error";
    } catch (const std::exception& e) {
        EXPECT_EQ(e.what(),
                  xml::fileErrorMessage(xml::FileOpenAction, missing, "No such file or directory"));
    }
}

TEST(SiteList, TheShippedListLoadsWithItsSitesAndDate) {
    SiteCatalogue catalogue;
    TDateTime date = 0;
    // The shipped list must load and, between its sites, use a numbered site, a unique page and
    // txt processing, with every site named, hosted and holding pages.
    ASSERT_EQ(LoadSiteList(KESTREL_SHIPPED_SITE_LIST, catalogue, date), SiteListLoad::Loaded);
    EXPECT_GT(catalogue.count(), 3);
    EXPECT_NE(date, 0);
    bool numbered = false, unique = false, text = false;
    for (int i = 0; i < catalogue.count(); ++i) {
        const tProxySite& site = catalogue.site(i);
        EXPECT_FALSE(site.Name.empty());
        EXPECT_FALSE(site.Host.empty());
        EXPECT_GT(site.pageCount(), 0) << site.Name;
        numbered = numbered || site.AutoNum;
        text = text || site.Processing == ProcessingTxt;
        for (const tProxyPage& page : site.Pages)
            unique = unique || page.Unique;
    }
    EXPECT_TRUE(numbered);
    EXPECT_TRUE(unique);
    EXPECT_TRUE(text);
}

// Without a program folder the list is the one beside the executable, here
// the test program's.
TEST(SiteList, ThePathIsTheProgramFolderAndTheName) {
    ProgramSettings settings;
    EXPECT_EQ(
        SiteListPath(settings),
        (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "kestrel.xml").string());
    // The expected path's text differs from the bytes set here, so SiteListPath converts the
    // folder's bytes before joining them with the name.
    settings.ProgramFolder = "/opt/\xEA\xE5\xF1\xF2\xF0\xE5\xEB/";
    EXPECT_EQ(SiteListPath(settings), "/opt/кестрел/kestrel.xml");
}

TEST(UrlPattern, FormatsTheNumberByEachConversion) {
    struct Case {
        const char* pattern;
        std::int32_t number;
        const char* url;
    };
    // %x and %X both give uppercase hex, %u and %X show -1 as its 32-bit unsigned value, %D acts
    // as %d, %% prints one percent, and an index prefix 0: picks the single number each time.
    const Case cases[] = {
        {"/list/%d.htm", 7, "/list/7.htm"},
        {"/%.2d", 7, "/07"},
        {"/%.3d", -7, "/-007"},
        {"/%5d|", 42, "/   42|"},
        {"/%-5d|", 42, "/42   |"},
        {"/%5.3d|", 4, "/  004|"},
        {"/%x", 255, "/FF"},
        {"/%X", -1, "/FFFFFFFF"},
        {"/%u", -1, "/4294967295"},
        {"/%D%%", 3, "/3%"},
        {"/%0:d-%0:d", 9, "/9-9"},
        {"no conversion", 1, "no conversion"},
        {"%%d", 1, "%d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(FormatPageUrl(c.pattern, c.number), c.url);
    }
    // The widest field and precision allowed.
    EXPECT_EQ(FormatPageUrl("%1024d", 7), std::string(1023, ' ') + "7");
    EXPECT_EQ(FormatPageUrl("%.1024d", 7), std::string(1023, '0') + "7");
}

TEST(UrlPattern, RefusesWhatItCannotFormat) {
    // An unknown type, a lone % or missing type, a * width, or a width or precision over 1024
    // however long raises FormatError for a bad format. A second conversion or an index above 0
    // raises it for a missing argument.
    const std::pair<const char*, const char*> cases[] = {
        {"/%s", "Format '/%s' invalid or incompatible with argument"},
        {"/%", "Format '/%' invalid or incompatible with argument"},
        {"/%5", "Format '/%5' invalid or incompatible with argument"},
        {"/%*d", "Format '/%*d' invalid or incompatible with argument"},
        {"/%99999d", "Format '/%99999d' invalid or incompatible with argument"},
        {"/%999999999d", "Format '/%999999999d' invalid or incompatible with argument"},
        {"/%.999999999d", "Format '/%.999999999d' invalid or incompatible with argument"},
        {"/%99999999999999999999999d",
         "Format '/%99999999999999999999999d' invalid or incompatible with argument"},
        {"/%1025d", "Format '/%1025d' invalid or incompatible with argument"},
        {"/%.1025x", "Format '/%.1025x' invalid or incompatible with argument"},
        {"/%d%d", "No argument for format '/%d%d'"},
        {"/%1:d", "No argument for format '/%1:d'"},
    };
    for (const auto& [pattern, message] : cases) {
        SCOPED_TRACE(pattern);
        try {
            FormatPageUrl(pattern, 1);
            ADD_FAILURE() << "no error";
        } catch (const FormatError& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
}

TEST(DateTime, EncodesAndDecodesCalendarDays) {
    // Day 0 is 1899-12-30, earlier days are negative, and years 1 to 9999 are accepted; DecodeDate
    // must give back the same year, month and day.
    const std::tuple<int, int, int, TDateTime> cases[] = {
        {1899, 12, 30, 0},    {1899, 12, 29, -1}, {1900, 3, 1, 61},        {2000, 2, 29, 36585},
        {2025, 12, 9, 46000}, {1, 1, 1, -693593}, {9999, 12, 31, 2958465},
    };
    for (const auto& [year, month, day, value] : cases) {
        SCOPED_TRACE(year);
        // Starting from 0.5 shows that EncodeDate replaces the whole value with a whole day
        // number.
        TDateTime date = 0.5;
        ASSERT_TRUE(EncodeDate(year, month, day, date));
        EXPECT_EQ(date, value);
        int y = 0, m = 0, d = 0;
        DecodeDate(value, y, m, d);
        EXPECT_EQ(std::tie(y, m, d), std::tie(year, month, day));
    }
    TDateTime unchanged = 1;
    for (auto [year, month, day] : {std::tuple{2023, 2, 29},
                                    {2024, 13, 1},
                                    {2024, 4, 31},
                                    {0, 1, 1},
                                    {10000, 1, 1},
                                    {2024, 0, 1}})
        EXPECT_FALSE(EncodeDate(year, month, day, unchanged));
    // Each invalid date returns false and leaves the output untouched, so it is still 1.
    EXPECT_EQ(unchanged, 1);
}

} // namespace
} // namespace kestrel
