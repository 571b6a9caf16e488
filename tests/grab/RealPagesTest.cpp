#include "grab/AddressExtractor.h"
#include "grab/SiteList.h"
#include "support/SavedPages.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kestrel {
namespace {

const tProxySite* siteNamed(const SiteCatalogue& catalogue, const std::string& name) {
    for (int i = 0; i < catalogue.count(); ++i)
        if (catalogue.site(i).Name == name)
            return &catalogue.site(i);
    return nullptr;
}

// Saved pages of real sources and what the shipped site list's rules for
// that source find in them: every address the page shows, each once.
TEST(RealPages, TheShippedRulesFindEveryAddressOfEachSavedPage) {
    KESTREL_SAVED_PAGES_OR_SKIP();
    SiteCatalogue catalogue;
    TDateTime date = 0;
    ASSERT_EQ(LoadSiteList(KESTREL_SHIPPED_SITE_LIST, catalogue, date), SiteListLoad::Loaded);
    for (const test::SavedPageYield& c : test::SavedPageYields) {
        SCOPED_TRACE(c.Page);
        const tProxySite* site = siteNamed(catalogue, c.Site);
        ASSERT_NE(site, nullptr);
        std::string text = test::savedPage(c.Page);
        ASSERT_FALSE(text.empty());
        // Each page of the site reads the saved page: pages with rules of
        // their own read other parts of it.
        ResultList results;
        for (const tProxyPage& page : site->Pages)
            ExtractAddresses(text, *site, page, results);
        ASSERT_EQ(results.count(), c.Count);
        EXPECT_EQ(results.entries().front(), c.First);
        EXPECT_EQ(results.entries().back(), c.Last);
        for (const std::string& entry : results.entries()) {
            auto colon = entry.rfind(':');
            ASSERT_NE(colon, std::string::npos) << entry;
            std::string port = entry.substr(colon + 1);
            EXPECT_TRUE(!port.empty() && std::all_of(port.begin(), port.end(), ::isdigit)) << entry;
            EXPECT_EQ(std::count(entry.begin(), entry.begin() + colon, '.'), 3) << entry;
        }
    }
}

} // namespace
} // namespace kestrel
