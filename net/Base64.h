#pragma once

#include <string>
#include <string_view>

namespace kestrel {

// The 64 digits of RFC 4648 Base64, in the order of their values.
inline constexpr char Base64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Base64 of RFC 4648: "A-Z a-z 0-9 + /", padded with "=", no line breaks.
std::string Base64Encode(std::string_view text);

// Lenient Base64: never fails. Groups of four characters are decoded while a
// group starts before the input's last character; anything outside the
// alphabet ("=", blanks, line breaks, bytes above 0x7F) and every position past
// the end counts as padding at its place, and decoding goes on after it.
std::string Base64Decode(std::string_view text);

} // namespace kestrel
