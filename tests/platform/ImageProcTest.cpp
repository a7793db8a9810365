/*
 * Checks the free image functions (quarter and odd-angle turns, flips, canvas growth, tone
 * adjustments, soft shadows and colour-range transparency) against pixels worked out by hand. It
 * then drives the same operations through TImageProcessing on a TIEDocument to check the undo
 * history. The free functions take a QImage and return a new one, so most tests compare input and
 * output directly. The last test instead reads the bitmap of the document's first layer and its
 * undo stack.
 */
#include "Document.h"
#include "ImageProc.h"

#include <QTransform>
#include <gtest/gtest.h>

namespace {

// 3 x 2 pixels, each with its own colour.
QImage Tiny() {
    // Red grows by 10 per column and green by 1 per row, so all six pixels differ and any
    // misplaced pixel fails an equality check; for example (2, 1) is qRgb(21, 101, 7).
    QImage image(3, 2, QImage::Format_RGB32);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            image.setPixel(x, y, qRgb(10 * x + 1, 100 + y, 7));
    return image;
}

} // namespace

TEST(ImageProc, QuarterTurnsAndFlipsArePixelExact) {
    const QImage a = Tiny();
    const QImage ccw90 = RotateBitmap(a, 90, true, Qt::white);
    // Asserted rather than expected, so the loop below never indexes outside the turned picture.
    ASSERT_EQ(ccw90.size(), QSize(2, 3));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            // A source pixel (x, y) lands at (y, 2 - x): the top-right pixel (2, 0) becomes the
            // top-left (0, 0) of the 2 x 3 result.
            EXPECT_EQ(ccw90.pixel(y, 2 - x), a.pixel(x, y)); // counter-clockwise: the right column goes up
            // Half a turn mirrors both axes: (x, y) goes to (2 - x, 1 - y).
            EXPECT_EQ(RotateBitmap(a, 180, true, Qt::white).pixel(2 - x, 1 - y), a.pixel(x, y));
            // A negative angle turns clockwise: (x, y) goes to (1 - y, x), so the bottom-left
            // pixel (0, 1) becomes the top-left.
            EXPECT_EQ(RotateBitmap(a, -90, true, Qt::white).pixel(1 - y, x), a.pixel(x, y));
            // Each flip mirrors just one axis and keeps the 3 x 2 size.
            EXPECT_EQ(FlipBitmap(a, fdHorizontal).pixel(2 - x, y), a.pixel(x, y));
            EXPECT_EQ(FlipBitmap(a, fdVertical).pixel(x, 1 - y), a.pixel(x, y));
        }
    // A full turn must give back an image equal to the input, not merely one of the same size.
    EXPECT_EQ(RotateBitmap(a, 360, true, Qt::white), a);
    // A picture of several tiles with ragged edges, turned in bands on several threads.
    QImage noise(301, 157, QImage::Format_RGB32);
    // The 301 x 157 size is odd in both directions, so partial tiles remain at the right and
    // bottom edges.
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, qRgb(x % 256, y % 256, (x * 7 + y * 13) % 256));
    // Qt's positive rotate turns clockwise on a y-down image, so rotate(-degrees) is the
    // counter-clockwise reference; for multiples of 90 the comparison is pixel-exact.
    for (const int degrees : {90, 180, 270})
        EXPECT_EQ(RotateBitmap(noise, degrees, true, Qt::white), noise.transformed(QTransform().rotate(-degrees)))
            << degrees;
    // Another angle: the canvas holds the whole turned picture, new corners in the background colour.
    QImage big(100, 50, QImage::Format_RGB32);
    big.fill(Qt::blue);
    const QImage turned = RotateBitmap(big, 30, true, Qt::red);
    // The bounding box of a 30 degree turn is w cos + h sin by w sin + h cos: 100 x 0.866 + 50 x
    // 0.5 = 111.6 wide and 50 + 43.3 = 93.3 high, with 2 pixels allowed for rounding.
    EXPECT_NEAR(turned.width(), 100 * 0.866 + 50 * 0.5, 2);
    EXPECT_NEAR(turned.height(), 100 * 0.5 + 50 * 0.866, 2);
    // The corner (0, 0) lies outside the turned rectangle, so it shows the background colour,
    // while the centre is still inside the picture.
    EXPECT_EQ(turned.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(turned.pixelColor(turned.width() / 2, turned.height() / 2), QColor(Qt::blue));
}

