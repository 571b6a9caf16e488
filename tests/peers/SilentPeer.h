#pragma once

#include "LoopbackAddress.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace kestrel::test {

// A web server on port 80 of a loopback address of the test's own that takes
// every connection and its request and never answers. It watches each
// connection for the client's close, so a test can tell a fetch abandoned
// with its socket closed from one merely forgotten.
class SilentPeer {
public:
    SilentPeer();
    ~SilentPeer();
    SilentPeer(const SilentPeer&) = delete;
    SilentPeer& operator=(const SilentPeer&) = delete;

    const std::string& address() const { return m_address.text(); }
    int accepted() const;
    int closedByClient() const;
    // Waits until at least `count` connections have been taken; whether they were.
    bool waitAccepted(int count, std::chrono::milliseconds wait);
    // Waits until the client has closed at least `count` connections; whether it has.
    bool waitClosed(int count, std::chrono::milliseconds wait);

private:
    void run();

    LoopbackAddress m_address;
    int m_listener;
    int m_stop[2] = {-1, -1};
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    int m_accepted = 0;
    int m_closed = 0;
    std::thread m_thread;
};

} // namespace kestrel::test
