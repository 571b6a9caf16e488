#pragma once

#include <string>
#include <vector>

namespace kestrel {

// Set by the install wizard when the user asks to run the program after
// installing; the entry reads it once the wizard has closed.
inline bool RunAfterInstall = false;

// Shows the install wizard; `arguments` are the command line's, after the program name.
void RunInstallWizard(const std::vector<std::string>& arguments);

// Removes the installation.
void RunUninstall();

} // namespace kestrel
