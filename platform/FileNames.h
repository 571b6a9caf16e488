#pragma once

// The Linux names of the files that Windows knows under other names: one place,
// so the program and its installer agree on them.

namespace kestrel::platform {

// The help, one HTML file beside the executable.
inline constexpr const char* HelpFileName = "Kestrel.html";

// The companion checker's executable, in the folder its own key names.
inline constexpr const char* CheckerExecutable = "peregrine";

} // namespace kestrel::platform
