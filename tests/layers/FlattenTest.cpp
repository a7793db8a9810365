/*
 * Tests that flatten a layer stack into one picture and check the pixels against a reference built
 * another way. A fresh TLayerStack always holds an image layer at index 0. The tests replace that
 * layer's bitmap, add shape, line, text and picture layers, and usually call Update before
 * merging. MergeLayers and LayersSaveMergedTo build the whole canvas in memory. FlattenToPng,
 * FlattenToJpeg and FlattenToRows produce the same canvas band by band, and the larger tests
 * compare the two paths pixel by pixel. The last tests check the row-at-a-time readers of stored
 * PNG and JPEG data against whole decoders, and the feeding of those rows into a streamed flatten
 * in place of a layer's bitmap.
 */
#include "Errors.h"
#include "Flatten.h"
#include "ImageIO.h"
#include "LayerCodecs.h"
#include "LayerStack.h"
#include "Rendering.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <functional>

namespace {

// Replaces the background layer's bitmap with an opaque RGB32 fill of the given size. The cast is
// sound only because index 0 of a stack is an image layer. The default white means any pixel left
// uncovered reads (255, 255, 255).
void SetBackground(TLayerStack& stack, int w, int h, QColor colour = Qt::white) {
    QImage bitmap(w, h, QImage::Format_RGB32);
    bitmap.fill(colour);
    static_cast<TIEImageLayer*>(stack.Layers(0))->SetBitmap(bitmap);
}

} // namespace

// Without annotations the merge must hand back the photo itself: the same pixels, and no alpha
// channel added to an RGB32 source.
TEST(Flatten, OnlyTheBackgroundComesOutUnchanged) {
    TLayerStack stack;
    QImage photo(64, 48, QImage::Format_RGB32);
    // A gradient in every channel, so any resampling or colour shift shows. For example, the pixel
    // at (10, 5) is qRgb(40, 25, 15).
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            photo.setPixel(x, y, qRgb(x * 4, y * 5, (x + y) & 0xFF));
    static_cast<TIEImageLayer*>(stack.Layers(0))->SetBitmap(photo);
    QImage merged;
    ASSERT_TRUE(stack.LayersSaveMergedTo(merged));
    EXPECT_FALSE(merged.hasAlphaChannel());
    EXPECT_EQ(merged, photo);

    // With transparency the alpha channel stays.
    QImage transparent(8, 8, QImage::Format_ARGB32);
    // A uniform alpha of 100. The check at (3, 3) reads the colour back unpremultiplied, so the
    // merge must not lose the colour under the partial alpha.
    transparent.fill(qRgba(10, 20, 30, 100));
    static_cast<TIEImageLayer*>(stack.Layers(0))->SetBitmap(transparent);
    ASSERT_TRUE(stack.LayersSaveMergedTo(merged));
    EXPECT_TRUE(merged.hasAlphaChannel());
    EXPECT_EQ(merged.pixelColor(3, 3), QColor(10, 20, 30, 100));
}

// The arrow starts at x 150 and is 100 wide, so it ends at 250, past the 200-wide picture. The
// result is 250 wide. It stays 100 high, because the arrow covers only y 25 to 75. The origin
// stays at (0, 0), because nothing reaches left of or above the picture.
TEST(Flatten, AnnotationBeyondThePictureWidensTheResult) {
    TLayerStack stack;
    SetBackground(stack, 200, 100);
    // The background colour shows only in the colour channels of the transparent margin. The test
    // expects red with alpha 0 there, not an opaque red fill.
    stack.SetBackgroundColor(clRed);
    auto* arrow = stack.Layers(stack.LayersAdd(iesArrowRight, 150, 25, 100, 50));
    arrow->SetFillColor(clBlue);
    const TMergeResult result = MergeLayers(stack);
    EXPECT_EQ(result.Bitmap.width(), 250);
    EXPECT_EQ(result.Bitmap.height(), 100);
    EXPECT_EQ(result.Origin, QPoint(0, 0));
    ASSERT_TRUE(result.Bitmap.hasAlphaChannel());
    // Outside the picture and the arrow: the background colour with alpha 0.
    EXPECT_EQ(result.Bitmap.pixelColor(240, 5), QColor(255, 0, 0, 0));
    // Inside the arrow's shaft beyond the picture: the arrow's fill, opaque.
    EXPECT_EQ(result.Bitmap.pixelColor(210, 50), QColor(0, 0, 255, 255));
    // The picture itself is untouched where nothing covers it.
    EXPECT_EQ(result.Bitmap.pixelColor(20, 20), QColor(255, 255, 255, 255));
    // The document is not changed.
    EXPECT_EQ(stack.LayersCount(), 2);
    // MergeLayers builds a new bitmap: the background layer keeps its 200-pixel width, and no
    // layer is added or removed.
    EXPECT_EQ(static_cast<TIEImageLayer*>(stack.Layers(0))->Bitmap().width(), 200);
}

