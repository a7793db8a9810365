#include "Errors.h"
#include "LayerStack.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <random>

namespace {

void SetBackground(TLayerStack& stack, int w, int h) {
    QImage bitmap(w, h, QImage::Format_RGB32);
    bitmap.fill(Qt::gray);
    static_cast<TIEImageLayer*>(stack.Layers(0))->SetBitmap(bitmap);
}

// The kinds of the stack, bottom first, as letters: I image, S shape, L line, P polyline, T text.
std::string Kinds(const TLayerStack& stack) {
    std::string s;
    for (int i = 0; i < stack.LayersCount(); ++i)
        s += "ISLPTA"[stack.Layers(i)->Kind()];
    return s;
}

// The names of the stack, bottom first.
std::string Names(const TLayerStack& stack) {
    std::string s;
    for (int i = 0; i < stack.LayersCount(); ++i)
        s += stack.Layers(i)->Name().isEmpty() ? "?" : stack.Layers(i)->Name().toStdString();
    return s;
}

// A background "0" and named layers of the given kinds on top ("S" names the layer a, b, c...).
void Build(TLayerStack& stack, const std::string& kinds) {
    SetBackground(stack, 400, 300);
    stack.Layers(0)->SetName("0");
    char name = 'a';
    for (char k : kinds) {
        const int kind = std::string("ISLPT").find(k);
        const int index = stack.LayersAdd(static_cast<TIELayerKind>(kind), 0, 0);
        stack.Layers(index)->SetName(QString(QChar(name++)));
    }
}

} // namespace

TEST(LayerStackAdd, NonImageLayerNeverGoesToIndexZero) {
    TLayerStack stack;
    SetBackground(stack, 640, 480);
    const int index = stack.LayersInsert(0, ielkShape, 0, 0, 0, 0);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(Kinds(stack), "IS");
    // An image layer may be inserted at the bottom.
    EXPECT_EQ(stack.LayersInsert(0, ielkImage, 0, 0, 0, 0), 0);
    EXPECT_EQ(Kinds(stack), "IIS");
}

TEST(LayerStackAdd, InvalidKindIsRefusedWithItsNumber) {
    TLayerStack stack;
    try {
        stack.LayersAdd(static_cast<TIELayerKind>(9));
        FAIL() << "no error raised";
    } catch (const EVantrelError& e) {
        EXPECT_EQ(e.Message(), "Layer insertion error - Invalid Type: 9");
    }
    EXPECT_EQ(stack.LayersCount(), 1);
}

TEST(LayerStackAdd, NewLayerIsCurrentAloneSelectedAndAnnounced) {
    TLayerStack stack;
    SetBackground(stack, 640, 480);
    QSignalSpy spy(&stack, &TLayerStack::NewLayer);
    TIEShape shapeInEvent = iesEllipse;
    QObject::connect(&stack, &TLayerStack::NewLayer, [&](int index, TIELayerKind kind) {
        if (kind == ielkShape)
            shapeInEvent = static_cast<TIEShapeLayer*>(stack.Layers(index))->Shape();
    });
    const int first = stack.LayersAdd(ielkText, 10, 20, 150, 60);
    const int second = stack.LayersAdd(iesArrowUp, 5, 6, 70, 80);
    EXPECT_EQ(stack.LayersCurrent(), second);
    EXPECT_TRUE(stack.Layers(second)->Selected());
    EXPECT_FALSE(stack.Layers(first)->Selected());
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(1).at(0).toInt(), second);
    EXPECT_EQ(shapeInEvent, iesArrowUp); // the shape is set before the event
    EXPECT_EQ(stack.Globals().DefaultLayerShape, iesEllipse);

    const TIELayer* text = stack.Layers(first);
    EXPECT_EQ(text->PosX(), 10);
    EXPECT_EQ(text->PosY(), 20);
    EXPECT_EQ(text->Width(), 150);
    EXPECT_EQ(text->Height(), 60);
    // A size <= 0 keeps the kind's default.
    EXPECT_EQ(stack.Layers(stack.LayersAdd(ielkShape, 0, 0, -1, 0))->Width(), 100);
}

