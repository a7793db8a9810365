/*
 * Checks the text-layer layout and auto-size functions against fixed boxes. Each test builds a
 * TIETextLayer through its setters, then compares what LayoutTextLayer, MeasureText,
 * TextNeededSize or TextMaxWidthLimit return, or the width and height the layer takes after
 * auto-size. The overflow policies (truncate, shrink, hide) are tried on boxes that fit and boxes
 * that do not, and word wrap is checked against those policies. Text placement is checked against
 * border insets, alignment, layout and offset. The max-width limit is checked for a layer placed
 * in a TLayerStack with a visible area.
 */
#include "LayerStack.h"
#include "TextLayout.h"

#include <gtest/gtest.h>

namespace {

// A text layer of the given box size with the editor's usual settings but no border or fill.
std::unique_ptr<TIETextLayer> MakeText(const QString& text, double w, double h, TIETextOverflow overflow,
                                       bool wrap = false) {
    auto layer = std::make_unique<TIETextLayer>();
    layer->SetText(text);
    layer->SetWidth(w);
    layer->SetHeight(h);
    // The overflow policy is stored even when wrap is on; the word-wrap test shows that wrap then
    // takes precedence over it.
    layer->SetTextOverflow(overflow);
    layer->SetWordWrap(wrap);
    return layer;
}

} // namespace

TEST(TextLayout, FontHeightInLogicalUnitsAt96Dpi) {
    // At 96 dpi a point is 96/72 logical units. 14 pt gives 18.67, rounded to 19, and 12 pt gives
    // exactly 16. The height is negative, and the reverse conversion gives back the same points.
    EXPECT_EQ(FontHeightFromPoints(14), -19);
    EXPECT_EQ(FontHeightFromPoints(12), -16);
    EXPECT_EQ(FontPointsFromHeight(-16), 12);
    EXPECT_EQ(FontPointsFromHeight(-19), 14);
}

TEST(TextLayout, TruncateKeepsAPrefixFollowedByDots) {
    const QString text = "Water damage near the window";
    auto layer = MakeText(text, 120, 40, ieoTruncate);
    const TTextLayoutResult r = LayoutTextLayer(*layer, 120, 40);
    // A truncated result is some leading part of the original followed by three dots, and the
    // whole must fit the 120-unit width.
    ASSERT_TRUE(r.Text.endsWith("..."));
    const QString prefix = r.Text.chopped(3);
    EXPECT_FALSE(prefix.isEmpty());
    EXPECT_TRUE(text.startsWith(prefix));
    EXPECT_LE(r.NeededWidth, 120);

    // A 6-unit box leaves no room for any character before the dots, so only the dots remain.
    auto narrow = MakeText(text, 6, 40, ieoTruncate);
    EXPECT_EQ(LayoutTextLayer(*narrow, 6, 40).Text, "...");

    // Text that already fits comes back unchanged, with no dots added.
    auto fits = MakeText("ok", 120, 40, ieoTruncate);
    EXPECT_EQ(LayoutTextLayer(*fits, 120, 40).Text, "ok");
}

TEST(TextLayout, ShrinkReducesTheFontThenGivesUp) {
    const QString text = "Crack in the foundation";
    auto moderate = MakeText(text, 120, 40, ieoShrink);
    const TTextLayoutResult r = LayoutTextLayer(*moderate, 120, 40);
    EXPECT_EQ(r.Text, text);
    // The bounds -19 (14 pt) and -7 place the shrunk font strictly between the starting size and
    // the small size that the next case reaches.
    EXPECT_GT(r.FontHeight, -19); // smaller than 14 pt
    EXPECT_LT(r.FontHeight, -7);
    EXPECT_LE(r.NeededWidth, 120);

    auto tiny = MakeText(text, 12, 4, ieoShrink);
    const TTextLayoutResult gone = LayoutTextLayer(*tiny, 12, 4);
    // At 12 by 4 no tried font size fits, so the text is dropped and the height has reached -7 or
    // smaller in magnitude.
    EXPECT_TRUE(gone.Text.isEmpty());
    EXPECT_GE(gone.FontHeight, -7);
}

TEST(TextLayout, HideDrawsAllOrNothing) {
    auto small = MakeText("Roof", 20, 40, ieoHide);
    // "Roof" is wider than 20 units, so hide drops it entirely rather than cutting it.
    EXPECT_TRUE(LayoutTextLayer(*small, 20, 40).Text.isEmpty());
    auto large = MakeText("Roof", 200, 40, ieoHide);
    EXPECT_EQ(LayoutTextLayer(*large, 200, 40).Text, "Roof");
}

TEST(TextLayout, WordWrapIgnoresTheOverflowPolicy) {
    auto layer = MakeText("one two three four five six", 60, 20, ieoHide, true);
    const TTextLayoutResult r = LayoutTextLayer(*layer, 60, 20);
    // The overflow policy is hide, yet with wrap on the full text is kept.
    EXPECT_EQ(r.Text, "one two three four five six");
    EXPECT_GT(r.NeededHeight, 20); // several lines, clipped by the bitmap when drawn
}

