#include "support/GrabSites.h"
#include "support/RealProxies.h"
#include "support/Recorders.h"

#include "ui/FormMain.h"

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

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace kestrel {
namespace {

namespace fs = std::filesystem;

class GrabWindowBase {
protected:
    void SetUp() {
        test::serveGrabPages(nginx);
        fs::path list = fs::path(std::getenv("TMPDIR")) / "kestrel.xml";
        std::ofstream(list) << test::grabSiteList(nginx.address(), silent.text());
        form = std::make_unique<TFormMain>([list](SiteCatalogue& catalogue, TDateTime& updateDate) {
            LoadSiteList(list.string(), catalogue, updateDate);
        });
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    template <class T> T* control(const char* name) { return form->findChild<T*>(name); }
    QString label(const char* name) { return control<QLabel>(name)->text(); }
    SiteCatalogue& catalogue() { return *form->siteCatalogue(); }
    tProxyPage& page(int site, int index) {
        return catalogue().site(site).Pages.at(static_cast<std::size_t>(index));
    }
    void tickAll(bool ticked = true) {
        for (int i = 0; i < catalogue().count(); ++i)
            for (tProxyPage& p : catalogue().site(i).Pages)
                p.Ticked = ticked;
    }
    void start() { control<QAbstractButton>("btnStart")->click(); }
    bool idle() {
        return control<QAbstractButton>("btnStart")->isEnabled() &&
               !control<QAbstractButton>("btnCancelGrab")->isEnabled() &&
               control<QTabWidget>("PageControl1")->isEnabled() &&
               control<QFrame>("PanelProgress")->isHidden();
    }
    std::vector<std::string> statuses() {
        std::vector<std::string> all;
        for (int i = 0; i < catalogue().count(); ++i)
            for (const tProxyPage& p : catalogue().site(i).Pages)
                all.push_back(p.Status);
        return all;
    }
    // Fetches as the window would, after running `during` on the fetch that
    // is the given one, counting fetches and how deep they nest.
    void fetchWith(int at, std::function<void()> during) {
        form->usePageFetch(
            [this, at, during](std::string_view address, std::string& body, std::string& status) {
                ++fetches;
                ++depth;
                maxDepth = std::max(maxDepth, depth);
                if (fetches == at)
                    during();
                bool received = FetchPage(address, body, status);
                --depth;
                return received;
            });
    }

    SocketsScope sockets;
    test::NginxServer nginx;
    test::LoopbackAddress silent;
    std::unique_ptr<TFormMain> form;
    int fetches = 0;
    int depth = 0;
    int maxDepth = 0;
};

class GrabWindowTest : public GrabWindowBase, public ::testing::Test {
protected:
    void SetUp() override { GrabWindowBase::SetUp(); }
};

TEST_F(GrabWindowTest, GrabsTickedPagesAndShowsEachOutcome) {
    tickAll();
    start();
    EXPECT_EQ(statuses(),
              (std::vector<std::string>{"ok", "no data", "Error 404", "ok", "no connect"}));
    std::size_t count = form->results().count();
    EXPECT_GE(count, test::PlainListEntries);
    EXPECT_EQ(form->results().at(0), test::FirstTableEntry) << "the table's first row comes first";
    EXPECT_EQ(label("LabelResultCount"), QString::number(count));
    EXPECT_EQ(label("LabelGrabCount"), QString::number(count));
    EXPECT_EQ(label("LabelGrabSite"), "Silent");
    EXPECT_EQ(label("LabelGrabPage"), QString::fromStdString(silent.text() + "/list.txt"));
    EXPECT_TRUE(idle());

    // The tree shows a page's status beside its name.
    auto* tree = control<QTreeView>("VSTSites");
    tree->expandAll();
    QModelIndex table = tree->model()->index(0, 0);
    EXPECT_EQ(tree->model()->index(2, 1, table).data().toString(), "Error 404");
}

TEST_F(GrabWindowTest, ASecondRunAddsOnlyNewEntriesAndSparesUntickedPages) {
    tickAll();
    start();
    std::size_t first = form->results().count();
    page(0, 2).Ticked = false;
    nginx.addPage("/missing.htm", "now here");
    nginx.addPage("/lists/list.txt", test::savedPage("12-opsxcq-list.txt") + "10.200.0.1:3128\n");
    start();
    EXPECT_EQ(page(0, 2).Status, "Error 404");
    EXPECT_EQ(form->results().count(), first + 1);
    EXPECT_EQ(form->results().at(first), "10.200.0.1:3128");

    control<QAbstractButton>("btnClearList")->click();
    EXPECT_EQ(label("LabelResultCount"), "0");
    EXPECT_EQ(label("LabelGrabCount"), QString::number(first + 1));
    EXPECT_EQ(page(0, 0).Status, "ok");
}

TEST_F(GrabWindowTest, WithNothingTickedEverySiteIsNamedAndNothingFetched) {
    fetchWith(0, [] {});
    control<QLabel>("LabelResultCount")->setText("stale");
    start();
    EXPECT_EQ(fetches, 0);
    EXPECT_EQ(label("LabelGrabSite"), "Silent");
    EXPECT_EQ(label("LabelResultCount"), "0");
    EXPECT_TRUE(idle());
}

TEST(GrabWindowEmptyTest, AnEmptyCatalogueChangesNothing) {
    TFormMain form([](SiteCatalogue&, TDateTime&) {});
    form.show();
    form.findChild<QLabel*>("LabelResultCount")->setText("untouched");
    form.findChild<QAbstractButton*>("btnStart")->click();
    EXPECT_EQ(form.findChild<QLabel*>("LabelResultCount")->text(), "untouched");
    EXPECT_TRUE(form.findChild<QFrame*>("PanelProgress")->isHidden());
}

TEST_F(GrabWindowTest, CancelStopsTheRunAtItsNextPoint) {
    tickAll();
    fetchWith(1, [this] {
        EXPECT_FALSE(idle());
        EXPECT_TRUE(control<QFrame>("PanelProgress")->isVisible());
        control<QAbstractButton>("btnCancelGrab")->click();
        EXPECT_TRUE(idle());
    });
    start();
    EXPECT_EQ(fetches, 1);
    EXPECT_EQ(statuses(), (std::vector<std::string>{"ok", "", "", "", ""}));
    EXPECT_TRUE(idle());
}

TEST_F(GrabWindowTest, StartAfterCancelWaitsForTheCancelledRun) {
    tickAll();
    fetchWith(1, [this] {
        control<QAbstractButton>("btnCancelGrab")->click();
        start();
    });
    start();
    QTest::qWait(50);
    EXPECT_EQ(maxDepth, 1) << "two runs walked the catalogue at once";
    EXPECT_EQ(fetches, 1 + 5);
    EXPECT_EQ(statuses(),
              (std::vector<std::string>{"ok", "no data", "Error 404", "ok", "no connect"}));
    EXPECT_TRUE(idle());
}

TEST_F(GrabWindowTest, ClosingDuringARunStopsItBeforeTheCatalogueGoes) {
    tickAll();
    fetchWith(1, [this] {
        form->close();
        EXPECT_NE(form->siteCatalogue(), nullptr);
    });
    start();
    EXPECT_EQ(fetches, 1);
    EXPECT_EQ(form->siteCatalogue(), nullptr);
    EXPECT_FALSE(form->isVisible());
}

TEST_F(GrabWindowTest, DestroyingTheWindowDuringARunStopsIt) {
    tickAll();
    fetchWith(1, [this] { QTimer::singleShot(0, [this] { form.reset(); }); });
    QTimer::singleShot(0, [this] { start(); });
    QTest::qWait(100);
    EXPECT_EQ(form, nullptr);
    EXPECT_EQ(fetches, 1);
}

TEST_F(GrabWindowTest, AnErrorInsideTheRunShowsItsBoxAndLeavesTheRunningState) {
    test::RecordingErrorReporter reporter;
    tickAll();
    fetchWith(2, [] { throw std::runtime_error("Out of system resources"); });
    start();
    EXPECT_EQ(reporter.Messages, QStringList({"Out of system resources"}));
    EXPECT_EQ(page(0, 0).Status, "ok");
    EXPECT_FALSE(idle());
    control<QAbstractButton>("btnCancelGrab")->click();
    EXPECT_TRUE(idle());

    fetchWith(0, [] {});
    start();
    EXPECT_EQ(page(0, 1).Status, "no data");
}

// Each kind of proxy, chosen on the Settings tab, gives what a direct grab gives;
// a wrong password gives "no connect".
class GrabWindowProxyTest : public GrabWindowBase,
                            public ::testing::TestWithParam<test::ProxyCase> {
protected:
    void SetUp() override { GrabWindowBase::SetUp(); }

    void chooseProxy(const test::ProxyServer& server, const std::string& password) {
        const char* buttons[] = {"RButtonProxyNone", "RButtonProxySocks4", "RButtonProxySocks4A",
                                 "RButtonProxySocks5", "RButtonProxyHTTP"};
        auto* pages = control<QTabWidget>("PageControl1");
        pages->setCurrentWidget(control<QWidget>("TabSheet3"));
        control<QRadioButton>(buttons[GetParam().Kind])->setChecked(true);
        control<QLineEdit>("EditProxyServer")->setText(QString::fromStdString(server.address()));
        control<QLineEdit>("EditProxyPort")->setText(QString::number(server.port()));
        const bool login = GetParam().WithLogin;
        control<QLineEdit>("EditProxyUsername")->setText(login ? test::ProxyUser : "");
        control<QLineEdit>("EditProxyPassword")
            ->setText(login ? QString::fromStdString(password) : "");
        pages->setCurrentWidget(control<QWidget>("TabSheet1"));
    }
};

TEST_P(GrabWindowProxyTest, GivesTheEntriesOfADirectGrab) {
    page(0, 0).Ticked = true;
    page(1, 0).Ticked = true;
    start();
    const std::vector<std::string> direct = form->results().entries();
    ASSERT_GE(direct.size(), test::PlainListEntries);

    std::unique_ptr<test::ProxyServer> server = GetParam().Start();
    chooseProxy(*server, test::ProxyPassword);
    control<QAbstractButton>("btnClearList")->click();
    page(0, 0).Status = page(1, 0).Status = "";
    start();
    EXPECT_EQ(form->results().entries(), direct);
    EXPECT_EQ(page(0, 0).Status, "ok");
    EXPECT_EQ(page(1, 0).Status, "ok");

    if (GetParam().WithLogin) {
        chooseProxy(*server, "wrong");
        start();
        EXPECT_EQ(page(0, 0).Status, "no connect");
        EXPECT_EQ(page(1, 0).Status, "no connect");
    }
}

INSTANTIATE_TEST_SUITE_P(RealProxies, GrabWindowProxyTest, ::testing::ValuesIn(test::RealProxies),
                         test::proxyCaseName);

} // namespace
} // namespace kestrel
