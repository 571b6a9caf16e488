#pragma once

#include <string_view>

namespace kestrel {

// Whether a reply read so far is whole by its own account: its header has
// ended and its body has reached the length the Content-Length field gives.
// A reply without a valid Content-Length is never whole by this test; only
// the server's close ends it.
bool ReplyComplete(std::string_view reply);

} // namespace kestrel
