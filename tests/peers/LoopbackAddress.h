#pragma once

#include <string>

namespace kestrel::test {

// A loopback address of its own (127.0.1.1 to 127.0.1.254) on whose port 80
// a test's server can listen while other test programs run theirs at once.
// The claim is a lock on a file in /tmp, held until the object goes.
class LoopbackAddress {
public:
    LoopbackAddress();
    ~LoopbackAddress();
    LoopbackAddress(const LoopbackAddress&) = delete;
    LoopbackAddress& operator=(const LoopbackAddress&) = delete;

    const std::string& text() const { return m_text; }

private:
    std::string m_text;
    int m_lock = -1;
};

} // namespace kestrel::test
