/*
 * Tests the wsock32 loader and the TCP socket wrapper built on it. The tunnel code reaches the
 * library through the Sockets() table of entry points. LoadSocketsLibrary and UnloadSocketsLibrary
 * count loads, and SocketsScope holds one load for its lifetime. platform::ModuleOverride swaps
 * the module, or single entry points in it, so tests can hide exports, count transfers or change
 * how connect behaves. The fixture keeps a loopback Listener, and connectTo joins a tTCPSocket to
 * it and returns the accepted server end. From there the tests check the states, addresses,
 * LastError values and OnError calls that Connect, ConnectWithTimeout, SendBuf, ReceiveBuf,
 * WaitForData, Listen, Accept and ApplyEventMask leave behind.
 */
#include "net/TcpSocket.h"
#include "FullListener.h"
#include "net/DescriptorSet.h"
#include "net/NetMessages.h"
#include "support/LoopbackPeers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace kestrel {
namespace {

using namespace platform::winsock;

// Counts the transfers that reach the module.
std::atomic<int> TransferCalls{0};

// Counts the call, then forwards to the real function, so the byte result is unchanged.
int countedSend(SOCKET s, const char* buf, int len, int flags) {
    ++TransferCalls;
    return ws::send(s, buf, len, flags);
}

int countedRecv(SOCKET s, char* buf, int len, int flags) {
    ++TransferCalls;
    return ws::recv(s, buf, len, flags);
}

// A connect that is over before it returns, even on a non-blocking handle.
int connectAtOnce(SOCKET s, const sockaddr* name, int namelen) {
    // Switches the handle to blocking so the connect finishes inside this call. Afterwards it sets
    // non-blocking again, whatever mode the handle had before.
    u_long mode = 0;
    ws::ioctlsocket(s, FIONBIO, &mode);
    int result = ws::connect(s, name, namelen);
    mode = 1;
    ws::ioctlsocket(s, FIONBIO, &mode);
    return result;
}

// Copies the normal entry points and replaces the one with the given name.
platform::EntryPoints socketsWith(const char* name, platform::FARPROC entry) {
    platform::EntryPoints entries = entryPoints();
    entries[name] = entry;
    return entries;
}

// inet_ntoa returns a shared buffer, so the text is copied into the string at once.
std::string dotted(const sockaddr_in& address) {
    return inet_ntoa(address.sin_addr);
}

class TcpSocketTest : public ::testing::Test {
protected:
    SocketsScope m_sockets;
    Listener m_server;

