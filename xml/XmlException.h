#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace kestrel::xml {

// Every error of the XML unit: a message text (UTF-8; the unit's own texts are
// in XmlMessages.h) and, for an error the text reader found, how many bytes
// of its input came before the place where it stopped.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}

    std::optional<std::int64_t> Offset;
};

} // namespace kestrel::xml
