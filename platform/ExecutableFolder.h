#pragma once

#include <string>

namespace kestrel::platform {

// The folder of the running executable, with a trailing separator, as the
// file system names it; empty when the system does not say.
std::string executableFolder();

} // namespace kestrel::platform
