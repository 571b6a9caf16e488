// libFuzzer entry for the proxy tunnels: each input is one proxy's answers
// to one tunnel's handshake, played by a scripted sockets module (see
// ScriptedSockets.h) whose connect succeeds at once, whose waits answer at
// once and whose receives hand out the answers in the pieces the input
// chooses. Nothing reaches the network.
//
// The input's layout:
//   byte 0  bits 0-2 the tunnel (Setups below: SOCKS 4 and 4A with and
//           without a user id, SOCKS 5 and HTTP CONNECT with and without a
//           user and password); bits 3-4 the target (a name, a dotted
//           address, a name that does not resolve, a 256-byte name);
//           bit 5 Bind instead of Connect; bits 6-7 how the proxy ends
//           once it has sent everything (peerEndFrom)
//   then    the proxy's bytes, in the pieces they arrive in (readPeerScript)
//
// What each tunnel must do with them is worked out here from the protocol,
// independently of the tunnels' code, as the messages the proxy's pieces
// make for receives of the sizes the protocol reads. Besides what the
// sanitizers report, an input fails when the tunnel breaks one of these
// promises:
//  - the result is true exactly when the proxy's answers grant the tunnel,
//    and ResultCode is 0 then, else the code its table gives;
//  - a failure once the proxy was reached closes the socket for SOCKS 5 and
//    HTTP and leaves it connected for SOCKS 4 and 4A; a target the tunnel
//    cannot name fails before any connect;
//  - the bytes sent are the protocol's requests, each once, up to where the
//    handshake stopped;
//  - each message of the proxy is read until it is whole (SOCKS 4's reply 8
//    bytes; SOCKS 5's method choice and login status 2, its reply 4, then
//    the address's first byte, then the rest of the address and the port;
//    the CONNECT reply up to its empty line, CR LF CR LF or LF LF, a byte a
//    receive, no more than 8 KiB) or until the proxy closes, fails or falls
//    silent, and no receive asks for a byte past it: what the proxy sends
//    after the message stays for the caller;
//  - a refusal counts once its status has come, a grant only once its reply
//    is whole: a reply cut short fails as a proxy that closes (SOCKS 4: the
//    command; SOCKS 5: 1; HTTP: 1, or 3 when the proxy fell silent), a
//    CONNECT reply over 8 KiB or not beginning with "HTTP/" with 2;
//  - every wait is bounded by the socket's Timeout, and no receive waits
//    for a proxy that has fallen silent, which would hold the fetch for ever;
//  - a SOCKS 5 tunnel's bound address is the one its reply gives.

#include "FuzzCheck.h"
#include "PeerScript.h"
#include "ScriptedSockets.h"

#include "grab/TunnelChoice.h"
#include "net/Socks5Tuneller.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace kestrel;

constexpr const char* Target = "tunnel_fuzz";
constexpr const char* ProxyName = "proxy.example";
constexpr std::int32_t ProxyPort = 1080;
constexpr ws::u_short TargetPort = 80;
constexpr int TimeoutMs = 10000; // as the page fetcher sets it

struct Setup {
    const char* Name;
    ProxyKind Kind;
    const char* User;
    const char* Password;
    const char* Authorization; // Base64 of user ":" password
};

constexpr Setup Setups[8] = {
    {"SOCKS 4", ProxySocks4, "", "", ""},
    {"SOCKS 4 with a user id", ProxySocks4, "joe", "unused", ""},
    {"SOCKS 4A", ProxySocks4A, "", "", ""},
    {"SOCKS 4A with a user id", ProxySocks4A, "joe", "unused", ""},
    {"SOCKS 5", ProxySocks5, "", "", ""},
    {"SOCKS 5 with user and password", ProxySocks5, "joe", "secret", ""},
    {"HTTP", ProxyHttp, "", "", "Og=="},
    {"HTTP with user and password", ProxyHttp, "joe", "secret", "am9lOnNlY3JldA=="},
};

std::string targetHost(unsigned bits) {
    switch (bits & 3u) {
    case 0:
        return "www.example.org";
    case 1:
        return "10.1.2.3";
    case 2:
        return std::string("nowhere") + fuzz::UnknownHostSuffix;
    default:
        return std::string(256, 'h');
    }
}

struct Input {
    const Setup* Tunnel;
    std::string Host;
    bool Bind;
    fuzz::PeerScript Script;
};

Input decode(std::string_view bytes) {
    const unsigned flags = bytes.empty() ? 0 : static_cast<unsigned char>(bytes[0]);
    bytes.remove_prefix(std::min<std::size_t>(1, bytes.size()));
    return {&Setups[flags & 7u], targetHost(flags >> 3), (flags & 0x20u) != 0,
            fuzz::readPeerScript(bytes, fuzz::peerEndFrom(flags >> 6))};
}

