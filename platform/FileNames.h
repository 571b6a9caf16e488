#pragma once

// The Linux names of the files that Windows knows under other names: one place,
// so the program and its installer agree on them.

namespace kestrel::platform {

// The program's own executable.
inline constexpr const char* ExecutableName = "kestrel";

// The help, one HTML file beside the executable.
inline constexpr const char* HelpFileName = "Kestrel.html";

// The companion checker's executable, in the folder its own key names.
inline constexpr const char* CheckerExecutable = "peregrine";

// The uninstaller's clean-up script, in the temporary folder.
inline constexpr const char* CleanupScriptName = "delks.sh";

// What a shell link's file name ends in: a link is a desktop entry.
inline constexpr const char* ShellLinkExtension = ".desktop";

} // namespace kestrel::platform
