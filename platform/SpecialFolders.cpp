#include "SpecialFolders.h"

#include "XdgFolders.h"

#include <fstream>
#include <sstream>
#include <string_view>

namespace kestrel::platform {
namespace {

// user-dirs.dirs is a short file of shell assignments that xdg-user-dirs
// writes; reading no further than this bounds what a damaged one costs.
constexpr std::size_t MostBytes = 64 * 1024;

// The value of XDG_DESKTOP_DIR="..." as xdg-user-dirs writes it: "$HOME/..."
// or an absolute path; anything else is ignored, as xdg-user-dir does.
std::string desktopFromUserDirs(const std::string& line) {
    constexpr std::string_view Prefix = "XDG_DESKTOP_DIR=\"";
    if (line.rfind(Prefix, 0) != 0 || line.size() < Prefix.size() + 1 || line.back() != '"')
        return {};
    std::string value = line.substr(Prefix.size(), line.size() - Prefix.size() - 1);
    if (value.rfind("$HOME", 0) == 0)
        return homeFolder() + value.substr(5);
    return value.rfind('/', 0) == 0 ? value : std::string();
}

std::string desktopFolder() {
    std::ifstream dirs(xdgConfigHome() + "/user-dirs.dirs", std::ios::binary);
    std::string bytes(MostBytes, '\0');
    dirs.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(dirs.gcount()));
    std::istringstream lines(bytes);
    for (std::string line; std::getline(lines, line);) {
        std::string desktop = desktopFromUserDirs(line);
        if (!desktop.empty())
            return desktop;
    }
    std::string home = homeFolder();
    return home.empty() ? home : home + "/Desktop";
}

std::string programFilesFolder() {
    std::string home = homeFolder();
    return home.empty() ? home : home + "/.local/opt";
}

std::string withoutTrailingSeparator(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

std::string GetSpecialFolder(int folder) {
    switch (folder) {
    case CSIDL_DESKTOP:
        return withoutTrailingSeparator(desktopFolder());
    case CSIDL_PROGRAM_FILES:
        return withoutTrailingSeparator(programFilesFolder());
    default:
        return {};
    }
}

} // namespace kestrel::platform
