#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kestrel::platform {

// A rectangle of text cells put into a sheet in one go, rows and columns from 1.
struct CellBlock {
    std::uint32_t FirstRow = 1;
    std::uint32_t FirstColumn = 1;
    std::size_t Rows = 0;
    std::size_t Columns = 0;
    // UTF-8, row by row; an empty text leaves its cell blank.
    std::vector<std::string> Texts;
};

// The cells of a workbook's sheets, kept until the workbook is written out.
// Blocks are kept in the order they were put, so a later one overwrites an
// earlier one where they overlap, as putting into the same cells again does.
class WorkbookContent {
public:
    explicit WorkbookContent(std::size_t sheetCount) : m_sheets(sheetCount) {}

    std::size_t sheetCount() const { return m_sheets.size(); }

    // Adds a block to the sheet, counted from 1.
    void put(std::size_t sheet, CellBlock block);

    // Writes the workbook as an .xlsx file (the path in UTF-8), replacing what
    // is there; throws EOleError with the system's reason when it cannot.
    void write(const std::string& path) const;

private:
    std::vector<std::vector<CellBlock>> m_sheets;
};

} // namespace kestrel::platform
