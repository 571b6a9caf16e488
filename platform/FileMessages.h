#pragma once

// The message of a file that cannot be opened or created. It is kept word for
// word as users know it, spelling included: change none of it.

#include <string>
#include <string_view>

namespace kestrel::platform {

// "Cannot <action> file "<name>". <reason>": the action is one of these.
inline constexpr const char* FileErrorStart = "Cannot ";
inline constexpr const char* FileOpenAction = "open";
inline constexpr const char* FileCreateAction = "create";
inline constexpr const char* FileErrorName = " file \"";
inline constexpr const char* FileErrorReason = "\". ";

inline std::string fileErrorMessage(std::string_view action, std::string_view fileName,
                                    std::string_view reason) {
    return std::string(FileErrorStart)
        .append(action)
        .append(FileErrorName)
        .append(fileName)
        .append(FileErrorReason)
        .append(reason);
}

} // namespace kestrel::platform
