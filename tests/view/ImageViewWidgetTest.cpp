// The real widgets on the offscreen platform, driven with QTest.
#include "../PaintedRegion.h"
#include "ImageView.h"
#include "LayerListView.h"
#include "ViewWindow.h"

#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QPaintEvent>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using Window = TViewWindow;

} // namespace

TEST(ImageViewWidget, MouseCreatesAndMovesLayers) {
    Window w;
    QSignalSpy created(&w.view, &TImageView::NewLayer);
    QSignalSpy notes(&w.view, &TImageView::LayerNotify);
    QWidget* vp = w.view.viewport();
    QTest::mousePress(vp, Qt::LeftButton, {}, w.At(50, 50));
    QTest::mouseMove(vp, w.At(100, 80));
    QTest::mouseMove(vp, w.At(150, 100));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, w.At(150, 100));
    ASSERT_EQ(w.view.Stack().LayersCount(), 2);
    EXPECT_EQ(created.count(), 1);
    const TIELayer* l = w.view.Stack().Layers(1);
    EXPECT_NEAR(l->PosX(), 50, 1);
    EXPECT_NEAR(l->Width(), 100, 1);
    EXPECT_EQ(notes.last().at(1).toInt(), ielCreated);

    w.view.Tools().SetMouseInteractLayers(Ml(mlMoveLayers) | Ml(mlResizeLayers));
    QTest::mousePress(vp, Qt::LeftButton, {}, w.At(80, 70));
    QTest::mouseMove(vp, w.At(100, 90));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, w.At(100, 90));
    EXPECT_NEAR(l->PosX(), 70, 1);
    EXPECT_NEAR(l->PosY(), 70, 1);
    EXPECT_EQ(w.view.Document().UndoStack().count(), 2);
    QTest::keyClick(&w.view, Qt::Key_Delete);
    EXPECT_EQ(w.view.Stack().LayersCount(), 1);

    // A selection frame dropped with Esc is painted away, not left on the screen.
    vp->repaint();
    QTest::mousePress(vp, Qt::LeftButton, {}, w.At(20, 20));
    QTest::mouseMove(vp, w.At(60, 50));
    QTest::mouseMove(vp, w.At(90, 70));
    QCoreApplication::processEvents();
    ASSERT_TRUE(w.view.Tools().RubberBand().has_value());
    TPaintedRegion spy;
    vp->installEventFilter(&spy);
    QTest::keyClick(&w.view, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_FALSE(w.view.Tools().RubberBand().has_value());
    EXPECT_TRUE(spy.Region.contains(QRect(w.At(20, 20), w.At(90, 70))));
    vp->removeEventFilter(&spy);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, w.At(90, 70));
}

