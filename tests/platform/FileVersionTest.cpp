/*
 * Checks that FileVersion packs its four parts into two 32-bit words, and that executableVersion
 * agrees with the version text the build defines, or gives nothing when the build defines none.
 */
#include "platform/FileVersion.h"

#include <gtest/gtest.h>
#include <string>

namespace kestrel::platform {
namespace {

TEST(FileVersion, PacksFourPartsIntoTwoWords) {
    FileVersion version = FileVersion::fromParts(1, 2, 3, 4);
    // Major 1 goes to the high 16 bits and minor 2 to the low 16 bits, giving 0x00010002; release
    // and build fill the second word the same way.
    EXPECT_EQ(version.MostSignificant, 0x0001'0002u);
    EXPECT_EQ(version.LeastSignificant, 0x0003'0004u);

    // 65535 is the largest part 16 bits can hold, and the zeros between full parts show that no
    // part spills into its neighbour.
    FileVersion largest = FileVersion::fromParts(65535, 0, 65535, 1);
    EXPECT_EQ(largest.major(), 65535);
    EXPECT_EQ(largest.minor(), 0);
    EXPECT_EQ(largest.release(), 65535);
    EXPECT_EQ(largest.build(), 1);
}

TEST(FileVersion, TheExecutablesVersionComesFromTheBuild) {
    std::optional<FileVersion> version = executableVersion();
    if (!KESTREL_HAS_VERSION) {
        EXPECT_FALSE(version);
        return;
    }
    ASSERT_TRUE(version);
    // The four parts are joined with dots in the same order, so a wrong order or a swapped word
    // fails the comparison with KESTREL_VERSION_TEXT.
    std::string text = std::to_string(version->major()) + "." + std::to_string(version->minor()) +
                       "." + std::to_string(version->release()) + "." +
                       std::to_string(version->build());
    EXPECT_EQ(text, KESTREL_VERSION_TEXT);
}

} // namespace
} // namespace kestrel::platform
