#pragma once

#include "AcceptLoop.h"
#include "LoopbackAddress.h"

#include <chrono>
#include <string>

namespace kestrel::test {

// A web server on port 80 of a loopback address of the test's own that
// answers every request as a hostile or broken server would. Endless replies
// go on until the client closes the connection.
class HostilePeer {
public:
    enum class Mode {
        EndlessBody,   // a 200 header, then entries without end
        EndlessHeader, // a status line, then one header line without end
        EndlessNuls,   // NUL bytes without end, from the first byte on
        Drip,          // a 200 header and entries without end, a byte each interval
        ResetMidBody,  // a 200 header without a length and part of an entry, then a reset
        ShortBody,     // a Content-Length longer than the body, then a close
        BareLfHeader,  // a whole reply whose header lines end in LF alone
    };
    // The entries every reply that carries a body begins with; a cut one
    // ends inside the second.
    static constexpr const char* Entries = "1.1.1.1:1111\n9.9.9.9:9999\n";
    static constexpr const char* CutEntries = "1.1.1.1:1111\n9.9.9.9:9";

    explicit HostilePeer(Mode mode,
                         std::chrono::milliseconds interval = std::chrono::milliseconds(100));
    HostilePeer(const HostilePeer&) = delete;
    HostilePeer& operator=(const HostilePeer&) = delete;

    const std::string& address() const { return m_address.text(); }

private:
    bool answer(int connection) const;

    LoopbackAddress m_address;
    Mode m_mode;
    std::chrono::milliseconds m_interval;
    AcceptLoop m_loop;
};

} // namespace kestrel::test
