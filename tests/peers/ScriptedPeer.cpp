/*
 * Answers each connection its AcceptLoop accepts. Unless Reading::Nothing is set, it reads the
 * request up to its blank line and records it under the lock. It then sends the scripted reply as
 * it is and tells the loop whether to keep the connection. requests() copies the list under the
 * same lock, so a test can read it while connections are being answered.
 */
#include "ScriptedPeer.h"

#include "Port80.h"

namespace kestrel::test {
namespace {

// Reads until the request's empty line, the client's close or a pause.
std::string readRequest(int connection) {
    // No byte limit; reading stops once the blank line that ends the headers has arrived.
    return readUntil(connection, std::string::npos, [](const std::string& request) {
        return request.find("\r\n\r\n") != std::string::npos;
    });
}

} // namespace

// Members start in declaration order, so the address and the reply settings exist before m_loop
// begins accepting.
ScriptedPeer::ScriptedPeer(std::string reply, Then then, Reading reading)
    : m_reply(std::move(reply)), m_then(then), m_reading(reading),
      m_loop(listeningSocket("the scripted peer", address(), 80),
             [this](int connection) { return answer(connection); }) {}

std::vector<std::string> ScriptedPeer::requests() const {
    std::lock_guard lock(m_lock);
    return m_requests;
}

bool ScriptedPeer::answer(int connection) {
    if (m_reading == Reading::Request) {
        std::string request = readRequest(connection);
        std::lock_guard lock(m_lock);
        m_requests.push_back(std::move(request));
    }
    // An empty reply sends nothing, so with Then::Close the client sees only the close.
    if (!m_reply.empty())
        ::send(connection, m_reply.data(), m_reply.size(), MSG_NOSIGNAL);
    return m_then == Then::KeepOpen;
}

} // namespace kestrel::test
