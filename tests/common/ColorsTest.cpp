/*
 * Checks the TColor layout and conversions: plain colours pack red in the low byte, system colours
 * resolve through a fixed table with an out-of-range index giving black, and clNone converts to a
 * fully transparent QColor.
 */
#include "Colors.h"

#include <gtest/gtest.h>

TEST(Colors, PacksRedInTheLowByte) {
    const TColor c = RGBColor(0x12, 0x34, 0x56);
    // The layout is 0x00BBGGRR, so blue sits in the third byte.
    EXPECT_EQ(c, 0x00563412u);
    EXPECT_EQ(GetRValue(c), 0x12);
    EXPECT_EQ(GetGValue(c), 0x34);
    EXPECT_EQ(GetBValue(c), 0x56);
    EXPECT_EQ(TColorToQColor(c), QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(QColorToTColor(QColor(0x12, 0x34, 0x56)), c);
}

TEST(Colors, SystemColoursResolveThroughTheFixedTable) {
    // clInfoBk resolves to the fixed pale yellow, not to the desktop theme's colour.
    EXPECT_EQ(TColorToQColor(clInfoBk), QColor(0xFF, 0xFF, 0xE1));
    EXPECT_EQ(ColorToRGB(clWindow), clWhite);
    EXPECT_EQ(ColorToRGB(clBtnFace), RGBColor(212, 208, 200));
    EXPECT_EQ(ColorToRGB(clWindowText), clBlack);
    // An index past the table does not read outside it.
    EXPECT_EQ(ColorToRGB(0xFF0000FEu), clBlack);
    // Plain colours pass through.
    EXPECT_EQ(ColorToRGB(clRed), clRed);
}

TEST(Colors, NoneIsTransparent) {
    EXPECT_EQ(TColorToQColor(clNone).alpha(), 0);
    EXPECT_EQ(TColorToQColor(clBlack).alpha(), 255);
    // The alpha argument replaces the opaque default of 255.
    EXPECT_EQ(TColorToQColor(clBlack, 128).alpha(), 128);
}
