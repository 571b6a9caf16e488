#include "support/Files.h"
#include "support/GrabSites.h"

#include "ui/FormMain.h"
#include "ui/UiMessages.h"

#include "grab/SiteList.h"
#include "net/SocketsLibrary.h"
#include "peers/SilentPeer.h"

#include <QAbstractButton>
#include <QFrame>
#include <QLabel>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace kestrel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int QuietPages = 8;

// A site of eight pages on a peer that never answers, then the plain list.
std::string quietSiteList(const std::string& quietHost, const std::string& listHost) {
    std::string list = R"(<proxysites update="2026-12-12">
  <proxysite name="Quiet" host=")" +
                       quietHost + R"(" processing="txt">
)";
    for (int i = 1; i <= QuietPages; ++i)
        list +=
            "    <page name=\"p" + std::to_string(i) + "\">/" + std::to_string(i) + ".txt</page>\n";
    return list + R"(  </proxysite>
  <proxysite name="Plain" host=")" +
           listHost + R"(/lists" processing="txt">
    <page name="list">/list.txt</page>
  </proxysite>
</proxysites>)";
}

// A window whose run waits on the silent peer: what it shows meanwhile, and
// how a cancel, a close or a second start ends that wait.
class GrabWaitTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::serveGrabPages(nginx);
        test::writeFile(list, quietSiteList(quiet.address(), nginx.address()));
        form = std::make_unique<TFormMain>([this](SiteCatalogue& catalogue, TDateTime& date) {
            EXPECT_EQ(LoadSiteList(list.string(), catalogue, date), SiteListLoad::Loaded);
        });
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        for (int i = 0; i < form->siteCatalogue()->count(); ++i)
            for (tProxyPage& page : form->siteCatalogue()->site(i).Pages)
                page.Ticked = true;
    }

    template <class T> T* control(const char* name) { return form->findChild<T*>(name); }
    tProxyPage& quietPage(int index) {
        return form->siteCatalogue()->site(0).Pages.at(static_cast<std::size_t>(index));
    }
    tProxyPage& listPage() { return form->siteCatalogue()->site(1).Pages.at(0); }
    bool idle() {
        return control<QAbstractButton>("btnStart")->isEnabled() &&
               !control<QAbstractButton>("btnCancelGrab")->isEnabled() &&
               control<QTabWidget>("PageControl1")->isEnabled() &&
               control<QFrame>("PanelProgress")->isHidden();
    }

    // Once the peer holds `connections` of the run's fetches, does `act`
    // from the window's own message handling and notes when.
    void once(int connections, std::function<void()> act) {
        auto* poll = new QTimer(form.get());
        QObject::connect(poll, &QTimer::timeout, poll, [this, poll, connections, act] {
            if (quiet.accepted() < connections)
                return;
            poll->stop();
            acted = Clock::now();
            act();
        });
        poll->start(5);
    }
    void start() { control<QAbstractButton>("btnStart")->click(); }

    // Sets the pages fetched at once on the Settings tab and leaves it.
    void chooseConnections(int count) {
        auto* pages = control<QTabWidget>("PageControl1");
        pages->setCurrentWidget(control<QWidget>("TabSheet3"));
        control<QSpinBox>("EditGrabConnections")->setValue(count);
        pages->setCurrentWidget(control<QWidget>("TabSheet1"));
    }

    SocketsScope sockets;
    test::NginxServer nginx;
    test::SilentPeer quiet;
    std::filesystem::path list = test::tempPath("kestrel.xml");
    std::unique_ptr<TFormMain> form;
    Clock::time_point acted;
};

// Eight fetches wait on the silent peer at once: Cancel ends them all, their
// connections closed, and the run lets go of the catalogue without a reply.
TEST_F(GrabWaitTest, CancelAbandonsTheFetchesUnderWayAtOnce) {
    quietPage(0).Status = "ok";
    once(QuietPages, [this] {
        EXPECT_FALSE(idle());
        control<QAbstractButton>("btnCancelGrab")->click();
        EXPECT_TRUE(idle());
    });
    start();
    auto unwound = Clock::now() - acted;
    EXPECT_LT(unwound, 200ms);
    EXPECT_TRUE(idle());
    EXPECT_TRUE(quiet.waitClosed(QuietPages, 2s)) << quiet.closedByClient() << " closed";

    QTest::qWait(100);
    EXPECT_EQ(quietPage(0).Status, "ok") << "a late reply reached the catalogue";
    EXPECT_EQ(listPage().Status, "");
    EXPECT_EQ(form->results().count(), 0u);
    EXPECT_EQ(quiet.accepted(), QuietPages);
}

