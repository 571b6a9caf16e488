#include "LoopbackAddress.h"

#include "Port80.h"

#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/file.h>
#include <unistd.h>

namespace kestrel::test {
namespace {

constexpr const char* LockFolder = "/tmp/kestrel-loopback";

// Nothing else (a server left running, a system service) holds port 80 there.
bool port80Free(const std::string& address) {
    int probe = reusableSocket();
    sockaddr_in where = port80Of(address);
    bool free = ::bind(probe, asSocketAddress(where), sizeof where) == 0;
    ::close(probe);
    return free;
}

} // namespace

LoopbackAddress::LoopbackAddress() {
    std::filesystem::create_directories(LockFolder);
    // Hosts run from 1 to 254, so addresses ending in 0 or 255 are never tried.
    for (int host = 1; host < 255; ++host) {
        std::string address = "127.0.1." + std::to_string(host);
        std::string lockPath = std::string(LockFolder) + "/" + address + ".lock";
        int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (lock < 0)
            continue;
        // A lock held by another process, or a port 80 taken outside the lock scheme, moves on to
        // the next host. The descriptor is closed on the way so it does not stay open.
        if (::flock(lock, LOCK_EX | LOCK_NB) == 0 && port80Free(address)) {
            m_text = address;
            m_lock = lock;
            return;
        }
        ::close(lock);
    }
    throw std::runtime_error("no loopback address with a free port 80 is left (tests run as root)");
}

LoopbackAddress::~LoopbackAddress() {
    ::close(m_lock);
}

} // namespace kestrel::test
