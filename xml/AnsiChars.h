/*
 * Builds at compile time a 256-entry table of class bits, one entry per byte value, which is()
 * tests; case-blind comparison is handed to the platform's code-page routine.
 */
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/AnsiCase.h"

namespace kestrel::xml {

// Classes of the bytes of windows-1251, the code page the program's names and
// texts are in: Latin and Cyrillic letters, digits, and the blanks (codes 0 to 32).
namespace ansi {

// Bit flags, so one byte can carry several classes and is() can test several at once.
enum : std::uint8_t { Letter = 1, Digit = 2, Blank = 4, NameStart = 8, NameChar = 16 };

constexpr std::array<std::uint8_t, 256> makeClasses() {
    std::array<std::uint8_t, 256> classes{};
    // Letters may start and continue a name.
    auto letter = [&](unsigned c) { classes[c] |= Letter | NameStart | NameChar; };
    for (unsigned c = 'A'; c <= 'Z'; ++c)
        letter(c);
    for (unsigned c = 'a'; c <= 'z'; ++c)
        letter(c);
    for (unsigned c = 0xC0; c <= 0xFF; ++c)
        letter(c);
    // These listed codes get the same classes as the letter ranges above.
    for (unsigned c : {0x80u, 0x81u, 0x83u, 0x8Au, 0x8Cu, 0x8Du, 0x8Eu, 0x8Fu, 0x90u, 0x9Au, 0x9Cu,
                       0x9Du, 0x9Eu, 0x9Fu, 0xA1u, 0xA2u, 0xA3u, 0xA5u, 0xA8u, 0xAAu, 0xAFu, 0xB2u,
                       0xB3u, 0xB4u, 0xB5u, 0xB8u, 0xBAu, 0xBCu, 0xBDu, 0xBEu, 0xBFu})
        letter(c);
    for (unsigned c = '0'; c <= '9'; ++c)
        classes[c] |= Digit | NameChar;
    // These may continue a name but not start one, like the digits.
    for (unsigned c : {'-', '.', ':'})
        classes[c] |= NameChar;
    // The underscore may start a name without counting as a letter.
    classes['_'] |= NameStart | NameChar;
    // Blanks are every control code plus the space.
    for (unsigned c = 0; c <= 32; ++c)
        classes[c] |= Blank;
    return classes;
}

inline constexpr std::array<std::uint8_t, 256> Classes = makeClasses();

inline bool is(char c, std::uint8_t cls) {
    // The cast keeps bytes above 0x7F at 128 to 255 instead of a negative index; is(c, Letter |
    // Digit) holds for either class.
    return (Classes[static_cast<unsigned char>(c)] & cls) != 0;
}

inline bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return platform::ansiEqualsIgnoringCase(a, b);
}

} // namespace ansi
} // namespace kestrel::xml
