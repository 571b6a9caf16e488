#pragma once

#include <filesystem>
#include <string_view>
#include <utility>

namespace kestrel::platform {

// A file descriptor closed on every way out.
class Descriptor {
public:
    explicit Descriptor(int descriptor) : m_descriptor(descriptor) {}
    ~Descriptor();
    Descriptor(Descriptor&& other) noexcept : m_descriptor(std::exchange(other.m_descriptor, -1)) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return m_descriptor; }
    bool valid() const { return m_descriptor >= 0; }
    // close() can report a write that failed late; 0 or an errno value.
    int close();

private:
    int m_descriptor;
};

// Writes every byte, flushes them to the disk and closes: 0 or the first
// errno value met.
int writeSyncClose(Descriptor& descriptor, std::string_view bytes);

// Makes a rename in the folder survive a crash. Some file systems cannot sync
// a folder at all; the rename itself has happened then, so that is no failure.
void syncFolder(const std::filesystem::path& folder);

// The folder a file name lies in; "." for a bare name.
std::filesystem::path folderOf(const std::filesystem::path& file);

} // namespace kestrel::platform
