#pragma once

#include "peers/TestCertificates.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace kestrel::test {

// The private CA the HTTPS tests' servers get their certificates from, made
// once for the whole test program.
inline TestCertificates& testCertificates() {
    static TestCertificates certificates;
    return certificates;
}

// Sets an environment variable for as long as it lives, then puts back what
// was there.
class EnvironmentValue {
public:
    EnvironmentValue(const char* name, const std::string& value) : m_name(name) {
        if (const char* old = std::getenv(name))
            m_old = old;
        setenv(name, value.c_str(), 1);
    }
    ~EnvironmentValue() {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }
    EnvironmentValue(const EnvironmentValue&) = delete;
    EnvironmentValue& operator=(const EnvironmentValue&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

// Makes the program trust only this CA file while it lives, as a user with a
// private CA would: SSL_CERT_FILE names it, SSL_CERT_DIR a folder with no
// certificate, so that nothing of the system's store counts.
class TrustedStore {
public:
    explicit TrustedStore(const std::filesystem::path& caFile = testCertificates().caFile())
        : m_file("SSL_CERT_FILE", caFile.string()),
          m_folder("SSL_CERT_DIR", emptyFolder().string()) {}

private:
    static std::filesystem::path emptyFolder() {
        std::filesystem::path folder = std::filesystem::temp_directory_path() / "no-certificates";
        std::filesystem::create_directories(folder);
        return folder;
    }

    EnvironmentValue m_file;
    EnvironmentValue m_folder;
};

} // namespace kestrel::test
