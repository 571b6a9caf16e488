#pragma once

#include <string>

namespace kestrel::platform {

// The special folders the installer asks for, by their shell identifiers.
inline constexpr int CSIDL_DESKTOP = 0;
inline constexpr int CSIDL_PROGRAM_FILES = 38;

// The folder's path without a trailing separator, as the file system names
// it: the desktop is the XDG desktop folder (XDG_DESKTOP_DIR in
// $XDG_CONFIG_HOME/user-dirs.dirs, else ~/Desktop), Program Files is
// ~/.local/opt. Empty for an identifier it does not know or without a home.
std::string GetSpecialFolder(int folder);

} // namespace kestrel::platform
