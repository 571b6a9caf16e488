/*
 * Encodes and decodes RFC 4648 Base64 with Base64Alphabet and a reverse table built at compile
 * time. Encoding turns each three-byte group into four characters, padded with "=". Decoding reads
 * four positions at a time through valueAt, where a byte outside the alphabet, or a position past
 * the end, reads as Pad and gives zero bits.
 */
#include "Base64.h"

#include <array>
#include <cstdint>

namespace kestrel {
namespace {

// 0xFF is no six-bit value, so it can mark a byte outside the alphabet.
constexpr std::uint8_t Pad = 0xFF;

constexpr std::array<std::uint8_t, 256> makeValues() {
    std::array<std::uint8_t, 256> values{};
    values.fill(Pad);
    for (std::uint8_t i = 0; i < 64; ++i)
        values[static_cast<unsigned char>(Base64Alphabet[i])] = i;
    return values;
}

constexpr std::array<std::uint8_t, 256> Values = makeValues();

// The value at a position, Pad past the end or outside the alphabet.
std::uint8_t valueAt(std::string_view text, std::size_t position) {
    return position < text.size() ? Values[static_cast<unsigned char>(text[position])] : Pad;
}

// A pad mark contributes zero bits where a value is still needed.
std::uint8_t bits(std::uint8_t value) {
    return value == Pad ? 0 : value;
}

} // namespace

std::string Base64Encode(std::string_view text) {
    std::string encoded;
    encoded.reserve((text.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < text.size(); i += 3) {
        // A last group of two bytes gives three characters and one "="; a last group of one byte
        // gives two characters and "==".
        std::size_t count = std::min<std::size_t>(3, text.size() - i);
        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 3; ++j)
            group = group << 8 | (j < count ? static_cast<unsigned char>(text[i + j]) : 0u);
        encoded += Base64Alphabet[group >> 18 & 63];
        encoded += Base64Alphabet[group >> 12 & 63];
        encoded += count > 1 ? Base64Alphabet[group >> 6 & 63] : '=';
        encoded += count > 2 ? Base64Alphabet[group & 63] : '=';
    }
    return encoded;
}

std::string Base64Decode(std::string_view text) {
    std::string decoded;
    // A group is decoded only while at least two characters remain, since one character holds too
    // few bits for a byte.
    for (std::size_t i = 0; i + 1 < text.size(); i += 4) {
        std::uint8_t a = valueAt(text, i);
        std::uint8_t b = valueAt(text, i + 1);
        std::uint8_t c = valueAt(text, i + 2);
        std::uint8_t d = valueAt(text, i + 3);
        decoded += static_cast<char>(bits(a) << 2 | bits(b) >> 4);
        // A Pad third value ends the group after one byte, and a Pad fourth value after two.
        if (c == Pad)
            continue;
        decoded += static_cast<char>((bits(b) & 0x0F) << 4 | c >> 2);
        if (d == Pad)
            continue;
        decoded += static_cast<char>((c & 0x03) << 6 | d);
    }
    return decoded;
}

} // namespace kestrel
