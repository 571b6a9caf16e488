#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace kestrel::test {

// A fresh temporary folder that stands in for the user's: the settings store,
// the XDG folders, HOME and TMPDIR all point into it until it goes away.
class TempEnvironment {
public:
    TempEnvironment();
    ~TempEnvironment();
    TempEnvironment(const TempEnvironment&) = delete;
    TempEnvironment& operator=(const TempEnvironment&) = delete;

    const std::filesystem::path& root() const { return m_root; }

private:
    void set(const char* name, const std::filesystem::path& value);

    std::filesystem::path m_root;
    std::map<std::string, std::optional<std::string>> m_saved;
};

// Gives every test of the program its own TempEnvironment.
void installTempEnvironmentPerTest();

} // namespace kestrel::test
