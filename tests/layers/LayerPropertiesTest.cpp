/*
 * Tests the properties of single layers, both free-standing and owned by a TLayerStack. The helper
 * gives a stack's layer 0 a bitmap so that special position values have a picture to resolve
 * against. Most tests set values through setters and read them back through getters, so they pin
 * how the setters normalise, round, redirect or refuse input. The change tests count the stack's
 * ImageChange signal with a QSignalSpy around calls to Update. That shows edits are collected
 * between updates and announced once.
 */
#include "Errors.h"
#include "LayerStack.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// A stack whose background is a plain picture of the given size.
void SetBackground(TLayerStack& stack, int w, int h, double x = 0) {
    // Layer 0 is cast to an image layer without a check, so this relies on the stack's bottom
    // layer always being one; the optional x shifts that background for the position tests.
    QImage bitmap(w, h, QImage::Format_RGB32);
    bitmap.fill(Qt::gray);
    auto* l0 = static_cast<TIEImageLayer*>(stack.Layers(0));
    l0->SetBitmap(bitmap);
    l0->SetPosX(x);
}

} // namespace

// One row per kind, compared field by field; the image row expects 0 x 0 because a new image layer
// has no bitmap yet, and its size comes from the bitmap.
TEST(LayerDefaults, EachKindHasItsOwnColoursAndSize) {
    const struct {
        TIELayerKind kind;
        TColor border;
        TColor fill;
        TIEGDIPlusGradient gradient;
        double width, height;
    } rows[] = {
        {ielkShape, clBlack, 0x000000FF, gpgVertical, 100, 100},
        {ielkPolyline, clBlack, clWhite, gpgVertical, 100, 100},
        {ielkText, clNone, clNone, gpgVertical, 100, 100},
        {ielkImage, clNone, clNone, gpgVertical, 0, 0}, // image: the bitmap's (empty) size
    };
    for (const auto& r : rows) {
        auto layer = CreateLayer(r.kind, nullptr);
        ASSERT_TRUE(layer) << r.kind;
        EXPECT_EQ(layer->Kind(), r.kind);
        EXPECT_EQ(layer->BorderColor(), r.border) << r.kind;
        EXPECT_EQ(layer->BorderWidth(), 1) << r.kind;
        EXPECT_EQ(layer->FillColor(), r.fill) << r.kind;
        EXPECT_EQ(layer->FillColor2(), clNone) << r.kind;
        EXPECT_EQ(layer->FillGradient(), r.gradient) << r.kind;
        EXPECT_EQ(layer->Width(), r.width) << r.kind;
        EXPECT_EQ(layer->Height(), r.height) << r.kind;
    }
    // Kind numbers outside the enumeration give no layer rather than an exception, unlike the
    // stack's insert, which throws.
    EXPECT_EQ(CreateLayer(6, nullptr), nullptr);
    EXPECT_EQ(CreateLayer(-1, nullptr), nullptr);
}

