#pragma once

#include "LoopbackAddress.h"
#include "ServerProcess.h"

#include <filesystem>
#include <map>
#include <string>

namespace kestrel::test {

// A real proxy server from a Debian package, listening on a loopback address
// of the test's own until the object goes.
class ProxyServer {
public:
    virtual ~ProxyServer() = default;
    ProxyServer(const ProxyServer&) = delete;
    ProxyServer& operator=(const ProxyServer&) = delete;

    const std::string& address() const { return m_address.text(); }
    int port() const { return m_port; }

protected:
    ProxyServer(std::string name, int port, std::filesystem::path parent = {})
        : m_process(std::move(name), std::move(parent)), m_port(port) {}

    LoopbackAddress m_address;
    ServerProcess m_process;
    int m_port;
};

// Dante: SOCKS 4 without authentication. It refuses every connection to
// BlockedTarget with status 91.
class DanteServer : public ProxyServer {
public:
    DanteServer();
    static constexpr const char* BlockedTarget = "127.0.0.2";
};

// OpenSSH's dynamic forwarding: SOCKS 4A (and 5), through an sshd of its own
// on the same address, logged in with a key made for it.
class SshSocksServer : public ProxyServer {
public:
    SshSocksServer();

private:
    ServerProcess m_sshd{"sshd"};
};

// microsocks: SOCKS 5, with username/password when a user is given.
class MicrosocksServer : public ProxyServer {
public:
    explicit MicrosocksServer(const std::string& user = "", const std::string& password = "");
};

// tinyproxy: HTTP CONNECT to ports 80 and 443 with Basic authorisation.
class TinyproxyServer : public ProxyServer {
public:
    TinyproxyServer(const std::string& user, const std::string& password);
};

// squid: HTTP CONNECT to ports 80 and 443 for users of an htpasswd file, checked by
// basic_ncsa_auth. It looks names up in its own host table before it asks DNS:
// localhost, and the names the test gives it, so that a test can reach its own
// servers by real sites' names.
class SquidServer : public ProxyServer {
public:
    // Host name -> dotted IPv4 address.
    using HostTable = std::map<std::string, std::string>;

    SquidServer(const std::string& user, const std::string& password, const HostTable& hosts = {});
};

} // namespace kestrel::test