// The page waited for shows in the labels and in the tree, which paints it
// while the run waits; its own status comes back when the wait ends.
TEST_F(GrabWaitTest, TheWindowShowsThePageWaitedForAndAnswersMeanwhile) {
    quietPage(0).Status = "no connect";
    auto* tree = control<QTreeView>("VSTSites");
    tree->expandAll();
    QModelIndex status = tree->model()->index(0, 1, tree->model()->index(0, 0));
    once(QuietPages, [&] {
        EXPECT_EQ(control<QLabel>("LabelGrabSite")->text(), "Quiet");
        EXPECT_EQ(control<QLabel>("LabelGrabPage")->text(),
                  QString::fromStdString(quiet.address() + "/1.txt"));
        EXPECT_EQ(status.data().toString(), QString::fromUtf8(FetchingStatus));
        EXPECT_EQ(tree->model()->index(1, 1, tree->model()->index(0, 0)).data().toString(), "");
        // Timers and paints go on while the fetches wait.
        int ticks = 0;
        QTimer::singleShot(0, [&ticks] { ++ticks; });
        QTest::qWait(30);
        EXPECT_EQ(ticks, 1);
        control<QAbstractButton>("btnCancelGrab")->click();
    });
    start();
    EXPECT_EQ(status.data().toString(), "no connect");
}

TEST_F(GrabWaitTest, ClosingTheWindowDuringTheWaitClosesItOnceTheRunLetsGo) {
    once(QuietPages, [this] {
        form->close();
        EXPECT_NE(form->siteCatalogue(), nullptr) << "the catalogue went while the run walked it";
    });
    start();
    EXPECT_LT(Clock::now() - acted, 200ms);
    EXPECT_EQ(form->siteCatalogue(), nullptr);
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(quiet.waitClosed(QuietPages, 2s));
}

TEST_F(GrabWaitTest, DestroyingTheWindowDuringTheWaitEndsTheRun) {
    once(QuietPages, [this] { form.reset(); });
    QTimer::singleShot(0, [this] { start(); });
    EXPECT_TRUE(QTest::qWaitFor([this] { return form == nullptr; }, 5000));
    EXPECT_TRUE(quiet.waitClosed(QuietPages, 2s));
}

// A start while the cancelled run unwinds waits for it, then runs over the
// pages ticked by then.
TEST_F(GrabWaitTest, StartWhileACancelledRunUnwindsRunsOnceItHasLetGo) {
    once(QuietPages, [this] {
        control<QAbstractButton>("btnCancelGrab")->click();
        for (int i = 0; i < QuietPages; ++i)
            quietPage(i).Ticked = false;
        start();
    });
    start();
    EXPECT_TRUE(QTest::qWaitFor([this] { return listPage().Status == "ok"; }, 5000));
    EXPECT_EQ(form->results().count(), test::PlainListEntries);
    EXPECT_EQ(quietPage(0).Status, "");
    EXPECT_EQ(quiet.accepted(), QuietPages);
    EXPECT_TRUE(idle());
}

// The number on the Settings tab is how many pages wait at once; one is the
// one-after-another run.
TEST_F(GrabWaitTest, TheSettingsTabSetsHowManyPagesAreFetchedAtOnce) {
    const std::pair<int, int> cases[] = {{8, QuietPages}, {1, 1}, {3, 3}};
    for (const auto& [chosen, waiting] : cases) {
        SCOPED_TRACE(chosen);
        chooseConnections(chosen);
        int before = quiet.accepted();
        once(before + waiting, [this, before, waiting] {
            QTest::qWait(100);
            EXPECT_EQ(quiet.accepted(), before + waiting);
            control<QAbstractButton>("btnCancelGrab")->click();
        });
        start();
    }
    ProgramSettings stored;
    LoadSettings(stored);
    EXPECT_EQ(stored.GrabConnections, 3);
}

// A fetched page's status tells where it came from, what it gave and how
// long it took; a page not fetched has nothing to tell.
TEST_F(GrabWaitTest, AFetchedPagesStatusTellsItsReportOnHover) {
    for (int i = 0; i < QuietPages; ++i)
        quietPage(i).Ticked = false;
    start();
    auto* tree = control<QTreeView>("VSTSites");
    tree->expandAll();
    auto hint = [tree](int site) {
        return tree->model()
            ->index(0, 1, tree->model()->index(site, 0))
            .data(Qt::ToolTipRole)
            .toString();
    };
    const QString shown = hint(1);
    EXPECT_TRUE(shown.startsWith("Fetched from: http://" + QString::fromStdString(nginx.address()) +
                                 "/lists/list.txt\nEntries: 40, new: 40\nFetch time: "))
        << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(" s"));
    EXPECT_TRUE(hint(0).isNull());
}

} // namespace
} // namespace kestrel
