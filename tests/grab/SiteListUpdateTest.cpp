/*
 * Tests replacing the installed site list with a downloaded one. A local nginx serves, over HTTPS
 * trusted for the test, lists that are newer, equal, older, broken, empty, siteless or meant for a
 * newer program, plus a redirect loop. Each update compares against the 2026-12-13 date of the
 * list the fixture writes to a temporary program folder. The tests check that only a strictly
 * newer, readable list with at least one site replaces the file and that the old file is kept as
 * .bak. They also check that any failure leaves the folder as it was and that downloads go through
 * a SOCKS5 proxy when one is set.
 */
#include "grab/SiteListUpdate.h"
#include "grab/GrabMessages.h"
#include "grab/SiteList.h"
#include "net/SocketsLibrary.h"
#include "peers/NginxServer.h"
#include "peers/ProxyServers.h"
#include "support/Files.h"
#include "support/RealProxies.h"
#include "support/TrustStore.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kestrel {
namespace {

namespace fs = std::filesystem;

std::string listDated(const std::string& date, int sites = 2) {
    std::string list = "<proxysites compatible=\"1\" update=\"" + date + "\">\n";
    // Each site is a txt site with one page, so the count given is what a loaded list reports as
    // its sites.
    for (int i = 1; i <= sites; ++i)
        list += "  <proxysite name=\"Site " + std::to_string(i) +
                "\" host=\"https://lists.example\" processing=\"txt\">\n"
                "    <page name=\"all\">/all.txt</page>\n  </proxysite>\n";
    return list + "</proxysites>\n";
}

TDateTime dateOf(int year, int month, int day) {
    TDateTime date = 0;
    // A failed encoding is ignored and leaves 0.
    EncodeDate(year, month, day, date);
    return date;
}

// The program folder holds the list loaded at start-up, dated 2026-12-13;
// nginx serves, over HTTPS, what an update may find.
class SiteListUpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(m_folder);
        test::writeFile(m_list, m_current);
        m_nginx.addPage("/newer.xml", listDated("2026-12-20", 3));
        m_nginx.addPage("/same.xml", listDated("2026-12-13"));
        m_nginx.addPage("/older.xml", listDated("2026-01-01"));
        m_nginx.addPage("/broken.xml", "<proxysites update=\"2026-12-20\"><proxysite>");
        m_nginx.addPage("/empty.xml", "");
        m_nginx.addPage("/nosites.xml", "<proxysites update=\"2026-12-20\"/>");
        m_nginx.addPage("/future.xml", "<proxysites compatible=\"2\" update=\"2026-12-20\"/>");
    }

    std::string at(const std::string& path) const { return "https://" + m_nginx.address() + path; }
    SiteListUpdate update(const std::string& source,
                          const std::optional<ProxySettings>& proxy = ProxySettings{}) const {
        // The current date is passed in rather than read from the file, and it matches m_current's
        // date.
        return UpdateSiteList(source, m_list.string(), dateOf(2026, 12, 13),
                              FetchingPages({}, proxy));
    }
    // Nothing but the current list in the program folder.
    void expectUntouched() const {
        EXPECT_EQ(test::fileBytes(m_list), m_current);
        // Counting entries catches a leftover temporary or backup file, which comparing the list's
        // bytes alone would miss.
        EXPECT_EQ(std::distance(fs::directory_iterator(m_folder), fs::directory_iterator()), 1);
    }

    SocketsScope m_sockets;
    test::TrustedStore m_trust;
    test::NginxServer m_nginx{{.Tls = test::testCertificates().forAddress(),
                               .ServerDirectives = "location = /loop { return 301 /loop-back; }\n"
                                                   "location = /loop-back { return 301 /loop; }"}};
    fs::path m_folder = test::tempPath("program folder");
    fs::path m_list = m_folder / SiteListName;
    std::string m_current = listDated("2026-12-13");
};

