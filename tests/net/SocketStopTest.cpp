#include "net/SocketStop.h"
#include "FullListener.h"
#include "net/TcpSocket.h"
#include "platform/Modules.h"
#include "support/LoopbackPeers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace kestrel {
namespace {

using namespace platform::winsock;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Far beyond anything a test waits: a wait that ends within a test's time
// was ended by the stop, not by its own limit.
constexpr int PatienceMs = 30000;
// How long a wait goes on before the test pulls its stop.
constexpr auto WaitBeforePull = 200ms;
// How soon after the pull a wait must be over.
constexpr auto PromptEnd = 500ms;

void beVeryPatient(tTCPSocket& socket) {
    socket.SetTimeout(PatienceMs);
    socket.ConnectTimeLimitMs = PatienceMs;
    socket.Deadline = Clock::now() + std::chrono::milliseconds(PatienceMs);
}

// Whether the peer's end of a connection sees it closed within a second:
// readable, and nothing but the end (or an error) to read.
bool peerSeesClose(SOCKET accepted) {
    fd_set readable = setOf(accepted);
    timeval second{1, 0};
    if (select(0, &readable, nullptr, nullptr, &second) != 1)
        return false;
    char byte;
    return recv(accepted, &byte, 1, 0) <= 0;
}

// Whether a connection request reaches the listener within a moment.
bool listenerHearsOfAConnect(const Listener& listener) {
    fd_set readable = setOf(listener.get());
    timeval moment{0, 200000};
    return select(0, &readable, nullptr, nullptr, &moment) == 1;
}

// Whether data goes both ways on the connection, and no more than was sent
// arrives.
bool carriesData(tTCPSocket& client, SOCKET accepted) {
    if (client.WaitForData(0) || client.SendBuf("ping", 4) != 4)
        return false;
    char buffer[8] = {};
    if (recv(accepted, buffer, sizeof buffer, 0) != 4 || send(accepted, "pong", 4, 0) != 4)
        return false;
    return client.WaitForData(2000) && client.ReceiveBuf(buffer, sizeof buffer) == 4 &&
           std::string(buffer, 4) == "pong";
}

// A socket made and used on a thread of its own while a stop is in force
// there. The socket lives until the test is done with it, so that what its
// peer sees comes from the stop and not from its close.
class SocketUnderStop {
public:
    // `prepare` runs before the wait the test times, `wait` is that wait.
    SocketUnderStop(std::function<void(tTCPSocket&)> prepare, std::function<void(tTCPSocket&)> wait)
        : m_prepare(std::move(prepare)), m_wait(std::move(wait)), m_thread([this] { run(); }) {}

    ~SocketUnderStop() {
        {
            std::lock_guard lock(m_lock);
            m_released = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }

    SocketUnderStop(const SocketUnderStop&) = delete;
    SocketUnderStop& operator=(const SocketUnderStop&) = delete;

    struct Timing {
        Clock::duration BeforePull; // from the start of the wait to the pull
        Clock::duration AfterPull;  // from the pull to the end of the wait
    };

    // Lets the wait go on for a while, pulls the stop and times the rest.
    Timing pullDuringWait() {
        std::unique_lock lock(m_lock);
        EXPECT_TRUE(m_changed.wait_for(lock, 5s, [this] { return m_waitStarted.has_value(); }));
        lock.unlock();
        std::this_thread::sleep_for(WaitBeforePull);
        Clock::time_point pulled = Clock::now();
        Stop->pull();
        lock.lock();
        EXPECT_TRUE(m_changed.wait_for(lock, 5s, [this] { return m_waitEnded.has_value(); }))
            << "the wait did not end";
        Clock::time_point ended = m_waitEnded.value_or(Clock::now());
        return {pulled - *m_waitStarted, ended - pulled};
    }

    const std::shared_ptr<SocketStop> Stop = std::make_shared<SocketStop>();

private:
    void run() {
        SocketStop::Scope scope(Stop);
        tTCPSocket socket;
        beVeryPatient(socket);
        m_prepare(socket);
        note(m_waitStarted);
        m_wait(socket);
        note(m_waitEnded);
        std::unique_lock lock(m_lock);
        m_changed.wait(lock, [this] { return m_released; });
    }

    void note(std::optional<Clock::time_point>& when) {
        {
            std::lock_guard lock(m_lock);
            when = Clock::now();
        }
        m_changed.notify_all();
    }

    std::function<void(tTCPSocket&)> m_prepare;
    std::function<void(tTCPSocket&)> m_wait;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::optional<Clock::time_point> m_waitStarted;
    std::optional<Clock::time_point> m_waitEnded;
    bool m_released = false;
    std::thread m_thread;
};

// A connected socket made on a thread of its own under `stop` (none: with
// no stop in force), and the peer's end of it.
struct MadeElsewhere {
    tTCPSocket Client;
    Socket Accepted;

