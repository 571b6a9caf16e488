#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrel::xml {

// Base64 text (as Base64Encode makes it) broken by CR LF: the first line holds lineLength - 1
// characters, every further line lineLength; no breaks when lineLength < 1.
std::string breakBase64Lines(const std::string& text, std::int32_t lineLength);

// Bytes from Base64 text: characters of code 0 to 32 are dropped, the length
// follows the count of what is left and its "=" padding, and characters
// outside the alphabet count as zero.
std::string base64DecodeText(std::string_view text);

} // namespace kestrel::xml
