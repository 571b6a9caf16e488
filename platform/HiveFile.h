#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kestrel::platform::hivefile {

// The file system side of the registry store: files that other programs may be
// replacing at the same moment. Failures raise RegistryError.

struct Snapshot {
    enum class State { Missing, Read, Unreadable };
    State state = State::Missing;
    std::string bytes;
};

// The whole file as one open saw it; writers replace the file by renaming, so
// this needs no lock.
Snapshot readWhole(const std::filesystem::path& file);

// Creates the folder with mode 0700 (its parents with the default mode) when
// it is missing.
void makePrivateFolder(const std::filesystem::path& folder);

// The store's write lock: an exclusive flock on ".lock" in the folder, held by
// the object. Separate objects exclude each other, in one process or several.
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
// sees the old or the new file whole, even after a crash. Hold the lock.
void replaceAtomically(const std::filesystem::path& file, std::string_view text);

// Keeps `bytes` as "<file>.damaged-<UTC time>", with a number after it when that
// name is taken, never replacing an earlier copy. Returns the copy's path.
std::filesystem::path keepDamagedCopy(const std::filesystem::path& file, std::string_view bytes);

// Removes temporary files a writer left when it died. Hold the lock.
void removeStaleTemporaries(const std::filesystem::path& file);

} // namespace kestrel::platform::hivefile