TEST(LayerDefaults, CommonPropertiesAndOwnedRecords) {
    TIEShapeLayer layer;
    EXPECT_EQ(layer.RotateCenterX(), 0.5);
    EXPECT_EQ(layer.RotateCenterY(), 0.5);
    EXPECT_EQ(layer.Flip(), fdNone);
    EXPECT_TRUE(layer.AntiAlias());
    EXPECT_TRUE(layer.Visible());
    EXPECT_TRUE(layer.VisibleBox());
    EXPECT_TRUE(layer.Selectable());
    EXPECT_FALSE(layer.Locked());
    EXPECT_EQ(layer.Transparency(), 255);
    EXPECT_EQ(layer.Opacity(), 1.0);
    EXPECT_EQ(layer.FillOpacity(), 1.0);
    EXPECT_EQ(layer.Operation(), ielNormal);
    EXPECT_EQ(layer.Shape(), iesEllipse);
    EXPECT_FALSE(layer.Modified());
    EXPECT_FALSE(layer.Guid().isNull());
    // Each construction draws a new Guid, so two fresh layers never compare equal on it.
    EXPECT_NE(layer.Guid(), TIEShapeLayer().Guid());

    const TIEVSoftShadow shadow = layer.SoftShadow();
    EXPECT_FALSE(shadow.Enabled);
    EXPECT_EQ(shadow.Radius, 3.0);
    EXPECT_EQ(shadow.Intensity, 100);
    EXPECT_EQ(shadow.ShadowColor, clBlack);
    const TIEVSoftShadow glow = layer.InnerGlow();
    EXPECT_EQ(glow.Intensity, 0);
    EXPECT_EQ(glow.ShadowColor, clWhite);

    const TIECanvasTextStyling styling = layer.TextStyling();
    EXPECT_EQ(styling.BorderWidth, 0);
    EXPECT_EQ(styling.BorderColor, clBlack);
    EXPECT_EQ(styling.BorderLineJoin, ieljMiter);
    EXPECT_EQ(styling.FillTransparency1, 255);
    EXPECT_EQ(styling.FillTransparency2, 255);
    EXPECT_EQ(styling.FillColor2, 0x000000FFu);
    EXPECT_EQ(styling.FillGradient, gpgNone);

    TIELineLayer line;
    EXPECT_EQ(line.LinePoint1(), QPoint(0, 0));
    EXPECT_EQ(line.LinePoint2(), QPoint(100, 0));
    EXPECT_EQ(line.ShapeSize(), 20);
    EXPECT_EQ(line.ShapeFillColor(), clWhite);
    EXPECT_EQ(line.LabelPosition(), ielpAtEnd);
    EXPECT_EQ(line.LabelShape(), iesRectangle);
    EXPECT_EQ(line.LabelAlignment(), iejCenter);
    EXPECT_EQ(line.LabelFont().Size, 12);
    EXPECT_EQ(line.Width(), 100);
    EXPECT_EQ(line.IntHeight(), 1); // a flat line still reports one pixel

    TIETextLayer text;
    EXPECT_EQ(text.Font().Name, "Arial");
    EXPECT_EQ(text.Font().Size, 14);
    EXPECT_TRUE(text.WordWrap());
    EXPECT_FALSE(text.AutoSize());
    EXPECT_EQ(text.MaxWidth(), -1);
    EXPECT_EQ(text.BorderShape(), iesRectangle);

    TIEImageLayer image;
    EXPECT_EQ(image.ResampleFilter(), rfFastLinear);
    EXPECT_FALSE(image.Magnify().Enabled);
    EXPECT_EQ(image.Magnify().Rate, 2.0);
    EXPECT_EQ(image.Magnify().Source, iemCanvas);
}

// Several unrelated properties are changed so that a SetDefaults that reset only some of them
// would fail on at least one check.
TEST(LayerDefaults, SetDefaultsRestoresEveryProperty) {
    TIETextLayer text;
    text.SetText("abc");
    text.SetRotate(30);
    text.SetWordWrap(false);
    text.SetPos(5, 6);
    text.SetSoftShadow({true, 9, 1, 1, 50, clRed});
    text.SetDefaults();
    EXPECT_EQ(text.Text(), "");
    EXPECT_EQ(text.Rotate(), 0);
    EXPECT_TRUE(text.WordWrap());
    EXPECT_EQ(text.PosX(), 0);
    // Compared as a whole record, so any field of the shadow left at 9 or red would show here.
    EXPECT_EQ(text.SoftShadow(), TIEVSoftShadow::DefaultSoftShadow());
    EXPECT_EQ(text.BorderColor(), clNone);
}

TEST(LayerDefaults, NewLayersTakeTheStackGlobals) {
    TLayerStack stack;
    stack.Globals().DefaultLayerShape = iesStar5;
    stack.Globals().DefaultLayerText = "note";
    stack.Globals().DefaultMeasureUnit = ieuMillimeters;
    // LayersAdd returns the index of the new layer; the casts assume the kind asked for is the
    // kind created.
    auto* shape = static_cast<TIEShapeLayer*>(stack.Layers(stack.LayersAdd(ielkShape)));
    auto* text = static_cast<TIETextLayer*>(stack.Layers(stack.LayersAdd(ielkText)));
    EXPECT_EQ(shape->Shape(), iesStar5);
    EXPECT_EQ(text->Text(), "note");
    EXPECT_EQ(text->RulerUnits(), ieuMillimeters);
}

