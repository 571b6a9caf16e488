#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel::platform {

// The freedesktop.org desktop entry files that stand in for Windows' menu
// items and shell links, in the desktop entry format 1.5. Texts are UTF-8.

// A value of type string or localestring, with its backslash escapes.
std::string escapeEntryValue(std::string_view text);

// An Exec key's value that starts `arguments[0]` with the rest as its
// arguments, each quoted so that blanks, quotes and field codes stay text.
std::string execValue(const std::vector<std::string>& arguments);

// The arguments an Exec value names, its quoting and escapes undone; field
// codes (%f, %u, ...) are kept as written.
std::vector<std::string> execArguments(std::string_view exec);

// The keys of the [Desktop Entry] group, their escapes undone; nothing when
// the file cannot be read, is larger than MostEntryBytes, or has no such group.
std::optional<std::map<std::string, std::string>>
readDesktopEntry(const std::filesystem::path& file);

// A desktop entry is a few hundred bytes; one this large is no entry of ours.
inline constexpr std::uintmax_t MostEntryBytes = 64 * 1024;

} // namespace kestrel::platform
