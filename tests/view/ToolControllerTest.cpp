#include <cmath>
#include "ToolController.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

struct Fixture {
    TIEDocument doc;
    TViewTransform transform;
    TToolController tools{doc, transform};
    std::vector<std::pair<int, int>> events;

    Fixture() {
        QImage photo(400, 300, QImage::Format_RGB32);
        photo.fill(Qt::gray);
        static_cast<TIEImageLayer*>(doc.Stack().Layers(0))->SetBitmap(photo);
        transform.SetZoom(100);
        QObject::connect(&tools, &TToolController::LayerNotify,
                         [this](int index, int event) { events.push_back({index, event}); });
    }
    TPointerInput At(double x, double y, Qt::KeyboardModifiers m = {}) {
        return {transform.PictureToScreen({x, y}), QPointF(x, y), Qt::LeftButton, m};
    }
    void Drag(QPointF from, QPointF to, Qt::KeyboardModifiers m = {}) {
        tools.Press(At(from.x(), from.y(), m));
        tools.Move(At((from.x() + to.x()) / 2, (from.y() + to.y()) / 2, m));
        tools.Move(At(to.x(), to.y(), m));
        tools.Release(At(to.x(), to.y(), m));
    }
    std::vector<int> Events() const {
        std::vector<int> e;
        for (auto& p : events)
            e.push_back(p.second);
        return e;
    }
    TIELayer* L(int i) { return doc.Stack().Layers(i); }
};

QRectF Rect(const TIELayer* l) { return QRectF(l->PosX(), l->PosY(), l->Width(), l->Height()); }

} // namespace

TEST(Tools, DragCreatesAShapeAsOneUndoStep) {
    Fixture f;
    f.doc.Stack().Globals().DefaultLayerShape = iesStar5;
    f.Drag({110, 60}, {10, 10}); // any direction
    ASSERT_EQ(f.doc.Stack().LayersCount(), 2);
    EXPECT_EQ(Rect(f.L(1)), QRectF(10, 10, 100, 50));
    EXPECT_EQ(static_cast<TIEShapeLayer*>(f.L(1))->Shape(), iesStar5);
    EXPECT_EQ(f.Events(), (std::vector<int>{ielBeginCreating, ielCreating, ielCreating, ielCreated}));
    EXPECT_EQ(f.doc.UndoStack().count(), 1);
    EXPECT_EQ(f.doc.UndoStack().undoText(), "New Layer");
    f.doc.Undo();
    EXPECT_EQ(f.doc.Stack().LayersCount(), 1);
    f.doc.Redo();
    EXPECT_EQ(f.doc.Stack().LayersCount(), 2);
    // A click without a drag makes nothing.
    f.tools.Press(f.At(300, 200));
    f.tools.Release(f.At(300, 200));
    EXPECT_EQ(f.doc.Stack().LayersCount(), 2);
}

TEST(Tools, MoveSelectsAndMovesWithItsNotifications) {
    Fixture f;
    const int a = f.doc.Stack().LayersAdd(iesRectangle, 50, 50, 100, 80);
    f.doc.Stack().UnSelectAll();
    f.events.clear();
    f.Drag({60, 60}, {80, 65});
    EXPECT_EQ(f.L(a)->PosX(), 70);
    EXPECT_EQ(f.L(a)->PosY(), 55);
    EXPECT_EQ(f.Events(),
              (std::vector<int>{ielLeftClicked, ielSelected, ielBeginMoving, ielMoving, ielMoving, ielMoved}));
    EXPECT_EQ(f.doc.UndoStack().count(), 1);
    EXPECT_EQ(f.doc.UndoStack().undoText(), "Move");
    f.doc.Undo();
    EXPECT_EQ(f.doc.Stack().Layers(a)->PosX(), 50);
}

