// The POSIX headers come first: several of their macros share a spelling with
// Winsock names, so the values this file needs are taken under names of their
// own and the macros removed before the Winsock declarations are seen.
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The POSIX values are captured here while the macros still hold them; after the #undefs below,
// these names mean the Winsock constants instead.
constexpr int PosixAfInet = AF_INET;
constexpr unsigned long PosixFionread = FIONREAD;
constexpr int PosixSolSocket = SOL_SOCKET;
constexpr int PosixTcpNodelay = TCP_NODELAY;

// Pairs a Winsock option number with the POSIX one, for options whose value is a plain int on both
// sides.
struct OptionName {
    int Winsock;
    int Posix;
};

// Each Winsock option number beside the POSIX one. The Winsock numbers are
// written out because here their names still mean the POSIX macros.
constexpr OptionName PosixIntOptions[] = {
    {0x0001, SO_DEBUG},     {0x0002, SO_ACCEPTCONN}, {0x0004, SO_REUSEADDR}, {0x0008, SO_KEEPALIVE},
    {0x0010, SO_DONTROUTE}, {0x0020, SO_BROADCAST},  {0x0100, SO_OOBINLINE}, {0x1001, SO_SNDBUF},
    {0x1002, SO_RCVBUF},    {0x1008, SO_TYPE},
};
// These options differ in layout or need their value translated, so getsockopt and setsockopt
// handle them one by one instead of through the table.
constexpr int PosixSoError = SO_ERROR;
constexpr int PosixSoLinger = SO_LINGER;
constexpr int PosixSoSndtimeo = SO_SNDTIMEO;
constexpr int PosixSoRcvtimeo = SO_RCVTIMEO;

} // namespace

#undef AF_INET
#undef FIONBIO
#undef FIONREAD
#undef INADDR_ANY
#undef INADDR_LOOPBACK
#undef INADDR_NONE
#undef SOL_SOCKET
#undef SO_DEBUG
#undef SO_ACCEPTCONN
#undef SO_REUSEADDR
#undef SO_KEEPALIVE
#undef SO_DONTROUTE
#undef SO_BROADCAST
#undef SO_LINGER
#undef SO_OOBINLINE
#undef SO_SNDBUF
#undef SO_RCVBUF
#undef SO_SNDTIMEO
#undef SO_RCVTIMEO
#undef SO_ERROR
#undef SO_TYPE
#undef TCP_NODELAY
#undef htonl
#undef htons
#undef ntohl
#undef ntohs

#include "Winsock.h"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <climits>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestrel::platform::winsock {

namespace {

// Each thread keeps its own last error for WSAGetLastError. A successful call leaves it as it was.
thread_local int t_lastError = 0;

// Records the error and returns SOCKET_ERROR, so a failing call can return this result directly.
int failWith(int error) {
    t_lastError = error;
    return SOCKET_ERROR;
}

// errno is read here, so this must be called right after the failing system call, before anything
// else can change errno.
int failFromErrno() {
    return failWith(errorFromErrno(errno));
}

// A handle too large for a descriptor is no descriptor; -1 makes the system
// call report EBADF.
int descriptorOf(SOCKET s) {
    // A handle is the descriptor itself. For example, 0x80000000 exceeds INT_MAX and becomes -1.
    return s > static_cast<SOCKET>(INT_MAX) ? -1 : static_cast<int>(s);
}

// Reverses the byte order on a little-endian host, where network order differs, so a u_short
// 0x1234 becomes 0x3412. On a big-endian host the value comes back unchanged.
template <class T> T swapOnLittleEndian(T value) {
    if constexpr (std::endian::native == std::endian::big)
        return value;
    T swapped = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        // Each pass moves the lowest remaining byte of value onto the low end of swapped, so the
        // first byte taken ends up highest.
        swapped = static_cast<T>((swapped << 8) | (value & 0xFF));
        value = static_cast<T>(value >> 8);
    }
    return swapped;
}

// Non-blocking connects under way. Winsock reports a failed one in the
// exception set of select, not as writable as poll does, so select must know
// which handles are still connecting.
class ConnectingSet {
public:
    void add(int fd) {
        std::lock_guard lock(m_lock);
        m_fds.insert(fd);
    }
    void remove(int fd) {
        std::lock_guard lock(m_lock);
        m_fds.erase(fd);
    }
    bool contains(int fd) {
        std::lock_guard lock(m_lock);
        return m_fds.count(fd) != 0;
    }

private:
    // One lock guards the set, since sockets may be connected, closed and selected from several
    // threads.
    std::mutex m_lock;
    std::set<int> m_fds;
};

// A function-local static, built on first use and shared by every thread.
ConnectingSet& connecting() {
    static ConnectingSet set;
    return set;
}

// Copies a Winsock IPv4 address into a POSIX one field by field; port and address are already in
// network order and pass through unchanged. A null or short name fails with WSAEFAULT, and any
// family but AF_INET fails with WSAEAFNOSUPPORT.
bool toPosix(const sockaddr* name, int namelen, ::sockaddr_in& address) {
    if (name == nullptr || namelen < static_cast<int>(sizeof(sockaddr_in))) {
        failWith(WSAEFAULT);
        return false;
    }
    sockaddr_in record;
    // The bytes are copied rather than cast, so the caller's buffer need not be aligned for
    // sockaddr_in.
    std::memcpy(&record, name, sizeof record);
    if (record.sin_family != AF_INET) {
        failWith(WSAEAFNOSUPPORT);
        return false;
    }
    address = {};
    // AF_INET above is the Winsock constant; the Linux record takes the captured POSIX value.
    address.sin_family = PosixAfInet;
    address.sin_port = record.sin_port;
    address.sin_addr.s_addr = record.sin_addr.s_addr;
    return true;
}