TEST(TextLayout, PlacementByAlignmentAndLayout) {
    auto layer = MakeText("A", 200, 100, ieoTruncate);
    layer->SetBorderColor(clBlack);
    layer->SetBorderWidth(2); // inset (2 + 3) = 5
    layer->SetAlignment(iejLeft);
    layer->SetLayout(ielTop);
    TTextLayoutResult r = LayoutTextLayer(*layer, 200, 100);
    EXPECT_EQ(r.TextRect.left(), 5);
    EXPECT_EQ(r.TextRect.top(), 5);
    layer->SetAlignment(iejRight);
    layer->SetLayout(ielBottom);
    r = LayoutTextLayer(*layer, 200, 100);
    // Right and bottom alignment put the text's far edges at 200 - 5 and 100 - 5, which allows the
    // 5-unit inset.
    EXPECT_NEAR(r.TextRect.right(), 195, 1);
    EXPECT_NEAR(r.TextRect.bottom(), 95, 1);
    layer->SetAlignment(iejCenter);
    layer->SetLayout(ielCenter);
    layer->SetTextOffsetX(0.1);
    r = LayoutTextLayer(*layer, 200, 100);
    // An X offset of 0.1 of the 200-unit width moves the centre by 20. The vertical centre stays
    // at half the height.
    EXPECT_NEAR(r.TextRect.center().x(), 100 + 20, 1);
    EXPECT_NEAR(r.TextRect.center().y(), 50, 1);
}

TEST(TextAutoSize, BoxBorderGrowsByThreeAndTwoInsets) {
    TIETextLayer bare;
    bare.SetText("Gutter");
    bare.SetBorderShape(iesRoundRect);
    bare.SetAutoSize(true);
    TIETextLayer framed;
    framed.SetText("Gutter");
    framed.SetBorderShape(iesRoundRect);
    framed.SetBorderColor(clBlack);
    framed.SetBorderWidth(20);
    framed.SetAutoSize(true);
    // A border width of 20 gives an inset of 20 + 3 = 23. Width grows by three insets (69) and
    // height by two (46) over the borderless layer.
    EXPECT_EQ(framed.Width() - bare.Width(), 3 * 23);
    EXPECT_EQ(framed.Height() - bare.Height(), 2 * 23);
    // Without a border: text width + 5, text height + 1.
    const QSize text = MeasureText(ToQFont(bare.Font(), 19), "Gutter", 10000, 10000, false);
    EXPECT_EQ(bare.Width(), text.width() + 5);
    EXPECT_EQ(bare.Height(), text.height() + 1);
}

TEST(TextAutoSize, TriggersAndNonTriggers) {
    TIETextLayer layer;
    layer.SetText("Chimney flashing");
    layer.SetAutoSize(true);
    const double w = layer.Width(), h = layer.Height();
    // These setters either repeat the current values or change properties that the test expects to
    // leave the auto-sized width alone.
    layer.SetBorderColor(clRed); // the colour alone changes no size (the width is 1: a border now exists)
    layer.SetWidth(w);
    layer.SetHeight(h);
    layer.SetWordWrap(false);
    layer.SetAlignment(iejRight);
    layer.SetTextOverflow(ieoHide);
    EXPECT_EQ(layer.Width(), w);
    layer.SetBorderWidth(6);
    EXPECT_GT(layer.Width(), w);
    // Rotating by 90 degrees exchanges the needed width and height.
    const QSize before = TextNeededSize(layer);
    layer.SetRotate(90);
    const QSize after = TextNeededSize(layer);
    EXPECT_EQ(layer.Width(), after.width()); // the rotation re-fitted the layer
    // Border width 6 gives an inset of 6 + 3 = 9. Removing 3 and 2 insets leaves the text size,
    // whose width and height swap at 90 degrees.
    EXPECT_NEAR(after.width() - 3 * 9, before.height() - 2 * 9, 1);
    EXPECT_NEAR(after.height() - 2 * 9, before.width() - 3 * 9, 1);
    // A single blank is measured as "-".
    layer.SetRotate(0);
    layer.SetText(" ");
    EXPECT_GT(TextNeededSize(layer).width(), 4 + 1 + 3 * 9);
    EXPECT_GE(layer.Width(), 10);
}

TEST(TextLayer, SettingTextClearsRichTextUnlessUnchanged) {
    TIETextLayer layer;
    layer.SetText("a");
    layer.SetRichText("{rtf}");
    layer.SetText("a");
    // Setting the same text again keeps the rich text; setting different text clears it.
    EXPECT_EQ(layer.RichText(), "{rtf}");
    layer.SetText("b");
    EXPECT_EQ(layer.RichText(), "");
}

TEST(TextLayer, MaxWidthWrapsAtTheVisibleWidth) {
    TLayerStack stack;
    stack.SetVisibleArea(QRectF(0, 0, 300, 300));
    auto* layer = static_cast<TIETextLayer*>(stack.Layers(stack.LayersAdd(ielkText, 50, 10, 100, 30)));
    EXPECT_EQ(TextMaxWidthLimit(*layer), 0); // -1: no maximum
    layer->SetMaxWidth(1000);
    // A maximum of 1000 is capped by the visible area: 300 minus 20 minus the layer's x position
    // 50 gives 230.
    EXPECT_EQ(TextMaxWidthLimit(*layer), 300 - 20 - 50);
    layer->SetMaxWidth(120);
    EXPECT_EQ(TextMaxWidthLimit(*layer), 120);
    layer->SetMaxWidth(0);
    // A maximum of 0 falls back to the layer's own width, 100.
    EXPECT_EQ(TextMaxWidthLimit(*layer), 100);
    layer->SetMaxWidth(5);
    // A maximum of 5 is raised to 20.
    EXPECT_EQ(TextMaxWidthLimit(*layer), 20);
    layer->SetWordWrap(false);
    // With wrap off there is no limit at all, whatever the maximum.
    EXPECT_EQ(TextMaxWidthLimit(*layer), 0);
}
