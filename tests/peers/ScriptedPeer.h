#pragma once

#include "AcceptLoop.h"
#include "LoopbackAddress.h"

#include <mutex>
#include <string>
#include <vector>

namespace kestrel::test {

// A web server on port 80 of a loopback address of the test's own that gives
// the replies no real server gives: whatever bytes the test scripts, then a
// close or silence. It keeps every request it read.
class ScriptedPeer {
public:
    enum class Then {
        Close,    // close the connection after the reply
        KeepOpen, // say nothing more and keep the connection open
    };
    enum class Reading {
        Request, // read the request up to its empty line before replying
        Nothing, // reply (or close) at once
    };

    explicit ScriptedPeer(std::string reply, Then then = Then::Close,
                          Reading reading = Reading::Request);
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    const std::string& address() const { return m_address.text(); }
    // The requests read so far, one per connection.
    std::vector<std::string> requests() const;

private:
    // Whether the connection stays open.
    bool answer(int connection);

    LoopbackAddress m_address;
    std::string m_reply;
    Then m_then;
    Reading m_reading;
    mutable std::mutex m_lock;
    std::vector<std::string> m_requests;
    AcceptLoop m_loop;
};

} // namespace kestrel::test
