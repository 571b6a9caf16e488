/*
 * Tests FetchAhead, which runs a page fetch on a number of worker threads for pages asked in order
 * and hands each reply back through take in the order asked. HeldFetches lets a test decide when
 * each fake fetch ends, and Rendezvous checks how many fetches run at once. FetchAheadSilentTest
 * makes real fetches to peers that never answer, so only abandon or the destructor can end them.
 * Every wait is bounded, by FakePatience or an explicit timeout, so a broken FetchAhead fails a
 * test rather than hanging it.
 */
#include "grab/FetchAhead.h"
#include "net/SocketsLibrary.h"
#include "peers/SilentPeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kestrel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The bound on every wait of a fake fetch: a test that goes wrong fails
// instead of hanging, as a fake fetch has no socket for a stop to close.
constexpr auto FakePatience = 5s;

// A received 200 reply whose body is the address itself, so a test can tell which page each taken
// reply belongs to; a name like "page3" is five bytes long.
PageReply replyOf(std::string_view address) {
    PageReply reply;
    reply.Received = true;
    reply.Status = "200";
    reply.Body = address;
    return reply;
}

// Names page0, page1 and so on in asking order; delayOf reads back the number after the
// four-letter prefix.
std::vector<std::string> pageNames(int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i)
        names.push_back("page" + std::to_string(i));
    return names;
}

// Fetches that each wait until the test lets their page go, noting the
// order in which they start and end.
class HeldFetches {
public:
    PageFetch fetch() {
        // The fetch captures this, so the HeldFetches must outlive any FetchAhead using it; each
        // test declares it first so it is destroyed last. A fetch that is never released still
        // ends after FakePatience and is recorded as ended.
        return [this](std::string_view address) {
            std::unique_lock lock(m_lock);
            m_started.emplace_back(address);
            // One condition variable serves every waiter, so each change wakes all of them and
            // each rechecks its own predicate.
            m_changed.notify_all();
            m_changed.wait_for(lock, FakePatience,
                               [&] { return m_released.count(std::string(address)) > 0; });
            m_ended.emplace_back(address);
            m_changed.notify_all();
            return replyOf(address);
        };
    }

    void release(const std::string& address) {
        std::lock_guard lock(m_lock);
        m_released.insert(address);
        m_changed.notify_all();
    }

    bool waitStarted(std::size_t count) {
        std::unique_lock lock(m_lock);
        // Counts starts rather than running fetches, since ended fetches stay in the list; false
        // if fewer than count have started within FakePatience.
        return m_changed.wait_for(lock, FakePatience, [&] { return m_started.size() >= count; });
    }

    // Lets the page go and waits for its fetch to end.
    void finish(const std::string& address) {
        release(address);
        std::unique_lock lock(m_lock);
        EXPECT_TRUE(m_changed.wait_for(lock, FakePatience, [&] {
            return std::count(m_ended.begin(), m_ended.end(), address) > 0;
        })) << address;
    }

    std::vector<std::string> ended() const {
        std::lock_guard lock(m_lock);
        return m_ended;
    }
    std::size_t started() const {
        std::lock_guard lock(m_lock);
        return m_started.size();
    }

private:
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_started;
    std::vector<std::string> m_ended;
    // A release that comes before its fetch begins is kept, so that fetch does not wait at all.
    std::set<std::string> m_released;
};

// A meeting point for a number of threads: each waits until that many have
// come, or gives up.
class Rendezvous {
public:
    explicit Rendezvous(std::size_t size) : m_size(size) {}

    // Whether the others came.
    bool meet() {
        std::unique_lock lock(m_lock);
        // m_round marks each completed meeting, so a waiter is freed only by the meeting it joined
        // and not mistaken for a member of a later one; with size 1 every call returns true at
        // once.
        std::size_t round = m_round;
        if (++m_arrived == m_size) {
            m_arrived = 0;
            ++m_round;
            m_changed.notify_all();
            return true;
        }
        if (m_changed.wait_for(lock, FakePatience, [&] { return m_round != round; }))
            return true;
        // On timeout the thread withdraws its arrival, so later meetings still need the full
        // count.
        --m_arrived;
        return false;
    }

private:
    const std::size_t m_size;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::size_t m_arrived = 0;
    std::size_t m_round = 0;
};