TEST(LayerStackAdd, ImageLayerWithoutPixelsGetsAPlainBitmap) {
    TLayerStack stack;
    SetBackground(stack, 64, 48);
    stack.SetBackgroundColor(clRed);
    auto* sized = static_cast<TIEImageLayer*>(stack.Layers(stack.LayersAdd(ielkImage, 0, 0, 20, 10)));
    EXPECT_EQ(sized->Bitmap().size(), QSize(20, 10));
    EXPECT_FALSE(sized->HasAlphaChannel());
    EXPECT_EQ(sized->Bitmap().pixelColor(5, 5), QColor(Qt::red));
    // Without a size it takes the size of the current bitmap (that of the image layer just added).
    auto* unsized = static_cast<TIEImageLayer*>(stack.Layers(stack.LayersAdd(ielkImage, 0, 0)));
    EXPECT_EQ(unsized->Bitmap().size(), QSize(20, 10));
    stack.LayersAdd(ielkShape, 0, 0); // current is now a shape: layer 0's bitmap counts
    auto* third = static_cast<TIEImageLayer*>(stack.Layers(stack.LayersAdd(ielkImage, 0, 0)));
    EXPECT_EQ(third->Bitmap().size(), QSize(64, 48));

    QImage picture(7, 9, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    auto* given = static_cast<TIEImageLayer*>(stack.Layers(stack.LayersAddBitmap(picture, 3, 4)));
    EXPECT_EQ(given->Bitmap().size(), QSize(7, 9));
    EXPECT_TRUE(given->HasAlphaChannel());
    EXPECT_EQ(given->PosX(), 3);
}

TEST(LayerStackAdd, CascadePlacementStepsThroughTheVisibleArea) {
    TLayerStack stack;
    SetBackground(stack, 2000, 2000);
    stack.SetVisibleArea(QRectF(0, 0, 300, 300));
    std::vector<double> xs;
    for (int i = 0; i < 5; ++i)
        xs.push_back(stack.Layers(stack.LayersAdd(ielkShape, -1, -1, 100, 100))->PosX());
    // 100 + offset + 50 must stay within 300: 40, 80, 120, then back to 40.
    EXPECT_EQ(xs, (std::vector<double>{40, 80, 120, 40, 80}));
    const int big = stack.LayersAdd(ielkShape, -1, 20, 250, 100); // 250 + 90 > 300: no cascade
    EXPECT_EQ(stack.Layers(big)->PosX(), 0);
    EXPECT_EQ(stack.Layers(big)->PosY(), 0);

    stack.SetVisibleArea(QRectF(500, 600, 300, 300)); // scrolled: offsets count from the visible corner
    const int scrolled = stack.LayersAdd(ielkShape, -1, -1, 100, 100);
    EXPECT_EQ(stack.Layers(scrolled)->PosX(), 500 + 120);
    EXPECT_EQ(stack.Layers(scrolled)->PosY(), 600 + 120);
}

TEST(LayerStackRemove, BackgroundRules) {
    {
        TLayerStack stack; // the only layer turns white and stays
        SetBackground(stack, 8, 8);
        stack.LayersRemove(0);
        ASSERT_EQ(stack.LayersCount(), 1);
        auto* l0 = static_cast<TIEImageLayer*>(stack.Layers(0));
        EXPECT_EQ(l0->Bitmap().size(), QSize(8, 8));
        EXPECT_EQ(l0->Bitmap().pixelColor(3, 3), QColor(Qt::white));
    }
    {
        TLayerStack stack; // layer 1 is not an image: layer 0 is cleared, not deleted
        Build(stack, "ST");
        stack.LayersRemove(0);
        EXPECT_EQ(Names(stack), "0ab");
        EXPECT_EQ(static_cast<TIEImageLayer*>(stack.Layers(0))->Bitmap().pixelColor(0, 0), QColor(Qt::white));
    }
    {
        TLayerStack stack; // layer 1 is an image: it becomes the background
        Build(stack, "IS");
        stack.LayersRemove(0);
        EXPECT_EQ(Names(stack), "ab");
    }
    {
        TLayerStack stack;
        Build(stack, "STL");
        stack.LayersRemove(LYR_ALL_LAYERS);
        EXPECT_EQ(Kinds(stack), "I");
        EXPECT_EQ(stack.LayersCurrent(), 0);
    }
}

TEST(LayerStackRemove, CurrentIndexFollows) {
    const struct {
        int current, removed;
        std::string names;
        int newCurrent;
    } rows[] = {
        {3, 3, "0abd", 3}, // current removed: the layer now at its index
        {4, 4, "0abc", 3}, // current was the top: clamped to the last
        {4, 1, "0bcd", 3}, // current above the removed one moves down
        {1, 3, "0abd", 1}, // current below stays
        {2, 9, "0abcd", 2}, // index outside the list: nothing happens
        {2, -1, "0abcd", 2},
    };
    for (const auto& r : rows) {
        TLayerStack stack;
        Build(stack, "SSSS");
        stack.SetLayersCurrent(r.current);
        stack.LayersRemove(r.removed);
        EXPECT_EQ(Names(stack), r.names) << r.current << "/" << r.removed;
        EXPECT_EQ(stack.LayersCurrent(), r.newCurrent) << r.current << "/" << r.removed;
    }
}

TEST(LayerStackRemove, SelectedLayersAndMasks) {
    TLayerStack stack;
    Build(stack, "SSSS");
    stack.UnSelectAll();
    stack.Layers(1)->SetSelected(true);
    stack.Layers(3)->SetSelected(true);
    stack.LayersRemove(LYR_SELECTED_LAYERS);
    EXPECT_EQ(Names(stack), "0bd");

    // Only the layers selected when asked go: the layer that becomes current (and so selected) as the
    // current one goes stays, and so does the background's picture.
    for (const int chosen : {4, 1, 2}) {
        SCOPED_TRACE(chosen);
        TLayerStack one;
        Build(one, "SSSS");
        const QImage picture = static_cast<const TIEImageLayer*>(one.Layers(0))->Bitmap();
        one.UnSelectAll();
        one.SetLayersCurrent(chosen); // selects it
        one.LayersRemove(LYR_SELECTED_LAYERS);
        EXPECT_EQ(Names(one), std::string("0abcd").erase(static_cast<size_t>(chosen), 1));
        EXPECT_EQ(static_cast<const TIEImageLayer*>(one.Layers(0))->Bitmap(), picture);
    }

    TLayerStack masked;
    Build(masked, "SIS");
    masked.Layers(2)->SetIsMask(true);
    masked.LayersRemove(1); // the mask directly above goes with it
    EXPECT_EQ(Names(masked), "0c");
}

TEST(LayerStackCurrent, WalksDownPastUnselectableLayersAndSelectsGroups) {
    TLayerStack stack;
    Build(stack, "SSSS");
    stack.UnSelectAll();
    stack.Layers(3)->SetSelectable(false);
    stack.Layers(4)->SetSelectable(false);
    QSignalSpy spy(&stack, &TLayerStack::LayerSelectionChange);
    stack.SetLayersCurrent(4);
    EXPECT_EQ(stack.LayersCurrent(), 2);
    EXPECT_TRUE(stack.Layers(2)->Selected());
    EXPECT_EQ(spy.count(), 1);

    stack.Layers(1)->SetSelectable(false);
    stack.Layers(2)->SetSelectable(false);
    stack.SetLayersCurrent(2);
    EXPECT_EQ(stack.LayersCurrent(), 0); // layer 0 ends the walk

    TLayerStack grouped;
    Build(grouped, "SSS");
    grouped.UnSelectAll();
    grouped.Layers(1)->SetGroupIndex(5);
    grouped.Layers(3)->SetGroupIndex(5);
    grouped.SetLayersCurrent(1);
    EXPECT_TRUE(grouped.Layers(3)->Selected());
    EXPECT_FALSE(grouped.Layers(2)->Selected());
}

TEST(LayerStackArrange, SingleLayerTargets) {
    const struct {
        std::string kinds;
        int from, to;
        std::string names;
    } rows[] = {
        {"TSS", 1, IEN_Send_To_Back, "0abc"},   // a text layer cannot go below the background
        {"SST", 3, IEN_Send_To_Back, "0cab"},
        {"SST", 1, IEN_Bring_To_Front, "0bca"},
        {"SST", 1, IEN_Bring_Forward, "0bac"},
        {"SST", 2, IEN_Send_Backward, "0bac"},
        {"SST", 3, IEN_Bring_Forward, "0abc"},  // already on top
        {"SST", 3, 7, "0abc"},                  // outside the list
        {"ISS", 1, IEN_Send_To_Back, "0abc"},   // nothing goes below the photo, not even a picture
        {"ISS", 1, IEN_Send_Backward, "0abc"},
        {"SIS", 2, IEN_Send_To_Back, "0bac"},   // "to the back" is just above the photo
        {"ISS", 0, IEN_Bring_To_Front, "0abc"}, // and the photo itself never moves
        {"SSS", 0, IEN_Bring_Forward, "0abc"},  // the background cannot let a shape take its place
        {"SST", 9, IEN_Send_To_Back, "0abc"},
    };
    for (const auto& r : rows) {
        TLayerStack stack;
        Build(stack, r.kinds);
        stack.LayersArrange(r.from, r.to);
        EXPECT_EQ(Names(stack), r.names) << r.kinds << " " << r.from << "->" << r.to;
        EXPECT_EQ(stack.Layers(0)->Kind(), ielkImage);
    }
}

TEST(LayerStackArrange, CurrentLayerAndMaskMoveWithIt) {
    TLayerStack stack;
    Build(stack, "SSS");
    stack.SetLayersCurrent(1);
    stack.LayersArrange(1, IEN_Bring_To_Front);
    EXPECT_EQ(Names(stack), "0bca");
    EXPECT_EQ(stack.CurrentLayer()->Name(), "a");

    TLayerStack masked;
    Build(masked, "IISS");
    masked.Layers(2)->SetIsMask(true);
    masked.LayersArrange(1, IEN_Bring_To_Front);
    EXPECT_EQ(Names(masked), "0cdab");
}

TEST(LayerStackArrange, SelectedLayersMoveTogetherInStackOrder) {
    const struct {
        int target;
        std::string names;
    } rows[] = {
        {IEN_Bring_To_Front, "0bdeac"},
        {IEN_Send_To_Back, "0acbde"},
        {IEN_Bring_Forward, "0bdace"},
        {IEN_Send_Backward, "0acbde"},
    };
    for (const auto& r : rows) {
        TLayerStack stack;
        Build(stack, "SSSSS");
        stack.UnSelectAll();
        stack.Layers(1)->SetSelected(true); // a
        stack.Layers(3)->SetSelected(true); // c
        stack.LayersArrange(LYR_SELECTED_LAYERS, r.target);
        EXPECT_EQ(Names(stack), r.names) << r.target;
    }
}

TEST(LayerStackReposition, MovesAlignsAndSizes) {
    TLayerStack stack;
    SetBackground(stack, 640, 480);
    const int a = stack.LayersAdd(ielkShape, 10, 10, 100, 50);
    const int b = stack.LayersAdd(ielkShape, 200, 100, 50, 50);
    stack.Layers(b)->SetLocked(true);

    stack.UnSelectAll();
    stack.Layers(a)->SetSelected(true);
    stack.Layers(b)->SetSelected(true);
    stack.LayersRepositionAll(IELayer_Pos_Right, 0, true, false, false);
    EXPECT_EQ(stack.Layers(a)->PosX(), 540);
    EXPECT_EQ(stack.Layers(b)->PosX(), 200); // locked layers are skipped
    EXPECT_EQ(stack.Layers(a)->PosY(), 10);

    stack.LayersRepositionAll(-5, 7, true, false, false);
    EXPECT_EQ(stack.Layers(a)->PosX(), 535);
    EXPECT_EQ(stack.Layers(a)->PosY(), 17);

    stack.LayersRepositionAll(-500, 10, true, true, false);
    EXPECT_EQ(stack.Layers(a)->Width(), 1); // never below 1
    EXPECT_EQ(stack.Layers(a)->Height(), 60);
}

TEST(LayerStackReposition, MaintainRelativePosMovesTheGroupAsOne) {
    TLayerStack stack;
    SetBackground(stack, 640, 480);
    const int a = stack.LayersAdd(ielkShape, 10, 10, 100, 50);
    const int b = stack.LayersAdd(ielkShape, 60, 100, 100, 100);
    stack.UnSelectAll();
    stack.Layers(a)->SetSelected(true);
    stack.Layers(b)->SetSelected(true);
    // Group box: x 10..160, y 10..200. Right alignment moves both by 640 - 160.
    stack.LayersRepositionAll(IELayer_Pos_Right, IELayer_Pos_Top, true, false, true);
    EXPECT_EQ(stack.Layers(a)->PosX(), 490);
    EXPECT_EQ(stack.Layers(b)->PosX(), 540);
    EXPECT_EQ(stack.Layers(a)->PosY(), 0);
    EXPECT_EQ(stack.Layers(b)->PosY(), 90);
}

// After every operation of a long random sequence the background is an image layer and
// exactly one layer is current.
TEST(LayerStackProperty, RandomOperationsKeepTheInvariants) {
    std::mt19937 rng(12345);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    TLayerStack stack;
    SetBackground(stack, 320, 240);
    stack.SetVisibleArea(QRectF(0, 0, 320, 240));
    const int targets[] = {IEN_Send_To_Back, IEN_Send_Backward, IEN_Bring_Forward, IEN_Bring_To_Front};
    for (int step = 0; step < 3000; ++step) {
        const int n = stack.LayersCount();
        switch (pick(0, 9)) {
        case 0:
        case 1:
            stack.LayersAdd(static_cast<TIELayerKind>(pick(0, 4)), pick(-1, 50), pick(-1, 50), pick(-5, 90),
                            pick(-5, 90));
            break;
        case 2:
            stack.LayersInsert(pick(0, n), pick(0, 5), 0, 0, 10, 10);
            break;
        case 3:
            stack.LayersRemove(pick(-3, n));
            break;
        case 4:
            stack.LayersArrange(pick(0, n - 1), pick(0, 1) ? targets[pick(0, 3)] : pick(-1, n));
            break;
        case 5:
            stack.LayersArrange(LYR_SELECTED_LAYERS, targets[pick(0, 3)]);
            break;
        case 6:
            stack.LayersRepositionAll(pick(0, 1) ? IELayer_Pos_HCenter : pick(-9, 9), pick(-9, 9),
                                      pick(0, 1), pick(0, 1), pick(0, 1));
            break;
        case 7:
            stack.Layers(pick(0, n - 1))->SetSelected(pick(0, 1));
            stack.Layers(pick(0, n - 1))->SetSelectable(pick(0, 3) != 0);
            break;
        case 8:
            stack.Layers(pick(0, n - 1))->SetIsMask(pick(0, 5) == 0);
            [[fallthrough]];
        default:
            stack.SetLayersCurrent(pick(-1, n));
            break;
        }
        ASSERT_GE(stack.LayersCount(), 1);
        ASSERT_EQ(stack.Layers(0)->Kind(), ielkImage) << "step " << step;
        ASSERT_GE(stack.LayersCurrent(), 0) << "step " << step;
        ASSERT_LT(stack.LayersCurrent(), stack.LayersCount()) << "step " << step;
        ASSERT_NO_THROW(stack.CurrentLayer());
        if (stack.LayersCount() > 40)
            stack.LayersRemove(LYR_ALL_LAYERS);
    }
}
