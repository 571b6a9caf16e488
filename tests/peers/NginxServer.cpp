#include "NginxServer.h"

#include <fstream>

namespace kestrel::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* NginxProgram = "/usr/sbin/nginx";

} // namespace

NginxServer::NginxServer() : m_root(m_process.folder() / "www") {
    fs::create_directories(m_root);
    fs::path config =
        m_process.writeConfig("nginx.conf.in", {{"ROOT", m_root.string()}, {"ADDRESS", address()}});
    std::string folder = m_process.folder().string();
    m_process.start(
        {NginxProgram, "-q", "-p", folder, "-e", folder + "/output.log", "-c", config.string()},
        address(), 80);
}

void NginxServer::addPage(std::string_view path, std::string_view content) const {
    fs::path file = m_root / fs::path(path).relative_path();
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary)
        .write(content.data(), static_cast<std::streamsize>(content.size()));
}

} // namespace kestrel::test
