/*
 * Repeats SendBuf on the bytes still unsent, trimming what each call took, until none remain.
 */
#include "SendWhole.h"

#include <algorithm>
#include <climits>

namespace kestrel {

bool SendWhole(tTCPSocket& socket, std::string_view bytes) {
    while (!bytes.empty()) {
        // SendBuf takes an int count, so each call is capped at INT_MAX.
        int count = static_cast<int>(std::min<std::size_t>(bytes.size(), INT_MAX));
        int sent = socket.SendBuf(bytes.data(), count);
        if (sent <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

} // namespace kestrel
