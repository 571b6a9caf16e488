/*
 * Tests for the "Excel.Application" automation object, driven through getProperty, putProperty and
 * callMethod. Each saved workbook is read back by an external openpyxl script, and its JSON output
 * is compared with the rows expected. The ListExport fixture splits an export into fill, save,
 * quit and release, and exportTo runs them in that order. m_excel and m_sheet hold the only
 * references the tests keep. Dropping them in release is the point at which a shown, unsaved
 * workbook is written to a temporary file and opened through the shell.
 */
#include "support/CurrentFolder.h"
#include "support/Files.h"
#include "support/Recorders.h"
#include "support/ShellCommand.h"

#include "platform/Automation.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace kestrel::platform {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The template value of a new workbook with one worksheet.
constexpr std::int16_t OneWorksheet = -4167;

// The rows the list makes: column 1 the text before an entry's first ":",
// column 2 the rest; an entry without one lands whole in column 2.
OleArray splitEntries(const std::vector<std::string>& entries) {
    // OleArray cells are addressed from 1, with one row per entry and two columns.
    OleArray rows(entries.size(), 2);
    for (std::size_t row = 1; row <= entries.size(); ++row) {
        const std::string& entry = entries[row - 1];
        // Only the first colon splits. "host:80:extra" has its colon at 4 and gives "host" and
        // "80:extra".
        std::size_t colon = entry.find(':');
        // The empty text for an entry without a colon reads back as an empty cell, which
        // expectedSheet writes as nullptr.
        rows.at(row, 1) = colon == std::string::npos ? std::string() : entry.substr(0, colon);
        rows.at(row, 2) = colon == std::string::npos ? entry : entry.substr(colon + 1);
    }
    return rows;
}

// The workbook's sheets as an independent reader (openpyxl) sees them. Debian's
// own interpreter is named, as the reader is a Debian package and the python3
// first on PATH may be another installation without it.
json readWorkbook(const fs::path& file) {
    test::CommandOutcome read = test::runShellCommand(
        "/usr/bin/python3 '" KESTREL_WORKBOOK_READER "' '" + file.string() + "'");
    // A failed read throws with the file name, so the test does not fail later with a JSON parse
    // error.
    if (read.exitCode != 0)
        throw std::runtime_error("openpyxl cannot read " + file.string());
    return json::parse(read.output);
}

// The rows of a single sheet, each as [column A, column B] in UTF-8.
json expectedSheet(const std::vector<std::pair<const char*, const char*>>& rows) {
    json sheet = json::array();
    for (const auto& [a, b] : rows)
        sheet.push_back({a == nullptr ? json() : json(a), b});
    // The reader's output is expected to hold one sheet, titled "Sheet1".
    return {{"sheets", {{{"title", "Sheet1"}, {"rows", sheet}}}}};
}

// The automation calls of a list export, one by one in their order, so that a
// test can stop anywhere or add its own.
class ListExport : public ::testing::Test {
protected:
    // Creates the server, shown or not, and puts the entries into the first
    // sheet of a new workbook.
    void fill(const std::vector<std::string>& entries, bool visible) {
        m_excel = CreateOleObject("Excel.Application");
        putProperty(*m_excel, "Visible", visible);
        DispatchRef workbooks = callMethod(*m_excel, "Workbooks").asDispatch();
        callMethod(*workbooks, "Add", {OneWorksheet});
        // Workbooks are indexed from 1, so index 1 is the workbook just added.
        DispatchRef workbook = getProperty(*m_excel, "Workbooks", {std::int32_t{1}}).asDispatch();
        m_sheet = getProperty(*workbook, "WorkSheets", {std::int32_t{1}}).asDispatch();
        // For three entries this gives "B3", so the range A1:B3 matches the 3×2 array from
        // splitEntries.
        std::string lastCell = "B" + std::to_string(entries.size());
        DispatchRef range = getProperty(*m_sheet, "Range", {"A1", lastCell}).asDispatch();
        putProperty(*range, "Value", splitEntries(entries));
    }

    void save(const std::string& fileName) {
        DispatchRef workbook = getProperty(*m_excel, "Workbooks", {std::int32_t{1}}).asDispatch();
        callMethod(*workbook, "SaveAs", {fileName});
    }