// Bold 72-point capitals leave solid interior pixels where the text is fully drawn. The darkest
// red value therefore reflects the opacity alone: text whose red is 0, at half opacity over white
// 255, gives about 128.
TEST(Flatten, HalfOpaqueTextOverWhite) {
    TLayerStack stack;
    SetBackground(stack, 300, 120);
    auto* text = static_cast<TIETextLayer*>(stack.Layers(stack.LayersAdd(ielkText, 0, 0, 300, 120)));
    TIEFont font = text->Font();
    font.Size = 72;
    font.Style = fsBold;
    text->SetFont(font);
    text->SetText("HIH");
    text->SetOpacity(0.5);
    QImage merged;
    stack.LayersSaveMergedTo(merged);
    // The search starts at the white background's value, so a render that draws nothing leaves 255
    // and fails the check.
    int darkest = 255;
    for (int y = 0; y < merged.height(); ++y)
        for (int x = 0; x < merged.width(); ++x)
            darkest = std::min(darkest, qRed(merged.pixel(x, y)));
    EXPECT_NEAR(darkest, 128, 1);
}

// A hidden layer still counts toward the canvas size. The rectangle spans x -50 to -10, so the
// canvas grows 50 pixels to the left: origin (-50, 0) and width 100 + 50 = 150.
TEST(Flatten, InvisibleLayerStillEnlargesTheCanvas) {
    TLayerStack stack;
    SetBackground(stack, 100, 100);
    auto* hidden = stack.Layers(stack.LayersAdd(iesRectangle, -50, 10, 40, 40));
    hidden->SetFillColor(clBlack);
    hidden->SetVisible(false);
    const TMergeResult result = MergeLayers(stack);
    EXPECT_EQ(result.Origin, QPoint(-50, 0));
    EXPECT_EQ(result.Bitmap.width(), 150);
    // Result x 10 is document x -40. That point lies inside the hidden rectangle but outside the
    // picture, so it stays fully transparent. Result x 60 is document x 10, on the white picture.
    EXPECT_EQ(qAlpha(result.Bitmap.pixel(10, 20)), 0); // the hidden layer shows nothing
    EXPECT_EQ(result.Bitmap.pixel(60, 20), qRgba(255, 255, 255, 255));
}

// Two rotation rules are checked at once. A rotated shape stays within its unrotated frame: the
// blue box spans 20 to 119 by 20 to 69. A rotated picture layer turns about its centre, and its
// bounds grow to the rotated extent.
TEST(Flatten, RotatedShapeStaysInItsFrameRotatedImageKeepsItsCentre) {
    TLayerStack stack;
    SetBackground(stack, 400, 300);
    auto* rect = stack.Layers(stack.LayersAdd(iesRectangle, 20, 20, 100, 50));
    rect->SetFillColor(clBlue);
    rect->SetBorderColor(clNone);
    rect->SetRotate(30);
    QImage tile(100, 50, QImage::Format_RGB32);
    tile.fill(Qt::green);
    auto* image = stack.Layers(stack.LayersAddBitmap(tile, 200, 150));
    image->SetRotate(30);
    const TMergeResult result = MergeLayers(stack);
    // Neither layer reaches past the 400 by 300 picture, so the canvas keeps its size.
    EXPECT_EQ(result.Bitmap.size(), QSize(400, 300));

    // Each matching pixel is united into the rectangle, which grows to the bounding box of that
    // colour. The strict thresholds leave out the white background and blended edge pixels.
    QRect blue, green;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x) {
            const QRgb p = result.Bitmap.pixel(x, y);
            if (qBlue(p) > 200 && qRed(p) < 50 && qGreen(p) < 50)
                blue |= QRect(x, y, 1, 1);
            if (qGreen(p) > 200 && qRed(p) < 50 && qBlue(p) < 50)
                green |= QRect(x, y, 1, 1);
        }
    // The rotated shape is stretched to its frame, not clipped or enlarged.
    EXPECT_NEAR(blue.left(), 20, 2);
    EXPECT_NEAR(blue.right(), 119, 2);
    EXPECT_NEAR(blue.top(), 20, 2);
    EXPECT_NEAR(blue.bottom(), 69, 2);
    // The rotated picture turns about its centre (250, 175) and grows to its rotated extent.
    EXPECT_NEAR(green.center().x(), 250, 2);
    EXPECT_NEAR(green.center().y(), 175, 2);
    // A 100 by 50 tile turned 30 degrees has a bounding width of 100 cos 30 + 50 sin 30, about
    // 86.6 + 25 = 111.6. Its height is 100 sin 30 + 50 cos 30, about 50 + 43.3 = 93.3.
    EXPECT_NEAR(green.width(), 100 * 0.866 + 50 * 0.5, 3);
    EXPECT_NEAR(green.height(), 100 * 0.5 + 50 * 0.866, 3);
}

// The white box on a white background is invisible, so only the shadow can darken pixels. It is
// offset by 8 and blurred with radius 4.
TEST(Flatten, SoftShadowFallsUnderTheLayer) {
    TLayerStack stack;
    SetBackground(stack, 200, 200);
    auto* box = stack.Layers(stack.LayersAdd(iesRectangle, 50, 50, 60, 60));
    box->SetFillColor(clWhite);
    box->SetBorderColor(clNone);
    TIEVSoftShadow shadow;
    shadow.Enabled = true;
    shadow.Radius = 4;
    shadow.OffsetX = 8;
    shadow.OffsetY = 8;
    box->SetSoftShadow(shadow);
    const TMergeResult result = MergeLayers(stack);
    EXPECT_EQ(result.Bitmap.size(), QSize(200, 200));
    // The box spans 50 to 109. Point (112, 112) lies past its bottom-right corner but within the
    // offset shadow.
    EXPECT_LT(qRed(result.Bitmap.pixel(112, 112)), 200); // shadow beyond the bottom-right corner
    EXPECT_EQ(qRed(result.Bitmap.pixel(80, 80)), 255);   // the layer covers its own shadow
    EXPECT_EQ(qRed(result.Bitmap.pixel(45, 45)), 255);   // nothing up-left
}

