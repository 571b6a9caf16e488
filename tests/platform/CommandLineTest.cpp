/*
 * Tests splitting a Windows-style command line into arguments, and quoting an argument so that it
 * splits back unchanged. It also tests handing lines to the runner in force, and
 * DetachedCommandLineRunner, which starts programs detached. The DetachedRunner fixture is
 * FakeXdgOpen. A program written into its m_folder is found by its bare name, and m_xdgOpen
 * records what the desktop opener is given.
 */
#include "FakeXdgOpen.h"

#include "support/Files.h"
#include "support/Recorders.h"

#include "platform/CommandLine.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace kestrel::platform {
namespace {

using Arguments = std::vector<std::string>;

TEST(CommandLine, SplitsAsWindowsProgramsDo) {
    struct Case {
        const char* Line;
        Arguments Expected;
    };
    // The first word follows its own rules. A backslash before a quote stays a plain backslash, so
    // in "C:\a b\"x y the quote ends the quoting and y becomes the next argument.
    const Case cases[] = {
        {"", {}},
        {" \t ", {}},
        {"prog", {"prog"}},
        {"  prog  a\t\tb  ", {"prog", "a", "b"}},
        // The program's name keeps its backslashes; quotes only keep its blanks.
        {R"("/opt/my tools/prog" x)", {"/opt/my tools/prog", "x"}},
        {R"(C:\dir\prog.exe "a b" c)", {R"(C:\dir\prog.exe)", "a b", "c"}},
        {R"("C:\a b\"x y)", {R"(C:\a b\x)", "y"}},
        {R"(/opt/my tools/prog x)", {"/opt/my", "tools/prog", "x"}},
        // Quotes group, also inside an argument.
        {R"(p "a b c" d e)", {"p", "a b c", "d", "e"}},
        {R"(p a"b c"d)", {"p", "ab cd"}},
        {R"(p "unended arg)", {"p", "unended arg"}},
        // Empty quotes are an empty argument.
        {R"(p "" b)", {"p", "", "b"}},
        {R"(p "")", {"p", ""}},
        {R"(p """")", {"p", "\""}},
        // Backslashes count only before a quote: 2n give n and the quote
        // groups, 2n+1 give n and a literal quote.
        {R"(p "ab\"c" "\\" d)", {"p", R"(ab"c)", R"(\)", "d"}},
        {R"(p a\\\b d"e f"g h)", {"p", R"(a\\\b)", "de fg", "h"}},
        {R"(p a\\\"b c d)", {"p", R"(a\"b)", "c", "d"}},
        {R"(p a\\\\"b c" d e)", {"p", R"(a\\b c)", "d", "e"}},
        {R"(p end\ \\)", {"p", R"(end\)", R"(\\)"}},
        // A pair of quotes inside quotes is one literal quote, and ends them.
        {R"(p a"b"" c d)", {"p", R"(ab")", "c", "d"}},
        {R"(p "a""b c")", {"p", R"(a"b)", "c"}},
    };
    // Worked case: in a\\\\"b c", the four backslashes before the quote are 2n with n=2. That
    // gives two backslashes and an opening quote, so the argument is a\\b c.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Line);
        EXPECT_EQ(splitCommandLine(c.Line), c.Expected);
    }
}

TEST(CommandLine, AQuotedArgumentSplitsBackToItself) {
    EXPECT_EQ(quoteArgument("/opt/Kestrel app/Kestrel.html"), R"("/opt/Kestrel app/Kestrel.html")");
    for (const char* text : {"", "plain", "two words", R"(say "hi")", R"(ends\)", R"(ends\\)",
                             R"(a\"b)", R"(a\\"b)", R"(\)", "\"", "tab\there", R"(C:\dir\file)"}) {
        SCOPED_TRACE(text);
        // Each text is quoted after a program name, so the argument rules apply, not the
        // program-name rules. Trailing backslashes and embedded quotes must survive.
        EXPECT_EQ(splitCommandLine("p " + quoteArgument(text)), (Arguments{"p", text}));
    }
}

TEST(CommandLine, LinesGoToTheRunnerInForce) {
    test::RecordingCommandLineRunner recorder;
    // runCommandLine goes through the runner in force. The recorder, made first, receives the line
    // and show command unchanged.
    runCommandLine("prog \"a b\"", SW_SHOWNORMAL);
    EXPECT_EQ(recorder.CommandLines, Arguments{"prog \"a b\""});
    EXPECT_EQ(recorder.ShowCommands, std::vector<int>{SW_SHOWNORMAL});
}

using DetachedRunner = FakeXdgOpen;

TEST_F(DetachedRunner, StartsTheProgramByPathOrOnPathWithItsArgumentsInUtf8) {
    // The folder name has a blank, so starting it tests quoting of the program path.
    const test::ArgumentRecordingProgram byPath(test::tempPath("my tools") / "prog");
    const test::ArgumentRecordingProgram onPath(m_folder / "kestrel-test-prog");
    DetachedCommandLineRunner runner;

    // The last argument is windows-1251 text, and the program must receive it in UTF-8.
    runner.run("\"" + byPath.path().string() + "\" \"a b\" plain \"\xD1\xEF\xE8\xF1\xEE\xEA\"",
               SW_SHOWNORMAL);
    EXPECT_EQ(byPath.nextRun(), (Arguments{"a b", "plain", "Список"}));

    // An empty quoted argument is passed on, not dropped, and \" gives a literal quote.
    runner.run("kestrel-test-prog  \"\" x\\\"y", SW_SHOWNORMAL);
    EXPECT_EQ(onPath.nextRun(), (Arguments{"", "x\"y"}));
}

TEST_F(DetachedRunner, OpensWhatTheHelpViewerIsGivenWithTheDesktopsOpener) {
    DetachedCommandLineRunner runner;
    // The help viewer is recognized in any letter case. Its file goes to the desktop opener
    // instead of being run.
    for (const char* viewer : {"hh.exe", "HH.EXE"}) {
        SCOPED_TRACE(viewer);
        runner.run(std::string(viewer) + " \"/opt/Kestrel app/Kestrel.html\"", SW_SHOWNORMAL);
        EXPECT_EQ(m_xdgOpen.nextRun(), Arguments{"/opt/Kestrel app/Kestrel.html"});
    }
}

// Nothing to start is no error, and leaves no child behind either.
TEST_F(DetachedRunner, IsQuietAboutAProgramThatIsNotThere) {
    DetachedCommandLineRunner runner;
    // A missing absolute path, a name found nowhere, an empty line and an empty program name all
    // pass without an exception.
    for (std::string line :
         {(m_folder / "missing").string() + " x", std::string("kestrel-no-such-program x"),
          std::string(""), std::string("\"\" x")}) {
        SCOPED_TRACE(line);
        EXPECT_NO_THROW(runner.run(line, SW_SHOWNORMAL));
    }
    // With -1 and WNOHANG, waitpid fails with ECHILD only when this process has no children at
    // all, running or ended.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

} // namespace
} // namespace kestrel::platform
