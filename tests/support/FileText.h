#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace kestrel::test {

// A file's bytes as they are; empty when it cannot be read.
inline std::string fileBytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

} // namespace kestrel::test
