#include "PageFetcher.h"

#include "PageRequest.h"
#include "RedirectTarget.h"
#include "ReplyLength.h"
#include "TunnelChoice.h"

#include "net/TlsChannel.h"

#include <algorithm>
#include <array>
#include <vector>

namespace kestrel {
namespace {

constexpr int ReceiveBufferSize = 10000;

std::string readReply(ByteChannel& channel, const FetchLimits& limits) {
    std::string reply;
    std::array<char, ReceiveBufferSize> buffer{};
    DeclaredLength declared;
    while (channel.waitForData(limits.WaitMs)) {
        int received = channel.receive(buffer.data(), ReceiveBufferSize);
        // 0 is the peer's close; -1 a failed receive, which ends the read too.
        if (received <= 0)
            break;
        std::size_t before = reply.size();
        reply.append(buffer.data(), static_cast<std::size_t>(received));
        if (!limits.EndAtContentLength)
            continue;
        // The header is read once; after it only the length is compared.
        if (!declared.HeaderEnded)
            declared = DeclaredReplyLength(reply, before < 3 ? 0 : before - 3);
        if (declared.Total && reply.size() >= *declared.Total)
            break;
    }
    return reply;
}

std::string statusOf(std::string_view reply) {
    std::size_t blank = reply.find(' ');
    return blank == std::string_view::npos ? std::string()
                                           : std::string(reply.substr(blank + 1, 3));
}

void dropHeader(std::string& reply) {
    std::size_t end = reply.find("\r\n\r\n");
    if (end != std::string::npos)
        reply.erase(0, end + 4);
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

// One request and its reply, the header kept.
PageReply exchange(const PageAddress& target, const ProxySettings& proxy,
                   const FetchLimits& limits) {
    PageReply reply;
    reply.Address = PageAddressText(target);
    tTCPSocket socket;
    std::unique_ptr<ByteChannel> channel =
        openChannel(socket, target, proxy, limits, reply.Failure);
    if (channel && channel->sendWhole(BuildPageRequest(target)))
        reply.Body = readReply(*channel, limits);
    channel.reset();
    socket.Close();
    reply.Received = !reply.Body.empty();
    reply.Status = statusOf(reply.Body);
    return reply;
}

// Where a redirect leads, unless it leads nowhere this fetch may go.
std::optional<PageAddress> nextHop(const PageReply& reply, const PageAddress& from,
                                   const std::vector<std::string>& fetched) {
    if (!reply.Received || !IsRedirectStatus(reply.Status) || reply.Redirects == MaxRedirects)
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
    PageAddress target = SplitPageAddress(address);
    std::vector<std::string> fetched;
    PageReply reply = exchange(target, chosen, limits);
    fetched.push_back(reply.Address);
    while (std::optional<PageAddress> next = nextHop(reply, target, fetched)) {
        target = *next;
        int redirects = reply.Redirects + 1;
        reply = exchange(target, chosen, limits);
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

PageFetch FetchingPages(const FetchLimits& limits, std::optional<ProxySettings> proxy) {
    return [limits, proxy = std::move(proxy)](std::string_view address) {
        return FetchPageReply(address, limits, proxy);
    };
}

} // namespace kestrel
