#include "ScriptedProxy.h"

#include "Port80.h"

#include <stdexcept>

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
        if (!step.Reply.empty())
            ::send(connection, step.Reply.data(), step.Reply.size(), MSG_NOSIGNAL);
    }
    return m_then == Then::KeepOpen;
}

} // namespace kestrel::test