TEST(ImageProc, CanvasGrowsAroundThePicture) {
    QImage photo(400, 300, QImage::Format_RGB32);
    photo.fill(Qt::green);
    // The 10 extra pixels each way split evenly here, 5 before and 5 after, so the picture spans
    // columns 5..404 and rows 5..304, as the probes on both sides of each edge check.
    const QImage framed = ResizeCanvas(photo, 410, 310, 1, 1, 255, Qt::black);
    ASSERT_EQ(framed.size(), QSize(410, 310));
    EXPECT_EQ(framed.pixelColor(0, 0), QColor(Qt::black));
    EXPECT_EQ(framed.pixelColor(4, 150), QColor(Qt::black));
    EXPECT_EQ(framed.pixelColor(5, 5), QColor(Qt::green));
    EXPECT_EQ(framed.pixelColor(404, 304), QColor(Qt::green));
    EXPECT_EQ(framed.pixelColor(405, 305), QColor(Qt::black));
    // With 255 for the margin, the result stays free of an alpha channel.
    EXPECT_FALSE(framed.hasAlphaChannel());
    // With 2, 2 the whole 100-pixel margin goes to the left and top, so the picture reaches the
    // bottom-right corner; 0 makes the margin fully transparent.
    const QImage corner = ResizeCanvas(photo, 500, 400, 2, 2, 0, Qt::white);
    EXPECT_EQ(qAlpha(corner.pixel(0, 0)), 0);
    EXPECT_EQ(corner.pixelColor(499, 399), QColor(Qt::green));
}

TEST(ImageProc, BrightnessContrastSaturation) {
    QImage image(2, 1, QImage::Format_RGB32);
    image.setPixel(0, 0, qRgb(100, 150, 200));
    image.setPixel(1, 0, qRgb(60, 60, 60));
    // All-zero settings must return an image equal to the input.
    EXPECT_EQ(AdjustBrightnessContrastSaturation(image, 0, 0, 0), image);
    // Each row gives brightness, contrast, saturation, then the two expected pixels. With contrast
    // +100 every channel snaps to 0 or 255 around the middle, so 100 becomes 0, 150 and 200 become
    // 255, and 60 becomes 0. With saturation -100 the first pixel becomes 0.299 x 100 + 0.587 x
    // 150 + 0.114 x 200 = 140.75, expected as 140. The grey pixel keeps 60.
    const struct {
        int b, c, s;
        QRgb first, second;
    } rows[] = {
        {100, 0, 0, qRgb(255, 255, 255), qRgb(255, 255, 255)},
        {-100, 0, 0, qRgb(0, 0, 0), qRgb(0, 0, 0)},
        {0, -100, 0, qRgb(128, 128, 128), qRgb(128, 128, 128)},
        {0, 100, 0, qRgb(0, 255, 255), qRgb(0, 0, 0)},
        {0, 0, -100, qRgb(140, 140, 140), qRgb(60, 60, 60)}, // grey = 0.299 R + 0.587 G + 0.114 B
    };
    for (const auto& r : rows) {
        const QImage out = AdjustBrightnessContrastSaturation(image, r.b, r.c, r.s);
        EXPECT_EQ(out.pixel(0, 0), r.first) << r.b << " " << r.c << " " << r.s;
        EXPECT_EQ(out.pixel(1, 0), r.second) << r.b << " " << r.c << " " << r.s;
    }
    // Full saturation pushes each channel away from the pixel's grey, lowering red and raising
    // blue.
    const QImage vivid = AdjustBrightnessContrastSaturation(image, 0, 0, 100);
    EXPECT_LT(qRed(vivid.pixel(0, 0)), 100);
    EXPECT_GT(qBlue(vivid.pixel(0, 0)), 200);
}

