/*
 * Wraps Winsock TCP sockets. tAbstractWinSocket holds the handle, the state, the last error and
 * the lock that send, receive and close share, and tTCPSocket adds creating the handle and
 * connecting. A connect creates the handle and enrols it in the thread's stop. It then starts the
 * system connect without blocking and waits for it with select, restores blocking mode and reads
 * both end points. Waits go through BoundedWait, so a Deadline or a pulled stop cuts them short,
 * and failing calls leave the library's error in LastError through CheckResult.
 */
#include "TcpSocket.h"

#include "DescriptorSet.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace kestrel {
namespace {

// Splits into whole seconds and the rest in microseconds: 2500 gives {2, 500000}.
ws::timeval timeFromMilliseconds(int milliseconds) {
    return {milliseconds / 1000, (milliseconds % 1000) * 1000};
}

ws::sockaddr* asAddress(ws::sockaddr_in& address) {
    return reinterpret_cast<ws::sockaddr*>(&address);
}

// Winsock keeps handles in 32 bits and -1 is the failure value of every call.
int asResult(ws::SOCKET handle) {
    return static_cast<int>(handle);
}

constexpr ws::u_long ToNonBlocking = 1;
constexpr ws::u_long ToBlocking = 0;

} // namespace

// inet_addr takes a dotted address without a lookup. Only text it rejects goes to gethostbyname,
// whose first address is copied out as it stands, already in network order.
ws::u_long ResolveHost(const std::string& host) {
    ws::u_long address = Sockets().inet_addr(host.c_str());
    if (address != ws::INADDR_NONE)
        return address;
    const ws::hostent* entry = Sockets().gethostbyname(host.c_str());
    if (entry == nullptr || entry->h_addr_list == nullptr || entry->h_addr_list[0] == nullptr)
        return ws::INADDR_NONE;
    ws::u_long found;
    std::memcpy(&found, entry->h_addr_list[0], sizeof found);
    return found;
}

tAbstractWinSocket::tAbstractWinSocket() = default;

// Only a live handle is closed, and Close also withdraws it from the stop.
tAbstractWinSocket::~tAbstractWinSocket() {
    if (Handle != ws::INVALID_SOCKET)
        Close();
}

void tAbstractWinSocket::ApplyEventMask() {
    LastError = 0;
    if (EventMask == 0) {
        ws::u_long mode = ToBlocking;
        Sockets().ioctlsocket(Handle, ws::FIONBIO, &mode);
    }
}

void tAbstractWinSocket::CreateHandle() {
    LastError = Handle == ws::INVALID_SOCKET ? Sockets().WSAGetLastError() : 0;
}

void tAbstractWinSocket::Listen() {
    if (Sockets().listen(Handle, Backlog) == ws::SOCKET_ERROR)
        LastError = Sockets().WSAGetLastError();
    else
        State = SocketState::Listening;
}

ws::SOCKET tAbstractWinSocket::Accept() {
    ws::sockaddr_in peer{};
    int length = sizeof peer;
    ws::SOCKET accepted = Sockets().accept(Handle, asAddress(peer), &length);
    if (accepted == ws::INVALID_SOCKET)
        LastError = Sockets().WSAGetLastError();
    return accepted;
}

void tAbstractWinSocket::Connect(const std::string&, ws::u_short, bool) {}

int tAbstractWinSocket::SendBuf(const void* buffer, int count) {
    // The same lock is taken by ReceiveBuf and Close, so a send never runs alongside either on
    // this object.
    std::lock_guard lock(Lock);
    if (!IsConnected())
        return 0;
    int sent = Sockets().send(Handle, static_cast<const char*>(buffer), count, 0);
    if (CheckResult(sent))
        return sent;
    // A would-block result is not passed to OnError, yet the caller still gets -1.
    if (LastError != ws::WSAEWOULDBLOCK)
        DoError(Handle, SendError, LastError);
    return -1;
}

int tAbstractWinSocket::ReceiveBuf(void* buffer, int capacity) {
    std::lock_guard lock(Lock);
    if (!IsConnected())
        return 0;
    // recv returns 0 when the peer has closed, which passes CheckResult and comes back as 0, the
    // same as the not-connected case.
    int received = Sockets().recv(Handle, static_cast<char*>(buffer), capacity, 0);
    if (CheckResult(received))
        return received;
    if (LastError == ws::WSAEWOULDBLOCK)
        return 0;
    DoError(Handle, ReceiveError, LastError);
    return -1;
}