// Each shape, gradient, filter, unit and render value is written to files by its number.
// Renumbering any enumeration would change what existing files mean, so the checked values, gaps
// included, must not move.
TEST(LayerEnums, OrdinalsStoredInFilesAreFixed) {
    EXPECT_EQ(iesEllipse, 0);
    EXPECT_EQ(iesHalfEllipse, 1);
    EXPECT_EQ(iesEllipseSegment, 3);
    EXPECT_EQ(iesRectangle, 4);
    EXPECT_EQ(iesCorner, 7);
    EXPECT_EQ(iesPentagon, 9);
    EXPECT_EQ(iesCustomShape, 13);
    EXPECT_EQ(iesStar5, 14);
    EXPECT_EQ(iesCustomStar, 16);
    EXPECT_EQ(iesArrowRight, 18);
    EXPECT_EQ(iesArrowUpDown, 22);
    EXPECT_EQ(iesArrowSE, 26);
    EXPECT_EQ(iesFatArrowLeft, 27);
    EXPECT_EQ(iesSpeechBubbleRightOutShort, 47);
    EXPECT_EQ(iesSpeechBubbleLeftInLong, 48);
    EXPECT_EQ(iesSpeechBubbleRightOutLong, 51);
    EXPECT_EQ(iesThoughtBubbleLeft, 52);
    EXPECT_EQ(iesEarth, 119);
    EXPECT_EQ(cShapeCount, 120);
    EXPECT_EQ(gpgBottomRight, 16);
    EXPECT_EQ(rfWICCubicHQ, 18);
    EXPECT_EQ(ieuInches, 1);
    EXPECT_EQ(ieuCentimeters, 4);
    EXPECT_EQ(ieuMillimeters, 5);
    EXPECT_EQ(ieuMiles, 10);
    EXPECT_EQ(ielAlphaOp, cRenderOperationCount - 1);
    EXPECT_EQ(ie32RGB, 10);
    EXPECT_STREQ(ShapeIdentifier(iesArrowRight), "ArrowRight");
    // 120 equals cShapeCount, one past the last shape, and gives an empty identifier rather than
    // an error.
    EXPECT_STREQ(ShapeIdentifier(120), "");
}

// The setter keeps the remainder after dividing by 360, with the input's sign, so -400 is stored
// as -40. The getter adds 360 to a negative stored value, so -40 is reported as 320. Likewise
// -725.5 becomes -5.5 and is reported as 354.5.
TEST(LayerRotation, SetterNormalisesAndGetterReportsZeroTo360) {
    const struct {
        double set, stored, reported;
    } rows[] = {
        {720, 0, 0},     {450, 90, 90},   {-400, -40, 320}, {360.5, 0.5, 0.5},
        {-360, 0, 0},    {359, 359, 359}, {-90, -90, 270},  {1080.25, 0.25, 0.25},
        {-725.5, -5.5, 354.5},
    };
    for (const auto& r : rows) {
        TIEShapeLayer layer;
        layer.SetRotate(r.set);
        EXPECT_DOUBLE_EQ(layer.StoredRotate(), r.stored) << r.set;
        EXPECT_DOUBLE_EQ(layer.Rotate(), r.reported) << r.set;
    }
}

// The setter compares the new value with the reported angle (320), not the stored one (-40). They
// match, so nothing is stored and Modified stays false.
TEST(LayerRotation, SettingTheReportedValueDoesNothing) {
    TIEShapeLayer layer;
    layer.SetRotate(-40);
    layer.SetModified(false);
    layer.SetRotate(320); // equal to what the getter reports
    EXPECT_EQ(layer.StoredRotate(), -40);
    EXPECT_FALSE(layer.Modified());
}