TEST(ImageProc, SoftShadowOffsetAndThreshold) {
    // A 20 x 20 opaque white square sits on a transparent 40 x 40 layer, covering 10..29 each way.
    QImage layer(40, 40, QImage::Format_ARGB32);
    layer.fill(Qt::transparent);
    for (int y = 10; y < 30; ++y)
        for (int x = 10; x < 30; ++x)
            layer.setPixel(x, y, qRgba(255, 255, 255, 255));
    // With the square shifted by 6, the shadow body covers 16..35 each way. Passing false keeps
    // the 40 x 40 size.
    const QImage shadowed = AddSoftShadowBitmap(layer, 2, 6, 6, false, Qt::black, 100, 50);
    ASSERT_EQ(shadowed.size(), QSize(40, 40));
    // (33, 33) lies outside the square but inside its shifted copy.
    EXPECT_GT(qAlpha(shadowed.pixel(33, 33)), 100); // below-right of the square
    EXPECT_EQ(qAlpha(shadowed.pixel(5, 5)), 0);
    // The square is drawn over its shadow, so its own pixels are unchanged.
    EXPECT_EQ(shadowed.pixel(20, 20), qRgba(255, 255, 255, 255));
    const QImage grown = AddSoftShadowBitmap(layer, 2, 6, 6, true, Qt::black, 100, 50);
    EXPECT_GT(grown.width(), 40);
    // Pixels fainter than the threshold cast no shadow.
    QImage faint(40, 40, QImage::Format_ARGB32);
    // Every pixel has alpha 40, under the threshold of 50, so none of them casts a shadow.
    faint.fill(qRgba(255, 255, 255, 40));
    const QImage none = AddSoftShadowBitmap(faint, 2, 6, 6, false, Qt::black, 100, 50);
    // (35, 35) keeps the layer's own alpha 40, with no shadow added.
    EXPECT_EQ(qAlpha(none.pixel(35, 35)), 40);
}

TEST(ImageProc, SoftShadowOfAnOpaquePicture) {
    // A photo (no alpha): the shadow is the blurred rectangle, offset, under the picture.
    QImage photo(100, 60, QImage::Format_RGB32);
    photo.fill(Qt::white);
    const QImage out = AddSoftShadowBitmap(photo, 4, 10, 10, true, Qt::black, 80, 50);
    // The canvas grows by twice the offset plus five times the first argument: 2 x 10 + 5 x 4 =
    // 40. The picture then sits at (20, 20) in a 140 x 100 result.
    const int G = 2 * 10 + 5 * 4, off = G / 2;
    ASSERT_EQ(out.size(), QSize(100 + G, 60 + G));
    EXPECT_EQ(out.pixel(off + 50, off + 30), qRgb(255, 255, 255)); // the picture itself
    // The picture covers rows 20..79 and its shadow, shifted by 10, covers rows 30..89. So (80,
    // 81) lies in the shadow body, at about 255 x 80 / 100 = 204.
    EXPECT_NEAR(qAlpha(out.pixel(off + 60, off + 60 + 1)), 255 * 80 / 100, 3); // under, past the bottom edge
    EXPECT_EQ(qAlpha(out.pixel(1, 1)), 0);                                 // the far corner
    // The shifted shadow starts at column 30, so column 22 lies 8 pixels left of it, and the test
    // expects the blur not to reach there.
    EXPECT_EQ(qAlpha(out.pixel(off + 2, off + 60 + 8)), 0);                // left of the shifted shadow
    // A coloured shadow keeps its colour exactly where it is faint (no premultiplied round trip).
    const QImage blue = AddSoftShadowBitmap(photo, 4, 10, 10, true, QColor(10, 100, 200), 80, 50);
    // A non-premultiplied format stores colour channels directly, so faint pixels can keep the
    // exact shadow colour.
    ASSERT_EQ(blue.format(), QImage::Format_ARGB32);
    int faint = 0;
    for (int y = off + 60; y < blue.height(); ++y) // below the picture
        for (int x = 0; x < blue.width(); ++x) {
            const QRgb p = blue.pixel(x, y);
            if (qAlpha(p) == 0)
                continue;
            // The mask drops alpha, so only red, green and blue are compared.
            ASSERT_EQ(p & 0xFFFFFF, qRgb(10, 100, 200) & 0xFFFFFF) << x << "," << y << " alpha " << qAlpha(p);
            faint += qAlpha(p) < 30;
        }
    // At least one faint pixel was seen, so the check above really covered the faint edge.
    EXPECT_GT(faint, 0);
}

