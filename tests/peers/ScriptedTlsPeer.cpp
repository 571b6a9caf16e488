#include "ScriptedTlsPeer.h"

#include "Port80.h"

#include <csignal>
#include <cstdint>
#include <openssl/ssl.h>
#include <stdexcept>
#include <string_view>

namespace kestrel::test {
namespace {

constexpr std::string_view ReplyHeader = "HTTP/1.0 200 OK\r\n\r\n";
constexpr std::size_t MostRequest = 64 * 1024;
// RFC 8446 section 5.1: a record is a 5-byte header (type, version, length in
// two bytes) and at most 2^14 bytes of plaintext; a ClientHello's first record
// is plaintext.
constexpr std::size_t RecordHeader = 5;
constexpr std::size_t MostPlaintext = 16384;
// How long a silent client holds up the handshake or the request.
constexpr timeval Pause{2, 0};

struct SessionFree {
    void operator()(SSL* tls) const { SSL_free(tls); }
};
using Session = std::unique_ptr<SSL, SessionFree>;

SSL_CTX* contextFor(const ServerCertificate& certificate) {
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (context == nullptr ||
        SSL_CTX_use_certificate_chain_file(context, certificate.Certificate.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, certificate.Key.c_str(), SSL_FILETYPE_PEM) != 1) {
        SSL_CTX_free(context);
        throw std::runtime_error("the scripted TLS peer cannot load " +
                                 certificate.Certificate.string());
    }
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    // TLS 1.3 session tickets would be records of their own after the
    // handshake; without them the reply's records are the only ones.
    SSL_CTX_set_num_tickets(context, 0);
    return context;
}

std::string checkedBody(std::string body, ScriptedTlsPeer::Behaviour behaviour) {
    bool halves = body.size() >= 2 && ReplyHeader.size() + body.size() / 2 <= MostPlaintext;
    if (behaviour == ScriptedTlsPeer::Behaviour::CutMidRecord && !halves)
        throw std::invalid_argument("a body cut mid-record needs two halves of one record each");
    return body;
}

// A client that closes or stops reading costs the handler an error, not the
// test program: SIGPIPE goes to the thread that wrote, and it is blocked here.
void limitConnection(int connection) {
    ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &Pause, sizeof Pause);
    ::setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &Pause, sizeof Pause);
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
}

bool holdsWholeRecord(const std::string& read) {
    if (read.size() < RecordHeader)
        return false;
    std::size_t length =
        static_cast<std::uint8_t>(read[3]) << 8 | static_cast<std::uint8_t>(read[4]);
    return read.size() >= RecordHeader + length;
}

// Reads until the request's empty line, the client's close or a pause.
std::string readRequest(SSL* tls) {
    std::string request;
    char buffer[4096];
    while (request.size() < MostRequest && request.find("\r\n\r\n") == std::string::npos) {
        int got = SSL_read(tls, buffer, sizeof buffer);
        if (got <= 0)
            break;
        request.append(buffer, static_cast<std::size_t>(got));
    }
    return request;
}

// One record, as long as the bytes fit in one.
void sendRecord(SSL* tls, std::string_view bytes) {
    SSL_write(tls, bytes.data(), static_cast<int>(bytes.size()));
}

// Encrypts the bytes as one record into memory and sends the first half of it.
void sendHalfRecord(SSL* tls, int connection, std::string_view bytes) {
    BIO* memory = BIO_new(BIO_s_mem());
    SSL_set0_wbio(tls, memory);
    sendRecord(tls, bytes);
    char* record = nullptr;
    long size = BIO_get_mem_data(memory, &record);
    ::send(connection, record, static_cast<std::size_t>(size / 2), MSG_NOSIGNAL);
}

} // namespace

void ScriptedTlsPeer::ContextFree::operator()(SSL_CTX* context) const {
    SSL_CTX_free(context);
}

ScriptedTlsPeer::ScriptedTlsPeer(const CertificateFor& certificate, Behaviour behaviour,
                                 std::string body)
    : m_context(contextFor(certificate(address()))), m_behaviour(behaviour),
      m_body(checkedBody(std::move(body), behaviour)),
      m_loop(listeningSocket("the scripted TLS peer", address(), Port),
             [this](int connection) { return answer(connection); }) {}

std::vector<std::string> ScriptedTlsPeer::requests() const {
    std::lock_guard lock(m_lock);
    return m_requests;
}

bool ScriptedTlsPeer::answer(int connection) {
    limitConnection(connection);
    if (m_behaviour == Behaviour::StallHandshake) {
        readUntil(connection, RecordHeader + MostPlaintext, holdsWholeRecord);
        keep("");
        return true;
    }
    Session tls(SSL_new(m_context.get()));
    if (tls == nullptr || SSL_set_fd(tls.get(), connection) != 1 || SSL_accept(tls.get()) != 1) {
        keep("");
        return false;
    }
    keep(readRequest(tls.get()));
    reply(tls.get(), connection);
    // Freed without SSL_shutdown: no close_notify goes out before the close.
    return false;
}

void ScriptedTlsPeer::reply(SSL* tls, int connection) const {
    std::string whole = std::string(ReplyHeader) + m_body;
    std::size_t cut = ReplyHeader.size() + m_body.size() / 2;
    switch (m_behaviour) {
    case Behaviour::StallHandshake:
        return;
    case Behaviour::CutMidRecord:
        sendRecord(tls, std::string_view(whole).substr(0, cut));
        sendHalfRecord(tls, connection, std::string_view(whole).substr(cut));
        return;
    case Behaviour::ReplyThenCloseWithoutNotify:
        sendRecord(tls, whole);
        return;
    }
}

void ScriptedTlsPeer::keep(std::string request) {
    std::lock_guard lock(m_lock);
    m_requests.push_back(std::move(request));
}

} // namespace kestrel::test
