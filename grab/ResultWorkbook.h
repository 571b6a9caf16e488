#pragma once

#include "ResultList.h"

#include <string>

namespace kestrel {

// "A" for column 1, "B" for 2, up to "Z" for 26, followed by the row number.
std::string CellName(int row, int column);

// Puts the result list into the first sheet of a new one-sheet workbook of
// the spreadsheet server, one entry a row: column A the text before the
// entry's first ":", column B the rest, both as text. With a file name
// (windows-1251, as the server takes it) the server stays hidden, saves the
// workbook there and quits; without one it is made visible and left to the
// user with the filled, unsaved workbook. An empty list makes no server at
// all. Errors of the server are raised once it has been told to quit.
void SaveResultListToWorkbook(const ResultList& results, const std::string& fileName);

} // namespace kestrel