// Both sides of the comparison start from the same background bitmap. The direct merge is checked
// against the layer's own rendering, drawn at the layer's integer position.
TEST(Flatten, LongThinLayersDrawnStraightMatchTheRenderedPath) {
    // A long dashed line across a big picture is drawn onto the result directly; it must give the
    // same pixels as rendering its rectangle first.
    auto build = [](TLayerStack& stack, int size) {
        // A pale grey-blue background rather than white, so red dashes and any blending error
        // stand out in the red and green channels.
        SetBackground(stack, size, size, QColor(200, 210, 220));
        auto* line = static_cast<TIELineLayer*>(stack.Layers(stack.LayersAdd(ielkLine, 0, 0)));
        line->SetPoints(10, 10, size - 10, size - 10);
        line->SetLineWidth(5);
        line->SetLineColor(clRed);
        line->SetLineStyle(iegpDash);
        line->SetStartShape(ieesArrow);
        stack.Update();
    };
    TLayerStack big;
    // 1100 × 1100 = 1,210,000 pixels, just past a million.
    build(big, 1100); // over a million pixels: drawn straight
    const QImage direct = MergeLayers(big).Bitmap;
    // The same line rendered into its own bitmap and composited.
    auto* line = big.Layers(1);
    // Renders only this layer, into a bitmap of its integer width and height. It is then painted
    // over a copy of the background as the reference.
    const QImage content = RenderLayerContent(*line, line->IntWidth(), line->IntHeight());
    QImage expected = static_cast<TIEImageLayer*>(big.Layers(0))->Bitmap().copy();
    {
        QPainter p(&expected);
        p.drawImage(line->IntPosX(), line->IntPosY(), content);
    }
    int differing = 0;
    // Every third pixel in each direction is sampled, and only red and green are compared. A
    // sample differs when either channel is off by more than 8.
    for (int y = 0; y < expected.height(); y += 3)
        for (int x = 0; x < expected.width(); x += 3) {
            const QRgb a = direct.pixel(x, y), b = expected.pixel(x, y);
            differing += std::abs(qRed(a) - qRed(b)) > 8 || std::abs(qGreen(a) - qGreen(b)) > 8;
        }
    EXPECT_LT(differing, 20);
    int red = 0;
    // The line runs from (10, 10) to (1090, 1090), so each (i, i) here lies on it. The count of
    // strongly red samples must fall between 300 and 800 of the 1060, so the line must be dashed,
    // neither missing nor solid.
    for (int i = 20; i < 1080; ++i)
        red += qRed(direct.pixel(i, i)) > 240 && qGreen(direct.pixel(i, i)) < 40;
    EXPECT_GT(red, 300); // dashes: about half of the diagonal
    EXPECT_LT(red, 800);
}

// Three ellipses over the background make four layers. The test expects exactly three Progress
// signals, the first carrying 25 and the third 75, and one FinishWork at the end.
TEST(Flatten, ProgressAndFinish) {
    TLayerStack stack;
    SetBackground(stack, 50, 50);
    for (int i = 0; i < 3; ++i)
        stack.LayersAdd(iesEllipse, 5, 5, 20, 20);
    QSignalSpy progress(&stack, &TLayerStack::Progress);
    QSignalSpy finish(&stack, &TLayerStack::FinishWork);
    QImage merged;
    stack.LayersSaveMergedTo(merged);
    ASSERT_EQ(progress.count(), 3);
    EXPECT_EQ(progress.at(0).at(0).toInt(), 25);
    EXPECT_EQ(progress.at(2).at(0).toInt(), 75);
    EXPECT_EQ(finish.count(), 1);
}

// A single full-alpha pixel at the centre of a 21 by 21 plane, index 10 × 21 + 10 = 220, blurred
// with radius 4. It must spread to the pixel two to its right and drop below 255 itself. The
// corner, 10 pixels away in each direction, must stay 0.
TEST(SoftShadow, BlurSpreadsFromTheCentre) {
    std::vector<quint8> plane(21 * 21, 0);
    plane[10 * 21 + 10] = 255;
    for (int i = 0; i < 10; ++i)
        plane[i] = 0;
    BlurAlpha(plane, 21, 21, 4);
    EXPECT_GT(plane[10 * 21 + 12], 0);
    EXPECT_LT(plane[10 * 21 + 10], 255);
    EXPECT_EQ(plane[0], 0);
}

