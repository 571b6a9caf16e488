#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kestrel {

// A TCP port: decimal digits only, 1 to 65535.
std::optional<std::int32_t> ParsePort(std::string_view text);

// Whether the text begins with the prefix (ASCII), letters in any case.
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix);

} // namespace kestrel
