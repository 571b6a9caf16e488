#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kestrel {

// A page-address pattern that cannot be formatted; the message names the pattern.
class FormatError : public std::runtime_error {
public:
    explicit FormatError(const std::string& message) : std::runtime_error(message) {}
};

// A numbered site's page address: the pattern with its one conversion
// ("%" [index ":"] ["-"] [width] ["." precision] and "d", "u" or "x" in either
// case) replaced by the page number; "%%" is a percent sign. A conversion of
// another type, or one more than the single number, raises FormatError.
std::string FormatPageUrl(std::string_view pattern, std::int32_t number);

} // namespace kestrel
