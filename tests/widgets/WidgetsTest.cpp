/*
 * Exercises the colour and number widgets through their public calls only. Item counts are checked
 * after each change of groups, "None" or selection, since entries are added and removed around the
 * chosen colour. The Select signal is checked to fire for a user's choice but not for a
 * programmatic one. PageUp and PageDown steps are checked against the box's range.
 */
#include "ColorBox.h"
#include "NumberBox.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

TEST(ColorBox, GroupsNoneAndColoursOfNoGroup) {
    TColorBox box;
    // Standard colours and "Custom..." only, by default.
    EXPECT_EQ(box.count(), 17);
    EXPECT_EQ(box.itemText(0), "Black");
    EXPECT_EQ(box.itemText(box.count() - 1), "Custom...");
    box.SetGroups(true, true, true);
    // Each group that is switched on adds entries after the 16 standard colours, 4 and 30 by this
    // count, and "Custom..." stays last.
    EXPECT_EQ(box.count(), 16 + 4 + 30 + 1);
    box.SetSelected(clInfoBk);
    EXPECT_EQ(box.currentText(), "Info Background");
    // Switching a group off keeps the chosen colour, as an entry of its own.
    box.SetGroups(true, false, false);
    EXPECT_EQ(box.Selected(), clInfoBk);
    EXPECT_EQ(box.currentText(), "Info Background");
    // The 17 default entries plus one entry holding the colour that no shown group contains.
    EXPECT_EQ(box.count(), 18);
    // Only one such entry at a time.
    box.SetSelected(RGBColor(1, 2, 3));
    EXPECT_EQ(box.currentText(), "#010203");
    // The new colour replaces that extra entry, so the count stays at 18.
    EXPECT_EQ(box.count(), 18);
    box.SetSelected(clRed);
    // Red is a standard colour, so the extra entry is dropped and the count falls back to 17.
    EXPECT_EQ(box.count(), 17);
    box.SetIncludeNone(true);
    EXPECT_EQ(box.itemText(0), "None");
    EXPECT_EQ(box.Selected(), clRed);
}

TEST(ColorBox, ChoosingRaisesSelectButSettingDoesNot) {
    TColorBox box;
    QSignalSpy chosen(&box, &TColorBox::Select);
    box.SetSelected(clBlue);
    EXPECT_EQ(chosen.count(), 0);
    box.show();
    box.setFocus();
    // Emitting activated directly stands for a user's pick from the list.
    emit box.activated(box.findText("Lime"));
    EXPECT_EQ(chosen.count(), 1);
    EXPECT_EQ(box.Selected(), clLime);
}

TEST(NumberBox, LargeStepAndClamping) {
    TNumberBox box;
    box.setRange(0, 25);
    box.SetLargeStep(10);
    box.setValue(7);
    QTest::keyClick(&box, Qt::Key_PageUp);
    // 7 + 10 = 17; the next step, 27, is clamped to the maximum of 25, and PageDown then gives 25
    // - 10 = 15.
    EXPECT_EQ(box.value(), 17);
    QTest::keyClick(&box, Qt::Key_PageUp);
    EXPECT_EQ(box.value(), 25);
    QTest::keyClick(&box, Qt::Key_PageDown);
    EXPECT_EQ(box.value(), 15);
    box.setValue(-4);
    EXPECT_EQ(box.value(), 0);
}
