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
    struct Case {
        const char* page;
        const char* site;
        std::size_t count;
        const char* first;
        const char* last;
    };
    const Case cases[] = {
        {"01-free-proxy-list-net.html", "Free Proxy List", 300, "203.144.144.162:8080",
         "213.81.212.137:8080"},
        {"02-hidemy-name.html", "HideMy.name", 64, "201.248.252.243:8080", "193.192.37.61:51408"},
        {"03-maxiproxies.html", "MaxiProxies (daily sample)", 14, "138.68.141.243:3128",
         "173.192.21.89:25"},
        {"04-kuaidaili.html", "Kuaidaili (high anonymity)", 15, "123.149.137.96:9999",
         "120.83.105.221:9999"},
        {"05-proxy-listen-de.html", "Proxy-Listen.de", 12, "54.84.107.88:8118",
         "202.77.107.213:8080"},
        {"06-xroxy.html", "XROXY", 10, "123.59.100.243:1080", "58.253.70.149:1080"},
        {"07-premproxy.html", "PremProxy", 6, "37.237.242.47:80", "180.250.5.37:8080"},
        {"08-proxydocker.html", "ProxyDocker", 20, "185.82.216.91:3128", "185.82.216.152:3128"},
        {"09-proxyserverlist24-blogspot.html", "Proxy Server List 24 (daily post)", 31,
         "1.163.96.101:80", "110.200.184.42:8118"},
        {"10-webanetlabs.txt", "Webanet Labs", 601, "62.113.208.183:3128", "69.162.90.101:80"},
        {"11-spys-me.txt", "Spys.me", 400, "170.239.207.241:999", "52.88.105.39:80"},
        {"12-opsxcq-list.txt", "opsxcq proxy-list (GitHub)", 343, "103.253.147.9:8080",
         "82.165.151.230:80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        const tProxySite* site = siteNamed(catalogue, c.site);
        ASSERT_NE(site, nullptr);
        std::string text = test::savedPage(c.page);
        ASSERT_FALSE(text.empty());
        // Each page of the site reads the saved page: pages with rules of
        // their own read other parts of it.
        ResultList results;
        for (const tProxyPage& page : site->Pages)
            ExtractAddresses(text, *site, page, results);
        ASSERT_EQ(results.count(), c.count);
        EXPECT_EQ(results.entries().front(), c.first);
        EXPECT_EQ(results.entries().back(), c.last);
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