// Checks that a caller's output buffer can take a sockaddr_in before any system call runs. accept
// therefore does not take a connection it could not report.
bool roomForAddress(const sockaddr* name, const int* namelen) {
    if (name == nullptr || namelen == nullptr || *namelen < static_cast<int>(sizeof(sockaddr_in))) {
        failWith(WSAEFAULT);
        return false;
    }
    return true;
}

// Writes the address in Winsock layout and sets the length to sizeof(sockaddr_in), whatever size
// the caller's buffer had.
void fromPosix(const ::sockaddr_in& address, sockaddr* name, int* namelen) {
    sockaddr_in record{};
    record.sin_family = AF_INET;
    record.sin_port = address.sin_port;
    record.sin_addr.s_addr = address.sin_addr.s_addr;
    std::memcpy(name, &record, sizeof record);
    *namelen = sizeof record;
}

// Reads a local or peer address through getsockname or getpeername.
template <class Query> int queryAddress(Query query, SOCKET s, sockaddr* name, int* namelen) {
    if (!roomForAddress(name, namelen))
        return SOCKET_ERROR;
    ::sockaddr_in address{};
    socklen_t length = sizeof address;
    // Sockets made by socket below are IPv4 only, so a sockaddr_in holds the address the system
    // returns.
    if (query(descriptorOf(s), reinterpret_cast<::sockaddr*>(&address), &length) != 0)
        return failFromErrno();
    fromPosix(address, name, namelen);
    return 0;
}

// Maps getaddrinfo and getnameinfo codes to Winsock resolver errors. EAI_SYSTEM takes its cause
// from errno, and any unlisted code becomes WSANO_RECOVERY.
int errorFromResolver(int code) {
    switch (code) {
    case EAI_NONAME:
        return WSAHOST_NOT_FOUND;
    case EAI_AGAIN:
        return WSATRY_AGAIN;
    case EAI_NODATA:
    case EAI_ADDRFAMILY:
        return WSANO_DATA;
    case EAI_MEMORY:
        return WSAENOBUFS;
    case EAI_SYSTEM:
        return errorFromErrno(errno);
    default:
        return WSANO_RECOVERY;
    }
}

// Text with its list of aliases, kept alive for the record that points into it.
class NameList {
public:
    // Copies the name and aliases into owned strings, then builds a null-terminated pointer array
    // into them. The pointers are taken only after m_aliases is complete, because growing that
    // vector could move the strings.
    void assign(const char* name, char* const* aliases) {
        m_name = name != nullptr ? name : "";
        m_aliases.clear();
        for (; aliases != nullptr && *aliases != nullptr; ++aliases)
            m_aliases.emplace_back(*aliases);
        m_aliasPointers.clear();
        for (std::string& alias : m_aliases)
            m_aliasPointers.push_back(alias.data());
        m_aliasPointers.push_back(nullptr);
    }
    // Both pointers stay valid until the next assign on this list.
    char* name() { return m_name.data(); }
    char** aliases() { return m_aliasPointers.data(); }

private:
    std::string m_name;
    std::vector<std::string> m_aliases;
    std::vector<char*> m_aliasPointers;
};

// The per-thread host record that gethostbyname and gethostbyaddr return.
class HostRecord {
public:
    // Rebuilds the record in place. The returned hostent and everything it points to stay valid
    // until the same thread's next gethostbyname or gethostbyaddr.
    hostent* fill(const char* name, const std::vector<u_long>& addresses) {
        m_names.assign(name, nullptr);
        m_addresses = addresses;
        m_addressPointers.clear();
        for (u_long& address : m_addresses)
            m_addressPointers.push_back(reinterpret_cast<char*>(&address));
        m_addressPointers.push_back(nullptr);
        m_entry.h_name = m_names.name();
        m_entry.h_aliases = m_names.aliases();
        m_entry.h_addrtype = AF_INET;
        m_entry.h_length = sizeof(u_long);
        m_entry.h_addr_list = m_addressPointers.data();
        return &m_entry;
    }

private:
    NameList m_names;
    std::vector<u_long> m_addresses;
    std::vector<char*> m_addressPointers;
    hostent m_entry{};
};

// Thread-local, so lookups on different threads never overwrite each other's records.
thread_local HostRecord t_host;

struct ProtocolRecord {
    NameList Names;
    protoent Entry{};
};
thread_local ProtocolRecord t_protocol;

struct ServiceRecord {
    NameList Names;
    std::string Protocol;
    servent Entry{};
};
thread_local ServiceRecord t_service;

// Large enough for any line of /etc/services or /etc/protocols.
constexpr std::size_t DatabaseBufferSize = 4096;

// Copies a found protocol into the thread's record, because the system's entry points into a
// buffer that dies with the caller. No entry, or a nonzero result such as ERANGE, fails with
// WSANO_DATA.
protoent* keepProtocol(const ::protoent* found, int result) {
    if (result != 0 || found == nullptr) {
        failWith(WSANO_DATA);
        return nullptr;
    }
    t_protocol.Names.assign(found->p_name, found->p_aliases);
    t_protocol.Entry.p_name = t_protocol.Names.name();
    t_protocol.Entry.p_aliases = t_protocol.Names.aliases();
    // The protocol number is narrowed to short to fit the Winsock record.
    t_protocol.Entry.p_proto = static_cast<short>(found->p_proto);
    return &t_protocol.Entry;
}

