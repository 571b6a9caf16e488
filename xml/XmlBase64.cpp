/*
 * Base64 text is broken into CR LF lines, and decoded back into bytes through a 256-entry table of
 * digit values built at compile time. Decoding first drops control and space characters. It then
 * works out the byte count from the digits left and their padding. Finally it unpacks each group
 * of four 6-bit digits into three bytes, stopping at that count.
 */
#include "XmlBase64.h"

#include "net/Base64.h"

#include <array>

namespace kestrel::xml {
namespace {

// Every code not in Base64Alphabet keeps the zero that the table starts with.
constexpr std::array<std::uint8_t, 256> makeDigitValues() {
    std::array<std::uint8_t, 256> values{};
    for (std::uint8_t i = 0; i < 64; ++i)
        values[static_cast<unsigned char>(Base64Alphabet[i])] = i;
    return values;
}

constexpr std::array<std::uint8_t, 256> DigitValues = makeDigitValues();

} // namespace

std::string breakBase64Lines(const std::string& text, std::int32_t lineLength) {
    if (lineLength < 1)
        return text;
    auto length = static_cast<std::size_t>(lineLength);
    std::string broken;
    // Each break adds two characters, about one break per lineLength characters.
    broken.reserve(text.size() + text.size() / length * 2 + 2);
    // A break stands before character number lineLength (counted from 1),
    // and after every further lineLength characters.
    std::size_t next = length - 1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i == next) {
            broken += "\r\n";
            next += length;
        }
        broken += text[i];
    }
    return broken;
}

std::string base64DecodeText(std::string_view text) {
    std::string digits;
    digits.reserve(text.size());
    for (char c : text)
        if (static_cast<unsigned char>(c) > 32)
            digits += c;
    std::size_t n = digits.size();
    // Three digits or fewer decode to an empty string.
    if (n <= 3)
        return {};
    // For example, 8 digits ending in "==" give (8 + 3) / 4 * 3 = 6 bytes, less 2, which is 4
    // bytes.
    std::size_t length = (n + 3) / 4 * 3;
    if (digits[n - 2] == '=')
        length -= 2;
    else if (digits[n - 1] == '=')
        length -= 1;

    std::string bytes;
    bytes.reserve(length);
    for (std::size_t i = 0; i < n && bytes.size() < length; i += 4) {
        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            std::uint8_t value =
                i + j < n ? DigitValues[static_cast<unsigned char>(digits[i + j])] : 0;
            group = group << 6 | value;
        }
        for (int shift : {16, 8, 0})
            if (bytes.size() < length)
                bytes += static_cast<char>(group >> shift & 0xFF);
    }
    return bytes;
}

} // namespace kestrel::xml
