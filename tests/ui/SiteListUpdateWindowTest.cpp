/*
 * Tests the main window's site list update button end to end. SetUp writes the installed list into
 * a temporary program folder, puts a newer list on a local TLS nginx server and stores settings
 * that point at that folder. Each test then writes the source address to the registry and opens a
 * window with one ticked page, one page status and one result. After clicking update, it checks
 * the message box text, the catalogue, the tree, the update label, the results, the list file and
 * its backup.
 */
#include "support/Files.h"
#include "support/Recorders.h"
#include "support/TrustStore.h"

#include "ui/FormMain.h"
#include "ui/UiMessages.h"

#include "grab/Settings.h"
#include "grab/SiteList.h"
#include "net/SocketsLibrary.h"
#include "peers/NginxServer.h"
#include "platform/Registry.h"

#include <QAbstractButton>
#include <QLabel>
#include <gtest/gtest.h>

namespace kestrel {
namespace {

namespace fs = std::filesystem;

// Builds a list document with the given date attribute and a number of sites, each with one page;
// site i is named "Site i" and its page path is "/all" followed by i and ".txt". With sites equal
// to 2 there are two site elements; the date is inserted without escaping.
std::string listWith(const std::string& date, int sites) {
    std::string list = "<proxysites update=\"" + date + "\">";
    for (int i = 1; i <= sites; ++i)
        list += "<proxysite name=\"Site " + std::to_string(i) +
                "\" host=\"lists.example\" processing=\"txt\"><page name=\"all\">/all" +
                std::to_string(i) + ".txt</page></proxysite>";
    return list + "</proxysites>";
}

// The installed program's list, dated 2026-12-13 with two sites; the
// settings name where a newer one may be.
class SiteListUpdateWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::writeFile(m_folder / SiteListName, listWith("2026-12-13", 2));
        m_nginx.addPage("/newer.xml", listWith("2026-12-20", 3));
        ProgramSettings settings;
        // The folder is stored with a trailing separator, and the settings are saved before any
        // test opens a window.
        settings.ProgramFolder = m_folder.string() + "/";
        ASSERT_EQ(SaveSettings(settings), StoreOutcome::Stored);
    }
    static void useSource(const std::string& address) {
        // Opens or creates the program's key under the current user, so the first call also works
        // on a clean registry.
        platform::RegistryKey::openOrCreate(platform::Hive::CurrentUser, ProgramKey)
            ->writeString("SiteListUrl", address);
    }
    std::unique_ptr<TFormMain> openWindow() {
        auto window = std::make_unique<TFormMain>();
        // Sets a tick on the first site and a status on the second; the tests check that a
        // replaced tree clears both and a kept tree keeps both. Pages.at throws if a site has no
        // page.
        window->siteCatalogue()->site(0).Pages.at(0).Ticked = true;
        window->siteCatalogue()->site(1).Pages.at(0).Status = "ok";
        const std::string_view entries[] = {"10.0.0.1:80"};
        window->results().AddResults(entries);
        return window;
    }
    static void update(TFormMain& window) {
        window.findChild<QAbstractButton*>("btnListUpdate")->click();
    }

    // Members are built in declaration order and destroyed in reverse, so the sockets scope and
    // trust store exist before the server starts and outlive it.
    SocketsScope m_sockets;
    test::TrustedStore m_trust;
    test::NginxServer m_nginx{{.Tls = test::testCertificates().forAddress()}};
    fs::path m_folder = test::tempPath("Kestrel");
    test::RecordingMessageBox m_messages;
};

TEST_F(SiteListUpdateWindowTest, ANewerListReplacesTheTreeAndKeepsTheResults) {
    useSource("https://" + m_nginx.address() + "/newer.xml");
    std::unique_ptr<TFormMain> window = openWindow();
    const QString before = window->findChild<QLabel*>("LabelListUpdate")->text();
    update(*window);

    EXPECT_EQ(m_messages.Messages,
              std::vector<std::string>{std::string(SiteListUpdateCaption) +
                                       ": The site list is updated to 2026-12-20: 3 sites."});
    // Replacing the catalogue resets every page's tick and status, but the result list is left as
    // it was.
    ASSERT_EQ(window->siteCatalogue()->count(), 3);
    EXPECT_EQ(window->siteTree().rowCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(window->siteCatalogue()->site(i).Pages.at(0).Ticked);
        EXPECT_EQ(window->siteCatalogue()->site(i).Pages.at(0).Status, "");
    }
    EXPECT_NE(window->findChild<QLabel*>("LabelListUpdate")->text(), before);
    EXPECT_EQ(window->results().entries(), std::vector<std::string>{"10.0.0.1:80"});
    EXPECT_EQ(test::fileBytes(m_folder / SiteListName), listWith("2026-12-20", 3));
    // The replaced file is kept beside the new one as kestrel.xml.bak, byte for byte.
    EXPECT_EQ(test::fileBytes(m_folder / "kestrel.xml.bak"), listWith("2026-12-13", 2));
}

// Nothing newer, or nothing at all: the tree, its ticks and the file stay.
TEST_F(SiteListUpdateWindowTest, NoNewerListLeavesTheTreeAsItWas) {
    struct Case {
        std::string Source;
        std::string Message;
    };
    const Case cases[] = {
        {"https://" + m_nginx.address() + "/same.xml",
         "The site list is up to date: the newest is dated 2026-12-13."},
        {"https://" + m_nginx.address() + "/gone.xml",
         "The site list is not updated: cannot download https://" + m_nginx.address() +
             "/gone.xml: Error 404. The current list is kept."},
    };
    // The served list has the same date but five sites, so more sites alone does not count as
    // newer.
    m_nginx.addPage("/same.xml", listWith("2026-12-13", 5));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Source);
        useSource(c.Source);
        std::unique_ptr<TFormMain> window = openWindow();
        update(*window);
        // The recorder is a fixture member, so messages pile up across cases and only the last one
        // belongs to this case.
        ASSERT_FALSE(m_messages.Messages.empty());
        EXPECT_EQ(m_messages.Messages.back(),
                  std::string(SiteListUpdateCaption) + ": " + c.Message);
        EXPECT_EQ(window->siteCatalogue()->count(), 2);
        EXPECT_TRUE(window->siteCatalogue()->site(0).Pages.at(0).Ticked);
        EXPECT_EQ(window->siteCatalogue()->site(1).Pages.at(0).Status, "ok");
        EXPECT_EQ(test::fileBytes(m_folder / SiteListName), listWith("2026-12-13", 2));
        // When nothing is replaced, no backup file is made.
        EXPECT_FALSE(fs::exists(m_folder / "kestrel.xml.bak"));
    }
}

} // namespace
} // namespace kestrel
