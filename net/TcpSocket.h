#pragma once

#include "SocketStop.h"
#include "SocketsLibrary.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace kestrel {

enum class SocketState : std::uint8_t {
    Idle = 0,
    Connected = 5,
    Listening = 7,
    Closed = 8,
};

// Error kinds passed to OnError.
inline constexpr int SendError = 1;
inline constexpr int ReceiveError = 2;

// How long a direct connect may take before it counts as failed: as long as the
// system's own connect would wait on the platform the program was made for,
// and far shorter than Linux's two minutes and more.
inline constexpr int DefaultConnectTimeLimitMs = 20000;

class tAbstractWinSocket {
public:
    using NotifyHandler =
        std::function<void(tAbstractWinSocket& sender, ws::SOCKET socket, int event)>;
    using ErrorHandler =
        std::function<void(tAbstractWinSocket& sender, ws::SOCKET socket, int kind, int& code)>;

    tAbstractWinSocket();
    virtual ~tAbstractWinSocket();
    tAbstractWinSocket(const tAbstractWinSocket&) = delete;
    tAbstractWinSocket& operator=(const tAbstractWinSocket&) = delete;

    // Only switches back to blocking mode when no asynchronous event is wanted.
    virtual void ApplyEventMask();
    // Records the library's last error when there is no handle.
    virtual void CreateHandle();
    virtual void Listen();
    // The accepted handle, not wrapped in a socket object; -1 on failure.
    virtual ws::SOCKET Accept();
    // Does nothing here; the flag is carried for the tunnels and read by no socket.
    virtual void Connect(const std::string& host, ws::u_short port, bool carriedFlag);

    // One send call; the count sent, 0 when not connected, -1 on failure.
    int SendBuf(const void* buffer, int count);
    // One receive call; the count received, 0 when not connected, when the peer
    // has closed or when nothing is there yet, -1 on failure.
    int ReceiveBuf(void* buffer, int capacity);
    // True when data (or the peer's close) can be read within the time;
    // -1 waits without limit. Never waits past the Deadline, and is false
    // once it has passed.
    bool WaitForData(int milliseconds);
    // Bytes that can be read at once; 0 when not connected.
    ws::u_long BytesAvailable();
    bool IsConnected() const { return State == SocketState::Connected; }
    // Shuts down and closes the handle, whatever the state.
    void Close();
    void SetTimeout(int milliseconds) { Timeout = milliseconds; }
    // Whether the Deadline has passed.
    bool DeadlinePassed() const;
    // False for the failure value -1, after storing the library's last error.
    bool CheckResult(int value);

    virtual void DoNotify(ws::SOCKET socket, int event);
    virtual void DoError(ws::SOCKET socket, int kind, int& code);

    ws::SOCKET Handle = ws::INVALID_SOCKET;
    ws::sockaddr_in LocalAddr{};
    ws::sockaddr_in RemoteAddr{};
    SocketState State = SocketState::Idle;
    std::mutex Lock;
    std::int32_t EventMask = 0x33;
    std::int32_t Protocol = 0;
    std::int32_t AddressFamily = ws::AF_INET;
    std::int32_t Timeout = 0;
    std::int32_t LastError = 0;
    std::int32_t Backlog = 0x7FFFFFFF;
    NotifyHandler OnNotify;
    ErrorHandler OnError;
    // When set, no wait on the socket lasts past it, however patient the one
    // waiting: the connect, and every wait for data of a tunnel or a reply.
    std::optional<std::chrono::steady_clock::time_point> Deadline;

protected:
    // The wait to use for one asked for (-1: without limit): no longer than
    // the time left before the Deadline, and none once the stop is pulled.
    int BoundedWait(int milliseconds) const;
    // Asks the system for both end points of the handle.
    void ReadEndPoints();
    // Enrols a new handle in the calling thread's stop, if one is in force;
    // a handle made after the stop was pulled is closed at once.
    void EnrolInStop();

private:
    std::shared_ptr<SocketStop> m_stop;
};

class tTCPSocket : public tAbstractWinSocket {
public:
    void CreateHandle() override;
    // Blocking connect, bounded by ConnectTimeLimitMs; Connected only when the
    // connection is made.
    void Connect(const std::string& host, ws::u_short port, bool carriedFlag) override;
    // Connects without blocking for longer than the time; the socket counts as
    // Connected whatever the outcome, and the result says whether the connect
    // completed within the time.
    bool ConnectWithTimeout(const std::string& host, ws::u_short port, int milliseconds);
    // Whether the handle's connection is made: the system knows its peer. After
    // ConnectWithTimeout, State alone cannot tell a connect that completed from
    // one still under way or one that failed.
    bool PeerConnected();
    ws::u_long ResolveHost(const std::string& host);

    int ConnectTimeLimitMs = DefaultConnectTimeLimitMs;

private:
    void FillTarget(const std::string& host, ws::u_short port);
    void SetBlocking(bool blocking);
    bool WaitConnected();
};

// The IPv4 address of a dotted address or a host name, in network order;
// INADDR_NONE when the name is not known. No TCP peer has that address (it is
// the limited broadcast), so a connect to it fails.
ws::u_long ResolveHost(const std::string& host);

} // namespace kestrel
