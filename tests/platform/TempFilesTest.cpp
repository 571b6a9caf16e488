/*
 * Tests the temporary-file helpers: temporaryFolder takes TMPDIR, or /tmp when it is unset or
 * empty, and always ends the result with one separator. createTemporaryFile builds names from a
 * prefix, eight upper-case hex digits and ".tmp" inside that folder. It creates each file new,
 * empty and readable and writable by the owner only. An optional number source can be injected so
 * tests choose the digits and force collisions. The result carries the name last tried and an
 * errno value, which is zero on success.
 */
#include "support/Files.h"

#include "platform/TempFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrel::platform {
namespace {

namespace fs = std::filesystem;

TEST(TempFiles, TheFolderIsTmpdirOrElseTmpWithATrailingSeparator) {
    // Tmpdir is the value given to TMPDIR, or nullopt to unset it; Folder is the expected result.
    struct Case {
        std::optional<std::string> Tmpdir;
        std::string Folder;
    };
    // A separator is added only when missing, spaces pass through unchanged, and an empty TMPDIR
    // falls back to /tmp just as an unset one does.
    const Case cases[] = {
        {"/var/tmp", "/var/tmp/"},
        {"/var/tmp/", "/var/tmp/"},
        {"/home/user/my temp", "/home/user/my temp/"},
        {"", "/tmp/"},
        {std::nullopt, "/tmp/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Tmpdir.value_or("(unset)"));
        // The last argument 1 overwrites any value left by an earlier case or by the environment.
        if (c.Tmpdir)
            setenv("TMPDIR", c.Tmpdir->c_str(), 1);
        else
            unsetenv("TMPDIR");
        EXPECT_EQ(temporaryFolder(), c.Folder);
    }
}

// The prefix, eight upper-case hexadecimal digits and ".tmp".
bool isTemporaryName(const std::string& name, std::string_view prefix) {
    // For prefix "KS" a valid name is 2 + 8 + 4 = 14 characters, such as "KS0000000A.tmp"; length,
    // prefix and suffix are checked before the digits.
    if (name.size() != prefix.size() + 8 + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - 4, 4, ".tmp") != 0)
        return false;
    const std::string digits = name.substr(prefix.size(), 8);
    return digits.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

TEST(TempFiles, EachCallMakesANewEmptyFileOfTheUsersAlone) {
    const std::string folder = temporaryFolder();
    const TemporaryFile first = createTemporaryFile(folder, "KS");
    const TemporaryFile second = createTemporaryFile(folder, "KS");
    for (const TemporaryFile& made : {first, second}) {
        SCOPED_TRACE(made.Name);
        EXPECT_EQ(made.Error, 0);
        // rfind at position 0 is a starts-with test; it is fatal because the substr below would
        // cut a meaningless name otherwise.
        ASSERT_EQ(made.Name.rfind(folder, 0), 0u);
        EXPECT_TRUE(isTemporaryName(made.Name.substr(folder.size()), "KS"));
        EXPECT_TRUE(fs::is_regular_file(made.Name));
        EXPECT_EQ(fs::file_size(made.Name), 0u);
        // The permissions must be exactly owner read and write, with nothing for group or others.
        EXPECT_EQ(fs::status(made.Name).permissions(),
                  fs::perms::owner_read | fs::perms::owner_write);
    }
    EXPECT_NE(first.Name, second.Name);
}

// A name already taken, by a file or by a link planted to have us write
// elsewhere, is passed over for the next number.
TEST(TempFiles, ANameAlreadyTakenIsNeverTakenOver) {
    const std::string folder = temporaryFolder();
    const fs::path target = test::writeTempFile("target", "someone else's");
    test::writeFile(folder + "KS0000000A.tmp", "kept");
    fs::create_symlink(target, folder + "KS0000000B.tmp");
    // The injected source yields 0xA, then 0xB, then 0xC; the first two names are already taken,
    // so the third is expected.
    std::vector<std::uint32_t> numbers = {0xA, 0xB, 0xC};
    std::size_t next = 0;

    // The lambda replaces the default number source, so the test fixes which names are tried and
    // in what order.
    const TemporaryFile made = createTemporaryFile(folder, "KS", [&] { return numbers[next++]; });
    EXPECT_EQ(made.Error, 0);
    EXPECT_EQ(made.Name, folder + "KS0000000C.tmp");
    // Neither the plain file nor the file behind the link may have been opened for writing or
    // truncated.
    EXPECT_EQ(test::fileBytes(folder + "KS0000000A.tmp"), "kept");
    EXPECT_EQ(test::fileBytes(target), "someone else's");
}

TEST(TempFiles, AFolderThatCannotTakeTheFileGivesTheNameTriedAndTheReason) {
    // A regular file's path with a slash added cannot be a folder (ENOTDIR), and a folder that
    // does not exist gives ENOENT.
    const std::string inFile = test::writeTempFile("file", "").string() + "/";
    const std::string missing = test::tempPath("missing").string() + "/";
    // The generator below always returns 1, so in this folder every try hits the file planted
    // next; the test expects the call to give up with EEXIST.
    const std::string full = temporaryFolder();
    test::writeFile(full + "KS00000001.tmp", "");
    struct Case {
        std::string Folder;
        int Error;
    };
    for (const Case& c : {Case{inFile, ENOTDIR}, Case{missing, ENOENT}, Case{full, EEXIST}}) {
        SCOPED_TRACE(c.Folder);
        const TemporaryFile made = createTemporaryFile(c.Folder, "KS", [] { return 1u; });
        EXPECT_EQ(made.Error, c.Error);
        // Even on failure Name holds the path that was tried, so callers can report it.
        EXPECT_EQ(made.Name, c.Folder + "KS00000001.tmp");
    }
}

} // namespace
} // namespace kestrel::platform
