/*
 * Tests for ShellLink's round trip through desktop entry files. A saved link must be
 * owner-executable, pass the shared desktop-file check and load back with its path, working
 * directory and description unchanged. Load must reject anything that is not a program entry and
 * leave the earlier state of the object as it was. An entry written by another program gives only
 * the program named in its Exec line, with the quotes, arguments and field codes removed.
 */
#include "platform/ShellLink.h"

#include "platform/DesktopEntry.h"

#include "DesktopFileCheck.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kestrel::platform {
namespace {

namespace fs = std::filesystem;

TEST(ShellLink, SavedLinkIsAnExecutableValidEntryThatLoadsBack) {
    // Blanks, a quote, a dollar, a percent sign and a Cyrillic letter (windows-1251 0xEF)
    // must all come back as they were.
    const std::string folder = test::tempPath("my \"odd\" $folder 100% \xEF").string();
    ShellLink link;
    link.SetWorkingDirectory(folder);
    link.SetPath(folder + "/kestrel");
    link.SetDescription("Kestrel");
    const fs::path file = test::tempPath("Desktop/Kestrel.desktop");
    // The Desktop folder is created before Save is called, so the test checks only how the file is
    // written.
    fs::create_directories(file.parent_path());
    ASSERT_TRUE(link.Save(file));

    // Only the owner execute bit is compared. The other permission bits may be anything.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    test::expectValidDesktopFile(file);
    ShellLink loaded;
    ASSERT_TRUE(loaded.Load(file));
    EXPECT_EQ(loaded.GetPath(), folder + "/kestrel");
    EXPECT_EQ(loaded.GetWorkingDirectory(), folder);
    EXPECT_EQ(loaded.GetDescription(), "Kestrel");
    // TargetFileName is the last part of the loaded path: "…/kestrel" gives "kestrel".
    EXPECT_EQ(loaded.TargetFileName(), "kestrel");
}

TEST(ShellLink, SavingAgainReplacesTheLink) {
    const fs::path file = test::tempPath("Kestrel.desktop");
    ShellLink link;
    link.SetPath("/old/kestrel");
    ASSERT_TRUE(link.Save(file));
    link.SetPath("/new/kestrel");
    // The second Save goes to the same path, and loading it must find only the newer target.
    ASSERT_TRUE(link.Save(file));
    ShellLink loaded;
    ASSERT_TRUE(loaded.Load(file));
    EXPECT_EQ(loaded.GetPath(), "/new/kestrel");
}

TEST(ShellLink, WhatIsNoProgramEntryDoesNotLoad) {
    // Each case is a file that Load must refuse.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"link to a folder", "[Desktop Entry]\nType=Link\nURL=file:///srv\nName=srv\n"},
        {"no Exec", "[Desktop Entry]\nType=Application\nName=x\n"},
        {"no entry group", "[Other]\nType=Application\nExec=/bin/true\n"},
        {"too large", "[Desktop Entry]\nType=Application\nExec=/bin/true\n" +
                          std::string(static_cast<std::size_t>(MostEntryBytes), '#')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShellLink link;
        link.SetPath("/kept/kestrel");
        EXPECT_FALSE(link.Load(test::writeTempFile("link.desktop", c.bytes)));
        // A refused file leaves the path that was set before the Load.
        EXPECT_EQ(link.GetPath(), "/kept/kestrel");
    }
    ShellLink link;
    // A path with no file behind it also fails.
    EXPECT_FALSE(link.Load(test::tempPath("missing.desktop")));
}

TEST(ShellLink, LoadsAnotherProgramsEntryWithArgumentsAndFieldCodes) {
    ShellLink link;
    // The comment line before the group and the Exec line in the later action group do not affect
    // the result. Only the Exec line in the Desktop Entry group is used.
    ASSERT_TRUE(link.Load(test::writeTempFile(
        "editor.desktop",
        "# made by hand\n[Desktop Entry]\nName=Editor\nType=Application\n"
        "Exec=\"/opt/my editor/bin/edit\" --new-window %U\n[Desktop Action new]\nExec=/x\n")));
    // The quotes around the path are removed and the space inside it is kept. "--new-window %U" is
    // dropped.
    EXPECT_EQ(link.GetPath(), "/opt/my editor/bin/edit");
    EXPECT_EQ(link.TargetFileName(), "edit");
    EXPECT_EQ(link.GetDescription(), "Editor");
}

} // namespace
} // namespace kestrel::platform