TEST(Tools, ResizeKeepsMinimumAndAspectRatio) {
    Fixture f;
    const int a = f.doc.Stack().LayersAdd(iesRectangle, 100, 100, 100, 50);
    // Bottom-right grip to (250, 130): free resize.
    f.Drag({200, 150}, {250, 130});
    EXPECT_EQ(Rect(f.L(a)), QRectF(100, 100, 150, 30));
    // Left grip dragged past the right edge: stops at the minimum width.
    f.Drag({100, 115}, {400, 115});
    EXPECT_EQ(f.L(a)->Width(), f.L(a)->MinWidth());
    // With Alt the ratio of the frame at the press stays.
    const int b = f.doc.Stack().LayersAdd(iesRectangle, 10, 200, 100, 50);
    f.Drag({110, 250}, {210, 260}, Qt::AltModifier);
    EXPECT_NEAR(f.L(b)->Width() / f.L(b)->Height(), 2.0, 1e-9);
    EXPECT_EQ(f.L(b)->PosX(), 10);
    // The key lock does the same without the key.
    f.tools.SetShiftKeyLock(Lock(iessAlt_MaintainAR));
    const int c = f.doc.Stack().LayersAdd(iesRectangle, 300, 10, 60, 30);
    f.Drag({360, 25}, {390, 25}); // right edge: the height follows about the middle
    EXPECT_EQ(Rect(f.L(c)), QRectF(300, 2.5, 90, 45));
}

TEST(Tools, RotationGripTurnsTheLayer) {
    Fixture f;
    f.tools.SetMouseInteractLayers(Ml(mlMoveLayers) | Ml(mlResizeLayers) | Ml(mlRotateLayers));
    const int a = f.doc.Stack().LayersAdd(iesRectangle, 100, 100, 100, 100);
    f.events.clear();
    // The grip is 20 pixels above the top centre; drag it round to the left of the centre.
    f.Drag({150, 80}, {80, 150});
    EXPECT_NEAR(f.L(a)->Rotate(), 90, 1e-6);
    EXPECT_EQ(f.events.front().second, ielBeginRotating);
    EXPECT_EQ(f.events.back().second, ielRotated);
    EXPECT_EQ(f.doc.UndoStack().undoText(), "Rotate");
}

TEST(Tools, LinesSnapTo45DegreesWithTheLock) {
    Fixture f;
    f.tools.SetMouseInteractLayers(Ml(mlClickCreateLineLayers));
    f.Drag({10, 10}, {110, 30}, Qt::ShiftModifier);
    auto* line = static_cast<TIELineLayer*>(f.L(1));
    EXPECT_NEAR(line->LinePoint2D().y(), 10, 1e-9); // 11 degrees snaps to the horizontal
    f.tools.SetShiftKeyLock(Lock(iessShift_LineLock));
    f.Drag({200, 200}, {290, 280});
    auto* diagonal = static_cast<TIELineLayer*>(f.L(2));
    const QPointF d = diagonal->LinePoint2D() - diagonal->LinePoint1D();
    EXPECT_NEAR(d.x(), d.y(), 1e-9);
}

TEST(Tools, PolylinesCloseByTheirMode) {
    enum TEnd { eClickOnFirst, eReturn, eDoubleClickOnFourth };
    const struct {
        TIEAutoCloseMode mode;
        TEnd end;
        bool closed;
        int points;
    } rows[] = {{iecmOnNearFinish, eClickOnFirst, true, 3},
                {iecmManual, eReturn, false, 3},
                {iecmAlways, eReturn, true, 3},
                // The double-click's first press places the fourth point; it is kept.
                {iecmOnNearFinish, eDoubleClickOnFourth, false, 4},
                {iecmManual, eDoubleClickOnFourth, false, 4}};
    for (const auto& r : rows) {
        Fixture f;
        f.tools.SetMouseInteractLayers(Ml(mlMoveLayers) | Ml(mlClickCreatePolylineLayers) | Ml(mlEditLayerPoints));
        EXPECT_EQ(f.tools.MouseInteractLayers(), 9217u);
        f.tools.SetLayersAutoClosePolylines(r.mode);
        for (QPointF p : {QPointF(10, 10), QPointF(100, 10), QPointF(100, 100)}) {
            f.tools.Press(f.At(p.x(), p.y()));
            f.tools.Release(f.At(p.x(), p.y()));
        }
        if (r.end == eClickOnFirst) {
            f.tools.Press(f.At(14, 12)); // within the auto-close distance of the first point
        } else if (r.end == eReturn) {
            f.tools.Key(Qt::Key_Return, {});
        } else {
            f.tools.Press(f.At(10, 100));
            f.tools.Release(f.At(10, 100));
            f.tools.DoubleClick(f.At(10, 100));
            f.tools.Release(f.At(10, 100));
        }
        ASSERT_FALSE(f.tools.IsDrawingPolyline());
        auto* poly = static_cast<TIEPolylineLayer*>(f.L(1));
        EXPECT_EQ(poly->PolylineClosed(), r.closed) << r.mode;
        EXPECT_EQ(poly->PointCount(), r.points) << r.mode;
        EXPECT_EQ(f.doc.UndoStack().count(), 1);
    }
}

