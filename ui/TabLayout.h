#pragma once

#include <QRect>
#include <QSize>

namespace kestrel {

// Where the controls of the first two tabs stand, in pixels within their tab sheet.
struct TabSheetGeometry {
    QSize TabSheet1;
    QSize TabSheet2;
    QRect VSTSites;
    QRect btnHelp;
    QRect btnStart;
    QRect btnExit;
    QRect ListBoxResult;
    QRect btnPeregrine;
    QRect btnClearList;
    QRect LabelCnt;
    QRect LabelResultCount;
    QRect GroupBoxSaveList;
};

// Fits the tree, the result list and the buttons below them to the tab sheets'
// sizes, keeping every other position and size as it was.
TabSheetGeometry layoutTabSheets(TabSheetGeometry geometry);

} // namespace kestrel
