#pragma once

#include <string>
#include <string_view>

namespace kestrel::platform {

// The program keeps its data strings (page texts, site names, settings) in the
// 8-bit windows-1251 code page; these convert them at the edges that speak UTF-8.

// windows-1251 text as UTF-8; the one byte that code page leaves undefined (0x98)
// becomes U+FFFD.
std::string ansiToUtf8(std::string_view ansi);

// UTF-8 text as windows-1251; a character the code page lacks, or a byte that
// is not valid UTF-8, becomes "?".
std::string utf8ToAnsi(std::string_view utf8);

// UTF-16 text as windows-1251, with "?" for what the code page lacks.
std::string utf16ToAnsi(std::u16string_view utf16);

} // namespace kestrel::platform
