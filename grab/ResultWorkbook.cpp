#include "ResultWorkbook.h"

#include "platform/Automation.h"
#include "platform/SpreadsheetServer.h"

#include <exception>
#include <utility>

namespace kestrel {

using platform::callMethod;
using platform::DispatchRef;
using platform::getProperty;
using platform::OleArray;
using platform::OleVariant;
using platform::putProperty;

namespace {

// The template of a new workbook with one worksheet.
constexpr std::int16_t OneSheetWorkbook = -4167;

// Rows 1 to n, columns 1 to 2: each entry split at its first ":", which
// belongs to neither side; without one, column 1 is empty.
OleArray cellsOf(const ResultList& results) {
    OleArray cells(results.count(), 2);
    for (std::size_t row = 1; row <= results.count(); ++row) {
        const std::string& entry = results.at(row - 1);
        std::size_t colon = entry.find(':');
        bool split = colon != std::string::npos;
        cells.at(row, 1) = split ? entry.substr(0, colon) : std::string();
        cells.at(row, 2) = split ? entry.substr(colon + 1) : entry;
    }
    return cells;
}

OleVariant first() {
    return std::int32_t{1};
}

// The calls that fill the first sheet of a new workbook and, with a file
// name, save the workbook there.
void fillWorkbook(platform::DispatchObject& application, OleArray cells,
                  const std::string& fileName) {
    putProperty(application, "Visible", fileName.empty());
    callMethod(*callMethod(application, "Workbooks").asDispatch(), "Add", {OneSheetWorkbook});
    DispatchRef workbook = getProperty(application, "Workbooks", {first()}).asDispatch();
    DispatchRef sheet = getProperty(*workbook, "WorkSheets", {first()}).asDispatch();
    const int rows = static_cast<int>(cells.rows());
    DispatchRef range =
        getProperty(*sheet, "Range", {CellName(1, 1), CellName(rows, 2)}).asDispatch();
    putProperty(*range, "Value", std::move(cells));
    if (!fileName.empty())
        callMethod(*getProperty(application, "Workbooks", {first()}).asDispatch(), "SaveAs",
                   {fileName});
}

// With a file name the server was kept hidden: it is told to end without
// asking about the workbook. Without one it stays for the user.
void endServer(platform::DispatchObject& application, const std::string& fileName) {
    if (fileName.empty())
        return;
    putProperty(application, "DisplayAlerts", false);
    callMethod(application, "Quit");
}

} // namespace

std::string CellName(int row, int column) {
    return static_cast<char>('A' + column - 1) + std::to_string(row);
}

void SaveResultListToWorkbook(const ResultList& results, const std::string& fileName) {
    if (results.count() == 0)
        return;
    OleArray cells = cellsOf(results);
    DispatchRef application = platform::CreateOleObject(platform::SpreadsheetProgId);
    try {
        fillWorkbook(*application, std::move(cells), fileName);
    } catch (...) {
        // The error that ended the filling is the one to tell.
        try {
            endServer(*application, fileName);
        } catch (const std::exception&) {
        }
        throw;
    }
    endServer(*application, fileName);
}

} // namespace kestrel