// With a 640 x 480 background and a 100-wide layer, HCenter gives (640 - 100) / 2 = 270 and Right
// gives 640 - 100 = 540. Moving the background to x = 10 adds 10 to both.
TEST(LayerGeometry, SpecialPositionsResolveAgainstLayerZero) {
    const struct {
        double l0x;
        double value;
        double expected;
    } rows[] = {
        {0, IELayer_Pos_HCenter, 270}, {0, IELayer_Pos_Left, 0},   {0, IELayer_Pos_Right, 540},
        {10, IELayer_Pos_HCenter, 280}, {10, IELayer_Pos_Right, 550},
        {0, 0x7FFFFFF8, 33}, // unknown special value: position unchanged
    };
    for (const auto& r : rows) {
        TLayerStack stack;
        SetBackground(stack, 640, 480, r.l0x);
        TIELayer* layer = stack.Layers(stack.LayersAdd(ielkShape, 33, 44, 100, 50));
        layer->SetPosX(r.value);
        EXPECT_EQ(layer->PosX(), r.expected) << r.value;
    }
    TLayerStack stack;
    SetBackground(stack, 640, 480);
    TIELayer* layer = stack.Layers(stack.LayersAdd(ielkShape, 0, 0, 100, 50));
    layer->SetPosY(IELayer_Pos_VCenter);
    // A 50-high layer on a 480-high background: (480 - 50) / 2 = 215.
    EXPECT_EQ(layer->PosY(), 215);
    layer->SetPosY(IELayer_Pos_Bottom);
    // Bottom is 480 - 50 = 430.
    EXPECT_EQ(layer->PosY(), 430);

    TIEShapeLayer orphan; // without an owner every special value is 0
    orphan.SetPos(50, 50);
    orphan.SetPosX(IELayer_Pos_Right);
    EXPECT_EQ(orphan.PosX(), 0);
}

// Sizes are rounded half to even, so 2.5 reads 2 and 3.5 reads 4. Anything below 1, zero and
// negatives included, reads as 1.
TEST(LayerGeometry, IntegerAccessors) {
    TIEShapeLayer layer;
    const struct {
        double stored;
        int read;
    } sizes[] = {{0.4, 1}, {0, 1}, {-5, 1}, {2.5, 2}, {3.5, 4}, {99.6, 100}};
    for (const auto& r : sizes) {
        layer.SetWidth(r.stored);
        EXPECT_EQ(layer.IntWidth(), r.read) << r.stored;
    }
    // Positions are truncated toward zero, not rounded: -2.7 gives -2 and 3.9 gives 3.
    layer.SetPos(-2.7, 3.9);
    EXPECT_EQ(layer.IntPosX(), -2);
    EXPECT_EQ(layer.IntPosY(), 3);

    // An image layer with no stored size reports its bitmap's size.
    TIEImageLayer image;
    image.SetBitmap(QImage(64, 32, QImage::Format_RGB32));
    EXPECT_EQ(image.IntWidth(), 64);
    EXPECT_EQ(image.IntHeight(), 32);
    image.SetWidth(128); // stored size wins once set
    EXPECT_EQ(image.IntWidth(), 128);
}

// The smallest width an interactive resize may reach depends on the kind: a shape allows 2 and a
// polyline its border width plus 2.
TEST(LayerGeometry, MinimumSizesForInteractiveResize) {
    TIEShapeLayer shape;
    EXPECT_EQ(shape.MinWidth(), 2);
    TIEPolylineLayer poly;
    poly.SetBorderWidth(5);
    EXPECT_EQ(poly.MinWidth(), 7);
    TIELineLayer line;
    line.SetLineWidth(3);
    line.SetOffsetRect({4, 4, 6, 6});
    // The line width 3 plus the left and right margins 4 and 6 of the offset rectangle gives 13.
    EXPECT_EQ(line.MinWidth(), 13);
    line.SetWidth(1); // never below line width + margins
    EXPECT_EQ(line.Width(), 13);
}

