#include "Document.h"
#include "ImageProc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

// A picture of its own pixels (no two rows or columns alike) with one annotation on it.
void PhotoWithNote(TIEDocument& doc, int w, int h) {
    QImage picture(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            picture.setPixel(x, y, qRgb(x % 251, y % 241, (x * 7 + y * 3) % 256));
    static_cast<TIEImageLayer*>(doc.Stack().Layers(0))->SetBitmap(picture);
    doc.Stack().LayersAdd(iesRectangle, 10, 20, 30, 40);
    doc.Stack().SetLayersCurrent(0);
}

struct TSeen {
    QImage Picture;
    QRect Annotation;
};

TSeen Now(TIEDocument& doc) {
    const TIELayer* a = doc.Stack().Layers(1);
    return {static_cast<const TIEImageLayer*>(doc.Stack().Layers(0))->Bitmap(),
            QRect(a->IntPosX(), a->IntPosY(), a->IntWidth(), a->IntHeight())};
}

// Runs the steps, then undoes and redoes all of them, checking each state against the one seen.
void UndoAndRedoAll(TIEDocument& doc, const std::vector<std::function<bool(TImageProcessing&)>>& steps) {
    std::vector<TSeen> seen = {Now(doc)};
    for (const auto& step : steps) {
        TImageProcessing p(doc);
        ASSERT_TRUE(step(p));
        seen.push_back(Now(doc));
    }
    for (int i = static_cast<int>(steps.size()) - 1; i >= 0; --i) {
        ASSERT_TRUE(doc.CanUndo());
        doc.Undo();
        SCOPED_TRACE(i);
        EXPECT_EQ(Now(doc).Picture, seen[static_cast<size_t>(i)].Picture);
        EXPECT_EQ(Now(doc).Annotation, seen[static_cast<size_t>(i)].Annotation);
    }
    for (size_t i = 1; i < seen.size(); ++i) {
        doc.Redo();
        SCOPED_TRACE(i);
        EXPECT_EQ(Now(doc).Picture, seen[i].Picture);
        EXPECT_EQ(Now(doc).Annotation, seen[i].Annotation);
    }
}

} // namespace

TEST(UndoHistory, TurnsAndFlipsAreKeptAsTheOperationAndUndoneExactly) {
    TIEDocument doc;
    PhotoWithNote(doc, 300, 200);
    UndoAndRedoAll(doc, {
                            [](TImageProcessing& p) { return p.Rotate(90, false, Qt::white); },
                            [](TImageProcessing& p) { return p.Flip(fdHorizontal); },
                            [](TImageProcessing& p) { return p.Rotate(270, false, Qt::white); },
                            [](TImageProcessing& p) { return p.Flip(fdVertical); },
                            [](TImageProcessing& p) { return p.Rotate(180, false, Qt::white); },
                        });
    // Five steps, and not one picture held for them.
    EXPECT_EQ(doc.UndoStack().count(), 5);
    EXPECT_EQ(doc.HistoryPixelBytes(), 0);
}

TEST(UndoHistory, OtherPictureStepsAreUndoneAmongTurns) {
    TIEDocument doc;
    PhotoWithNote(doc, 120, 80);
    UndoAndRedoAll(doc, {
                            [](TImageProcessing& p) { return p.Flip(fdHorizontal); },
                            [](TImageProcessing& p) { return p.ImageResize(130, 90, 1, 1, 255, Qt::red); },
                            [](TImageProcessing& p) { return p.Rotate(90, false, Qt::white); },
                            [](TImageProcessing& p) { return p.AdjustBrightnessContrastSaturation(20, 0, 0); },
                            [](TImageProcessing& p) { return p.Rotate(270, false, Qt::white); },
                        });
}