// ---- the proxy's pieces as the protocol reads them ------------------------

// The script as receives take it: each at most its capacity, and at most
// the rest of the piece that has arrived.
class Arrivals {
public:
    explicit Arrivals(const fuzz::PeerScript& script) : m_script(script) {}

    std::size_t waiting() const {
        return m_next < m_script.Pieces.size() ? m_script.Pieces[m_next].size() - m_taken : 0;
    }
    bool readable() const { return waiting() > 0 || m_script.End != fuzz::PeerEnd::FallsSilent; }

    // One receive's bytes; none at the proxy's end.
    std::string take(std::size_t capacity) {
        if (waiting() == 0)
            return {};
        std::string bytes = m_script.Pieces[m_next].substr(m_taken, capacity);
        m_taken += bytes.size();
        if (m_taken == m_script.Pieces[m_next].size()) {
            ++m_next;
            m_taken = 0;
        }
        return bytes;
    }

private:
    const fuzz::PeerScript& m_script;
    std::size_t m_next = 0;
    std::size_t m_taken = 0;
};

// What the tunnel is to do.
struct Expected {
    bool Open = false;
    std::int32_t ResultCode = 0;
    bool Reached = true; // the socket is connected to the proxy, once
    bool Closed = false; // and closed again by the tunnel
    std::string Sent;
    std::vector<std::string> Received; // what each receive that gave bytes gave
    std::string BoundHost;
    std::int32_t BoundPort = 0;
    ws::u_long BoundAddr = ws::INADDR_NONE;
};

std::uint8_t byteAt(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint8_t>(bytes[at]);
}

// How reading a message ended: whole, or cut by the proxy's close or
// failure, or by its silence, as a wait would find.
enum class Ending { Whole, Closed, Silent };

struct Message {
    std::string Bytes;
    Ending End = Ending::Whole;
};

// The proxy's next message of `size` bytes, received piece by piece, each
// receive asking for the rest of the message.
Message message(Arrivals& arrivals, std::size_t size, Expected& expected) {
    Message read;
    while (read.Bytes.size() < size) {
        if (!arrivals.readable()) {
            read.End = Ending::Silent;
            break;
        }
        const std::string bytes = arrivals.take(size - read.Bytes.size());
        if (bytes.empty()) {
            read.End = Ending::Closed;
            break;
        }
        expected.Received.push_back(bytes);
        read.Bytes += bytes;
    }
    return read;
}

std::string bytesOf(std::initializer_list<std::uint8_t> values) {
    return std::string(values.begin(), values.end());
}

std::string portBytes() {
    return bytesOf({TargetPort >> 8, TargetPort & 0xFF});
}

bool isDotted(const std::string& host) {
    return host == "10.1.2.3";
}

std::string addressBytes(const std::string& host) {
    return isDotted(host) ? bytesOf({10, 1, 2, 3}) : bytesOf({192, 0, 2, 1}); // ResolvedAddress
}

Expected expectSocks4(const Input& input, std::uint8_t command) {
    Expected expected;
    const bool fourA = input.Tunnel->Kind == ProxySocks4A;
    if (!fourA && input.Host.ends_with(fuzz::UnknownHostSuffix)) {
        expected.Reached = false;
        expected.ResultCode = 91;
        return expected;
    }
    std::string request = bytesOf({4, command}) + portBytes() +
                          (fourA ? bytesOf({0, 0, 0, 0xFF}) : addressBytes(input.Host)) +
                          input.Tunnel->User + '\0';
    if (fourA)
        request += input.Host + '\0';
    expected.Sent = request;
    Arrivals arrivals(input.Script);
    const std::string reply = message(arrivals, 8, expected).Bytes;
    const bool granted = reply.size() >= 2 && byteAt(reply, 1) == 90;
    expected.Open = granted && reply.size() == 8;
    expected.ResultCode = expected.Open                 ? 0
                          : reply.size() < 2 || granted ? command
                                                        : byteAt(reply, 1);
    return expected;
}

Expected failedSocks5(Expected expected, std::int32_t code) {
    expected.ResultCode = code;
    expected.Closed = true;
    return expected;
}

// The bound address of a granted SOCKS 5 reply, whole.
void readBound(std::string_view reply, Expected& expected) {
    const bool ipv4 = byteAt(reply, 3) == 1;
    const std::size_t portAt = ipv4 ? 8 : 5 + byteAt(reply, 4);
    expected.BoundPort = byteAt(reply, portAt) << 8 | byteAt(reply, portAt + 1);
    if (ipv4) {
        std::memcpy(&expected.BoundAddr, reply.data() + 4, sizeof expected.BoundAddr);
        expected.BoundHost =
            std::to_string(byteAt(reply, 4)) + "." + std::to_string(byteAt(reply, 5)) + "." +
            std::to_string(byteAt(reply, 6)) + "." + std::to_string(byteAt(reply, 7));
    } else {
        expected.BoundHost = reply.substr(5, byteAt(reply, 4));
    }
}

