#pragma once

#include "platform/Winsock.h"

#include <stdexcept>
#include <string>

namespace kestrel {

namespace ws = platform::winsock;

// The Windows Sockets entry points the program binds by name at run time, in
// the order they are bound. An entry the module lacks stays null.
struct SocketsEntryPoints {
    decltype(&ws::accept) accept = nullptr;
    decltype(&ws::bind) bind = nullptr;
    decltype(&ws::closesocket) closesocket = nullptr;
    decltype(&ws::connect) connect = nullptr;
    decltype(&ws::getpeername) getpeername = nullptr;
    decltype(&ws::getsockname) getsockname = nullptr;
    decltype(&ws::getsockopt) getsockopt = nullptr;
    decltype(&ws::htonl) htonl = nullptr;
    decltype(&ws::htons) htons = nullptr;
    decltype(&ws::inet_addr) inet_addr = nullptr;
    decltype(&ws::inet_ntoa) inet_ntoa = nullptr;
    decltype(&ws::ioctlsocket) ioctlsocket = nullptr;
    decltype(&ws::listen) listen = nullptr;
    decltype(&ws::ntohl) ntohl = nullptr;
    decltype(&ws::ntohs) ntohs = nullptr;
    decltype(&ws::recv) recv = nullptr;
    decltype(&ws::recvfrom) recvfrom = nullptr;
    decltype(&ws::select) select = nullptr;
    decltype(&ws::send) send = nullptr;
    decltype(&ws::sendto) sendto = nullptr;
    decltype(&ws::setsockopt) setsockopt = nullptr;
    decltype(&ws::shutdown) shutdown = nullptr;
    decltype(&ws::socket) socket = nullptr;
    decltype(&ws::gethostbyaddr) gethostbyaddr = nullptr;
    decltype(&ws::gethostbyname) gethostbyname = nullptr;
    decltype(&ws::getprotobyname) getprotobyname = nullptr;
    decltype(&ws::getprotobynumber) getprotobynumber = nullptr;
    decltype(&ws::getservbyname) getservbyname = nullptr;
    decltype(&ws::getservbyport) getservbyport = nullptr;
    decltype(&ws::gethostname) gethostname = nullptr;
    decltype(&ws::WSAGetLastError) WSAGetLastError = nullptr;
    decltype(&ws::WSAStartup) WSAStartup = nullptr;
    decltype(&ws::WSACleanup) WSACleanup = nullptr;
};

// The bound entry points; all null while the library is not loaded.
const SocketsEntryPoints& Sockets();

// Loads "wsock32.dll" on the first call and binds its entry points; later calls
// only count. False when the library cannot be loaded.
bool LoadSocketsLibrary();

// Takes one load back and frees the library with the last. Always true.
bool UnloadSocketsLibrary();

// Loads that have not been taken back; never below 0.
int LoadCount();

// The one exception of the sockets layer: the library cannot be loaded.
class ESocketException : public std::runtime_error {
public:
    ESocketException(const std::string& message, int errorCode);

    int HelpContext = 0;
    int ErrorCode;
    std::string ErrorMessage;
};

// Brings the sockets layer up: loads the library and starts Windows Sockets
// 1.1. Only the first of nested calls does the work; raises ESocketException
// when the library cannot be loaded.
void InitializeSockets();

// Undoes InitializeSockets; the last of nested calls cleans up and unloads.
void FinalizeSockets();

// The sockets layer for the lifetime of a program (or a test).
class SocketsScope {
public:
    SocketsScope() { InitializeSockets(); }
    ~SocketsScope() { FinalizeSockets(); }
    SocketsScope(const SocketsScope&) = delete;
    SocketsScope& operator=(const SocketsScope&) = delete;
};

} // namespace kestrel
