#include "Socks5Tuneller.h"

#include "SendWhole.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace kestrel {
namespace {

constexpr std::uint8_t Socks5Version = 5;
constexpr std::uint8_t UserPassVersion = 1; // RFC 1929's sub-negotiation version
constexpr std::uint8_t NoAuthentication = 0;
constexpr std::uint8_t UserPassMethod = 2;
constexpr std::uint8_t NoAcceptableMethod = 0xFF;
constexpr std::uint8_t AddressIPv4 = 1;
constexpr std::uint8_t AddressName = 3;

// The sizes of the proxy's messages, or of their parts a reader can know
// before the rest: VER METHOD; VER STATUS; VER REP RSV ATYP; BND.PORT.
constexpr int MethodChoiceSize = 2;
constexpr int UserPassStatusSize = 2;
constexpr int ReplyHeadSize = 4;
constexpr int AddressIPv4Size = 4;
constexpr int PortSize = 2;

// Names, user names and passwords travel with a one-byte length (RFC 1928,
// RFC 1929), so none may be longer than 255 bytes.
constexpr std::size_t MaxFieldLength = 255;
// The greeting counts its methods in one byte, "no authentication" among them.
constexpr std::size_t MaxMethods = 255 - 1;
// Room for the longest message either side sends: a request or reply with a
// 255-byte name is 262 bytes, a username/password request 513.
constexpr int BufferSize = 2048;

// Failures of our own, in RFC 1928's numbers where one fits.
constexpr std::int32_t GeneralFailure = 1;          // a reply too short to read
constexpr std::int32_t AddressTypeNotSupported = 8; // a bound address we cannot read
constexpr std::int32_t MethodRefused = 99;

enum class Stage {
    Greeting,       // offer the methods, read the proxy's choice
    SubNegotiation, // authenticate by the chosen method
    Request,        // name the target and the command
    Reply,          // read the outcome and the bound address
};

// Greeting (RFC 1928, 3):
//   +----+----------+----------+
//   |VER | NMETHODS | METHODS  |
//   +----+----------+----------+
//     1       1       1 to 255
std::string greeting(const std::vector<tSocks5Tuneller::Method>& methods) {
    std::string bytes{static_cast<char>(Socks5Version), static_cast<char>(methods.size() + 1),
                      static_cast<char>(NoAuthentication)};
    for (const tSocks5Tuneller::Method& method : methods)
        bytes.push_back(static_cast<char>(method.Id & 0xFF));
    return bytes;
}

// Request (RFC 1928, 4), the target as an IPv4 address or as a name:
//   +----+-----+-------+------+----------+----------+
//   |VER | CMD |  RSV  | ATYP | DST.ADDR | DST.PORT |
//   +----+-----+-------+------+----------+----------+
//     1     1    X'00'    1    4, or 1+L      2
std::string request(std::uint8_t command, const std::string& host, ws::u_short port) {
    std::string bytes{static_cast<char>(Socks5Version), static_cast<char>(command), '\0'};
    ws::u_long address = Sockets().inet_addr(host.c_str());
    if (address != ws::INADDR_NONE) {
        bytes.push_back(static_cast<char>(AddressIPv4));
        bytes.append(reinterpret_cast<const char*>(&address), sizeof address);
    } else {
        bytes.push_back(static_cast<char>(AddressName));
        bytes.push_back(static_cast<char>(host.size()));
        bytes.append(host);
    }
    ws::u_short wirePort = Sockets().htons(port);
    bytes.append(reinterpret_cast<const char*>(&wirePort), sizeof wirePort);
    return bytes;
}

} // namespace

tSocks5Tuneller::tSocks5Tuneller(const std::string& server, std::int32_t port, std::string user,
                                 std::string password)
    : tTuneller(server, port, std::move(user), std::move(password)) {
    AddMethod(UserPassMethod, BuildUserPassRequest);
}

bool tSocks5Tuneller::Connect(tTCPSocket& socket, const std::string& host, ws::u_short port,
                              bool carriedFlag) {
    return exchange(socket, SocksConnect, host, port, carriedFlag);
}

bool tSocks5Tuneller::Bind(tTCPSocket& socket, const std::string& host, ws::u_short port,
                           bool carriedFlag) {
    return exchange(socket, SocksBind, host, port, carriedFlag);
}

void tSocks5Tuneller::AddMethod(std::int32_t id, MethodBuilder builder) {
    if (builder != nullptr && Methods.size() < MaxMethods)
        Methods.push_back({id, builder});
}

// Username/password request (RFC 1929, 2):
//   +----+------+----------+------+----------+
//   |VER | ULEN |  UNAME   | PLEN |  PASSWD  |
//   +----+------+----------+------+----------+
//     1     1    1 to 255     1    1 to 255
void tSocks5Tuneller::BuildUserPassRequest(std::uint8_t* buffer, std::int32_t capacity,
                                           const std::string& user, const std::string& password,
                                           std::int32_t& length) {
    length = 0;
    std::size_t size = user.size() + password.size() + 3;
    if (user.size() > MaxFieldLength || password.size() > MaxFieldLength ||
        size > static_cast<std::size_t>(std::max(capacity, 0)))
        return;
    std::uint8_t* at = buffer;
    *at++ = UserPassVersion;
    *at++ = static_cast<std::uint8_t>(user.size());
    at = std::copy(user.begin(), user.end(), at);
    *at++ = static_cast<std::uint8_t>(password.size());
    std::copy(password.begin(), password.end(), at);
    length = static_cast<std::int32_t>(size);
}