TEST(ImageViewWidget, ZoomFitAndWheel) {
    Window w;
    w.view.SetAutoShrink(true);
    QImage big(4000, 1000, QImage::Format_RGB32);
    big.fill(Qt::gray);
    static_cast<TIEImageLayer*>(w.view.Stack().Layers(0))->SetBitmap(big);
    w.view.Update();
    EXPECT_NEAR(w.view.Zoom(), 100.0 * w.view.viewport()->width() / 4000, 0.01);
    const double fit = w.view.Zoom();
    // The wheel zooms about the pointer (inverted direction: a turn towards the user zooms in) and turns the fit off.
    QWheelEvent wheel(QPointF(100, 100), w.view.viewport()->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(w.view.viewport(), &wheel);
    EXPECT_NEAR(w.view.Zoom(), fit * 1.25, 0.01);
    EXPECT_FALSE(w.view.AutoShrink());
    // The keyboard zooms by the same steps about the middle of the view: the picture point there
    // stays there.
    const QPointF middle = QRectF(w.view.viewport()->rect()).center();
    const QPointF under = w.view.ScreenToPicture(middle);
    for (const auto& [key, k] : {std::pair{Qt::Key_Plus, 1.25}, {Qt::Key_Equal, 1.25 * 1.25}, {Qt::Key_Minus, 1.25}}) {
        QTest::keyClick(&w.view, key, Qt::ControlModifier);
        EXPECT_NEAR(w.view.Zoom(), fit * 1.25 * k, 0.01) << key;
        const QPointF now = w.view.ScreenToPicture(middle);
        EXPECT_NEAR(now.x(), under.x(), 2 / (w.view.Zoom() / 100)) << key;
        EXPECT_NEAR(now.y(), under.y(), 2 / (w.view.Zoom() / 100)) << key;
    }
}

// A fitted picture shows no scroll bar, whatever its size: at many sizes the fitted side computes
// a hair over the view's side (a crop that leaves 1002 pixels against a 600-pixel view, say).
TEST(ImageViewWidget, AFittedPictureNeedsNoScrolling) {
    Window w;
    w.view.SetAutoShrink(true);
    w.view.SetAutoStretch(true);
    const QSize view = w.view.viewport()->size();
    for (int side = 1000; side < 1200; ++side) {
        for (const QSize picture : {QSize(side, 50), QSize(50, side), QSize(side, side * view.height() / view.width())}) {
            QImage image(picture, QImage::Format_RGB32);
            image.fill(Qt::gray);
            static_cast<TIEImageLayer*>(w.view.Stack().Layers(0))->SetBitmap(image);
            w.view.Update();
            SCOPED_TRACE(QStringLiteral("%1 x %2").arg(picture.width()).arg(picture.height()).toStdString());
            EXPECT_EQ(w.view.horizontalScrollBar()->maximum(), 0);
            EXPECT_EQ(w.view.verticalScrollBar()->maximum(), 0);
        }
    }
    EXPECT_EQ(w.view.viewport()->size(), view); // no scroll bar took room from it
}

TEST(ImageViewWidget, LayerListFollowsTheViewBothWays) {
    Window w;
    TLayerListView list;
    list.SetImageView(&w.view);
    TLayerStack& s = w.view.Stack();
    s.LayersAdd(iesRectangle, 10, 10, 40, 40);
    s.Layers(1)->SetName("first");
    s.LayersAdd(iesEllipse, 60, 10, 40, 40);
    s.Layers(2)->SetName("second");
    w.view.Update();
    ASSERT_EQ(list.count(), 3);
    EXPECT_TRUE(list.item(0)->text().startsWith("second")); // the top layer first
    EXPECT_TRUE(list.item(2)->text().startsWith("Background"));
    EXPECT_TRUE(list.item(0)->isSelected());

    // Selecting in the list selects in the view.
    list.item(1)->setSelected(true);
    list.item(0)->setSelected(false);
    EXPECT_EQ(s.LayersCurrent(), 1);
    EXPECT_TRUE(s.Layers(1)->Selected());
    EXPECT_FALSE(s.Layers(2)->Selected());
    // And the other way.
    s.UnSelectAll();
    s.SetLayersCurrent(2);
    EXPECT_TRUE(list.item(0)->isSelected());
    EXPECT_FALSE(list.item(1)->isSelected());

    // Reordering and deleting go through the stack, each one undo step.
    QSignalSpy notes(&w.view, &TImageView::LayerNotify);
    list.MoveLayer(2, 1);
    EXPECT_EQ(s.Layers(1)->Name(), "second");
    EXPECT_EQ(notes.last().at(1).toInt(), ielArranged);
    list.DeleteLayer(1);
    EXPECT_EQ(s.LayersCount(), 2);
    EXPECT_EQ(list.count(), 2);
    w.view.Document().Undo();
    EXPECT_EQ(s.LayersCount(), 3);
}

TEST(ImageViewWidget, RulerTicks) {
    // Pixels at 100 %: a labelled tick every 100 pixels (the first step at least 60 screen pixels).
    const auto ticks = RulerTicks(0, 500, 100, 0, 96);
    std::vector<double> labelled;
    for (const auto& t : ticks)
        if (t.Major)
            labelled.push_back(t.Position);
    EXPECT_EQ(labelled, (std::vector<double>{0, 100, 200, 300, 400, 500}));
    // Inches at 96 dpi and 100 %: one inch is 96 pixels.
    const auto inches = RulerTicks(0, 200, 100, 1, 96);
    EXPECT_EQ(inches[5].Position, 96);
    EXPECT_EQ(inches[5].Label, "1");
    // Labels are round numbers at every zoom and unit, also from negative starts: no rounding
    // noise such as "-1.11022e-16" for 0.
    const QRegularExpression plain(QStringLiteral("^-?\\d+(\\.\\d{1,3})?$"));
    for (const int units : {0, 1, 4, 5})
        for (const double zoom : {3.0, 17.0, 33.3, 100.0, 250.0, 1200.0})
            for (const auto& t : RulerTicks(-300, 3000, zoom, units, 72)) {
                if (!t.Major)
                    continue;
                EXPECT_TRUE(plain.match(t.Label).hasMatch()) << t.Label.toStdString() << " units " << units;
                EXPECT_NE(t.Label, "-0");
            }
}

TEST(ImageViewWidget, ShowsSoftShadowsAndUndoesWithoutRedo) {
    Window w;
    TLayerStack& s = w.view.Stack();
    QImage white(400, 300, QImage::Format_RGB32);
    white.fill(Qt::white);
    static_cast<TIEImageLayer*>(s.Layers(0))->SetBitmap(white);
    TIELayer* box = s.Layers(s.LayersAdd(iesRectangle, 100, 100, 60, 60));
    box->SetFillColor(clWhite);
    box->SetBorderColor(clNone);
    box->SetSoftShadow({true, 4, 8, 8, 100, clBlack});
    w.view.Update();
    const QImage shown = w.view.viewport()->grab().toImage();
    EXPECT_LT(qRed(shown.pixel(w.At(164, 164))), 200); // the shadow beyond the bottom-right corner
    EXPECT_EQ(qRed(shown.pixel(w.At(130, 130))), 255);

    TIEDocument& doc = w.view.Document();
    const TLayersState before = doc.Capture();
    box->SetPos(10, 10);
    doc.PushStep("Move", before);
    doc.Undo(false); // a step taken back for good
    EXPECT_EQ(s.Layers(1)->PosX(), 100); // the layers are restored copies now
    EXPECT_FALSE(doc.CanRedo());
}

TEST(ImageViewWidget, CropAndBrushThroughTheMouse) {
    Window w;
    QWidget* vp = w.view.viewport();
    w.view.SetMouseInteractGeneral(1u << miCropTool);
    QTest::mousePress(vp, Qt::LeftButton, {}, w.At(100, 50));
    QTest::mouseMove(vp, w.At(200, 120));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, w.At(200, 120));
    EXPECT_NEAR(w.view.CropTool().Frame().width(), 100, 1);
    ASSERT_TRUE(w.view.CropEnact());
    EXPECT_NEAR(static_cast<TIEImageLayer*>(w.view.Stack().Layers(0))->Bitmap().width(), 100, 1);
    EXPECT_FALSE(w.view.CropTool().HasFrame());

    w.view.SetMouseInteractGeneral(1u << miBrushTool);
    w.view.BrushTool().BrushColor = Qt::red;
    w.view.BrushTool().BrushSize = 6;
    const int steps = w.view.Document().UndoStack().count();
    QTest::mousePress(vp, Qt::LeftButton, {}, w.At(10, 10));
    QTest::mouseMove(vp, w.At(60, 10));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, w.At(60, 10));
    EXPECT_EQ(static_cast<TIEImageLayer*>(w.view.Stack().Layers(0))->Bitmap().pixel(30, 10), qRgb(255, 0, 0));
    EXPECT_EQ(w.view.Document().UndoStack().count(), steps + 1);
}

