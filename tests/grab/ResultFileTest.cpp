#include "grab/ResultFile.h"
#include "platform/FileMessages.h"
#include "support/CurrentFolder.h"
#include "support/FileSizeLimit.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <thread>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include <unistd.h>

namespace kestrel {
namespace {

namespace fs = std::filesystem;

ResultList listOf(std::initializer_list<std::string_view> entries) {
    ResultList results;
    for (std::string_view entry : entries)
        results.AddResult(entry);
    return results;
}

// The files of the test's temporary folder, so that a test sees what a save
// left beside its file.
std::vector<std::string> filesBeside() {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(test::tempPath("")))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string messageOf(const ResultList& results, const std::string& fileName) {
    try {
        SaveResultListText(results, fileName);
    } catch (const std::exception& error) {
        return error.what();
    }
    return "<no error>";
}

TEST(ResultFile, HoldsEachEntryInListOrderWithCrLfAndNothingElse) {
    struct Case {
        const char* Name;
        ResultList Results;
        std::string Bytes;
    };
    const Case cases[] = {
        {"empty", listOf({}), ""},
        {"three", listOf({"10.0.0.1:80", "proxy.example:8080", "10.0.0.2:3128"}),
         "10.0.0.1:80\r\nproxy.example:8080\r\n10.0.0.2:3128\r\n"},
        {"windows-1251 kept as bytes", listOf({"\xEF\xF0\xEE\xEA\xF1\xE8:1", "no-colon"}),
         "\xEF\xF0\xEE\xEA\xF1\xE8:1\r\nno-colon\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const fs::path file = test::tempPath("list.txt");
        SaveResultListText(c.Results, file.string());
        EXPECT_EQ(test::fileBytes(file), c.Bytes);
        EXPECT_EQ(ResultListText(c.Results), c.Bytes);
    }
    EXPECT_EQ(filesBeside(), std::vector<std::string>({"list.txt"}));
}

TEST(ResultFile, AFileThatCannotBeMadeIsReportedAndNothingIsWritten) {
    const fs::path inMissingFolder = test::tempPath("no-such-folder") / "list.txt";
    EXPECT_EQ(messageOf(listOf({"10.0.0.1:80"}), inMissingFolder.string()),
              platform::fileErrorMessage(platform::FileCreateAction, inMissingFolder.string(),
                                         std::strerror(ENOENT)));
    const fs::path aFolder = test::tempPath("a-folder");
    fs::create_directories(aFolder);
    EXPECT_EQ(messageOf(listOf({"10.0.0.1:80"}), aFolder.string()),
              platform::fileErrorMessage(platform::FileCreateAction, aFolder.string(),
                                         std::strerror(EISDIR)));
    EXPECT_EQ(filesBeside(), std::vector<std::string>({"a-folder"}));
}

TEST(ResultFile, AReplaceThatFailsHalfWayLeavesTheOldListWhole) {
    const fs::path file = test::tempPath("list.txt");
    SaveResultListText(listOf({"10.0.0.1:80"}), file.string());
    ResultList longer;
    for (int i = 0; i < 1000; ++i)
        longer.AddResult("10.0.0." + std::to_string(i) + ":8080");
    std::string message;
    {
        test::FileSizeLimit full(100);
        message = messageOf(longer, file.string());
    }
    EXPECT_EQ(message, platform::fileErrorMessage(platform::FileCreateAction, file.string(),
                                                  std::strerror(EFBIG)));
    EXPECT_EQ(test::fileBytes(file), "10.0.0.1:80\r\n");
    EXPECT_EQ(filesBeside(), std::vector<std::string>({"list.txt"}));
}

// A device or a FIFO is written in place: renaming a file over /dev/null, as
// root may, would put a plain file where the device was.
TEST(ResultFile, ADeviceOrAPipeIsWrittenInPlaceNeverReplaced) {
    ResultList results;
    const std::string_view entries[] = {"10.0.0.1:80"};
    results.AddResults(entries);
    SaveResultListText(results, "/dev/null");
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));

    const std::filesystem::path pipe = test::tempPath("list.pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::string read;
    std::thread reader([&] { read = test::fileBytes(pipe); });
    SaveResultListText(results, pipe.string());
    reader.join();
    EXPECT_EQ(read, "10.0.0.1:80\r\n");
    EXPECT_TRUE(std::filesystem::is_fifo(pipe));
}

TEST(ResultFile, ARelativeNameIsInTheCurrentFolder) {
    {
        test::CurrentFolder elsewhere(test::tempPath("elsewhere"));
        SaveResultListText(listOf({"10.0.0.1:80"}), "relative.txt");
    }
    EXPECT_EQ(test::fileBytes(test::tempPath("elsewhere") / "relative.txt"), "10.0.0.1:80\r\n");
}

} // namespace
} // namespace kestrel