bool tSocks5Tuneller::fail(tTCPSocket& socket, std::int32_t code) {
    socket.Close();
    ResultCode = code;
    return false;
}

// Reply (RFC 1928, 6):
//   +----+-----+-------+------+----------+----------+
//   |VER | REP |  RSV  | ATYP | BND.ADDR | BND.PORT |
//   +----+-----+-------+------+----------+----------+
//     1     1    X'00'    1    4, or 1+L      2
// ATYP is 1 or 3 here, and the reply whole.
void tSocks5Tuneller::readBoundAddress(const std::uint8_t* reply) {
    int portAt = reply[3] == AddressIPv4 ? 8 : 5 + reply[4];
    ws::u_short wirePort;
    std::memcpy(&wirePort, reply + portAt, sizeof wirePort);
    if (reply[3] == AddressIPv4) {
        std::memcpy(&BoundAddr, reply + 4, sizeof BoundAddr);
        BoundHost = Sockets().inet_ntoa(ws::in_addr{BoundAddr});
    } else {
        BoundHost.assign(reinterpret_cast<const char*>(reply + 5), reply[4]);
    }
    BoundPort = Sockets().ntohs(wirePort);
}

// The reply comes in three reads, each telling the length of the next: its
// head up to ATYP, the address's first byte (a name's length), then the rest
// of the address and the port. A refusal counts once its REP has come.
bool tSocks5Tuneller::readReply(tTCPSocket& socket, std::uint8_t* reply) {
    int received = ReceiveReply(socket, reply, ReplyHeadSize);
    if (received < 2)
        return fail(socket, GeneralFailure);
    if (reply[1] != 0)
        return fail(socket, reply[1]);
    if (received < ReplyHeadSize)
        return fail(socket, GeneralFailure);
    if (reply[3] != AddressIPv4 && reply[3] != AddressName)
        return fail(socket, AddressTypeNotSupported);
    if (ReceiveReply(socket, reply + ReplyHeadSize, 1) < 1)
        return fail(socket, GeneralFailure);
    int rest = (reply[3] == AddressIPv4 ? AddressIPv4Size - 1 : reply[ReplyHeadSize]) + PortSize;
    if (ReceiveReply(socket, reply + ReplyHeadSize + 1, rest) < rest)
        return fail(socket, GeneralFailure);
    readBoundAddress(reply);
    return true;
}

bool tSocks5Tuneller::exchange(tTCPSocket& socket, std::uint8_t command, const std::string& host,
                               ws::u_short port, bool carriedFlag) {
    if (host.size() > MaxFieldLength) {
        ResultCode = TunnelFieldTooLong;
        return false;
    }
    ConnectToProxy(socket, carriedFlag);
    if (!socket.IsConnected())
        return false;
    std::array<std::uint8_t, BufferSize> buffer{};
    Stage stage = Stage::Greeting;
    for (;;) {
        switch (stage) {
        case Stage::Greeting: {
            if (!SendWhole(socket, greeting(Methods)))
                return fail(socket, GeneralFailure);
            // Method selection: VER, METHOD.
            if (ReceiveReply(socket, buffer.data(), MethodChoiceSize) < MethodChoiceSize)
                return fail(socket, GeneralFailure);
            if (buffer[1] == NoAcceptableMethod)
                return fail(socket, MethodRefused);
            stage = buffer[1] == NoAuthentication ? Stage::Request : Stage::SubNegotiation;
            break;
        }
        case Stage::SubNegotiation: {
            std::uint8_t chosen = buffer[1];
            auto method = std::find_if(Methods.begin(), Methods.end(),
                                       [&](const Method& m) { return m.Id == chosen; });
            // A proxy that picks a method we did not offer cannot be trusted with more.
            if (method == Methods.end())
                return fail(socket, MethodRefused);
            std::int32_t length = 0;
            method->Build(buffer.data(), BufferSize, UserName, Password, length);
            if (length <= 0)
                return fail(socket, TunnelFieldTooLong);
            if (!SendWhole(socket, {reinterpret_cast<const char*>(buffer.data()),
                                    static_cast<std::size_t>(length)}))
                return fail(socket, GeneralFailure);
            // Status: VER, STATUS; 0 is success.
            if (ReceiveReply(socket, buffer.data(), UserPassStatusSize) < UserPassStatusSize)
                return fail(socket, GeneralFailure);
            if (buffer[1] != 0)
                return fail(socket, buffer[1]);
            stage = Stage::Request;
            break;
        }
        case Stage::Request:
            if (!SendWhole(socket, request(command, host, port)))
                return fail(socket, GeneralFailure);
            stage = Stage::Reply;
            break;
        case Stage::Reply:
            return readReply(socket, buffer.data());
        }
    }
}

} // namespace kestrel
