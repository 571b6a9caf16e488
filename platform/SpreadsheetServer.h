#pragma once

#include "DispatchObject.h"

#include <string_view>

namespace kestrel::platform {

// The class name the spreadsheet server is registered under.
inline constexpr std::string_view SpreadsheetProgId = "Excel.Application";

// A new application object of the spreadsheet server, which writes real .xlsx
// workbooks. Its objects and members (names in any letter case):
//   application: Visible (put, get), DisplayAlerts (put, get), Quit (method),
//                Workbooks (method or get: the collection; get with an index
//                from 1: that workbook)
//   workbooks:   Add (method, optional template -4167: one worksheet), Count (get)
//   workbook:    Worksheets (get with an index from 1), SaveAs (method, file name)
//   worksheet:   Range (get with the first and the last cell's names)
//   range:       Value (put, a two-dimensional array the size of the range)
// The session ends when the last object is released; see SpreadsheetSession.h
// for what a visible, unsaved session does then.
DispatchRef createSpreadsheetServer();

} // namespace kestrel::platform
