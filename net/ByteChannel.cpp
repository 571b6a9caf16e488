/*
 * Sends a whole run of bytes for SocketChannel by passing its socket to SendWhole.
 */
#include "ByteChannel.h"

#include "SendWhole.h"

namespace kestrel {

bool SocketChannel::sendWhole(std::string_view bytes) {
    return SendWhole(m_socket, bytes);
}

} // namespace kestrel
