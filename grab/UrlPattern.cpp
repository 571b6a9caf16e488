/*
 * Builds a page address by walking the pattern once, copying plain characters and turning "%%"
 * into a percent sign. Each conversion's optional index, "-" flag, width and precision are read
 * with readDigits, and digitsOf renders the number. Every conversion must use argument 0, the only
 * one. A second conversion without an index, or any index other than 0, raises FormatError through
 * noArgument. A bad type or an oversized field raises it through invalid.
 */
#include "UrlPattern.h"

#include "platform/Codepage.h"

#include <algorithm>
#include <cctype>

namespace kestrel {
namespace {

// No page address needs a field this wide; a larger one would only make a
// site list ask for gigabytes.
constexpr std::size_t LargestField = 1024;

[[noreturn]] void invalid(std::string_view pattern) {
    throw FormatError("Format '" + platform::ansiToUtf8(pattern) +
                      "' invalid or incompatible with argument");
}

[[noreturn]] void noArgument(std::string_view pattern) {
    throw FormatError("No argument for format '" + platform::ansiToUtf8(pattern) + "'");
}

// Reads decimal digits at `i`; false when there are none.
bool readDigits(std::string_view pattern, std::size_t& i, std::size_t& value) {
    std::size_t start = i;
    value = 0;
    while (i < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[i]))) {
        // The value saturates at LargestField + 1, so a long run of digits cannot overflow yet
        // still fails the size test; "99999999999999999999" reads as 1025.
        value = std::min<std::size_t>(value * 10 + static_cast<std::size_t>(pattern[i] - '0'),
                                      LargestField + 1);
        ++i;
    }
    return i > start;
}

std::string digitsOf(char type, std::int32_t number) {
    // The same 32 bits read as unsigned serve "u" and "x": -1 gives 4294967295 and FFFFFFFF.
    auto pattern = static_cast<std::uint32_t>(number);
    switch (std::tolower(static_cast<unsigned char>(type))) {
    case 'd':
        // Only the magnitude, widened to 64 bits so that INT32_MIN negates without overflow; the
        // sign is added after the precision zeros.
        return std::to_string(number < 0 ? 0 - static_cast<std::uint64_t>(number)
                                         : static_cast<std::uint64_t>(number));
    case 'u':
        return std::to_string(pattern);
    default: {
        std::string hex;
        do {
            // Digits are built from the low nibble up, in upper case for both "x" and "X"; the
            // do-while gives "0" for zero.
            hex.insert(hex.begin(), "0123456789ABCDEF"[pattern & 15]);
            pattern >>= 4;
        } while (pattern != 0);
        return hex;
    }
    }
}

} // namespace

std::string FormatPageUrl(std::string_view pattern, std::int32_t number) {
    std::string url;
    std::size_t nextArgument = 0;
    for (std::size_t i = 0; i < pattern.size();) {
        if (pattern[i] != '%') {
            url += pattern[i++];
            continue;
        }
        ++i;
        if (i < pattern.size() && pattern[i] == '%') {
            url += '%';
            ++i;
            continue;
        }
        // "%" [index ":"] ["-"] [width] ["." precision] type
        std::size_t argument = nextArgument;
        std::size_t value = 0;
        std::size_t mark = i;
        // Digits followed by ":" are an index; otherwise i goes back to mark so that the same
        // digits are read again as the width.
        if (readDigits(pattern, i, value) && i < pattern.size() && pattern[i] == ':') {
            argument = value;
            ++i;
        } else {
            i = mark;
        }
        bool leftJustify = i < pattern.size() && pattern[i] == '-';
        if (leftJustify)
            ++i;
        std::size_t width = 0;
        readDigits(pattern, i, width);
        std::size_t precision = 0;
        if (i < pattern.size() && pattern[i] == '.') {
            ++i;
            readDigits(pattern, i, precision);
        }
        // A pattern that ends inside a conversion, or a width or precision above LargestField, is
        // invalid.
        if (i >= pattern.size() || width > LargestField || precision > LargestField)
            invalid(pattern);
        char type = pattern[i++];
        if (std::string_view("dDuUxX").find(type) == std::string_view::npos)
            invalid(pattern);
        if (argument != 0)
            noArgument(pattern);
        nextArgument = argument + 1;

        std::string digits = digitsOf(type, number);
        // Zeros go in before the minus sign: -5 with "%.3d" gives "005", then "-005".
        if (digits.size() < precision)
            digits.insert(0, precision - digits.size(), '0');
        if ((type == 'd' || type == 'D') && number < 0)
            digits.insert(0, 1, '-');
        // Blanks go outside the sign, on the right after "-": 42 with "%4d" gives "  42", and with
        // "%-4d" gives "42  ".
        if (digits.size() < width)
            digits.insert(leftJustify ? digits.size() : 0, width - digits.size(), ' ');
        url += digits;
    }
    return url;
}

} // namespace kestrel