TEST(FetchAheadTest, RepliesComeInTheOrderAskedWhateverOrderTheFetchesEnd) {
    HeldFetches held;
    const std::vector<std::string> pages = pageNames(4);
    // Four jobs for four pages, so every page starts at once.
    FetchAhead ahead(held.fetch(), 4);
    for (const std::string& page : pages)
        ahead.ask(page);
    ASSERT_TRUE(held.waitStarted(pages.size())) << "every page has a worker";
    // Not idle while fetches are under way.
    EXPECT_FALSE(ahead.waitIdle(50ms));

    // Ends pages 3, 2 and 1 before page 0, so replies come back out of order.
    for (std::size_t i = pages.size() - 1; i > 0; --i)
        held.finish(pages[i]);
    // waitNext waits for the next reply in asked order rather than any reply, so three ended
    // fetches are not enough.
    EXPECT_FALSE(ahead.waitNext(100ms)) << "the first page is still under way";
    // outstanding counts pages asked and not yet taken, including replies already back.
    EXPECT_EQ(ahead.outstanding(), pages.size());

    held.finish(pages[0]);
    EXPECT_TRUE(ahead.waitNext(2s));
    for (const std::string& page : pages)
        EXPECT_EQ(ahead.take().Reply.Body, page);
    EXPECT_EQ(ahead.outstanding(), 0U);
    EXPECT_TRUE(ahead.waitIdle(2s));
    // The fetches really ended from 3 down to 0, so the in-order takes above come from FetchAhead.
    EXPECT_EQ(held.ended(), (std::vector<std::string>{"page3", "page2", "page1", "page0"}));
}

// Later pages are quicker, so the fetches end roughly in reverse; each reply
// still comes back in its place, with the time its fetch took.
TEST(FetchAheadTest, TakesEveryReplyInItsPlaceForAnyNumberOfJobs) {
    constexpr int Pages = 9;
    const std::vector<std::string> pages = pageNames(Pages);
    // page0 sleeps 5 * (9 - 0) = 45 ms and page8 sleeps 5 ms, so with several jobs the later pages
    // end first.
    auto delayOf = [](std::string_view address) {
        return std::chrono::milliseconds(5 * (Pages - std::stoi(std::string(address.substr(4)))));
    };
    PageFetch slowFirst = [&](std::string_view address) {
        std::this_thread::sleep_for(delayOf(address));
        return replyOf(address);
    };
    // Job counts below, at and above the nine pages.
    for (int jobs : {1, 2, 3, 8, 20}) {
        SCOPED_TRACE("jobs " + std::to_string(jobs));
        FetchAhead ahead(slowFirst, jobs);
        for (const std::string& page : pages)
            ahead.ask(page);
        EXPECT_EQ(ahead.outstanding(), pages.size());
        for (const std::string& page : pages) {
            FetchedPage fetched = ahead.take();
            EXPECT_EQ(fetched.Reply.Body, page);
            EXPECT_TRUE(fetched.Reply.Received);
            EXPECT_GE(fetched.Took, delayOf(page));
            // The 2 s margin allows for scheduling.
            EXPECT_LT(fetched.Took, delayOf(page) + 2s);
        }
        EXPECT_EQ(ahead.outstanding(), 0U);
    }
}

