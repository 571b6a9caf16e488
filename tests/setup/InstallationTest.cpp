/*
 * Tests PerformInstall without the wizard: each call takes the folder field text, the desktop-link
 * option and the distribution folder, reports its steps as lines through a callback and its result
 * as message boxes. The install helper gathers the outcome, the lines and the boxes into one
 * InstallRun. FullProgress lists the lines of a complete run with a desktop link. The tests check
 * copied files, the menu group's desktop entries, the desktop link and the recorded program path
 * for a fresh install, a repeat, a padded field, two refusals and a missing source file.
 */
#include "setup/Installation.h"

#include "InstallSandbox.h"
#include "platform/DesktopEntry.h"
#include "platform/DesktopFileCheck.h"
#include "platform/ProgramManager.h"
#include "platform/ShellLink.h"
#include "support/Recorders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kestrel {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// One call's result: the returned outcome, the progress lines in order, and the texts of the boxes
// shown.
struct InstallRun {
    InstallOutcome Outcome;
    Lines Progress;
    std::vector<std::string> Messages;
};

// The recorder lives for the whole call, and the lambda appends each progress line as
// PerformInstall reports it.
InstallRun install(const std::string& field, bool desktop, const std::string& source) {
    test::RecordingMessageBox messages;
    // Value-initialised before the lambda captures it by reference, so lines pushed during the
    // call land in run.Progress.
    InstallRun run{};
    run.Outcome = PerformInstall({field, desktop, source},
                                 [&run](const std::string& line) { run.Progress.push_back(line); });
    // Copied out before the recorder is destroyed on return.
    run.Messages = messages.Messages;
    return run;
}

// Entry 5 is the desktop step, left out when the option is off; the empty line parts the steps
// from the closing result.
const Lines FullProgress = {"Creating installation folder.",
                            "Copying file: kestrel",
                            "Copying file: Kestrel.html",
                            "Copying file: kestrel.xml",
                            "Creating Start menu program group.",
                            "Creating desktop shortcut.",
                            "Creating registry record.",
                            "",
                            "Installation successful!"};

TEST(PerformInstall, InstallsFilesMenuFolderLinkAndRecord) {
    const fs::path dist = test::makeDistribution();
    // A nested target shows that missing parent folders are made.
    const std::string folder = test::tempPath("opt/Corvane raze/Kestrel").string();
    InstallRun run = install(folder, true, dist.string());

    EXPECT_EQ(run.Outcome, InstallOutcome::Installed);
    EXPECT_EQ(run.Progress, FullProgress);
    EXPECT_EQ(run.Messages, std::vector<std::string>{"OK: Program installed!"});
    // Each name in InstalledFiles must match its source byte for byte.
    for (const char* name : InstalledFiles)
        EXPECT_EQ(test::fileBytes(fs::path(folder) / name), test::fileBytes(dist / name)) << name;
    // The executable keeps the 0755 mode its source was given.
    EXPECT_EQ(fs::status(fs::path(folder) / "kestrel").permissions(), fs::perms(0755));

    platform::ProgramGroupFiles group = platform::programGroupFiles("Kestrel");
    for (const fs::path& file :
         {group.Directory, group.Applications / "progman-kestrel-kestrel.desktop",
          group.Applications / "progman-kestrel-uninstall.desktop"})
        test::expectValidDesktopFile(file);
    auto uninstall =
        platform::readDesktopEntry(group.Applications / "progman-kestrel-uninstall.desktop");
    ASSERT_TRUE(uninstall);
    // Splitting the Exec line shows that the uninstall entry runs the installed executable with
    // -uninstall.
    EXPECT_EQ(platform::execArguments((*uninstall)["Exec"]),
              (std::vector<std::string>{folder + "/kestrel", "-uninstall"}));

    const fs::path link = test::desktopFolder() / "Kestrel.desktop";
    test::expectValidDesktopFile(link);
    platform::ShellLink loaded;
    // The link's target and working folder are read only if it loads.
    ASSERT_TRUE(loaded.Load(link));
    EXPECT_EQ(loaded.GetPath(), folder + "/kestrel");
    EXPECT_EQ(loaded.GetWorkingDirectory(), folder);
    // The record is the folder with a trailing separator.
    EXPECT_EQ(test::recordedProgramPath(), folder + "/");
}

