#pragma once

#include <cstddef>
#include <string_view>

namespace kestrel::platform {

// Letter case in windows-1251: Latin and Cyrillic letters pair up as the code
// page pairs them; every other byte is its own lower case.
constexpr unsigned char ansiToLower(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDF))
        return static_cast<unsigned char>(c + 32);
    switch (c) {
    case 0x80:
        return 0x90; // Ђ ђ
    case 0x81:
        return 0x83; // Ѓ ѓ
    case 0x8A:
    case 0x8C:
    case 0x8D:
    case 0x8E:
    case 0x8F:
        return static_cast<unsigned char>(c + 0x10); // Љ Њ Ќ Ћ Џ
    case 0xA1:
        return 0xA2; // Ў ў
    case 0xA3:
        return 0xBC; // Ј ј
    case 0xA5:
        return 0xB4; // Ґ ґ
    case 0xA8:
    case 0xAA:
    case 0xAF:
        return static_cast<unsigned char>(c + 0x10); // Ё Є Ї
    case 0xB2:
        return 0xB3; // І і
    case 0xBD:
        return 0xBE; // Ѕ ѕ
    default:
        return c;
    }
}

inline bool ansiEqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ansiToLower(static_cast<unsigned char>(a[i])) !=
            ansiToLower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace kestrel::platform
