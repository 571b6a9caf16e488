#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kestrel::platform {

// The user's temporary folder, $TMPDIR or else /tmp, with a trailing
// separator. Whether it exists is for its users to find out.
std::string temporaryFolder();

// The extension of the files createTemporaryFile makes.
inline constexpr std::string_view TemporaryExtension = ".tmp";

// What createTemporaryFile made: the file's full name, or, when Error is an
// errno value, the name it could not create.
struct TemporaryFile {
    std::string Name;
    int Error = 0;
};

// A new, empty file of the user's alone in `folder` (named with its trailing
// separator), its name the prefix, a unique number in eight hexadecimal
// digits and ".tmp". It is created exclusively, so a file already there, or a
// link planted under the name, is never taken over: another number is tried
// instead, up to a thousand of them.
TemporaryFile createTemporaryFile(const std::string& folder, std::string_view prefix);

// The same with the unique numbers drawn from `uniqueNumber` rather than at
// random, so that a test can name files that are already there.
TemporaryFile createTemporaryFile(const std::string& folder, std::string_view prefix,
                                  const std::function<std::uint32_t()>& uniqueNumber);

} // namespace kestrel::platform
