/*
 * Implements a scriptable spreadsheet server as a tree of dispatch objects. The application hands
 * out the workbooks collection, which adds workbooks; workbooks hand out worksheets, and
 * worksheets hand out ranges whose Value writes cells. Every object holds the same shared
 * SpreadsheetSession, so the session lives while any object does, and a Quit through one is seen
 * by all. Each object registers its members as lambdas in its constructor. Range writes go into
 * the shared OpenWorkbook and mark it unsaved, while SaveAs writes it out and clears the mark.
 */
#include "SpreadsheetServer.h"

#include "CellReference.h"
#include "Codepage.h"
#include "DispatchMembers.h"
#include "SpreadsheetSession.h"

#include <algorithm>

namespace kestrel::platform {
namespace {

using Arguments = DispatchMembers::Arguments;
using Session = std::shared_ptr<SpreadsheetSession>;

// The template of Workbooks.Add that gives a workbook of one worksheet.
constexpr std::int32_t OneWorksheetTemplate = -4167;

// The longest text a cell holds, in characters (one byte each in windows-1251).
constexpr std::size_t MaxCellText = 32767;

// Every object of a session refuses calls once the server has quit.
class SessionObject : public DispatchMembers {
public:
    explicit SessionObject(Session session) : m_session(std::move(session)) {}

    // The quit check runs before the member lookup, so after Quit even an unknown name reports
    // that the server has quit.
    OleVariant invoke(std::string_view name, InvokeKind kind, const Arguments& arguments) override {
        if (m_session->hasQuit())
            throw EOleError("\"" + std::string(name) + "\": the spreadsheet server has quit");
        return DispatchMembers::invoke(name, kind, arguments);
    }

protected:
    // Being shared, the session outlives the application object while any child remains, for
    // instance a range kept after the application is released.
    const Session m_session;
};

// Turns one array element into the UTF-8 text stored in a cell: Empty gives an empty cell,
// Booleans give TRUE or FALSE, and integers give decimal text, so 42 gives "42".
std::string cellText(const OleVariant& value) {
    switch (value.kind()) {
    case OleKind::Empty:
        return {};
    case OleKind::Boolean:
        return value.asBoolean() ? "TRUE" : "FALSE";
    case OleKind::SmallInt:
    case OleKind::Integer:
        return std::to_string(value.asInteger());
    case OleKind::String:
        // The limit is checked on the windows-1251 bytes before conversion, where one byte is one
        // character, so 32768 bytes throw.
        if (value.asString().size() > MaxCellText)
            throw EOleError("a cell holds at most " + std::to_string(MaxCellText) +
                            " characters, the value has " +
                            std::to_string(value.asString().size()));
        return ansiToUtf8(value.asString());
    // Arrays and dispatch objects break out to the type-mismatch error below, as does any kind the
    // switch does not list.
    case OleKind::Array:
    case OleKind::Dispatch:
        break;
    }
    throw EOleError(std::string("Type mismatch: a cell cannot hold a ") +
                    oleKindName(value.kind()) + " value");
}

// A rectangle of one worksheet whose corners WorksheetObject::range has already ordered, so
// m_first is the top-left cell; Value can only be put.
class RangeObject final : public SessionObject {
public:
    RangeObject(Session session, std::shared_ptr<OpenWorkbook> workbook, std::size_t sheet,
                CellReference first, CellReference last)
        : SessionObject(std::move(session)), m_workbook(std::move(workbook)), m_sheet(sheet),
          m_first(first), m_last(last) {
        addMember("Value", InvokeKind::PropertyPut,
                  [this](const Arguments& arguments) { return putValue(arguments); });
    }

private:
    OleVariant putValue(const Arguments& arguments) {
        expectArgumentCount(arguments, 1);
        const OleArray& values = arguments[0].asArray();
        // Sizes count both corners, so rows 2 to 4 give 4 - 2 + 1 = 3 rows.
        CellBlock block{m_first.Row,
                        m_first.Column,
                        m_last.Row - m_first.Row + 1u,
                        m_last.Column - m_first.Column + 1u,
                        {}};
        // The array must match the range exactly; a 2 by 3 array for a 3 by 2 range is refused
        // before any cell is touched.
        if (values.rows() != block.Rows || values.columns() != block.Columns)
            throw EOleError("the array is " + std::to_string(values.rows()) + " by " +
                            std::to_string(values.columns()) + ", the range " +
                            std::to_string(block.Rows) + " by " + std::to_string(block.Columns));
        // Texts are laid out row by row: the cell at row r, column c of the block lands at index
        // (r - 1) * Columns + (c - 1).
        block.Texts.reserve(block.Rows * block.Columns);
        // Array indices run from 1. A conversion error in any cell throws before the block is
        // stored, so a failed put leaves the workbook unchanged.
        for (std::size_t row = 1; row <= block.Rows; ++row) {
            for (std::size_t column = 1; column <= block.Columns; ++column)
                block.Texts.push_back(cellText(values.at(row, column)));
        }
        // The workbook is shared, so every object that wraps it sees the change, and Unsaved is
        // what the session's destructor looks at.
        m_workbook->Content.put(m_sheet, std::move(block));
        m_workbook->Unsaved = true;
        return {};
    }

