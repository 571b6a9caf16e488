#pragma once

#include "WorkbookContent.h"

#include <memory>
#include <vector>

namespace kestrel::platform {

// A workbook the spreadsheet server holds open.
struct OpenWorkbook {
    explicit OpenWorkbook(std::size_t sheetCount) : Content(sheetCount) {}
    WorkbookContent Content;
    // Whether it has changed since it was last saved (a new workbook has).
    bool Unsaved = true;
};

// The state of one running spreadsheet server, shared by every object it hands
// out, so it ends when the caller releases the last of them. A server left
// visible and not told to quit stays in the user's hands: its unsaved
// workbooks are then written to new temporary files and opened in the
// desktop's spreadsheet program, where the user goes on with them.
class SpreadsheetSession {
public:
    SpreadsheetSession() = default;
    ~SpreadsheetSession();
    SpreadsheetSession(const SpreadsheetSession&) = delete;
    SpreadsheetSession& operator=(const SpreadsheetSession&) = delete;

    bool visible() const { return m_visible; }
    void setVisible(bool visible) { m_visible = visible; }
    bool displayAlerts() const { return m_displayAlerts; }
    void setDisplayAlerts(bool displayAlerts) { m_displayAlerts = displayAlerts; }

    // Ends the server: its open workbooks are dropped unsaved and every later
    // call fails.
    void quit();
    bool hasQuit() const { return m_quit; }

    std::shared_ptr<OpenWorkbook> addWorkbook(std::size_t sheetCount);
    std::size_t workbookCount() const { return m_workbooks.size(); }
    // The workbook by its index from 1; throws EOleError out of range.
    std::shared_ptr<OpenWorkbook> workbook(std::int32_t index) const;

private:
    void showUnsavedWorkbooks() const;

    bool m_visible = false;
    bool m_displayAlerts = true;
    bool m_quit = false;
    std::vector<std::shared_ptr<OpenWorkbook>> m_workbooks;
};

} // namespace kestrel::platform
