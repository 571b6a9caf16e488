#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>

namespace kestrel {

// The program being uninstalled: its executable, which the clean-up script
// removes once `Process` has ended.
struct UninstallTarget {
    std::filesystem::path Executable;
    pid_t Process;
};

// How long the clean-up script waits for the process to end before it
// gives up and leaves the executable: a bound, so that a process that never
// ends (or a number the system gave to another process) cannot keep the
// script running for ever.
inline constexpr int CleanupWaitSeconds = 60;

// The clean-up script's text: wait for the process to end, remove the
// executable, then remove the script itself.
std::string cleanupScript(const UninstallTarget& target, const std::filesystem::path& script);

// Removes the installation silently: the settings' key in both hives, the
// menu group, the first desktop link to the program, and, through a
// clean-up script started detached, the executable. Raises
// std::runtime_error when the script cannot be written.
void UninstallProgram(const UninstallTarget& target);

} // namespace kestrel
