#include "platform/ExecutableFolder.h"
#include "support/CurrentFolder.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kestrel::platform {
namespace {

namespace fs = std::filesystem;

// The folder is the one holding the running program, named in full whatever
// the current folder, so a file name can be put straight after it.
TEST(ExecutableFolder, IsTheRunningProgramsFolderWhateverTheCurrentOne) {
    const std::string here = executableFolder();
    test::CurrentFolder elsewhere(test::tempPath("elsewhere"));
    const std::string folder = executableFolder();
    EXPECT_EQ(folder, here);
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.front(), '/');
    EXPECT_EQ(folder.back(), '/');
    EXPECT_TRUE(fs::equivalent(folder + "platform_tests", "/proc/self/exe"));
}

} // namespace
} // namespace kestrel::platform
