/*
 * Tests layoutTabSheets, which takes design-time rectangles with the two sheet sizes and returns
 * the controls fitted to those sheets. One test pins the exact rectangles for one size; the other
 * checks containment and spacing at several sizes.
 */
#include "ui/TabLayout.h"

#include <gtest/gtest.h>

namespace kestrel {
namespace {

// Both sheets get the same size. The list rectangles start as 100 by 100 placeholders that the
// layout resizes, while the button and label sizes are kept.
TabSheetGeometry designGeometry(QSize sheet) {
    TabSheetGeometry g;
    g.TabSheet1 = sheet;
    g.TabSheet2 = sheet;
    g.VSTSites = {8, 24, 100, 100};
    g.btnHelp = {8, 0, 100, 27};
    g.btnStart = {0, 0, 120, 27};
    g.btnExit = {0, 0, 100, 27};
    g.ListBoxResult = {8, 8, 100, 100};
    g.btnPeregrine = {8, 0, 170, 27};
    g.btnClearList = {0, 0, 110, 27};
    g.LabelCnt = {200, 0, 50, 27};
    g.LabelResultCount = {252, 0, 100, 27};
    g.GroupBoxSaveList = {8, 0, 100, 88};
    return g;
}

TEST(TabLayout, FitsTheControlsToAKnownSheet) {
    TabSheetGeometry g = layoutTabSheets(designGeometry({616, 560}));
    // Traced for 616 by 560: the site tree keeps its left of 8 and leaves 12 on the right (8 + 596
    // = 604). Its bottom edge at 24 + 493 = 517 leaves an 8 pixel gap above the buttons at 525.
    // The buttons end 8 above the sheet bottom (525 + 27 = 552).
    EXPECT_EQ(g.VSTSites, QRect(8, 24, 596, 493));
    EXPECT_EQ(g.btnHelp, QRect(8, 525, 100, 27));
    EXPECT_EQ(g.btnStart, QRect(221, 525, 120, 27));
    EXPECT_EQ(g.btnExit, QRect(500, 525, 100, 27));
    EXPECT_EQ(g.ListBoxResult, QRect(8, 8, 596, 413));
    EXPECT_EQ(g.btnPeregrine, QRect(8, 429, 170, 27));
    EXPECT_EQ(g.btnClearList, QRect(490, 429, 110, 27));
    EXPECT_EQ(g.LabelCnt, QRect(200, 429, 50, 27));
    EXPECT_EQ(g.LabelResultCount, QRect(252, 429, 100, 27));
    // The save group box ends 10 pixels above the bottom (462 + 88 = 550), and the result list
    // above it ends at 8 + 413 = 421, 8 above its buttons at 429.
    EXPECT_EQ(g.GroupBoxSaveList, QRect(8, 462, 596, 88));
}

TEST(TabLayout, KeepsEveryControlInsideItsSheetAtAnySize) {
    // The sizes include a small sheet, sizes one pixel off the known one, and very wide ones.
    for (QSize sheet : {QSize(470, 380), QSize(617, 561), QSize(1920, 1080), QSize(3001, 601)}) {
        SCOPED_TRACE(std::to_string(sheet.width()) + "x" + std::to_string(sheet.height()));
        TabSheetGeometry g = layoutTabSheets(designGeometry(sheet));
        const QRect inside(QPoint(0, 0), sheet);
        for (const QRect& r : {g.VSTSites, g.btnHelp, g.btnStart, g.btnExit, g.ListBoxResult,
                               g.btnPeregrine, g.btnClearList, g.GroupBoxSaveList})
            EXPECT_TRUE(inside.contains(r))
                << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
        // QRect::bottom() is top + height - 1, so adding 1 gives the edge and 8 more gives the
        // gap; for the known sheet, 24 + 493 - 1 + 1 + 8 = 525.
        EXPECT_EQ(g.btnHelp.top(), g.VSTSites.bottom() + 1 + 8);
        EXPECT_EQ(g.btnPeregrine.top(), g.ListBoxResult.bottom() + 1 + 8);
        EXPECT_EQ(g.GroupBoxSaveList.bottom() + 1, sheet.height() - 10);
        EXPECT_EQ(g.GroupBoxSaveList.width(), g.ListBoxResult.width());
        EXPECT_LT(g.btnStart.right(), g.btnExit.left());
    }
}

} // namespace
} // namespace kestrel
