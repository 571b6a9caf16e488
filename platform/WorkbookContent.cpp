#include "WorkbookContent.h"

#include "Codepage.h"
#include "OleError.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <xlsxwriter.h>

namespace kestrel::platform {
namespace {

// Messages carry the program's windows-1251 text, as every string it shows.
[[noreturn]] void throwCannotWrite(const std::string& path, const char* reason) {
    throw EOleError("Cannot save the workbook \"" + utf8ToAnsi(path) + "\": " + reason);
}

// libxlsxwriter creates the file only when the workbook is closed, and says why
// that failed only on standard error; opening it here first, without
// truncating it, gives the system's reason before anything is built. Returns
// whether the file is new, so a failed write can take it away again.
bool openForWriting(const std::string& path) {
    int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    bool created = file >= 0;
    if (!created && errno == EEXIST)
        file = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (file < 0)
        throwCannotWrite(path, std::strerror(errno));
    ::close(file);
    return created;
}

void writeBlock(lxw_worksheet* sheet, const CellBlock& block) {
    for (std::size_t row = 0; row < block.Rows; ++row) {
        for (std::size_t column = 0; column < block.Columns; ++column) {
            const std::string& text = block.Texts[row * block.Columns + column];
            if (text.empty())
                continue;
            worksheet_write_string(sheet, static_cast<lxw_row_t>(block.FirstRow - 1 + row),
                                   static_cast<lxw_col_t>(block.FirstColumn - 1 + column),
                                   text.c_str(), nullptr);
        }
    }
}

} // namespace

void WorkbookContent::put(std::size_t sheet, CellBlock block) {
    m_sheets.at(sheet - 1).push_back(std::move(block));
}

void WorkbookContent::write(const std::string& path) const {
    bool created = openForWriting(path);
    lxw_workbook* workbook = workbook_new(path.c_str());
    if (workbook == nullptr)
        throwCannotWrite(path, "out of memory");
    lxw_error error = LXW_NO_ERROR;
    for (const std::vector<CellBlock>& blocks : m_sheets) {
        lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
        if (sheet == nullptr) {
            error = LXW_ERROR_MEMORY_MALLOC_FAILED;
            break;
        }
        for (const CellBlock& block : blocks)
            writeBlock(sheet, block);
    }
    lxw_error closed = workbook_close(workbook);
    if (error == LXW_NO_ERROR)
        error = closed;
    if (error == LXW_NO_ERROR)
        return;
    if (created)
        std::remove(path.c_str());
    throwCannotWrite(path, lxw_strerror(error));
}

} // namespace kestrel::platform
