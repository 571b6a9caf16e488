/*
 * Reads the /proc/self/exe link; any error gives an empty string.
 */
#include "ExecutableFolder.h"

#include <filesystem>
#include <system_error>

namespace kestrel::platform {

std::string executableFolder() {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return {};
    // Appending an empty element adds the trailing separator: /opt/app/kestrel gives /opt/app/.
    return (executable.parent_path() / "").string();
}

} // namespace kestrel::platform