    MadeElsewhere(const Listener& listener, const std::shared_ptr<SocketStop>& stop)
        : Accepted(connectElsewhere(listener, stop)) {}

private:
    SOCKET connectElsewhere(const Listener& listener, const std::shared_ptr<SocketStop>& stop) {
        std::thread([&] {
            std::optional<SocketStop::Scope> scope;
            if (stop)
                scope.emplace(stop);
            Client.Connect("127.0.0.1", listener.port(), true);
        }).join();
        EXPECT_TRUE(Client.IsConnected()) << Client.LastError;
        return accept(listener.get(), nullptr, nullptr);
    }
};

class SocketStopTest : public ::testing::Test {
protected:
    SocketsScope m_sockets;
    Listener m_listener;
};

TEST_F(SocketStopTest, PullEndsAWaitForDataAtOnceAndThePeerSeesTheClose) {
    std::optional<bool> dataCame;
    int readAfter = 1;
    SocketUnderStop waiting(
        [this](tTCPSocket& socket) { socket.Connect("127.0.0.1", m_listener.port(), true); },
        [&](tTCPSocket& socket) {
            dataCame = socket.WaitForData(socket.Timeout);
            char buffer[8];
            readAfter = socket.ReceiveBuf(buffer, sizeof buffer);
        });
    Socket accepted(accept(m_listener.get(), nullptr, nullptr));
    SocketUnderStop::Timing timing = waiting.pullDuringWait();
    EXPECT_GE(timing.BeforePull, WaitBeforePull) << "the socket was waiting when pulled";
    EXPECT_LT(timing.AfterPull, PromptEnd);
    EXPECT_TRUE(peerSeesClose(accepted.get())) << "while the socket is still open";
    EXPECT_TRUE(dataCame.has_value());
    EXPECT_LE(readAfter, 0) << "no data comes of a pulled wait";
}

// A listener whose queue is full leaves a connect to it waiting for an
// answer that never comes, as a host that is down does.
TEST_F(SocketStopTest, PullEndsAConnectUnderWayAtOnce) {
    FullListener full;
    {
        tTCPSocket probe;
        probe.ConnectTimeLimitMs = 300;
        probe.Connect("127.0.0.1", full.port(), true);
        if (probe.LastError != WSAETIMEDOUT)
            GTEST_SKIP() << "a connect to a full queue does not stay under way on this system ("
                         << probe.LastError << "), so there is no connect to pull";
    }
    bool connected = true;
    SocketUnderStop connecting([](tTCPSocket&) {},
                               [&](tTCPSocket& socket) {
                                   socket.Connect("127.0.0.1", full.port(), true);
                                   connected = socket.IsConnected();
                               });
    SocketUnderStop::Timing timing = connecting.pullDuringWait();
    EXPECT_GE(timing.BeforePull, WaitBeforePull);
    EXPECT_LT(timing.AfterPull, PromptEnd);
    EXPECT_FALSE(connected);
}

// A stop pulled before the socket reaches its wait leaves nothing to wait for.
TEST_F(SocketStopTest, AWaitBegunAfterThePullEndsAtOnce) {
    auto stop = std::make_shared<SocketStop>();
    MadeElsewhere made(m_listener, stop);
    stop->pull();
    beVeryPatient(made.Client);
    Clock::time_point started = Clock::now();
    made.Client.WaitForData(made.Client.Timeout);
    EXPECT_LT(Clock::now() - started, PromptEnd);
    EXPECT_TRUE(peerSeesClose(made.Accepted.get()));
}

// The stop a connect pulls just before it goes out.
std::shared_ptr<SocketStop> PulledOnConnect;

int pullThenConnect(SOCKET s, const sockaddr* name, int namelen) {
    PulledOnConnect->pull();
    return ws::connect(s, name, namelen);
}

// A pull that comes after the handle was made and enrolled, but before its
// connect went out, finds no wait to end: the connect must not begin one.
TEST(SocketStopRaceTest, PullBeforeTheConnectGoesOutEndsItAtOnce) {
    platform::EntryPoints entries = entryPoints();
    entries["connect"] = platform::toEntryPoint(&pullThenConnect);
    platform::ModuleOverride pulling("wsock32.dll", entries);
    SocketsScope sockets;
    FullListener full;
    PulledOnConnect = std::make_shared<SocketStop>();
    tTCPSocket socket;
    Clock::time_point started;
    std::thread([&] {
        SocketStop::Scope scope(PulledOnConnect);
        beVeryPatient(socket);
        started = Clock::now();
        socket.Connect("127.0.0.1", full.port(), true);
    }).join();
    EXPECT_LT(Clock::now() - started, PromptEnd);
    EXPECT_FALSE(socket.IsConnected());
    PulledOnConnect.reset();
}

TEST_F(SocketStopTest, SocketsMadeAfterThePullDoNotConnect) {
    struct Case {
        const char* Name;
        std::function<void(tTCPSocket&, u_short port)> Connect;
    };
    const Case cases[] = {
        {"Connect",
         [](tTCPSocket& socket, u_short port) { socket.Connect("127.0.0.1", port, true); }},
        {"ConnectWithTimeout",
         [](tTCPSocket& socket, u_short port) {
             EXPECT_FALSE(socket.ConnectWithTimeout("127.0.0.1", port, 300));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto stop = std::make_shared<SocketStop>();
        stop->pull();
        tTCPSocket socket;
        std::thread([&] {
            SocketStop::Scope scope(stop);
            c.Connect(socket, m_listener.port());
        }).join();
        EXPECT_FALSE(socket.PeerConnected());
        EXPECT_FALSE(listenerHearsOfAConnect(m_listener));
        EXPECT_TRUE(stop->pulled());
    }
}

// Only the sockets made under the stop that is pulled are shut down: not
// those made with no stop in force, nor those under another stop.
TEST_F(SocketStopTest, PullLeavesSocketsOfOtherThreadsAndStopsAlone) {
    auto pulled = std::make_shared<SocketStop>();
    auto other = std::make_shared<SocketStop>();
    MadeElsewhere underPulled(m_listener, pulled);
    MadeElsewhere underNone(m_listener, nullptr);
    MadeElsewhere underOther(m_listener, other);
    tTCPSocket onThisThread;
    onThisThread.Connect("127.0.0.1", m_listener.port(), true);
    Socket acceptedHere(accept(m_listener.get(), nullptr, nullptr));

    pulled->pull();
    EXPECT_TRUE(peerSeesClose(underPulled.Accepted.get()));
    EXPECT_TRUE(carriesData(underNone.Client, underNone.Accepted.get())) << "no stop";
    EXPECT_TRUE(carriesData(underOther.Client, underOther.Accepted.get())) << "another stop";
    EXPECT_TRUE(carriesData(onThisThread, acceptedHere.get())) << "the pulling thread";
    EXPECT_FALSE(other->pulled());
}

TEST_F(SocketStopTest, PullingAgainIsHarmless) {
    auto stop = std::make_shared<SocketStop>();
    MadeElsewhere made(m_listener, stop);
    stop->pull();
    stop->pull();
    EXPECT_TRUE(stop->pulled());
    EXPECT_TRUE(peerSeesClose(made.Accepted.get()));
    made.Client.Close();
    stop->pull();
    EXPECT_TRUE(stop->pulled());
}

// A closed socket is taken back from its stop: a later pull must not shut
// down whatever the system gave the same handle number to since.
TEST_F(SocketStopTest, PullAfterACloseLeavesTheHandleNumberAlone) {
    auto stop = std::make_shared<SocketStop>();
    SOCKET closedHandle = INVALID_SOCKET;
    {
        MadeElsewhere made(m_listener, stop);
        closedHandle = made.Client.Handle;
        made.Client.Close();
    }
    tTCPSocket successor;
    successor.Connect("127.0.0.1", m_listener.port(), true);
    Socket accepted(accept(m_listener.get(), nullptr, nullptr));
    ASSERT_EQ(successor.Handle, closedHandle) << "the system gives out the lowest free number";
    stop->pull();
    EXPECT_TRUE(carriesData(successor, accepted.get()));
}

TEST(SocketStopScopeTest, AStopIsInForceForItsScopeOnItsThreadOnly) {
    auto outer = std::make_shared<SocketStop>();
    auto inner = std::make_shared<SocketStop>();
    EXPECT_EQ(SocketStop::current(), nullptr);
    {
        SocketStop::Scope outerScope(outer);
        EXPECT_EQ(SocketStop::current(), outer);
        std::shared_ptr<SocketStop> seenElsewhere = outer;
        std::thread([&] { seenElsewhere = SocketStop::current(); }).join();
        EXPECT_EQ(seenElsewhere, nullptr);
        {
            SocketStop::Scope innerScope(inner);
            EXPECT_EQ(SocketStop::current(), inner);
        }
        EXPECT_EQ(SocketStop::current(), outer);
    }
    EXPECT_EQ(SocketStop::current(), nullptr);
}

} // namespace
} // namespace kestrel
