#pragma once

#include "support/Files.h"

#include <cstdlib>
#include <filesystem>

namespace kestrel::test {

// Points the settings store at a folder inside a regular file, which cannot be
// made even by root: a settings folder the user may not write. The store's
// folder, as the program names it; the test's environment puts the old one back.
inline std::filesystem::path makeStoreUnwritable() {
    std::filesystem::path file =
        writeTempFile("not-a-folder", "a file where the store's parent folder should be\n");
    std::filesystem::path folder = file / "registry";
    setenv("KESTREL_REGISTRY_DIR", folder.c_str(), 1);
    return folder;
}

} // namespace kestrel::test
