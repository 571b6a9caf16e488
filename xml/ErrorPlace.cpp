/*
 * Turns a reader error's byte offset into a line and column by reading the file again up to that
 * offset; LoadFileTellingWhere wraps a load so its errors carry that place.
 */
#include "ErrorPlace.h"

#include <algorithm>
#include <array>
#include <fstream>

namespace kestrel::xml {

std::string LocatedMessage(const std::string& fileName, const Exception& error) {
    if (!error.Offset)
        return error.what();
    std::ifstream file(fileName, std::ios::binary);
    std::int64_t left = *error.Offset;
    std::int64_t line = 1;
    std::int64_t column = 1;
    std::array<char, 65536> buffer{};
    while (left > 0 && file) {
        // Reads in blocks of at most 64 KiB and never past the offset.
        file.read(buffer.data(), std::min<std::int64_t>(left, buffer.size()));
        std::streamsize count = file.gcount();
        for (std::streamsize i = 0; i < count; ++i) {
            if (buffer[static_cast<std::size_t>(i)] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        left -= count;
    }
    return "\"" + fileName + "\", line " + std::to_string(line) + ", column " +
           std::to_string(column) + ": " + error.what();
}

void LoadFileTellingWhere(IXmlDocument& document, const std::string& fileName) {
    try {
        document.LoadFromFile(fileName);
    } catch (const Exception& error) {
        // An error without an offset goes on unchanged.
        if (!error.Offset)
            throw;
        Exception located(LocatedMessage(fileName, error));
        located.Offset = error.Offset;
        throw located;
    }
}

} // namespace kestrel::xml
