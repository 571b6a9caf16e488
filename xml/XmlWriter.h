#pragma once

#include <string>
#include <string_view>

namespace kestrel::xml {

// The text with '"', '&', '<' and '>' written as entities; the apostrophe stays.
std::string XmlEscape(std::string_view text);

} // namespace kestrel::xml
