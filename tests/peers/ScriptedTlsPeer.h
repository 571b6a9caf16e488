#pragma once

#include "AcceptLoop.h"
#include "LoopbackAddress.h"
#include "TestCertificates.h"

#include <memory>
#include <mutex>
#include <openssl/types.h>
#include <string>
#include <vector>

namespace kestrel::test {

// An HTTPS server on port 443 of a loopback address of the test's own that
// fails in the ways nginx never does, with the certificate it is given for
// that address. Its
// reply is "HTTP/1.0 200 OK", an empty line and the body the test gives, with
// no Content-Length: only the TLS layer tells a whole body from a cut one.
class ScriptedTlsPeer {
public:
    enum class Behaviour {
        // Read the ClientHello, never answer it, and keep the connection open.
        StallHandshake,
        // After the request, send the header and the first half of the body
        // as one record, the rest of the body as a second record of which only
        // the first half of the bytes go out, then close the connection.
        CutMidRecord,
        // After the request, send the whole reply, then close the connection
        // without a close_notify alert.
        ReplyThenCloseWithoutNotify,
    };
    static constexpr int Port = 443;

    // Fails when the certificate does not load, or when a CutMidRecord body
    // is too short to halve or too long for one record a half.
    ScriptedTlsPeer(const CertificateFor& certificate, Behaviour behaviour, std::string body = "");
    ScriptedTlsPeer(const ScriptedTlsPeer&) = delete;
    ScriptedTlsPeer& operator=(const ScriptedTlsPeer&) = delete;

    const std::string& address() const { return m_address.text(); }
    // The requests read so far, decrypted, one per connection; empty where
    // none was read (the handshake stalled or failed).
    std::vector<std::string> requests() const;

private:
    struct ContextFree {
        void operator()(SSL_CTX* context) const;
    };

    // Whether the connection stays open.
    bool answer(int connection);
    void reply(SSL* tls, int connection) const;
    void keep(std::string request);

    LoopbackAddress m_address;
    std::unique_ptr<SSL_CTX, ContextFree> m_context;
    Behaviour m_behaviour;
    std::string m_body;
    mutable std::mutex m_lock;
    std::vector<std::string> m_requests;
    AcceptLoop m_loop;
};

} // namespace kestrel::test
