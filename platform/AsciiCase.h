#pragma once

#include <string>
#include <string_view>

namespace kestrel::platform {

// The text with ASCII letters in lower case and every other byte as it is: the
// form module names, automation names and ProgIDs are compared in, as the
// system compares them.
inline std::string foldAsciiCase(std::string_view text) {
    std::string folded(text);
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
}

} // namespace kestrel::platform