// Every fetch waits until `jobs` fetches are inside at once: all of them
// meet only if that many do run at once.
TEST(FetchAheadTest, RunsJobsFetchesAtOnceAndNeverMore) {
    for (int jobs : {1, 2, 5, 8}) {
        SCOPED_TRACE("jobs " + std::to_string(jobs));
        Rendezvous rendezvous(static_cast<std::size_t>(jobs));
        std::atomic<int> inside{0};
        std::atomic<int> most{0};
        std::atomic<int> missed{0};
        PageFetch meeting = [&](std::string_view address) {
            // Tracks the most fetches ever inside at once; the compare-exchange loop retries only
            // while this count is still above the recorded one.
            int now = ++inside;
            int seen = most.load();
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            // Each fetch waits here until jobs fetches have arrived; with fewer running at once,
            // meet times out after FakePatience and the miss is counted.
            if (!rendezvous.meet())
                ++missed;
            std::this_thread::sleep_for(5ms);
            --inside;
            return replyOf(address);
        };
        FetchAhead ahead(meeting, jobs);
        // Enough pages for three full meetings of jobs fetches.
        const std::vector<std::string> pages = pageNames(3 * jobs);
        for (const std::string& page : pages)
            ahead.ask(page);
        for (const std::string& page : pages)
            EXPECT_EQ(ahead.take().Reply.Body, page);
        EXPECT_EQ(missed, 0) << "fewer than jobs fetches ran at once";
        // Equal to jobs: at least that many met, and no more ever ran at once.
        EXPECT_EQ(most, jobs);
    }
}

// Replies waiting to be taken hold their budget: no page starts beyond it
// until enough are taken.
TEST(FetchAheadTest, RepliesHeldAheadStopNewFetchesAtTheirBudget) {
    HeldFetches held;
    const std::vector<std::string> pages = pageNames(8);
    // Each body is a five-byte page name, so the budget is 10 bytes, room for two replies held
    // ahead.
    FetchAhead ahead(held.fetch(), 4, pages[1].size() + pages[2].size());
    for (const std::string& page : pages)
        ahead.ask(page);
    ASSERT_TRUE(held.waitStarted(4));
    held.finish(pages[1]);
    // Page1's 5 bytes leave room, so a fifth page must start.
    ASSERT_TRUE(held.waitStarted(5)) << "a page started while the budget had room";
    held.finish(pages[2]);
    // Page3 was already under way, so it ends and is held past the budget; the 100 ms pause gives
    // a wrongly started sixth page time to show.
    held.finish(pages[3]);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(held.started(), 5u) << "a page started past the budget";

    // Taking pages 0 to 2 leaves only page3's 5 bytes held, under the budget, so a sixth page
    // starts.
    held.finish(pages[0]);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(ahead.take().Reply.Body, pages[i]);
    ASSERT_TRUE(held.waitStarted(6)) << "taking replies gave the budget back";
    // Released before their fetches begin, so the remaining pages end as soon as the budget lets
    // them start.
    for (std::size_t i = 4; i < pages.size(); ++i)
        held.release(pages[i]);
    for (std::size_t i = 3; i < pages.size(); ++i)
        EXPECT_EQ(ahead.take().Reply.Body, pages[i]);
}

TEST(FetchAheadTest, AnErrorOfAFetchIsRaisedByTakeForThatPageOnly) {
    // Throws only for "broken"; take rethrows that error in that page's place, and the pages
    // before and after it still come back.
    PageFetch failing = [](std::string_view address) {
        if (address == "broken")
            throw std::runtime_error("no such page");
        return replyOf(address);
    };
    for (int jobs : {1, 3}) {
        SCOPED_TRACE("jobs " + std::to_string(jobs));
        FetchAhead ahead(failing, jobs);
        for (const char* page : {"before", "broken", "after"})
            ahead.ask(page);
        EXPECT_EQ(ahead.take().Reply.Body, "before");
        try {
            ahead.take();
            ADD_FAILURE() << "the error of the broken page was not raised";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "no such page");
        }
        EXPECT_EQ(ahead.take().Reply.Body, "after");
        // The failed fetch leaves no worker busy, so FetchAhead goes idle.
        EXPECT_TRUE(ahead.waitIdle(2s));
    }
}

// Real fetches to peers that take the request and never answer, each of
// which would wait far longer than any test.
class FetchAheadSilentTest : public ::testing::Test {
protected:
    // One peer per page; tests using fewer jobs leave the later peers uncontacted.
    static constexpr int Peers = 8;

    void SetUp() override {
        for (int i = 0; i < Peers; ++i)
            m_peers.push_back(std::make_unique<test::SilentPeer>());
    }

    PageFetch patientFetch() {
        FetchLimits patient;
        // Limits far longer than any test, so only abandon or the destructor can end a fetch in
        // time.
        patient.WaitMs = 30000;
        patient.PageTimeMs = 60000;
        PageFetch fetch = FetchingPages(patient, ProxySettings{});
        return [this, fetch](std::string_view address) {
            // Counts fetches that actually began, to show that pages not yet started are dropped.
            ++m_fetches;
            return fetch(address);
        };
    }

