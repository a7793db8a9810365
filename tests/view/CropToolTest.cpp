#include "CropTool.h"
#include "Flatten.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace {

struct Fixture {
    TIEDocument doc;
    TViewTransform transform;
    TCropTool crop{transform};
    QRectF bounds{0, 0, 200, 100};
    Fixture() {
        // Left half red, right half blue.
        QImage photo(200, 100, QImage::Format_RGB32);
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x)
                photo.setPixel(x, y, x < 100 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
        static_cast<TIEImageLayer*>(doc.Stack().Layers(0))->SetBitmap(photo);
    }
    void Drag(QPointF a, QPointF b) {
        crop.Press(a, transform.PictureToScreen(a), bounds);
        crop.Move(b, bounds);
        crop.Release();
    }
    const QImage& Picture() { return static_cast<TIEImageLayer*>(doc.Stack().Layers(0))->Bitmap(); }
};

} // namespace

TEST(CropTool, FramesWithEachAspectLock) {
    const struct {
        double ratio;
        QRectF frame;
    } rows[] = {
        {-1.0, QRectF(10, 10, 80, 30)},
        {1.0, QRectF(10, 10, 80, 80)},
        {4.0 / 3, QRectF(10, 10, 80, 60)},
        {16.0 / 9, QRectF(10, 10, 80, 45)},
    };
    for (const auto& r : rows) {
        Fixture f;
        f.crop.SetLockAspectRatio(r.ratio);
        f.Drag({10, 10}, {90, 40});
        EXPECT_EQ(f.crop.Frame(), r.frame) << r.ratio;
    }
    // The picture bounds hold the frame, keeping the ratio.
    Fixture f;
    f.crop.SetLockAspectRatio(1.0);
    f.Drag({150, 20}, {260, 200});
    EXPECT_EQ(f.crop.Frame(), QRectF(150, 20, 50, 50));
    // Resizing by the bottom-right grip holds the ratio too.
    f.crop.SetFrame(QRectF(10, 10, 40, 40));
    f.Drag({50, 50}, {70, 60});
    EXPECT_NEAR(f.crop.Frame().width(), f.crop.Frame().height(), 1e-9);
    EXPECT_EQ(f.crop.Frame().topLeft(), QPointF(10, 10));
    f.crop.Cancel();
    EXPECT_FALSE(f.crop.HasFrame());
}

TEST(CropTool, EnactCropsAndKeepsLayersOnTheirSpot) {
    Fixture f;
    const int marker = f.doc.Stack().LayersAdd(iesEllipse, 120, 40, 10, 10);
    f.crop.SetFrame(QRectF(50, 20, 100, 60));
    ASSERT_TRUE(f.crop.Enact(f.doc));
    EXPECT_EQ(f.Picture().size(), QSize(100, 60));
    EXPECT_EQ(f.Picture().pixel(10, 10), qRgb(255, 0, 0));
    EXPECT_EQ(f.Picture().pixel(90, 10), qRgb(0, 0, 255));
    EXPECT_EQ(f.doc.Stack().Layers(marker)->PosX(), 70);
    EXPECT_EQ(f.doc.Stack().Layers(marker)->PosY(), 20);
    EXPECT_EQ(f.doc.UndoStack().count(), 1);
    EXPECT_EQ(f.doc.UndoStack().undoText(), "Crop");
    // Painting on the cropped picture (which reads the original's pixels until then) changes
    // neither the picture the crop's undo gives back nor the crop its redo gives.
    {
        const TLayersState before = f.doc.Capture();
        auto* picture = static_cast<TIEImageLayer*>(f.doc.Stack().Layers(0));
        QPainter painter(&picture->MutableBitmap());
        painter.fillRect(0, 0, 100, 60, Qt::green);
        painter.end();
        picture->BitmapChanged();
        f.doc.PushStep("Brush", before);
    }
    EXPECT_EQ(f.Picture().pixel(10, 10), qRgb(0, 255, 0));
    f.doc.Undo();
    EXPECT_EQ(f.Picture().pixel(10, 10), qRgb(255, 0, 0));
    f.doc.Undo();
    EXPECT_EQ(f.Picture().size(), QSize(200, 100));
    EXPECT_EQ(f.Picture().pixel(60, 30), qRgb(255, 0, 0));
    EXPECT_EQ(f.Picture().pixel(140, 70), qRgb(0, 0, 255));
    f.doc.Redo();
    EXPECT_EQ(f.Picture().pixel(10, 10), qRgb(255, 0, 0));
    f.doc.Undo();
    EXPECT_FALSE(f.crop.Enact(f.doc)); // no frame any more
}

TEST(CropTool, AGridIsCutWithThePictureAndAStampKeptWhole) {
    // A grid drawn at half resolution over the whole picture (a green pixel at each bitmap corner),
    // and a stamp reaching out of the frame.
    Fixture f;
    TLayerStack& s = f.doc.Stack();
    QImage lines(100, 50, QImage::Format_ARGB32);
    lines.fill(Qt::transparent);
    lines.setPixel(25, 10, qRgba(0, 255, 0, 255)); // picture point (50, 20): the frame's corner
    const int grid = s.LayersAddBitmap(lines, 0, 0);
    s.Layers(grid)->SetWidth(200);
    s.Layers(grid)->SetHeight(100);
    s.Layers(grid)->SetTag(1);
    const int stamp = s.LayersAdd(iesStar5, 130, 60, 40, 40);
    f.crop.SetFrame(QRectF(50, 20, 100, 60));
    ASSERT_TRUE(f.crop.Enact(f.doc));
    const auto* cut = static_cast<const TIEImageLayer*>(s.Layers(grid));
    EXPECT_EQ(QRectF(cut->PosX(), cut->PosY(), cut->Width(), cut->Height()), QRectF(0, 0, 100, 60));
    EXPECT_EQ(cut->Bitmap().size(), QSize(50, 30));
    EXPECT_EQ(cut->Bitmap().pixel(0, 0), qRgba(0, 255, 0, 255));
    EXPECT_EQ(QRectF(s.Layers(stamp)->PosX(), s.Layers(stamp)->PosY(), s.Layers(stamp)->Width(), s.Layers(stamp)->Height()),
              QRectF(80, 40, 40, 40));
    // One step brings both back.
    f.doc.Undo();
    EXPECT_EQ(static_cast<const TIEImageLayer*>(s.Layers(grid))->Bitmap().size(), QSize(100, 50));
    EXPECT_EQ(s.Layers(grid)->Width(), 200);
}

