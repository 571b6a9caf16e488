#pragma once

#include "support/ShellCommand.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace kestrel::test {

// Debian's desktop-file-validate on a desktop entry, directory entry or menu
// item: a failure names the file and what the validator said.
inline void expectValidDesktopFile(const std::filesystem::path& file) {
    if (runShellCommand("command -v desktop-file-validate >/dev/null").exitCode != 0) {
        ADD_FAILURE() << "desktop-file-validate is missing (Debian's desktop-file-utils)";
        return;
    }
    CommandOutcome outcome = runShellCommand("desktop-file-validate '" + file.string() + "' 2>&1");
    EXPECT_EQ(outcome.exitCode, 0) << file << ":\n" << outcome.output;
}

} // namespace kestrel::test
