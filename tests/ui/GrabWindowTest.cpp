/*
 * Drives the main window end to end against a local nginx server. Each test writes a site list
 * pointing at it, opens a window that loads that list, ticks pages, clicks Start and checks page
 * statuses, results and labels. GrabWindowBase holds the shared servers, paths and helpers and is
 * mixed into both a plain and a parameterised gtest fixture, so the proxy tests reuse the same
 * setup. Controls are reached by object name, so the helpers depend on the form's widget names.
 * Results are checked right after the click, so each run is expected to be over by the time the
 * click returns.
 */
#include "support/Files.h"
#include "support/GrabSites.h"
#include "support/RealProxies.h"
#include "support/Recorders.h"
#include "support/TrustStore.h"
#include "support/UnwritableStore.h"

#include "ui/FormMain.h"
#include "ui/UiMessages.h"

#include "grab/PageFetcher.h"
#include "grab/SiteList.h"
#include "net/SocketsLibrary.h"

#include <QAbstractButton>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>

namespace kestrel {
namespace {

namespace fs = std::filesystem;

// Not a gtest fixture itself: its SetUp is non-virtual and is called from the derived fixtures'
// overrides, which lets both a Test and a TestWithParam share it.
class GrabWindowBase {
protected:
    void SetUp() {
        test::serveGrabPages(nginx);
        // The second host given to the list is the loopback address, whose page ends as "no
        // connect" in the first test.
        test::writeFile(list, test::grabSiteList(nginx.address(), silent.text()));
        form = openWindow();
    }

    // A window on the test's site list, shown.
    std::unique_ptr<TFormMain> openWindow() {
        // The loader lambda is handed to the window, which calls it with its catalogue and update
        // date; a list that fails to load fails the test without aborting it.
        auto window =
            std::make_unique<TFormMain>([this](SiteCatalogue& catalogue, TDateTime& updateDate) {
                EXPECT_EQ(LoadSiteList(list.string(), catalogue, updateDate), SiteListLoad::Loaded);
            });
        window->show();
        // EXPECT rather than ASSERT, since a gtest ASSERT cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return window;
    }

    // Sets the proxy on the window's Settings tab and leaves the tab, as a user would.
    static void chooseProxy(TFormMain& window, const ProxySettings& proxy) {
        // Indexed by proxy.Kind, so this order must match the numeric values of the proxy kinds.
        const char* buttons[] = {"RButtonProxyNone", "RButtonProxySocks4", "RButtonProxySocks4A",
                                 "RButtonProxySocks5", "RButtonProxyHTTP"};
        auto* pages = window.findChild<QTabWidget*>("PageControl1");
        // The proxy fields sit on the Settings tab (TabSheet3); switching back to TabSheet1
        // afterwards leaves the tab as a user would before pressing Start.
        pages->setCurrentWidget(window.findChild<QWidget*>("TabSheet3"));
        window.findChild<QRadioButton*>(buttons[proxy.Kind])->setChecked(true);
        auto edit = [&window](const char* name) { return window.findChild<QLineEdit*>(name); };
        edit("EditProxyServer")->setText(QString::fromStdString(proxy.Server));
        edit("EditProxyPort")->setText(QString::number(proxy.Port));
        edit("EditProxyUsername")->setText(QString::fromStdString(proxy.UserName));
        edit("EditProxyPassword")->setText(QString::fromStdString(proxy.Password));
        pages->setCurrentWidget(window.findChild<QWidget*>("TabSheet1"));
    }

    static void start(TFormMain& window) {
        window.findChild<QAbstractButton*>("btnStart")->click();
    }
    // The plain list's one page.
    static tProxyPage& plainPage(TFormMain& window) {
        // Site index 1 is the plain list; at(0) throws if that site has no pages.
        return window.siteCatalogue()->site(1).Pages.at(0);
    }