TEST(PerformInstall, InstallingTwiceReplacesEverything) {
    const fs::path dist = test::makeDistribution();
    const std::string folder = test::tempPath("Kestrel").string();
    install(folder, true, dist.string());
    // A changed source shows that the second install overwrites the earlier copy.
    test::writeFile(dist / "kestrel.xml", "<sites update=\"2026-02-02\"/>\n");
    InstallRun again = install(folder, true, dist.string());
    EXPECT_EQ(again.Outcome, InstallOutcome::Installed);
    EXPECT_EQ(test::fileBytes(fs::path(folder) / "kestrel.xml"),
              "<sites update=\"2026-02-02\"/>\n");
    EXPECT_EQ(test::recordedProgramPath(), folder + "/");
    EXPECT_TRUE(fs::exists(test::desktopFolder() / "Kestrel.desktop"));
}

TEST(PerformInstall, BlanksAndATrailingSeparatorAroundTheFolderAreDropped) {
    const fs::path dist = test::makeDistribution();
    const std::string folder = test::tempPath("a/b/c/Kestrel").string();
    // Leading blank and tab, a trailing slash and trailing CR LF are all dropped, so the record is
    // the folder plus exactly one separator.
    InstallRun run = install(" \t" + folder + "/ \r\n", false, dist.string());
    EXPECT_EQ(run.Outcome, InstallOutcome::Installed);
    EXPECT_TRUE(fs::exists(fs::path(folder) / "kestrel"));
    EXPECT_EQ(test::recordedProgramPath(), folder + "/");
    // Without the desktop option there is no such step and no link.
    Lines expected = FullProgress;
    // Removes the desktop step at index 5: folder, three copies, menu group, desktop.
    expected.erase(expected.begin() + 5);
    EXPECT_EQ(run.Progress, expected);
    EXPECT_FALSE(fs::exists(test::desktopFolder() / "Kestrel.desktop"));
}

TEST(PerformInstall, ABlankFieldOrAFolderThatCannotBeMadeInstallsNothing) {
    const fs::path dist = test::makeDistribution();
    // A field of blanks only is refused before any step, so no progress line is written.
    InstallRun blank = install(" \t ", true, dist.string());
    EXPECT_EQ(blank.Outcome, InstallOutcome::Refused);
    EXPECT_EQ(blank.Progress, Lines{});
    EXPECT_EQ(blank.Messages, std::vector<std::string>{"Error!: Invalid pathname!"});

    const fs::path file = test::writeTempFile("occupied", "a file, not a folder");
    // A path beneath a regular file cannot be made a folder, so the run stops after its first
    // line.
    const std::string folder = (file / "Kestrel").string();
    InstallRun blocked = install(folder, true, dist.string());
    EXPECT_EQ(blocked.Outcome, InstallOutcome::Refused);
    EXPECT_EQ(blocked.Progress, Lines{"Creating installation folder."});
    EXPECT_EQ(blocked.Messages, (std::vector<std::string>{"Error: Cannot create folder: " + folder,
                                                          "Error: Installation cancelled."}));
    // Neither refusal reaches the registry or the Start menu group.
    EXPECT_EQ(test::recordedProgramPath(), "(no key)");
    EXPECT_FALSE(fs::exists(platform::programGroupFiles("Kestrel").Menu));
}

TEST(PerformInstall, AMissingSourceFileIsReportedAndTheInstallationCalledIncomplete) {
    const fs::path dist = test::makeDistribution();
    // One of the three source files is removed before installing.
    fs::remove(dist / "Kestrel.html");
    const std::string folder = test::tempPath("Kestrel").string();
    InstallRun run = install(folder, true, dist.string());
    EXPECT_EQ(run.Outcome, InstallOutcome::Incomplete);
    // The error line is added after "Copying file: Kestrel.html" at index 3, and the closing line
    // is replaced rather than added: 9 + 1 = 10 lines.
    ASSERT_EQ(run.Progress.size(), FullProgress.size() + 1);
    EXPECT_EQ(run.Progress[3], "Cannot copy Kestrel.html: No such file or directory");
    EXPECT_EQ(run.Progress.back(), "Installation incomplete: 1 of 3 files not copied.");
    EXPECT_EQ(run.Messages, std::vector<std::string>{
                                "Error: Program installed incompletely: see the list of steps."});
    // Files after the missing one are still copied, and the record is still written.
    EXPECT_TRUE(fs::exists(fs::path(folder) / "kestrel.xml"));
    EXPECT_EQ(test::recordedProgramPath(), folder + "/");
    // No leftover whose name contains ".part-" stays in the folder.
    for (const fs::path& left : fs::directory_iterator(folder))
        EXPECT_EQ(left.string().find(".part-"), std::string::npos) << left;
}

} // namespace
} // namespace kestrel