    void quit() {
        putProperty(*m_excel, "DisplayAlerts", false);
        callMethod(*m_excel, "Quit");
    }

    void release() {
        // This is where a shown, unsaved workbook gets written and opened (see
        // ShownAndLeftUnsavedItOpensATemporaryWorkbook).
        m_excel.reset();
        m_sheet.reset();
    }

    void exportTo(const std::string& fileName, const std::vector<std::string>& entries) {
        fill(entries, false);
        save(fileName);
        quit();
        release();
    }

    // Lists only the .xlsx files directly inside the system temp folder. The tests use it to check
    // what was left behind.
    static std::vector<fs::path> temporaryWorkbooks() {
        std::vector<fs::path> found;
        for (const fs::directory_entry& entry : fs::directory_iterator(fs::temp_directory_path()))
            if (entry.path().extension() == ".xlsx")
                found.push_back(entry.path());
        return found;
    }

    DispatchRef m_excel;
    DispatchRef m_sheet;
};

TEST_F(ListExport, WritesEachEntrySplitAtItsFirstColonAsTextInColumnsAAndB) {
    fs::path file = test::tempPath("list.xlsx");
    // The single-byte entry is expected back as UTF-8. ":0001" keeps its leading zeros because it
    // is stored as text.
    exportTo(file.string(), {"10.0.0.1:8080", "no-colon-here", "host:80:extra",
                             "\xEF\xF0\xEE\xEA\xF1\xE8.\xF0\xF4:3128", ":0001"});

    EXPECT_EQ(readWorkbook(file), expectedSheet({{"10.0.0.1", "8080"},
                                                 {nullptr, "no-colon-here"},
                                                 {"host", "80:extra"},
                                                 {"прокси.рф", "3128"},
                                                 {nullptr, "0001"}}));
}

TEST_F(ListExport, WritesAHundredThousandRows) {
    std::vector<std::string> entries;
    json rows = json::array();
    for (int i = 0; i < 100000; ++i) {
        std::string host = "10." + std::to_string(i / 65536) + "." + std::to_string(i / 256 % 256) +
                           "." + std::to_string(i % 256);
        std::string port = std::to_string(1024 + i % 60000);
        entries.push_back(host + ":" + port);
        rows.push_back({host, port});
    }
    fs::path file = test::tempPath("large.xlsx");
    exportTo(file.string(), entries);

    json sheets = readWorkbook(file)["sheets"];
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_EQ(sheets[0]["rows"].size(), 100000u);
    // Compared with == so that a failure does not print both 100000-row arrays.
    EXPECT_TRUE(sheets[0]["rows"] == rows);
}

TEST_F(ListExport, AnXlsNameGetsTheSameWorkbook) {
    const std::vector<std::string> entries = {"a.example:1", "b.example:2"};
    fs::path xlsx = test::tempPath("list.xlsx");
    fs::path xls = test::tempPath("list.xls");
    exportTo(xlsx.string(), entries);
    exportTo(xls.string(), entries);

    // The .xls file begins with the same four bytes the .xlsx format starts with.
    EXPECT_EQ(test::fileBytes(xls).substr(0, 4), std::string("PK\x03\x04", 4));
    EXPECT_EQ(readWorkbook(xls), readWorkbook(xlsx));
}

TEST_F(ListExport, ARelativeNameIsInTheCurrentFolder) {
    fs::path folder = test::tempPath("current");
    {
        // The current folder is changed only inside this block and restored when it ends, before
        // the file is read.
        test::CurrentFolder current(folder);
        exportTo("relative.xlsx", {"c.example:3"});
    }
    EXPECT_EQ(readWorkbook(folder / "relative.xlsx"), expectedSheet({{"c.example", "3"}}));
}

