#pragma once

#include "TcpSocket.h"

#include <string_view>

namespace kestrel {

// Sends every byte, repeating SendBuf after a short send: a request that
// reaches its peer only in part leaves that peer waiting for the rest. False
// when a send fails or the socket takes nothing.
[[nodiscard]] bool SendWhole(tTCPSocket& socket, std::string_view bytes);

} // namespace kestrel
