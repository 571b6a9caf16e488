#pragma once

#include "support/Files.h"

#include "platform/CommandLine.h"
#include "platform/ErrorBox.h"
#include "platform/MessageBox.h"
#include "platform/Shell.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kestrel::test {

// Takes the shell's requests instead of starting anything.
class RecordingShell final : public platform::Shell {
public:
    void execute(const platform::ShellRequest& request) override { Requests.push_back(request); }
    std::vector<platform::ShellRequest> Requests;

private:
    platform::Replaceable<platform::Shell>::Override m_use{*this};
};

// Takes the command lines instead of starting anything.
class RecordingCommandLineRunner final : public platform::CommandLineRunner {
public:
    void run(const std::string& commandLine, int showCommand) override {
        CommandLines.push_back(commandLine);
        ShowCommands.push_back(showCommand);
    }
    std::vector<std::string> CommandLines;
    std::vector<int> ShowCommands;

private:
    platform::Replaceable<platform::CommandLineRunner>::Override m_use{*this};
};

// A real program, a shell script at `path`, that only writes down the
// arguments it is started with, for tests of what a start really passes on.
// Each run leaves its arguments in one file, written whole under a name of
// its own and then renamed, so a reader never sees half of them.
class ArgumentRecordingProgram {
public:
    explicit ArgumentRecordingProgram(const std::filesystem::path& path)
        : m_path(path), m_arguments(path.string() + ".arguments") {
        writeFile(m_path, script(m_arguments.string()));
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all);
    }

    const std::filesystem::path& path() const { return m_path; }

    // The arguments of the run since the last call, waiting for it up to
    // `patience`; nothing when no run came.
    std::optional<std::vector<std::string>>
    nextRun(std::chrono::milliseconds patience = std::chrono::seconds(5)) const {
        const auto giveUp = std::chrono::steady_clock::now() + patience;
        while (!std::filesystem::exists(m_arguments) && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!std::filesystem::exists(m_arguments))
            return std::nullopt;
        const std::string bytes = fileBytes(m_arguments);
        std::filesystem::remove(m_arguments);
        std::vector<std::string> arguments;
        for (std::size_t start = 0, end; (end = bytes.find('\0', start)) != std::string::npos;
             start = end + 1)
            arguments.push_back(bytes.substr(start, end - start));
        return arguments;
    }

private:
    // Each argument ended by a NUL byte, which no argument can hold.
    static std::string script(const std::string& arguments) {
        const std::string part = "'" + arguments + ".'$$";
        return "#!/bin/sh\n"
               "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > " +
               part + "\nmv " + part + " '" + arguments + "'\n";
    }

    std::filesystem::path m_path;
    std::filesystem::path m_arguments;
};

// Takes what the standard error box would show.
class RecordingErrorReporter final : public platform::ErrorReporter {
public:
    void showError(const QString& message) override { Messages.append(message); }
    QStringList Messages;

private:
    platform::Replaceable<platform::ErrorReporter>::Override m_use{*this};
};

// Takes the program's message boxes instead of showing them.
class RecordingMessageBox final : public platform::MessageBox {
public:
    void show(const std::string& caption, const std::string& text) override {
        Messages.push_back(caption + ": " + text);
    }
    std::vector<std::string> Messages;

private:
    platform::Replaceable<platform::MessageBox>::Override m_use{*this};
};

} // namespace kestrel::test