TEST(CropTool, AGridTurnedWithThePictureIsCutToo) {
    // A grid over the whole picture, its frame turned (as the picture's quarter turns leave it),
    // each pixel telling where it was drawn; crops of even and odd sides.
    for (const double rotate : {90.0, -90.0, 180.0})
        for (const QRect crop : {QRect(50, 20, 100, 60), QRect(51, 20, 101, 61)}) {
            SCOPED_TRACE(QStringLiteral("turned %1, cut %2 x %3").arg(rotate).arg(crop.width()).arg(crop.height()).toStdString());
            Fixture f;
            TLayerStack& s = f.doc.Stack();
            const bool across = rotate != 180.0;
            QImage lines(across ? 100 : 200, across ? 200 : 100, QImage::Format_ARGB32);
            for (int y = 0; y < lines.height(); ++y)
                for (int x = 0; x < lines.width(); ++x)
                    lines.setPixel(x, y, qRgba(x, y, 77, 255));
            const int grid = s.LayersAddBitmap(lines, 0, 0);
            TIELayer* l = s.Layers(grid);
            l->SetWidth(lines.width());
            l->SetHeight(lines.height());
            l->SetPos(100 - lines.width() / 2.0, 50 - lines.height() / 2.0);
            l->SetRotate(rotate);
            l->SetTag(TIELayer::cGridTag);
            const QImage whole = MergeLayers(s).Bitmap;
            ASSERT_EQ(whole.size(), QSize(200, 100));

            f.crop.SetFrame(crop);
            ASSERT_TRUE(f.crop.Enact(f.doc));
            // The saved picture has the cropped size (an odd side once gained a row), the grid is
            // upright over it, and each of its pixels is the one that showed there: exactly the turned
            // bitmap's, and within a level of the turned layer's flattening (which smooths).
            const QImage cut = MergeLayers(s).Bitmap;
            ASSERT_EQ(cut.size(), crop.size());
            const auto* cutGrid = static_cast<const TIEImageLayer*>(s.Layers(grid));
            EXPECT_EQ(cutGrid->Rotate(), 0);
            EXPECT_EQ(QRectF(cutGrid->PosX(), cutGrid->PosY(), cutGrid->Width(), cutGrid->Height()),
                      QRectF(QPointF(0, 0), QSizeF(crop.size())));
            const QImage upright = lines.transformed(QTransform().rotate(-rotate));
            EXPECT_EQ(cut.convertToFormat(QImage::Format_RGB32),
                      upright.copy(crop).convertToFormat(QImage::Format_RGB32));
            int worst = 0;
            for (int y = 1; y < cut.height() - 1; ++y)
                for (int x = 1; x < cut.width() - 1; ++x) {
                    const QRgb a = cut.pixel(x, y), b = whole.pixel(x + crop.x(), y + crop.y());
                    worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b))});
                }
            EXPECT_LE(worst, 1);
        }
}

TEST(CropTool, TurnedFrameTurnsThePictureUpright) {
    Fixture f;
    // A frame turned by 90 degrees over the middle: the picture turns a quarter clockwise.
    f.crop.SetFrame(QRectF(70, 30, 60, 40), 90);
    auto* line = static_cast<TIELineLayer*>(f.doc.Stack().Layers(f.doc.Stack().LayersAdd(ielkLine)));
    line->SetPoints(90, 50, 110, 50); // horizontal through the centre
    ASSERT_TRUE(f.crop.Enact(f.doc));
    EXPECT_EQ(f.Picture().size(), QSize(60, 40));
    // The red left half is now at the top, the blue right half at the bottom.
    const QColor top = f.Picture().pixelColor(30, 5), bottom = f.Picture().pixelColor(30, 35);
    EXPECT_GT(top.red(), 200);
    EXPECT_GT(bottom.blue(), 200);
    // The line turned with the picture: vertical through the centre.
    const auto* turned = static_cast<const TIELineLayer*>(f.doc.Stack().Layers(1));
    EXPECT_NEAR(turned->LinePoint1D().x(), 30, 1e-6);
    EXPECT_NEAR(turned->LinePoint2D().x(), 30, 1e-6);
    EXPECT_NEAR(std::abs(turned->LinePoint2D().y() - turned->LinePoint1D().y()), 20, 1e-6);
}

TEST(CropTool, RotationGripTurnsTheFrame) {
    Fixture f;
    f.crop.SetFrame(QRectF(50, 30, 100, 40));
    // The grip sits 20 screen pixels above the top centre (100, 10); drag it round to the left.
    f.Drag({100, 10}, {30, 50});
    EXPECT_NEAR(f.crop.Angle(), 90, 1e-6);
}
