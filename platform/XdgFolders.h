#pragma once

#include <string>

namespace kestrel::platform {

// The user's XDG base folders, each empty when neither its variable nor
// HOME is set.
std::string homeFolder();
std::string xdgConfigHome(); // $XDG_CONFIG_HOME, else ~/.config
std::string xdgDataHome();   // $XDG_DATA_HOME, else ~/.local/share

} // namespace kestrel::platform