TEST(ImageProc, TransparentColourRange) {
    QImage image(3, 1, QImage::Format_RGB32);
    image.setPixel(0, 0, qRgb(250, 250, 250));
    image.setPixel(1, 0, qRgb(240, 255, 245));
    image.setPixel(2, 0, qRgb(10, 10, 10));
    // The range is inclusive per channel: green 255 in the second pixel sits on the upper bound
    // and still turns transparent.
    const QImage out = SetTransparentColors(image, QColor(235, 235, 235), QColor(255, 255, 255), 0);
    EXPECT_EQ(qAlpha(out.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(out.pixel(1, 0)), 0);
    EXPECT_EQ(qAlpha(out.pixel(2, 0)), 255);
}

TEST(ImageProc, EachOperationIsOneUndoStep) {
    TIEDocument doc;
    QImage photo(40, 30, QImage::Format_RGB32);
    photo.fill(Qt::gray);
    // The lone red corner makes any wrong orientation after undo visible.
    photo.setPixel(0, 0, qRgb(255, 0, 0));
    // The bitmap is set directly, with no recorded step, so undoing everything must return exactly
    // to this picture.
    static_cast<TIEImageLayer*>(doc.Stack().Layers(0))->SetBitmap(photo);
    TImageProcessing ops(doc);
    ASSERT_TRUE(ops.Rotate(90, true, Qt::white));
    ASSERT_TRUE(ops.Flip(fdHorizontal));
    ASSERT_TRUE(ops.AdjustBrightnessContrastSaturation(20, 10, 0));
    ASSERT_TRUE(ops.ImageResize(50, 60, 1, 1, 255, Qt::black));
    ASSERT_TRUE(ops.EnableAlphaChannel());
    ASSERT_TRUE(ops.AddSoftShadow(3, 2, 2, true, Qt::black, 50, 50));
    // Only pure black pixels match, such as the black border just added by ImageResize.
    ASSERT_TRUE(ops.SetTransparentColors(Qt::black, Qt::black, 0));
    ASSERT_TRUE(ops.EnableAlphaChannel()); // already on: no step
    // Eight calls give seven steps, because the second EnableAlphaChannel changes nothing.
    EXPECT_EQ(doc.UndoStack().count(), 7);
    // Entry 0 is the oldest step pushed.
    EXPECT_EQ(doc.UndoStack().text(0), "Rotate");
    while (doc.CanUndo())
        doc.Undo();
    EXPECT_EQ(static_cast<TIEImageLayer*>(doc.Stack().Layers(0))->Bitmap(), photo);
    // A single redo reapplies only the quarter turn, so 40 x 30 becomes 30 x 40.
    doc.Redo();
    EXPECT_EQ(static_cast<TIEImageLayer*>(doc.Stack().Layers(0))->Bitmap().size(), QSize(30, 40));
}