TEST(ImageViewWidget, BrushStrokeShowsWhilePaintedAtAnyZoom) {
    for (const double zoom : {50.0, 100.0, 175.0}) {
        SCOPED_TRACE(zoom);
        Window w;
        w.view.SetZoom(zoom);
        w.view.Stack().LayersAdd(iesRectangle, 250, 20, 60, 60); // a layer above the picture
        w.view.Stack().UnSelectAll();
        QWidget* vp = w.view.viewport();
        w.view.SetMouseInteractGeneral(1u << miBrushTool);
        w.view.BrushTool().BrushColor = Qt::red;
        w.view.BrushTool().BrushSize = 12;
        (void)vp->grab();
        QTest::mousePress(vp, Qt::LeftButton, {}, w.At(20, 100));
        QTest::mouseMove(vp, w.At(150, 100));
        const QImage during = vp->grab().toImage();
        EXPECT_EQ(QColor(during.pixel(w.At(100, 100))), QColor(Qt::red));
        EXPECT_EQ(QColor(during.pixel(w.At(100, 140))), QColor(Qt::darkGray));
        QTest::mouseRelease(vp, Qt::LeftButton, {}, w.At(150, 100));
        // What was shown during the stroke is what a full redisplay shows after it.
        const QImage after = vp->grab().toImage();
        ASSERT_EQ(during.size(), after.size());
        int differing = 0;
        for (int y = 0; y < after.height(); ++y)
            for (int x = 0; x < after.width(); ++x) {
                const QRgb a = during.pixel(x, y), b = after.pixel(x, y);
                differing += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                                 std::abs(qBlue(a) - qBlue(b)) > 60;
            }
        EXPECT_LT(differing, after.width() * after.height() / 500);
    }
}

