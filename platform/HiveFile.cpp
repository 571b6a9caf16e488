#include "HiveFile.h"

#include "Registry.h"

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

// Closes the descriptor on every way out.
class Descriptor {
public:
    explicit Descriptor(int descriptor) : m_descriptor(descriptor) {}
    ~Descriptor() {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return m_descriptor; }
    bool valid() const { return m_descriptor >= 0; }
    // close() can report a write that failed late; 0 or an errno value.
    int close() {
        int result = ::close(m_descriptor);
        m_descriptor = -1;
        return result == 0 ? 0 : errno;
    }

private:
    int m_descriptor;
};

// 0 or an errno value.
int writeAll(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

int syncFile(int descriptor) {
    return ::fsync(descriptor) == 0 ? 0 : errno;
}

// Makes a rename in the folder survive a crash. Some file systems cannot sync a
// folder at all; the rename itself has happened then, so that is no failure.
void syncFolder(const std::filesystem::path& folder) {
    Descriptor descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (descriptor.valid())
        ::fsync(descriptor.get());
}

std::filesystem::path folderOf(const std::filesystem::path& file) {
    std::filesystem::path folder = file.parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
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
    std::filesystem::path temporary = file;
    temporary += ".tmp-" + std::to_string(::getpid());
    Descriptor descriptor(::open(
        temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, PrivateFile));
    if (!descriptor.valid())
        fail("cannot create", temporary, errno);
    int error = ::fchmod(descriptor.get(), PrivateFile) == 0 ? 0 : errno;
    if (error == 0)
        error = writeAll(descriptor.get(), text);
    if (error == 0)
        error = syncFile(descriptor.get());
    int closeError = descriptor.close();
    if (error == 0)
        error = closeError;
    if (error == 0 && ::rename(temporary.c_str(), file.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        fail("cannot write", file, error);
    }
    syncFolder(folderOf(file));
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
        int error = writeAll(descriptor.get(), bytes);
        if (error == 0)
            error = syncFile(descriptor.get());
        int closeError = descriptor.close();
        if (error == 0)
            error = closeError;
        if (error != 0) {
            ::unlink(copy.c_str());
            fail("cannot keep the damaged file as", copy, error);
        }
        syncFolder(folderOf(file));
        return copy;
    }
    fail("cannot keep the damaged file beside", file, EEXIST);
}

void removeStaleTemporaries(const std::filesystem::path& file) {
    std::string prefix = file.filename().string() + ".tmp-";
    std::error_code error;
    std::filesystem::directory_iterator entries(folderOf(file), error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        if (entries->path().filename().string().starts_with(prefix))
            ::unlink(entries->path().c_str());
    }
}

} // namespace kestrel::platform::hivefile
