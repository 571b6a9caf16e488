#include "HiveFile.h"

#include "Descriptor.h"
#include "Registry.h"
#include "ReplaceWhole.h"

#include <cerrno>
#include <ctime>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrel::platform::hivefile {
namespace {

constexpr mode_t PrivateFile = 0600;
constexpr mode_t PrivateFolder = 0700;

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path, int error) {
    throw RegistryError(what + " " + path.string() + ": " + std::generic_category().message(error));
}

std::string utcStamp() {
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &parts);
    return stamp;
}

} // namespace

Snapshot readWhole(const std::filesystem::path& file) {
    Snapshot snapshot;
    Descriptor descriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!descriptor.valid()) {
        bool missing = errno == ENOENT || errno == ENOTDIR;
        snapshot.state = missing ? Snapshot::State::Missing : Snapshot::State::Unreadable;
        return snapshot;
    }
    char buffer[16384];
    while (true) {
        ssize_t got = ::read(descriptor.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            snapshot.state = Snapshot::State::Unreadable;
            snapshot.bytes.clear();
            return snapshot;
        }
        if (got == 0)
            break;
        snapshot.bytes.append(buffer, static_cast<std::size_t>(got));
    }
    snapshot.state = Snapshot::State::Read;
    return snapshot;
}

void makePrivateFolder(const std::filesystem::path& requested) {
    std::filesystem::path folder = requested.lexically_normal();
    if (!folder.has_filename())
        folder = folder.parent_path();
    struct stat status {};
    if (::stat(folder.c_str(), &status) == 0) {
        if (!S_ISDIR(status.st_mode))
            fail("the registry folder is not a folder:", folder, ENOTDIR);
        return;
    }
    std::filesystem::path parent = folder.parent_path();
    if (!parent.empty()) {
        std::error_code error;
        std::filesystem::create_directories(parent, error);
        if (error)
            fail("cannot create the folder", parent, error.value());
    }
    if (::mkdir(folder.c_str(), PrivateFolder) != 0) {
        int error = errno;
        if (error == EEXIST && ::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
            return; // another program made it first
        fail("cannot create the registry folder", folder, error);
    }
    // The umask may have taken bits away; the mode must be exactly this.
    if (::chmod(folder.c_str(), PrivateFolder) != 0)
        fail("cannot set the mode of the registry folder", folder, errno);
}

FolderLock::FolderLock(const std::filesystem::path& folder) {
    std::filesystem::path file = folder / ".lock";
    m_descriptor = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, PrivateFile);
    if (m_descriptor < 0)
        fail("cannot open the registry lock", file, errno);
    while (::flock(m_descriptor, LOCK_EX) != 0) {
        if (errno == EINTR)
            continue;
        int error = errno;
        ::close(m_descriptor);
        fail("cannot lock the registry", file, error);
    }
}

FolderLock::~FolderLock() {
    // Closing the only descriptor of this open file releases the lock.
    ::close(m_descriptor);
}

void replaceAtomically(const std::filesystem::path& file, std::string_view text) {
    if (int error = replaceWhole(file, text, PrivateFile); error != 0)
        fail("cannot write", file, error);
}

std::filesystem::path keepDamagedCopy(const std::filesystem::path& file, std::string_view bytes) {
    std::filesystem::path base = file;
    base += ".damaged-" + utcStamp();
    for (int attempt = 1; attempt < 10000; ++attempt) {
        std::filesystem::path copy = base;
        if (attempt > 1)
            copy += "-" + std::to_string(attempt);
        Descriptor descriptor(::open(
            copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, PrivateFile));
        if (!descriptor.valid()) {
            if (errno == EEXIST)
                continue;
            fail("cannot keep the damaged file as", copy, errno);
        }
        if (int error = writeSyncClose(descriptor, bytes); error != 0) {
            ::unlink(copy.c_str());
            fail("cannot keep the damaged file as", copy, error);
        }
        syncFolder(folderOf(file));
        return copy;
    }
    fail("cannot keep the damaged file beside", file, EEXIST);
}

void removeStaleTemporaries(const std::filesystem::path& file) {
    std::string prefix = file.filename().string() + std::string(ReplacementSuffix);
    std::error_code error;
    std::filesystem::directory_iterator entries(folderOf(file), error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        if (entries->path().filename().string().starts_with(prefix))
            ::unlink(entries->path().c_str());
    }
}

} // namespace kestrel::platform::hivefile
