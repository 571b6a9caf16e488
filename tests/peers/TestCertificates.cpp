/*
 * Makes a private CA and its server certificates by running openssl as helper processes in a
 * folder owned by a ServerProcess. The constructor makes the CA key and self-signed certificate
 * once. Each issue writes a fresh config from the openssl.cnf.in template with the names as
 * subjectAltName, makes a key and request with openssl req, and has openssl ca sign it with start
 * and end dates relative to now.
 */
#include "TestCertificates.h"

#include "support/Files.h"

#include <arpa/inet.h>
#include <chrono>
#include <ctime>
#include <stdexcept>

namespace kestrel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* OpenSslProgram = "/usr/bin/openssl";
constexpr const char* CaDays = "3650";

struct Period {
    std::chrono::hours From;
    std::chrono::hours To;
};

// Relative to now. A current certificate starts a day early so that a client
// whose clock is a little behind still takes it.
Period periodOf(Validity validity) {
    // The switch names every enumerator, so the throw is reached only by a value cast from outside
    // the enum.
    switch (validity) {
    case Validity::Current:
        return {-24h, 30 * 24h};
    case Validity::Expired:
        // Both ends lie in the past, so the certificate is signed already expired.
        return {-30 * 24h, -24h};
    }
    throw std::logic_error("unknown certificate validity");
}

// The time that far from now as openssl ca takes it: an ASN.1 UTCTime.
std::string timeFromNow(std::chrono::hours offset) {
    std::time_t when =
        std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() + offset);
    std::tm utc{};
    ::gmtime_r(&when, &utc);
    // YYMMDDHHMMSSZ is 13 characters, which fits the 16-byte buffer with its terminator; the
    // two-digit year is the UTCTime form.
    char text[16];
    std::strftime(text, sizeof text, "%y%m%d%H%M%SZ", &utc);
    return text;
}

std::string subjectAltName(const std::vector<std::string>& names) {
    std::string entries;
    for (const std::string& name : names) {
        in_addr ignored{};
        bool dotted = ::inet_pton(AF_INET, name.c_str(), &ignored) == 1;
        entries += (entries.empty() ? "" : ", ") + std::string(dotted ? "IP:" : "DNS:") + name;
    }
    return entries;
}

// openssl req making a new P-256 key, unencrypted, and a request for it.
std::vector<std::string> newKeyRequest(const fs::path& config, const fs::path& key,
                                       const std::string& subject) {
    // -noenc leaves the key unencrypted. Callers append either -x509 or -out to choose what the
    // request turns into.
    return {OpenSslProgram, "req",           "-new",
            "-config",      config.string(), "-newkey",
            "ec",           "-pkeyopt",      "ec_paramgen_curve:P-256",
            "-noenc",       "-keyout",       key.string(),
            "-subj",        subject};
}

} // namespace

// m_caFile's initializer uses m_openssl, which is declared first and so is already built.
TestCertificates::TestCertificates() : m_caFile(m_openssl.folder() / "ca.pem") {
    const fs::path& folder = m_openssl.folder();
    writeFile(folder / "index.txt", "");
    fs::create_directories(folder / "issued");
    std::vector<std::string> command =
        newKeyRequest(configFor({}), folder / "ca.key", "/CN=Kestrel test CA");
    // -x509 turns the request into a self-signed certificate that is valid for CaDays days.
    command.insert(command.end(), {"-x509", "-days", CaDays, "-out", m_caFile.string()});
    m_openssl.run(command);
}

ServerCertificate TestCertificates::issue(const std::vector<std::string>& names,
                                          Validity validity) {
    if (names.empty())
        throw std::invalid_argument("a server certificate needs a name");
    // The counter numbers files from 1, so each issue gets new names and earlier certificates stay
    // on disk.
    fs::path base = m_openssl.folder() / ("server-" + std::to_string(++m_issued));
    ServerCertificate issued{base.string() + ".pem", base.string() + ".key"};
    fs::path request = base.string() + ".csr";
    fs::path config = configFor(names);
    std::vector<std::string> command = newKeyRequest(config, issued.Key, "/CN=Kestrel test server");
    command.insert(command.end(), {"-out", request.string()});
    m_openssl.run(command);
    Period period = periodOf(validity);
    // -batch signs without prompting, and the explicit dates override any period in the config.
    m_openssl.run({OpenSslProgram, "ca", "-config", config.string(), "-batch", "-notext",
                   "-extensions", "server_extensions", "-startdate", timeFromNow(period.From),
                   "-enddate", timeFromNow(period.To), "-in", request.string(), "-out",
                   issued.Certificate.string()});
    return issued;
}

CertificateFor TestCertificates::forAddress(std::vector<std::string> otherNames,
                                            Validity validity) {
    // The lambda captures this, so the object must outlive every call. otherNames is moved in, so
    // the caller's vector need not live on. The address is always the first name.
    return [this, otherNames = std::move(otherNames), validity](const std::string& address) {
        std::vector<std::string> names{address};
        names.insert(names.end(), otherNames.begin(), otherNames.end());
        return issue(names, validity);
    };
}

fs::path TestCertificates::configFor(const std::vector<std::string>& names) const {
    return m_openssl.writeConfig("openssl.cnf.in", {{"NAMES", subjectAltName(names)}});
}

} // namespace kestrel::test