TEST(Tools, EditPointsAddsAndDeletes) {
    Fixture f;
    f.tools.SetMouseInteractLayers(Ml(mlMoveLayers) | Ml(mlClickCreatePolylineLayers) | Ml(mlEditLayerPoints));
    auto* poly = static_cast<TIEPolylineLayer*>(f.L(f.doc.Stack().LayersAdd(ielkPolyline)));
    poly->SetPoints({{10, 10}, {200, 10}, {200, 200}});
    // A click on the first segment adds a point there, and dragging moves it.
    f.Drag({100, 10}, {100, 40});
    ASSERT_EQ(poly->PointCount(), 4);
    EXPECT_EQ(poly->Points()[1], QPointF(100, 40));
    // Ctrl + click on a point deletes it.
    f.tools.Press(f.At(200, 10, Qt::ControlModifier));
    f.tools.Release(f.At(200, 10, Qt::ControlModifier));
    EXPECT_EQ(poly->PointCount(), 3);
    // Dragging a line end.
    f.tools.SetMouseInteractLayers(Ml(mlMoveLayers) | Ml(mlClickCreateLineLayers) | Ml(mlEditLayerPoints));
    auto* line = static_cast<TIELineLayer*>(f.L(f.doc.Stack().LayersAdd(ielkLine)));
    line->SetPoints(300, 250, 380, 250);
    f.Drag({380, 250}, {390, 280});
    EXPECT_EQ(line->LinePoint2(), QPoint(390, 280));
    EXPECT_EQ(f.events.back().second, ielEditedPoints);
}

TEST(Tools, AltBendsAPolylinePointIntoACurve) {
    // The curve runs from the point's neighbours through the pointer, as plain points.
    const QVector<QPointF> bent = BendPoint({{0, 0}, {50, 0}, {100, 0}}, 1, QPointF(50, 40), false, 4);
    ASSERT_GT(bent.size(), 5);
    EXPECT_EQ(bent.first(), QPointF(0, 0));
    EXPECT_EQ(bent.last(), QPointF(100, 0));
    double top = 0;
    for (const QPointF& p : bent) {
        EXPECT_GE(p.y(), 0);
        top = std::max(top, p.y());
    }
    EXPECT_NEAR(top, 40, 1.5);
    // An end of an open polyline just moves; a closed one wraps to its last point.
    EXPECT_EQ(BendPoint({{0, 0}, {50, 0}, {100, 0}}, 0, QPointF(5, 5), false, 4),
              (QVector<QPointF>{{5, 5}, {50, 0}, {100, 0}}));
    EXPECT_GT(BendPoint({{0, 0}, {50, 0}, {50, 50}}, 0, QPointF(-20, 30), true, 4).size(), 3);

    // Through the mouse: Alt while dragging, or the lock; dragging back straightens it again.
    Fixture f;
    f.tools.SetMouseInteractLayers(Ml(mlMoveLayers) | Ml(mlClickCreatePolylineLayers) | Ml(mlEditLayerPoints));
    auto* poly = static_cast<TIEPolylineLayer*>(f.L(f.doc.Stack().LayersAdd(ielkPolyline)));
    poly->SetPoints({{10, 10}, {110, 10}, {210, 10}});
    f.events.clear();
    f.tools.Press(f.At(110, 10));
    f.tools.Move(f.At(110, 60, Qt::AltModifier));
    EXPECT_GT(poly->PointCount(), 5);
    f.tools.Move(f.At(110, 12));
    EXPECT_EQ(poly->PointCount(), 3);
    f.tools.SetShiftKeyLock(Lock(iessAlt_Curve));
    f.tools.Move(f.At(110, 60));
    f.tools.Release(f.At(110, 60));
    EXPECT_GT(poly->PointCount(), 5);
    EXPECT_EQ(f.Events(),
              (std::vector<int>{ielLeftClicked, ielMovedPoint, ielMovedPoint, ielMovedPoint, ielEditedPoints}));
    EXPECT_EQ(f.doc.UndoStack().undoText(), "Edit Points");
    f.doc.Undo();
    EXPECT_EQ(static_cast<TIEPolylineLayer*>(f.L(1))->PointCount(), 3);
}