    template <class T> T* control(const char* name) { return form->findChild<T*>(name); }
    QString label(const char* name) { return control<QLabel>(name)->text(); }
    // Dereferences without a check, so it may be used only while the window still holds a
    // catalogue.
    SiteCatalogue& catalogue() { return *form->siteCatalogue(); }
    tProxyPage& page(int site, int index) {
        return catalogue().site(site).Pages.at(static_cast<std::size_t>(index));
    }
    // Ticks every page of every site, or unticks them all when given false.
    void tickAll(bool ticked = true) {
        for (int i = 0; i < catalogue().count(); ++i)
            for (tProxyPage& p : catalogue().site(i).Pages)
                p.Ticked = ticked;
    }
    void start() { start(*form); }
    // Idle as the user sees it: Start enabled, Cancel disabled, tabs usable and the progress panel
    // hidden; all four must hold.
    bool idle() {
        return control<QAbstractButton>("btnStart")->isEnabled() &&
               !control<QAbstractButton>("btnCancelGrab")->isEnabled() &&
               control<QTabWidget>("PageControl1")->isEnabled() &&
               control<QFrame>("PanelProgress")->isHidden();
    }
    // Statuses flattened in site order, then page order, which is the order the first test's
    // expected vector is written in.
    std::vector<std::string> statuses() {
        std::vector<std::string> all;
        for (int i = 0; i < catalogue().count(); ++i)
            for (const tProxyPage& p : catalogue().site(i).Pages)
                all.push_back(p.Status);
        return all;
    }
    // Fetches as the window would, counting the fetches, except that the
    // page at `failing` raises an error instead.
    void fetchFailingAt(const std::string& failing) {
        // Replaces the window's fetch: each call is counted, the one address equal to failing
        // throws, and every other address goes to the real FetchPageReply.
        form->usePageFetch([this, failing](std::string_view address) {
            ++fetches;
            if (address == failing)
                throw std::runtime_error("Out of system resources");
            return FetchPageReply(address);
        });
    }