int tAbstractWinSocket::BoundedWait(int milliseconds) const {
    // A stop pulled before the socket reached its wait may have found
    // nothing to shut down yet.
    if (m_stop && m_stop->pulled())
        return 0;
    // Without a Deadline the request, -1 included, passes through unchanged.
    if (!Deadline)
        return milliseconds;
    // With the Deadline 1200.3 ms away, ceil gives 1201, so a request of 5000 and a request of -1
    // both become 1201. A Deadline already passed clamps to 0, a poll. Rounding up keeps a wait
    // from ending just short of the Deadline.
    auto left =
        std::chrono::ceil<std::chrono::milliseconds>(*Deadline - std::chrono::steady_clock::now());
    int leftMs =
        static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, INT_MAX));
    return milliseconds < 0 ? leftMs : std::min(milliseconds, leftMs);
}

bool tAbstractWinSocket::DeadlinePassed() const {
    return Deadline && std::chrono::steady_clock::now() >= *Deadline;
}

bool tAbstractWinSocket::WaitForData(int milliseconds) {
    // Checked first because BoundedWait turns a passed Deadline into a zero wait, which could
    // still find data ready.
    if (DeadlinePassed())
        return false;
    milliseconds = BoundedWait(milliseconds);
    ws::fd_set readable;
    ws::fd_set failed;
    FdClear(readable);
    FdClear(failed);
    FdAdd(Handle, readable);
    FdAdd(Handle, failed);
    ws::timeval limit = timeFromMilliseconds(milliseconds);
    // A null timeval makes select wait without limit, which happens only when BoundedWait left -1,
    // that is, with no Deadline and no pulled stop.
    int count = Sockets().select(asResult(Handle) + 1, &readable, nullptr, &failed,
                                 milliseconds == -1 ? nullptr : &limit);
    if (!CheckResult(count))
        return false;
    // A timeout leaves both sets empty and gives false. A handle flagged in the exception set also
    // gives false, even when it is readable too.
    return FdIsSet(Handle, readable) && !FdIsSet(Handle, failed);
}

ws::u_long tAbstractWinSocket::BytesAvailable() {
    ws::u_long count = 0;
    if (IsConnected())
        Sockets().ioctlsocket(Handle, ws::FIONREAD, &count);
    return count;
}

void tAbstractWinSocket::Close() {
    std::lock_guard lock(Lock);
    // Withdrawn under the lock and before closesocket, so the stop no longer holds this handle
    // once it is closed.
    if (m_stop) {
        m_stop->withdraw(Handle);
        m_stop.reset();
    }
    // The results of shutdown and closesocket are not read, and State ends Closed whatever it was
    // before.
    Sockets().shutdown(Handle, ws::SD_BOTH);
    Sockets().closesocket(Handle);
    Handle = ws::INVALID_SOCKET;
    State = SocketState::Closed;
}

bool tAbstractWinSocket::CheckResult(int value) {
    if (value != ws::SOCKET_ERROR)
        return true;
    LastError = Sockets().WSAGetLastError();
    return false;
}

void tAbstractWinSocket::DoNotify(ws::SOCKET socket, int event) {
    if (OnNotify)
        OnNotify(*this, socket, event);
}

void tAbstractWinSocket::DoError(ws::SOCKET socket, int kind, int& code) {
    if (OnError)
        OnError(*this, socket, kind, code);
}

void tAbstractWinSocket::EnrolInStop() {
    std::shared_ptr<SocketStop> stop = SocketStop::current();
    // With no stop in force or no handle to enrol, nothing changes.
    if (stop == nullptr || Handle == ws::INVALID_SOCKET)
        return;
    // Keeping the shared_ptr keeps the stop alive until Close withdraws the handle.
    if (stop->enrol(Handle)) {
        m_stop = std::move(stop);
        return;
    }
    // A refused enrolment leaves this object with no handle and WSAEINTR recorded.
    Sockets().closesocket(Handle);
    Handle = ws::INVALID_SOCKET;
    LastError = ws::WSAEINTR;
}

void tAbstractWinSocket::ReadEndPoints() {
    // Each length is set before its call because the call writes back the size it used.
    int length = sizeof LocalAddr;
    Sockets().getsockname(Handle, asAddress(LocalAddr), &length);
    length = sizeof RemoteAddr;
    Sockets().getpeername(Handle, asAddress(RemoteAddr), &length);
}

void tTCPSocket::CreateHandle() {
    // An existing handle is kept, so a second connect on the same object reuses it.
    if (Handle != ws::INVALID_SOCKET)
        return;
    Handle = Sockets().socket(AddressFamily, ws::SOCK_STREAM, ws::IPPROTO_TCP);
    Protocol = ws::IPPROTO_TCP;
    tAbstractWinSocket::CreateHandle();
    // Enrolled right after it is made, before any connect can wait on it.
    EnrolInStop();
}

ws::u_long tTCPSocket::ResolveHost(const std::string& host) {
    return kestrel::ResolveHost(host);
}