namespace {
struct DraggableList : TLayerListView {
    using TLayerListView::startDrag;
};
} // namespace

TEST(ImageViewWidget, LayerDraggedOutOfTheListIsDeleted) {
    Window w;
    DraggableList list;
    list.resize(200, 300);
    list.move(900, 0);
    list.SetImageView(&w.view);
    list.show();
    w.view.Stack().LayersAdd(iesRectangle, 10, 10, 40, 40);
    w.view.Update();
    const int steps = w.view.Document().UndoStack().count();
    auto dragTo = [&](QPoint global) {
        // The offscreen platform ends a drag at once, where the pointer is.
        QCursor::setPos(global);
        list.setCurrentRow(0);
        list.startDrag(Qt::MoveAction);
    };
    dragTo(list.mapToGlobal(QPoint(100, 250))); // dropped inside: kept
    EXPECT_EQ(w.view.Stack().LayersCount(), 2);
    dragTo(list.mapToGlobal(QPoint(-300, 100))); // dropped outside: deleted, one undo step
    EXPECT_EQ(w.view.Stack().LayersCount(), 1);
    EXPECT_EQ(w.view.Document().UndoStack().count(), steps + 1);
    EXPECT_EQ(w.view.Document().UndoStack().undoText(), "Delete Layer");
}

