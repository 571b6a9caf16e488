#include "grab/GrabMessages.h"
#include "grab/GrabRun.h"
#include "grab/SiteList.h"
#include "net/SocketsLibrary.h"
#include "peers/NginxServer.h"
#include "peers/ProxyServers.h"
#include "support/RealProxies.h"
#include "support/SavedPages.h"
#include "support/TrustStore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel {
namespace {

constexpr std::string_view Https = "https://";

// The saved page a source's copy serves on every page of it, and how many
// of that page's entries the pages of earlier sources hold too, which the
// result list keeps once.
struct Source {
    const char* Site;
    const char* SavedPage;
    std::size_t HeldEarlier;
};

const Source Sources[] = {
    {"Free Proxy List", "01-free-proxy-list-net.html", 0},
    // The sister sites publish Free Proxy List's table.
    {"SSL Proxies", "01-free-proxy-list-net.html", 0},
    {"US Proxy", "01-free-proxy-list-net.html", 0},
    {"Socks Proxy", "01-free-proxy-list-net.html", 0},
    {"HideMy.name", "02-hidemy-name.html", 0},
    {"MaxiProxies (daily sample)", "03-maxiproxies.html", 0},
    {"Kuaidaili (high anonymity)", "04-kuaidaili.html", 0},
    {"Proxy-Listen.de", "05-proxy-listen-de.html", 0},
    {"XROXY", "06-xroxy.html", 0},
    {"PremProxy", "07-premproxy.html", 0},
    {"ProxyDocker", "08-proxydocker.html", 0},
    {"Proxy Server List 24 (daily post)", "09-proxyserverlist24-blogspot.html", 0},
    {"Webanet Labs", "10-webanetlabs.txt", 0},
    {"Spys.me", "11-spys-me.txt", 0},
    // Four entries are on HideMy.name's page as well and one on Spys.me's,
    // neither the first nor the last.
    {"opsxcq proxy-list (GitHub)", "12-opsxcq-list.txt", 5},
    // Bare lists of the same form, with no saved page of their own.
    {"TheSpeedX PROXY-List (GitHub)", "12-opsxcq-list.txt", 0},
    {"clarketm proxy-list (GitHub)", "12-opsxcq-list.txt", 0},
};

const Source& sourceOf(const tProxySite& site) {
    for (const Source& source : Sources)
        if (site.Name == source.Site)
            return source;
    throw std::out_of_range("no saved page for the source " + site.Name);
}

const test::SavedPageYield& yieldOf(std::string_view savedPage) {
    for (const test::SavedPageYield& yield : test::SavedPageYields)
        if (savedPage == yield.Page)
            return yield;
    throw std::out_of_range("nothing known of the saved page " + std::string(savedPage));
}

std::string withoutHttps(std::string_view address) {
    if (address.starts_with(Https))
        address.remove_prefix(Https.size());
    return std::string(address);
}

// The name the source is reached by: its host without the scheme, up to the
// first "/".
std::string hostNameOf(const tProxySite& site) {
    std::string host = withoutHttps(site.Host);
    return host.substr(0, host.find('/'));
}

// nginx picks a file by the path alone, so each copied page is filed under its
// host and its whole request URI, query and all, which also keeps one page of
// a site from answering for another. The suffix gives a URI ending in "/" a
// file name. Plain HTTP is answered, as the sources answer it, with a redirect
// to HTTPS, but for Spys.me, which serves its list over plain HTTP only.
constexpr const char* CopyFileSuffix = ".copy"; // as try_files below has it
constexpr const char* CopyDirectives = R"nginx(
    set $origin $scheme://$host;
    if ($origin ~ "^http://(?!spys\.me$)") { return 301 https://$host$request_uri; }
    location / { try_files /$host$request_uri.copy =404; }
)nginx";

SiteCatalogue shippedCatalogue() {
    SiteCatalogue catalogue;
    TDateTime date = 0;
    if (LoadSiteList(KESTREL_SHIPPED_SITE_LIST, catalogue, date) != SiteListLoad::Loaded)
        throw std::runtime_error("the shipped site list did not load");
    return catalogue;
}

std::set<std::string> hostNamesOf(const SiteCatalogue& catalogue) {
    std::set<std::string> names;
    for (int i = 0; i < catalogue.count(); ++i)
        names.insert(hostNameOf(catalogue.site(i)));
    return names;
}

// Every source of the catalogue under its real name on one nginx, with a
// certificate for all of the names, and a squid that takes the names there.
class LoopbackSources {
public:
    explicit LoopbackSources(const SiteCatalogue& catalogue)
        : m_names(hostNamesOf(catalogue)),
          m_nginx({.Tls =
                       [this](const std::string&) {
                           return test::testCertificates().issue(
                               std::vector<std::string>(m_names.begin(), m_names.end()));
                       },
                   .ServerDirectives = CopyDirectives}),
          m_squid(test::ProxyUser, test::ProxyPassword, hostTable()) {
        for (int i = 0; i < catalogue.count(); ++i)
            copyPagesOf(catalogue.site(i));
    }

