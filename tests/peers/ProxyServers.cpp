/*
 * Starts each kind of proxy under its own ServerProcess. Every constructor first writes the config
 * or key files it needs into the process's folder, then calls start with the address and port,
 * which returns only once something accepts there. The helpers in the unnamed namespace prepare
 * squid's files so that squid can still read them after giving up root. SshSocksServer runs two
 * processes: an sshd that must be listening before the ssh client that provides the SOCKS port
 * connects to it.
 */
#include "ProxyServers.h"

#include <filesystem>
#include <fstream>

namespace kestrel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Fixed ports: 1080 for SOCKS, 3128 for both HTTP proxies and 22 for the sshd behind the ssh SOCKS
// proxy.
constexpr int SocksPort = 1080;
constexpr int HttpProxyPort = 3128;
constexpr int SshPort = 22;

// squid gives up root for its own user, which must still read the file.
void letSquidRead(const fs::path& file) {
    // Mode 0644: the owner may read and write, and group and others may read, so squid's user can
    // read the file whatever its group is.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
}

// In /etc/hosts' form. localhost stays, as squid's default table, /etc/hosts, has it.
void writeHostTable(const fs::path& file, const SquidServer::HostTable& hosts) {
    std::ofstream table(file);
    table << "127.0.0.1 localhost\n";
    for (const auto& [name, address] : hosts)
        table << address << ' ' << name << '\n';
}

} // namespace

// The pid file is kept in the process folder, which the ServerProcess destructor removes.
DanteServer::DanteServer() : ProxyServer("danted", SocksPort) {
    fs::path config = m_process.writeConfig(
        "danted.conf.in",
        {{"ADDRESS", address()}, {"PORT", std::to_string(port())}, {"BLOCKED", BlockedTarget}});
    m_process.start({"/usr/sbin/danted", "-f", config.string(), "-p",
                     (m_process.folder() / "danted.pid").string()},
                    address(), port());
}

// The order matters: both keys must exist before sshd starts, and sshd must accept on port 22
// before the client logs in.
SshSocksServer::SshSocksServer() : ProxyServer("ssh", SocksPort) {
    fs::path folder = m_sshd.folder();
    std::string hostKey = (folder / "host_key").string();
    std::string clientKey = (folder / "client_key").string();
    // The empty passphrase lets BatchMode use the key without a prompt.
    m_sshd.run({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", hostKey});
    m_sshd.run({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", clientKey});
    // The folder is freshly made, so authorized_keys does not exist yet and copy_file does not
    // fail.
    fs::copy_file(clientKey + ".pub", folder / "authorized_keys");
    // sshd insists on its privilege separation folder, which only its
    // service would make.
    fs::create_directories("/run/sshd");
    fs::path config = m_sshd.writeConfig(
        "sshd_config.in", {{"ADDRESS", address()}, {"PORT", std::to_string(SshPort)}});
    // sshd takes port 22 of the same address; port() belongs to the ssh client started next.
    m_sshd.start({"/usr/sbin/sshd", "-D", "-e", "-f", config.string()}, address(), SshPort);
    // The host key was just made, so host checks are off. With ExitOnForwardFailure, the client
    // exits if it cannot bind the -D port, and start then reports that it did not start.
    m_process.start({"/usr/bin/ssh", "-N", "-F", "/dev/null", "-i", clientKey, "-o",
                     "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-o",
                     "BatchMode=yes", "-o", "ExitOnForwardFailure=yes", "-p",
                     std::to_string(SshPort), "-D", address() + ":" + std::to_string(port()),
                     "root@" + address()},
                    address(), port());
}

MicrosocksServer::MicrosocksServer(const std::string& user, const std::string& password)
    : ProxyServer("microsocks", SocksPort) {
    std::vector<std::string> command{"/usr/bin/microsocks", "-i", address(), "-p",
                                     std::to_string(port())};
    // An empty user means no authentication; the password is passed only together with a user.
    if (!user.empty())
        command.insert(command.end(), {"-u", user, "-P", password});
    m_process.start(command, address(), port());
}

TinyproxyServer::TinyproxyServer(const std::string& user, const std::string& password)
    : ProxyServer("tinyproxy", HttpProxyPort) {
    // The credentials reach tinyproxy through the config template, not the command line.
    fs::path config = m_process.writeConfig("tinyproxy.conf.in", {{"ADDRESS", address()},
                                                                  {"PORT", std::to_string(port())},
                                                                  {"USER", user},
                                                                  {"PASSWORD", password}});
    m_process.start({"/usr/bin/tinyproxy", "-d", "-c", config.string()}, address(), port());
}

SquidServer::SquidServer(const std::string& user, const std::string& password,
                         const HostTable& hosts)
    : ProxyServer("squid", HttpProxyPort, "/tmp") {
    fs::path folder = m_process.folder();
    // squid and its password checker give up root for squid's own user, which
    // must still reach their files: the folder is not in the test's private one.
    fs::permissions(folder, fs::perms::all);
    // -c creates the file and -b takes the password from the arguments; run throws if htpasswd
    // exits non-zero.
    m_process.run({"/usr/bin/htpasswd", "-b", "-c", (folder / "passwd").string(), user, password});
    letSquidRead(folder / "passwd");
    writeHostTable(folder / "hosts", hosts);
    letSquidRead(folder / "hosts");
    fs::path config = m_process.writeConfig(
        "squid.conf.in", {{"ADDRESS", address()}, {"PORT", std::to_string(port())}});
    // Gives squid 30 seconds to listen instead of start's default limit.
    m_process.start({"/usr/sbin/squid", "-N", "-f", config.string()}, address(), port(), 30s);
}

} // namespace kestrel::test