TEST(Tools, HoverAnnouncesTheLayerOnce) {
    Fixture f;
    const int a = f.doc.Stack().LayersAdd(iesRectangle, 50, 50, 100, 80);
    f.events.clear();
    f.tools.Move(f.At(10, 10));
    f.tools.Move(f.At(60, 60));
    f.tools.Move(f.At(70, 70));
    f.tools.Move(f.At(300, 250));
    f.tools.Move(f.At(60, 60));
    EXPECT_EQ(f.events, (std::vector<std::pair<int, int>>{{a, ielMouseOver}, {a, ielMouseOver}}));
}

TEST(Tools, UndoKeepsTheLastTwentySteps) {
    Fixture f;
    const int a = f.doc.Stack().LayersAdd(iesRectangle, 0, 0, 50, 50);
    for (int i = 0; i < 25; ++i)
        f.Drag({10.0 + i, 10}, {11.0 + i, 10});
    EXPECT_EQ(f.doc.UndoStack().count(), 20);
    EXPECT_EQ(f.L(a)->PosX(), 25);
    while (f.doc.CanUndo())
        f.doc.Undo();
    EXPECT_EQ(f.L(a)->PosX(), 5); // the five oldest steps are gone
}

TEST(Tools, EscDuringADragPutsTheLayerBackAndRecordsNothing) {
    // A move, a resize by the bottom-right grip, a turn by the rotation grip: Esc mid-drag, then
    // the pointer goes on and is let go.
    const struct {
        const char* What;
        QPointF From, To;
    } drags[] = {{"move", {30, 30}, {80, 70}}, {"resize", {60, 60}, {120, 90}}, {"turn", {35, -10}, {80, 35}}};
    for (const auto& d : drags) {
        Fixture f;
        f.tools.SetMouseInteractLayers(Ml(mlMoveLayers) | Ml(mlResizeLayers) | Ml(mlRotateLayers));
        const int a = f.doc.Stack().LayersAdd(iesRectangle, 10, 10, 50, 50);
        const QRectF before(f.L(a)->PosX(), f.L(a)->PosY(), f.L(a)->Width(), f.L(a)->Height());
        f.tools.Press(f.At(d.From.x(), d.From.y()));
        f.tools.Move(f.At(d.To.x(), d.To.y()));
        const QRectF during(f.L(a)->PosX(), f.L(a)->PosY(), f.L(a)->Width(), f.L(a)->Height());
        EXPECT_TRUE(during != before || f.L(a)->Rotate() != 0) << d.What << ": the drag did nothing";
        EXPECT_TRUE(f.tools.Key(Qt::Key_Escape, {})) << d.What;
        f.tools.Move(f.At(d.To.x() + 20, d.To.y() + 20));
        f.tools.Release(f.At(d.To.x() + 20, d.To.y() + 20));
        EXPECT_EQ(QRectF(f.L(a)->PosX(), f.L(a)->PosY(), f.L(a)->Width(), f.L(a)->Height()), before) << d.What;
        EXPECT_EQ(f.L(a)->Rotate(), 0) << d.What;
        EXPECT_TRUE(f.L(a)->Selected()) << d.What;
        EXPECT_EQ(f.doc.UndoStack().count(), 0) << d.What;
    }
}