    // Connects the socket to the test's server; the server's end of it.
    SOCKET connectTo(tTCPSocket& client) {
        client.Connect("127.0.0.1", m_server.port(), true);
        EXPECT_TRUE(client.IsConnected()) << client.LastError;
        // The client is already connected, so accept finds the pending connection and returns at
        // once. The caller wraps the handle in Socket so it gets closed.
        return accept(m_server.get(), nullptr, nullptr);
    }
};

// Two loads make LoadCount 2, yet the module is loaded only once. Only the last unload frees it
// and clears the table, leaving socket null. An unload at zero still returns true and leaves the
// count at 0.
TEST(SocketsLibraryTest, LoadsOnceAndCountsEveryLoad) {
    ASSERT_EQ(LoadCount(), 0);
    ASSERT_TRUE(LoadSocketsLibrary());
    EXPECT_EQ(platform::moduleReferenceCount("wsock32.dll"), 1);
    ASSERT_TRUE(LoadSocketsLibrary());
    EXPECT_EQ(LoadCount(), 2);
    EXPECT_EQ(platform::moduleReferenceCount("wsock32.dll"), 1);
    EXPECT_NE(Sockets().WSACleanup, nullptr);

    EXPECT_TRUE(UnloadSocketsLibrary());
    EXPECT_EQ(platform::moduleReferenceCount("wsock32.dll"), 1);
    EXPECT_TRUE(UnloadSocketsLibrary());
    EXPECT_EQ(LoadCount(), 0);
    EXPECT_EQ(platform::moduleReferenceCount("wsock32.dll"), 0);
    EXPECT_EQ(Sockets().socket, nullptr);

    EXPECT_TRUE(UnloadSocketsLibrary());
    EXPECT_EQ(LoadCount(), 0);
}

// InitializeSockets reports a missing module by throwing, with SocketsLibraryError as both what()
// and ErrorMessage and 0 as ErrorCode. No load is left counted.
TEST(SocketsLibraryTest, MissingLibraryStopsStartUp) {
    platform::ModuleOverride missing("wsock32.dll");
    try {
        InitializeSockets();
        FAIL() << "started without a sockets library";
    } catch (const ESocketException& error) {
        EXPECT_STREQ(error.what(), SocketsLibraryError);
        EXPECT_EQ(error.ErrorMessage, SocketsLibraryError);
        EXPECT_EQ(error.ErrorCode, 0);
    }
    EXPECT_EQ(LoadCount(), 0);
}

// Two live scopes leave LoadCount at 1, while two direct LoadSocketsLibrary calls make it 2. Once
// both scopes are gone the count is back to 0.
TEST(SocketsLibraryTest, NestedStartUpsShareOneLoad) {
    {
        SocketsScope outer;
        SocketsScope inner;
        EXPECT_EQ(LoadCount(), 1);
    }
    EXPECT_EQ(LoadCount(), 0);
}

// A missing export leaves only its own entry null, and start-up still succeeds.
TEST(SocketsLibraryTest, MissingEntryPointStaysEmpty) {
    platform::EntryPoints entries = entryPoints();
    entries.erase("gethostbyaddr");
    platform::ModuleOverride partial("wsock32.dll", entries);
    SocketsScope sockets;
    EXPECT_EQ(Sockets().gethostbyaddr, nullptr);
    EXPECT_NE(Sockets().gethostbyname, nullptr);
}

// Handles 100 to 163 make 64 entries. A 65th is dropped without error, and FdIsSet reports it
// absent.
TEST(DescriptorSetTest, HoldsAtMost64Handles) {
    fd_set set;
    FdClear(set);
    for (SOCKET handle = 100; handle < 164; ++handle)
        FdAdd(handle, set);
    ASSERT_EQ(set.fd_count, 64U);
    FdAdd(999, set);
    EXPECT_EQ(set.fd_count, 64U);
    EXPECT_FALSE(FdIsSet(999, set));
    EXPECT_TRUE(FdIsSet(163, set));
    FdClear(set);
    EXPECT_FALSE(FdIsSet(100, set));
}

// Close on a socket that never had a handle still moves it to Closed.
TEST_F(TcpSocketTest, NewSocketIsIdleWithoutHandle) {
    tTCPSocket socket;
    EXPECT_EQ(socket.Handle, INVALID_SOCKET);
    EXPECT_EQ(socket.State, SocketState::Idle);
    EXPECT_EQ(socket.EventMask, 0x33);
    EXPECT_EQ(socket.Timeout, 0);
    EXPECT_EQ(socket.Backlog, 0x7FFFFFFF);
    EXPECT_EQ(socket.AddressFamily, 2);
    socket.Close();
    EXPECT_EQ(socket.State, SocketState::Closed);
    EXPECT_EQ(socket.Handle, INVALID_SOCKET);
}

TEST_F(TcpSocketTest, ConnectRecordsBothEndPointsAndTransfers) {
    tTCPSocket client;
    Socket accepted(connectTo(client));
    EXPECT_EQ(client.Protocol, 6);
    EXPECT_EQ(dotted(client.RemoteAddr), "127.0.0.1");
    EXPECT_EQ(ntohs(client.RemoteAddr.sin_port), m_server.port());
    EXPECT_NE(client.LocalAddr.sin_port, 0);

    // SendBuf returns the number of bytes sent. BytesAvailable reports all 5 bytes once
    // WaitForData has seen them.
    EXPECT_EQ(client.SendBuf("ping", 4), 4);
    char buffer[8] = {};
    EXPECT_EQ(recv(accepted.get(), buffer, sizeof buffer, 0), 4);
    EXPECT_EQ(send(accepted.get(), "pong!", 5, 0), 5);
    ASSERT_TRUE(client.WaitForData(2000));
    EXPECT_EQ(client.BytesAvailable(), 5U);
    EXPECT_EQ(client.ReceiveBuf(buffer, sizeof buffer), 5);
    EXPECT_EQ(std::string(buffer, 5), "pong!");

    // Closing the server end makes the client readable, and ReceiveBuf then returns 0.
    accepted.reset();
    ASSERT_TRUE(client.WaitForData(2000)) << "a close is readable";
    EXPECT_EQ(client.ReceiveBuf(buffer, sizeof buffer), 0);
    client.Close();
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(client.Handle, INVALID_SOCKET);
}

TEST_F(TcpSocketTest, ConnectToAnUnknownNameFails) {
    tTCPSocket client;
    client.Connect("no-such-host.invalid", 80, true);
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(client.LastError, WSAHOST_NOT_FOUND);
    // ResolveHost turns a failed lookup into INADDR_NONE. It parses dotted text directly and
    // resolves names such as localhost.
    EXPECT_EQ(ResolveHost("no-such-host.invalid"), INADDR_NONE);
    EXPECT_EQ(ResolveHost("10.1.2.3"), inet_addr("10.1.2.3"));
    EXPECT_EQ(ResolveHost("localhost"), inet_addr("127.0.0.1"));
}

// A refused connect keeps its handle and leaves the state Idle, not Closed.
TEST_F(TcpSocketTest, RefusedConnectStaysIdleWithItsHandle) {
    tTCPSocket client;
    client.Connect("127.0.0.1", closedPort(), true);
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(client.State, SocketState::Idle);
    EXPECT_EQ(client.LastError, WSAECONNREFUSED);
    EXPECT_NE(client.Handle, INVALID_SOCKET);

    // The next connect goes out on the same handle (Linux answers it with
    // WSAECONNABORTED and takes a third one).
    SOCKET kept = client.Handle;
    client.Connect("127.0.0.1", m_server.port(), true);
    EXPECT_EQ(client.Handle, kept);
    client.Close();
    EXPECT_EQ(client.State, SocketState::Closed);
    // Close drops the handle, so this connect creates a fresh one and succeeds.
    client.Connect("127.0.0.1", m_server.port(), true);
    EXPECT_TRUE(client.IsConnected()) << "a closed socket connects on a new handle";
}

// ConnectTimeLimitMs bounds the wait. After 300 ms the connect gives up with WSAETIMEDOUT, well
// inside the 5-second limit checked below.
TEST_F(TcpSocketTest, ConnectToAHostThatNeverAnswersGivesUp) {
    FullListener full;
    tTCPSocket client;
    client.ConnectTimeLimitMs = 300;
    auto started = std::chrono::steady_clock::now();
    client.Connect("127.0.0.1", full.port(), true);
    auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(client.LastError, WSAETIMEDOUT);
    EXPECT_LT(waited, std::chrono::seconds(5));
}

// ConnectWithTimeout's state says nothing of the connect; PeerConnected, the
// system's own knowledge of the peer, does.
TEST_F(TcpSocketTest, ConnectWithTimeoutCountsAsConnectedWhateverHappens) {
    FullListener full;
    struct Case {
        const char* Name;
        u_short Port;
        bool Result;
        bool Made;
    };
    // IsConnected is true in all three cases, even the refused one. PeerConnected is true only for
    // the listening server.
    const Case cases[] = {
        {"listening", m_server.port(), true, true},
        {"refused", closedPort(), false, false},
        {"never answered", full.port(), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        tTCPSocket client;
        EXPECT_EQ(client.ConnectWithTimeout("127.0.0.1", c.Port, 300), c.Result);
        EXPECT_TRUE(client.IsConnected());
        EXPECT_EQ(client.PeerConnected(), c.Made);
        client.Close();
        EXPECT_FALSE(client.PeerConnected()) << "closed";
    }
    tTCPSocket unused;
    EXPECT_FALSE(unused.PeerConnected()) << "no handle";
}

// Here the connect completes inside the call. ConnectWithTimeout still returns false, yet the
// socket counts as connected and RemoteAddr is filled in.
TEST(TcpSocketAtOnceTest, ConnectWithTimeoutThatCompletesAtOnceIsFalseButConnected) {
    platform::ModuleOverride atOnce("wsock32.dll",
                                    socketsWith("connect", platform::toEntryPoint(&connectAtOnce)));
    SocketsScope sockets;
    Listener server;
    tTCPSocket client;
    EXPECT_FALSE(client.ConnectWithTimeout("127.0.0.1", server.port(), 300));
    EXPECT_TRUE(client.IsConnected());
    EXPECT_EQ(dotted(client.RemoteAddr), "127.0.0.1");
}

// A socket that never connected, or whose connect was refused, returns 0 from SendBuf, ReceiveBuf
// and BytesAvailable. The counter shows that send and recv were never called. It is reset only
// after the scope has loaded the library.
TEST(TcpSocketCountedTest, TransfersNeedAConnection) {
    platform::EntryPoints entries = socketsWith("send", platform::toEntryPoint(&countedSend));
    entries["recv"] = platform::toEntryPoint(&countedRecv);
    platform::ModuleOverride counted("wsock32.dll", entries);
    SocketsScope sockets;
    TransferCalls = 0;

    tTCPSocket socket;
    char buffer[4] = {};
    EXPECT_EQ(socket.SendBuf("abc", 3), 0);
    EXPECT_EQ(socket.ReceiveBuf(buffer, sizeof buffer), 0);
    EXPECT_EQ(socket.BytesAvailable(), 0U);
    socket.Connect("127.0.0.1", closedPort(), true);
    EXPECT_EQ(socket.SendBuf("abc", 3), 0);
    EXPECT_EQ(TransferCalls, 0);
}

// On a non-blocking handle an empty receive returns 0, with WSAEWOULDBLOCK in LastError. A full
// send buffer returns -1 with the same code. Neither one reaches OnError.
TEST_F(TcpSocketTest, WouldBlockIsNoErrorForReceiveButFailsSend) {
    tTCPSocket client;
    Socket accepted(connectTo(client));
    int errors = 0;
    client.OnError = [&errors](tAbstractWinSocket&, SOCKET, int, int&) { ++errors; };
    u_long nonBlocking = 1;
    ioctlsocket(client.Handle, FIONBIO, &nonBlocking);

    char buffer[4];
    EXPECT_EQ(client.ReceiveBuf(buffer, sizeof buffer), 0);
    EXPECT_EQ(client.LastError, WSAEWOULDBLOCK);

    std::vector<char> block(1 << 16, 'x');
    int sent = 0;
    // Sends 64 KiB blocks until the first negative result; the 1000-pass limit keeps the loop
    // finite.
    for (int i = 0; i < 1000 && sent >= 0; ++i)
        sent = client.SendBuf(block.data(), static_cast<int>(block.size()));
    EXPECT_EQ(sent, -1);
    EXPECT_EQ(client.LastError, WSAEWOULDBLOCK);
    EXPECT_EQ(errors, 0);
}

// A reset connection makes ReceiveBuf return -1. OnError receives the socket, ReceiveError and
// WSAECONNRESET, and the code it writes back ends up in LastError.
TEST_F(TcpSocketTest, ReceiveErrorGoesToTheHandlerWhichMayChangeIt) {
    tTCPSocket client;
    Socket accepted(connectTo(client));
    std::vector<int> seen;
    client.OnError = [&seen, &client](tAbstractWinSocket& sender, SOCKET, int kind, int& code) {
        EXPECT_EQ(&sender, &client);
        seen = {kind, code};
        code = 4242;
    };
    // Closing with a zero linger time resets the connection.
    linger abort{1, 0};
    setsockopt(accepted.get(), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort),
               sizeof abort);
    accepted.reset();
    ASSERT_TRUE(client.WaitForData(2000));

    char buffer[4];
    EXPECT_EQ(client.ReceiveBuf(buffer, sizeof buffer), -1);
    EXPECT_EQ(seen, (std::vector<int>{ReceiveError, WSAECONNRESET}));
    EXPECT_EQ(client.LastError, 4242);
}

TEST_F(TcpSocketTest, WaitForDataPollsWaitsAndRefusesUrgentData) {
    tTCPSocket client;
    Socket accepted(connectTo(client));
    // A wait of 0 only polls, 50 waits that long, and -1 waits until the byte sent after 200 ms
    // arrives.
    EXPECT_FALSE(client.WaitForData(0));
    EXPECT_FALSE(client.WaitForData(50));

    std::thread late([&accepted] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        send(accepted.get(), "x", 1, 0);
    });
    EXPECT_TRUE(client.WaitForData(-1));
    late.join();

