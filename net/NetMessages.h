#pragma once

// The sockets layer's own texts. They are kept word for word as users and
// stored files know them, spelling included: change none of them.

namespace kestrel {

// The sockets library cannot be loaded.
inline constexpr const char* SocketsLibraryError = "Error loading wsock32.dll!";

} // namespace kestrel