    const std::shared_ptr<OpenWorkbook> m_workbook;
    const std::size_t m_sheet;
    const CellReference m_first;
    const CellReference m_last;
};

// One worksheet, by the index from 1 that WorkbookObject has already checked; its only member
// hands out ranges.
class WorksheetObject final : public SessionObject {
public:
    WorksheetObject(Session session, std::shared_ptr<OpenWorkbook> workbook, std::size_t sheet)
        : SessionObject(std::move(session)), m_workbook(std::move(workbook)), m_sheet(sheet) {
        addMember("Range", InvokeKind::PropertyGet,
                  [this](const Arguments& arguments) { return range(arguments); });
    }

private:
    // Either corner may come first, as the range is the rectangle between them.
    OleVariant range(const Arguments& arguments) {
        expectArgumentCount(arguments, 2);
        CellReference one = parseCellName(arguments[0].asString());
        CellReference other = parseCellName(arguments[1].asString());
        // Corners are taken apart by coordinate, so (row 5, column 1) and (row 2, column 3) give
        // first (2, 1) and last (5, 3).
        CellReference first{std::min(one.Row, other.Row), std::min(one.Column, other.Column)};
        CellReference last{std::max(one.Row, other.Row), std::max(one.Column, other.Column)};
        // Each get makes a new range object; ranges over the same cells share the workbook, not
        // the object.
        return DispatchRef(
            std::make_shared<RangeObject>(m_session, m_workbook, m_sheet, first, last));
    }

    const std::shared_ptr<OpenWorkbook> m_workbook;
    const std::size_t m_sheet;
};

// One open workbook. Several of these objects may wrap the same OpenWorkbook, since every
// Workbooks(i) or Add call makes a new one.
class WorkbookObject final : public SessionObject {
public:
    WorkbookObject(Session session, std::shared_ptr<OpenWorkbook> workbook)
        : SessionObject(std::move(session)), m_workbook(std::move(workbook)) {
        addMember("Worksheets", InvokeKind::PropertyGet,
                  [this](const Arguments& arguments) { return worksheet(arguments); });
        addMember("SaveAs", InvokeKind::Method,
                  [this](const Arguments& arguments) { return saveAs(arguments); });
    }

private:
    OleVariant worksheet(const Arguments& arguments) {
        expectArgumentCount(arguments, 1);
        std::int32_t index = arguments[0].asInteger();
        // Valid indices run from 1 to the sheet count, so 0, a negative number or count + 1
        // throws. The test for below 1 comes first, so a negative index is never cast to a huge
        // size_t.
        if (index < 1 || static_cast<std::size_t>(index) > m_workbook->Content.sheetCount())
            throw EOleError("Subscript out of range: there is no worksheet " +
                            std::to_string(index));
        return DispatchRef(std::make_shared<WorksheetObject>(m_session, m_workbook,
                                                             static_cast<std::size_t>(index)));
    }

    // Every name, ".xls" ones too, gets the server's default format, .xlsx.
    OleVariant saveAs(const Arguments& arguments) {
        expectArgumentCount(arguments, 1);
        // The name goes from windows-1251 to UTF-8 for the file system. Unsaved is cleared only
        // after write returns, so a throwing write leaves the workbook marked unsaved.
        m_workbook->Content.write(ansiToUtf8(arguments[0].asString()));
        m_workbook->Unsaved = false;
        return {};
    }