servent* keepService(const ::servent* found, int result) {
    if (result != 0 || found == nullptr) {
        failWith(WSANO_DATA);
        return nullptr;
    }
    t_service.Names.assign(found->s_name, found->s_aliases);
    // A null protocol name becomes empty text, so s_proto always points at a terminated string.
    t_service.Protocol = found->s_proto != nullptr ? found->s_proto : "";
    t_service.Entry.s_name = t_service.Names.name();
    t_service.Entry.s_aliases = t_service.Names.aliases();
    // The port stays in network order; only its width changes.
    t_service.Entry.s_port = static_cast<short>(found->s_port);
    t_service.Entry.s_proto = t_service.Protocol.data();
    return &t_service.Entry;
}

// gethostname gets one byte less than the buffer, so the zeroed last byte terminates the name even
// if the system truncates it without a terminator.
std::optional<std::string> localHostName() {
    std::array<char, 256> buffer{};
    if (::gethostname(buffer.data(), buffer.size() - 1) != 0)
        return std::nullopt;
    return std::string(buffer.data());
}

// Looks up a Winsock option number in the table, so 0x0008 gives the POSIX SO_KEEPALIVE, and an
// unlisted number gives nullopt.
std::optional<int> posixIntOption(int optname) {
    for (const OptionName& option : PosixIntOptions) {
        if (option.Winsock == optname)
            return option.Posix;
    }
    return std::nullopt;
}

} // namespace

// Maps an errno value to the nearest Winsock error; 0 stays 0, and any unlisted value becomes
// WSASYSCALLFAILURE.
int errorFromErrno(int errnoValue) {
    switch (errnoValue) {
    case 0:
        return 0;
    case EAGAIN: // EWOULDBLOCK has the same value on Linux
    // EINPROGRESS from a non-blocking connect is reported as WSAEWOULDBLOCK, which is what a
    // Winsock caller waits on.
    case EINPROGRESS:
        return WSAEWOULDBLOCK;
    case EINTR:
        return WSAEINTR;
    case EBADF:
        return WSAEBADF;
    case EACCES:
    case EPERM:
        return WSAEACCES;
    case EFAULT:
        return WSAEFAULT;
    case EINVAL:
        return WSAEINVAL;
    case EMFILE:
    case ENFILE:
        return WSAEMFILE;
    case EALREADY:
        return WSAEALREADY;
    case ENOTSOCK:
        return WSAENOTSOCK;
    case EDESTADDRREQ:
        return WSAEDESTADDRREQ;
    case EMSGSIZE:
        return WSAEMSGSIZE;
    case EPROTOTYPE:
        return WSAEPROTOTYPE;
    case ENOPROTOOPT:
        return WSAENOPROTOOPT;
    case EPROTONOSUPPORT:
        return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT:
        return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP:
        return WSAEOPNOTSUPP;
    case EAFNOSUPPORT:
        return WSAEAFNOSUPPORT;
    case EADDRINUSE:
        return WSAEADDRINUSE;
    case EADDRNOTAVAIL:
        return WSAEADDRNOTAVAIL;
    case ENETDOWN:
        return WSAENETDOWN;
    case ENETUNREACH:
        return WSAENETUNREACH;
    case ENETRESET:
        return WSAENETRESET;
    case ECONNABORTED:
        return WSAECONNABORTED;
    case ECONNRESET:
    case EPIPE: // a send after the peer went away; Winsock calls that a reset
        return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM:
        return WSAENOBUFS;
    case EISCONN:
        return WSAEISCONN;
    case ENOTCONN:
        return WSAENOTCONN;
    case ESHUTDOWN:
        return WSAESHUTDOWN;
    case ETIMEDOUT:
        return WSAETIMEDOUT;
    case ECONNREFUSED:
        return WSAECONNREFUSED;
    case ENAMETOOLONG:
        return WSAENAMETOOLONG;
    case EHOSTDOWN:
        return WSAEHOSTDOWN;
    case EHOSTUNREACH:
        return WSAEHOSTUNREACH;
    default:
        return WSASYSCALLFAILURE;
    }
}

SOCKET accept(SOCKET s, sockaddr* addr, int* addrlen) {
    // A non-null addr needs a length of at least sizeof(sockaddr_in); a null addr skips both the
    // check and the copy.
    if (addr != nullptr && !roomForAddress(addr, addrlen))
        return INVALID_SOCKET;
    int listener = descriptorOf(s);
    // A Winsock socket inherits non-blocking mode from its listener; Linux's does not.
    int flags = ::fcntl(listener, F_GETFL);
    if (flags == -1) {
        failFromErrno();
        return INVALID_SOCKET;
    }
    ::sockaddr_in address{};
    socklen_t length = sizeof address;
    // SOCK_CLOEXEC keeps the new socket out of programs this process executes. SOCK_NONBLOCK
    // copies the listener's mode at creation, so the socket never blocks in between.
    int accepted = ::accept4(listener, reinterpret_cast<::sockaddr*>(&address), &length,
                             SOCK_CLOEXEC | ((flags & O_NONBLOCK) != 0 ? SOCK_NONBLOCK : 0));
    if (accepted == -1) {
        failFromErrno();
        return INVALID_SOCKET;
    }
    if (addr != nullptr)
        fromPosix(address, addr, addrlen);
    return static_cast<SOCKET>(accepted);
}

