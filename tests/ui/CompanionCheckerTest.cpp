/*
 * Tests the button that hands the result list to a companion checker program. A recording shell
 * script is registered under the checker's key before the window opens. The click writes the list
 * to a fresh temporary file, and nextRun yields the arguments the script was started with, for
 * handOverFileOf to check. Other cases cover the web page opened when no checker is registered, a
 * temporary folder that cannot hold the file, and how checkerCommandLine joins folder, program and
 * file.
 */
#include "support/Files.h"
#include "support/Recorders.h"

#include "ui/CompanionChecker.h"
#include "ui/FormMain.h"
#include "ui/MakerSite.h"

#include "grab/Settings.h"
#include "platform/CommandLine.h"
#include "platform/FileMessages.h"
#include "platform/Registry.h"

#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrel {
namespace {

namespace fs = std::filesystem;
using Arguments = std::vector<std::string>;

// A stand-in checker installed as the real one is, under its own key, with
// the window opened afterwards: it reads the key at start-up.
class CompanionCheckerTest : public ::testing::Test {
protected:
    void installChecker(const std::string& programPath) {
        platform::RegistryKey::openOrCreate(platform::Hive::CurrentUser, CheckerKey)
            ->writeString("ProgramPath", programPath);
    }
    void openWindow(std::initializer_list<std::string_view> entries) {
        form = std::make_unique<TFormMain>([](SiteCatalogue&, TDateTime&) {});
        for (std::string_view entry : entries)
            form->results().AddResult(entry);
        form->showResults();
    }
    void clickCheck() {
        QTest::mouseClick(form->findChild<QPushButton*>("btnPeregrine"), Qt::LeftButton);
    }
    // The hand-over file a run was given, after checking the rest of its line.
    static fs::path handOverFileOf(const std::optional<Arguments>& run) {
        // Anything other than exactly the file followed by /s is a failure. The empty path
        // returned keeps the later checks from reading an element that is not there.
        if (!run || run->size() != 2 || (*run)[1] != "/s") {
            ADD_FAILURE() << "the checker was not started with a file and /s";
            return {};
        }
        return (*run)[0];
    }

