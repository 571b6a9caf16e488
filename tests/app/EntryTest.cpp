#include "app/Entry.h"
#include "support/ShellCommand.h"

#include <gtest/gtest.h>

namespace kestrel {
namespace {

TEST(Entry, NormalisesTheFirstArgument) {
    struct Case {
        std::string argument;
        std::string normalised;
    };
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

// Runs the built program; a program that opened its window instead of ending
// is stopped by timeout and ends with 124.
test::CommandOutcome runProgram(const std::string& arguments) {
    return test::runShellCommand("QT_QPA_PLATFORM=offscreen timeout 30 '" KESTREL_EXECUTABLE "' " +
                                 arguments + " 2>&1");
}

TEST(Entry, WithoutAnInstallerTheKeywordsEndTheProgramWithOneLine) {
    for (const char* keyword : {"-install /tmp", "' -Uninstall '"}) {
        SCOPED_TRACE(keyword);
        test::CommandOutcome outcome = runProgram(keyword);
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_NE(outcome.output.find("this build has no installer"), std::string::npos)
            << outcome.output;
        EXPECT_EQ(std::count(outcome.output.begin(), outcome.output.end(), '\n'), 1)
            << outcome.output;
    }
}

} // namespace
} // namespace kestrel
