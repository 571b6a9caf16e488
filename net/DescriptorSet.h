#pragma once

#include "SocketsLibrary.h"

namespace kestrel {

// Winsock descriptor sets are lists of at most 64 handles.
inline void FdClear(ws::fd_set& set) {
    set.fd_count = 0;
}

// Appends the handle while there is room; a full set stays as it is.
inline void FdAdd(ws::SOCKET handle, ws::fd_set& set) {
    if (set.fd_count < ws::FdSetCapacity)
        set.fd_array[set.fd_count++] = handle;
}

// Membership as the sockets library itself answers it.
inline bool FdIsSet(ws::SOCKET handle, ws::fd_set& set) {
    return ws::__WSAFDIsSet(handle, &set) != 0;
}

} // namespace kestrel
