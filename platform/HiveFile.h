#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace kestrel::platform::hivefile {

// The file system side of the registry store: files that other programs may be
// replacing at the same moment. Failures raise RegistryError.

// The most a hive file may hold. The program's own settings take a few hundred
// bytes, and the companion checker's as many; a file thousands of times larger
// is not settings. Each start reads the file once for each value, so the
// limit also bounds what a start can cost (a second or so at the limit).
inline constexpr std::size_t MaxHiveFileMiB = 16;
inline constexpr std::size_t MaxHiveFileBytes = MaxHiveFileMiB << 20;

// How long a writer waits for another program to release the store's lock
// before it takes the store as unusable: far longer than any write holds the
// lock (a read, a parse and an fsync of a file under the size limit), and
// short enough that a window or a command line never seems to hang. The wait
// is said on standard error once it passes LockNoticeAfter, as brief waits
// between two programs saving at once are nothing to tell.
inline constexpr int LockWaitSeconds = 10;
inline constexpr std::chrono::milliseconds LockNoticeAfter{1000};

struct Snapshot {
    enum class State { Missing, Read, Unreadable };
    State state = State::Missing;
    std::string bytes;
    std::string problem; // why it is Unreadable
};

// The whole file as one open saw it; writers replace the file by renaming, so
// this needs no lock. Only a regular file of at most MaxHiveFileBytes is
// read: a device or a FIFO in its place (or a link to one) is Unreadable, and
// the open never waits for a FIFO's writer.
Snapshot readWhole(const std::filesystem::path& file);

// Creates the folder with mode 0700 (its parents with the default mode) when
// it is missing.
void makePrivateFolder(const std::filesystem::path& folder);

// The store's write lock: an exclusive flock on ".lock" in the folder, held by
// the object. Separate objects exclude each other, in one process or several.
// Waits LockWaitSeconds at most for another holder to let go, then raises.
class FolderLock {
public:
    explicit FolderLock(const std::filesystem::path& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int m_descriptor;
};

// Replaces the file with `text`, mode 0600, as replaceWhole does: any reader
// sees the old or the new file whole, even after a crash. Hold the lock. A
// text over MaxHiveFileBytes is refused, as no reader would take it.
void replaceAtomically(const std::filesystem::path& file, std::string_view text);

// Keeps `bytes` as "<file>.damaged-<UTC time>", with a number after it when that
// name is taken, never replacing an earlier copy. Returns the copy's path.
std::filesystem::path keepDamagedCopy(const std::filesystem::path& file, std::string_view bytes);

// Removes temporary files a writer left when it died. Hold the lock.
void removeStaleTemporaries(const std::filesystem::path& file);

} // namespace kestrel::platform::hivefile
