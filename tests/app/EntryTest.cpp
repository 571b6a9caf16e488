/*
 * Checks how the program's entry reads its command line. normalisedFirstArgument trims and
 * upper-cases the first argument, and startModeFor chooses the start mode from that argument
 * alone. An uninstall run must end silently and have its executable removed afterwards.
 */
#include "app/Entry.h"
#include "support/Files.h"
#include "support/ShellCommand.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace kestrel {
namespace {

TEST(Entry, NormalisesTheFirstArgument) {
    struct Case {
        std::string argument;
        std::string normalised;
    };
    // Spaces, tabs, CR, LF and the control byte 0x01 are trimmed from both ends and letters are
    // upper-cased. Inner spaces stay, so "- install" keeps its space.
    const Case cases[] = {
        {"-install", "-INSTALL"},
        {" -Install ", "-INSTALL"},
        {"\t-install\r\n", "-INSTALL"},
        {"-UNINSTALL", "-UNINSTALL"},
        {"/home/user/kestrel.xml", "/HOME/USER/KESTREL.XML"},
        {"- install", "- INSTALL"},
        {"", ""},
        {" \x01 ", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        EXPECT_EQ(normalisedFirstArgument(c.argument), c.normalised);
    }
}

TEST(Entry, OnlyTheFirstArgumentChoosesTheMode) {
    using Arguments = std::vector<std::string>;
    struct Case {
        Arguments arguments;
        StartMode mode;
    };
    // Only an exact -INSTALL or -UNINSTALL after normalising counts. A later -install, a longer
    // word or an inner space all lead to the main window.
    const Case cases[] = {
        {{}, StartMode::MainWindow},
        {{"-install", "/media/cdrom"}, StartMode::Install},
        {{" -Install "}, StartMode::Install},
        {{"-uninstall"}, StartMode::Uninstall},
        {{"-UnInstall"}, StartMode::Uninstall},
        {{"list.txt", "-install"}, StartMode::MainWindow},
        {{"-installer"}, StartMode::MainWindow},
        {{"- install"}, StartMode::MainWindow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.empty() ? std::string("no argument") : c.arguments.front());
        EXPECT_EQ(startModeFor(c.arguments), c.mode);
    }
}

// The uninstaller runs on a copy of the program, which it removes once it
// has ended; it says nothing and shows nothing.
TEST(Entry, UninstallEndsSilentlyAndTheExecutableGoesAfterIt) {
    const std::filesystem::path copy = test::tempPath("installed/kestrel");
    std::filesystem::create_directories(copy.parent_path());
    std::filesystem::copy_file(KESTREL_EXECUTABLE, copy);
    // The copy runs with an argument that needs trimming and upper-casing, under the offscreen Qt
    // platform, and timeout kills it after 30 seconds. 2>&1 folds both streams into output, which
    // must stay empty.
    test::CommandOutcome outcome = test::runShellCommand("QT_QPA_PLATFORM=offscreen timeout 30 '" +
                                                         copy.string() + "' ' -Uninstall ' 2>&1");
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.output, "");
    // The copy is removed only after the process has ended, so its absence is polled every 20 ms
    // for up to 10 seconds.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::filesystem::exists(copy) && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(std::filesystem::exists(copy));
}

} // namespace
} // namespace kestrel
