/*
 * Checks the in-memory model of proxy sites and pages without any file. It covers the defaults of
 * a new site and page, a catalogue that keeps appended sites in order at fixed addresses, and
 * numbered pages made from a site's MinPage..MaxPage range. It also checks the choice between a
 * page's own marker rules and its site's, and how a page's address is joined from host and URL.
 */
#include "grab/SiteCatalogue.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace kestrel {
namespace {

// Both tProxySite and tProxyPage are passed here, so each carries the tMarkerRules fields; a new
// one must have every marker empty, no skip count and PortInHost off.
void expectNoRules(const tMarkerRules& rules) {
    for (const std::string* marker :
         {&rules.HostListBegin, &rules.HostListEnd, &rules.HostBegin, &rules.HostEnd,
          &rules.HostSkip, &rules.PortBegin, &rules.PortEnd})
        EXPECT_TRUE(marker->empty());
    EXPECT_EQ(rules.SkipChars, 0);
    EXPECT_FALSE(rules.PortInHost);
}

TEST(SiteCatalogue, NewSitesAndPagesStartEmptyAndUnticked) {
    tProxySite site;
    EXPECT_TRUE(site.Name.empty());
    EXPECT_TRUE(site.Host.empty());
    EXPECT_EQ(site.Processing, ProcessingNone);
    expectNoRules(site);
    EXPECT_FALSE(site.AutoNum);
    EXPECT_EQ(site.MinPage, 0);
    EXPECT_EQ(site.MaxPage, 0);
    EXPECT_TRUE(site.UrlPattern.empty());
    EXPECT_EQ(site.pageCount(), 0);

    tProxyPage page("Anonymous", "/anon.html");
    EXPECT_EQ(page.Name, "Anonymous");
    EXPECT_EQ(page.Url, "/anon.html");
    EXPECT_FALSE(page.Ticked);
    EXPECT_TRUE(page.Status.empty());
    EXPECT_FALSE(page.Unique);
    expectNoRules(page);
}

// Keeping the references that append returns and comparing them after 100 appends shows that
// adding a site never moves earlier ones, so references stay valid until clear.
TEST(SiteCatalogue, KeepsSitesInOrderAtAddressesThatDoNotMove) {
    SiteCatalogue catalogue;
    std::vector<const tProxySite*> added;
    for (int i = 0; i < 100; ++i) {
        auto site = std::make_unique<tProxySite>();
        site->Name = "site " + std::to_string(i);
        added.push_back(&catalogue.append(std::move(site)));
    }
    ASSERT_EQ(catalogue.count(), 100);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(&catalogue.site(i), added[static_cast<std::size_t>(i)]);
        EXPECT_EQ(catalogue.site(i).Name, "site " + std::to_string(i));
    }
    catalogue.clear();
    EXPECT_EQ(catalogue.count(), 0);
}

TEST(SiteCatalogue, NumberedSitesHaveAPageForEachNumberOnlyWhenFirstIsBelowLast) {
    struct Case {
        std::int32_t first;
        std::int32_t last;
        std::vector<std::string> names;
    };
    // Pages are made for first..last inclusive only when first is below last: 1..3 gives three,
    // equal 5..5 and reversed 7..3 give none, negative numbers are kept, and INT_MAX - 1..INT_MAX
    // stops at INT_MAX without the counter wrapping.
    const Case cases[] = {
        {1, 3, {"1", "2", "3"}},
        {5, 5, {}},
        {7, 3, {}},
        {-2, 0, {"-2", "-1", "0"}},
        {INT_MAX - 1, INT_MAX, {"2147483646", "2147483647"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.last));
        tProxySite site;
        site.AutoNum = true;
        site.MinPage = c.first;
        site.MaxPage = c.last;
        // Each page is named by its number in decimal, which lets the loop below rebuild the
        // expected URL from the name.
        site.addNumberedPages([](std::int32_t n) { return "/list/" + std::to_string(n); });
        std::vector<std::string> names;
        for (const tProxyPage& page : site.Pages) {
            names.push_back(page.Name);
            EXPECT_EQ(page.Url, "/list/" + page.Name);
            EXPECT_FALSE(page.Unique);
        }
        EXPECT_EQ(names, c.names);
    }
}

TEST(SiteCatalogue, APageIsReadByItsOwnRulesOnlyWhenItHasThem) {
    tProxySite site;
    site.HostBegin = "<td>";
    tProxyPage& own = site.addPage("own", "/a");
    own.Unique = true;
    own.HostBegin = "<tr>";
    tProxyPage& shared = site.addPage("shared", "/b");
    shared.HostBegin = "ignored";

    // rulesFor gives a page's own markers only when Unique is set; the markers of a page without
    // Unique are kept but the site's are used instead.
    EXPECT_EQ(site.rulesFor(site.Pages[0]).HostBegin, "<tr>");
    EXPECT_EQ(site.rulesFor(site.Pages[1]).HostBegin, "<td>");
}

TEST(SiteCatalogue, APagesAddressIsTheHostAndItsUrlWithNothingBetween) {
    tProxySite site;
    site.Host = "proxies.example";
    site.addPage("slash", "/free.htm");
    site.addPage("query", "?page=2");
    site.addPage("root", "");
    // pageAddress inserts no separator, so the URL must carry its own slash or query mark, and an
    // empty URL gives the bare host.
    EXPECT_EQ(site.pageAddress(site.Pages[0]), "proxies.example/free.htm");
    EXPECT_EQ(site.pageAddress(site.Pages[1]), "proxies.example?page=2");
    EXPECT_EQ(site.pageAddress(site.Pages[2]), "proxies.example");
}

TEST(SiteCatalogue, PagesWithTheSameNameAndAddressStaySeparate) {
    tProxySite site;
    site.addPage("list", "/list.htm");
    site.addPage("list", "/list.htm");
    // Pages are never merged by name or URL, so ticking one or setting its status leaves its twin
    // as it was.
    site.Pages[0].Ticked = true;
    site.Pages[1].Status = "no data";
    ASSERT_EQ(site.pageCount(), 2);
    EXPECT_FALSE(site.Pages[1].Ticked);
    EXPECT_TRUE(site.Pages[0].Status.empty());
}

} // namespace
} // namespace kestrel
