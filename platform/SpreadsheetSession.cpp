/*
 * Holds the state behind the spreadsheet server: its list of open workbooks, its flags and whether
 * it has quit. When a visible session that was never told to quit is destroyed, each unsaved
 * workbook is written to a fresh temporary .xlsx file and handed to the shell to open. A failure
 * there is printed to standard error instead of thrown.
 */
#include "SpreadsheetSession.h"

#include "Codepage.h"
#include "OleError.h"
#include "Shell.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <stdlib.h>
#include <string>
#include <unistd.h>

namespace kestrel::platform {
namespace {

[[noreturn]] void cannotCreateTemporaryWorkbook(const std::filesystem::path& folder, int error) {
    throw EOleError("Cannot create a temporary workbook in \"" + utf8ToAnsi(folder.string()) +
                    "\": " + std::strerror(error));
}

// A new, empty file of the user's alone, named "Kestrel-XXXXXX.xlsx", in the
// temporary folder ($TMPDIR, else /tmp).
std::string newTemporaryWorkbookFile() {
    std::error_code error;
    // The error_code form lets a missing temporary folder become an EOleError that names the
    // folder tried.
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) {
        const char* named = std::getenv("TMPDIR");
        cannotCreateTemporaryWorkbook(named != nullptr ? named : "/tmp", error.value());
    }
    const std::string_view extension = ".xlsx";
    std::string path = (folder / "Kestrel-XXXXXX").string().append(extension);
    // mkstemps replaces the six X's, keeps the five-byte ".xlsx" after them and creates the file
    // with mode 0600. Only the name is needed, so the descriptor is closed at once.
    int file = mkstemps(path.data(), static_cast<int>(extension.size()));
    if (file < 0)
        cannotCreateTemporaryWorkbook(folder, errno);
    ::close(file);
    return path;
}

void showInSpreadsheetProgram(const WorkbookContent& content) {
    std::string path = newTemporaryWorkbookFile();
    try {
        // A failed write removes the half-made file before the error goes on, so no partial
        // workbook is left behind.
        content.write(path);
    } catch (const EOleError&) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        throw;
    }
    shellExecute({"open", utf8ToAnsi(path), "", "", SW_SHOW});
}

} // namespace

SpreadsheetSession::~SpreadsheetSession() {
    if (!m_visible || m_quit)
        return;
    // The caller has let go of the server, so there is no one left to tell but
    // the user's terminal.
    try {
        showUnsavedWorkbooks();
    } catch (const std::exception& error) {
        std::cerr << "kestrel: cannot show the workbook: " << ansiToUtf8(error.what()) << '\n';
    }
}

void SpreadsheetSession::quit() {
    m_quit = true;
    // Objects that still hold an OpenWorkbook keep it alive, but every call through them now
    // fails.
    m_workbooks.clear();
}

std::shared_ptr<OpenWorkbook> SpreadsheetSession::addWorkbook(std::size_t sheetCount) {
    m_workbooks.push_back(std::make_shared<OpenWorkbook>(sheetCount));
    return m_workbooks.back();
}

std::shared_ptr<OpenWorkbook> SpreadsheetSession::workbook(std::int32_t index) const {
    if (index < 1 || static_cast<std::size_t>(index) > m_workbooks.size())
        throw EOleError("Subscript out of range: there is no workbook " + std::to_string(index));
    // Index 1 is the workbook at position 0.
    return m_workbooks[static_cast<std::size_t>(index) - 1];
}

void SpreadsheetSession::showUnsavedWorkbooks() const {
    for (const std::shared_ptr<OpenWorkbook>& workbook : m_workbooks) {
        if (workbook->Unsaved)
            showInSpreadsheetProgram(workbook->Content);
    }
}

} // namespace kestrel::platform
