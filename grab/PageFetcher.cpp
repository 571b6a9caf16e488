#include "PageFetcher.h"

#include "PageRequest.h"
#include "RedirectTarget.h"
#include "ReplyLength.h"
#include "TunnelChoice.h"

#include "net/TlsChannel.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <vector>

namespace kestrel {
namespace {

constexpr int ReceiveBufferSize = 10000;
constexpr std::size_t MiB = 1024 * 1024;

// How reading a reply ended.
enum class ReadEnd {
    Whole,    // it reached its Content-Length
    Closed,   // the server closed the connection
    Silent,   // nothing more came within the wait
    Broken,   // the connection failed
    TimeUp,   // the page's time was up
    TooLarge, // more came than a reply may have
};

struct ReadReply {
    std::string Bytes;
    ReadEnd End = ReadEnd::Closed;
};

ReadReply readReply(ByteChannel& channel, const tTCPSocket& socket, const FetchLimits& limits) {
    ReadReply read;
    std::string& reply = read.Bytes;
    std::array<char, ReceiveBufferSize> buffer{};
    DeclaredLength declared;
    for (;;) {
        if (!channel.waitForData(limits.WaitMs)) {
            read.End = socket.DeadlinePassed() ? ReadEnd::TimeUp : ReadEnd::Silent;
            return read;
        }
        // One byte more than the room left tells a reply that fills the
        // room exactly from one that does not fit.
        std::size_t room = limits.MaxReplyBytes - reply.size();
        int received = channel.receive(
            buffer.data(), static_cast<int>(std::min<std::size_t>(ReceiveBufferSize, room + 1)));
        if (received <= 0) {
            read.End = received == 0 ? ReadEnd::Closed : ReadEnd::Broken;
            return read;
        }
        std::size_t before = reply.size();
        reply.append(buffer.data(), std::min(static_cast<std::size_t>(received), room));
        if (static_cast<std::size_t>(received) > room) {
            read.End = ReadEnd::TooLarge;
            return read;
        }
        if (!limits.EndAtContentLength)
            continue;
        // The header is read once; after it only the length is compared.
        if (!declared.HeaderEnded)
            declared = DeclaredReplyLength(reply, before < 3 ? 0 : before - 3);
        if (declared.Total && reply.size() >= *declared.Total) {
            read.End = ReadEnd::Whole;
            return read;
        }
    }
}

std::string byteCount(std::size_t bytes) {
    return bytes % MiB == 0 ? std::to_string(bytes / MiB) + " MiB"
                            : std::to_string(bytes) + " bytes";
}

// Whether the reply read is whole, and where it falls short when not: a
// reply is whole by its Content-Length when it gives one, else when the
// server ended it by a close or by falling silent.
void judgeWhole(PageReply& reply, const ReadReply& read, const FetchLimits& limits) {
    if (read.End == ReadEnd::TooLarge) {
        reply.Cut = ReplyCut::TooLarge;
        reply.CutDetail = "over " + byteCount(limits.MaxReplyBytes);
        return;
    }
    DeclaredLength declared = DeclaredReplyLength(read.Bytes);
    if (declared.Total) {
        if (read.Bytes.size() >= *declared.Total)
            return;
        std::size_t bodyStart = ReplyBodyStart(read.Bytes).value_or(0);
        reply.Cut = ReplyCut::Short;
        reply.CutDetail = std::to_string(read.Bytes.size() - bodyStart) + " of " +
                          std::to_string(*declared.Total - bodyStart) + " bytes";
    } else if (read.End == ReadEnd::Broken || read.End == ReadEnd::TimeUp) {
        reply.Cut = ReplyCut::Short;
        reply.CutDetail = read.End == ReadEnd::Broken ? "connection broken" : "page time up";
    }
}

std::string statusOf(std::string_view reply) {
    std::size_t blank = reply.find(' ');
    return blank == std::string_view::npos ? std::string()
                                           : std::string(reply.substr(blank + 1, 3));
}

// The header goes, up to its first empty line with either kind of line end;
// a reply without one is all body.
void dropHeader(std::string& reply) {
    if (std::optional<std::size_t> body = ReplyBodyStart(reply))
        reply.erase(0, *body);
}

// Connects the socket to the target, through the proxy when there is one,
// and gives the channel the request goes on; none when there is no way
// through, with the reason in `failure` when it is known.
std::unique_ptr<ByteChannel> openChannel(tTCPSocket& socket, const PageAddress& target,
                                         const ProxySettings& proxy, const FetchLimits& limits,
                                         std::string& failure) {
    std::uint16_t port = target.port();
    if (port == 0)
        return nullptr;
    std::string host = target.hostName();
    std::unique_ptr<tTuneller> tunnel = CreateTunnel(proxy);
    socket.SetTimeout(limits.WaitMs);
    // A plain request does not need the tunnel's own result: a failed tunnel
    // leaves the socket closed, or connected to a proxy that will send nothing
    // of the page. A handshake with that proxy would only hide why.
    bool tunnelled = tunnel ? tunnel->Connect(socket, host, port, true)
                            : (socket.Connect(host, port, true), socket.IsConnected());
    if (!socket.IsConnected() || (target.Secure && !tunnelled))
        return nullptr;
    if (!target.Secure)
        return std::make_unique<SocketChannel>(socket);
    std::unique_ptr<TlsChannel> secure = TlsChannel::Open(socket, host, limits.WaitMs, failure);
    if (!secure)
        failure = "TLS: " + failure;
    return secure;
}

using Clock = std::chrono::steady_clock;

// One request and its reply, the header kept.
PageReply exchange(const PageAddress& target, const ProxySettings& proxy, const FetchLimits& limits,
                   Clock::time_point deadline) {
    PageReply reply;
    reply.Address = PageAddressText(target);
    tTCPSocket socket;
    socket.Deadline = deadline;
    std::unique_ptr<ByteChannel> channel =
        openChannel(socket, target, proxy, limits, reply.Failure);
    if (channel && channel->sendWhole(BuildPageRequest(target))) {
        ReadReply read = readReply(*channel, socket, limits);
        judgeWhole(reply, read, limits);
        reply.Body = std::move(read.Bytes);
    }
    channel.reset();
    socket.Close();
    reply.Received = !reply.Body.empty();
    reply.Status = statusOf(reply.Body);
    return reply;
}

// Where a redirect leads, unless it leads nowhere this fetch may go.
std::optional<PageAddress> nextHop(const PageReply& reply, const PageAddress& from,
                                   const std::vector<std::string>& fetched, int mostRedirects) {
    // A Location cut off with its header might lead anywhere.
    if (!reply.Received || !IsRedirectStatus(reply.Status) || reply.Redirects >= mostRedirects ||
        !ReplyBodyStart(reply.Body))
        return std::nullopt;
    std::optional<std::string_view> location = HeaderField(reply.Body, "Location");
    std::optional<PageAddress> next = location ? RedirectTarget(from, *location) : std::nullopt;
    if (next && std::find(fetched.begin(), fetched.end(), PageAddressText(*next)) != fetched.end())
        return std::nullopt;
    return next;
}

} // namespace

PageReply FetchPageReply(std::string_view address, const FetchLimits& limits,
                         const std::optional<ProxySettings>& proxy) {
    ProxySettings chosen = proxy ? *proxy : StoredProxySettings();
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limits.PageTimeMs);
    PageAddress target = SplitPageAddress(address);
    std::vector<std::string> fetched;
    PageReply reply = exchange(target, chosen, limits, deadline);
    fetched.push_back(reply.Address);
    while (std::optional<PageAddress> next = nextHop(reply, target, fetched, limits.MaxRedirects)) {
        target = *next;
        int redirects = reply.Redirects + 1;
        reply = exchange(target, chosen, limits, deadline);
        reply.Redirects = redirects;
        fetched.push_back(reply.Address);
    }
    if (reply.Received)
        dropHeader(reply.Body);
    return reply;
}

bool FetchPage(std::string_view address, std::string& body, std::string& status,
               const FetchLimits& limits, const std::optional<ProxySettings>& proxy) {
    PageReply reply = FetchPageReply(address, limits, proxy);
    body = std::move(reply.Body);
    status = std::move(reply.Status);
    return reply.Received;
}

FetchLimits LimitsFor(const PageLimits& stored) {
    FetchLimits limits;
    limits.MaxReplyBytes = static_cast<std::size_t>(std::clamp(stored.MaxReplyMiB, 1, MostReplyMiB))
                           << 20;
    limits.PageTimeMs = std::clamp(stored.PageTimeSeconds, 1, MostPageTimeSeconds) * 1000;
    return limits;
}

PageFetch FetchingPages(const FetchLimits& limits, std::optional<ProxySettings> proxy) {
    return [limits, proxy = std::move(proxy)](std::string_view address) {
        return FetchPageReply(address, limits, proxy);
    };
}

} // namespace kestrel