    const std::shared_ptr<OpenWorkbook> m_workbook;
};

// The collection keeps no list of its own and reads the session's, so collections fetched at
// different times always agree.
class WorkbooksObject final : public SessionObject {
public:
    explicit WorkbooksObject(Session session) : SessionObject(std::move(session)) {
        addMember("Add", InvokeKind::Method,
                  [this](const Arguments& arguments) { return add(arguments); });
        addMember("Count", InvokeKind::PropertyGet, [this](const Arguments& arguments) {
            expectArgumentCount(arguments, 0);
            return OleVariant(static_cast<std::int32_t>(m_session->workbookCount()));
        });
    }

private:
    OleVariant add(const Arguments& arguments) {
        // More than one argument fails with expectArgumentCount's own message; zero or one pass
        // on.
        if (arguments.size() > 1)
            expectArgumentCount(arguments, 1);
        // With no argument or -4167 a one-sheet workbook is made; any other template number
        // throws.
        if (arguments.size() == 1 && arguments[0].asInteger() != OneWorksheetTemplate)
            throw EOleError("only the template " + std::to_string(OneWorksheetTemplate) +
                            " (one worksheet) is supported, not " +
                            std::to_string(arguments[0].asInteger()));
        // The session adds the workbook first, so Count grows by one and Workbooks(Count) names
        // the new workbook.
        return DispatchRef(std::make_shared<WorkbookObject>(m_session, m_session->addWorkbook(1)));
    }
};

class ApplicationObject final : public SessionObject {
public:
    // Constructing the root object starts a new session, so each createSpreadsheetServer call
    // gives an independent server.
    ApplicationObject() : SessionObject(std::make_shared<SpreadsheetSession>()) {
        addFlag("Visible", &SpreadsheetSession::visible, &SpreadsheetSession::setVisible);
        addFlag("DisplayAlerts", &SpreadsheetSession::displayAlerts,
                &SpreadsheetSession::setDisplayAlerts);
        // Workbooks is registered both as a method and as a property get. As a method it takes no
        // index; as a get it may take one.
        addMember("Workbooks", InvokeKind::Method, [this](const Arguments& arguments) {
            expectArgumentCount(arguments, 0);
            return workbooks(arguments);
        });
        addMember("Workbooks", InvokeKind::PropertyGet,
                  [this](const Arguments& arguments) { return workbooks(arguments); });
        // After Quit, every object of the session refuses further calls through
        // SessionObject::invoke, this one included.
        addMember("Quit", InvokeKind::Method, [this](const Arguments& arguments) {
            expectArgumentCount(arguments, 0);
            m_session->quit();
            return OleVariant();
        });
    }

private:
    // Registers a boolean property as a get and put pair that call the session's accessors through
    // member-function pointers.
    void addFlag(std::string_view name, bool (SpreadsheetSession::*get)() const,
                 void (SpreadsheetSession::*put)(bool)) {
        addMember(name, InvokeKind::PropertyGet, [this, get](const Arguments& arguments) {
            expectArgumentCount(arguments, 0);
            // Calls the captured accessor on the shared session; for Visible this is
            // SpreadsheetSession::visible.
            return OleVariant((*m_session.*get)());
        });
        addMember(name, InvokeKind::PropertyPut, [this, put](const Arguments& arguments) {
            expectArgumentCount(arguments, 1);
            (*m_session.*put)(arguments[0].asBoolean());
            return OleVariant();
        });
    }

    // Without an index the collection, with one the workbook it names.
    OleVariant workbooks(const Arguments& arguments) {
        // No argument gives a fresh collection object. One argument gives a WorkbookObject for the
        // session's workbook at that index, and SpreadsheetSession::workbook throws when it is out
        // of range.
        if (arguments.empty())
            return DispatchRef(std::make_shared<WorkbooksObject>(m_session));
        expectArgumentCount(arguments, 1);
        return DispatchRef(std::make_shared<WorkbookObject>(
            m_session, m_session->workbook(arguments[0].asInteger())));
    }
};

} // namespace

// The caller holds the only reference to the application; once it and every object obtained
// through it are released, the session ends.
DispatchRef createSpreadsheetServer() {
    return std::make_shared<ApplicationObject>();
}

} // namespace kestrel::platform
