#include "TlsChannel.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <mutex>

namespace kestrel {
namespace {

TlsTransport& transportOf(BIO* bio) {
    return *static_cast<TlsTransport*>(BIO_get_data(bio));
}

int writeToSocket(BIO* bio, const char* data, int size) {
    BIO_clear_retry_flags(bio);
    int sent = transportOf(bio).Socket.SendBuf(data, size);
    return sent > 0 ? sent : -1;
}

// A blocking receive alone would wait for ever on a server that stops in the
// middle of a record; every read waits for the data first, as long as allowed.
int readFromSocket(BIO* bio, char* data, int size) {
    BIO_clear_retry_flags(bio);
    TlsTransport& transport = transportOf(bio);
    if (!transport.Socket.WaitForData(transport.WaitMs)) {
        transport.TimedOut = true;
        return -1;
    }
    return transport.Socket.ReceiveBuf(data, size);
}

long controlSocket(BIO*, int command, long, void*) {
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int createSocketBio(BIO* bio) {
    BIO_set_init(bio, 1);
    return 1;
}

const BIO_METHOD* socketMethod() {
    static BIO_METHOD* const method = [] {
        BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "socket");
        BIO_meth_set_write(made, writeToSocket);
        BIO_meth_set_read(made, readFromSocket);
        BIO_meth_set_ctrl(made, controlSocket);
        BIO_meth_set_create(made, createSocketBio);
        return made;
    }();
    return method;
}

std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : value;
}

SSL_CTX* newClientContext() {
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (context == nullptr)
        return nullptr;
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    // The system's store; SSL_CERT_FILE and SSL_CERT_DIR take its place.
    SSL_CTX_set_default_verify_paths(context);
    SSL_CTX_set_options(context, SSL_OP_IGNORE_UNEXPECTED_EOF);
    return context;
}

// A new connection's state, from a context shared by every fetch until the
// environment names another trust store: loading the store for each page
// would cost more than the handshake.
SSL* newConnection() {
    static std::mutex lock;
    static SSL_CTX* context = nullptr;
    static std::string storeNames;
    std::lock_guard guard(lock);
    std::string names = environmentValue("SSL_CERT_FILE") + '\n' + environmentValue("SSL_CERT_DIR");
    if (context == nullptr || names != storeNames) {
        // Connections still open keep their own reference to the old one.
        SSL_CTX_free(context);
        context = newClientContext();
        storeNames = names;
    }
    return context == nullptr ? nullptr : SSL_new(context);
}

// An address is checked against the certificate's IP entries and sent
// without a server name, which may only be a host name; a name against its
// DNS entries, and sent.
void nameServer(SSL* ssl, const std::string& host) {
    X509_VERIFY_PARAM* check = SSL_get0_param(ssl);
    if (X509_VERIFY_PARAM_set1_ip_asc(check, host.c_str()) == 1)
        return;
    // SSL_set_tlsext_host_name is this call behind a C cast.
    SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
             const_cast<char*>(host.c_str()));
    SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    SSL_set1_host(ssl, host.c_str());
}

std::string handshakeFailure(SSL* ssl, const TlsTransport& transport) {
    if (transport.TimedOut)
        return "handshake timed out";
    if (long verified = SSL_get_verify_result(ssl); verified != X509_V_OK)
        return X509_verify_cert_error_string(verified);
    if (unsigned long error = ERR_peek_last_error(); error != 0)
        if (const char* reason = ERR_reason_error_string(error))
            return reason;
    return "connection closed during handshake";
}

} // namespace

std::unique_ptr<TlsChannel> TlsChannel::Open(tTCPSocket& socket, const std::string& host,
                                             int waitMs, std::string& failure) {
    ERR_clear_error();
    std::unique_ptr<TlsChannel> channel(new TlsChannel(socket, waitMs));
    channel->m_ssl = newConnection();
    BIO* bio = channel->m_ssl == nullptr ? nullptr : BIO_new(socketMethod());
    if (bio == nullptr) {
        failure = "cannot set up a secure connection";
        ERR_clear_error();
        return nullptr;
    }
    BIO_set_data(bio, &channel->m_transport);
    SSL_set_bio(channel->m_ssl, bio, bio);
    nameServer(channel->m_ssl, host);
    ERR_clear_error();
    if (SSL_connect(channel->m_ssl) != 1) {
        failure = handshakeFailure(channel->m_ssl, channel->m_transport);
        ERR_clear_error();
        return nullptr;
    }
    return channel;
}

TlsChannel::~TlsChannel() {
    SSL_free(m_ssl);
}

bool TlsChannel::sendWhole(std::string_view bytes) {
    while (!bytes.empty()) {
        int count = static_cast<int>(std::min<std::size_t>(bytes.size(), INT_MAX));
        int sent = SSL_write(m_ssl, bytes.data(), count);
        if (sent <= 0) {
            ERR_clear_error();
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

bool TlsChannel::waitForData(int milliseconds) {
    return SSL_has_pending(m_ssl) == 1 || m_transport.Socket.WaitForData(milliseconds);
}

int TlsChannel::receive(char* buffer, int capacity) {
    int received = SSL_read(m_ssl, buffer, capacity);
    if (received > 0)
        return received;
    int error = SSL_get_error(m_ssl, received);
    ERR_clear_error();
    // A close inside a record leaves part of it unread: the stream broke.
    return error == SSL_ERROR_ZERO_RETURN && SSL_has_pending(m_ssl) == 0 ? 0 : -1;
}

} // namespace kestrel