TEST_F(SiteListUpdateTest, ANewerListReplacesTheFileAndTheOldOneIsKept) {
    SiteListUpdate done = update(at("/newer.xml"));
    EXPECT_EQ(done.Result, SiteListUpdateResult::Updated) << done.Problem;
    EXPECT_EQ(done.Sites, 3);
    EXPECT_EQ(DescribeUpdate(done), "The site list is updated to 2026-12-20: 3 sites.");
    EXPECT_EQ(test::fileBytes(m_list), listDated("2026-12-20", 3));
    EXPECT_EQ(test::fileBytes(m_list.string() + ".bak"), m_current);
    // Only the new list and the .bak copy of the old one may remain, so the folder holds exactly
    // two entries.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_folder), fs::directory_iterator()), 2);

    SiteCatalogue reloaded;
    TDateTime date = 0;
    ASSERT_EQ(LoadSiteList(m_list.string(), reloaded, date), SiteListLoad::Loaded);
    EXPECT_EQ(reloaded.count(), 3);
}

TEST_F(SiteListUpdateTest, AListNoNewerThanTheCurrentOneChangesNothing) {
    // An equal date counts as current too: only a strictly later date replaces the list.
    for (const char* path : {"/same.xml", "/older.xml"}) {
        SCOPED_TRACE(path);
        SiteListUpdate done = update(at(path));
        EXPECT_EQ(done.Result, SiteListUpdateResult::AlreadyCurrent);
        expectUntouched();
    }
    EXPECT_EQ(DescribeUpdate(update(at("/same.xml"))),
              "The site list is up to date: the newest is dated 2026-12-13.");
}

// Whatever goes wrong, the current list stays as it was and nothing is left
// beside it; the user learns what went wrong.
TEST_F(SiteListUpdateTest, AFailedUpdateLeavesTheCurrentListAsItWas) {
    test::LoopbackAddress nobody;
    struct Case {
        std::string Source;
        std::string Problem; // how it begins
    };
    // Each problem is matched only at its start, as rfind at 0 does. A missing page and the
    // redirect loop report their HTTP status, and a loopback address with no listener fails to
    // connect.
    const Case cases[] = {
        {at("/broken.xml"), "the downloaded list cannot be read: "},
        {at("/empty.xml"), "the downloaded list cannot be read: "},
        {at("/nosites.xml"), "the downloaded list holds no site"},
        {at("/future.xml"), NewerSiteListMessage},
        {at("/missing.xml"), "cannot download " + at("/missing.xml") + ": Error 404"},
        {at("/loop"), "cannot download " + at("/loop") + ": Error 301"},
        {"https://" + nobody.text() + "/kestrel.xml",
         "cannot download https://" + nobody.text() + "/kestrel.xml: no connect"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Source);
        SiteListUpdate done = update(c.Source);
        EXPECT_EQ(done.Result, SiteListUpdateResult::Failed);
        EXPECT_EQ(done.Problem.rfind(c.Problem, 0), 0u) << done.Problem;
        EXPECT_EQ(DescribeUpdate(done),
                  "The site list is not updated: " + done.Problem + ". The current list is kept.");
        expectUntouched();
    }
}

// A folder that cannot be written (as for root, /proc) is an error, never a
// half-written file.
TEST_F(SiteListUpdateTest, AFolderThatCannotBeWrittenIsAnError) {
    // Writing into /proc fails after the download succeeds; a current date of 0 makes the
    // downloaded list count as newer.
    SiteListUpdate done = UpdateSiteList(at("/newer.xml"), "/proc/kestrel.xml", 0,
                                         FetchingPages({}, ProxySettings{}));
    EXPECT_EQ(done.Result, SiteListUpdateResult::Failed);
    EXPECT_EQ(done.Problem.rfind("cannot write \"/proc/kestrel.xml\": ", 0), 0u) << done.Problem;
    EXPECT_FALSE(fs::exists("/proc/kestrel.xml"));
}

TEST_F(SiteListUpdateTest, TheUpdateGoesThroughTheProxy) {
    test::MicrosocksServer proxy(test::ProxyUser, test::ProxyPassword);
    ProxySettings settings = {ProxySocks5, proxy.address(), proxy.port(), test::ProxyUser,
                              test::ProxyPassword};
    SiteListUpdate done = update(at("/newer.xml"), settings);
    EXPECT_EQ(done.Result, SiteListUpdateResult::Updated) << done.Problem;
    // A wrong password makes the proxy refuse, which shows up as a download failure and proves the
    // credentials are really sent.
    settings.Password = "wrong";
    EXPECT_EQ(update(at("/newer.xml"), settings).Problem.rfind("cannot download", 0), 0u);
}

} // namespace
} // namespace kestrel