    SocketsScope sockets;
    test::NginxServer nginx;
    test::LoopbackAddress silent;
    fs::path list = test::tempPath("kestrel.xml");
    std::unique_ptr<TFormMain> form;
    std::atomic<int> fetches = 0;
};

class GrabWindowTest : public GrabWindowBase, public ::testing::Test {
protected:
    void SetUp() override { GrabWindowBase::SetUp(); }
};

// Ticks every page and checks each page's outcome, the results with their count labels, and what
// the tree shows.
TEST_F(GrabWindowTest, GrabsTickedPagesAndShowsEachOutcome) {
    tickAll();
    start();
    // One status per page in catalogue order, covering a good page, an empty one, a missing one, a
    // list and an unreachable host.
    EXPECT_EQ(statuses(),
              (std::vector<std::string>{"ok", "no data", "Error 404", "ok", "no connect"}));
    std::size_t count = form->results().count();
    EXPECT_EQ(count, test::GrabbedEntries);
    // Entries keep the order in which they were found, so the first row of the first site's table
    // leads.
    EXPECT_EQ(form->results().at(0), test::FirstTableEntry) << "the table's first row comes first";
    EXPECT_EQ(label("LabelResultCount"), QString::number(count));
    EXPECT_EQ(label("LabelGrabCount"), QString::number(count));
    // After the run, the labels still name the last site and page visited.
    EXPECT_EQ(label("LabelGrabSite"), "Silent");
    EXPECT_EQ(label("LabelGrabPage"), QString::fromStdString(silent.text() + "/list.txt"));
    EXPECT_TRUE(idle());

    // The tree shows a page's status beside its name.
    auto* tree = control<QTreeView>("VSTSites");
    tree->expandAll();
    // Row 2 under the first site is its third page, the one that gave Error 404; column 1 holds
    // the status.
    QModelIndex table = tree->model()->index(0, 0);
    EXPECT_EQ(tree->model()->index(2, 1, table).data().toString(), "Error 404");
}

// Pages over HTTPS come as plain ones do; a server that fails the
// certificate check shows why in the tree.
TEST_F(GrabWindowTest, SecurePagesGiveTheirEntriesOrTheReasonInTheTree) {
    test::TrustedStore trust;
    test::NginxServer secure({.Tls = test::testCertificates().forAddress()});
    // The same test certificates, but expired, so the TLS check on this server fails.
    test::NginxServer expired(
        {.Tls = test::testCertificates().forAddress({}, test::Validity::Expired)});
    test::serveGrabPages(secure);
    test::writeFile(
        list, test::grabSiteList("https://" + secure.address(), "https://" + expired.address()));
    // A second window, opened after the list was rewritten for HTTPS; the fixture's form still
    // holds the plain list.
    std::unique_ptr<TFormMain> window = openWindow();
    SiteCatalogue& sites = *window->siteCatalogue();
    // Only the list pages of site 1, served from secure, and site 2, served from expired, are
    // ticked.
    sites.site(1).Pages.at(0).Ticked = true;
    sites.site(2).Pages.at(0).Ticked = true;
    start(*window);
    // Only the secure server's entries arrive; the expired one adds none.
    EXPECT_EQ(window->results().count(), test::PlainListEntries);

    auto* tree = window->findChild<QTreeView*>("VSTSites");
    tree->expandAll();
    auto statusOf = [tree](int site) {
        return tree->model()->index(0, 1, tree->model()->index(site, 0)).data().toString();
    };
    EXPECT_EQ(statusOf(1), "ok");
    EXPECT_EQ(statusOf(2), "no connect (TLS: certificate has expired)");
}

TEST_F(GrabWindowTest, ASecondRunAddsOnlyNewEntriesAndSparesUntickedPages) {
    tickAll();
    start();
    std::size_t first = form->results().count();
    // Unticked, so the now-served /missing.htm is never fetched and the page keeps its earlier
    // Error 404.
    page(0, 2).Ticked = false;
    nginx.addPage("/missing.htm", "now here");
    // The list gains one address; the second run must add just that one, placed after the first
    // run's entries.
    nginx.addPage("/lists/list.txt", test::plainListPage() + "10.200.0.1:3128\n");
    start();
    EXPECT_EQ(page(0, 2).Status, "Error 404");
    EXPECT_EQ(form->results().count(), first + 1);
    EXPECT_EQ(form->results().at(first), "10.200.0.1:3128");

    // Clearing empties the results and their count label but leaves the grab count and the page
    // statuses as they were.
    control<QAbstractButton>("btnClearList")->click();
    EXPECT_EQ(label("LabelResultCount"), "0");
    EXPECT_EQ(label("LabelGrabCount"), QString::number(first + 1));
    EXPECT_EQ(page(0, 0).Status, "ok");
}

TEST_F(GrabWindowTest, WithNothingTickedEverySiteIsNamedAndNothingFetched) {
    // Used only to count fetches; with nothing ticked, none should happen.
    fetchFailingAt("");
    // A stale label shows whether the run rewrites the count to 0.
    control<QLabel>("LabelResultCount")->setText("stale");
    start();
    EXPECT_EQ(fetches, 0);
    // Every site is still walked, so the label ends on the last one.
    EXPECT_EQ(label("LabelGrabSite"), "Silent");
    EXPECT_EQ(label("LabelResultCount"), "0");
    EXPECT_TRUE(idle());
}

// A window whose loader adds nothing: Start leaves the count label as set and never shows the
// progress panel.
TEST(GrabWindowEmptyTest, AnEmptyCatalogueChangesNothing) {
    TFormMain form([](SiteCatalogue&, TDateTime&) {});
    form.show();
    form.findChild<QLabel*>("LabelResultCount")->setText("untouched");
    form.findChild<QAbstractButton*>("btnStart")->click();
    EXPECT_EQ(form.findChild<QLabel*>("LabelResultCount")->text(), "untouched");
    EXPECT_TRUE(form.findChild<QFrame*>("PanelProgress")->isHidden());
}

TEST_F(GrabWindowTest, AnErrorInsideTheRunShowsItsBoxAndLeavesTheRunningState) {
    test::RecordingErrorReporter reporter;
    tickAll();
    // The empty page of site 0 raises instead of being fetched.
    fetchFailingAt(nginx.address() + "/empty.htm");
    start();
    // The exception's text reaches the error reporter exactly once.
    EXPECT_EQ(reporter.Messages, QStringList({"Out of system resources"}));
    EXPECT_EQ(page(0, 0).Status, "ok");
    // The window does not return to idle by itself after the error; Cancel is what restores it.
    EXPECT_FALSE(idle());
    control<QAbstractButton>("btnCancelGrab")->click();
    EXPECT_TRUE(idle());

    // A later run with only counting reaches the page the error stopped at.
    fetchFailingAt("");
    start();
    EXPECT_EQ(page(0, 1).Status, "no data");
}

// The proxy chosen on the Settings tab is the one the window's pages go through,
// whatever the store can hold: a page comes while the proxy runs and is
// "no connect" once it has stopped, where a direct fetch would still get it.
TEST_F(GrabWindowTest, AStoreThatCannotBeWrittenNeitherBypassesTheProxyNorGoesUnsaid) {
    // Made unwritable before the window opens, so saving the settings fails and brings up the
    // message recorded below.
    const std::string folder = test::makeStoreUnwritable().string();
    test::RecordingMessageBox messages;
    // Replaces the fixture's window with one opened under the unwritable store.
    form = openWindow();
    auto dante = std::make_unique<test::DanteServer>();
    chooseProxy(*form, {ProxySocks4, dante->address(), dante->port(), "", ""});
    plainPage(*form).Ticked = true;
    start();
    EXPECT_EQ(plainPage(*form).Status, "ok");
    EXPECT_EQ(form->results().count(), test::PlainListEntries);

    // With the proxy gone, the second run must fail rather than fall back to a direct fetch, which
    // would still reach nginx.
    dante.reset();
    start();
    EXPECT_EQ(plainPage(*form).Status, "no connect") << "the page went past the proxy";
    // The expected text is the caption, a colon and the message with the store folder filled in,
    // and it must appear once across both runs.
    const std::string said =
        std::string(StoreNotWritableCaption) + ": " +
        QString::fromUtf8(StoreNotWritableText).arg(QString::fromStdString(folder)).toStdString();
    EXPECT_EQ(messages.Messages, std::vector<std::string>({said}));
}

TEST_F(GrabWindowTest, AnotherWindowSavingItsSettingsLeavesThisWindowsProxy) {
    auto dante = std::make_unique<test::DanteServer>();
    chooseProxy(*form, {ProxySocks4, dante->address(), dante->port(), "", ""});
    std::unique_ptr<TFormMain> other = openWindow();
    // The other window stores direct settings; this window must keep its SOCKS4 proxy rather than
    // take them up.
    chooseProxy(*other, {});
    plainPage(*form).Ticked = plainPage(*other).Ticked = true;
    start(*form);
    EXPECT_EQ(plainPage(*form).Status, "ok");

    dante.reset();
    start(*form);
    EXPECT_EQ(plainPage(*form).Status, "no connect") << "the page went past the proxy";
    // The other window fetches directly, so it still gets the page after the proxy is gone.
    start(*other);
    EXPECT_EQ(plainPage(*other).Status, "ok");
}

// Each kind of proxy, chosen on the Settings tab, gives what a direct grab gives;
// a wrong password gives "no connect".
class GrabWindowProxyTest : public GrabWindowBase,
                            public ::testing::TestWithParam<test::ProxyCase> {
protected:
    void SetUp() override { GrabWindowBase::SetUp(); }

    void chooseProxy(const test::ProxyServer& server, const std::string& password) {
        // Builds the settings for this parameter's proxy kind, the given server and the password.
        GrabWindowBase::chooseProxy(*form, test::settingsFor(GetParam(), server, password));
    }
};

TEST_P(GrabWindowProxyTest, GivesTheEntriesOfADirectGrab) {
    page(0, 0).Ticked = true;
    page(1, 0).Ticked = true;
    start();
    // Copied, since the results are cleared before the proxied run.
    const std::vector<std::string> direct = form->results().entries();
    ASSERT_EQ(direct.size(), test::GrabbedEntries);

    std::unique_ptr<test::ProxyServer> server = GetParam().Start();
    chooseProxy(*server, test::ProxyPassword);
    control<QAbstractButton>("btnClearList")->click();
    // Statuses reset so that "ok" can only come from the proxied run.
    page(0, 0).Status = page(1, 0).Status = "";
    start();
    EXPECT_EQ(form->results().entries(), direct);
    EXPECT_EQ(page(0, 0).Status, "ok");
    EXPECT_EQ(page(1, 0).Status, "ok");

    // Only proxy kinds with a login can turn away a wrong password.
    if (GetParam().WithLogin) {
        chooseProxy(*server, "wrong");
        start();
        EXPECT_EQ(page(0, 0).Status, "no connect");
        EXPECT_EQ(page(1, 0).Status, "no connect");
    }
}

// One instance per entry of RealProxies, each named by proxyCaseName.
INSTANTIATE_TEST_SUITE_P(RealProxies, GrabWindowProxyTest, ::testing::ValuesIn(test::RealProxies),
                         test::proxyCaseName);

} // namespace
} // namespace kestrel
