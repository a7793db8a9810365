/*
 * Checks the view's geometry helpers directly, with no window: the mapping between picture and
 * screen coordinates, the fit zoom and the placement of a picture in the viewport, hit testing of
 * a frame's grips, and the scaling of pictures for display. Each test builds its own transform,
 * grip set or image and compares the results with worked numbers or with a reference computed
 * beside them. Nothing is shared between tests. The last test compares a straight-alpha image with
 * its premultiplied copy and an opaque gradient with Qt's smooth scaling, each to within two
 * levels per channel.
 */
#include "DisplayScale.h"
#include "GripSet.h"
#include "ViewTransform.h"
#include "ViewTypes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

// These pin flag combinations and enumerators to fixed integers, so inserting or reordering an
// enumerator fails here.
TEST(ViewGeometry, InteractionSetsHaveTheStoredValues) {
    EXPECT_EQ(Ml(mlMoveLayers) | Ml(mlClickCreateLineLayers) | Ml(mlEditLayerPoints), 8705u);
    EXPECT_EQ(Ml(mlMoveLayers) | Ml(mlClickCreatePolylineLayers) | Ml(mlEditLayerPoints), 9217u);
    EXPECT_EQ(ielGrouped, 31);
    EXPECT_EQ(ielCreated, 14);
    EXPECT_EQ(iessAlt_InvertWheel, 12);
}

// The rows follow screen = picture × zoom / 100 + origin; for example, at 25 with origin (-100,
// -50), (800, 400) gives (200 − 100, 100 − 50) = (100, 50).
TEST(ViewGeometry, PictureAndScreenAtSeveralZoomsAndScrolls) {
    const struct {
        double zoom;
        QPointF origin;
        QPointF picture, screen;
    } rows[] = {
        {100, {0, 0}, {10, 20}, {10, 20}},
        {50, {0, 0}, {10, 20}, {5, 10}},
        {200, {30, 40}, {10, 20}, {50, 80}},
        {25, {-100, -50}, {800, 400}, {100, 50}},
    };
    for (const auto& r : rows) {
        TViewTransform t;
        t.SetZoom(r.zoom);
        t.SetOrigin(r.origin);
        EXPECT_EQ(t.PictureToScreen(r.picture), r.screen);
        EXPECT_EQ(t.ScreenToPicture(r.screen), r.picture);
    }
}

TEST(ViewGeometry, FitAndPlacement) {
    // 6000 x 4000 into 1600 x 1000 takes the smaller ratio, min(0.267, 0.25), which is 25; the
    // third argument allows enlarging and the fourth allows shrinking, and when the needed one is
    // off the result stays at 100.
    EXPECT_DOUBLE_EQ(TViewTransform::FitZoom({6000, 4000}, {1600, 1000}, true, true), 25);
    EXPECT_DOUBLE_EQ(TViewTransform::FitZoom({6000, 4000}, {1600, 1000}, true, false), 100); // no shrink
    EXPECT_DOUBLE_EQ(TViewTransform::FitZoom({400, 200}, {1600, 1000}, true, true), 400);
    EXPECT_DOUBLE_EQ(TViewTransform::FitZoom({400, 200}, {1600, 1000}, false, true), 100); // no stretch
    TViewTransform t;
    t.SetZoom(50);
    // At 50 the picture is 500 x 200, so centring it in 800 x 600 gives ((800 − 500) / 2, (600 −
    // 200) / 2) = (150, 200).
    t.Place({1000, 400}, {800, 600}, {0, 0}); // 500 x 200 on screen: centred
    EXPECT_EQ(t.Origin(), QPointF(150, 200));
    t.SetZoom(200);
    // At 200 the picture is 2000 x 800, so the origin may range over [-1200, 0] x [-200, 0]; the
    // scroll of (5000, 100) becomes (-5000, -100), and x is clamped to -1200.
    t.Place({1000, 400}, {800, 600}, {5000, 100}); // scrolled past the end: clamped
    EXPECT_EQ(t.Origin(), QPointF(-1200, -100));
}

