/*
 * Tests a Winsock 1.1 layer running on a POSIX system. Programs reach it by loading WSOCK32.DLL
 * and looking up its entry points by name. Calls use Winsock types, constants and fd_set layout,
 * and errors surface through a per-thread WSAGetLastError value translated from errno. The tests
 * drive real loopback sockets through the LoopbackPeers helpers. They cover startup version
 * agreement, connect and accept in blocking and non-blocking modes, select's set rewriting and
 * counting, ioctlsocket and socket options, name, protocol and service lookups, and address text
 * and byte-order conversion.
 */
#include "platform/Winsock.h"
#include "support/LoopbackPeers.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace kestrel::platform::winsock {
namespace {

// The names the socket unit binds, in its order.
constexpr const char* EntryPointNames[] = {
    "accept",
    "bind",
    "closesocket",
    "connect",
    "getpeername",
    "getsockname",
    "getsockopt",
    "htonl",
    "htons",
    "inet_addr",
    "inet_ntoa",
    "ioctlsocket",
    "listen",
    "ntohl",
    "ntohs",
    "recv",
    "recvfrom",
    "select",
    "send",
    "sendto",
    "setsockopt",
    "shutdown",
    "socket",
    "gethostbyaddr",
    "gethostbyname",
    "getprotobyname",
    "getprotobynumber",
    "getservbyname",
    "getservbyport",
    "gethostname",
    "WSAGetLastError",
    "WSAStartup",
    "WSACleanup",
};

// Copies the first bytes of the chosen address entry into a u_long with memcpy, because
// h_addr_list entries are char pointers that need not be aligned for a direct read.
u_long addressOf(const hostent* host, int index) {
    u_long address;
    std::memcpy(&address, host->h_addr_list[index], sizeof address);
    return address;
}

// Every name in EntryPointNames must resolve in the module, and the layer's table must hold
// exactly that many entries. Looking up "socket" must give the same address as this program's own
// socket function.
TEST(WinsockTest, BindsEveryEntryPointOfTheModule) {
    // The later test loads "wsock32.dll" in lower case, so both spellings must find the module.
    HMODULE module = LoadLibraryA("WSOCK32.DLL");
    ASSERT_NE(module, nullptr);
    for (const char* name : EntryPointNames)
        EXPECT_NE(GetProcAddress(module, name), nullptr) << name;
    EXPECT_EQ(entryPoints().size(), std::size(EntryPointNames));
    EXPECT_EQ(GetProcAddress(module, "socket"), toEntryPoint(&socket));
    FreeLibrary(module);
}

// Requests are WORDs with the major version in the low byte: 0x0202 (2.2) is cut down to 0x0101
// (1.1), 0x0001 (1.0) is kept, and 0x0000 (0.0) is refused. Even a refused request fills
// wHighVersion.
TEST(WinsockTest, StartupAgreesOnVersionOneOne) {
    struct Case {
        WORD Requested;
        int Result;
        WORD Agreed;
    };
    const Case cases[] = {
        {0x0101, 0, 0x0101},
        {0x0202, 0, 0x0101},
        {0x0001, 0, 0x0001},
        {0x0000, WSAVERNOTSUPPORTED, 0},
    };
    for (const Case& c : cases) {
        WSADATA data;
        // Filling with 0x5A instead of zero shows which fields WSAStartup really writes. The
        // strlen bound then proves szDescription is terminated inside its own buffer.
        std::memset(&data, 0x5A, sizeof data);
        EXPECT_EQ(WSAStartup(c.Requested, &data), c.Result) << c.Requested;
        EXPECT_EQ(data.wHighVersion, 0x0101) << c.Requested;
        if (c.Result == 0) {
            EXPECT_EQ(data.wVersion, c.Agreed) << c.Requested;
            EXPECT_GT(std::strlen(data.szDescription), 0U);
            EXPECT_LT(std::strlen(data.szDescription), sizeof data.szDescription);
            EXPECT_EQ(WSACleanup(), 0);
        }
    }
    // A null WSADATA pointer is reported as WSAEFAULT, not a crash.
    EXPECT_EQ(WSAStartup(0x0101, nullptr), WSAEFAULT);
}

// Drives a full TCP exchange only through pointers looked up in the loaded module, not through
// direct calls, so the bound entry points themselves are tested.
TEST(WinsockTest, TcpRoundTripThroughBoundEntryPoints) {
    HMODULE module = LoadLibraryA("wsock32.dll");
    ASSERT_NE(module, nullptr);
    auto bound = [module](const char* name) { return GetProcAddress(module, name); };
    auto wsSocket = fromEntryPoint<decltype(&socket)>(bound("socket"));
    auto wsBind = fromEntryPoint<decltype(&bind)>(bound("bind"));
    auto wsListen = fromEntryPoint<decltype(&listen)>(bound("listen"));
    auto wsGetsockname = fromEntryPoint<decltype(&getsockname)>(bound("getsockname"));
    auto wsGetpeername = fromEntryPoint<decltype(&getpeername)>(bound("getpeername"));
    auto wsConnect = fromEntryPoint<decltype(&connect)>(bound("connect"));
    auto wsAccept = fromEntryPoint<decltype(&accept)>(bound("accept"));
    auto wsSend = fromEntryPoint<decltype(&send)>(bound("send"));
    auto wsRecv = fromEntryPoint<decltype(&recv)>(bound("recv"));
    auto wsShutdown = fromEntryPoint<decltype(&shutdown)>(bound("shutdown"));
    auto wsClose = fromEntryPoint<decltype(&closesocket)>(bound("closesocket"));
    auto wsHtons = fromEntryPoint<decltype(&htons)>(bound("htons"));
    auto wsNtohs = fromEntryPoint<decltype(&ntohs)>(bound("ntohs"));
    auto wsInetAddr = fromEntryPoint<decltype(&inet_addr)>(bound("inet_addr"));

    SOCKET server = wsSocket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_NE(server, INVALID_SOCKET);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port 0 asks the system to pick a free port; getsockname below reads back the real one, which
    // must be nonzero.
    address.sin_port = wsHtons(0);
    address.sin_addr.s_addr = wsInetAddr("127.0.0.1");
    ASSERT_EQ(wsBind(server, asAddress(&address), sizeof address), 0);
    // An oversized backlog must be accepted rather than rejected.
    ASSERT_EQ(wsListen(server, 0x7FFFFFFF), 0);
    int length = sizeof address;
    ASSERT_EQ(wsGetsockname(server, asAddress(&address), &length), 0);
    // 16 is the size of sockaddr_in; the returned length must match it exactly.
    EXPECT_EQ(length, 16);
    ASSERT_NE(wsNtohs(address.sin_port), 0);

    SOCKET client = wsSocket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_EQ(wsConnect(client, asAddress(&address), sizeof address), 0);
    sockaddr_in peer{};
    length = sizeof peer;
    SOCKET accepted = wsAccept(server, asAddress(&peer), &length);
    ASSERT_NE(accepted, INVALID_SOCKET);
    sockaddr_in clientEnd{};
    length = sizeof clientEnd;
    ASSERT_EQ(wsGetsockname(client, asAddress(&clientEnd), &length), 0);
    // The peer address from accept must name the client's own local port, and getpeername on the
    // client must name the server's port.
    EXPECT_EQ(peer.sin_port, clientEnd.sin_port);
    EXPECT_EQ(peer.sin_family, AF_INET);
    sockaddr_in serverEnd{};
    length = sizeof serverEnd;
    ASSERT_EQ(wsGetpeername(client, asAddress(&serverEnd), &length), 0);
    EXPECT_EQ(serverEnd.sin_port, address.sin_port);

    const std::string request = "GET / HTTP/1.0\r\n\r\n";
    EXPECT_EQ(wsSend(client, request.data(), static_cast<int>(request.size()), 0),
              static_cast<int>(request.size()));
    std::string received;
    std::array<char, 64> buffer{};
    // TCP may split the request across reads, so it keeps reading until all of it has arrived.
    while (received.size() < request.size()) {
        int count = wsRecv(accepted, buffer.data(), buffer.size(), 0);
        ASSERT_GT(count, 0);
        received.append(buffer.data(), static_cast<std::size_t>(count));
    }
    EXPECT_EQ(received, request);
    const std::string answer = "HTTP/1.0 200 OK\r\n\r\n";
    EXPECT_EQ(wsSend(accepted, answer.data(), static_cast<int>(answer.size()), 0),
              static_cast<int>(answer.size()));
    // Shutting down the accepted end makes the client's recv return 0 once the answer is drained,
    // which ends the read loop below.
    EXPECT_EQ(wsShutdown(accepted, SD_BOTH), 0);
    received.clear();
    for (int count; (count = wsRecv(client, buffer.data(), buffer.size(), 0)) > 0;)
        received.append(buffer.data(), static_cast<std::size_t>(count));
    EXPECT_EQ(received, answer);

    EXPECT_EQ(wsShutdown(client, SD_BOTH), 0);
    EXPECT_EQ(wsClose(client), 0);
    EXPECT_EQ(wsClose(accepted), 0);
    EXPECT_EQ(wsClose(server), 0);
    FreeLibrary(module);
}

// A non-blocking connect may finish at once on loopback or fail with WSAEWOULDBLOCK; either way
// select must then show the socket writable and not in the exception set.
TEST(WinsockTest, NonBlockingConnectBecomesWritable) {
    Listener server;
    Socket client;
    u_long on = 1;
    ASSERT_EQ(ioctlsocket(client.get(), FIONBIO, &on), 0);
    sockaddr_in address = server.address();
    int result = connect(client.get(), asAddress(&address), sizeof address);
    if (result == SOCKET_ERROR) {
        EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    }
    fd_set writable = setOf(client.get());
    fd_set failed = setOf(client.get());
    timeval wait{5, 0};
    // The first select argument is passed as 0 here; the count returned is of ready handles.
    EXPECT_EQ(select(0, nullptr, &writable, &failed, &wait), 1);
    EXPECT_TRUE(__WSAFDIsSet(client.get(), &writable));
    EXPECT_EQ(failed.fd_count, 0U);
    u_long off = 0;
    // Blocking mode is restored before getpeername, whose port must be the listener's.
    EXPECT_EQ(ioctlsocket(client.get(), FIONBIO, &off), 0);
    sockaddr_in peer{};
    int length = sizeof peer;
    EXPECT_EQ(getpeername(client.get(), asAddress(&peer), &length), 0);
    EXPECT_EQ(ntohs(peer.sin_port), server.port());
}

// Unlike plain POSIX select, a refused non-blocking connect is reported only in the exception set,
// never as writable. SO_ERROR then gives the Winsock refusal number.
TEST(WinsockTest, FailedNonBlockingConnectIsAnExceptionNotWritable) {
    Socket client;
    u_long on = 1;
    ASSERT_EQ(ioctlsocket(client.get(), FIONBIO, &on), 0);
    sockaddr_in address = loopback(closedPort());
    if (connect(client.get(), asAddress(&address), sizeof address) == 0)
        GTEST_SKIP() << "nothing listens, yet the connect succeeded";
    // Some systems refuse at once instead of reporting progress, so the test skips because the
    // select path cannot be reached.
    if (WSAGetLastError() == WSAECONNREFUSED)
        GTEST_SKIP() << "this system refuses a loopback connect at once";
    ASSERT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    fd_set writable = setOf(client.get());
    fd_set failed = setOf(client.get());
    timeval wait{5, 0};
    EXPECT_EQ(select(0, nullptr, &writable, &failed, &wait), 1);
    EXPECT_EQ(writable.fd_count, 0U);
    EXPECT_TRUE(__WSAFDIsSet(client.get(), &failed));
    int error = 0;
    int length = sizeof error;
    EXPECT_EQ(
        getsockopt(client.get(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length),
        0);
    EXPECT_EQ(error, WSAECONNREFUSED);

    // Asked only for writability, the failed handle never qualifies: the wait times out.
    writable = setOf(client.get());
    timeval brief{0, 50'000};
    EXPECT_EQ(select(0, nullptr, &writable, nullptr, &brief), 0);
}

// pending starts at 99 so the first call proves it writes 0 on a socket with nothing queued.
TEST(WinsockTest, FionreadCountsWhatThePeerSent) {
    Connection link;
    u_long pending = 99;
    EXPECT_EQ(ioctlsocket(link.Accepted.get(), FIONREAD, &pending), 0);
    EXPECT_EQ(pending, 0U);
    ASSERT_EQ(send(link.Client.get(), "hello", 5, 0), 5);
    fd_set readable = setOf(link.Accepted.get());
    timeval wait{5, 0};
    // Waiting for readability makes sure the five bytes have arrived before they are counted.
    ASSERT_EQ(select(0, &readable, nullptr, nullptr, &wait), 1);
    // The command may also arrive as a signed 32-bit number.
    EXPECT_EQ(ioctlsocket(link.Accepted.get(), static_cast<std::int32_t>(0x4004667Fu), &pending),
              0);
    EXPECT_EQ(pending, 5U);
}

// Each failure sets its own code: unknown command WSAEINVAL, null argument WSAEFAULT, invalid
// handle WSAEBADF.
TEST(WinsockTest, IoctlRejectsUnknownCommandsAndBadHandles) {
    Socket s;
    u_long value = 0;
    EXPECT_EQ(ioctlsocket(s.get(), 0x12345678, &value), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    EXPECT_EQ(ioctlsocket(s.get(), FIONBIO, nullptr), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    EXPECT_EQ(ioctlsocket(INVALID_SOCKET, FIONBIO, &value), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEBADF);
}

// A 100 ms wait must last at least 90 ms by the steady clock, leaving slack for timer rounding. On
// timeout both sets come back with a count of zero.
TEST(WinsockTest, SelectTimeOutReturnsZeroAndEmptiesTheSets) {
    Connection link;
    fd_set readable = setOf(link.Accepted.get());
    fd_set failed = setOf(link.Accepted.get());
    timeval wait{0, 100'000};
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(select(0, &readable, nullptr, &failed, &wait), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90));
    EXPECT_EQ(readable.fd_count, 0U);
    EXPECT_EQ(failed.fd_count, 0U);
}

// A null timeval waits with no limit, so select returns only after the writer thread sends its
// byte about 50 ms later.
TEST(WinsockTest, SelectWithoutTimeOutWaitsForData) {
    Connection link;
    std::thread writer([&link] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        send(link.Client.get(), "x", 1, 0);
    });
    fd_set readable = setOf(link.Accepted.get());
    EXPECT_EQ(select(0, &readable, nullptr, nullptr, nullptr), 1);
    writer.join();
    EXPECT_TRUE(__WSAFDIsSet(link.Accepted.get(), &readable));
}

// The result is summed over the sets: link's accepted end is both readable (one byte waiting) and
// writable, giving 2. The quiet handle is removed and the ready one moves down to index 0.
TEST(WinsockTest, SelectCountsEachSetAndKeepsOnlyReadyHandles) {
    Connection link;
    Connection quiet;
    ASSERT_EQ(send(link.Client.get(), "x", 1, 0), 1);
    fd_set readable{};
    readable.fd_count = 2;
    readable.fd_array[0] = quiet.Accepted.get();
    readable.fd_array[1] = link.Accepted.get();
    fd_set writable = setOf(link.Accepted.get());
    timeval wait{5, 0};
    EXPECT_EQ(select(0, &readable, &writable, nullptr, &wait), 2);
    ASSERT_EQ(readable.fd_count, 1U);
    EXPECT_EQ(readable.fd_array[0], link.Accepted.get());
    EXPECT_FALSE(__WSAFDIsSet(quiet.Accepted.get(), &readable));
    EXPECT_TRUE(__WSAFDIsSet(link.Accepted.get(), &writable));
}

// Closing the client is end of stream, so the accepted end is readable rather than failed, and
// recv returns 0.
TEST(WinsockTest, SelectReportsAClosedPeerAsReadable) {
    Connection link;
    link.Client.reset();
    fd_set readable = setOf(link.Accepted.get());
    fd_set failed = setOf(link.Accepted.get());
    timeval wait{5, 0};
    EXPECT_EQ(select(0, &readable, nullptr, &failed, &wait), 1);
    EXPECT_EQ(readable.fd_count, 1U);
    EXPECT_EQ(failed.fd_count, 0U);
    char byte = 0;
    EXPECT_EQ(recv(link.Accepted.get(), &byte, 1, 0), 0);
}

// Sets holding no handles and a negative timeout are both rejected with WSAEINVAL instead of
// waiting.
TEST(WinsockTest, SelectRejectsEmptySetsAndBadTimeOuts) {
    fd_set none{};
    timeval wait{0, 0};
    EXPECT_EQ(select(0, &none, nullptr, nullptr, &wait), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    Socket s;
    fd_set readable = setOf(s.get());
    timeval negative{-1, 0};
    EXPECT_EQ(select(0, &readable, nullptr, nullptr, &negative), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
}

// Checks a descriptor far above 1023 through select. If needed, the open-file limit is raised to
// 1600 so descriptor 1500 can exist, and the test skips when the system refuses.
TEST(WinsockTest, SelectWorksForDescriptorsAbove1023) {
    constexpr int High = 1500;
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit raised = saved;
    if (raised.rlim_cur <= High) {
        raised.rlim_cur = High + 100;
        if (raised.rlim_max != RLIM_INFINITY && raised.rlim_max < raised.rlim_cur)
            raised.rlim_max = raised.rlim_cur;
        if (setrlimit(RLIMIT_NOFILE, &raised) != 0)
            GTEST_SKIP() << "cannot raise the descriptor limit above " << High;
    }
    {
        Connection link;
        // fcntl failing shows descriptor 1500 is free, so dup2 below cannot close something else.
        ASSERT_EQ(fcntl(High, F_GETFD), -1) << "descriptor " << High << " is taken";
        ASSERT_EQ(dup2(static_cast<int>(link.Accepted.get()), High), High);
        // high owns the duplicate and closes it at the end of the block, before the saved limit is
        // put back.
        Socket high(static_cast<SOCKET>(High));
        ASSERT_EQ(send(link.Client.get(), "ping", 4, 0), 4);
        fd_set readable = setOf(high.get());
        timeval wait{5, 0};
        // Here the first argument covers the high descriptor.
        EXPECT_EQ(select(High + 1, &readable, nullptr, nullptr, &wait), 1);
        EXPECT_TRUE(__WSAFDIsSet(high.get(), &readable));
        std::array<char, 8> buffer{};
        EXPECT_EQ(recv(high.get(), buffer.data(), buffer.size(), 0), 4);
    }
    setrlimit(RLIMIT_NOFILE, &saved);
}

TEST(WinsockTest, ConnectToAClosedPortIsRefused) {
    Socket client;
    sockaddr_in address = loopback(closedPort());
    EXPECT_EQ(connect(client.get(), asAddress(&address), sizeof address), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
}

// The default SIGPIPE action is set on purpose, so the program would die unless the layer keeps
// send from raising the signal.
TEST(WinsockTest, SendAfterThePeerClosedFailsWithoutSigpipe) {
    // With the default action a SIGPIPE would end the test program here.
    auto previous = std::signal(SIGPIPE, SIG_DFL);
    Connection link;
    link.Accepted.reset();
    std::array<char, 1024> block{};
    int result = 0;
    // The first sends after the peer closes can still be buffered and succeed. It retries up to
    // 200 times, 5 ms apart, until the reset arrives and send fails.
    for (int attempt = 0; attempt < 200 && result != SOCKET_ERROR; ++attempt) {
        result = send(link.Client.get(), block.data(), block.size(), 0);
        if (result != SOCKET_ERROR)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::signal(SIGPIPE, previous);
    ASSERT_EQ(result, SOCKET_ERROR);
    int error = WSAGetLastError();
    // EPIPE and ECONNRESET both map to WSAECONNRESET, and ECONNABORTED to WSAECONNABORTED, so
    // either code is accepted.
    EXPECT_TRUE(error == WSAECONNRESET || error == WSAECONNABORTED) << error;
}

// With nothing pending, a non-blocking listener's accept fails with WSAEWOULDBLOCK. After select
// shows a connection, the accepted socket must fail recv with WSAEWOULDBLOCK too, proving it took
// on non-blocking mode.
TEST(WinsockTest, AcceptedSocketInheritsNonBlockingMode) {
    Listener server;
    u_long on = 1;
    ASSERT_EQ(ioctlsocket(server.get(), FIONBIO, &on), 0);
    EXPECT_EQ(accept(server.get(), nullptr, nullptr), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);

    Socket client;
    sockaddr_in address = server.address();
    ASSERT_EQ(connect(client.get(), asAddress(&address), sizeof address), 0);
    fd_set readable = setOf(server.get());
    timeval wait{5, 0};
    ASSERT_EQ(select(0, &readable, nullptr, nullptr, &wait), 1);
    Socket accepted(accept(server.get(), nullptr, nullptr));
    ASSERT_NE(accepted.get(), INVALID_SOCKET);
    char byte = 0;
    EXPECT_EQ(recv(accepted.get(), &byte, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
}

// An address length of 8 is shorter than sockaddr_in (16), and a getsockname buffer of 4 is too
// small; both give WSAEFAULT. A family other than AF_INET gives WSAEAFNOSUPPORT for bind and
// socket alike.
TEST(WinsockTest, AddressRecordsThatAreTooShortOrForeignAreRejected) {
    Socket s;
    sockaddr_in address = loopback(0);
    EXPECT_EQ(bind(s.get(), asAddress(&address), 8), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    address.sin_family = 23;
    EXPECT_EQ(bind(s.get(), asAddress(&address), sizeof address), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEAFNOSUPPORT);
    int length = 4;
    EXPECT_EQ(getsockname(s.get(), asAddress(&address), &length), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    EXPECT_EQ(socket(23, SOCK_STREAM, 0), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSAEAFNOSUPPORT);
}

// Option levels and names are the Winsock values from the header. Values read back must match what
// was set, and an unknown option name fails with WSAENOPROTOOPT.
TEST(WinsockTest, SocketOptionsUseWinsockNumbers) {
    Socket s;
    int on = 1;
    ASSERT_EQ(
        setsockopt(s.get(), SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<char*>(&on), sizeof on), 0);
    int value = 0;
    int length = sizeof value;
    ASSERT_EQ(
        getsockopt(s.get(), SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<char*>(&value), &length), 0);
    EXPECT_NE(value, 0);
    ASSERT_EQ(getsockopt(s.get(), SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&value), &length),
              0);
    EXPECT_EQ(value, SOCK_STREAM);
    // SO_RCVTIMEO takes an int count of milliseconds, and 1500 must read back unchanged.
    int timeoutMs = 1500;
    ASSERT_EQ(setsockopt(s.get(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<char*>(&timeoutMs),
                         sizeof timeoutMs),
              0);
    ASSERT_EQ(
        getsockopt(s.get(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<char*>(&value), &length), 0);
    EXPECT_EQ(value, 1500);
    linger lingering{1, 3};
    ASSERT_EQ(setsockopt(s.get(), SOL_SOCKET, SO_LINGER, reinterpret_cast<char*>(&lingering),
                         sizeof lingering),
              0);
    linger readBack{};
    length = sizeof readBack;
    ASSERT_EQ(
        getsockopt(s.get(), SOL_SOCKET, SO_LINGER, reinterpret_cast<char*>(&readBack), &length), 0);
    EXPECT_EQ(readBack.l_onoff, 1);
    EXPECT_EQ(readBack.l_linger, 3);
    EXPECT_EQ(setsockopt(s.get(), SOL_SOCKET, 0x7777, reinterpret_cast<char*>(&on), sizeof on),
              SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOPROTOOPT);
}

// h_aliases must be a non-null list even when it has no aliases.
TEST(WinsockTest, ResolvesLocalhost) {
    hostent* host = gethostbyname("localhost");
    ASSERT_NE(host, nullptr) << WSAGetLastError();
    EXPECT_EQ(host->h_addrtype, AF_INET);
    EXPECT_EQ(host->h_length, 4);
    ASSERT_NE(host->h_addr_list[0], nullptr);
    EXPECT_EQ(addressOf(host, 0), inet_addr("127.0.0.1"));
    ASSERT_NE(host->h_aliases, nullptr);
}

// Dotted text is answered without a lookup: the name is the text itself, and the list ends after
// its one address.
TEST(WinsockTest, DottedAddressResolvesToItself) {
    hostent* host = gethostbyname("10.1.2.3");
    ASSERT_NE(host, nullptr) << WSAGetLastError();
    EXPECT_STREQ(host->h_name, "10.1.2.3");
    EXPECT_EQ(addressOf(host, 0), inet_addr("10.1.2.3"));
    EXPECT_EQ(host->h_addr_list[1], nullptr);
}

// The .invalid domain is reserved and never resolves, so this gives WSAHOST_NOT_FOUND; a null name
// gives WSAEFAULT.
TEST(WinsockTest, UnknownHostIsNotFound) {
    EXPECT_EQ(gethostbyname("no-such-host.invalid"), nullptr);
    EXPECT_EQ(WSAGetLastError(), WSAHOST_NOT_FOUND);
    EXPECT_EQ(gethostbyname(nullptr), nullptr);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
}

TEST(WinsockTest, ReverseLookupOfLoopbackNamesIt) {
    u_long address = inet_addr("127.0.0.1");
    hostent* host = gethostbyaddr(reinterpret_cast<const char*>(&address), 4, AF_INET);
    ASSERT_NE(host, nullptr) << WSAGetLastError();
    EXPECT_GT(std::strlen(host->h_name), 0U);
    EXPECT_EQ(addressOf(host, 0), address);
}

// A one-byte buffer holds only the terminator, too small for any non-empty name, so the call fails
// with WSAEFAULT.
TEST(WinsockTest, HostNameFitsOrFails) {
    std::array<char, 256> name{};
    ASSERT_EQ(gethostname(name.data(), name.size()), 0);
    EXPECT_GT(std::strlen(name.data()), 0U);
    EXPECT_EQ(gethostname(name.data(), 1), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
}

// Skips when either database file is unreadable. s_port holds the port in network order inside a
// signed short, so it is cast to u_short before being compared with htons(80).
TEST(WinsockTest, ProtocolAndServiceDatabases) {
    if (access("/etc/protocols", R_OK) != 0 || access("/etc/services", R_OK) != 0)
        GTEST_SKIP() << "no protocol or service database on this system";
    protoent* tcp = getprotobyname("tcp");
    ASSERT_NE(tcp, nullptr);
    EXPECT_EQ(tcp->p_proto, IPPROTO_TCP);
    protoent* udp = getprotobynumber(IPPROTO_UDP);
    ASSERT_NE(udp, nullptr);
    EXPECT_STREQ(udp->p_name, "udp");
    servent* http = getservbyname("http", "tcp");
    ASSERT_NE(http, nullptr);
    EXPECT_EQ(static_cast<u_short>(http->s_port), htons(80));
    EXPECT_STREQ(http->s_proto, "tcp");
    servent* byPort = getservbyport(htons(80), "tcp");
    ASSERT_NE(byPort, nullptr);
    EXPECT_STREQ(byPort->s_name, "http");
    EXPECT_EQ(getprotobyname("no-such-protocol"), nullptr);
    EXPECT_EQ(WSAGetLastError(), WSANO_DATA);
}

TEST(WinsockTest, InetAddrAndNtoa) {
    struct Case {
        const char* Text;
        u_long HostOrder;
    };
    const Case cases[] = {
        {"127.0.0.1", 0x7F000001},       {"0.0.0.0", 0x00000000}, {"10.20.30.40", 0x0A141E28},
        {"255.255.255.254", 0xFFFFFFFE}, {"", INADDR_NONE},       {"localhost", INADDR_NONE},
        {"256.1.1.1", INADDR_NONE},      {"1.2.3", INADDR_NONE},  {"1.2.3.4.5", INADDR_NONE},
        {"1.2.3.4 ", INADDR_NONE},
    };
    for (const Case& c : cases) {
        u_long address = inet_addr(c.Text);
        EXPECT_EQ(ntohl(address), c.HostOrder) << c.Text;
        if (c.HostOrder != INADDR_NONE) {
            // Valid addresses must read back through inet_ntoa as the exact text given.
            EXPECT_STREQ(inet_ntoa(in_addr{address}), c.Text);
        }
    }
    EXPECT_EQ(inet_addr(nullptr), INADDR_NONE);
}

TEST(WinsockTest, ByteOrderIsNetworkOrder) {
    u_short port = htons(0x1234);
    EXPECT_EQ(reinterpret_cast<const u_char*>(&port)[0], 0x12);
    u_long address = htonl(0x7F000001);
    EXPECT_EQ(reinterpret_cast<const u_char*>(&address)[0], 0x7F);
    EXPECT_EQ(ntohs(port), 0x1234);
    EXPECT_EQ(ntohl(address), 0x7F000001U);
}

// Only the first fd_count entries are looked at: 7 is ignored while the count is 0 and found once
// it is 2. A null set answers false.
TEST(WinsockTest, FdIsSetLooksOnlyAtCountedHandles) {
    fd_set set{};
    set.fd_array[0] = 7;
    EXPECT_FALSE(__WSAFDIsSet(7, &set));
    set.fd_count = 2;
    set.fd_array[1] = 9;
    EXPECT_TRUE(__WSAFDIsSet(7, &set));
    EXPECT_TRUE(__WSAFDIsSet(9, &set));
    EXPECT_FALSE(__WSAFDIsSet(8, &set));
    EXPECT_FALSE(__WSAFDIsSet(7, nullptr));
    // fd_set must keep the Winsock layout of a count followed by 64 handles.
    static_assert(sizeof(fd_set) == sizeof(u_int) + 64 * sizeof(SOCKET));
}

// The unknown command with a null argument gives WSAEFAULT, so the pointer check comes before the
// command check. The error belongs only to this thread: a new thread reads 0.
TEST(WinsockTest, LastErrorBelongsToTheThread) {
    Socket s;
    EXPECT_EQ(ioctlsocket(s.get(), 0x12345678, nullptr), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
    int otherThread = -1;
    std::thread([&otherThread] { otherThread = WSAGetLastError(); }).join();
    EXPECT_EQ(otherThread, 0);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
}

TEST(WinsockTest, ErrnoValuesMapToWinsockNumbers) {
    struct Case {
        int Errno;
        int Winsock;
    };
    // Wait and in-progress codes all become WSAEWOULDBLOCK, EPIPE becomes WSAECONNRESET, ENOENT is
    // given as an example of a code with no socket meaning and maps to WSASYSCALLFAILURE, and 0
    // stays 0.
    const Case cases[] = {
        {EAGAIN, WSAEWOULDBLOCK},
        {EWOULDBLOCK, WSAEWOULDBLOCK},
        {EINPROGRESS, WSAEWOULDBLOCK},
        {ECONNREFUSED, WSAECONNREFUSED},
        {ETIMEDOUT, WSAETIMEDOUT},
        {ECONNRESET, WSAECONNRESET},
        {EPIPE, WSAECONNRESET},
        {ENOTCONN, WSAENOTCONN},
        {EHOSTUNREACH, WSAEHOSTUNREACH},
        {ENETUNREACH, WSAENETUNREACH},
        {EINTR, WSAEINTR},
        {EBADF, WSAEBADF},
        {EINVAL, WSAEINVAL},
        {EADDRINUSE, WSAEADDRINUSE},
        {EADDRNOTAVAIL, WSAEADDRNOTAVAIL},
        {EALREADY, WSAEALREADY},
        {EISCONN, WSAEISCONN},
        {ENOTSOCK, WSAENOTSOCK},
        {EMSGSIZE, WSAEMSGSIZE},
        {EAFNOSUPPORT, WSAEAFNOSUPPORT},
        {EMFILE, WSAEMFILE},
        {ENOBUFS, WSAENOBUFS},
        {EACCES, WSAEACCES},
        {EFAULT, WSAEFAULT},
        {ESHUTDOWN, WSAESHUTDOWN},
        {ECONNABORTED, WSAECONNABORTED},
        {ENOPROTOOPT, WSAENOPROTOOPT},
        {ENOENT, WSASYSCALLFAILURE},
        {0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorFromErrno(c.Errno), c.Winsock) << std::strerror(c.Errno);
}

} // namespace
} // namespace kestrel::platform::winsock
