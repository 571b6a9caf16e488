#pragma once

#include "Replaceable.h"

#include <string>
#include <string_view>
#include <vector>

namespace kestrel::platform {

// Show command of a program started from a command line: a window in its
// normal size and place. A Linux program chooses its own; the value is kept
// for the callers and the recorders.
inline constexpr int SW_SHOWNORMAL = 1;

// The help viewer as a command line names it (in any letter case, as a
// Windows file name); its one argument is the help file.
inline constexpr const char* HelpViewerProgram = "hh.exe";

// The arguments of a command line, the program's name first, split as
// Windows programs split theirs: blanks and tabs separate, double quotes
// group, and a quote within an argument's text is written \" (2n
// backslashes before a quote are n backslashes, and the quote groups;
// 2n+1 are n and a literal quote). A pair of quotes inside a quoted part
// gives one literal quote and ends the part; "" alone is an empty argument.
// The program's name takes no backslash escapes, only quotes.
std::vector<std::string> splitCommandLine(std::string_view commandLine);

// The text in double quotes, written so that splitCommandLine gives it back
// as one argument whatever it holds: blanks, quotes, backslashes before them.
std::string quoteArgument(std::string_view text);

// Where programs started from a command line go.
class CommandLineRunner {
public:
    virtual ~CommandLineRunner() = default;
    // `commandLine` is windows-1251, as the program holds it.
    virtual void run(const std::string& commandLine, int showCommand) = 0;
};

// The system's runner: the line is split, each argument converted to UTF-8,
// and the program, found by its path or on PATH, started detached. The help
// viewer is the desktop's opener, xdg-open, given the help file.
class DetachedCommandLineRunner final : public CommandLineRunner {
public:
    void run(const std::string& commandLine, int showCommand) override;
};

template <> CommandLineRunner& Replaceable<CommandLineRunner>::systemService();

// Starts the command line with the runner in force; the outcome is not reported.
void runCommandLine(const std::string& commandLine, int showCommand);

} // namespace kestrel::platform
