#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrel {

enum class StartMode { MainWindow, Install, Uninstall };

// The first argument in upper case, without the characters of code 32 or
// below at either end.
std::string normalisedFirstArgument(std::string_view argument);

// What the command line asks for; only its first argument (after the program
// name) decides, and one that is no keyword starts the main window.
StartMode startModeFor(const std::vector<std::string>& arguments);

// The whole program: the wizard, the uninstaller or the main window.
int runKestrel(int argc, char** argv);

} // namespace kestrel
