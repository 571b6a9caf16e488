#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace kestrel {

// How long a reply is by its own account.
struct DeclaredLength {
    // The header has ended: what the reply declares is known and will not change.
    bool HeaderEnded = false;
    // Header, empty line and the body's Content-Length; none without a valid
    // Content-Length, when only the server's close ends the reply.
    std::optional<std::size_t> Total;
};

// What the reply read so far declares. The header's empty line is looked for
// from `searchFrom` on: a reader that asks again after each piece passes the
// length it had before that piece less 3, so that no byte is searched twice.
DeclaredLength DeclaredReplyLength(std::string_view reply, std::size_t searchFrom = 0);

// Where the reply's body starts, after the header's first empty line (CR LF
// line ends or bare LF); none when the header has not ended.
std::optional<std::size_t> ReplyBodyStart(std::string_view reply);

// Whether a reply read so far is whole by its own account: its header has
// ended and its body has reached the length the Content-Length field gives.
bool ReplyComplete(std::string_view reply);

} // namespace kestrel
