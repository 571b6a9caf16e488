#pragma once

#include "LoopbackAddress.h"
#include "ServerProcess.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace kestrel::test {

// A real nginx on port 80 of a loopback address of the test's own, serving the
// files put into root(). It runs until the object goes.
class NginxServer {
public:
    NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    const std::string& address() const { return m_address.text(); }
    const std::filesystem::path& root() const { return m_root; }
    // Serves the bytes at the path (which starts with "/").
    void addPage(std::string_view path, std::string_view content) const;

private:
    LoopbackAddress m_address;
    ServerProcess m_process{"nginx"};
    std::filesystem::path m_root;
};

} // namespace kestrel::test