// The arrow spans x 80 to 160, so both files are 160 by 60, and (155, 2) lies in the widened
// margin above the arrow. The PNG keeps that margin transparent. The JPEG has no alpha and shows
// the green background colour instead, with a tolerance of 6 for compression loss. An unknown
// extension makes the save return false.
TEST(Flatten, WrittenFileKeepsTransparencyOnlyWhereTheFormatCan) {
    TLayerStack stack;
    SetBackground(stack, 120, 60);
    stack.SetBackgroundColor(RGBColor(0, 128, 0));
    stack.Layers(stack.LayersAdd(iesArrowRight, 80, 10, 80, 40))->SetFillColor(clBlue);
    QTemporaryDir dir;
    const QString png = dir.filePath("out.png"), jpg = dir.filePath("out.jpg");
    ASSERT_TRUE(stack.LayersSaveMergedTo(png));
    ASSERT_TRUE(stack.LayersSaveMergedTo(jpg));
    const QImage a(png), b(jpg);
    ASSERT_EQ(a.size(), QSize(160, 60));
    ASSERT_EQ(b.size(), QSize(160, 60));
    EXPECT_EQ(qAlpha(a.pixel(155, 2)), 0);
    const QColor c = b.pixelColor(155, 2); // JPEG: the background colour
    EXPECT_NEAR(c.green(), 128, 6);
    EXPECT_LT(c.red(), 10);
    EXPECT_FALSE(stack.LayersSaveMergedTo(dir.filePath("out.unknownformat")));
}

