#include "CellReference.h"

#include "OleError.h"

#include <string>

namespace kestrel::platform {
namespace {

bool isLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

[[noreturn]] void throwBadName(std::string_view name) {
    throw EOleError("\"" + std::string(name) + "\" is not a cell of the sheet");
}

} // namespace

CellReference parseCellName(std::string_view name) {
    // Counting stops as soon as a value passes its sheet limit, so a long
    // name costs no more than a short one.
    CellReference cell{0, 0};
    std::size_t at = 0;
    for (; at < name.size() && isLetter(name[at]); ++at) {
        cell.Column = cell.Column * 26 + static_cast<std::uint32_t>((name[at] | 0x20) - 'a' + 1);
        if (cell.Column > MaxSheetColumns)
            throwBadName(name);
    }
    std::size_t firstDigit = at;
    for (; at < name.size() && isDigit(name[at]); ++at) {
        cell.Row = cell.Row * 10 + static_cast<std::uint32_t>(name[at] - '0');
        if (cell.Row > MaxSheetRows)
            throwBadName(name);
    }
    if (firstDigit == 0 || at == firstDigit || at != name.size() || cell.Row == 0)
        throwBadName(name);
    return cell;
}

} // namespace kestrel::platform