    void askEveryPeer(FetchAhead& ahead) {
        for (const auto& peer : m_peers)
            ahead.ask(peer->address() + "/list.txt");
    }

    // Waits until the first `count` peers hold a connection, and a little
    // longer for the fetches to settle into their wait for the reply.
    void awaitConnections(int count) {
        for (int i = 0; i < count; ++i)
            EXPECT_TRUE(m_peers[static_cast<std::size_t>(i)]->waitAccepted(1, 5s)) << i;
        std::this_thread::sleep_for(100ms);
    }

    void expectEveryConnectionClosed() {
        for (const auto& peer : m_peers)
            EXPECT_TRUE(peer->waitClosed(peer->accepted(), 1s))
                << peer->address() << ": " << peer->closedByClient() << " of " << peer->accepted()
                << " closed";
    }

    // Declared first, so it is constructed before the peers and destroyed after them.
    SocketsScope m_sockets;
    std::vector<std::unique_ptr<test::SilentPeer>> m_peers;
    std::atomic<int> m_fetches{0};
};

TEST_F(FetchAheadSilentTest, AbandonEndsEveryFetchAtOnceAndClosesItsConnection) {
    FetchAhead ahead(patientFetch(), Peers);
    askEveryPeer(ahead);
    awaitConnections(Peers);

    Clock::time_point started = Clock::now();
    ahead.abandon();
    // abandon must not wait on the silent peers, whose reply wait is 30 s.
    EXPECT_LT(Clock::now() - started, 100ms) << "abandon returns at once";
    // Abandoned pages no longer count as outstanding.
    EXPECT_EQ(ahead.outstanding(), 0U);
    EXPECT_TRUE(ahead.waitIdle(200ms));
    expectEveryConnectionClosed();
}

TEST_F(FetchAheadSilentTest, AbandonDropsTheFetchesNotStarted) {
    constexpr int Jobs = 2;
    FetchAhead ahead(patientFetch(), Jobs);
    askEveryPeer(ahead);
    awaitConnections(Jobs);

    ahead.abandon();
    EXPECT_TRUE(ahead.waitIdle(200ms));
    // Gives a page that should have been dropped time to start if abandon failed to drop it.
    std::this_thread::sleep_for(100ms);
    // Only the two pages under way were fetched; peers 2 to 7 never saw a connection.
    EXPECT_EQ(m_fetches, Jobs);
    for (std::size_t i = Jobs; i < m_peers.size(); ++i)
        EXPECT_EQ(m_peers[i]->accepted(), 0) << m_peers[i]->address();
    expectEveryConnectionClosed();
}

// Half the pages under way, half not started.
TEST_F(FetchAheadSilentTest, DestructorEndsTheWorkUnderWayAndStartsNoMore) {
    constexpr int Jobs = Peers / 2;
    Clock::time_point started;
    {
        FetchAhead ahead(patientFetch(), Jobs);
        askEveryPeer(ahead);
        awaitConnections(Jobs);
        started = Clock::now();
    }
    // Leaving the scope runs the destructor, which must end the four silent fetches well within
    // their 30 s wait.
    EXPECT_LT(Clock::now() - started, 1s);
    // The four pages not started were never fetched.
    EXPECT_EQ(m_fetches, Jobs);
    expectEveryConnectionClosed();
}

TEST(FetchAheadEndTest, DestructorLeavesRepliesNotTaken) {
    // Replies arrive at once; idle with five outstanding shows finished replies stay held until
    // taken, and the object is then destroyed with four untaken.
    FetchAhead ahead([](std::string_view address) { return replyOf(address); }, 3);
    for (const std::string& page : pageNames(5))
        ahead.ask(page);
    EXPECT_TRUE(ahead.waitIdle(2s));
    EXPECT_EQ(ahead.outstanding(), 5U);
    EXPECT_EQ(ahead.take().Reply.Body, "page0");
}

} // namespace
} // namespace kestrel
