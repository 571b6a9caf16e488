#pragma once

// The message of a file that cannot be opened or created. It is kept word for
// word as users know it, spelling included: change none of it. The settings
// store's own messages follow it.

#include <cstddef>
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

// The settings store's own messages, which its callers pass on or print.
// A settings file the store will not read: not a regular file (a device or a
// FIFO in its place, or a link to one), or over the store's size limit; and
// one it will not write, as it would not read it back.
inline constexpr const char* StoreFileCannot = "cannot ";
inline constexpr const char* StoreFileReadAction = "read";
inline constexpr const char* StoreFileWriteAction = "write";
inline constexpr const char* StoreFileName = " the settings file ";
inline constexpr const char* StoreFileNotRegular = ": it is not a regular file";
inline constexpr const char* StoreFileTooLarge = ": it is larger than ";
inline constexpr const char* StoreFileWouldBeTooLarge = ": it would be larger than ";
inline constexpr const char* StoreFileLimit = " MiB, the most a settings file may hold";

// "cannot <action> the settings file <file>: <why>".
inline std::string storeFileMessage(std::string_view action, std::string_view file,
                                    std::string_view why) {
    return std::string(StoreFileCannot)
        .append(action)
        .append(StoreFileName)
        .append(file)
        .append(why);
}

inline std::string storeFileNotRegularMessage(std::string_view file) {
    return storeFileMessage(StoreFileReadAction, file, StoreFileNotRegular);
}

inline std::string storeFileTooLargeMessage(std::string_view file, std::size_t limitMiB) {
    return storeFileMessage(
        StoreFileReadAction, file,
        std::string(StoreFileTooLarge).append(std::to_string(limitMiB)).append(StoreFileLimit));
}

inline std::string storeFileWouldBeTooLargeMessage(std::string_view file, std::size_t limitMiB) {
    return storeFileMessage(StoreFileWriteAction, file,
                            std::string(StoreFileWouldBeTooLarge)
                                .append(std::to_string(limitMiB))
                                .append(StoreFileLimit));
}

// The line said, after the program's name, while the store waits for another
// program to release its lock, and the error once it has waited its limit.
inline constexpr const char* StoreLockWaitStart = ": waiting for the settings store's lock ";
inline constexpr const char* StoreLockWaitEnd = ", which another program holds (for up to ";
inline constexpr const char* StoreLockTimeoutStart = "the settings store's lock ";
inline constexpr const char* StoreLockTimeoutEnd = " is still held by another program after ";
inline constexpr const char* StoreLockSeconds = " s";

inline std::string storeLockWaitMessage(std::string_view program, std::string_view lockFile,
                                        int limitSeconds) {
    return std::string(program)
        .append(StoreLockWaitStart)
        .append(lockFile)
        .append(StoreLockWaitEnd)
        .append(std::to_string(limitSeconds))
        .append(StoreLockSeconds)
        .append(")");
}

inline std::string storeLockTimeoutMessage(std::string_view lockFile, int limitSeconds) {
    return std::string(StoreLockTimeoutStart)
        .append(lockFile)
        .append(StoreLockTimeoutEnd)
        .append(std::to_string(limitSeconds))
        .append(StoreLockSeconds);
}

} // namespace kestrel::platform
