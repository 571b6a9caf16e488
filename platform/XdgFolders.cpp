#include "XdgFolders.h"

#include <cstdlib>

namespace kestrel::platform {
namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// A relative value counts as not set: desktops read it so too.
std::string baseFolder(const char* variable, const char* underHome) {
    std::string folder = environment(variable);
    if (folder.rfind('/', 0) == 0)
        return folder;
    std::string home = homeFolder();
    return home.empty() ? home : home + underHome;
}

} // namespace

std::string homeFolder() {
    return environment("HOME");
}

std::string xdgConfigHome() {
    return baseFolder("XDG_CONFIG_HOME", "/.config");
}

std::string xdgDataHome() {
    return baseFolder("XDG_DATA_HOME", "/.local/share");
}

} // namespace kestrel::platform
