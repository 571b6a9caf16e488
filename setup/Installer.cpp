#include "Installer.h"

#include <iostream>

namespace kestrel {

// This build carries neither the wizard nor the uninstaller yet; saying so is
// better than opening the main window as if the argument had not been given.
namespace {

void reportNoInstaller(const char* argument) {
    std::cerr << "kestrel: this build has no installer, so " << argument << " does nothing\n";
}

} // namespace

void RunInstallWizard(const std::vector<std::string>&) {
    reportNoInstaller("-INSTALL");
}

void RunUninstall() {
    reportNoInstaller("-UNINSTALL");
}

} // namespace kestrel
