#pragma once

#include "LoopbackAddress.h"
#include "ServerProcess.h"
#include "TestCertificates.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace kestrel::test {

// What an NginxServer serves besides plain HTTP on port 80. Every member has
// its default, so that a designated initializer may name only some of them
// (GCC warns of the others otherwise).
struct NginxOptions {
    // When given, serve HTTPS with its certificate on port 443 of the address
    // as well.
    CertificateFor Tls{};
    // With Tls, serve HTTPS on a free port of 127.0.0.1 as well, for addresses
    // by name ("localhost:PORT"), with a certificate that names localhost
    // too (TestCertificates::forAddress({"localhost"})).
    bool LocalhostTls = false;
    // nginx directives for inside the server block, which serves every port:
    // `location = /sni { return 200 "$ssl_server_name"; }` shows the server
    // name the client sent (empty over plain HTTP or without SNI).
    std::string ServerDirectives{};
};

// A real nginx on port 80 of a loopback address of the test's own (and, with a
// certificate, on port 443 of it with TLS), serving the files put into root().
// It runs until the object goes.
class NginxServer {
public:
    static constexpr int HttpsPort = 443;

    explicit NginxServer(const NginxOptions& options = {});
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    const std::string& address() const { return m_address.text(); }
    // The port of 127.0.0.1 that serves HTTPS, with LocalhostTls; else 0.
    int localhostTlsPort() const { return m_localhostTlsPort; }
    const std::filesystem::path& root() const { return m_root; }
    // Serves the bytes at the path (which starts with "/").
    void addPage(std::string_view path, std::string_view content) const;

private:
    std::string tlsDirectives(const ServerCertificate& certificate) const;

    LoopbackAddress m_address;
    ServerProcess m_process{"nginx"};
    std::filesystem::path m_root;
    int m_localhostTlsPort = 0;
};

} // namespace kestrel::test