int bind(SOCKET s, const sockaddr* name, int namelen) {
    ::sockaddr_in address;
    if (!toPosix(name, namelen, address))
        return SOCKET_ERROR;
    if (::bind(descriptorOf(s), reinterpret_cast<const ::sockaddr*>(&address), sizeof address) != 0)
        return failFromErrno();
    return 0;
}

int closesocket(SOCKET s) {
    int fd = descriptorOf(s);
    // The descriptor leaves the connecting set first, so a number reused by a later socket is not
    // mistaken for a pending connect.
    connecting().remove(fd);
    // Linux frees the descriptor even when close reports EINTR, so no retry.
    if (::close(fd) != 0)
        return failFromErrno();
    return 0;
}

int connect(SOCKET s, const sockaddr* name, int namelen) {
    ::sockaddr_in address;
    if (!toPosix(name, namelen, address))
        return SOCKET_ERROR;
    int fd = descriptorOf(s);
    if (::connect(fd, reinterpret_cast<const ::sockaddr*>(&address), sizeof address) != 0) {
        // A non-blocking connect fails with EINPROGRESS. The descriptor is then remembered so
        // select can report the outcome Winsock's way, while the caller still sees WSAEWOULDBLOCK.
        if (errno == EINPROGRESS)
            connecting().add(fd);
        return failFromErrno();
    }
    return 0;
}

int getpeername(SOCKET s, sockaddr* name, int* namelen) {
    return queryAddress(::getpeername, s, name, namelen);
}

int getsockname(SOCKET s, sockaddr* name, int* namelen) {
    return queryAddress(::getsockname, s, name, namelen);
}

// Reads an option in Winsock form. SO_LINGER and the two timeouts are converted between layouts,
// SO_ERROR is translated, and the remaining known options are plain ints; any other level or name
// fails with WSAENOPROTOOPT.
int getsockopt(SOCKET s, int level, int optname, char* optval, int* optlen) {
    int fd = descriptorOf(s);
    if (optval == nullptr || optlen == nullptr)
        return failWith(WSAEFAULT);
    if (level == SOL_SOCKET && optname == SO_LINGER) {
        if (*optlen < static_cast<int>(sizeof(linger)))
            return failWith(WSAEFAULT);
        ::linger posix{};
        socklen_t length = sizeof posix;
        if (::getsockopt(fd, PosixSolSocket, PosixSoLinger, &posix, &length) != 0)
            return failFromErrno();
        // POSIX linger holds ints and Winsock's holds u_shorts, so both values are narrowed.
        linger value{static_cast<u_short>(posix.l_onoff), static_cast<u_short>(posix.l_linger)};
        std::memcpy(optval, &value, sizeof value);
        *optlen = sizeof value;
        return 0;
    }
    if (*optlen < static_cast<int>(sizeof(int)))
        return failWith(WSAEFAULT);
    int value = 0;
    if (level == SOL_SOCKET && (optname == SO_SNDTIMEO || optname == SO_RCVTIMEO)) {
        ::timeval posix{};
        socklen_t length = sizeof posix;
        int posixName = optname == SO_SNDTIMEO ? PosixSoSndtimeo : PosixSoRcvtimeo;
        if (::getsockopt(fd, PosixSolSocket, posixName, &posix, &length) != 0)
            return failFromErrno();
        // Winsock timeouts are an int of milliseconds, so 2 s and 500000 us give 2500.
        value = static_cast<int>(posix.tv_sec * 1000 + posix.tv_usec / 1000);
    } else {
        int posixLevel = 0;
        int posixName = 0;
        if (level == SOL_SOCKET && optname == SO_ERROR) {
            posixLevel = PosixSolSocket;
            posixName = PosixSoError;
        } else if (level == SOL_SOCKET && posixIntOption(optname)) {
            posixLevel = PosixSolSocket;
            posixName = *posixIntOption(optname);
        } else if (level == IPPROTO_TCP && optname == TCP_NODELAY) {
            posixLevel = IPPROTO_TCP;
            posixName = PosixTcpNodelay;
        } else {
            return failWith(WSAENOPROTOOPT);
        }
        socklen_t length = sizeof value;
        if (::getsockopt(fd, posixLevel, posixName, &value, &length) != 0)
            return failFromErrno();
        // SO_ERROR yields a pending errno value, translated so the caller sees a Winsock code:
        // ECONNREFUSED becomes WSAECONNREFUSED.
        if (level == SOL_SOCKET && optname == SO_ERROR)
            value = errorFromErrno(value);
    }
    std::memcpy(optval, &value, sizeof value);
    *optlen = sizeof value;
    return 0;
}

// The byte-order functions are defined here because the POSIX macros of the same names were
// removed above.
u_long htonl(u_long hostlong) {
    return swapOnLittleEndian(hostlong);
}

u_short htons(u_short hostshort) {
    return swapOnLittleEndian(hostshort);
}

u_long ntohl(u_long netlong) {
    return swapOnLittleEndian(netlong);
}

u_short ntohs(u_short netshort) {
    return swapOnLittleEndian(netshort);
}

