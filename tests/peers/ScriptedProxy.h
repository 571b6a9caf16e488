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
// the whole script; every byte read is kept.
class ScriptedProxy {
public:
    // Read the bytes the step expects, then send its reply.
    struct Step {
        std::size_t Expect = 0; // this many bytes...
        std::string Through;    // ...or, when given, up to and including this text
        std::string Reply;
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

// The bytes of the numbers, as they go on the wire.
inline std::string bytes(std::initializer_list<int> values) {
    std::string text;
    for (int value : values)
        text.push_back(static_cast<char>(value));
    return text;
}

} // namespace kestrel::test
