/*
 * Runs the update-sites command as its own process against a temporary program folder and an HTTPS
 * server. The folder holds a list dated 2026-12-13 and the server offers one dated 2026-12-20.
 * SetUp saves settings naming the folder and writes a registry value naming the served address.
 * Each test then checks the command's status, its one line of output and the list left in the
 * folder.
 */
#include "CliRun.h"

#include "grab/Settings.h"
#include "grab/SiteList.h"
#include "peers/NginxServer.h"
#include "platform/Registry.h"
#include "support/Files.h"
#include "support/TrustStore.h"

#include <gtest/gtest.h>

namespace kestrel {
namespace {

namespace fs = std::filesystem;

// A list of one site and one page whose update attribute carries the date; the command's messages
// quote that date and count that one site.
std::string listDated(const std::string& date) {
    return "<proxysites update=\"" + date +
           "\"><proxysite name=\"Lists\" host=\"lists.example\" processing=\"txt\">"
           "<page name=\"all\">/all.txt</page></proxysite></proxysites>";
}

// The installed program's list, and where the settings say a newer one is.
class UpdateCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::writeFile(m_folder / SiteListName, listDated("2026-12-13"));
        m_nginx.addPage("/kestrel.xml", listDated("2026-12-20"));
        ProgramSettings settings;
        settings.ProgramFolder = m_folder.string() + "/";
        ASSERT_EQ(SaveSettings(settings), StoreOutcome::Stored);
        useSource("https://" + m_nginx.address() + "/kestrel.xml");
    }
    // Tests call this again to send the command to another address. The value lives under
    // ProgramKey in the current user's hive, apart from the saved settings.
    static void useSource(const std::string& address) {
        platform::RegistryKey::openOrCreate(platform::Hive::CurrentUser, ProgramKey)
            ->writeString("SiteListUrl", address);
    }

    // Declared before the server, so it is built before it and torn down after it.
    test::TrustedStore m_trust;
    test::NginxServer m_nginx{{.Tls = test::testCertificates().forAddress()}};
    fs::path m_folder = test::tempPath("Kestrel");
};

TEST_F(UpdateCommandTest, UpdatesTheListTheWindowLoadsAndSaysSoInOneLine) {
    test::CliRun updated = test::cli({"update-sites", "--proxy", "none"});
    EXPECT_EQ(updated.status, 0) << updated.err;
    EXPECT_EQ(updated.out, "The site list is updated to 2026-12-20: 1 site.\n");
    EXPECT_EQ(test::fileBytes(m_folder / SiteListName), listDated("2026-12-20"));
    EXPECT_EQ(test::fileBytes(m_folder / "kestrel.xml.bak"), listDated("2026-12-13"));

    // No --proxy this time. The served list is no newer than the installed one, so the run reports
    // it current instead of updating it.
    test::CliRun again = test::cli({"update-sites"});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.out, "The site list is up to date: the newest is dated 2026-12-20.\n");
}

// A script may hand every fetching command the options it hands a grab;
// --jobs changes nothing for the one list fetched.
TEST_F(UpdateCommandTest, TakesTheFetchingOptionsOfAGrab) {
    test::CliRun updated = test::cli({"update-sites", "--proxy", "none", "--jobs", "64",
                                      "--page-time", "30", "--max-reply", "1"});
    EXPECT_EQ(updated.status, 0) << updated.err;
    EXPECT_EQ(updated.out, "The site list is updated to 2026-12-20: 1 site.\n");
}

TEST_F(UpdateCommandTest, AFailureIsOneLineAndStatusOne) {
    useSource("https://" + m_nginx.address() + "/gone.xml");
    test::CliRun run = test::cli({"update-sites"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "The site list is not updated: cannot download https://" +
                           m_nginx.address() + "/gone.xml: Error 404. The current list is kept.\n");
    // The 404 leaves the installed list byte for byte as it was. An option the command does not
    // know gives status 2, apart from the failure status 1.
    EXPECT_EQ(test::fileBytes(m_folder / SiteListName), listDated("2026-12-13"));
    EXPECT_EQ(test::cli({"update-sites", "--colour"}).status, 2);
}

} // namespace
} // namespace kestrel
