#pragma once

#include "AcceptLoop.h"

#include <cstddef>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

namespace kestrel::test {

// A proxy on 127.0.0.1, at a port the system chose, that answers in steps
// what the test scripts: replies no real proxy sends. Each connection runs
// the whole script; every byte read is kept. An empty script that keeps the
// connection open is a proxy that accepts and says nothing.
class ScriptedProxy {
public:
    // Read the bytes the step expects, then send its reply.
    struct Step {
        std::size_t Expect = 0; // this many bytes...
        std::string Through;    // ...or, when given, up to and including this text
        std::string Reply;
        // Where the reply is cut: each offset begins a write of its own, sent
        // after a pause, so that the reader meets the reply in pieces.
        std::vector<std::size_t> CutAt = {};
    };
    enum class Then {
        Close,    // close the connection after the last step
        KeepOpen, // say nothing more and keep the connection open
    };

    explicit ScriptedProxy(std::vector<Step> script, Then then = Then::Close);
    ScriptedProxy(const ScriptedProxy&) = delete;
    ScriptedProxy& operator=(const ScriptedProxy&) = delete;

    int port() const { return m_port; }
    // What each connection sent, in the order they came.
    std::vector<std::string> received() const;

private:
    // Whether the connection stays open.
    bool answer(int connection);

    std::vector<Step> m_script;
    Then m_then;
    int m_port = 0;
    mutable std::mutex m_lock;
    std::vector<std::string> m_received;
    AcceptLoop m_loop;
};

// The cuts that send each byte of a reply of that length on its own.
inline std::vector<std::size_t> everyByte(std::size_t length) {
    std::vector<std::size_t> cuts;
    for (std::size_t at = 1; at < length; ++at)
        cuts.push_back(at);
    return cuts;
}

// The bytes of the numbers, as they go on the wire.
inline std::string bytes(std::initializer_list<int> values) {
    std::string text;
    for (int value : values)
        text.push_back(static_cast<char>(value));
    return text;
}

} // namespace kestrel::test
