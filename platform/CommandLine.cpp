#include "CommandLine.h"

#include "Codepage.h"
#include "DetachedProcess.h"

#include <strings.h>

namespace kestrel::platform {
namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::size_t skipBlanks(std::string_view line, std::size_t at) {
    while (at < line.size() && isBlank(line[at]))
        ++at;
    return at;
}

// The program's name must stay a valid path, backslashes and all: quotes only
// keep its blanks in. Gives the position after it.
std::size_t readProgramName(std::string_view line, std::size_t at, std::string& name) {
    bool quoted = false;
    for (; at < line.size() && (quoted || !isBlank(line[at])); ++at) {
        if (line[at] == '"')
            quoted = !quoted;
        else
            name += line[at];
    }
    return at;
}

// A run of backslashes counts only before a quote: there each pair is one
// backslash, and an odd one out makes the quote literal. Gives the position
// after what it read.
std::size_t readBackslashes(std::string_view line, std::size_t at, std::string& argument) {
    std::size_t end = line.find_first_not_of('\\', at);
    if (end == std::string_view::npos)
        end = line.size();
    const std::size_t count = end - at;
    if (end == line.size() || line[end] != '"') {
        argument.append(count, '\\');
        return end;
    }
    argument.append(count / 2, '\\');
    if (count % 2 == 0)
        return end; // the quote groups, and is read next
    argument += '"';
    return end + 1;
}

// One argument from its first character; gives the position after it.
std::size_t readArgument(std::string_view line, std::size_t at, std::string& argument) {
    bool quoted = false;
    while (at < line.size() && (quoted || !isBlank(line[at]))) {
        if (line[at] == '\\') {
            at = readBackslashes(line, at, argument);
        } else if (line[at] != '"') {
            argument += line[at++];
        } else if (quoted && at + 1 < line.size() && line[at + 1] == '"') {
            argument += '"';
            at += 2;
            quoted = false;
        } else {
            quoted = !quoted;
            ++at;
        }
    }
    return at;
}

} // namespace

std::vector<std::string> splitCommandLine(std::string_view commandLine) {
    std::vector<std::string> arguments;
    std::size_t at = skipBlanks(commandLine, 0);
    if (at == commandLine.size())
        return arguments;
    at = readProgramName(commandLine, at, arguments.emplace_back());
    while ((at = skipBlanks(commandLine, at)) < commandLine.size())
        at = readArgument(commandLine, at, arguments.emplace_back());
    return arguments;
}

std::string quoteArgument(std::string_view text) {
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (char c : text) {
        if (c == '"')
            quoted.append(backslashes + 1, '\\');
        backslashes = c == '\\' ? backslashes + 1 : 0;
        quoted += c;
    }
    // The closing quote must not be taken as escaped.
    quoted.append(backslashes, '\\');
    quoted += '"';
    return quoted;
}

void DetachedCommandLineRunner::run(const std::string& commandLine, int) {
    std::vector<std::string> arguments = splitCommandLine(commandLine);
    if (arguments.empty() || arguments.front().empty())
        return;
    for (std::string& argument : arguments)
        argument = ansiToUtf8(argument);
    std::string program = std::move(arguments.front());
    arguments.erase(arguments.begin());
    if (strcasecmp(program.c_str(), HelpViewerProgram) == 0)
        program = "xdg-open";
    startDetached(program, arguments);
}

template <> CommandLineRunner& Replaceable<CommandLineRunner>::systemService() {
    static DetachedCommandLineRunner runner;
    return runner;
}

void runCommandLine(const std::string& commandLine, int showCommand) {
    Replaceable<CommandLineRunner>::current().run(commandLine, showCommand);
}

} // namespace kestrel::platform