void tTCPSocket::FillTarget(const std::string& host, ws::u_short port) {
    // The target goes into LocalAddr, which Connect hands to connect. ReadEndPoints later
    // overwrites it with the real local end point.
    LocalAddr = {};
    LocalAddr.sin_family = ws::AF_INET;
    LocalAddr.sin_port = Sockets().htons(port);
    LocalAddr.sin_addr.s_addr = ResolveHost(host);
}

void tTCPSocket::SetBlocking(bool blocking) {
    ws::u_long mode = blocking ? ToBlocking : ToNonBlocking;
    Sockets().ioctlsocket(Handle, ws::FIONBIO, &mode);
}

// Waits for a non-blocking connect under way. Winsock reports a refused
// connect in the exception set, and its reason in SO_ERROR.
bool tTCPSocket::WaitConnected() {
    ws::fd_set writable;
    ws::fd_set failed;
    FdClear(writable);
    FdClear(failed);
    FdAdd(Handle, writable);
    FdAdd(Handle, failed);
    // ConnectTimeLimitMs is cut down by BoundedWait: with the 20000 default and a Deadline 3000 ms
    // away, select waits at most 3000 ms.
    ws::timeval limit = timeFromMilliseconds(BoundedWait(ConnectTimeLimitMs));
    int count = Sockets().select(0, nullptr, &writable, &failed, &limit);
    if (!CheckResult(count))
        return false;
    // Nothing in either set within the wait counts as a timeout.
    if (count == 0) {
        LastError = ws::WSAETIMEDOUT;
        return false;
    }
    if (FdIsSet(Handle, failed)) {
        int error = 0;
        int length = sizeof error;
        Sockets().getsockopt(Handle, ws::SOL_SOCKET, ws::SO_ERROR, reinterpret_cast<char*>(&error),
                             &length);
        // SO_ERROR holds the reason. Should it read 0, the exception alone still marks a failed
        // connect, which is reported as refused.
        LastError = error != 0 ? error : ws::WSAECONNREFUSED;
        return false;
    }
    return true;
}

void tTCPSocket::Connect(const std::string& host, ws::u_short port, bool) {
    // Reset first, so a failed attempt never leaves an earlier Connected in place.
    State = SocketState::Idle;
    CreateHandle();
    FillTarget(host, port);
    // An unresolved name stops here, with the handle open but not connected.
    if (LocalAddr.sin_addr.s_addr == ws::INADDR_NONE) {
        LastError = ws::WSAHOST_NOT_FOUND;
        return;
    }
    // The system's own blocking connect may wait for minutes on a host that
    // never answers; the connect runs without blocking and is waited for here.
    SetBlocking(false);
    int result = Sockets().connect(Handle, asAddress(LocalAddr), sizeof LocalAddr);
    // The connect succeeds either at once or after a would-block start that WaitConnected sees
    // through. Any other connect error stays in LastError.
    bool connected = CheckResult(result) || (LastError == ws::WSAEWOULDBLOCK && WaitConnected());
    // Restored whatever the outcome, so later sends and receives are blocking calls.
    SetBlocking(true);
    if (!connected)
        return;
    ReadEndPoints();
    if (Handle != ws::INVALID_SOCKET)
        State = SocketState::Connected;
}

bool tTCPSocket::ConnectWithTimeout(const std::string& host, ws::u_short port, int milliseconds) {
    CreateHandle();
    FillTarget(host, port);
    SetBlocking(false);
    int count = 0;
    bool resolved = LocalAddr.sin_addr.s_addr != ws::INADDR_NONE;
    // select runs only when connect reports that it is under way, and count takes its result. An
    // unresolved name therefore leaves count 0 and the result false.
    if (resolved &&
        Sockets().connect(Handle, asAddress(LocalAddr), sizeof LocalAddr) == ws::SOCKET_ERROR &&
        Sockets().WSAGetLastError() == ws::WSAEWOULDBLOCK) {
        ws::fd_set writable;
        FdClear(writable);
        FdAdd(Handle, writable);
        ws::timeval limit = timeFromMilliseconds(BoundedWait(milliseconds));
        count = Sockets().select(0, nullptr, &writable, nullptr, &limit);
    }
    SetBlocking(true);
    ReadEndPoints();
    if (Handle != ws::INVALID_SOCKET)
        State = SocketState::Connected;
    return count > 0;
}

bool tTCPSocket::PeerConnected() {
    ws::sockaddr_in peer{};
    int length = sizeof peer;
    // getpeername fails while the connect is still under way and after it has failed.
    return Handle != ws::INVALID_SOCKET &&
           Sockets().getpeername(Handle, asAddress(peer), &length) != ws::SOCKET_ERROR;
}

} // namespace kestrel
