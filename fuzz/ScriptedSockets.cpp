/*
 * Stands in for the sockets module with one scripted peer, held in a single static Peer that
 * playPeer resets for each input. Each socket call checks the handle against that peer, answers
 * from its script and notes what happened in the SocketRecord that socketRecord returns. Receives
 * walk the script through Piece and Offset, and select, ioctl and recv agree through arrived and
 * readable. The code under test reaches these functions through the names scriptedEntries
 * registers, so useScriptedSockets must run before any input and playPeer before each one.
 */
#include "ScriptedSockets.h"

#include "net/SocketsLibrary.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace kestrel::fuzz {
namespace {

using namespace platform::winsock;

constexpr SOCKET FirstHandle = 1000;

// Piece and Offset together mark the next unread byte; Handle is the only handle that counts as
// open, and only while Open is set.
struct Peer {
    PeerScript Script;
    std::size_t Piece = 0;  // the piece a receive takes from
    std::size_t Offset = 0; // bytes of it already taken
    SOCKET Handle = INVALID_SOCKET;
    bool Open = false;
    bool NonBlocking = false;
    int LastError = 0;
    SocketRecord Record;
};

// Built on first use and shared by every entry point and every input.
Peer& peer() {
    static Peer instance;
    return instance;
}

int failWith(int error) {
    peer().LastError = error;
    return SOCKET_ERROR;
}

bool isOpen(SOCKET s) {
    return peer().Open && s == peer().Handle;
}

// The rest of the piece that has arrived; empty once the script is played.
std::string_view arrived() {
    Peer& p = peer();
    // Skipping pieces that are used up, empty ones included, means an empty piece never reads as
    // the peer's end while later pieces remain.
    while (p.Piece < p.Script.Pieces.size() && p.Offset == p.Script.Pieces[p.Piece].size()) {
        ++p.Piece;
        p.Offset = 0;
    }
    if (p.Piece == p.Script.Pieces.size())
        return {};
    return std::string_view(p.Script.Pieces[p.Piece]).substr(p.Offset);
}

bool readable() {
    // Closes and Fails are due at once, so a wait finds them ready; only FallsSilent with nothing
    // left is never readable.
    return !arrived().empty() || peer().Script.End != PeerEnd::FallsSilent;
}

SOCKET scriptedSocket(int af, int type, int) {
    if (af != AF_INET || type != SOCK_STREAM) {
        failWith(WSAEAFNOSUPPORT);
        return INVALID_SOCKET;
    }
    Peer& p = peer();
    // Each new socket gets the next handle, for example 1000, then 1001. The earlier handle stops
    // matching isOpen, so calls on it fail with WSAENOTSOCK.
    p.Handle = FirstHandle + static_cast<SOCKET>(p.Record.SocketsMade++);
    p.Open = true;
    p.NonBlocking = false;
    return p.Handle;
}

int scriptedConnect(SOCKET s, const sockaddr* name, int namelen) {
    if (!isOpen(s))
        return failWith(WSAENOTSOCK);
    if (name == nullptr || namelen < static_cast<int>(sizeof(sockaddr_in)))
        return failWith(WSAEFAULT);
    sockaddr_in target;
    std::memcpy(&target, name, sizeof target);
    SocketRecord& record = peer().Record;
    ++record.Connects;
    record.ConnectedTo =
        std::string(inet_ntoa(target.sin_addr)) + ":" + std::to_string(ntohs(target.sin_port));
    return 0;
}

int scriptedIoctl(SOCKET s, long cmd, u_long* argp) {
    if (!isOpen(s))
        return failWith(WSAENOTSOCK);
    if (argp == nullptr)
        return failWith(WSAEFAULT);
    // Winsock compares the command's low 32 bits.
    const auto command = static_cast<std::uint32_t>(cmd);
    if (command == static_cast<std::uint32_t>(FIONBIO)) {
        peer().NonBlocking = *argp != 0;
        return 0;
    }
    if (command == static_cast<std::uint32_t>(FIONREAD)) {
        *argp = static_cast<u_long>(arrived().size());
        return 0;
    }
    return failWith(WSAEINVAL);
}

// Leaves in the set the peer's handle when it is ready; the count kept.
int keepReady(fd_set* set, bool ready) {
    if (set == nullptr)
        return 0;
    u_int kept = 0;
    // The min stops a caller's fd_count that is too large from running past the array. Ready
    // handles move to the front: from {1000, 999} with 1000 open, only 1000 is left and the count
    // is 1.
    for (u_int i = 0; i < std::min(set->fd_count, FdSetCapacity); ++i)
        if (ready && isOpen(set->fd_array[i]))
            set->fd_array[kept++] = set->fd_array[i];
    set->fd_count = kept;
    return static_cast<int>(kept);
}

int scriptedSelect(int, fd_set* readfds, fd_set* writefds, fd_set* exceptfds,
                   const timeval* timeout) {
    SocketRecord& record = peer().Record;
    ++record.Waits;
    const int ready =
        keepReady(readfds, readable()) + keepReady(writefds, true) + keepReady(exceptfds, false);
    if (timeout != nullptr)
        record.WaitLimitsMs.push_back(timeout->tv_sec * 1000 + timeout->tv_usec / 1000);
    else if (ready == 0)
        record.WaitedForEver = true;
    return ready;
}

// What a receive meets once the script is played.
int scriptEnd() {
    Peer& p = peer();
    switch (p.Script.End) {
    case PeerEnd::Closes:
        p.Record.EndSeen = true;
        return 0;
    case PeerEnd::Fails:
        p.Record.EndSeen = true;
        return failWith(WSAECONNRESET);
    case PeerEnd::FallsSilent:
        break;
    }
    // A silent peer in non-blocking mode answers as a real socket with no data would.
    if (p.NonBlocking)
        return failWith(WSAEWOULDBLOCK);
    p.Record.ReceivedForEver = true;
    return failWith(WSAETIMEDOUT);
}

int scriptedRecv(SOCKET s, char* buf, int len, int) {
    Peer& p = peer();
    // Counted before the checks, so calls that fail count as well.
    ++p.Record.Receives;
    if (!isOpen(s))
        return failWith(WSAENOTSOCK);
    if (len < 0 || (len > 0 && buf == nullptr))
        return failWith(WSAEFAULT);
    // A zero-length receive takes nothing and returns 0, the same value as a peer's close.
    if (len == 0)
        return 0;
    const std::string_view piece = arrived();
    if (piece.empty())
        return scriptEnd();
    // At most the rest of the current piece: with "abcdef" at offset 2 and len 3 the receive gives
    // "cde" and Offset becomes 5.
    const std::string_view given = piece.substr(0, static_cast<std::size_t>(len));
    std::memcpy(buf, given.data(), given.size());
    p.Offset += given.size();
    p.Record.Unread -= given.size();
    p.Record.Delivered.emplace_back(given);
    return static_cast<int>(given.size());
}

int scriptedSend(SOCKET s, const char* buf, int len, int) {
    if (!isOpen(s))
        return failWith(WSAENOTSOCK);
    if (len < 0 || (len > 0 && buf == nullptr))
        return failWith(WSAEFAULT);
    // Every send is taken whole at once, so a caller never sees a partial send.
    peer().Record.Sent.append(buf, static_cast<std::size_t>(len));
    return len;
}

int scriptedShutdown(SOCKET s, int) {
    // Only the handle is checked; the peer's state and the record stay as they were.
    return isOpen(s) ? 0 : failWith(WSAENOTSOCK);
}

int scriptedClose(SOCKET s) {
    if (!isOpen(s))
        return failWith(WSAENOTSOCK);
    // A second close of the same handle fails with WSAENOTSOCK and is not counted.
    peer().Open = false;
    ++peer().Record.Closes;
    return 0;
}

int scriptedEndPoint(SOCKET s, sockaddr* name, int* namelen) {
    if (!isOpen(s))
        return failWith(WSAENOTSOCK);
    if (name == nullptr || namelen == nullptr || *namelen < static_cast<int>(sizeof(sockaddr_in)))
        return failWith(WSAEFAULT);
    // Both names resolve to AF_INET with address and port all zero.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    std::memcpy(name, &address, sizeof address);
    *namelen = sizeof address;
    return 0;
}

int scriptedGetsockopt(SOCKET s, int, int, char* optval, int* optlen) {
    if (!isOpen(s))
        return failWith(WSAENOTSOCK);
    if (optval == nullptr || optlen == nullptr || *optlen < static_cast<int>(sizeof(int)))
        return failWith(WSAEFAULT);
    // Any option reads as the int 0, so for example SO_ERROR reports no pending error.
    std::memset(optval, 0, sizeof(int));
    *optlen = sizeof(int);
    return 0;
}

hostent* scriptedGethostbyname(const char* name) {
    // The entry lives in static storage, and each successful call fills in its address again, in
    // the network order inet_addr gives.
    static u_long address;
    static char* addresses[] = {reinterpret_cast<char*>(&address), nullptr};
    static char canonical[] = "scripted.example";
    static hostent entry{canonical, nullptr, AF_INET, sizeof address, addresses};
    if (name == nullptr) {
        failWith(WSAEFAULT);
        return nullptr;
    }
    if (std::string_view(name).ends_with(UnknownHostSuffix)) {
        failWith(WSAHOST_NOT_FOUND);
        return nullptr;
    }
    address = inet_addr(ResolvedAddress);
    return &entry;
}

int scriptedLastError() {
    return peer().LastError;
}

platform::EntryPoints scriptedEntries() {
    using platform::toEntryPoint;
    return {
        {"closesocket", toEntryPoint(&scriptedClose)},
        {"connect", toEntryPoint(&scriptedConnect)},
        {"getpeername", toEntryPoint(&scriptedEndPoint)},
        {"getsockname", toEntryPoint(&scriptedEndPoint)},
        {"getsockopt", toEntryPoint(&scriptedGetsockopt)},
        {"htonl", toEntryPoint(&htonl)},
        {"htons", toEntryPoint(&htons)},
        {"inet_addr", toEntryPoint(&inet_addr)},
        {"inet_ntoa", toEntryPoint(&inet_ntoa)},
        {"ioctlsocket", toEntryPoint(&scriptedIoctl)},
        {"ntohl", toEntryPoint(&ntohl)},
        {"ntohs", toEntryPoint(&ntohs)},
        {"recv", toEntryPoint(&scriptedRecv)},
        {"select", toEntryPoint(&scriptedSelect)},
        {"send", toEntryPoint(&scriptedSend)},
        {"shutdown", toEntryPoint(&scriptedShutdown)},
        {"socket", toEntryPoint(&scriptedSocket)},
        {"gethostbyname", toEntryPoint(&scriptedGethostbyname)},
        {"WSAGetLastError", toEntryPoint(&scriptedLastError)},
        {"WSAStartup", toEntryPoint(&WSAStartup)},
        {"WSACleanup", toEntryPoint(&WSACleanup)},
    };
}

} // namespace

void useScriptedSockets() {
    // The module is registered first so that InitializeSockets starts on the scripted entries.
    platform::registerModule("wsock32.dll", scriptedEntries());
    InitializeSockets();
}

void playPeer(PeerScript script) {
    Peer& p = peer();
    p.Record = {};
    // Unread starts at every byte of the script, and each receive lowers it by what it gave.
    p.Record.Unread = script.all().size();
    p.Script = std::move(script);
    p.Piece = 0;
    p.Offset = 0;
    p.Open = false;
    // With no handle left open, a socket kept from an earlier input fails every call as not a
    // socket.
    p.Handle = INVALID_SOCKET;
}

const SocketRecord& socketRecord() {
    // The reference stays tied to the shared peer, so later calls and the next playPeer change
    // what it shows.
    return peer().Record;
}

} // namespace kestrel::fuzz