// A line's position is the left edge of its points' box. Moving it by (+5, -10) shifts both
// points: (10,20) becomes (15,10) and (110,70) becomes (115,60).
TEST(LayerGeometry, MovingCarriesLineAndPolylinePoints) {
    TIELineLayer line;
    line.SetPoints(10, 20, 110, 70);
    line.SetPos(line.PosX() + 5, line.PosY() - 10);
    EXPECT_EQ(line.LinePoint1(), QPoint(15, 10));
    EXPECT_EQ(line.LinePoint2(), QPoint(115, 60));
    EXPECT_EQ(line.PosX(), 15);
    line.SetPosX(line.PosX() + 0.4); // rounds to no displacement
    EXPECT_EQ(line.LinePoint1(), QPoint(15, 10));

    // The polyline's rectangle is its points' bounding box, x 10..50, hence PosX 10 and width 40.
    // SetPos(20, 0) shifts every point by (+10, -10).
    TIEPolylineLayer poly;
    poly.SetPoints({{10, 10}, {50, 10}, {30, 40}});
    EXPECT_EQ(poly.PosX(), 10);
    EXPECT_EQ(poly.Width(), 40);
    poly.SetPos(20, 0);
    EXPECT_EQ(poly.Points()[0], QPointF(20, 0));
    EXPECT_EQ(poly.Points()[2], QPointF(40, 30));
    poly.SetWidth(80); // points scale with the rectangle
    // Doubling the width scales x about the left edge: (60,0) maps to 20 + (60 - 20) * 2 = 100.
    EXPECT_EQ(poly.Points()[1], QPointF(100, 0));
}

// Points box: x 20..100, y 50..90. The margins act as left, top, right and bottom, giving 20 - 6 =
// 14, 50 - 7 = 43, 80 + 6 + 8 = 94 and 40 + 7 + 9 = 56.
TEST(LayerGeometry, LineRectangleIsThePointsBoxGrownByMargins) {
    TIELineLayer line;
    line.SetPoints(100, 50, 20, 90);
    line.SetOffsetRect({6, 7, 8, 9});
    EXPECT_EQ(line.PosX(), 14);
    EXPECT_EQ(line.PosY(), 43);
    EXPECT_EQ(line.Width(), 94);
    EXPECT_EQ(line.Height(), 56);
}

// Screen y points down, so a second point above the first, (0,-100), reads as 90 degrees: angles
// run counter-clockwise on screen across the full 0..360 range.
TEST(LayerGeometry, LineRotationComesFromItsPoints) {
    const struct {
        double x2, y2, angle;
    } rows[] = {{100, 0, 0}, {0, -100, 90}, {-100, 0, 180}, {0, 100, 270}, {100, -100, 45}};
    for (const auto& r : rows) {
        TIELineLayer line;
        line.SetPoints(0, 0, r.x2, r.y2);
        EXPECT_NEAR(line.Rotate(), r.angle, 1e-9) << r.x2 << "," << r.y2;
    }
    // Setting the angle turns the points about the centre at the next update.
    TIELineLayer line;
    // A horizontal line centred on (50,50). After the queued 90-degree turn, (0,50) goes to
    // (50,100) and (100,50) to (50,0).
    line.SetPoints(0, 50, 100, 50);
    line.SetRotate(90);
    EXPECT_EQ(line.LinePoint1(), QPoint(0, 50)); // queued
    line.Update();
    EXPECT_EQ(line.LinePoint1(), QPoint(50, 100));
    EXPECT_EQ(line.LinePoint2(), QPoint(50, 0));
    EXPECT_NEAR(line.Rotate(), 90, 1e-9);
}

// On a line, the generic border and fill setters write the line's own colour, width and shape-fill
// fields.
TEST(LayerColours, LineRedirectsBorderAndFillToItsOwnFields) {
    TIELineLayer line;
    line.SetBorderColor(clRed);
    EXPECT_EQ(line.LineColor(), clRed);
    line.SetLineColor(clBlue);
    EXPECT_EQ(line.BorderColor(), clBlue);
    line.SetBorderWidth(7);
    EXPECT_EQ(line.LineWidth(), 7);
    line.SetFillColor(clLime);
    EXPECT_EQ(line.ShapeFillColor(), clLime);
    // The layer's own fields stay apart: the layered file keeps both.
    EXPECT_EQ(line.OwnBorderColor(), clBlack);
    EXPECT_EQ(line.OwnBorderWidth(), 1);

    TIEPolylineLayer poly;
    poly.SetLineColor(clRed);
    poly.SetLineWidth(4);
    EXPECT_EQ(poly.BorderColor(), clRed);
    EXPECT_EQ(poly.BorderWidth(), 4);
}