TEST(Tools, KeyboardShortcuts) {
    Fixture f;
    const int a = f.doc.Stack().LayersAdd(iesRectangle, 10, 10, 50, 50);
    const int b = f.doc.Stack().LayersAdd(iesEllipse, 100, 10, 50, 50);
    EXPECT_TRUE(f.tools.Key(Qt::Key_Right, {}));
    EXPECT_EQ(f.L(b)->PosX(), 101);
    EXPECT_EQ(f.L(a)->PosX(), 10); // not selected
    EXPECT_TRUE(f.tools.Key(Qt::Key_A, Qt::ControlModifier));
    EXPECT_TRUE(f.tools.Key(Qt::Key_Down, Qt::ShiftModifier));
    EXPECT_EQ(f.L(a)->PosY(), 20);
    EXPECT_TRUE(f.tools.Key(Qt::Key_Delete, {}));
    EXPECT_EQ(f.doc.Stack().LayersCount(), 1);
    EXPECT_EQ(f.doc.UndoStack().undoText(), "Delete Layer");
    f.doc.Undo();
    EXPECT_EQ(f.doc.Stack().LayersCount(), 3);
    EXPECT_TRUE(f.tools.Key(Qt::Key_Escape, {}));
    EXPECT_FALSE(f.L(1)->Selected());
    EXPECT_FALSE(f.tools.Key(Qt::Key_Delete, {}));
}

TEST(Tools, ArrowKeysInARowAreOneStep) {
    // Thirty nudges must not push the drawing of the layer out of a history of twenty steps.
    Fixture f;
    f.Drag({10, 10}, {60, 60});
    const int a = f.doc.Stack().LayersCurrent();
    ASSERT_GT(a, 0);
    const int drawn = f.doc.UndoStack().count();
    const int x = f.L(a)->PosX();
    for (int i = 0; i < 30; ++i)
        EXPECT_TRUE(f.tools.Key(Qt::Key_Right, {}));
    EXPECT_EQ(f.L(a)->PosX(), x + 30);
    EXPECT_EQ(f.doc.UndoStack().count(), drawn + 1);
    f.doc.Undo();
    EXPECT_EQ(f.L(a)->PosX(), x);
    // After an undo, nudges make a step of their own; so do nudges of other layers.
    const int y = f.L(a)->PosY();
    EXPECT_TRUE(f.tools.Key(Qt::Key_Down, {}));
    const int b = f.doc.Stack().LayersAdd(iesEllipse, 200, 10, 50, 50);
    EXPECT_TRUE(f.tools.Key(Qt::Key_Down, {}));
    EXPECT_EQ(f.doc.UndoStack().count(), drawn + 2);
    f.doc.Undo();
    EXPECT_EQ(f.L(b)->PosY(), 10);
    EXPECT_EQ(f.L(a)->PosY(), y + 1);
    f.doc.Undo();
    EXPECT_EQ(f.L(a)->PosY(), y);
    f.doc.Undo();
    EXPECT_EQ(f.doc.Stack().LayersCount(), 1); // the drawing's step is still there
}

TEST(Tools, RubberBandSelects) {
    Fixture f;
    f.tools.SetMouseInteractLayers(Ml(mlMoveLayers) | Ml(mlResizeLayers));
    f.doc.Stack().LayersAdd(iesRectangle, 10, 10, 30, 30);
    f.doc.Stack().LayersAdd(iesRectangle, 60, 10, 30, 30);
    f.doc.Stack().LayersAdd(iesRectangle, 300, 200, 30, 30);
    f.doc.Stack().UnSelectAll();
    f.Drag({5, 200}, {100, 5});
    EXPECT_TRUE(f.L(1)->Selected());
    EXPECT_TRUE(f.L(2)->Selected());
    EXPECT_FALSE(f.L(3)->Selected());
}

TEST(Tools, TextRotateModesAndDeselection) {
    const struct {
        TIETextRotateMode mode;
        double rotate, borderRotate;
    } rows[] = {{iermTextOnly, 90, 0}, {iermShapeOnly, 0, 90}, {iermBoth, 90, 90}};
    for (const auto& r : rows) {
        Fixture f;
        f.tools.SetMouseInteractLayers(Ml(mlMoveLayers) | Ml(mlResizeLayers) | Ml(mlRotateLayers));
        f.tools.SetTextRotateMode(r.mode);
        auto* text = static_cast<TIETextLayer*>(f.L(f.doc.Stack().LayersAdd(ielkText, 100, 100, 100, 100)));
        f.Drag({150, 80}, {80, 150});
        EXPECT_NEAR(text->Rotate(), r.rotate, 1e-6) << r.mode;
        EXPECT_NEAR(text->BorderRotate(), r.borderRotate, 1e-6) << r.mode;
        f.events.clear();
        f.tools.Key(Qt::Key_Escape, {});
        EXPECT_EQ(f.Events(), (std::vector<int>{ielDeselected}));
    }
}

