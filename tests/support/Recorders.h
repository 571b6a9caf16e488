#pragma once

#include "platform/ErrorBox.h"
#include "platform/MessageBox.h"
#include "platform/Shell.h"

#include <QString>
#include <QStringList>
#include <string>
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