Expected expectSocks5(const Input& input, std::uint8_t command) {
    constexpr std::int32_t GeneralFailure = 1;
    constexpr std::int32_t MethodRefused = 99;
    Expected expected;
    if (input.Host.size() > 255) {
        expected.Reached = false;
        expected.ResultCode = -1;
        return expected;
    }
    Arrivals arrivals(input.Script);
    expected.Sent = bytesOf({5, 2, 0, 2});
    const std::string choice = message(arrivals, 2, expected).Bytes;
    if (choice.size() < 2)
        return failedSocks5(expected, GeneralFailure);
    if (byteAt(choice, 1) != 0 && byteAt(choice, 1) != 2)
        return failedSocks5(expected, MethodRefused);
    if (byteAt(choice, 1) == 2) {
        const std::string user = input.Tunnel->User;
        const std::string password = input.Tunnel->Password;
        expected.Sent += bytesOf({1, static_cast<std::uint8_t>(user.size())}) + user +
                         bytesOf({static_cast<std::uint8_t>(password.size())}) + password;
        const std::string status = message(arrivals, 2, expected).Bytes;
        if (status.size() < 2)
            return failedSocks5(expected, GeneralFailure);
        if (byteAt(status, 1) != 0)
            return failedSocks5(expected, byteAt(status, 1));
    }
    expected.Sent += bytesOf({5, command, 0});
    expected.Sent += isDotted(input.Host)
                         ? bytesOf({1}) + addressBytes(input.Host)
                         : bytesOf({3, static_cast<std::uint8_t>(input.Host.size())}) + input.Host;
    expected.Sent += portBytes();
    std::string reply = message(arrivals, 4, expected).Bytes;
    if (reply.size() < 2)
        return failedSocks5(expected, GeneralFailure);
    if (byteAt(reply, 1) != 0)
        return failedSocks5(expected, byteAt(reply, 1));
    if (reply.size() < 4)
        return failedSocks5(expected, GeneralFailure);
    if (byteAt(reply, 3) != 1 && byteAt(reply, 3) != 3)
        return failedSocks5(expected, 8);
    reply += message(arrivals, 1, expected).Bytes;
    if (reply.size() < 5)
        return failedSocks5(expected, GeneralFailure);
    const std::size_t rest = (byteAt(reply, 3) == 1 ? 3 : byteAt(reply, 4)) + 2;
    reply += message(arrivals, rest, expected).Bytes;
    if (reply.size() < 5 + rest)
        return failedSocks5(expected, GeneralFailure);
    readBound(reply, expected);
    expected.Open = true;
    return expected;
}

// The value of the digits the three characters after the status line's
// first blank begin with; -1 when they begin with none.
std::int32_t httpStatus(std::string_view reply) {
    const std::size_t blank = reply.find(' ');
    if (blank == std::string_view::npos)
        return -1;
    const std::string_view field = reply.substr(blank + 1, 3);
    std::int32_t status = -1;
    for (char c : field) {
        if (c < '0' || c > '9')
            break;
        status = std::max(status, 0) * 10 + (c - '0');
    }
    return status;
}

// The CONNECT reply's header, a byte a receive, up to its empty line; it
// stops at once where the bytes cannot begin "HTTP/", and at 8 KiB.
Message httpHeader(Arrivals& arrivals, Expected& expected) {
    constexpr std::size_t MaxHeader = 8192;
    constexpr std::string_view Prefix = "HTTP/";
    Message header;
    while (!header.Bytes.ends_with("\r\n\r\n") && !header.Bytes.ends_with("\n\n") &&
           Prefix.starts_with(std::string_view(header.Bytes).substr(0, Prefix.size())) &&
           header.Bytes.size() < MaxHeader) {
        const Message byte = message(arrivals, 1, expected);
        if (byte.End != Ending::Whole) {
            header.End = byte.End;
            break;
        }
        header.Bytes += byte.Bytes;
    }
    return header;
}

