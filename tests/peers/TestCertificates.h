#pragma once

#include "ServerProcess.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kestrel::test {

// A server's certificate and its private key, both PEM files.
struct ServerCertificate {
    std::filesystem::path Certificate;
    std::filesystem::path Key; // not encrypted
};

// Gives a server its certificate once it knows its address, which it claims
// only as it starts.
using CertificateFor = std::function<ServerCertificate(const std::string& address)>;

enum class Validity {
    Current, // valid from a day ago for thirty days
    Expired, // ended a day ago
};

// A private CA, made with the openssl command, and the server certificates it
// issues, in a folder of its own that goes with the object. Its keys are EC
// P-256, quick to make. The folder is in /tmp, not in the test's TMPDIR, so
// that one object can serve every test of a program.
class TestCertificates {
public:
    TestCertificates();
    TestCertificates(const TestCertificates&) = delete;
    TestCertificates& operator=(const TestCertificates&) = delete;

    // The CA's certificate, for SSL_CERT_FILE.
    const std::filesystem::path& caFile() const { return m_caFile; }

    // A server certificate signed by the CA for these names, each a
    // subjectAltName: an IP entry for a dotted IPv4 address, else a DNS one.
    ServerCertificate issue(const std::vector<std::string>& names,
                            Validity validity = Validity::Current);
    // Issues, when called, a certificate for the server's address and these
    // other names. The object must outlive the call.
    CertificateFor forAddress(std::vector<std::string> otherNames = {},
                              Validity validity = Validity::Current);

private:
    // Writes the openssl configuration for a certificate with these names.
    std::filesystem::path configFor(const std::vector<std::string>& names) const;

    ServerProcess m_openssl{"certificates", "/tmp"};
    std::filesystem::path m_caFile;
    int m_issued = 0;
};

} // namespace kestrel::test
