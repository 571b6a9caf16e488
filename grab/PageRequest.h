#pragma once

#include "PageAddress.h"

#include <string>

namespace kestrel {

// The HTTP/1.0 GET request for the page, byte for byte as the program sends
// it, through a tunnel or not.
std::string BuildPageRequest(const PageAddress& address);

} // namespace kestrel
