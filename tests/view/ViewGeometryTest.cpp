#include "GripSet.h"
#include "ViewTransform.h"
#include "ViewTypes.h"

#include <gtest/gtest.h>

TEST(ViewGeometry, InteractionSetsHaveTheStoredValues) {
    EXPECT_EQ(Ml(mlMoveLayers) | Ml(mlClickCreateLineLayers) | Ml(mlEditLayerPoints), 8705u);
    EXPECT_EQ(Ml(mlMoveLayers) | Ml(mlClickCreatePolylineLayers) | Ml(mlEditLayerPoints), 9217u);
    EXPECT_EQ(ielGrouped, 31);
    EXPECT_EQ(ielCreated, 14);
    EXPECT_EQ(iessAlt_InvertWheel, 12);
}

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
    EXPECT_DOUBLE_EQ(TViewTransform::FitZoom({6000, 4000}, {1600, 1000}, true, true), 25);
    EXPECT_DOUBLE_EQ(TViewTransform::FitZoom({6000, 4000}, {1600, 1000}, true, false), 100); // no shrink
    EXPECT_DOUBLE_EQ(TViewTransform::FitZoom({400, 200}, {1600, 1000}, true, true), 400);
    EXPECT_DOUBLE_EQ(TViewTransform::FitZoom({400, 200}, {1600, 1000}, false, true), 100); // no stretch
    TViewTransform t;
    t.SetZoom(50);
    t.Place({1000, 400}, {800, 600}, {0, 0}); // 500 x 200 on screen: centred
    EXPECT_EQ(t.Origin(), QPointF(150, 200));
    t.SetZoom(200);
    t.Place({1000, 400}, {800, 600}, {5000, 100}); // scrolled past the end: clamped
    EXPECT_EQ(t.Origin(), QPointF(-1200, -100));
}

TEST(ViewGeometry, GripHitTests) {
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
    EXPECT_EQ(grips.GripRect(gBottom), QRectF(197, 197, 6, 6));
}
