/*
 * Tests for GetSpecialFolder. The desktop comes from XDG_DESKTOP_DIR in user-dirs.dirs under
 * XDG_CONFIG_HOME and otherwise is $HOME/Desktop. Program files is $HOME/.local/opt. Any other id,
 * or an unset HOME, gives an empty string.
 */
#include "platform/SpecialFolders.h"

#include "support/Files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace kestrel::platform {
namespace {

std::string home() {
    return std::getenv("HOME");
}

void writeUserDirs(const std::string& text) {
    test::writeFile(std::string(std::getenv("XDG_CONFIG_HOME")) + "/user-dirs.dirs", text);
}

TEST(SpecialFolders, DesktopIsTheXdgDesktopFolderOrDesktopInHome) {
    struct Case {
        const char* userDirs; // nullptr: no file
        std::string expected;
    };
    // The cases run in order and none of them deletes user-dirs.dirs, so the no-file case must
    // come first. A quoted "$HOME/…" value is expanded, an absolute value loses its trailing
    // slash, and a relative or unquoted value falls back to $HOME/Desktop.
    const Case cases[] = {
        {nullptr, home() + "/Desktop"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\nXDG_DESKTOP_DIR=\"$HOME/Arbeitsfläche\"\n",
         home() + "/Arbeitsfläche"},
        {"# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"/srv/desk/\"\n", "/srv/desk"},
        {"XDG_DESKTOP_DIR=\"relative/desk\"\n", home() + "/Desktop"},
        {"XDG_DESKTOP_DIR=$HOME/unquoted\n", home() + "/Desktop"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.userDirs != nullptr ? c.userDirs : "(no user-dirs.dirs)");
        // A case with a file overwrites the one written by the case before it.
        if (c.userDirs != nullptr)
            writeUserDirs(c.userDirs);
        EXPECT_EQ(GetSpecialFolder(CSIDL_DESKTOP), c.expected);
    }
}

TEST(SpecialFolders, ProgramFilesIsLocalOptInHome) {
    EXPECT_EQ(GetSpecialFolder(CSIDL_PROGRAM_FILES), home() + "/.local/opt");
}

TEST(SpecialFolders, AnUnknownFolderOrNoHomeGivesNothing) {
    EXPECT_EQ(GetSpecialFolder(5), "");
    std::string saved = home();
    // With both variables unset, neither folder can be derived.
    unsetenv("HOME");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(GetSpecialFolder(CSIDL_DESKTOP), "");
    EXPECT_EQ(GetSpecialFolder(CSIDL_PROGRAM_FILES), "");
    // Only HOME is put back afterwards.
    setenv("HOME", saved.c_str(), 1);
}

} // namespace
} // namespace kestrel::platform
