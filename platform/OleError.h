#pragma once

#include <stdexcept>

namespace kestrel::platform {

// A failed automation call: no server for a class, a name the object does not
// know, arguments it cannot take, or the server's own failure.
class EOleError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace kestrel::platform
