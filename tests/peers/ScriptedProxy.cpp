#include "ScriptedProxy.h"

#include "Port80.h"

#include <chrono>
#include <netinet/tcp.h>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace kestrel::test {
namespace {

// Listens on 127.0.0.1 at a port the system chooses, free of other tests'.
int listenOnFreePort(int& port) {
    int listener = reusableSocket();
    sockaddr_in where = endPointOf("127.0.0.1", 0);
    socklen_t length = sizeof where;
    if (::bind(listener, asSocketAddress(where), sizeof where) != 0 ||
        ::listen(listener, 16) != 0 ||
        ::getsockname(listener, asSocketAddress(where), &length) != 0) {
        ::close(listener);
        throw std::runtime_error("the scripted proxy cannot listen on 127.0.0.1");
    }
    port = ntohs(where.sin_port);
    return listener;
}

// Long enough for the reader to take each piece on its own, short enough
// for a reply sent a byte at a time.
constexpr auto PieceGap = std::chrono::milliseconds(20);

void sendBytes(int connection, std::string_view bytes) {
    ::send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

void sendInPieces(int connection, const ScriptedProxy::Step& step) {
    // Each piece goes out at once, not held back to join the next.
    int on = 1;
    ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::string_view reply = step.Reply;
    std::size_t from = 0;
    for (std::size_t cut : step.CutAt) {
        sendBytes(connection, reply.substr(from, cut - from));
        std::this_thread::sleep_for(PieceGap);
        from = cut;
    }
    if (from < reply.size())
        sendBytes(connection, reply.substr(from));
}

} // namespace

ScriptedProxy::ScriptedProxy(std::vector<Step> script, Then then)
    : m_script(std::move(script)), m_then(then),
      m_loop(listenOnFreePort(m_port), [this](int connection) { return answer(connection); }) {}

std::vector<std::string> ScriptedProxy::received() const {
    std::lock_guard lock(m_lock);
    return m_received;
}

bool ScriptedProxy::answer(int connection) {
    {
        std::lock_guard lock(m_lock);
        m_received.emplace_back();
    }
    for (const Step& step : m_script) {
        std::string read =
            step.Through.empty()
                ? readUntil(connection, step.Expect,
                            [&](const std::string& r) { return r.size() >= step.Expect; })
                : readUntil(connection, std::string::npos, [&](const std::string& r) {
                      return r.find(step.Through) != std::string::npos;
                  });
        {
            std::lock_guard lock(m_lock);
            m_received.back() += read;
        }
        sendInPieces(connection, step);
    }
    return m_then == Then::KeepOpen;
}

} // namespace kestrel::test
