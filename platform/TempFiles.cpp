/*
 * Creates owner-only temporary files under names not yet in use. Each attempt builds folder,
 * prefix, eight hexadecimal digits and ".tmp", then creates that name exclusively, retrying with a
 * new number only while names are taken.
 */
#include "TempFiles.h"

#include "Descriptor.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>

#include <fcntl.h>

namespace kestrel::platform {
namespace {

constexpr mode_t OwnerOnly = 0600;
constexpr int MaxNameAttempts = 1000;

// Numbers that no other process is likely to pick: the names are in a folder
// that every program of the user, and often of every user, shares.
std::uint32_t randomNumber() {
    // There is one generator per thread, seeded once, so threads draw numbers without a lock.
    thread_local std::mt19937 generator{std::random_device{}()};
    return static_cast<std::uint32_t>(generator());
}

std::string hexadecimal(std::uint32_t number) {
    char digits[9];
    // For example, 255 gives "000000FF", and the ninth byte holds the terminator.
    std::snprintf(digits, sizeof digits, "%08X", static_cast<unsigned>(number));
    return digits;
}

} // namespace

std::string temporaryFolder() {
    const char* named = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp, and the separator is added so callers can
    // append a name directly.
    std::string folder = named != nullptr && *named != '\0' ? named : "/tmp";
    if (folder.back() != '/')
        folder += '/';
    return folder;
}

TemporaryFile createTemporaryFile(const std::string& folder, std::string_view prefix) {
    return createTemporaryFile(folder, prefix, randomNumber);
}

TemporaryFile createTemporaryFile(const std::string& folder, std::string_view prefix,
                                  const std::function<std::uint32_t()>& uniqueNumber) {
    TemporaryFile file;
    for (int attempt = 0; attempt < MaxNameAttempts; ++attempt) {
        file.Name = folder;
        file.Name.append(prefix).append(hexadecimal(uniqueNumber())).append(TemporaryExtension);
        Descriptor made(::open(file.Name.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, OwnerOnly));
        // An existing name or link fails with EEXIST and goes round again. Any other outcome,
        // success included, returns at once, and after 1000 taken names the last one comes back
        // with EEXIST.
        file.Error = made.valid() ? 0 : errno;
        if (file.Error != EEXIST)
            return file;
    }
    return file;
}

} // namespace kestrel::platform
