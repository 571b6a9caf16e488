#pragma once

#include "support/LoopbackPeers.h"

#include <memory>
#include <vector>

namespace kestrel::platform::winsock {

// A listener on 127.0.0.1 whose queue is full: the system drops further
// connection requests, so a connect to it waits like one to a host that
// never answers, which nothing else on loopback does.
class FullListener {
public:
    FullListener() {
        // Listening again shortens the queue to what a length of 0 holds.
        EXPECT_EQ(listen(m_listener.get(), 0), 0);
        sockaddr_in address = m_listener.address();
        for (int i = 0; i < QueuedConnects; ++i) {
            m_queued.push_back(std::make_unique<Socket>());
            u_long nonBlocking = 1;
            ioctlsocket(m_queued.back()->get(), FIONBIO, &nonBlocking);
            connect(m_queued.back()->get(), asAddress(&address), sizeof address);
        }
    }
    u_short port() const { return m_listener.port(); }

private:
    // More than that queue holds.
    static constexpr int QueuedConnects = 4;

    Listener m_listener;
    std::vector<std::unique_ptr<Socket>> m_queued;
};

} // namespace kestrel::platform::winsock
