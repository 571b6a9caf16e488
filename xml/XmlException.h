#pragma once

#include <stdexcept>
#include <string>

namespace kestrel::xml {

// Every error of the XML unit: a message text (UTF-8; the unit's own texts are
// in XmlMessages.h) and nothing else.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

} // namespace kestrel::xml
