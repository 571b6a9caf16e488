#pragma once

#include <string>
#include <string_view>

namespace kestrel {

// A page address split at its first "/": the host (a port included, as
// written) and the path, "/" when the address has none.
struct PageAddress {
    std::string Host;
    std::string Path;
};

PageAddress SplitPageAddress(std::string_view address);

// The HTTP/1.0 GET request for the page, byte for byte as the program sends
// it, through a tunnel or not.
std::string BuildPageRequest(const PageAddress& address);

} // namespace kestrel
