/*
 * The file side of the registry store. readWhole takes a lock-free snapshot and reports failures
 * in it; the other calls raise RegistryError. Writers hold FolderLock around replaceAtomically and
 * removeStaleTemporaries, and a damaged file can be kept aside under a fresh name.
 */
#include "HiveFile.h"

#include "Descriptor.h"
#include "FileMessages.h"
#include "Registry.h"
#include "ReplaceWhole.h"

#include <cerrno>
#include <chrono>
#include <ctime>
#include <iostream>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrel::platform::hivefile {
namespace {

constexpr mode_t PrivateFile = 0600;
constexpr mode_t PrivateFolder = 0700;

// Builds "<what> <path>: <the system's text for the error>", the form every failure here takes.
std::string errorMessage(const std::string& what, const std::filesystem::path& path, int error) {
    return what + " " + path.string() + ": " + std::generic_category().message(error);
}

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path, int error) {
    throw RegistryError(errorMessage(what, path, error));
}

Snapshot unreadable(std::string problem) {
    return {Snapshot::State::Unreadable, {}, std::move(problem)};
}

// Takes the lock if no one else holds it.
bool tryLock(int descriptor, const std::filesystem::path& file) {
    // EINTR only retries the call; EWOULDBLOCK means another descriptor holds the lock; any other
    // error raises at once.
    while (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            return false;
        if (errno != EINTR)
            fail("cannot lock the registry", file, errno);
    }
    return true;
}

// Polls rather than blocks: a blocked flock could be cut short only by a
// signal, and a library has no signal of its own to send.
void waitForLock(int descriptor, const std::filesystem::path& file) {
    using Clock = std::chrono::steady_clock;
    constexpr std::chrono::milliseconds PollInterval{20};
    const Clock::time_point start = Clock::now();
    bool said = false;
    while (!tryLock(descriptor, file)) {
        // Elapsed time is measured on the steady clock, so a change of the wall clock neither ends
        // nor stretches the wait.
        const Clock::duration waited = Clock::now() - start;
        if (waited >= std::chrono::seconds(LockWaitSeconds))
            throw RegistryError(storeLockTimeoutMessage(file.string(), LockWaitSeconds));
        // said keeps the notice to one line per wait, printed on the first failed attempt after
        // LockNoticeAfter (1 s).
        if (!said && waited >= LockNoticeAfter) {
            std::cerr << storeLockWaitMessage(program_invocation_short_name, file.string(),
                                              LockWaitSeconds)
                      << std::endl;
            said = true;
        }
        std::this_thread::sleep_for(PollInterval);
    }
}

// Second-resolution UTC time as "YYYYMMDDTHHMMSSZ", 16 characters; copies made within one second
// share it.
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
    // Without O_NONBLOCK, opening a FIFO would wait for a writer that may never come.
    Descriptor descriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!descriptor.valid()) {
        // ENOTDIR, where a part of the path is a file, counts as missing just as ENOENT does.
        bool missing = errno == ENOENT || errno == ENOTDIR;
        return missing ? snapshot : unreadable(errorMessage("cannot read", file, errno));
    }
    struct stat status {};
    // Checking the open descriptor, not the path, tests the very file that will be read even if
    // the name is replaced meanwhile.
    if (::fstat(descriptor.get(), &status) != 0)
        return unreadable(errorMessage("cannot read", file, errno));
    if (!S_ISREG(status.st_mode))
        return unreadable(storeFileNotRegularMessage(file.string()));
    // Whatever size the file claims, or grows to meanwhile, the read stops one
    // byte past the limit.
    char buffer[16384];
    // A file of exactly MaxHiveFileBytes leaves the size at the limit, so one more read returns 0
    // and it is Read; one byte more ends the loop as Unreadable.
    while (snapshot.bytes.size() <= MaxHiveFileBytes) {
        ssize_t got = ::read(descriptor.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return unreadable(errorMessage("cannot read", file, errno));
        if (got == 0) {
            snapshot.state = Snapshot::State::Read;
            return snapshot;
        }
        snapshot.bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return unreadable(storeFileTooLargeMessage(file.string(), MaxHiveFileMiB));
}

void makePrivateFolder(const std::filesystem::path& requested) {
    // Normalizing turns "a/./b/" into "a/b/", whose empty file name is then dropped so that stat
    // and mkdir see "a/b".
    std::filesystem::path folder = requested.lexically_normal();
    if (!folder.has_filename())
        folder = folder.parent_path();
    struct stat status {};
    // An existing folder is accepted with whatever mode it already has; only a folder made here is
    // set to 0700.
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
        // EEXIST alone is not enough: the name must now be a folder, or creation fails as usual.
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
    // O_NOFOLLOW refuses a symbolic link named .lock; O_CREAT makes the file for the first writer.
    m_descriptor = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, PrivateFile);
    if (m_descriptor < 0)
        fail("cannot open the registry lock", file, errno);
    // A throwing constructor runs no destructor, so the descriptor is closed here before the error
    // goes on.
    try {
        waitForLock(m_descriptor, file);
    } catch (...) {
        ::close(m_descriptor);
        throw;
    }
}

FolderLock::~FolderLock() {
    // Closing the only descriptor of this open file releases the lock.
    ::close(m_descriptor);
}

void replaceAtomically(const std::filesystem::path& file, std::string_view text) {
    if (text.size() > MaxHiveFileBytes)
        throw RegistryError(storeFileWouldBeTooLargeMessage(file.string(), MaxHiveFileMiB));
    if (int error = replaceWhole(file, text, PrivateFile); error != 0)
        fail("cannot write", file, error);
}

std::filesystem::path keepDamagedCopy(const std::filesystem::path& file, std::string_view bytes) {
    std::filesystem::path base = file;
    base += ".damaged-" + utcStamp();
    // The first attempt takes the bare name, later ones add "-2", "-3" and so on; O_EXCL refuses
    // any name already taken.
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
        // A copy that could not be written whole is removed, so no partial copy stays under the
        // name.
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
    // Every entry whose name starts with the file's name plus ReplacementSuffix is deleted; a
    // listing error ends the scan quietly and failed unlinks are ignored.
    std::string prefix = file.filename().string() + std::string(ReplacementSuffix);
    std::error_code error;
    std::filesystem::directory_iterator entries(folderOf(file), error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        if (entries->path().filename().string().starts_with(prefix))
            ::unlink(entries->path().c_str());
    }
}

} // namespace kestrel::platform::hivefile