// Locking records width / height = 200 / 100 = 2. Unlocking a 200 x 200 frame keeps width 200,
// sets height 200 / 2 = 100 and centres it vertically: 10 + (200 - 100) / 2 = 60.
TEST(LayerAspectRatio, LockRecordsAndUnlockFitsTheRecordedRatio) {
    TIEShapeLayer layer;
    layer.SetPos(10, 10);
    layer.SetWidth(200);
    layer.SetHeight(100);
    layer.SetAspectRatioLocked(true);
    EXPECT_EQ(layer.OriginalAspectRatio(), 2.0);
    layer.SetHeight(200); // frame is 200 x 200 now
    layer.SetAspectRatioLocked(false);
    EXPECT_EQ(layer.Width(), 200);
    EXPECT_EQ(layer.Height(), 100);
    EXPECT_EQ(layer.PosX(), 10);
    EXPECT_EQ(layer.PosY(), 60);
}

// Transparency is out of 255, so 51 is 0.2; times the opacity 0.5 gives 0.1.
TEST(LayerOpacity, TotalOpacityMultipliesBothFactors) {
    TIEShapeLayer layer;
    layer.SetTransparency(51);
    layer.SetOpacity(0.5);
    EXPECT_DOUBLE_EQ(layer.TotalOpacity(), 0.1);
}

// Names use the layer's index, and for shapes the shape's identifier split into words. Text of 25
// characters or more is cut to 25 and followed by "...". The two-letter text and the line add
// nothing after the index.
TEST(LayerNames, DefaultNames) {
    TLayerStack stack;
    EXPECT_EQ(stack.Layers(0)->GetDefaultName(), "Background");
    const int arrow = stack.LayersAdd(iesArrowRight);
    EXPECT_EQ(stack.Layers(arrow)->GetDefaultName(), "Layer 1: Arrow Right");
    const int star = stack.LayersAdd(iesStar5);
    EXPECT_EQ(stack.Layers(star)->GetDefaultName(), "Layer 2: Star 5");
    auto* text = static_cast<TIETextLayer*>(stack.Layers(stack.LayersAdd(ielkText)));
    text->SetText("Hi");
    EXPECT_EQ(text->GetDefaultName(), "Layer 3");
    text->SetText("Crack in the north wall of the garage");
    EXPECT_EQ(text->GetDefaultName(), "Layer 3: Crack in the north wall o...");
    EXPECT_EQ(stack.Layers(stack.LayersAdd(ielkLine))->GetDefaultName(), "Layer 4");
    TIEShapeLayer orphan;
    EXPECT_EQ(orphan.GetLayerIndex(), -1);
}

// The add itself counts as the first change; a second Update with nothing new emits nothing.
TEST(LayerChanges, ModifiedAndOneImageChangePerUpdate) {
    TLayerStack stack;
    const int index = stack.LayersAdd(ielkShape);
    TIELayer* layer = stack.Layers(index);
    QSignalSpy spy(&stack, &TLayerStack::ImageChange);
    stack.Update();
    EXPECT_EQ(spy.count(), 1); // the add itself
    stack.Update();
    EXPECT_EQ(spy.count(), 1); // nothing changed since

    layer->SetModified(false);
    const QDateTime before = layer->ModifiedDate();
    layer->SetFillColor(clLime);
    layer->SetBorderWidth(3);
    layer->SetRotate(10);
    EXPECT_TRUE(layer->Modified());
    // Compared with GE because two edits may fall within the same clock tick.
    EXPECT_GE(layer->ModifiedDate(), before);
    stack.Update();
    EXPECT_EQ(spy.count(), 2); // three changes, one notification

    layer->SetFillColor(clLime); // same value: no change
    layer->SetSelected(true);    // selection is not a document change
    stack.Update();
    EXPECT_EQ(spy.count(), 2);

    layer->BeginUpdate(); // the reader's updating flag silences notifications
    layer->SetFillColor(clRed);
    layer->EndUpdate();
    stack.Update();
    EXPECT_EQ(spy.count(), 2);
}