namespace {

// A picture of gradients and texture: compositing errors show on it, as on a photo.
QImage TestPhoto(int w, int h, bool alpha = false) {
    // Gradients and an XOR texture in every channel. For example, (10, 20) gives qRgba(30, 100,
    // 30, 30) when alpha is asked for, since 10 XOR 20 = 30 and (10 + 20) % 256 = 30. Without
    // alpha, every pixel is opaque.
    QImage photo(w, h, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            photo.setPixel(x, y, qRgba(x * 3 % 256, y * 5 % 256, (x ^ y) % 256, alpha ? (x + y) % 256 : 255));
    return photo;
}

// One layer of each kind, placed relative to w and h so they spread over the picture: a filled
// ellipse, a rotated half-opaque star, a dashed diagonal line, a closed yellow polyline and a
// text. For W 700 and H 2300 the star starts at (350, 575).
void AddAnnotationsOfEveryKind(TLayerStack& stack, int w, int h) {
    stack.Layers(stack.LayersAdd(iesEllipse, 40, 100, 200, 60))->SetFillColor(clRed);
    TIELayer* star = stack.Layers(stack.LayersAdd(iesStar5, w / 2, h / 4, 150, 150));
    star->SetRotate(30);
    star->SetOpacity(0.6);
    auto* line = static_cast<TIELineLayer*>(stack.Layers(stack.LayersAdd(ielkLine)));
    line->SetPoints(5, 5, w - 10, h - 10);
    line->SetLineWidth(3);
    line->SetLineStyle(iegpDash);
    auto* poly = static_cast<TIEPolylineLayer*>(stack.Layers(stack.LayersAdd(ielkPolyline, 0, 0)));
    poly->SetPoints({QPointF(30, h - 200), QPointF(200, h - 180), QPointF(120, h - 40)});
    poly->SetPolylineClosed(true);
    poly->SetFillColor(clYellow);
    static_cast<TIETextLayer*>(stack.Layers(stack.LayersAdd(ielkText, 100, h - 150, 300, 60)))->SetText("Crack");
}

// The decoded picture of the flattened PNG bytes, used as the streamed side of the comparisons.
QImage Decoded(const QByteArray& png) { return DecodePng(png); }

} // namespace

TEST(Flatten, StreamedBandByBandGivesTheWholeCanvasPicture) {
    // Every kind of document, flattened band by band into a PNG and a JPEG, and on the whole canvas.
    // The documents are taller than a band, with layers across band boundaries.
    struct TCase {
        const char* Name;
        std::function<void(TLayerStack&)> Build;
    };
    // The picture is much taller than it is wide, so a band-by-band flatten needs many bands, and
    // layers placed at y around 1000 cross band boundaries.
    const int W = 700, H = 2300;
    // A picture layer over the whole picture holding grid lines, as the grid tool makes.
    const auto AddGrid = [&](TLayerStack& s) {
        // A transparent full-size layer with 3-pixel yellow lines at each sixth of the picture.
        // The horizontal lines fall at 383, 766, 1150, 1533 and 1916, and the vertical ones at
        // 116, 233, 350, 466 and 583.
        QImage grid(W, H, QImage::Format_ARGB32);
        grid.fill(Qt::transparent);
        {
            QPainter painter(&grid);
            painter.setPen(QPen(Qt::yellow, 3));
            for (int i = 1; i < 6; ++i)
                painter.drawLine(0, H * i / 6, W, H * i / 6), painter.drawLine(W * i / 6, 0, W * i / 6, H);
        }
        s.Layers(s.LayersAddBitmap(grid, 0, 0))->SetTag(1);
    };
    const std::vector<TCase> cases = {
        {"a photo with annotations", [&](TLayerStack& s) { AddAnnotationsOfEveryKind(s, W, H); }},
        {"an annotation beyond the right edge (enlarged canvas)",
         [&](TLayerStack& s) {
             AddAnnotationsOfEveryKind(s, W, H);
             s.SetBackgroundColor(RGBColor(0, 128, 0));
             // The arrow runs from x 640 to 840, so the canvas widens by 140 and the margin takes
             // the green background colour.
             s.Layers(s.LayersAdd(iesArrowRight, W - 60, 1000, 200, 80))->SetFillColor(clBlue);
         }},
        {"a text above and left of the picture",
         [&](TLayerStack& s) {
             // Starting at (-80, -40), the text moves the canvas origin up and to the left, so
             // every band is offset from the picture's own rows.
             auto* text = static_cast<TIETextLayer*>(s.Layers(s.LayersAdd(ielkText, -80, -40, 300, 90)));
             text->SetText("North");
             text->SetFillColor(clInfoBk);
         }},
        {"an invisible layer beyond the edge and a cropped one",
         [&](TLayerStack& s) {
             TIELayer* hidden = s.Layers(s.LayersAdd(iesRectangle, -50, 1020, 100, 100));
             hidden->SetFillColor(clBlack);
             hidden->SetVisible(false);
             TIELayer* cropped = s.Layers(s.LayersAdd(iesEllipse, W - 100, H - 100, 300, 300));
             cropped->SetFillColor(clRed);
             cropped->SetCropped(true);
         }},
        {"a transparent background", [&](TLayerStack& s) {
             // Here the background itself has varying alpha and 0.8 opacity, so the result keeps
             // alpha without any enlargement.
             static_cast<TIEImageLayer*>(s.Layers(0))->SetBitmap(TestPhoto(W, H, true));
             s.Layers(0)->SetOpacity(0.8);
             AddAnnotationsOfEveryKind(s, W, H);
         }},
        {"turned picture layers", [&](TLayerStack& s) {
             TIELayer* tile = s.Layers(s.LayersAddBitmap(TestPhoto(160, 90), 300, 980));
             tile->SetRotate(30);
             tile->SetBorderColor(clRed);
             tile->SetBorderWidth(4);
             TIELayer* edge = s.Layers(s.LayersAddBitmap(TestPhoto(200, 120), W - 100, 40));
             edge->SetRotate(-20); // reaches beyond the picture
         }},
        {"a stamp picture scaled down, flipped, half transparent", [&](TLayerStack& s) {
             TIELayer* stamp = s.Layers(s.LayersAddBitmap(TestPhoto(180, 180, true), 200, 1000));
             stamp->SetWidth(90);
             stamp->SetHeight(90);
             stamp->SetFlip(fdHorizontal);
             stamp->SetTransparency(150);
         }},
        {"soft shadows, one of them reaching beyond the picture", [&](TLayerStack& s) {
             TIEVSoftShadow shadow;
             shadow.Enabled = true;
             shadow.Radius = 6;
             shadow.OffsetX = 10;
             shadow.OffsetY = 12;
             for (const QPoint at : {QPoint(100, 1000), QPoint(W - 70, H - 70)}) {
                 TIELayer* box = s.Layers(s.LayersAdd(iesRoundRect, at.x(), at.y(), 60, 60));
                 box->SetFillColor(clWhite);
                 box->SetSoftShadow(shadow);
             }
         }},
        {"a grid over the whole picture", [&](TLayerStack& s) {
             AddGrid(s);
             AddAnnotationsOfEveryKind(s, W, H);
         }},
        {"a grid and a stamp picture scaled down", [&](TLayerStack& s) {
             AddGrid(s);
             TIELayer* stamp = s.Layers(s.LayersAddBitmap(TestPhoto(300, 300, true), W / 3, 900));
             stamp->SetWidth(150);
             stamp->SetHeight(150);
         }},
        {"hundreds of shapes and texts, many across band boundaries", [&](TLayerStack& s) {
             // Each band draws only the layers reaching into it, with the buffers and threads reused
             // from layer to layer.
             for (int i = 0; i < 400; ++i) {
                 // Spreads 400 layers in a pattern that looks scattered. For example, i = 5 gives
                 // x = 685 % 580 = 105 and y = 1655 % 2100 = 1655. Shapes are 160 high, so many of
                 // them cross bands.
                 const int x = (i * 137) % (W - 120), y = (i * 331) % (H - 200);
                 if (i % 2 == 0) {
                     // Even indices get a shape: an ellipse when i is a multiple of 8, otherwise a
                     // star. Every third of them is rotated by 20 degrees.
                     TIELayer* shape = s.Layers(s.LayersAdd(i % 8 ? iesStar5 : iesEllipse, x, y, 90, 160));
                     shape->SetFillColor(RGBColor(255, (i * 7) % 256, 60));
                     shape->SetRotate(i % 3 ? 0 : 20);
                 } else {
                     auto* text = static_cast<TIETextLayer*>(s.Layers(s.LayersAdd(ielkText, x, y, 110, 40)));
                     text->SetText(i % 6 == 1 ? "Joint" : "Crack");
                 }
             }
         }},
        {"a vertical hairline one pixel wide", [&](TLayerStack& s) {
             auto* line = static_cast<TIELineLayer*>(s.Layers(s.LayersAdd(ielkLine)));
             line->SetPoints(300, 100, 300, 2000);
             line->SetLineWidth(1);
             line->SetAntiAlias(false);
             line->SetLineColor(clRed);
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TLayerStack stack;
        stack.Globals().ThumbnailSize = 0;
        static_cast<TIEImageLayer*>(stack.Layers(0))->SetBitmap(TestPhoto(W, H));
        c.Build(stack);
        stack.Update();
        // The reference: the whole canvas merged in memory, compared below with the band-by-band
        // output.
        const QImage whole = MergeLayers(stack).Bitmap;
        QTemporaryDir dir;
        QByteArray png, jpeg;
        ASSERT_TRUE(FlattenToPng(stack, 1, png));
        ASSERT_TRUE(FlattenToJpeg(stack, 85, jpeg));
        const QImage streamed = Decoded(png);
        ASSERT_EQ(streamed.size(), whole.size());
        EXPECT_EQ(streamed.hasAlphaChannel(), whole.hasAlphaChannel());
        // Both sides are converted to ARGB32, so pixel() compares like for like whatever format
        // each was decoded in.
        const QImage a = streamed.convertToFormat(QImage::Format_ARGB32), b = whole.convertToFormat(QImage::Format_ARGB32);
        int differing = 0, worst = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                // d is the largest channel difference at a pixel. Any nonzero d counts toward the
                // number of differing pixels, and the largest d is kept as the worst.
                const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                        std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
                differing += d > 0;
                worst = std::max(worst, d);
            }
        // A smoothed line drawn a band at a time may round a few edge pixels the other way.
        EXPECT_LE(worst, 8);
        // Fewer than 100 pixels may differ, out of at least 700 × 2300 = 1,610,000.
        EXPECT_LT(differing, 100);
        // The JPEG holds the same bands (over the background colour: it keeps no alpha).
        const QRgb background = TColorToQColor(stack.BackgroundColor()).rgb();
        // The JPEG reference is the streamed picture itself, laid over the background colour when
        // it has alpha, then encoded at the same quality. Equal decodes mean the streamed JPEG
        // carries exactly the same bands.
        const QImage rgb = streamed.hasAlphaChannel()
                               ? OverBackground(streamed, background).convertToFormat(QImage::Format_RGB32)
                               : streamed;
        EXPECT_EQ(DecodeJpeg(jpeg), DecodeJpeg(EncodeJpeg(rgb, 85)));
        // TIFF and BMP are streamed too: byte for byte the files the general writers make of that picture
        // (the same tags, compression and depth).
        const QImage picture =
            streamed.convertToFormat(streamed.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        // Each file is compared byte for byte with what io.Encode makes of the streamed picture.
        // The BMP reference is laid over the background colour first, while the TIFF one keeps its
        // alpha.
        for (const char* ext : {"tif", "bmp"}) {
            SCOPED_TRACE(ext);
            const QString path = dir.filePath(QStringLiteral("streamed.") + ext);
            TImageIO io;
            ASSERT_TRUE(io.LayersSaveMergedTo(stack, path)) << qPrintable(io.LastError());
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            QByteArray expected;
            ASSERT_TRUE(io.Encode(QByteArray(ext) == "bmp" ? OverBackground(picture, background) : picture, path, expected));
            EXPECT_TRUE(file.readAll() == expected);
        }
        // The document is not changed.
        EXPECT_EQ(static_cast<TIEImageLayer*>(stack.Layers(0))->Bitmap().size(), QSize(W, H));
    }
}

// FlattenToRows calls the callback with the canvas size, whether rows carry alpha, and a row
// accessor. The callback copies each row into an image of the format it expects. Format_Invalid
// stands for no particular format and falls back to ARGB32 or RGB32 here.
TEST(Flatten, RowsComeInTheAskedFormatsAndAlphaIsDroppedWhenUnused) {
    // Rows handed as they are (the finished 32-bit pixels), and alpha asked for again without when
    // an enlargement turns out covered after all.
    struct TCase {
        const char* Name;
        bool Enlarged, Covered;
    };
    for (const TCase& c : {TCase{"inside", false, false}, TCase{"enlarged, margin transparent", true, false},
                           TCase{"enlarged, margin covered", true, true}}) {
        SCOPED_TRACE(c.Name);
        TLayerStack stack;
        stack.Globals().ThumbnailSize = 0;
        static_cast<TIEImageLayer*>(stack.Layers(0))->SetBitmap(TestPhoto(500, 1200));
        AddAnnotationsOfEveryKind(stack, 500, 1200);
        // The rectangle runs from x 450 to 550 on a 500-wide picture, so the canvas widens by 50.
        if (c.Enlarged)
            stack.Layers(stack.LayersAdd(iesRectangle, 450, 500, 100, 40))->SetFillColor(clBlue);
        // An opaque 550-wide picture on top covers the whole widened canvas, margin included.
        if (c.Covered) // an opaque picture on top, as wide as the enlargement
            stack.LayersAddBitmap(TestPhoto(550, 1200), 0, 0);
        stack.Update();
        const QImage whole = MergeLayers(stack).Bitmap;
        // The first set leaves both formats Invalid, so they are equal. The second uses
        // TRowFormats' own defaults.
        for (const TRowFormats formats : {TRowFormats{QImage::Format_Invalid, QImage::Format_Invalid}, TRowFormats{}}) {
            std::vector<bool> asked;
            QImage rows;
            // Each call overwrites rows, so after a second call only the rows without alpha remain
            // to be compared.
            ASSERT_TRUE(FlattenToRows(stack, formats, [&](int width, int height, bool alpha, const auto& row) {
                asked.push_back(alpha);
                const QImage::Format f = alpha ? formats.Alpha : formats.Opaque;
                rows = QImage(width, height, f != QImage::Format_Invalid ? f
                                             : alpha                     ? QImage::Format_ARGB32
                                                                         : QImage::Format_RGB32);
                for (int y = 0; y < height; ++y)
                    std::memcpy(rows.scanLine(y), row(y), static_cast<size_t>(rows.bytesPerLine()));
                return true;
            }));
            const bool sameFormats = formats.Alpha == formats.Opaque;
            // Expected sequence of alpha flags: one call without alpha when nothing is enlarged.
            // When the enlargement is covered and the two formats differ, a call with alpha is
            // followed by one without. In every other enlarged case there is a single call with
            // alpha.
            const std::vector<bool> expected =
                !c.Enlarged ? std::vector<bool>{false}
                : c.Covered && !sameFormats ? std::vector<bool>{true, false}
                                            : std::vector<bool>{true};
            EXPECT_EQ(asked, expected);
            // The in-memory merge keeps alpha only for an enlargement whose margin stays
            // uncovered.
            EXPECT_EQ(whole.hasAlphaChannel(), !c.Covered && c.Enlarged);
            ASSERT_EQ(rows.size(), whole.size());
            const QImage a = rows.convertToFormat(QImage::Format_ARGB32), b = whole.convertToFormat(QImage::Format_ARGB32);
            int worst = 0;
            for (int y = 0; y < a.height(); ++y)
                for (int x = 0; x < a.width(); ++x) {
                    const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                    worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                      std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
                }
            // A smoothed line drawn a band at a time may round a few edge pixels the other way.
            EXPECT_LE(worst, 8);
        }
    }
}

// The rectangle reaches 70000 pixels down. That is more than the 65535 a JPEG dimension can hold,
// so the streamed JPEG flatten must throw EVantrelError rather than write a file.
TEST(Flatten, StreamedFlattenRefusesWhatTheFormatCannotHold) {
    TLayerStack stack;
    SetBackground(stack, 40, 30);
    stack.LayersAdd(iesRectangle, 0, 0, 20, 70000);
    stack.Update();
    QByteArray out;
    EXPECT_THROW(FlattenToJpeg(stack, 85, out), EVantrelError);
}

// A vertical line from y 10 to 90 covers 81 pixels. At least 71 pure red pixels must appear within
// five columns either side of x 50.
TEST(Flatten, AOnePixelLineShowsInTheFlattenedPicture) {
    // Its drawing is one pixel wide once its empty edges are trimmed; it still shows.
    TLayerStack stack;
    SetBackground(stack, 100, 100);
    auto* line = static_cast<TIELineLayer*>(stack.Layers(stack.LayersAdd(ielkLine)));
    line->SetPoints(50, 10, 50, 90);
    line->SetLineWidth(1);
    line->SetAntiAlias(false);
    line->SetLineColor(clRed);
    stack.Update();
    const QImage merged = MergeLayers(stack).Bitmap;
    int red = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 45; x < 55; ++x)
            red += merged.pixel(x, y) == qRgb(255, 0, 0);
    EXPECT_GT(red, 70);
}

namespace {
// An interlaced PNG (libpng's own writer): it cannot be read a row at a time.
QByteArray InterlacedPng(const QImage& source) {
    // RGBA8888 lays out bytes as R, G, B, A, which matches the 8-bit RGB_ALPHA rows given to
    // libpng below.
    const QImage image = source.convertToFormat(QImage::Format_RGBA8888);
    QByteArray out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng hands each encoded block to this callback, which appends it to the QByteArray passed
    // as the io pointer. No flush function is given.
    png_set_write_fn(png, &out, [](png_structp p, png_bytep data, png_size_t n) {
        static_cast<QByteArray*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), static_cast<qsizetype>(n));
    }, nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width()), static_cast<png_uint_32>(image.height()), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The row pointers refer into image's own scanlines, so image must outlive png_write_png.
    std::vector<png_bytep> rows(static_cast<size_t>(image.height()));
    for (int y = 0; y < image.height(); ++y)
        rows[static_cast<size_t>(y)] = const_cast<png_bytep>(image.constScanLine(y));
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}
} // namespace