TEST(UndoHistory, StaysWithinThreePicturesByDroppingTheOldestSteps) {
    TIEDocument doc;
    PhotoWithNote(doc, 2048, 2048); // 16 MiB: the budget is 48 MiB
    const qint64 picture = 2048LL * 2048 * 4;
    EXPECT_EQ(doc.HistoryBudget(), 3 * picture);
    // An annotation moved first, then borders: each keeps the picture before it.
    const TLayersState before = doc.Capture();
    doc.Stack().Layers(1)->SetPos(50, 60);
    doc.PushStep("Move", before);
    std::vector<QImage> pictures = {Now(doc).Picture};
    for (int i = 0; i < 6; ++i) {
        TImageProcessing p(doc);
        const QImage& now = Now(doc).Picture;
        ASSERT_TRUE(p.ImageResize(now.width() + 2, now.height() + 2, 1, 1, 255, Qt::black));
        pictures.push_back(Now(doc).Picture);
        EXPECT_LE(doc.HistoryPixelBytes(), doc.HistoryBudget()) << "after border " << i;
    }
    // The history got shorter from its oldest end (the move went first) and every step left undoes.
    const int steps = doc.UndoStack().count();
    EXPECT_GE(steps, 2);
    EXPECT_LT(steps, 7);
    for (int i = 0; i < steps; ++i) {
        ASSERT_TRUE(doc.CanUndo());
        doc.Undo();
        EXPECT_EQ(Now(doc).Picture, pictures[pictures.size() - 2 - static_cast<size_t>(i)]);
    }
    EXPECT_FALSE(doc.CanUndo());
    // Each border moved the annotation one pixel with the picture.
    EXPECT_EQ(doc.Stack().Layers(1)->IntPosX(), 50 + (6 - steps));
    // Redo goes all the way forward again.
    for (int i = 0; i < steps; ++i)
        doc.Redo();
    EXPECT_EQ(Now(doc).Picture, pictures.back());
}

TEST(UndoHistory, ACropToASmallPictureKeepsItsUndoAfterTheNextStep) {
    // The budget follows the biggest picture the history holds, not the cropped one: the crop of a
    // 30 MB photo to 1 MB must still be undone after one more step.
    TIEDocument doc;
    PhotoWithNote(doc, 3000, 2500);
    const QImage photo = Now(doc).Picture;
    {
        const TLayersState before = doc.Capture();
        auto* picture = static_cast<TIEImageLayer*>(doc.Stack().Layers(0));
        picture->SetBitmap(photo.copy(100, 100, 500, 500));
        doc.PushStep("Crop", before);
    }
    const TLayersState before = doc.Capture();
    doc.Stack().Layers(1)->SetPos(5, 6);
    doc.PushStep("Move", before);
    ASSERT_EQ(doc.UndoStack().count(), 2);
    doc.Undo();
    doc.Undo();
    EXPECT_EQ(Now(doc).Picture, photo);
    doc.Redo();
    doc.Redo();
    EXPECT_EQ(Now(doc).Picture.size(), QSize(500, 500));
    doc.ClearAllUndo(); // a new history starts from its own picture's budget
    EXPECT_EQ(doc.HistoryBudget(), 3 * std::max<qint64>(500LL * 500 * 4, 8 << 20));
}

TEST(UndoHistory, AnUndoKeepsTheLayersThatDidNotChange) {
    TIEDocument doc;
    PhotoWithNote(doc, 60, 40);
    doc.Stack().LayersAdd(iesEllipse, 5, 5, 10, 10);
    const TIELayer* picture = doc.Stack().Layers(0);
    const TIELayer* rectangle = doc.Stack().Layers(1);
    const TLayersState before = doc.Capture();
    doc.Stack().Layers(2)->SetFillColor(clBlue);
    doc.PushStep("Fill", before);
    doc.Undo();
    // The untouched layers are the same objects (their renderings stay valid); the changed one is
    // back as it was.
    EXPECT_EQ(doc.Stack().Layers(0), picture);
    EXPECT_EQ(doc.Stack().Layers(1), rectangle);
    EXPECT_NE(doc.Stack().Layers(2)->FillColor(), clBlue);
    doc.Redo();
    EXPECT_EQ(doc.Stack().Layers(0), picture);
    EXPECT_EQ(doc.Stack().Layers(1), rectangle);
    EXPECT_EQ(doc.Stack().Layers(2)->FillColor(), clBlue);
    // A layer changed after a state was taken is never taken for the state's own.
    const TLayersState moved = doc.Capture();
    doc.Stack().Layers(1)->SetPos(33, 44);
    doc.PushStep("Move", moved);
    doc.Stack().Layers(1)->SetPos(1, 2); // a change no step recorded
    doc.Undo();
    EXPECT_EQ(doc.Stack().Layers(1)->IntPosX(), 10);
    EXPECT_EQ(doc.Stack().Layers(1)->IntPosY(), 20);
}
