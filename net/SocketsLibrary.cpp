/*
 * Holds the one process-wide binding of the sockets module. A load count under the library lock
 * governs opening and freeing the module, and a separate init count under the unit lock governs
 * WSAStartup and WSACleanup. InitializeSockets loads and then starts up; FinalizeSockets cleans up
 * and then unloads, so all nested inits share one load. Sockets() reads the bound table without
 * taking either lock.
 */
#include "SocketsLibrary.h"

#include "NetMessages.h"

#include <mutex>

namespace kestrel {
namespace {

// loadCount counts LoadSocketsLibrary calls not yet taken back; initCount counts nested
// InitializeSockets calls, which together hold one load.
struct Binding {
    platform::HMODULE module = nullptr;
    SocketsEntryPoints entries;
    int loadCount = 0;
    ws::WSADATA startupInfo{};
    int initCount = 0;
};

Binding& binding() {
    static Binding instance;
    return instance;
}

std::mutex& libraryLock() {
    static std::mutex lock;
    return lock;
}

// Serialises InitializeSockets and FinalizeSockets; separate from the library
// lock because initialising takes that lock itself.
std::mutex& unitLock() {
    static std::mutex lock;
    return lock;
}

template <class FunctionPointer>
void bindEntry(platform::HMODULE module, const char* name, FunctionPointer& entry) {
    // The looked-up address is converted to the entry's own function pointer type.
    entry = platform::fromEntryPoint<FunctionPointer>(platform::GetProcAddress(module, name));
}

void bindEntries(platform::HMODULE module, SocketsEntryPoints& e) {
    bindEntry(module, "accept", e.accept);
    bindEntry(module, "bind", e.bind);
    bindEntry(module, "closesocket", e.closesocket);
    bindEntry(module, "connect", e.connect);
    bindEntry(module, "getpeername", e.getpeername);
    bindEntry(module, "getsockname", e.getsockname);
    bindEntry(module, "getsockopt", e.getsockopt);
    bindEntry(module, "htonl", e.htonl);
    bindEntry(module, "htons", e.htons);
    bindEntry(module, "inet_addr", e.inet_addr);
    bindEntry(module, "inet_ntoa", e.inet_ntoa);
    bindEntry(module, "ioctlsocket", e.ioctlsocket);
    bindEntry(module, "listen", e.listen);
    bindEntry(module, "ntohl", e.ntohl);
    bindEntry(module, "ntohs", e.ntohs);
    bindEntry(module, "recv", e.recv);
    bindEntry(module, "recvfrom", e.recvfrom);
    bindEntry(module, "select", e.select);
    bindEntry(module, "send", e.send);
    bindEntry(module, "sendto", e.sendto);
    bindEntry(module, "setsockopt", e.setsockopt);
    bindEntry(module, "shutdown", e.shutdown);
    bindEntry(module, "socket", e.socket);
    bindEntry(module, "gethostbyaddr", e.gethostbyaddr);
    bindEntry(module, "gethostbyname", e.gethostbyname);
    bindEntry(module, "getprotobyname", e.getprotobyname);
    bindEntry(module, "getprotobynumber", e.getprotobynumber);
    bindEntry(module, "getservbyname", e.getservbyname);
    bindEntry(module, "getservbyport", e.getservbyport);
    bindEntry(module, "gethostname", e.gethostname);
    bindEntry(module, "WSAGetLastError", e.WSAGetLastError);
    bindEntry(module, "WSAStartup", e.WSAStartup);
    bindEntry(module, "WSACleanup", e.WSACleanup);
}

} // namespace

const SocketsEntryPoints& Sockets() {
    return binding().entries;
}

bool LoadSocketsLibrary() {
    std::lock_guard lock(libraryLock());
    Binding& b = binding();
    // Only the first load opens the module; a failed open leaves the count at 0, so a later call
    // tries again.
    if (b.loadCount == 0) {
        platform::HMODULE module = platform::LoadLibraryA("wsock32.dll");
        if (module == nullptr)
            return false;
        b.module = module;
        bindEntries(module, b.entries);
    }
    ++b.loadCount;
    return true;
}

bool UnloadSocketsLibrary() {
    std::lock_guard lock(libraryLock());
    Binding& b = binding();
    // An unmatched unload is clamped: a count of 0 becomes -1 here and is set back to 0.
    if (--b.loadCount < 0)
        b.loadCount = 0;
    // Clearing the entries after freeing keeps Sockets() from handing out addresses into an
    // unloaded module.
    if (b.loadCount == 0 && b.module != nullptr) {
        platform::FreeLibrary(b.module);
        b.module = nullptr;
        b.entries = {};
    }
    return true;
}

int LoadCount() {
    std::lock_guard lock(libraryLock());
    return binding().loadCount;
}

ESocketException::ESocketException(const std::string& message, int errorCode)
    : std::runtime_error(message), ErrorCode(errorCode), ErrorMessage(message) {}

void InitializeSockets() {
    std::lock_guard lock(unitLock());
    Binding& b = binding();
    // Nested calls only count: a second call raises initCount from 1 to 2 without loading again.
    if (b.initCount > 0) {
        ++b.initCount;
        return;
    }
    // On failure initCount stays 0, so the next call retries.
    if (!LoadSocketsLibrary())
        throw ESocketException(SocketsLibraryError, 0);
    // Asks for version 1.1, written as 0x0101, only when the module exports WSAStartup.
    if (Sockets().WSAStartup != nullptr)
        Sockets().WSAStartup(0x0101, &b.startupInfo);
    b.initCount = 1;
}

void FinalizeSockets() {
    std::lock_guard lock(unitLock());
    Binding& b = binding();
    // A call at 0 does nothing; otherwise only the call taking initCount from 1 to 0 goes on to
    // clean up.
    if (b.initCount == 0 || --b.initCount > 0)
        return;
    if (Sockets().WSACleanup != nullptr)
        Sockets().WSACleanup();
    UnloadSocketsLibrary();
}

} // namespace kestrel
