/*
 * Builds a fresh temporary tree for each test and points HOME, the XDG folders, TMPDIR and
 * KESTREL_REGISTRY_DIR into it. On destruction it puts each variable back and deletes the tree. A
 * Google Test listener creates one at every test start and destroys it at the test's end.
 */
#include "TempEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

namespace kestrel::test {
namespace {

std::filesystem::path makeTemporaryFolder() {
    // mkdtemp overwrites the XXXXXX in place, so the pattern string becomes the path of the folder
    // it made.
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrel-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary folder for the test");
    return pattern;
}

} // namespace

TempEnvironment::TempEnvironment() : m_root(makeTemporaryFolder()) {
    for (const char* folder : {"home", "config", "data", "cache", "runtime", "tmp", "registry"})
        std::filesystem::create_directories(m_root / folder);
    std::filesystem::permissions(m_root / "runtime", std::filesystem::perms::owner_all);
    set("HOME", m_root / "home");
    set("XDG_CONFIG_HOME", m_root / "config");
    set("XDG_DATA_HOME", m_root / "data");
    set("XDG_CACHE_HOME", m_root / "cache");
    set("XDG_RUNTIME_DIR", m_root / "runtime");
    set("KESTREL_REGISTRY_DIR", m_root / "registry");
    set("TMPDIR", m_root / "tmp");
}

TempEnvironment::~TempEnvironment() {
    for (const auto& [name, value] : m_saved) {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
    // Removal errors are swallowed so the destructor never throws.
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
}

void TempEnvironment::set(const char* name, const std::filesystem::path& value) {
    const char* old = std::getenv(name);
    // emplace keeps the first entry for a name, so the value from before this object is the one
    // that gets restored.
    m_saved.emplace(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
    setenv(name, value.c_str(), 1);
}

namespace {

class PerTestEnvironment : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        m_environment = std::make_unique<TempEnvironment>();
    }
    // Resetting at each end restores the variables between tests, so no test sees the previous
    // one's folders.
    void OnTestEnd(const ::testing::TestInfo&) override { m_environment.reset(); }

    std::unique_ptr<TempEnvironment> m_environment;
};

} // namespace

void installTempEnvironmentPerTest() {
    ::testing::UnitTest::GetInstance()->listeners().Append(new PerTestEnvironment);
}

} // namespace kestrel::test
