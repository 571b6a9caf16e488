#pragma once

#include <cstdint>
#include <string>

namespace kestrel {

// The text markers by which entries are found in a page. A site holds one set,
// and a page with rules of its own holds another; an empty marker is one that
// is not given.
struct tMarkerRules {
    std::string HostListBegin;  // before the list of addresses
    std::string HostListEnd;    // after the list of addresses
    std::string HostBegin;      // in front of each host
    std::string HostEnd;        // after each host
    std::string HostSkip;       // skipped to before the host starts
    std::string PortBegin;      // in front of each port
    std::string PortEnd;        // after each port
    std::int32_t SkipChars = 0; // characters skipped after HostBegin
    bool PortInHost = false;    // the host text already holds the port
};

} // namespace kestrel
