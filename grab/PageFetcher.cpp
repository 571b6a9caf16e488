#include "PageFetcher.h"

#include "PageRequest.h"
#include "ReplyLength.h"
#include "TunnelChoice.h"

#include "net/SendWhole.h"
#include "net/TcpSocket.h"

#include <array>

namespace kestrel {
namespace {

constexpr ws::u_short HttpPort = 80;
constexpr int ReceiveBufferSize = 10000;

std::string readReply(tTCPSocket& socket, const FetchLimits& limits) {
    std::string reply;
    std::array<char, ReceiveBufferSize> buffer{};
    DeclaredLength declared;
    while (socket.WaitForData(limits.WaitMs)) {
        int received = socket.ReceiveBuf(buffer.data(), ReceiveBufferSize);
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

} // namespace

bool FetchPage(std::string_view address, std::string& body, std::string& status,
               const FetchLimits& limits, const std::optional<ProxySettings>& proxy) {
    body.clear();
    status.clear();
    PageAddress target = SplitPageAddress(address);
    std::string request = BuildPageRequest(target);

    tTCPSocket socket;
    std::unique_ptr<tTuneller> tunnel = proxy ? CreateTunnel(*proxy) : CreateTunnel();
    socket.SetTimeout(limits.WaitMs);
    // A tunnel's own result is not needed: a failed one leaves the socket
    // closed, or connected to a proxy that will send nothing of the page.
    if (tunnel)
        tunnel->Connect(socket, target.Host, HttpPort, true);
    else
        socket.Connect(target.Host, HttpPort, true);
    if (!socket.IsConnected())
        return false;
    if (!SendWhole(socket, request)) {
        socket.Close();
        return false;
    }
    body = readReply(socket, limits);
    bool received = !body.empty();
    socket.Close();

    status = statusOf(body);
    if (received)
        dropHeader(body);
    return received;
}

PageFetch FetchingPages(const FetchLimits& limits, std::optional<ProxySettings> proxy) {
    return [limits, proxy = std::move(proxy)](std::string_view address, std::string& body,
                                              std::string& status) {
        return FetchPage(address, body, status, limits, proxy);
    };
}

} // namespace kestrel
