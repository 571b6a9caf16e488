#include "NginxServer.h"

#include "Port80.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kestrel::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* NginxProgram = "/usr/sbin/nginx";

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void replaceAll(std::string& text, std::string_view name, const std::string& value) {
    for (std::size_t at = text.find(name); at != std::string::npos;
         at = text.find(name, at + value.size()))
        text.replace(at, name.size(), value);
}

fs::path makePrefix() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = (fs::path(tmp != nullptr ? tmp : "/tmp") / "nginx-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a folder for nginx");
    return pattern;
}

bool accepts(const std::string& address) {
    int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in where = port80Of(address);
    bool connected = ::connect(probe, asSocketAddress(where), sizeof where) == 0;
    ::close(probe);
    return connected;
}

} // namespace

NginxServer::NginxServer() : m_prefix(makePrefix()), m_root(m_prefix / "www") {
    if (::access(NginxProgram, X_OK) != 0)
        throw std::runtime_error("nginx is not installed; tools/install-deps.sh installs it");
    fs::create_directories(m_root);
    std::string config = readAll(KESTREL_PEERS_DIR "/nginx.conf.in");
    replaceAll(config, "@PREFIX@", m_prefix.string());
    replaceAll(config, "@ROOT@", m_root.string());
    replaceAll(config, "@ADDRESS@", address());
    fs::path configPath = m_prefix / "nginx.conf";
    std::ofstream(configPath) << config;

    m_pid = ::fork();
    if (m_pid == 0) {
        std::string errors = (m_prefix / "error.log").string();
        ::execl(NginxProgram, NginxProgram, "-q", "-p", m_prefix.c_str(), "-e", errors.c_str(),
                "-c", configPath.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!accepts(address())) {
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            throw std::runtime_error("nginx did not start: " + readAll(m_prefix / "error.log"));
        }
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("nginx did not listen on " + address() + ":80 within 10 s");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

NginxServer::~NginxServer() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    std::error_code ignored;
    fs::remove_all(m_prefix, ignored);
}

void NginxServer::addPage(std::string_view path, std::string_view content) const {
    fs::path file = m_root / fs::path(path).relative_path();
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary)
        .write(content.data(), static_cast<std::streamsize>(content.size()));
}

} // namespace kestrel::test