TEST(Tools, ClicksPassThroughTheTransparentPixelsOfAPicture) {
    // A full-size transparent picture on top (a grid, a stamp's margin) with one opaque block; an
    // ellipse beneath it.
    Fixture f;
    TLayerStack& s = f.doc.Stack();
    const int ellipse = s.LayersAdd(iesEllipse, 20, 20, 100, 100);
    QImage overlay(200, 150, QImage::Format_ARGB32);
    overlay.fill(Qt::transparent);
    for (int y = 100; y < 120; ++y)
        for (int x = 150; x < 180; ++x)
            overlay.setPixel(x, y, qRgba(255, 0, 0, 255));
    const int picture = s.LayersAddBitmap(overlay, 0, 0);
    s.Layers(picture)->SetWidth(400); // shown at twice its bitmap's size
    s.Layers(picture)->SetHeight(300);
    s.UnSelectAll();
    struct Row {
        QPointF at;
        int expected;
    } rows[] = {{{60, 60}, ellipse}, {{320, 220}, picture}, {{250, 50}, -1}};
    for (const Row& r : rows)
        EXPECT_EQ(f.tools.LayerAt(r.at), r.expected) << r.at.x() << "," << r.at.y();
    // Flipped, the opaque block is on the other side.
    s.Layers(picture)->SetFlip(fdHorizontal);
    EXPECT_EQ(f.tools.LayerAt({320, 220}), -1);
    EXPECT_EQ(f.tools.LayerAt({400 - 320, 220}), picture);
    s.Layers(picture)->SetFlip(fdNone);

    // A drag on the ellipse through the picture moves the ellipse, not the picture.
    f.tools.SetMouseInteractLayers(Ml(mlMoveLayers) | Ml(mlResizeLayers));
    f.Drag({60, 60}, {70, 65});
    EXPECT_EQ(s.LayersCurrent(), ellipse);
    EXPECT_EQ(Rect(s.Layers(ellipse)), QRectF(30, 25, 100, 100));
    EXPECT_EQ(Rect(s.Layers(picture)), QRectF(0, 0, 400, 300));
    // A drawing tool starts on a transparent pixel as on the photo.
    f.tools.SetMouseInteractLayers(Ml(mlMoveLayers) | Ml(mlResizeLayers) | Ml(mlCreateShapeLayers));
    s.UnSelectAll();
    f.Drag({250, 30}, {300, 80});
    ASSERT_EQ(s.LayersCount(), 4);
    EXPECT_EQ(Rect(s.Layers(3)), QRectF(250, 30, 50, 50));
}

TEST(Tools, APictureAFewScreenPixelsAcrossIsTakenByItsFrame) {
    // A ring-shaped stamp, transparent in its middle, over the photo.
    Fixture f;
    TLayerStack& s = f.doc.Stack();
    QImage ring(64, 64, QImage::Format_ARGB32);
    ring.fill(Qt::transparent);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            if (std::hypot(x - 31.5, y - 31.5) > 24 && std::hypot(x - 31.5, y - 31.5) < 31)
                ring.setPixel(x, y, qRgba(0, 160, 0, 255));
    const int stamp = s.LayersAddBitmap(ring, 100, 100);
    s.Layers(stamp)->SetWidth(40);
    s.Layers(stamp)->SetHeight(40);
    s.UnSelectAll();
    // At full size its middle lets the click through; seen at a tenth, its frame takes it.
    EXPECT_EQ(f.tools.LayerAt({120, 120}), -1);
    f.transform.SetZoom(10);
    EXPECT_EQ(f.tools.LayerAt({120, 120}), stamp);
    EXPECT_EQ(f.tools.LayerAt({150, 150}), -1); // outside its frame
}
