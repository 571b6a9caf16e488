#pragma once

#include <cstdint>
#include <string_view>

namespace kestrel::platform {

// A cell of a sheet by row and column, both from 1.
struct CellReference {
    std::uint32_t Row = 1;
    std::uint32_t Column = 1;
};

// The largest sheet an .xlsx workbook holds.
inline constexpr std::uint32_t MaxSheetRows = 1048576;
inline constexpr std::uint32_t MaxSheetColumns = 16384; // "XFD"

// The cell a name such as "A1" or "xfd1048576" gives (column letters in either
// case, then the row); throws EOleError for anything else or a cell beyond the sheet.
CellReference parseCellName(std::string_view name);

} // namespace kestrel::platform