Expected expectHttp(const Input& input) {
    constexpr std::int32_t Closed = 1, NotHttp = 2, TimedOut = 3;
    Expected expected;
    if (input.Bind) { // the base's Bind: no proxy involved
        expected.Reached = false;
        return expected;
    }
    expected.Sent = "CONNECT " + input.Host + ":" + std::to_string(TargetPort) +
                    " HTTP/1.0\r\nUser-agent: Mozilla/4.0\r\nProxy-Authorization: Basic " +
                    input.Tunnel->Authorization + "\r\n\r\n";
    expected.Closed = true;
    Arrivals arrivals(input.Script);
    const Message header = httpHeader(arrivals, expected);
    const std::int32_t cut = header.End == Ending::Silent ? TimedOut : Closed;
    const bool ended = header.Bytes.ends_with("\r\n\r\n") || header.Bytes.ends_with("\n\n");
    const bool tooLong = !ended && header.Bytes.size() == 8192;
    const std::int32_t status =
        header.Bytes.starts_with("HTTP/") && !tooLong ? httpStatus(header.Bytes) : -1;
    expected.ResultCode = header.Bytes.empty() ? cut
                          : status < 0         ? NotHttp
                          : status != 200      ? status
                          : ended              ? 0
                                               : cut;
    expected.Open = status == 200 && ended;
    expected.Closed = !expected.Open;
    return expected;
}

Expected expect(const Input& input) {
    const std::uint8_t command = input.Bind ? SocksBind : SocksConnect;
    switch (input.Tunnel->Kind) {
    case ProxySocks4:
    case ProxySocks4A:
        return expectSocks4(input, command);
    case ProxySocks5:
        return expectSocks5(input, command);
    default:
        return expectHttp(input);
    }
}

// ---- the check ------------------------------------------------------------

[[noreturn]] void broken(const Input& input, const char* what) {
    std::fprintf(stderr, "%s, %s, target of %zu bytes\n", input.Tunnel->Name,
                 input.Bind ? "Bind" : "Connect", input.Host.size());
    for (const std::string& piece : input.Script.Pieces)
        fuzz::printEscaped("piece", piece);
    fuzz::printEscaped("sent", fuzz::socketRecord().Sent);
    fuzz::promiseBroken(Target, what);
}

void checkSocket(const Input& input, const Expected& expected, const tTCPSocket& socket) {
    const fuzz::SocketRecord& record = fuzz::socketRecord();
    if (record.Connects != (expected.Reached ? 1 : 0) ||
        (expected.Reached && record.ConnectedTo != std::string(fuzz::ResolvedAddress) + ":" +
                                                       std::to_string(ProxyPort)))
        broken(input, expected.Reached ? "the proxy was not connected to once"
                                       : "a connect where none may be");
    if (socket.IsConnected() != (expected.Reached && !expected.Closed) ||
        record.Closes != (expected.Reached && expected.Closed ? 1 : 0))
        broken(input, expected.Closed ? "a failed tunnel left its socket open"
                                      : "the socket is not left as the tunnel promises");
    if (record.Sent != expected.Sent)
        broken(input, "the bytes sent are not the protocol's requests");
    if (record.Delivered != expected.Received)
        broken(input, "the receives took other bytes than the protocol's messages");
    if (record.ReceivedForEver)
        broken(input, "a receive waits for ever for a proxy that has fallen silent");
    if (record.WaitedForEver || std::any_of(record.WaitLimitsMs.begin(), record.WaitLimitsMs.end(),
                                            [](long limit) { return limit != TimeoutMs; }))
        broken(input, "a wait not bounded by the socket's Timeout");
}

void checkBound(const Input& input, const Expected& expected, const tTuneller& tunnel) {
    const auto* socks5 = dynamic_cast<const tSocks5Tuneller*>(&tunnel);
    if (socks5 == nullptr)
        return;
    if (socks5->BoundHost != expected.BoundHost || socks5->BoundPort != expected.BoundPort ||
        socks5->BoundAddr != expected.BoundAddr)
        broken(input, "the bound address is not the one the reply gives");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::useScriptedSockets();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Input input = decode(std::string_view(reinterpret_cast<const char*>(data), size));
    const Expected expected = expect(input);

    fuzz::playPeer(input.Script);
    ProxySettings proxy;
    proxy.Kind = input.Tunnel->Kind;
    proxy.Server = ProxyName;
    proxy.Port = ProxyPort;
    proxy.UserName = input.Tunnel->User;
    proxy.Password = input.Tunnel->Password;
    const std::unique_ptr<tTuneller> tunnel = CreateTunnel(proxy);
    tTCPSocket socket;
    socket.SetTimeout(TimeoutMs);
    const bool open = input.Bind ? tunnel->Bind(socket, input.Host, TargetPort, true)
                                 : tunnel->Connect(socket, input.Host, TargetPort, true);

    if (open != expected.Open)
        broken(input, open ? "the tunnel opened without a proxy that grants it"
                           : "the tunnel failed although the proxy granted it");
    if (tunnel->ResultCode != expected.ResultCode) {
        std::fprintf(stderr, "ResultCode %d, expected %d\n", tunnel->ResultCode,
                     expected.ResultCode);
        broken(input, "ResultCode is not the one the proxy's answer gives");
    }
    checkSocket(input, expected, socket);
    checkBound(input, expected, *tunnel);
    return 0;
}
