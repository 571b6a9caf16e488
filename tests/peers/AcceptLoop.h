#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace kestrel::test {

// Accepts connections on a listening socket in a thread of its own and hands
// each to the handler, one after the other, until stopped. It owns the
// listening socket and the connections: the handler says whether one is to
// stay open, silent, until the loop stops, or be closed at once.
class AcceptLoop {
public:
    AcceptLoop(int listener, std::function<bool(int connection)> handler);
    ~AcceptLoop();
    AcceptLoop(const AcceptLoop&) = delete;
    AcceptLoop& operator=(const AcceptLoop&) = delete;

    // Waits for the connection being handled, then stops listening and closes
    // the connections kept open.
    void stop();

private:
    void run();

    int m_listener;
    int m_stop[2] = {-1, -1};
    std::function<bool(int)> m_handler;
    std::vector<int> m_open;
    std::thread m_thread;
};

// Reads from a connection until what was read is `enough`, the peer closes or
// pauses for two seconds; never more than `most` bytes.
std::string readUntil(int connection, std::size_t most,
                      const std::function<bool(const std::string& read)>& enough);

} // namespace kestrel::test