// The expected PNG comes from the layer's bitmap. The layer is then left with its frame but no
// pixels, and the same grid is supplied as stored bytes instead. Each flatten from those bytes
// must decode to the same picture.
TEST(Flatten, APictureLayerCompositedFromItsStoredRowsMatchesItsBitmap) {
    // Several bands, the layer out of step with them and half opaque; stored plain and interlaced
    // (the second decoded whole, as it cannot be read a row at a time).
    TLayerStack stack;
    stack.Globals().ThumbnailSize = 0;
    QImage photo(1500, 1100, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixel(x, y, qRgb(x % 256, y % 256, (x + 2 * y) % 256));
    stack.LayersAddBitmap(photo, 0, 0);
    // Grid pixels: opaque yellow where x % 97 < 3 or y % 89 < 3. Elsewhere they are blue with
    // alpha 120 where (x + y) % 7 == 0, and fully transparent otherwise. For example, (97, 0) is
    // yellow and (100, 10) is transparent, since 110 % 7 = 5.
    QImage grid(1301, 1000, QImage::Format_ARGB32); // not a multiple of 4 pixels wide
    for (int y = 0; y < grid.height(); ++y)
        for (int x = 0; x < grid.width(); ++x)
            grid.setPixel(x, y, x % 97 < 3 || y % 89 < 3 ? qRgba(255, 255, 0, 255) : qRgba(0, 0, 255, (x + y) % 7 == 0 ? 120 : 0));
    // Placed at (61, 43), so the layer's rows do not start on band boundaries. Its 0.7 opacity
    // exercises blending of the streamed rows.
    TIELayer* layer = stack.Layers(stack.LayersAddBitmap(grid, 61, 43));
    layer->SetOpacity(0.7);
    stack.Update();
    QByteArray expected;
    ASSERT_TRUE(FlattenToPng(stack, 1, expected));

    auto& image = static_cast<TIEImageLayer&>(*layer);
    // The frame is set from the grid before the bitmap is cleared, so the layer keeps its size and
    // position. The stored bytes become its only source of pixels.
    image.SetWidth(grid.width());
    image.SetHeight(grid.height());
    image.SetBitmap(QImage());
    for (const QByteArray& stored : {EncodePng(grid, 1), InterlacedPng(grid)}) {
        TMergeOptions options;
        options.StreamedPictures.insert(layer, {stored, 8});
        QByteArray png;
        ASSERT_TRUE(FlattenToPng(stack, 1, png, options));
        EXPECT_EQ(DecodePng(png), DecodePng(expected));
        // A second pass over the same picture (the rows are read again from the start).
        QByteArray again;
        // The second flatten must give the same bytes, so the stored picture is read again from
        // its first row on each pass.
        ASSERT_TRUE(FlattenToPng(stack, 1, again, options));
        EXPECT_EQ(again, png);
    }
    TMergeOptions broken;
    // Only the first 3000 bytes of the PNG: its rows run out partway, and the flatten must throw
    // instead of writing a partial picture.
    broken.StreamedPictures.insert(layer, {EncodePng(grid, 1).left(3000), 8});
    QByteArray none;
    EXPECT_THROW(FlattenToPng(stack, 1, none, broken), EVantrelError);
}

// Each stored picture is read row by row and must give exactly the image that DecodeStoredImage
// gives for the same bytes and code. The size and format must match, and a read past the last row
// must return false.
TEST(Flatten, StoredPicturesReadRowByRowAreTheWholeDecodersPictures) {
    // 4:2:0, 4:4:4 and grey JPEGs of our own encoder and of cameras, a progressive one, and PNGs;
    // a CMYK JPEG cannot be read so (it is decoded whole instead).
    struct TCase {
        QByteArray data;
        int code;
    };
    std::vector<TCase> cases;
    QImage photo(333, 251, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixel(x, y, qRgb((x * 7) % 256, (y * 5) % 256, (x * y) % 256));
    // JPEG data is paired with 3 and PNG data with 8 throughout these cases, the same pairs passed
    // to DecodeStoredImage and StoredPictureRows.
    cases.push_back({EncodeJpeg(photo, 90), 3});
    cases.push_back({EncodeJpeg(photo.convertToFormat(QImage::Format_Grayscale8), 80), 3});
    cases.push_back({EncodePng(photo, 1), 8});
    cases.push_back({EncodePng(photo.convertToFormat(QImage::Format_ARGB32), 1), 8});
    for (const char* name : {"jpeg/Canon_40D.jpg", "jpeg/cat-progressive.jpg", "jpeg/hopper_gray.jpg", "jpeg/testorig.jpg"}) {
        QFile file(QDir(VANTREL_TESTIMAGES_DIR).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        cases.push_back({file.readAll(), 3});
    }
    for (const TCase& c : cases) {
        const QImage whole = DecodeStoredImage(c.data, c.code);
        ASSERT_FALSE(whole.isNull());
        // The result is checked for presence and Valid before any row is read.
        const auto rows = StoredPictureRows(c.data, c.code);
        ASSERT_TRUE(rows && rows->Valid());
        ASSERT_EQ(rows->Size(), whole.size());
        ASSERT_EQ(rows->Format(), whole.format());
        QImage read(whole.size(), whole.format());
        for (int y = 0; y < read.height(); ++y)
            ASSERT_TRUE(rows->ReadRow(read.scanLine(y))) << y;
        EXPECT_FALSE(rows->ReadRow(read.scanLine(0))); // no more rows
        EXPECT_EQ(read, whole) << whole.width() << " x " << whole.height();
    }
    QFile cmyk(QDir(VANTREL_TESTIMAGES_DIR).filePath("jpeg/pil_sample_cmyk.jpg"));
    ASSERT_TRUE(cmyk.open(QIODevice::ReadOnly));
    // For the CMYK JPEG, StoredPictureRows still returns an object, but one that reports itself
    // not Valid.
    EXPECT_FALSE(StoredPictureRows(cmyk.readAll(), 3)->Valid());
}
