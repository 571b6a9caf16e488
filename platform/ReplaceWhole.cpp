/*
 * Replaces a file's contents by creating a uniquely named temporary beside it, writing and
 * flushing it, optionally letting a caller approve it, then renaming it over the target and
 * flushing the folder. replaceWhole and replaceWholeIf share one internal path and differ only in
 * exact mode and approval. writeWhole takes that path for regular files, directories and names
 * that are missing, and writes other files in place. Results are 0 or an errno value; saveWhole
 * throws a failure instead.
 */
#include "ReplaceWhole.h"

#include "Descriptor.h"
#include "FileMessages.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrel::platform {
namespace {

constexpr mode_t UsersDefault = 0666; // the umask takes its share at creation
constexpr int MaxNameAttempts = 1000;

// A new temporary file beside `file`, opened for writing, and its name.
std::pair<Descriptor, std::filesystem::path> createBeside(const std::filesystem::path& file) {
    // For pid 4242 and file "a.reg" the names tried are "a.reg.tmp-4242-0", then "-1" and so on,
    // so separate processes never pick the same name.
    std::string stem = file.string() + std::string(ReplacementSuffix) + std::to_string(::getpid());
    for (int attempt = 0; attempt < MaxNameAttempts; ++attempt) {
        std::filesystem::path name = stem + "-" + std::to_string(attempt);
        int descriptor = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                                UsersDefault);
        // Any failure other than a taken name stops at once, with errno still set for the caller
        // to return.
        if (descriptor >= 0 || errno != EEXIST)
            return {Descriptor(descriptor), name};
    }
    // All 1000 names were taken, so the caller still sees EEXIST.
    errno = EEXIST;
    return {Descriptor(-1), std::filesystem::path()};
}

} // namespace

namespace {

int replace(const std::filesystem::path& file, std::string_view bytes,
            std::optional<mode_t> exactMode,
            const std::function<bool(const std::filesystem::path&)>& approve) {
    auto [descriptor, temporary] = createBeside(file);
    if (!descriptor.valid())
        return errno;
    int error = 0;
    // fchmod sets the exact mode whatever the umask, before any bytes are written.
    if (exactMode && ::fchmod(descriptor.get(), *exactMode) != 0)
        error = errno;
    if (error == 0)
        error = writeSyncClose(descriptor, bytes);
    // approve sees the temporary only after it has been written and closed.
    if (error == 0 && approve && !approve(temporary))
        error = ECANCELED;
    if (error == 0 && ::rename(temporary.c_str(), file.c_str()) != 0)
        error = errno;
    // The rename is the only step that touches the target, so any earlier failure leaves it as it
    // was.
    if (error != 0) {
        ::unlink(temporary.c_str());
        return error;
    }
    syncFolder(folderOf(file));
    return 0;
}

} // namespace

int replaceWhole(const std::filesystem::path& file, std::string_view bytes,
                 std::optional<mode_t> exactMode) {
    return replace(file, bytes, exactMode, nullptr);
}

int writeWhole(const std::filesystem::path& file, std::string_view bytes) {
    struct stat status {};
    // A stat failure, which includes a missing file, also takes the replacing path.
    if (::stat(file.c_str(), &status) != 0 || S_ISREG(status.st_mode) || S_ISDIR(status.st_mode))
        return replaceWhole(file, bytes);
    Descriptor device(::open(file.c_str(), O_WRONLY | O_CLOEXEC));
    if (!device.valid())
        return errno;
    while (!bytes.empty()) {
        ssize_t written = ::write(device.get(), bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        // A write of zero bytes becomes EIO, so the loop cannot spin forever.
        if (written <= 0)
            return written < 0 ? errno : EIO;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return device.close();
}

int replaceWholeIf(const std::filesystem::path& file, std::string_view bytes,
                   const std::function<bool(const std::filesystem::path& written)>& approve) {
    return replace(file, bytes, std::nullopt, approve);
}

void saveWhole(const std::string& file, std::string_view bytes) {
    if (int error = writeWhole(file, bytes); error != 0)
        throw std::runtime_error(fileErrorMessage(FileCreateAction, file, std::strerror(error)));
}

} // namespace kestrel::platform