u_long inet_addr(const char* cp) {
    // Only the full dotted form is taken; inet_aton would also take "1.2" and
    // hexadecimal parts, which callers pass on to gethostbyname instead.
    ::in_addr address{};
    // A null string gives INADDR_NONE too. A parsed address is returned in network order.
    if (cp == nullptr || ::inet_pton(PosixAfInet, cp, &address) != 1)
        return INADDR_NONE;
    return address.s_addr;
}

char* inet_ntoa(in_addr in) {
    thread_local std::array<char, 16> text{};
    ::in_addr address{};
    address.s_addr = in.s_addr;
    if (::inet_ntop(PosixAfInet, &address, text.data(), text.size()) == nullptr)
        return nullptr;
    return text.data();
}

// Only FIONBIO and FIONREAD are handled; any other command fails with WSAEINVAL, and so does a
// null argp, with WSAEFAULT.
int ioctlsocket(SOCKET s, long cmd, u_long* argp) {
    if (argp == nullptr)
        return failWith(WSAEFAULT);
    int fd = descriptorOf(s);
    // The command is compared as an unsigned 32-bit value, so a command passed as a negative long
    // still matches its constant.
    auto command = static_cast<std::uint32_t>(cmd);
    if (command == static_cast<std::uint32_t>(FIONBIO)) {
        int flags = ::fcntl(fd, F_GETFL);
        if (flags == -1)
            return failFromErrno();
        // Any nonzero argument sets non-blocking mode and zero clears it; the other status flags
        // are kept.
        flags = *argp != 0 ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
        if (::fcntl(fd, F_SETFL, flags) == -1)
            return failFromErrno();
        return 0;
    }
    if (command == static_cast<std::uint32_t>(FIONREAD)) {
        int count = 0;
        if (::ioctl(fd, PosixFionread, &count) == -1)
            return failFromErrno();
        *argp = static_cast<u_long>(count);
        return 0;
    }
    return failWith(WSAEINVAL);
}

int listen(SOCKET s, int backlog) {
    if (::listen(descriptorOf(s), backlog) != 0)
        return failFromErrno();
    return 0;
}

int recv(SOCKET s, char* buf, int len, int flags) {
    // A negative length fails before the system call, because casting it to size_t would make it
    // huge.
    if (len < 0)
        return failWith(WSAEINVAL);
    ssize_t received = ::recv(descriptorOf(s), buf, static_cast<std::size_t>(len), flags);
    if (received < 0)
        return failFromErrno();
    // The count fits an int, since it is at most len.
    return static_cast<int>(received);
}

int recvfrom(SOCKET s, char* buf, int len, int flags, sockaddr* from, int* fromlen) {
    if (len < 0)
        return failWith(WSAEINVAL);
    if (from != nullptr && !roomForAddress(from, fromlen))
        return SOCKET_ERROR;
    ::sockaddr_in address{};
    socklen_t length = sizeof address;
    ssize_t received = ::recvfrom(descriptorOf(s), buf, static_cast<std::size_t>(len), flags,
                                  reinterpret_cast<::sockaddr*>(&address), &length);
    if (received < 0)
        return failFromErrno();
    if (from != nullptr)
        fromPosix(address, from, fromlen);
    return static_cast<int>(received);
}