    ProxySettings proxy() const {
        return {ProxyHttp, m_squid.address(), m_squid.port(), test::ProxyUser, test::ProxyPassword};
    }

private:
    test::SquidServer::HostTable hostTable() const {
        test::SquidServer::HostTable table;
        for (const std::string& name : m_names)
            table[name] = m_nginx.address();
        return table;
    }

    void copyPagesOf(const tProxySite& site) const {
        std::string page = test::savedPage(sourceOf(site).SavedPage);
        for (const tProxyPage& each : site.Pages)
            m_nginx.addPage("/" + withoutHttps(site.pageAddress(each)) + CopyFileSuffix, page);
    }

    std::set<std::string> m_names;
    test::NginxServer m_nginx;
    test::SquidServer m_squid;
};

// Keeps each page's outcome, where it was fetched from in the end when that
// was elsewhere, and the result list's count once each site is done.
class OutcomeRecorder final : public GrabObserver {
public:
    std::vector<std::string> Outcomes;
    std::map<std::string, std::size_t> CountAfter;

    bool siteStarted(const tProxySite&) override { return false; }
    bool pageStarted(const tProxySite&, const tProxyPage&, const std::string&) override {
        return false;
    }
    void pageFinished(const tProxySite& site, const tProxyPage& page) override {
        Outcomes.push_back(outcome(site, page, page.Status, page.RedirectedTo));
        CountAfter[site.Name] = m_count;
    }
    void entriesFound(std::size_t count) override { m_count = count; }

    static std::string outcome(const tProxySite& site, const tProxyPage& page,
                               const std::string& status, const std::string& redirectedTo) {
        std::string text = site.Name + " / " + page.Name + ": " + status;
        return redirectedTo.empty() ? text : text + " from " + redirectedTo;
    }

private:
    std::size_t m_count = 0;
};

// The result list holds, site after site, what each site's saved page
// yields, less what is already listed: all of it when an earlier site's copy
// served the same page.
void expectEntriesOfEachSource(const SiteCatalogue& catalogue, const ResultList& results,
                               const OutcomeRecorder& recorder) {
    std::set<std::string> pagesRead;
    std::size_t before = 0;
    for (int i = 0; i < catalogue.count(); ++i) {
        const Source& source = sourceOf(catalogue.site(i));
        SCOPED_TRACE(source.Site);
        const test::SavedPageYield& yield = yieldOf(source.SavedPage);
        std::size_t added =
            pagesRead.insert(source.SavedPage).second ? yield.Count - source.HeldEarlier : 0;
        std::size_t after = recorder.CountAfter.at(source.Site);
        ASSERT_EQ(after - before, added);
        if (added > 0) {
            EXPECT_EQ(results.at(before), yield.First);
            EXPECT_EQ(results.at(after - 1), yield.Last);
        }
        before = after;
    }
    EXPECT_EQ(results.count(), before);
}

// The shipped list, as it stands, grabs every page of every source over
// HTTPS (Spys.me over plain HTTP) through an HTTP proxy that resolves the
// sources' names; written as it was before, without "https://", it reaches
// the same pages by following each source's redirect to HTTPS.
//
// Every page is "ok", that is, yields entries, the sister sites' too, though
// they add none to the list. The only pages with rules of their own, MaxiProxies'
// "USA sample" and "Elite sample", read the second and third list of the same
// daily post as the site's page reads the first, and the saved post holds all
// three: none of them gives "no data".
TEST(ShippedSources, EveryPageComesOverHttpsThroughAProxy) {
    KESTREL_SAVED_PAGES_OR_SKIP();
    SocketsScope sockets;
    test::TrustedStore trust;
    const SiteCatalogue shipped = shippedCatalogue();
    LoopbackSources sources(shipped);

    struct Case {
        const char* Name;
        bool WithoutHttps; // each "https://" taken off the hosts
    };
    const Case cases[] = {{"as shipped", false}, {"without https://", true}};
    std::vector<std::string> shippedEntries;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        SiteCatalogue catalogue = shippedCatalogue();
        std::vector<std::string> expected;
        for (int i = 0; i < catalogue.count(); ++i) {
            tProxySite& site = catalogue.site(i);
            bool redirected = c.WithoutHttps && site.Host.starts_with(Https);
            for (tProxyPage& page : site.Pages) {
                page.Ticked = true;
                expected.push_back(OutcomeRecorder::outcome(
                    site, page, StatusOk, redirected ? site.pageAddress(page) : ""));
            }
            if (c.WithoutHttps)
                site.Host = withoutHttps(site.Host);
        }
        ResultList results;
        OutcomeRecorder recorder;
        ASSERT_TRUE(RunGrab(catalogue, results, FetchingPages({}, sources.proxy()), recorder));

        EXPECT_THAT(recorder.Outcomes, ::testing::ElementsAreArray(expected));
        expectEntriesOfEachSource(catalogue, results, recorder);
        if (shippedEntries.empty())
            shippedEntries = results.entries();
        EXPECT_TRUE(results.entries() == shippedEntries) << "the lists differ";
    }
}

} // namespace
} // namespace kestrel
