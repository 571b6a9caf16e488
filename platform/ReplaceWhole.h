#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace kestrel::platform {

// The suffix of the temporary files replaceWhole writes beside a file, after
// the file's own name; a writer that died leaves one behind.
inline constexpr std::string_view ReplacementSuffix = ".tmp-";

// Replaces the file with `bytes` so that any reader, even after a crash or a
// full disk, finds the old file whole or the new one whole: writes
// "<file>.tmp-<pid>-<n>" beside it (created exclusively, mode `exactMode`
// when given, else 0666 less the umask), flushes it, renames it over the file
// and flushes the folder. On failure the old file is left as it was and the
// temporary one removed. 0, or the errno value of what failed.
int replaceWhole(const std::filesystem::path& file, std::string_view bytes,
                 std::optional<mode_t> exactMode = std::nullopt);

// Writes a file that a program saves: a regular file, or a new one, is
// replaced whole as replaceWhole does; a device or a FIFO (/dev/stdout, say)
// has no old contents to keep, and a file renamed over it would take its
// name from it, so it is written in place. 0, or the errno value of what
// failed.
int writeWhole(const std::filesystem::path& file, std::string_view bytes);

// writeWhole, raising a failure as the error that names the file it could
// not create and why.
void saveWhole(const std::string& file, std::string_view bytes);

// The same, asking `approve` about the written file before it takes the
// file's place: when it says no, the old file stays as it was, the temporary
// one goes, and the result is ECANCELED.
int replaceWholeIf(const std::filesystem::path& file, std::string_view bytes,
                   const std::function<bool(const std::filesystem::path& written)>& approve);

} // namespace kestrel::platform