// Emulates select with poll. Each handle in the three sets becomes one pollfd asking for POLLIN,
// POLLOUT or POLLPRI per set it is in. poll is repeated until something is ready or the deadline
// passes, and each given set is rewritten to hold only its ready handles.
int select(int /*nfds: ignored, as by Winsock*/, fd_set* readfds, fd_set* writefds,
           fd_set* exceptfds, const timeval* timeout) {
    fd_set* sets[] = {readfds, writefds, exceptfds};
    std::vector<::pollfd> polls;
    // Finds a handle's pollfd or appends one, so a handle in several sets is polled once with the
    // events combined.
    auto pollFor = [&polls](int fd) -> ::pollfd& {
        for (::pollfd& entry : polls) {
            if (entry.fd == fd)
                return entry;
        }
        return polls.emplace_back(::pollfd{fd, 0, 0});
    };
    // Interest holds the poll event for each set, in the order read, write, exception.
    constexpr short Interest[] = {POLLIN, POLLOUT, POLLPRI};
    for (int which = 0; which < 3; ++which) {
        if (sets[which] == nullptr)
            continue;
        // A count beyond the array's capacity fails with WSAEINVAL rather than being read.
        if (sets[which]->fd_count > FdSetCapacity)
            return failWith(WSAEINVAL);
        for (u_int i = 0; i < sets[which]->fd_count; ++i) {
            int fd = descriptorOf(sets[which]->fd_array[i]);
            // descriptorOf gives -1 for a handle too large to be a descriptor.
            if (fd < 0)
                return failWith(WSAENOTSOCK);
            pollFor(fd).events |= Interest[which];
        }
    }
    // With no handle in any set, the call fails with WSAEINVAL instead of sleeping out the
    // timeout.
    if (polls.empty())
        return failWith(WSAEINVAL);
    if (timeout != nullptr && (timeout->tv_sec < 0 || timeout->tv_usec < 0))
        return failWith(WSAEINVAL);

    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> deadline;
    if (timeout != nullptr) {
        // About thirty years: far enough to mean "long", near enough not to overflow.
        constexpr long LongestWait = 1'000'000'000;
        // Seconds and microseconds are each capped at LongestWait before being added. A zero
        // timeout gives a deadline of now, so poll runs once with 0 ms.
        deadline = Clock::now() + std::chrono::seconds(std::min(timeout->tv_sec, LongestWait)) +
                   std::chrono::microseconds(std::min(timeout->tv_usec, LongestWait));
    }
    // The handles of each set that are ready.
    std::array<std::vector<SOCKET>, 3> ready;
    for (;;) {
        int waitMs = -1;
        if (deadline) {
            // The wait is rounded up to whole milliseconds so poll does not wake just before the
            // deadline: 1.2 ms left gives 2. With no timeout the wait is -1, without limit.
            auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
            waitMs = static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX));
        }
        int polled = ::poll(polls.data(), polls.size(), waitMs);
        if (polled < 0) {
            // An interrupted poll is retried with only the time still left, since the wait is
            // recomputed from the deadline.
            if (errno == EINTR)
                continue;
            return failFromErrno();
        }
        for (const ::pollfd& entry : polls) {
            // A closed or unknown descriptor fails the whole call with WSAENOTSOCK instead of
            // being reported ready.
            if ((entry.revents & POLLNVAL) != 0)
                return failWith(WSAENOTSOCK);
        }
        int count = 0;
        // A switched-off entry stores -fd - 1, which poll skips and which stays negative even for
        // descriptor 0.
        for (::pollfd& entry : polls) {
            short events = entry.revents;
            if (events == 0)
                continue;
            bool failedConnect = false;
            // For a pending connect, an error or hang-up means it failed, and it is then reported
            // only in the exception set. POLLOUT without either means it succeeded, and the
            // descriptor stops counting as connecting.
            if (connecting().contains(entry.fd)) {
                failedConnect = (events & (POLLERR | POLLHUP)) != 0;
                if (!failedConnect && (events & POLLOUT) != 0)
                    connecting().remove(entry.fd);
            }
            // A handle is reported only in sets it was asked for. It counts as readable on data,
            // hang-up or error, writable on room to send or error, and exceptional on urgent data
            // or a failed connect.
            bool report[3] = {
                (entry.events & POLLIN) != 0 && !failedConnect &&
                    (events & (POLLIN | POLLHUP | POLLERR)) != 0,
                (entry.events & POLLOUT) != 0 && !failedConnect &&
                    (events & (POLLOUT | POLLERR)) != 0,
                (entry.events & POLLPRI) != 0 && (failedConnect || (events & POLLPRI) != 0),
            };
            bool reported = false;
            // Each set a handle appears in adds one, so a handle both readable and writable counts
            // twice in the result.
            for (int which = 0; which < 3; ++which) {
                if (report[which]) {
                    ready[which].push_back(static_cast<SOCKET>(entry.fd));
                    reported = true;
                    ++count;
                }
            }
            // Events nobody asked about (a failed connect seen only for writing)
            // would wake poll again at once; stop watching that descriptor.
            if (!reported)
                entry.fd = -entry.fd - 1;
        }
        // Returns when something was reported, when poll timed out, or when the deadline has
        // passed. Otherwise events nobody asked about have been switched off, and poll runs again.
        if (count > 0 || polled == 0 || (deadline && Clock::now() >= *deadline)) {
            for (int which = 0; which < 3; ++which) {
                if (sets[which] == nullptr)
                    continue;
                // Each given set is rewritten with only its ready handles, in poll order, so a set
                // with none ends empty.
                sets[which]->fd_count = 0;
                for (SOCKET handle : ready[which])
                    sets[which]->fd_array[sets[which]->fd_count++] = handle;
            }
            return count;
        }
    }
}

int send(SOCKET s, const char* buf, int len, int flags) {
    if (len < 0)
        return failWith(WSAEINVAL);
    // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE, mapped to WSAECONNRESET, instead
    // of raising SIGPIPE.
    ssize_t sent =
        ::send(descriptorOf(s), buf, static_cast<std::size_t>(len), flags | MSG_NOSIGNAL);
    if (sent < 0)
        return failFromErrno();
    return static_cast<int>(sent);
}

int sendto(SOCKET s, const char* buf, int len, int flags, const sockaddr* to, int tolen) {
    if (len < 0)
        return failWith(WSAEINVAL);
    int fd = descriptorOf(s);
    ssize_t sent = 0;
    // With no address, sendto acts as send on a connected socket.
    if (to == nullptr) {
        sent = ::send(fd, buf, static_cast<std::size_t>(len), flags | MSG_NOSIGNAL);
    } else {
        ::sockaddr_in address;
        if (!toPosix(to, tolen, address))
            return SOCKET_ERROR;
        sent = ::sendto(fd, buf, static_cast<std::size_t>(len), flags | MSG_NOSIGNAL,
                        reinterpret_cast<const ::sockaddr*>(&address), sizeof address);
    }
    if (sent < 0)
        return failFromErrno();
    return static_cast<int>(sent);
}