TEST(ViewGeometry, GripHitTests) {
    // The third argument turns on the rotation grip; (200, 80) is 20 above the top centre, and
    // with the argument false the same point hits nothing.
    const TGripSet grips(QRectF(100, 100, 200, 100), 6, true);
    const struct {
        QPointF at;
        TGrip grip;
    } rows[] = {
        {{100, 100}, gTopLeft}, {{300, 200}, gBottomRight}, {{200, 100}, gTop},     {{300, 150}, gRight},
        {{102, 198}, gBottomLeft}, {{200, 80}, gRotate},     {{200, 150}, gNone},   {{140, 100}, gNone},
        {{96, 150}, gLeft},
    };
    for (const auto& r : rows)
        EXPECT_EQ(grips.HitTest(r.at), r.grip) << r.at.x() << "," << r.at.y();
    EXPECT_EQ(TGripSet(QRectF(100, 100, 200, 100), 6, false).HitTest({200, 80}), gNone);
    // Each grip is a square of the given size centred on its point: the bottom centre (200, 200) ±
    // 3.
    EXPECT_EQ(grips.GripRect(gBottom), QRectF(197, 197, 6, 6));
}

TEST(ViewGeometry, APictureScaledForTheScreenIsTheMeanOfItsPremultipliedPixels) {
    // Half transparent, opaque and clear regions with sharp edges, reduced 8 and 3 times: a
    // straight-alpha picture must look as its premultiplied copy does (colour under clear pixels
    // must not bleed into the mean).
    QImage straight(960, 720, QImage::Format_ARGB32);
    // Columns below 320 are clear, 320 to 639 have varying alpha and 640 and above are opaque, and
    // the colour varies even under clear pixels.
    for (int y = 0; y < straight.height(); ++y)
        for (int x = 0; x < straight.width(); ++x)
            straight.setPixel(x, y, qRgba((x * 7) % 256, (y * 3) % 256, 255, x < 320 ? 0 : x < 640 ? (x + y) % 256 : 255));
    const QImage premultiplied = straight.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // 960 x 720 reduced by 8 and by 3, plus a size that is no whole fraction of it.
    for (const QSize size : {QSize(120, 90), QSize(320, 240), QSize(100, 77)}) {
        // Compared premultiplied: the colour of a clear pixel is nothing.
        const QImage a = ScaledForDisplay(straight, size).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QImage b = ScaledForDisplay(premultiplied, size).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        ASSERT_EQ(a.size(), size);
        int worst = 0;
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x) {
                const QRgb p = reinterpret_cast<const QRgb*>(a.constScanLine(y))[x];
                const QRgb q = reinterpret_cast<const QRgb*>(b.constScanLine(y))[x];
                worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                  std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
            }
        EXPECT_LE(worst, 2) << size.width();
        // (5, 5) maps to a source x below 320 at every size (40, 15 and 48), so it lies in the
        // clear band.
        EXPECT_EQ(qAlpha(a.pixel(5, 5)), 0); // the clear part stays clear
        // width − 3 maps to a source x of 936, 951 and 931, all in the opaque band, where both
        // results must match exactly.
        EXPECT_EQ(a.pixel(size.width() - 3, 5), b.pixel(size.width() - 3, 5)); // opaque: the same mean
    }
    // An opaque gradient comes out as Qt's own smooth scaling makes it.
    QImage gradient(1200, 800, QImage::Format_RGB32);
    for (int y = 0; y < gradient.height(); ++y)
        for (int x = 0; x < gradient.width(); ++x)
            gradient.setPixel(x, y, qRgb(x * 255 / 1199, y * 255 / 799, (x + y) * 255 / 1998));
    // Qt's smooth scaling of the same opaque image serves as the reference for the result.
    const QImage ours = ScaledForDisplay(gradient, QSize(150, 100)), qts = gradient.scaled(150, 100, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    int worst = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 150; ++x) {
            const QRgb p = ours.pixel(x, y), q = qts.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        }
    EXPECT_LE(worst, 2);
}