TEST_F(ListExport, AFileThatCannotBeWrittenRaisesWithTheSystemsReason) {
    fs::create_directories(test::tempPath("folder.xlsx"));
    const std::pair<fs::path, const char*> cases[] = {
        {test::tempPath("missing/list.xlsx"), "No such file or directory"},
        {test::tempPath("folder.xlsx"), "Is a directory"},
    };
    for (const auto& [file, reason] : cases) {
        SCOPED_TRACE(file);
        // Each case fills, quits and releases its own workbook, so the cases do not share a
        // server.
        fill({"d.example:4"}, false);
        try {
            save(file.string());
            ADD_FAILURE() << "no error";
        } catch (const EOleError& error) {
            EXPECT_EQ(std::string(error.what()),
                      "\"SaveAs\": Cannot save the workbook \"" + file.string() + "\": " + reason);
        }
        quit();
        release();
    }
    // The failed save must not have created the missing parent folder.
    EXPECT_FALSE(fs::exists(test::tempPath("missing")));
}

TEST_F(ListExport, ShownAndLeftUnsavedItOpensATemporaryWorkbook) {
    test::RecordingShell shell;
    fill({"e.example:5", "f.example:6"}, true);
    EXPECT_TRUE(shell.Requests.empty());
    release();

    ASSERT_EQ(shell.Requests.size(), 1u);
    EXPECT_EQ(shell.Requests[0].Verb, "open");
    fs::path opened = shell.Requests[0].File;
    EXPECT_EQ(opened.parent_path(), fs::temp_directory_path());
    // "Kestrel-", six letters or digits, ".xlsx".
    const std::string name = opened.filename().string();
    // 8 characters for "Kestrel-", 6 random ones and 5 for ".xlsx" make 19.
    ASSERT_EQ(name.size(), 19u) << name;
    EXPECT_TRUE(name.starts_with("Kestrel-") && name.ends_with(".xlsx")) << name;
    // Characters 8 to 13 are the random part.
    EXPECT_TRUE(std::all_of(name.begin() + 8, name.begin() + 14, [](char c) {
        return std::isalnum(static_cast<unsigned char>(c));
    })) << name;
    EXPECT_EQ(readWorkbook(opened), expectedSheet({{"e.example", "5"}, {"f.example", "6"}}));
}

TEST_F(ListExport, HiddenOrEndedItWritesAndOpensNothingOnRelease) {
    test::RecordingShell shell;
    fill({"g.example:7"}, false);
    // A hidden workbook that is released writes nothing.
    release();
    fill({"h.example:8"}, true);
    quit();
    // After Quit the server refuses to save, and the later release opens nothing.
    EXPECT_THROW(save(test::tempPath("after-quit.xlsx").string()), EOleError);
    release();

    EXPECT_TRUE(shell.Requests.empty());
    EXPECT_TRUE(temporaryWorkbooks().empty());
}

TEST_F(ListExport, ShownAndSavedItOpensNothingMore) {
    test::RecordingShell shell;
    fill({"i.example:9"}, true);
    save(test::tempPath("saved.xlsx").string());
    release();

    EXPECT_TRUE(shell.Requests.empty());
    // Only the saved file is in the temp folder, so no temporary copy was written.
    EXPECT_EQ(temporaryWorkbooks(), std::vector<fs::path>{test::tempPath("saved.xlsx")});
}

TEST_F(ListExport, RefusesWhatItCannotDo) {
    fill({"j.example:10"}, false);
    DispatchRef workbooks = callMethod(*m_excel, "Workbooks").asDispatch();
    // A template value other than OneWorksheet is refused and adds no workbook.
    EXPECT_THROW(callMethod(*workbooks, "Add", {std::int16_t{-4109}}), EOleError);
    EXPECT_EQ(getProperty(*workbooks, "Count").asInteger(), 1);
    // Only one workbook exists, so index 2 is refused.
    EXPECT_THROW(getProperty(*m_excel, "Workbooks", {std::int32_t{2}}), EOleError);
    DispatchRef range = getProperty(*m_sheet, "Range", {"A1", "B2"}).asDispatch();
    // A 2×2 range given a 1×2 array is refused.
    EXPECT_THROW(putProperty(*range, "Value", splitEntries({"k.example:11"})), EOleError);
    // Badly formed, out-of-range or combined cell names are each refused.
    for (const char* cell : {"1A", "A0", "XFE1", "A1048577", "A", "", "A1:B2"})
        EXPECT_THROW(getProperty(*m_sheet, "Range", {cell, "B1"}), EOleError) << cell;
}

} // namespace
} // namespace kestrel::platform
