/*
 * Tests UninstallProgram and the cleanup script it writes. The registry record, the Start menu
 * group and the desktop link of an install are gone when the call returns, while the executable is
 * deleted later by a shell script that waits for the uninstalling process to end. StandInProcess
 * forks a child that waits in pause, so each test has a live pid to pass, and ends it with SIGTERM
 * to let the script go on. installed performs a full install into the test's temporary folder
 * first, and waitUntilGone polls for files the script removes.
 */
#include "setup/Uninstallation.h"

#include "InstallSandbox.h"
#include "platform/ProgramManager.h"
#include "platform/ShellLink.h"
#include "platform/TempFiles.h"
#include "setup/Installation.h"
#include "support/Recorders.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kestrel {
namespace {

namespace fs = std::filesystem;

// A process of our own that stands in for the uninstalling program: it runs
// until the test ends it.
class StandInProcess {
public:
    // fork returns 0 in the child, which waits in pause until a signal ends it; _exit skips the
    // exit handlers it shares with the test program.
    StandInProcess() : m_pid(fork()) {
        if (m_pid == 0) {
            pause();
            _exit(0);
        }
    }
    ~StandInProcess() { end(); }
    pid_t pid() const { return m_pid; }
    void end() {
        // A non-positive pid, from a failed fork or an earlier end, makes end do nothing, so the
        // destructor after an explicit end sends no second signal.
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGTERM);
        // Reaping the child matters because kill -0 still succeeds on an unreaped child.
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid;
};

// Polls every 20 ms until the file is gone or patience runs out; the result is a last existence
// check, so a removal at the deadline still counts.
bool waitUntilGone(const fs::path& file, std::chrono::seconds patience) {
    const auto giveUp = std::chrono::steady_clock::now() + patience;
    while (fs::exists(file) && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return !fs::exists(file);
}

std::string installed() {
    const fs::path dist = test::makeDistribution();
    const std::string folder = test::tempPath("opt/Kestrel").string();
    test::RecordingMessageBox messages;
    // The progress lines are dropped; only the installed state is needed.
    PerformInstall({folder, true, dist.string()}, [](const std::string&) {});
    return folder;
}

fs::path scriptPath() {
    // The cleanup script's place in the platform's temporary folder.
    return fs::path(platform::temporaryFolder()) / "delks.sh";
}

void writeLink(const std::string& name, const std::string& target) {
    platform::ShellLink link;
    link.SetPath(target);
    ASSERT_TRUE(link.Save(test::desktopFolder() / name));
}

TEST(UninstallProgram, RemovesRecordMenuLinkAndThenTheExecutable) {
    const std::string folder = installed();
    // Another program's keys, entries and links stay.
    platform::RegistryKey::openOrCreate(platform::Hive::CurrentUser,
                                        "SOFTWARE\\Corvane raze\\Peregrine")
        ->writeString("ProgramPath", "/opt/peregrine/");
    const fs::path foreignEntry =
        test::writeFile(platform::programGroupFiles("Kestrel").Applications / "editor.desktop",
                        "[Desktop Entry]\nType=Application\nName=Editor\nExec=editor\n");
    writeLink("Editor.desktop", "/usr/bin/editor");

    StandInProcess process;
    UninstallProgram({fs::path(folder) / "kestrel", process.pid()});

    EXPECT_EQ(test::recordedProgramPath(), "(no key)");
    EXPECT_TRUE(platform::RegistryKey::openRead(platform::Hive::CurrentUser,
                                                "SOFTWARE\\Corvane raze\\Peregrine"));
    platform::ProgramGroupFiles group = platform::programGroupFiles("Kestrel");
    EXPECT_FALSE(fs::exists(group.Directory));
    EXPECT_FALSE(fs::exists(group.Menu));
    EXPECT_FALSE(fs::exists(group.Applications / "progman-kestrel-kestrel.desktop"));
    EXPECT_FALSE(fs::exists(group.Applications / "progman-kestrel-uninstall.desktop"));
    EXPECT_TRUE(fs::exists(foreignEntry));
    EXPECT_FALSE(fs::exists(test::desktopFolder() / "Kestrel.desktop"));
    EXPECT_TRUE(fs::exists(test::desktopFolder() / "Editor.desktop"));

    // The executable stays while its process runs, and goes with the script after it.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(fs::exists(fs::path(folder) / "kestrel"));
    EXPECT_TRUE(fs::exists(scriptPath()));
    // Ending the process lets the script delete the executable and then itself.
    process.end();
    EXPECT_TRUE(waitUntilGone(fs::path(folder) / "kestrel", std::chrono::seconds(10)));
    EXPECT_TRUE(waitUntilGone(scriptPath(), std::chrono::seconds(10)));
    // Only the executable goes from the folder; the help and site files stay.
    EXPECT_TRUE(fs::exists(fs::path(folder) / "Kestrel.html"));
    EXPECT_TRUE(fs::exists(fs::path(folder) / "kestrel.xml"));
}

TEST(UninstallProgram, OfTwoLinksToTheProgramOnlyOneGoes) {
    const std::string folder = installed();
    // A second link to the installed executable, beside the one the install made.
    writeLink("Kestrel copy.desktop", folder + "/kestrel");
    StandInProcess process;
    UninstallProgram({test::tempPath("elsewhere/kestrel"), process.pid()});
    int left = 0;
    for (const fs::path& link : fs::directory_iterator(test::desktopFolder()))
        left += link.extension() == ".desktop";
    // Exactly one of the two links to the program is left.
    EXPECT_EQ(left, 1);
}

TEST(UninstallProgram, NothingInstalledIsNoError) {
    StandInProcess process;
    EXPECT_NO_THROW(UninstallProgram({test::tempPath("kestrel"), process.pid()}));
    // Even with nothing installed the cleanup script is written.
    EXPECT_TRUE(fs::exists(scriptPath()));
}

TEST(UninstallProgram, AScriptThatCannotBeWrittenRaises) {
    // TMPDIR pointing at a regular file leaves the script no folder to be written in, so
    // UninstallProgram throws.
    setenv("TMPDIR", test::writeTempFile("not-a-folder", "").c_str(), 1);
    StandInProcess process;
    EXPECT_THROW(UninstallProgram({test::tempPath("kestrel"), process.pid()}), std::runtime_error);
}

TEST(CleanupScript, WaitsForTheProcessAQuotedPathAndGivesUpInTime) {
    // An apostrophe in the folder name tests the shell quoting.
    const fs::path executable = test::writeTempFile("it's here/kestrel", "x");
    const fs::path script = test::tempPath("delks.sh");
    const std::string text = cleanupScript({executable, 4242}, script);
    EXPECT_NE(text.find("kill -0 4242"), std::string::npos) << text;
    EXPECT_NE(text.find("-gt 600 ]"), std::string::npos) << text;
    // Inside single quotes an apostrophe is written as '\'' : close the quote, an escaped quote,
    // reopen.
    EXPECT_NE(text.find("rm -f '" + test::tempPath("it'\\''s here").string() + "/kestrel'"),
              std::string::npos)
        << text;
    // The script's last line removes the script itself.
    EXPECT_TRUE(text.ends_with("rm -f '" + script.string() + "'\n")) << text;
}

} // namespace
} // namespace kestrel