TEST(ImageViewWidget, MouseActionsThatChangeNothingRecordNothing) {
    // A click on a layer, a press on a grip, a rubber band over nothing: no undo step and no change
    // event, so an untouched document is not taken for an edited one.
    Window w;
    TLayerStack& s = w.view.Stack();
    s.LayersAdd(iesRectangle, 100, 100, 80, 60);
    s.LayersAdd(iesEllipse, 250, 150, 60, 60);
    w.view.Update();
    w.view.Tools().SetMouseInteractLayers(Ml(mlMoveLayers) | Ml(mlResizeLayers) | Ml(mlRotateLayers));
    w.view.Document().ClearAllUndo();
    QSignalSpy changes(&w.view, &TImageView::ImageChange);
    QWidget* vp = w.view.viewport();
    struct TCase {
        const char* Name;
        QPointF From, To;
    };
    for (const TCase& c : {TCase{"click on the other layer", {130, 130}, {130, 130}},
                           TCase{"click on the current layer", {130, 130}, {130, 130}},
                           TCase{"click on the other again", {280, 180}, {280, 180}},
                           TCase{"press on a corner grip", {310, 210}, {310, 210}},
                           TCase{"rubber band over nothing", {20, 250}, {60, 290}}}) {
        SCOPED_TRACE(c.Name);
        QTest::mousePress(vp, Qt::LeftButton, {}, w.At(c.From.x(), c.From.y()));
        QTest::mouseMove(vp, w.At(c.To.x(), c.To.y()));
        QTest::mouseRelease(vp, Qt::LeftButton, {}, w.At(c.To.x(), c.To.y()));
        EXPECT_EQ(w.view.Document().UndoStack().count(), 0) << w.view.Document().UndoStack().text(0).toStdString();
        EXPECT_EQ(changes.count(), 0);
    }
    EXPECT_EQ(s.Layers(1)->IntPosX(), 100);
    EXPECT_EQ(s.Layers(2)->IntWidth(), 60);
}

// A document of thousands of layers: only the rows in sight hold thumbnails, and scrolling
// gives the rows that come into sight theirs.
TEST(ImageViewWidget, LayerListMakesThumbnailsOnlyForRowsInSight) {
    Window w;
    TLayerStack& s = w.view.Stack();
    for (int i = 0; i < 3000; ++i)
        s.LayersAdd(iesRectangle, i % 50, 10, 40, 40);
    TLayerListView list;
    list.resize(200, 300);
    list.SetImageView(&w.view);
    list.show();
    ASSERT_EQ(list.count(), 3001);
    auto withIcons = [&list] {
        int n = 0;
        for (int row = 0; row < list.count(); ++row)
            n += list.HasThumbnail(row);
        return n;
    };
    EXPECT_GT(withIcons(), 0);
    EXPECT_LT(withIcons(), 100);
    list.scrollToItem(list.item(2000), QAbstractItemView::PositionAtTop);
    EXPECT_TRUE(list.HasThumbnail(2000));
    EXPECT_LT(withIcons(), 200);
    // Rows without a thumbnail keep the height of those with one.
    EXPECT_EQ(list.visualItemRect(list.item(0)).height(), list.visualItemRect(list.item(2000)).height());
    // A layer changed in sight gets a new thumbnail.
    const qint64 before = list.item(2000)->icon().cacheKey();
    s.Layers(list.LayerOfRow(2000))->SetFillColor(0x00FF00);
    w.view.Update();
    EXPECT_NE(list.item(2000)->icon().cacheKey(), before);
}

// The layers' renderings at zoom stay within their budget, also within one paint of many layers,
// and the picture shown is the same as with room for all of them.
TEST(ImageViewWidget, LayerRenderingsStayWithinTheirBudget) {
    auto show = [](Window& w) {
        TLayerStack& s = w.view.Stack();
        QImage white(400, 300, QImage::Format_RGB32);
        white.fill(Qt::white);
        static_cast<TIEImageLayer*>(s.Layers(0))->SetBitmap(white);
        for (int i = 0; i < 60; ++i) {
            TIELayer* box = s.Layers(s.LayersAdd(iesRectangle, (i % 10) * 38, (i / 10) * 48, 36, 40));
            box->SetFillColor(i % 2 ? clRed : clBlue);
        }
        w.view.Update();
        return w.view.viewport()->grab().toImage();
    };
    Window roomy;
    const QImage unbounded = show(roomy);
    const qint64 all = roomy.view.LayerCacheBytes();
    ASSERT_GT(all, 60 * 36 * 40 * 4 / 2);

    Window tight;
    const qint64 budget = all / 6;
    tight.view.SetLayerCacheBudget(budget);
    const QImage bounded = show(tight);
    EXPECT_GT(tight.view.LayerCacheBytes(), 0);
    EXPECT_LE(tight.view.LayerCacheBytes(), budget + all / 60 * 2); // at most one rendering over
    EXPECT_EQ(bounded, unbounded);
}

