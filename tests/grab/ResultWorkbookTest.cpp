#include "grab/ResultWorkbook.h"
#include "platform/Automation.h"
#include "platform/SpreadsheetServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kestrel {
namespace {

using platform::DispatchObject;
using platform::DispatchRef;
using platform::EOleError;
using platform::InvokeKind;
using platform::OleKind;
using platform::OleVariant;

std::string describe(const OleVariant& value) {
    switch (value.kind()) {
    case OleKind::Empty:
        return "empty";
    case OleKind::Boolean:
        return value.asBoolean() ? "true" : "false";
    case OleKind::SmallInt:
        return "i16 " + std::to_string(value.asSmallInt());
    case OleKind::Integer:
        return "i32 " + std::to_string(value.asInteger());
    case OleKind::String:
        return "'" + value.asString() + "'";
    case OleKind::Array: {
        const platform::OleArray& cells = value.asArray();
        std::string text = "array";
        for (std::size_t row = 1; row <= cells.rows(); ++row) {
            text += row == 1 ? " " : "|";
            for (std::size_t column = 1; column <= cells.columns(); ++column)
                text += (column > 1 ? "," : "") + cells.at(row, column).asString();
        }
        return text;
    }
    case OleKind::Dispatch:
        return "object";
    }
    return "?";
}

const char* kindName(InvokeKind kind) {
    switch (kind) {
    case InvokeKind::Method:
        return "call";
    case InvokeKind::PropertyGet:
        return "get";
    case InvokeKind::PropertyPut:
        return "put";
    }
    return "?";
}

// Every call the program makes, on any object of the recording server, in
// order: "<object> <kind> <member>(<arguments>)". The call numbered FailAt
// (from 1) raises instead of answering.
struct Recording {
    std::vector<std::string> Calls;
    int FailAt = 0;
    int Created = 0;
};

class RecordingObject final : public DispatchObject {
public:
    RecordingObject(std::string name, Recording& recording)
        : m_name(std::move(name)), m_recording(recording) {}

    OleVariant invoke(std::string_view member, InvokeKind kind,
                      const std::vector<OleVariant>& arguments) override {
        std::string call = m_name + " " + kindName(kind) + " " + std::string(member) + "(";
        for (std::size_t i = 0; i < arguments.size(); ++i)
            call += (i > 0 ? ", " : "") + describe(arguments[i]);
        m_recording.Calls.push_back(call + ")");
        if (static_cast<int>(m_recording.Calls.size()) == m_recording.FailAt)
            throw EOleError("the server failed at " + std::string(member));
        if (kind == InvokeKind::PropertyPut)
            return {};
        return DispatchRef(std::make_shared<RecordingObject>(std::string(member), m_recording));
    }

private:
    std::string m_name;
    Recording& m_recording;
};

class RecordingServer {
public:
    Recording recording;

private:
    platform::AutomationServerOverride m_use{platform::SpreadsheetProgId, [this] {
                                                 ++recording.Created;
                                                 return std::make_shared<RecordingObject>(
                                                     "application", recording);
                                             }};
};

ResultList listOf(std::initializer_list<std::string_view> entries) {
    ResultList results;
    for (std::string_view entry : entries)
        results.AddResult(entry);
    return results;
}

const std::vector<std::string> FillCalls = {
    "application put Visible(false)",
    "application call Workbooks()",
    "Workbooks call Add(i16 -4167)",
    "application get Workbooks(i32 1)",
    "Workbooks get WorkSheets(i32 1)",
    "WorkSheets get Range('A1', 'B3')",
    "Range put Value(array 10.0.0.1,80|,no-colon|host,8080:extra)",
    "application get Workbooks(i32 1)",
    "Workbooks call SaveAs('/tmp/list.xls')",
};
const std::vector<std::string> EndCalls = {
    "application put DisplayAlerts(false)",
    "application call Quit()",
};

ResultList threeEntries() {
    return listOf({"10.0.0.1:80", "no-colon", "host:8080:extra"});
}

TEST(ResultWorkbook, MakesTheTwelveCallsInOrderWithTheirArguments) {
    RecordingServer server;
    SaveResultListToWorkbook(threeEntries(), "/tmp/list.xls");
    std::vector<std::string> expected = FillCalls;
    expected.insert(expected.end(), EndCalls.begin(), EndCalls.end());
    EXPECT_EQ(server.recording.Calls, expected);
    EXPECT_EQ(server.recording.Created, 1);
}

TEST(ResultWorkbook, WithoutAFileNameTheServerIsShownAndLeftToTheUser) {
    RecordingServer server;
    SaveResultListToWorkbook(threeEntries(), "");
    std::vector<std::string> expected(FillCalls.begin(), FillCalls.end() - 2);
    expected.front() = "application put Visible(true)";
    EXPECT_EQ(server.recording.Calls, expected);
}

// Whatever call fails, a hidden server is still told to end, and the call's
// own error is the one the user sees. A failed save is told too: the list
// would otherwise be lost without a word.
TEST(ResultWorkbook, AFailingCallEndsTheServerAndIsRaised) {
    for (int failAt = 1; failAt <= static_cast<int>(FillCalls.size()); ++failAt) {
        SCOPED_TRACE(FillCalls[static_cast<std::size_t>(failAt - 1)]);
        RecordingServer server;
        server.recording.FailAt = failAt;
        EXPECT_THROW(SaveResultListToWorkbook(threeEntries(), "/tmp/list.xls"), EOleError);
        std::vector<std::string> expected(FillCalls.begin(), FillCalls.begin() + failAt);
        expected.insert(expected.end(), EndCalls.begin(), EndCalls.end());
        EXPECT_EQ(server.recording.Calls, expected);
    }
}

TEST(ResultWorkbook, AFailureWhileEndingIsRaisedWhenNothingElseWent) {
    RecordingServer server;
    server.recording.FailAt = static_cast<int>(FillCalls.size()) + 2; // Quit
    EXPECT_THROW(SaveResultListToWorkbook(threeEntries(), "/tmp/list.xls"), EOleError);
}

TEST(ResultWorkbook, AnEmptyListMakesNoServer) {
    RecordingServer server;
    SaveResultListToWorkbook(ResultList(), "/tmp/list.xls");
    EXPECT_EQ(server.recording.Created, 0);
    EXPECT_TRUE(server.recording.Calls.empty());
}

TEST(ResultWorkbook, NoServerIsAFailedObjectCreationNamingTheClass) {
    platform::AutomationServerOverride none(platform::SpreadsheetProgId);
    try {
        SaveResultListToWorkbook(threeEntries(), "/tmp/list.xls");
        FAIL() << "no error";
    } catch (const EOleError& error) {
        EXPECT_NE(std::string(error.what()).find(platform::SpreadsheetProgId), std::string::npos)
            << error.what();
    }
}

TEST(ResultWorkbook, CellNamesAreAColumnLetterAndARowNumber) {
    EXPECT_EQ(CellName(1, 1), "A1");
    EXPECT_EQ(CellName(100000, 2), "B100000");
    EXPECT_EQ(CellName(7, 26), "Z7");
}

} // namespace
} // namespace kestrel