// Mirrors getsockopt: linger and the timeouts are converted, and the other known options pass
// through as int. optlen must cover the value that is read.
int setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen) {
    int fd = descriptorOf(s);
    if (optval == nullptr)
        return failWith(WSAEFAULT);
    if (level == SOL_SOCKET && optname == SO_LINGER) {
        if (optlen < static_cast<int>(sizeof(linger)))
            return failWith(WSAEFAULT);
        linger value;
        std::memcpy(&value, optval, sizeof value);
        ::linger posix{value.l_onoff, value.l_linger};
        if (::setsockopt(fd, PosixSolSocket, PosixSoLinger, &posix, sizeof posix) != 0)
            return failFromErrno();
        return 0;
    }
    if (optlen < static_cast<int>(sizeof(int)))
        return failWith(WSAEFAULT);
    int value = 0;
    std::memcpy(&value, optval, sizeof value);
    int result = 0;
    if (level == SOL_SOCKET && (optname == SO_SNDTIMEO || optname == SO_RCVTIMEO)) {
        ::timeval posix{value / 1000, (value % 1000) * 1000};
        int posixName = optname == SO_SNDTIMEO ? PosixSoSndtimeo : PosixSoRcvtimeo;
        result = ::setsockopt(fd, PosixSolSocket, posixName, &posix, sizeof posix);
    } else if (level == SOL_SOCKET && posixIntOption(optname)) {
        result = ::setsockopt(fd, PosixSolSocket, *posixIntOption(optname), &value, sizeof value);
    } else if (level == IPPROTO_TCP && optname == TCP_NODELAY) {
        result = ::setsockopt(fd, IPPROTO_TCP, PosixTcpNodelay, &value, sizeof value);
    } else {
        return failWith(WSAENOPROTOOPT);
    }
    if (result != 0)
        return failFromErrno();
    return 0;
}

int shutdown(SOCKET s, int how) {
    // SD_RECEIVE, SD_SEND and SD_BOTH are SHUT_RD, SHUT_WR and SHUT_RDWR.
    if (::shutdown(descriptorOf(s), how) != 0)
        return failFromErrno();
    return 0;
}

SOCKET socket(int af, int type, int protocol) {
    // Only AF_INET is accepted. The new descriptor is itself the handle and is closed when this
    // process executes another program.
    if (af != AF_INET) {
        failWith(WSAEAFNOSUPPORT);
        return INVALID_SOCKET;
    }
    // Socket types and protocol numbers are the same on both sides.
    int fd = ::socket(PosixAfInet, type | SOCK_CLOEXEC, protocol);
    if (fd == -1) {
        failFromErrno();
        return INVALID_SOCKET;
    }
    return static_cast<SOCKET>(fd);
}

// Reverse lookup of one IPv4 address, given as four bytes in network order. NI_NAMEREQD makes a
// missing name an error instead of returning the dotted address as text.
hostent* gethostbyaddr(const char* addr, int len, int type) {
    if (addr == nullptr || len < static_cast<int>(sizeof(u_long))) {
        failWith(WSAEFAULT);
        return nullptr;
    }
    if (type != AF_INET) {
        failWith(WSAEAFNOSUPPORT);
        return nullptr;
    }
    ::sockaddr_in address{};
    address.sin_family = PosixAfInet;
    std::memcpy(&address.sin_addr.s_addr, addr, sizeof(u_long));
    std::array<char, NI_MAXHOST> name{};
    int result = ::getnameinfo(reinterpret_cast<const ::sockaddr*>(&address), sizeof address,
                               name.data(), name.size(), nullptr, 0, NI_NAMEREQD);
    if (result != 0) {
        failWith(errorFromResolver(result));
        return nullptr;
    }
    // The record lists only the looked-up address, under the name found for it.
    return t_host.fill(name.data(), {address.sin_addr.s_addr});
}

hostent* gethostbyname(const char* name) {
    if (name == nullptr) {
        failWith(WSAEFAULT);
        return nullptr;
    }
    // An empty name asks for the local host, as on Windows.
    std::string host = name;
    if (host.empty()) {
        std::optional<std::string> local = localHostName();
        if (!local) {
            failFromErrno();
            return nullptr;
        }
        host = *local;
    }
    ::addrinfo hints{};
    hints.ai_family = PosixAfInet;
    // SOCK_STREAM keeps getaddrinfo from listing each address once per socket type.
    hints.ai_socktype = ::SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    ::addrinfo* found = nullptr;
    int result = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (result != 0) {
        failWith(errorFromResolver(result));
        return nullptr;
    }
    std::vector<u_long> addresses;
    // Addresses seen before are skipped, keeping the resolver's order for the rest.
    for (const ::addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        ::sockaddr_in address;
        std::memcpy(&address, entry->ai_addr, sizeof address);
        if (std::find(addresses.begin(), addresses.end(), address.sin_addr.s_addr) ==
            addresses.end())
            addresses.push_back(address.sin_addr.s_addr);
    }
    // Without a canonical name, the name asked for is used.
    std::string canonical =
        found != nullptr && found->ai_canonname != nullptr ? found->ai_canonname : host;
    ::freeaddrinfo(found);
    // A result with no addresses is reported as WSANO_DATA rather than returned as an empty
    // record.
    if (addresses.empty()) {
        failWith(WSANO_DATA);
        return nullptr;
    }
    return t_host.fill(canonical.c_str(), addresses);
}

protoent* getprotobyname(const char* name) {
    if (name == nullptr) {
        failWith(WSAEFAULT);
        return nullptr;
    }
    ::protoent entry{};
    ::protoent* found = nullptr;
    std::array<char, DatabaseBufferSize> buffer{};
    // The reentrant form fills a stack buffer, and keepProtocol copies the entry into the thread's
    // record before that buffer goes away.
    int result = ::getprotobyname_r(name, &entry, buffer.data(), buffer.size(), &found);
    return keepProtocol(found, result);
}

protoent* getprotobynumber(int number) {
    ::protoent entry{};
    ::protoent* found = nullptr;
    std::array<char, DatabaseBufferSize> buffer{};
    int result = ::getprotobynumber_r(number, &entry, buffer.data(), buffer.size(), &found);
    return keepProtocol(found, result);
}

