#include "Installer.h"

#include "FormInstall.h"
#include "Uninstallation.h"

#include <iostream>
#include <stdexcept>
#include <unistd.h>

namespace kestrel {

void RunInstallWizard(const std::vector<std::string>& arguments) {
    TFormInstall form(arguments.size() > 1 ? arguments[1] : std::string());
    form.exec();
}

// Nothing is shown: the uninstaller asks nothing and reports nothing, except
// a script it could not write, which would leave the executable behind.
void RunUninstall() {
    try {
        UninstallProgram({std::filesystem::read_symlink("/proc/self/exe"), getpid()});
    } catch (const std::exception& error) {
        std::cerr << "kestrel: " << error.what() << '\n';
    }
}

} // namespace kestrel
