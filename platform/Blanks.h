#pragma once

#include <string_view>

namespace kestrel::platform {

// The blanks of the program's texts: every byte of code 32 or below, control
// characters and line breaks included.
inline bool isBlank(char c) {
    return static_cast<unsigned char>(c) <= 32;
}

// The text without the blanks at either end.
inline std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace kestrel::platform