// A picture too large to scale on the window's thread: the view shows a quick nearest-pixel
// version at once and the smooth one when the worker is done; the layer list follows. A quarter
// turned picture layer shows as the turned pixels.
TEST(ImageViewWidget, LargePictureShowsSmoothWhenTheWorkerIsDone) {
    Window w;
    w.view.SetAutoShrink(true);
    TLayerListView list;
    list.SetImageView(&w.view);
    list.resize(200, 400);
    list.show();
    // Columns of one black and one white pixel: grey when averaged, black or white by the nearest pixel.
    QImage stripes(6000, 1100, QImage::Format_RGB32);
    for (int y = 0; y < stripes.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(stripes.scanLine(y));
        for (int x = 0; x < stripes.width(); ++x)
            row[x] = x % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
    }
    static_cast<TIEImageLayer*>(w.view.Stack().Layers(0))->SetBitmap(stripes);
    w.view.Update();
    const QPoint middle = w.At(3000, 550);
    const auto shown = [&] { return w.view.viewport()->grab().toImage().pixel(middle); };
    const QRgb quick = shown();
    EXPECT_TRUE(qRed(quick) < 10 || qRed(quick) > 245) << qRed(quick);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.view.DisplayPending() && !list.ThumbnailsPending(); }, 20000));
    QCoreApplication::processEvents();
    const auto grey = [](QRgb c) { return qRed(c) > 40 && qRed(c) < 215; }; // blocks of odd size: not exactly half
    EXPECT_TRUE(grey(shown())) << qRed(shown());
    const QIcon icon = list.item(0)->icon();
    ASSERT_FALSE(icon.isNull());
    const QImage thumb = icon.pixmap(list.ThumbnailSize()).toImage();
    EXPECT_TRUE(grey(thumb.pixel(thumb.width() / 2, thumb.height() / 2)));

    // A small picture layer turned a quarter: its left half (red) shows at the top.
    QImage halves(200, 100, QImage::Format_ARGB32);
    halves.fill(Qt::blue);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            halves.setPixel(x, y, qRgb(255, 0, 0));
    TLayerStack& s = w.view.Stack();
    const int i = s.LayersAdd(ielkImage, 2000, 300, 200, 100);
    auto* layer = static_cast<TIEImageLayer*>(s.Layers(i));
    layer->SetBitmap(halves);
    layer->SetRotate(270); // clockwise on screen: the left end goes to the top
    s.UnSelectAll();
    w.view.Update();
    QCoreApplication::processEvents();
    const QImage screen = w.view.viewport()->grab().toImage();
    const QPointF centre = w.view.PictureToScreen({2100, 350});
    const double k = w.view.Zoom() / 100;
    EXPECT_EQ(screen.pixelColor((centre + QPointF(0, -60 * k)).toPoint()), QColor(Qt::red));
    EXPECT_EQ(screen.pixelColor((centre + QPointF(0, 60 * k)).toPoint()), QColor(Qt::blue));
    // The turned rendering the view keeps follows the layer: turned the other way, then repainted.
    layer->SetRotate(90);
    w.view.Update();
    QCoreApplication::processEvents();
    const QImage back = w.view.viewport()->grab().toImage();
    EXPECT_EQ(back.pixelColor((centre + QPointF(0, -60 * k)).toPoint()), QColor(Qt::blue));
    EXPECT_EQ(back.pixelColor((centre + QPointF(0, 60 * k)).toPoint()), QColor(Qt::red));
    halves.fill(Qt::green);
    layer->SetBitmap(halves);
    w.view.Update();
    QCoreApplication::processEvents();
    EXPECT_EQ(w.view.viewport()->grab().toImage().pixelColor((centre + QPointF(0, 60 * k)).toPoint()),
              QColor(Qt::green));
}