// An image layer reports modified after BitmapChanged until SetModified(false) clears it; writing
// through MutableBitmap alone is followed here by that call.
TEST(LayerChanges, ImageLayerIsModifiedWhileItsBitmapIs) {
    TIEImageLayer image;
    EXPECT_FALSE(image.Modified());
    image.MutableBitmap() = QImage(4, 4, QImage::Format_RGB32);
    image.BitmapChanged();
    EXPECT_TRUE(image.Modified());
    image.SetModified(false);
    EXPECT_FALSE(image.Modified());
}

// Assign takes the common properties of any layer kind. It does not take the Guid or the shape,
// which belongs to the shape kind only.
TEST(LayerCopy, AssignCopiesCommonPropertiesAndKeepsIdentity) {
    TIEShapeLayer source;
    source.SetPos(11, 12);
    source.SetWidth(33);
    source.SetHeight(44);
    source.SetRotate(15);
    source.SetOpacity(0.25);
    source.SetName("n");
    source.SetTag(7);
    source.SetUserData("abc");
    source.SetFillColor(clLime);
    source.SetShape(iesStar5);

    TIEShapeLayer same;
    same.Assign(source);
    EXPECT_EQ(same.PosX(), 11);
    EXPECT_EQ(same.Width(), 33);
    EXPECT_EQ(same.Rotate(), 15);
    EXPECT_EQ(same.Opacity(), 0.25);
    EXPECT_EQ(same.Name(), "n");
    EXPECT_EQ(same.Tag(), 7);
    EXPECT_EQ(same.UserData(), "abc");
    EXPECT_EQ(same.FillColor(), clLime);
    EXPECT_EQ(same.Shape(), iesEllipse); // kind-specific properties are not common
    EXPECT_NE(same.Guid(), source.Guid());

    // A polyline takes the rectangle through its own setters, so its points are refitted to it:
    // the far point (100,100) lands on (11 + 33, 12 + 44).
    TIEPolylineLayer other; // another kind goes through the geometry setters
    other.SetPoints({{0, 0}, {100, 100}});
    other.Assign(source);
    EXPECT_EQ(other.PosX(), 11);
    EXPECT_EQ(other.Width(), 33);
    EXPECT_EQ(other.Points()[1], QPointF(11 + 33, 12 + 44));

    // Unlike Assign, Clone keeps the Guid and the kind's own properties, and the copy has no
    // owner.
    auto clone = source.Clone();
    EXPECT_EQ(clone->Guid(), source.Guid());
    EXPECT_EQ(static_cast<TIEShapeLayer*>(clone.get())->Shape(), iesStar5);
    EXPECT_EQ(clone->Owner(), nullptr);
}

// Range coordinates are thousandths of the rectangle: x = 100 + 500 / 1000 * 200 = 200 and y = 50
// + 250 / 1000 * 400 = 150. The reverse call maps them back.
TEST(LayerPoints, BaseConversionBetweenPixelsAndThousandths) {
    const QRectF rect(100, 50, 200, 400);
    EXPECT_EQ(ConvertPointBase(QPointF(500, 250), iepbRange, iepbPixel, rect), QPointF(200, 150));
    EXPECT_EQ(ConvertPointBase(QPointF(200, 150), iepbPixel, iepbRange, rect), QPointF(500, 250));
    // A zero-sized rectangle counts as one pixel, as old files were written.
    EXPECT_EQ(ConvertPointBase(QPointF(1000, 0), iepbRange, iepbPixel, QRectF(5, 5, 0, 0)), QPointF(6, 5));
    // A base number that is neither pixel nor range throws rather than returning the point
    // unchanged.
    try {
        ConvertPointBase(QPointF(), iepbPixel, 7, rect);
        FAIL();
    } catch (const EVantrelError& e) {
        EXPECT_EQ(e.Message(), "Base Conversion Error");
    }
}