    // Urgent data puts the handle in the exception set as well.
    send(accepted.get(), "y", 1, MSG_OOB);
    // The pause gives the urgent byte time to arrive. WaitForData then returns false even though
    // unread data is waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(client.WaitForData(1000));
}

TEST_F(TcpSocketTest, WaitForDataOnAClosedSocketFails) {
    tTCPSocket client;
    client.Close();
    // A socket without a handle fails the wait and sets LastError to a nonzero value.
    EXPECT_FALSE(client.WaitForData(0));
    EXPECT_NE(client.LastError, 0);
}

TEST_F(TcpSocketTest, ListenAndAcceptWithoutBinding) {
    tTCPSocket server;
    // Listen needs no Bind; the system picks the port, and getsockname reads it back.
    server.CreateHandle();
    server.Listen();
    ASSERT_EQ(server.State, SocketState::Listening);
    sockaddr_in address{};
    int length = sizeof address;
    getsockname(server.Handle, asAddress(&address), &length);

    tTCPSocket client;
    client.Connect("127.0.0.1", ntohs(address.sin_port), true);
    ASSERT_TRUE(client.IsConnected());
    Socket accepted(server.Accept());
    EXPECT_NE(accepted.get(), INVALID_SOCKET);

    tTCPSocket notListening;
    // A socket that is not listening has no handle, so Accept returns INVALID_SOCKET with
    // WSAEBADF.
    EXPECT_EQ(notListening.Accept(), INVALID_SOCKET);
    EXPECT_EQ(notListening.LastError, WSAEBADF);
}

TEST_F(TcpSocketTest, EmptyEventMaskSwitchesBackToBlocking) {
    tTCPSocket client;
    Socket accepted(connectTo(client));
    u_long nonBlocking = 1;
    ioctlsocket(client.Handle, FIONBIO, &nonBlocking);
    // With EventMask 0, ApplyEventMask puts the handle back into blocking mode and clears
    // LastError. The receive below then waits about 100 ms for the byte rather than returning at
    // once.
    client.EventMask = 0;
    client.LastError = 7;
    client.ApplyEventMask();
    EXPECT_EQ(client.LastError, 0);
    std::thread late([&accepted] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        send(accepted.get(), "z", 1, 0);
    });
    char buffer[1];
    EXPECT_EQ(client.ReceiveBuf(buffer, 1), 1) << "a blocking receive waits for the byte";
    late.join();
}

} // namespace
} // namespace kestrel
