#include "NginxServer.h"

#include "Port80.h"

#include <fstream>
#include <stdexcept>

namespace kestrel::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* NginxProgram = "/usr/sbin/nginx";
constexpr const char* Localhost = "127.0.0.1";

// A port of 127.0.0.1 that nothing holds now; nginx takes it a moment later.
int freeLocalhostPort() {
    // Binding to port 0 lets the system choose a free port, and getsockname reads back which one
    // it chose.
    int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in where = endPointOf(Localhost, 0);
    socklen_t length = sizeof where;
    bool bound = ::bind(probe, asSocketAddress(where), sizeof where) == 0 &&
                 ::getsockname(probe, asSocketAddress(where), &length) == 0;
    ::close(probe);
    if (!bound)
        throw std::runtime_error("no free port on 127.0.0.1 for nginx");
    return ntohs(where.sin_port);
}

} // namespace

NginxServer::NginxServer(const NginxOptions& options) : m_root(m_process.folder() / "www") {
    // LocalhostTls only adds a listener to the TLS setup, so it needs a certificate from Tls.
    if (options.LocalhostTls && !options.Tls)
        throw std::invalid_argument("nginx serves HTTPS on localhost only with a certificate");
    if (options.LocalhostTls)
        m_localhostTlsPort = freeLocalhostPort();
    fs::create_directories(m_root);
    std::string tls = options.Tls ? tlsDirectives(options.Tls(address())) : "";
    fs::path config =
        m_process.writeConfig("nginx.conf.in", {{"ROOT", m_root.string()},
                                                {"ADDRESS", address()},
                                                {"TLS", tls},
                                                {"DIRECTIVES", options.ServerDirectives}});
    std::string folder = m_process.folder().string();
    // -p points nginx's prefix at the process folder and -e sends its error log to output.log
    // there, so relative paths and logs stay in the test's folder.
    m_process.start(
        {NginxProgram, "-q", "-p", folder, "-e", folder + "/output.log", "-c", config.string()},
        address(), 80);
    if (options.Tls)
        m_process.awaitListening(address(), HttpsPort);
    if (m_localhostTlsPort != 0)
        m_process.awaitListening(Localhost, m_localhostTlsPort);
}

void NginxServer::addPage(std::string_view path, std::string_view content) const {
    // relative_path drops a leading slash, so /list.txt lands at www/list.txt; an absolute path
    // would make the / operator discard the root.
    fs::path file = m_root / fs::path(path).relative_path();
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary)
        .write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string NginxServer::tlsDirectives(const ServerCertificate& certificate) const {
    // Each directive ends in a semicolon and newline. The result is one or two listen lines
    // followed by the certificate and key lines.
    std::string listen = "listen " + address() + ":" + std::to_string(HttpsPort) + " ssl;\n";
    if (m_localhostTlsPort != 0)
        listen += "listen " + std::string(Localhost) + ":" + std::to_string(m_localhostTlsPort) +
                  " ssl;\n";
    return listen + "ssl_certificate " + certificate.Certificate.string() +
           ";\nssl_certificate_key " + certificate.Key.string() + ";\n";
}

} // namespace kestrel::test