    const fs::path checkerFolder = test::tempPath("peregrine");
    // The script is named as checkerCommandLine appends that name to the stored folder, so the
    // click starts this script.
    const test::ArgumentRecordingProgram checker{checkerFolder / "peregrine"};
    std::unique_ptr<TFormMain> form;
};

// The hand-over file is a unique temporary name, "KS" and hexadecimal digits,
// with ".txt" for ".tmp"; the empty ".tmp" file reserving the name stays too.
void expectHandOverName(const fs::path& file) {
    const std::string name = file.filename().string();
    EXPECT_EQ(file.parent_path(), fs::temp_directory_path());
    EXPECT_EQ(name.substr(0, 2), "KS");
    EXPECT_EQ(file.extension(), ".txt");
    // Strips "KS" and the four characters of ".txt". For KS0000ABCD.txt, which is 14 characters
    // long, substr(2, 8) leaves 0000ABCD.
    EXPECT_EQ(name.substr(2, name.size() - 6).find_first_not_of("0123456789ABCDEF"),
              std::string::npos)
        << name;
    // replace_extension changes reserved itself, so the check below looks for the .tmp sibling.
    fs::path reserved = file;
    EXPECT_TRUE(fs::exists(reserved.replace_extension(".tmp")));
}

TEST_F(CompanionCheckerTest, TheListIsHandedOverInItsTextFileAndTheCheckerStartedOnIt) {
    // The trailing slash matters, because the folder is joined to the program name exactly as
    // stored.
    installChecker(checkerFolder.string() + "/");
    openWindow({"10.0.0.1:80", "proxy.example:8080"});
    clickCheck();
    const fs::path handOver = handOverFileOf(checker.nextRun());
    expectHandOverName(handOver);
    // Each entry ends in CR LF, the last one too.
    EXPECT_EQ(test::fileBytes(handOver), "10.0.0.1:80\r\nproxy.example:8080\r\n");
}

TEST_F(CompanionCheckerTest, EveryClickHandsOverANewFileAndAnEmptyListAnEmptyOne) {
    installChecker(checkerFolder.string() + "/");
    openWindow({});
    clickCheck();
    const fs::path first = handOverFileOf(checker.nextRun());
    clickCheck();
    const fs::path second = handOverFileOf(checker.nextRun());
    EXPECT_NE(first, second);
    for (const fs::path& file : {first, second}) {
        SCOPED_TRACE(file.string());
        expectHandOverName(file);
        EXPECT_EQ(test::fileBytes(file), "");
    }
}

TEST_F(CompanionCheckerTest, WithoutTheCheckerItsWebPageOpensInstead) {
    const std::string page = std::string("http://") + MakerHost + "/?LinkID=FromKestrelNo_1";
    // Both a missing key and an empty ProgramPath count as no checker.
    for (const std::optional<std::string>& programPath :
         {std::optional<std::string>(), std::optional<std::string>("")}) {
        SCOPED_TRACE(programPath ? "an empty ProgramPath" : "no key");
        if (programPath)
            installChecker(*programPath);
        openWindow({"10.0.0.1:80"});
        // Recorders made after the window opens take over the shell and the runner only while they
        // are in scope.
        test::RecordingShell shell;
        test::RecordingCommandLineRunner runner;
        clickCheck();
        ASSERT_EQ(shell.Requests.size(), 1u);
        EXPECT_EQ(shell.Requests[0].Verb, "open");
        EXPECT_EQ(shell.Requests[0].File, page);
        EXPECT_TRUE(runner.CommandLines.empty());
    }
}

TEST_F(CompanionCheckerTest, ATemporaryFolderThatCannotTakeTheFileIsSaidAndNothingStarts) {
    installChecker(checkerFolder.string() + "/");
    openWindow({"10.0.0.1:80"});
    // A regular file with a slash after it, set as TMPDIR, makes creating the reserving file fail
    // with ENOTDIR.
    const std::string folder = test::writeTempFile("not-a-folder", "").string() + "/";
    setenv("TMPDIR", folder.c_str(), 1);
    test::RecordingErrorReporter errors;
    test::RecordingCommandLineRunner runner;
    clickCheck();
    ASSERT_EQ(errors.Messages.size(), 1);
    const std::string message = errors.Messages[0].toStdString();
    const std::string start = std::string("Cannot create file \"") + folder + "KS";
    const std::string end = std::string(".tmp\". ") + std::strerror(ENOTDIR);
    EXPECT_EQ(message.substr(0, start.size()), start) << message;
    // Only the start and the end are compared, since the hex digits between them differ on each
    // run. The min keeps substr in range when the message is shorter than the expected end.
    EXPECT_EQ(message.substr(message.size() - std::min(message.size(), end.size())), end)
        << message;
    EXPECT_TRUE(runner.CommandLines.empty());
}

// The folder is joined to the executable as the store holds it; only the
// file is quoted, and in the program's code page.
TEST(CheckerCommandLine, JoinsTheFolderAsItStandsAndQuotesTheFile) {
    EXPECT_EQ(checkerCommandLine("/opt/peregrine/", "/tmp/KS0000ABCD.txt"),
              R"(/opt/peregrine/peregrine "/tmp/KS0000ABCD.txt" /s)");
    // Without a trailing slash the folder runs straight into the program name.
    EXPECT_EQ(checkerCommandLine("/opt/peregrine", "/home/me/my tmp/KS1.txt"),
              R"(/opt/peregrineperegrine "/home/me/my tmp/KS1.txt" /s)");
    // The file's UTF-8 path is turned into the program's code page bytes, while the folder,
    // already in such bytes, passes unchanged.
    EXPECT_EQ(checkerCommandLine("/opt/\xCF/", "/tmp/Пер/KS1.txt"),
              "/opt/\xCF/peregrine \"/tmp/\xCF\xE5\xF0/KS1.txt\" /s");
}

} // namespace
} // namespace kestrel
