/*
 * Computes new control rectangles from the two tab sheets' sizes, without touching any widget. The
 * tree and the result list stretch to their sheet's width less 20 and fill the height above their
 * button row, and the buttons move to 8 pixels below them.
 */
#include "TabLayout.h"

namespace kestrel {

TabSheetGeometry layoutTabSheets(TabSheetGeometry g) {
    const QSize sheet1 = g.TabSheet1;
    const QSize sheet2 = g.TabSheet2;

    g.VSTSites.setWidth(sheet1.width() - 20);
    // Example: sheet height 400, help button 25 high, tree top 8: height 400 - 25 - 8 - 16 = 351,
    // help top 8 + 351 + 8 = 367.
    g.VSTSites.setHeight(sheet1.height() - g.btnHelp.height() - g.VSTSites.top() - 16);
    g.btnHelp.moveTop(g.VSTSites.top() + g.VSTSites.height() + 8);
    g.btnStart.moveTop(g.btnHelp.top());
    g.btnExit.moveTop(g.btnHelp.top());
    // Start sits a third of the way across plus 16; Exit keeps 16 pixels from the right edge.
    g.btnStart.moveLeft(sheet1.width() / 3 + 16);
    g.btnExit.moveLeft(sheet1.width() - g.btnExit.width() - 16);

    // The result list's height follows the first sheet, which has the same size.
    g.ListBoxResult.setWidth(sheet2.width() - 20);
    g.ListBoxResult.setHeight(sheet1.height() - g.GroupBoxSaveList.height() -
                              g.btnPeregrine.height() - 32);
    g.btnPeregrine.moveTop(g.ListBoxResult.top() + g.ListBoxResult.height() + 8);
    g.btnClearList.moveTop(g.btnPeregrine.top());
    g.btnClearList.moveLeft(sheet2.width() - g.btnClearList.width() - 16);
    g.LabelCnt.moveTop(g.btnPeregrine.top());
    g.LabelResultCount.moveTop(g.btnPeregrine.top());
    // The save group goes 6 pixels under the button row and takes the list's width.
    g.GroupBoxSaveList.moveTop(g.btnPeregrine.top() + g.btnPeregrine.height() + 6);
    g.GroupBoxSaveList.setWidth(g.ListBoxResult.width());
    return g;
}

} // namespace kestrel
