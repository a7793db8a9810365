/*
 * Tests the brush tool on a one-layer document whose picture is a 200 by 100 white bitmap. Each
 * fixture sets a red 10-pixel brush, and a stroke runs press, moves, release. Each test then reads
 * the layer's pixels and the document's undo stack. The tests cover strokes, cancelling, shapes,
 * transparency, the eraser and patterned fills.
 */
#include "BrushTool.h"

#include <gtest/gtest.h>

namespace {

struct Fixture {
    TIEDocument doc;
    TBrushTool brush;
    Fixture() {
        QImage white(200, 100, QImage::Format_RGB32);
        white.fill(Qt::white);
        // The cast treats layer 0 as the picture layer; the white fill makes any painted pixel
        // show as green below 255.
        static_cast<TIEImageLayer*>(doc.Stack().Layers(0))->SetBitmap(white);
        brush.BrushColor = Qt::red;
        brush.BrushSize = 10;
    }
    const QImage& Picture() { return static_cast<TIEImageLayer*>(doc.Stack().Layers(0))->Bitmap(); }
    // Presses at the first point, moves through the rest, then releases, so every call needs at
    // least one point; a single point gives one dab.
    void Stroke(std::initializer_list<QPointF> points) {
        auto it = points.begin();
        brush.Press(doc, *it);
        for (++it; it != points.end(); ++it)
            brush.Move(*it);
        brush.Release();
    }
};

} // namespace

TEST(BrushTool, ContinuousStrokeAsOneUndoStepOfItsRectangle) {
    Fixture f;
    // Only two points 180 pixels apart, so the checks every 5 pixels pass only if the path between
    // move events is filled, not just the two ends.
    f.Stroke({{10, 50}, {190, 50}}); // one fast move across the picture
    for (int x = 10; x <= 190; x += 5)
        EXPECT_EQ(f.Picture().pixel(x, 50), qRgb(255, 0, 0)) << x;
    EXPECT_EQ(f.Picture().pixel(100, 20), qRgb(255, 255, 255));
    EXPECT_EQ(f.doc.UndoStack().count(), 1);
    EXPECT_EQ(f.doc.UndoStack().undoText(), "Brush");
    // A 10-pixel brush touches a band about 10 pixels tall, well under the picture's 100.
    EXPECT_LT(f.brush.ChangedRect().height(), 20); // only the band the stroke touched
    f.doc.Undo();
    EXPECT_EQ(f.Picture().pixel(100, 50), qRgb(255, 255, 255));
    f.doc.Redo();
    EXPECT_EQ(f.Picture().pixel(100, 50), qRgb(255, 0, 0));
}

TEST(BrushTool, CancelledStrokesLeaveThePictureAsItWas) {
    // Esc mid-stroke: with the brush, and with the eraser (which gives the picture an alpha channel
    // while it works).
    for (const TBrushFill fill : {bfSolid, bfEraser}) {
        Fixture f;
        f.brush.BrushFill = fill;
        const QImage before = f.Picture();
        f.brush.Press(f.doc, {10, 50});
        f.brush.Move({190, 50});
        EXPECT_NE(f.Picture(), before) << fill;
        f.brush.Cancel();
        EXPECT_FALSE(f.brush.Painting());
        // Input after Cancel must neither paint nor push an undo step.
        f.brush.Move({100, 20}); // the rest of the drag
        f.brush.Release();
        EXPECT_EQ(f.Picture(), before) << fill;
        // The eraser's alpha channel must go away again on cancel.
        EXPECT_EQ(f.Picture().format(), QImage::Format_RGB32) << fill;
        EXPECT_EQ(f.doc.UndoStack().count(), 0) << fill;
    }
}

TEST(BrushTool, ShapesAndTransparency) {
    const struct {
        TBrushShape shape;
        bool cornerPainted;
    } rows[] = {{bsRectangle, true}, {bsCircle, false}, {bsRoundRect, false}};
    for (const auto& r : rows) {
        Fixture f;
        f.brush.BrushShape = r.shape;
        f.brush.BrushAntiAlias = false;
        f.brush.BrushSize = 20;
        f.Stroke({{50, 50}});
        EXPECT_EQ(f.Picture().pixel(50, 50), qRgb(255, 0, 0)) << r.shape;
        // At size 20 the dab spans 40 to 60, so (40, 40) is its corner: inside a square, outside a
        // circle or rounded rectangle once anti-aliasing is off.
        EXPECT_EQ(f.Picture().pixel(40, 40) == qRgb(255, 0, 0), r.cornerPainted) << r.shape;
    }
    Fixture half;
    half.brush.Transparency = 128;
    // Over white, red stays 255 and green falls to about 255 - 128 = 127 only if the retraced part
    // is blended once.
    half.Stroke({{50, 50}, {60, 50}, {50, 50}}); // crossing itself does not darken
    const QColor c = half.Picture().pixelColor(52, 50);
    EXPECT_NEAR(c.green(), 127, 2);
    EXPECT_EQ(c.red(), 255);
}

TEST(BrushTool, EraserRemovesItsOpacityOncePerStroke) {
    const struct {
        double opacity;
        int alpha;
    } rows[] = {{1.0, 0}, {0.35, 166}};
    for (const auto& r : rows) {
        Fixture f;
        f.brush.BrushFill = bfEraser;
        f.brush.EraserOpacity = r.opacity;
        f.brush.BrushAntiAlias = false;
        f.Stroke({{20, 50}, {120, 50}, {20, 50}}); // back over the same place
        EXPECT_TRUE(f.Picture().hasAlphaChannel());
        // Opacity 0.35 leaves about 255 × 0.65 ≈ 166; row 10 lies outside the stroke's band.
        EXPECT_NEAR(qAlpha(f.Picture().pixel(70, 50)), r.alpha, 1) << r.opacity;
        EXPECT_EQ(qAlpha(f.Picture().pixel(70, 10)), 255);
        EXPECT_EQ(f.doc.UndoStack().undoText(), "Erase");
    }
}

TEST(BrushTool, FillsPaintPartOfTheDab) {
    for (TBrushFill fill : {bfGradient, bfSpray, bfTextured, bfCenteredTexture, bfTexturedSpray}) {
        Fixture f;
        f.brush.BrushFill = fill;
        f.brush.BrushSize = 30;
        f.Stroke({{100, 50}});
        int touched = 0, red = 0, total = 0;
        // A 28 by 28 window centred on the 30-pixel dab at (100, 50).
        for (int y = 36; y < 64; ++y)
            for (int x = 86; x < 114; ++x, ++total) {
                touched += qGreen(f.Picture().pixel(x, y)) < 250;
                red += f.Picture().pixel(x, y) == qRgb(255, 0, 0);
            }
        EXPECT_GT(touched, 10) << fill;
        EXPECT_LT(red, total * 3 / 4) << fill; // not a solid disc
    }
}
