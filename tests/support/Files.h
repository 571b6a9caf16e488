#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kestrel::test {

// A file's bytes as they are. A file that cannot be read throws, so a test
// that needs it fails naming it instead of working on no bytes.
inline std::string fileBytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot read " + path.string());
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// Replaces the file with exactly these bytes, making its folder first.
inline std::filesystem::path writeFile(const std::filesystem::path& path, std::string_view bytes) {
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// A path in the running test's own temporary folder (TMPDIR, fresh for every
// test), which nothing else uses.
inline std::filesystem::path tempPath(std::string_view name) {
    return std::filesystem::temp_directory_path() / name;
}

// A file of these bytes in the running test's temporary folder.
inline std::filesystem::path writeTempFile(std::string_view name, std::string_view bytes) {
    return writeFile(tempPath(name), bytes);
}

} // namespace kestrel::test
