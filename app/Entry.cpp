/*
 * Starts the windowed program: runKestrel sets up the application and opens the sockets library.
 * The first argument then chooses between the install wizard, the uninstaller and the main window.
 * The sockets scope is held until runKestrel returns, so it covers whichever of them runs.
 */
#include "Entry.h"

#include "net/SocketsLibrary.h"
#include "platform/Blanks.h"
#include "platform/ErrorBox.h"
#include "setup/Installer.h"
#include "ui/FormMain.h"

#include <QIcon>
#include <algorithm>
#include <optional>

namespace kestrel {

std::string normalisedFirstArgument(std::string_view argument) {
    std::string upper(platform::trimBlanks(argument));
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) {
        // Only ASCII letters are raised, so " -install " becomes "-INSTALL" while bytes above 127
        // stay as they are.
        return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    });
    return upper;
}

StartMode startModeFor(const std::vector<std::string>& arguments) {
    if (arguments.empty())
        return StartMode::MainWindow;
    std::string first = normalisedFirstArgument(arguments.front());
    if (first == "-INSTALL")
        return StartMode::Install;
    if (first == "-UNINSTALL")
        return StartMode::Uninstall;
    return StartMode::MainWindow;
}

int runKestrel(int argc, char** argv) {
    platform::GuardedApplication application(argc, argv);
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Kestrel"));
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/kestrel.svg")));

    // Without its sockets library the program cannot work: start-up ends with
    // the library's message.
    std::optional<SocketsScope> sockets;
    platform::runGuarded([&sockets] { sockets.emplace(); });
    if (!sockets)
        return 1;

    // Skipping the program name with min keeps the range valid even when argc is 0.
    std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
    switch (startModeFor(arguments)) {
    case StartMode::Install:
        RunInstallWizard(arguments);
        // After the wizard, the main window opens only when RunAfterInstall is set.
        if (!RunAfterInstall)
            return 0;
        break;
    case StartMode::Uninstall:
        RunUninstall();
        return 0;
    case StartMode::MainWindow:
        break;
    }

    TFormMain form;
    form.show();
    QApplication::exec();
    return 0;
}

} // namespace kestrel
