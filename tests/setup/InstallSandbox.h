#pragma once

#include "support/Files.h"

#include "platform/Registry.h"
#include "platform/SpecialFolders.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace kestrel::test {

// A distribution folder with the three files, the program executable, and
// the desktop folder the links go to, all in the test's own temporary folders.
inline std::filesystem::path makeDistribution() {
    const std::filesystem::path dist = tempPath("dist");
    writeFile(dist / "kestrel", "#!/bin/sh\nexit 0\n");
    std::filesystem::permissions(dist / "kestrel", std::filesystem::perms(0755));
    writeFile(dist / "Kestrel.html", "<html>help</html>\n");
    writeFile(dist / "kestrel.xml", "<sites update=\"2026-01-01\"/>\n");
    std::filesystem::create_directories(platform::GetSpecialFolder(platform::CSIDL_DESKTOP));
    return dist;
}

inline std::filesystem::path desktopFolder() {
    return platform::GetSpecialFolder(platform::CSIDL_DESKTOP);
}

inline std::string recordedProgramPath() {
    auto key = platform::RegistryKey::openRead(platform::Hive::CurrentUser,
                                               "SOFTWARE\\Corvane raze\\Kestrel");
    return key ? key->readString("ProgramPath") : "(no key)";
}

} // namespace kestrel::test
