/*
 * Wraps POSIX write, fsync and close for durable file writes. writeAll loops over short writes and
 * EINTR. writeSyncClose writes, syncs and always closes, reporting the first errno it meets.
 * syncFolder fsyncs a folder, whose location folderOf supplies, so that a rename inside it
 * persists.
 */
#include "Descriptor.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace kestrel::platform {
namespace {

// 0 or an errno value.
int writeAll(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        // A short write leaves the rest for the next turn of the loop.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

} // namespace

Descriptor::~Descriptor() {
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

int Descriptor::close() {
    int result = ::close(m_descriptor);
    // Set to -1 even when close fails, so the destructor never closes the number a second time.
    m_descriptor = -1;
    return result == 0 ? 0 : errno;
}

int writeSyncClose(Descriptor& descriptor, std::string_view bytes) {
    int error = writeAll(descriptor.get(), bytes);
    if (error == 0 && ::fsync(descriptor.get()) != 0)
        error = errno;
    // The close runs even after a failed write, but its error is reported only when nothing
    // earlier failed.
    int closeError = descriptor.close();
    return error != 0 ? error : closeError;
}

void syncFolder(const std::filesystem::path& folder) {
    Descriptor descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (descriptor.valid())
        ::fsync(descriptor.get());
}

std::filesystem::path folderOf(const std::filesystem::path& file) {
    std::filesystem::path folder = file.parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

} // namespace kestrel::platform