servent* getservbyname(const char* name, const char* proto) {
    if (name == nullptr) {
        failWith(WSAEFAULT);
        return nullptr;
    }
    ::servent entry{};
    ::servent* found = nullptr;
    std::array<char, DatabaseBufferSize> buffer{};
    // A null proto matches a service of any protocol.
    int result = ::getservbyname_r(name, proto, &entry, buffer.data(), buffer.size(), &found);
    return keepService(found, result);
}

servent* getservbyport(int port, const char* proto) {
    ::servent entry{};
    ::servent* found = nullptr;
    std::array<char, DatabaseBufferSize> buffer{};
    // The port is a 16-bit number in network order, as in the record.
    int result =
        ::getservbyport_r(port & 0xFFFF, proto, &entry, buffer.data(), buffer.size(), &found);
    return keepService(found, result);
}

// Fails with WSAEFAULT when the name and its terminator do not fit: a 9-character name needs a
// namelen of at least 10.
int gethostname(char* name, int namelen) {
    if (name == nullptr || namelen <= 0)
        return failWith(WSAEFAULT);
    std::optional<std::string> local = localHostName();
    if (!local)
        return failFromErrno();
    if (local->size() + 1 > static_cast<std::size_t>(namelen))
        return failWith(WSAEFAULT);
    std::memcpy(name, local->c_str(), local->size() + 1);
    return 0;
}

int WSAGetLastError() {
    return t_lastError;
}

// The requested version's low byte is the major number and its high byte the minor. So 0x0202 asks
// for 2.2 and gets 1.1 (0x0101), only 1.0 gets exactly 1.0, and a major of 0 is refused.
int WSAStartup(WORD wVersionRequired, WSADATA* lpWSAData) {
    constexpr WORD Highest = 0x0101;
    if (lpWSAData == nullptr)
        return WSAEFAULT;
    *lpWSAData = WSADATA{};
    lpWSAData->wHighVersion = Highest;
    auto major = static_cast<u_char>(wVersionRequired & 0xFF);
    auto minor = static_cast<u_char>(wVersionRequired >> 8);
    if (major == 0)
        return WSAVERNOTSUPPORTED;
    lpWSAData->wVersion = major == 1 && minor == 0 ? WORD{0x0001} : Highest;
    std::strncpy(lpWSAData->szDescription, "Kestrel Windows Sockets over POSIX sockets",
                 WSADESCRIPTION_LEN);
    std::strncpy(lpWSAData->szSystemStatus, "Running", WSASYS_STATUS_LEN);
    lpWSAData->iMaxSockets = 32767;
    lpWSAData->iMaxUdpDg = 65467;
    return 0;
}

int WSACleanup() {
    // Nothing is held between WSAStartup and WSACleanup, so there is nothing to release.
    return 0;
}

// Backs FD_ISSET. The count is capped at the array's capacity so a damaged count cannot read past
// the array.
int __WSAFDIsSet(SOCKET fd, fd_set* set) {
    if (set == nullptr)
        return 0;
    u_int count = std::min(set->fd_count, FdSetCapacity);
    return std::find(set->fd_array, set->fd_array + count, fd) != set->fd_array + count ? 1 : 0;
}

// Pairs each Winsock export name with the function here that implements it.
EntryPoints entryPoints() {
    return {
        {"accept", toEntryPoint(&accept)},
        {"bind", toEntryPoint(&bind)},
        {"closesocket", toEntryPoint(&closesocket)},
        {"connect", toEntryPoint(&connect)},
        {"getpeername", toEntryPoint(&getpeername)},
        {"getsockname", toEntryPoint(&getsockname)},
        {"getsockopt", toEntryPoint(&getsockopt)},
        {"htonl", toEntryPoint(&htonl)},
        {"htons", toEntryPoint(&htons)},
        {"inet_addr", toEntryPoint(&inet_addr)},
        {"inet_ntoa", toEntryPoint(&inet_ntoa)},
        {"ioctlsocket", toEntryPoint(&ioctlsocket)},
        {"listen", toEntryPoint(&listen)},
        {"ntohl", toEntryPoint(&ntohl)},
        {"ntohs", toEntryPoint(&ntohs)},
        {"recv", toEntryPoint(&recv)},
        {"recvfrom", toEntryPoint(&recvfrom)},
        {"select", toEntryPoint(&select)},
        {"send", toEntryPoint(&send)},
        {"sendto", toEntryPoint(&sendto)},
        {"setsockopt", toEntryPoint(&setsockopt)},
        {"shutdown", toEntryPoint(&shutdown)},
        {"socket", toEntryPoint(&socket)},
        {"gethostbyaddr", toEntryPoint(&gethostbyaddr)},
        {"gethostbyname", toEntryPoint(&gethostbyname)},
        {"getprotobyname", toEntryPoint(&getprotobyname)},
        {"getprotobynumber", toEntryPoint(&getprotobynumber)},
        {"getservbyname", toEntryPoint(&getservbyname)},
        {"getservbyport", toEntryPoint(&getservbyport)},
        {"gethostname", toEntryPoint(&gethostname)},
        {"WSAGetLastError", toEntryPoint(&WSAGetLastError)},
        {"WSAStartup", toEntryPoint(&WSAStartup)},
        {"WSACleanup", toEntryPoint(&WSACleanup)},
    };
}

} // namespace kestrel::platform::winsock
