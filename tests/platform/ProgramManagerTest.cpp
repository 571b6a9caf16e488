/*
 * Checks the Program Manager DDE server: command strings sent over a DdeConversation to service
 * and topic PROGMAN become freedesktop menu files, one .directory and one .menu per group and one
 * .desktop per item, under XDG_DATA_HOME and XDG_CONFIG_HOME. Program paths arrive in windows-1251
 * and come out as UTF-8 paths in the Exec lines. DeleteGroup removes only the group's own files,
 * and malformed or unknown commands fail. The last test puts a recording server in place through
 * Replaceable<DdeServer>::Override to check the order of connect, execute and disconnect.
 */
#include "platform/ProgramManager.h"

#include "DesktopFileCheck.h"
#include "platform/DesktopEntry.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kestrel::platform {
namespace {

namespace fs = std::filesystem;

// Opens a fresh conversation for each call, so every command goes through its own connect, execute
// and disconnect; false when either the connection or the command fails.
bool send(std::string_view command) {
    std::optional<DdeConversation> conversation = DdeConversation::connect("PROGMAN", "PROGMAN");
    return conversation && conversation->execute(command);
}

// An unreadable or missing file gives an empty map, so looking up any key then yields an empty
// string instead of failing.
std::map<std::string, std::string> entry(const fs::path& file) {
    auto keys = readDesktopEntry(file);
    return keys ? *keys : std::map<std::string, std::string>{};
}

// The folder as the program holds it, in windows-1251, with a blank and a
// Cyrillic letter (0xEF); the program is really there, as after the
// installer's copies.
const std::string AnsiFolderName = "Corvane raze/Kestrel \xEF";
// The same folder's name in UTF-8, the form under which it is created on disk.
const std::string Utf8FolderName = "Corvane raze/Kestrel \xD0\xBF";

// Creates the program under the UTF-8 name but returns the windows-1251 name that the commands
// carry, so each test that uses it checks that the server converts the path.
std::string programFolder() {
    test::writeFile(test::tempPath(Utf8FolderName) / "kestrel", "#!/bin/sh\n");
    return test::tempPath(AnsiFolderName).string();
}

TEST(ProgramManager, InstallersCommandsMakeAMenuFolderWithTwoValidItems) {
    const std::string folder = programFolder();
    const std::string utf8Folder = test::tempPath(Utf8FolderName).string();
    // The sequence the installer sends: create the group, then show it before each AddItem; the
    // second item carries an argument after the quoted path, an icon file and an icon index.
    EXPECT_TRUE(send("[CreateGroup(Kestrel)]"));
    EXPECT_TRUE(
        send("[ShowGroup(\"Kestrel\",1,0)][AddItem(\"" + folder + "/kestrel\",\"Kestrel\")]"));
    EXPECT_TRUE(send("[ShowGroup(\"Kestrel\",1,0)]"));
    EXPECT_TRUE(
        send("[AddItem(\"" + folder +
             "/kestrel\" -uninstall,\"uninstall\",\"%SystemRoot%\\system32\\SHELL32.dll\",32)]"));

    // Every path comes from the group name alone, so the test can find the files without asking
    // the server; the group Kestrel gets the prefix progman-kestrel.
    ProgramGroupFiles files = programGroupFiles("Kestrel");
    EXPECT_EQ(files.Directory, fs::path(std::getenv("XDG_DATA_HOME")) /
                                   "desktop-directories/progman-kestrel.directory");
    EXPECT_EQ(files.Menu, fs::path(std::getenv("XDG_CONFIG_HOME")) /
                              "menus/applications-merged/progman-kestrel.menu");
    test::expectValidDesktopFile(files.Directory);
    EXPECT_EQ(entry(files.Directory)["Name"], "Kestrel");

    const fs::path program = files.Applications / "progman-kestrel-kestrel.desktop";
    const fs::path uninstall = files.Applications / "progman-kestrel-uninstall.desktop";
    test::expectValidDesktopFile(program);
    test::expectValidDesktopFile(uninstall);
    EXPECT_EQ(entry(program)["Name"], "Kestrel");
    // Exec holds the UTF-8 path of the program that is really on disk, not the windows-1251 path
    // that was sent.
    EXPECT_EQ(execArguments(entry(program)["Exec"]),
              std::vector<std::string>{utf8Folder + "/kestrel"});
    // The first item gave no icon and gets the name kestrel; the second, given a SHELL32 icon and
    // index, gets user-trash-full below.
    EXPECT_EQ(entry(program)["Icon"], "kestrel");
    EXPECT_EQ(entry(uninstall)["Name"], "uninstall");
    EXPECT_EQ(execArguments(entry(uninstall)["Exec"]),
              (std::vector<std::string>{utf8Folder + "/kestrel", "-uninstall"}));
    EXPECT_EQ(entry(uninstall)["Icon"], "user-trash-full");

    const std::string menu = test::fileBytes(files.Menu);
    EXPECT_NE(menu.find("<Name>Applications</Name>"), std::string::npos) << menu;
    EXPECT_NE(menu.find("<Directory>progman-kestrel.directory</Directory>"), std::string::npos)
        << menu;
    // Both items must appear in the order they were added, on consecutive lines with this
    // indentation.
    EXPECT_NE(menu.find("<Filename>progman-kestrel-kestrel.desktop</Filename>\n"
                        "      <Filename>progman-kestrel-uninstall.desktop</Filename>"),
              std::string::npos)
        << menu;
}

TEST(ProgramManager, AnUnquotedProgramPathMayHoldBlanks) {
    const std::string folder = programFolder();
    // Without quotes the path still reads as one argument up to the comma, the blank in the folder
    // name included.
    EXPECT_TRUE(send("[CreateGroup(Kestrel)][AddItem(" + folder + "/kestrel,Kestrel)]"));
    const fs::path program =
        programGroupFiles("Kestrel").Applications / "progman-kestrel-kestrel.desktop";
    EXPECT_EQ(execArguments(entry(program)["Exec"]),
              std::vector<std::string>{test::tempPath(Utf8FolderName).string() + "/kestrel"});
}

TEST(ProgramManager, DeleteGroupRemovesTheGroupAndLeavesOthers) {
    const std::string folder = programFolder();
    for (const char* group : {"Kestrel", "Kestrel Tools"})
        EXPECT_TRUE(send(std::string("[CreateGroup(") + group + ")][AddItem(\"" + folder +
                         "/kestrel\",\"Kestrel\")]"));
    // A .desktop file in the same folder without the group's prefix, as another program might
    // leave there; DeleteGroup must not touch it.
    const fs::path foreign =
        test::writeFile(programGroupFiles("Kestrel").Applications / "kestrel.desktop",
                        "[Desktop Entry]\nType=Application\nName=Kestrel\nExec=kestrel\n");

    // Group names match without regard to case, so KESTREL deletes the group made as Kestrel.
    EXPECT_TRUE(send("[DeleteGroup(KESTREL)]"));
    ProgramGroupFiles gone = programGroupFiles("Kestrel");
    EXPECT_FALSE(fs::exists(gone.Directory));
    EXPECT_FALSE(fs::exists(gone.Menu));
    EXPECT_FALSE(fs::exists(gone.Applications / "progman-kestrel-kestrel.desktop"));
    EXPECT_TRUE(fs::exists(foreign));
    ProgramGroupFiles kept = programGroupFiles("Kestrel Tools");
    EXPECT_TRUE(fs::exists(kept.Menu));
    // The other group's item file is found through its own ItemPrefix, so deleting one group
    // leaves a group whose name merely begins the same way.
    EXPECT_TRUE(fs::exists(kept.Applications / (kept.ItemPrefix + "kestrel.desktop")));
    // Once the group is gone a second delete has nothing to remove and fails.
    EXPECT_FALSE(send("[DeleteGroup(Kestrel)]"));
}

TEST(ProgramManager, CommandsItCannotCarryOutFail) {
    ProgramManager fresh;
    // A fresh server answers the sends below, so no group created or shown by an earlier test
    // counts as current.
    Replaceable<DdeServer>::Override use(fresh);
    // Besides the two that need state, the list holds an unclosed bracket, a command with no
    // brackets, an unknown command and an unclosed quote.
    const char* commands[] = {
        "[AddItem(\"/bin/true\",\"true\")]", // no group created or shown yet
        "[ShowGroup(\"Nowhere\",1,0)]",
        "[CreateGroup(Kestrel)",
        "CreateGroup(Kestrel)",
        "[Reboot()]",
        "[CreateGroup(\"Kestrel)]",
    };
    for (const char* command : commands) {
        SCOPED_TRACE(command);
        EXPECT_FALSE(send(command));
    }
}

// Records every call it gets as one string, in order; m_use makes it the server DdeConversation
// reaches for as long as the object lives.
class RecordingServer final : public DdeServer {
public:
    void connected() override { Events.push_back("connect"); }
    bool execute(std::string_view commands) override {
        Events.emplace_back(commands);
        return true;
    }
    void disconnected() override { Events.push_back("disconnect"); }
    std::vector<std::string> Events;

private:
    // Declared after Events, so the vector exists before the override can route any call here and
    // still exists until the override ends.
    Replaceable<DdeServer>::Override m_use{*this};
};

TEST(DdeConversation, OnlyProgmanAnswersAndEachConversationIsOpenedAndClosed) {
    RecordingServer server;
    // Only service and topic both PROGMAN are answered; the wrong topic or the wrong service gives
    // no conversation.
    EXPECT_FALSE(DdeConversation::connect("PROGMAN", "SYSTEM"));
    EXPECT_FALSE(DdeConversation::connect("Excel", "PROGMAN"));
    {
        std::optional<DdeConversation> conversation =
            DdeConversation::connect("progman", "Progman");
        ASSERT_TRUE(conversation);
        EXPECT_TRUE(conversation->execute("[ShowGroup(Kestrel,1,0)]"));
    }
    // The refused connects never reached the server, so the only events come from the one
    // conversation, which disconnects as it leaves its scope.
    EXPECT_EQ(server.Events,
              (std::vector<std::string>{"connect", "[ShowGroup(Kestrel,1,0)]", "disconnect"}));
}

} // namespace
} // namespace kestrel::platform
