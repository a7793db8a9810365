// The Image tab's commands, the crop workflow, border and shadow settings, and the brush and
// eraser pages, in the real window offscreen.
#include "Classes.ImageEditorSettings.h"
#include "ColorBox.h"
#include "EditorFixture.h"
#include "Form.ImageBorderSettings.h"
#include "ImageProc.h"
#include "ImageView.h"
#include "LayerListView.h"
#include "NumberBox.h"
#include "Rendering.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <functional>

// Found by argument-dependent lookup for QString, so a failed EXPECT_EQ on two QString values
// prints each as its text in double quotes, through toStdString.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// A 400 x 300 picture with a different colour in each quarter, so turns and flips show.
QImage Quarters() {
    // RGB32 keeps every pixel opaque, so pixel() can be compared straight with qRgb values in the
    // tests.
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(Qt::white);
    // Red picks the half (200 left of x = 200, 40 right) and green the half (180 above y = 150, 60
    // below), while blue changes pixel by pixel, so a moved pixel shows. For example (0, 0) is
    // (200, 180, 0) and (399, 0) is (40, 180, 2793 % 256 = 233).
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x)
            image.setPixel(x, y, qRgb(x < 200 ? 200 : 40, y < 150 ? 180 : 60, (x * 7 + y * 3) % 256));
    return image;
}

// Members are built in declaration order and destroyed in reverse order. The Fixture is therefore
// ready before the editor starts and still there when the editor is destroyed.
struct Window {
    Fixture f;
    std::unique_ptr<TfrmImageEditor> w;
    Window() {
        // The picture is saved into the fixture's folder first and the editor is started on that
        // file, so layer 0 of the stack is this 400 x 300 picture.
        const QString path = f.dir.filePath("photo.png");
        Quarters().save(path);
        w = f.Start({path});
    }
    TLayerStack& Stack() { return w->ImageView1->Stack(); }
    // An unchecked static_cast: index must name an image layer. Index 0 is one after Start, and so
    // is a layer added with LayersAddBitmap.
    QImage Picture(int index = 0) { return static_cast<TIEImageLayer*>(Stack().Layers(index))->Bitmap(); }
    // Reads the Undo menu item's text, which names the last step, for example "Undo Rotate Right".
    QString UndoText() { return w->mnuUndo->text(); }
    template <typename T> T* C(const char* name) { return w->Control<T>(name); }
};

} // namespace

TEST(ImageCommands, TurnsAndFlipsAreOneNamedStepOnImageLayersOnly) {
    Window t;
    const QImage original = t.Picture();
    t.w->acRotateRight->trigger();
    EXPECT_EQ(t.Picture().size(), QSize(300, 400));
    // Clockwise, pixel (x, y) goes to (299 - y, x): the corner (0, 0) lands at (299, 0) in the 300
    // x 400 result.
    EXPECT_EQ(t.Picture().pixel(299, 0), original.pixel(0, 0)); // clockwise: the top-left goes top-right
    EXPECT_EQ(t.UndoText(), "Undo Rotate Right");
    // Undo gives back the exact pixels and redo turns the picture again, so the turn is a single
    // recorded step.
    t.w->mnuUndoClick();
    EXPECT_EQ(t.Picture(), original);
    t.w->mnuRedoClick();
    EXPECT_EQ(t.Picture().size(), QSize(300, 400));
    // The turn is undone first, so the flip works on the original 400 x 300 picture and (0, 0)
    // lands at (399, 0).
    t.w->mnuUndoClick();
    t.w->acFlipHorizontal->trigger();
    EXPECT_EQ(t.Picture().pixel(399, 0), original.pixel(0, 0));
    EXPECT_EQ(t.UndoText(), "Undo Flip Horizontal");
    // With a drawn layer current nothing happens.
    t.Stack().LayersAdd(iesEllipse, 10, 10, 50, 50);
    // The undo stack is counted before the turn. An unchanged count, with layer 0 still 400 x 300,
    // shows that the command neither recorded a step nor touched the picture.
    const int steps = t.w->ImageView1->Document().UndoStack().count();
    t.w->acRotateLeft->trigger();
    EXPECT_EQ(t.w->ImageView1->Document().UndoStack().count(), steps);
    EXPECT_EQ(t.Picture().size(), QSize(400, 300));
}

// Annotations on the 400 x 300 picture: an arrow line, an ellipse, a right arrow shape, a
// polyline and a text; the background is current again afterwards.
struct Annotated : Window {
    TIELineLayer* line;
    TIEShapeLayer *ellipse, *arrow, *balloon;
    QImage balloonPicture;
    TIEPolylineLayer* poly;
    TIETextLayer* text;
    Annotated() {
        // LayersAdd returns the new layer's index. Each annotation is fetched by that index and
        // cast to the class of the kind it was added as.
        line = static_cast<TIELineLayer*>(Stack().Layers(Stack().LayersAdd(ielkLine)));
        line->SetPoints(10, 20, 110, 20);
        ellipse = static_cast<TIEShapeLayer*>(Stack().Layers(Stack().LayersAdd(iesEllipse, 50, 60, 40, 20)));
        arrow = static_cast<TIEShapeLayer*>(Stack().Layers(Stack().LayersAdd(iesArrowRight, 300, 200, 60, 30)));
        poly = static_cast<TIEPolylineLayer*>(Stack().Layers(Stack().LayersAdd(ielkPolyline)));
        poly->SetAutoSize(true);
        poly->SetPoints(QVector<QPointF>{{100, 100}, {150, 120}, {120, 180}});
        text = static_cast<TIETextLayer*>(Stack().Layers(Stack().LayersAdd(ielkText, 20, 250, 100, 30)));
        balloon = static_cast<TIEShapeLayer*>(Stack().Layers(Stack().LayersAdd(iesSpeechBubbleRightOutLong, 200, 50, 80, 60)));
        balloon->SetFillColor(clYellow);
        // The balloon is rendered at its 80 x 60 size before any command. It is the reference that
        // the turned balloon is later compared against.
        balloonPicture = RenderLayerContent(*balloon, 80, 60);
        // Layer 0 is made current again and the controls are refreshed, so the Image tab's
        // commands act on the picture and not on the last annotation added.
        Stack().SetLayersCurrent(0);
        w->RefreshControls();
    }
    // The centre is the position plus half the size. For the ellipse that is (50 + 40 / 2, 60 + 20
    // / 2) = (70, 70).
    static QPointF Centre(const TIELayer* l) { return {l->PosX() + l->Width() / 2, l->PosY() + l->Height() / 2}; }
};

TEST(ImageCommands, AnnotationsTurnAndFlipWithThePictureInTheSameStep) {
    struct TCase {
        const char* action;
        std::function<QPointF(QPointF)> to; // a point of the 400 x 300 picture afterwards
        TIEShape arrowShape;
        bool swapped;
        double textRotate;
    };
    // These maps work in continuous coordinates, so they use 300 and 400, where pixel indexes use
    // 299 and 399. After Rotate Right the line's start (10, 20) should be at (300 - 20, 10) =
    // (280, 10); after Rotate Left it should be at (20, 400 - 10) = (20, 390).
    const TCase cases[] = {
        {"acRotateRight", [](QPointF p) { return QPointF(300 - p.y(), p.x()); }, iesArrowDown, true, 270},
        {"acRotateLeft", [](QPointF p) { return QPointF(p.y(), 400 - p.x()); }, iesArrowUp, true, 90},
        {"acFlipHorizontal", [](QPointF p) { return QPointF(400 - p.x(), p.y()); }, iesArrowLeft, false, 0},
        {"acFlipVertical", [](QPointF p) { return QPointF(p.x(), 300 - p.y()); }, iesArrowRight, false, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.action);
        Annotated t;
        // A fixed 100 x 30 text frame makes the expected size known in advance: 100 x 30, or 30 x
        // 100 after a quarter turn.
        t.text->SetAutoSize(false);
        t.text->SetWidth(100);
        t.text->SetHeight(30);
        // Counted before the command. Exactly one new step must cover the picture and all of its
        // annotations.
        const int steps = t.w->ImageView1->Document().UndoStack().count();
        const QPointF ellipseCentre = Annotated::Centre(t.ellipse), arrowCentre = Annotated::Centre(t.arrow),
                      textCentre = Annotated::Centre(t.text);
        const QVector<QPointF> points = t.poly->Points();
        // The action is looked up by its object name, so one loop can drive all four commands.
        t.w->Action(c.action)->trigger();
        EXPECT_EQ(t.w->ImageView1->Document().UndoStack().count(), steps + 1);
        EXPECT_EQ(t.line->LinePoint1D(), c.to(QPointF(10, 20)));
        EXPECT_EQ(t.line->LinePoint2D(), c.to(QPointF(110, 20)));
        for (int i = 0; i < points.size(); ++i)
            EXPECT_EQ(t.poly->Points()[i], c.to(points[i])) << i;
        EXPECT_EQ(Annotated::Centre(t.ellipse), c.to(ellipseCentre));
        EXPECT_EQ(Annotated::Centre(t.arrow), c.to(arrowCentre));
        EXPECT_EQ(Annotated::Centre(t.text), c.to(textCentre));
        EXPECT_EQ(t.arrow->Shape(), c.arrowShape);
        // After a quarter turn the frames swap sides: the arrow's 60 x 30 becomes 30 x 60 and the
        // ellipse's 40 x 20 becomes 20 x 40. Their centres follow the picture through c.to.
        EXPECT_EQ(QSizeF(t.arrow->Width(), t.arrow->Height()), c.swapped ? QSizeF(30, 60) : QSizeF(60, 30));
        EXPECT_EQ(QSizeF(t.ellipse->Width(), t.ellipse->Height()), c.swapped ? QSizeF(20, 40) : QSizeF(40, 20));
        EXPECT_DOUBLE_EQ(t.ellipse->Rotate(), 0);
        EXPECT_DOUBLE_EQ(t.text->Rotate(), c.textRotate);
        EXPECT_EQ(QSizeF(t.text->Width(), t.text->Height()), c.swapped ? QSizeF(30, 100) : QSizeF(100, 30));
        // A shape that is not kept upright is drawn turned with its frame: what it shows is its old
        // picture turned (a few edge pixels aside), not squeezed into the old frame.
        const QSize balloonSize(t.balloon->IntWidth(), t.balloon->IntHeight());
        EXPECT_EQ(balloonSize, c.swapped ? QSize(60, 80) : QSize(80, 60));
        if (c.swapped) {
            const QImage now = RenderLayerContent(*t.balloon, balloonSize.width(), balloonSize.height());
            const QImage expected =
                t.balloonPicture.transformed(QTransform().rotate(QString(c.action) == "acRotateRight" ? 90 : -90));
            ASSERT_EQ(now.size(), expected.size());
            int differing = 0;
            // Only coverage is compared. A pixel counts as different when its alpha is on the
            // other side of the half-way mark, and fewer than 80 of the 60 * 80 = 4800 pixels may
            // differ.
            for (int y = 0; y < now.height(); ++y)
                for (int x = 0; x < now.width(); ++x)
                    differing += std::abs(qAlpha(now.pixel(x, y)) - qAlpha(expected.pixel(x, y))) > 128;
            EXPECT_LT(differing, 80) << "of " << now.width() * now.height();
        }
        // One step takes the picture and its annotations back together.
        t.w->mnuUndoClick();
        // After undo the layers are read again by index, in the order Annotated added them: 1 is
        // the line and 3 is the arrow.
        auto* line = static_cast<TIELineLayer*>(t.Stack().Layers(1));
        EXPECT_EQ(line->LinePoint1D(), QPointF(10, 20));
        EXPECT_EQ(Annotated::Centre(t.Stack().Layers(3)), arrowCentre);
        EXPECT_EQ(t.Picture().size(), QSize(400, 300));
    }
}

TEST(ImageCommands, BorderAndShadowShiftTheAnnotationsByTheirMargin) {
    Annotated t;
    // With a 7 pixel border everything moves by (7, 7): the line's start (10, 20) goes to (17, 27)
    // and the ellipse centre (70, 70) goes to (77, 77).
    t.w->Settings().SetImageBorderWidth(7);
    t.w->btnImageAddBorder->click();
    EXPECT_EQ(t.line->LinePoint1D(), QPointF(17, 27));
    EXPECT_EQ(Annotated::Centre(t.ellipse), QPointF(77, 77));
    t.w->mnuUndoClick();
    // The border is undone before the shadow is added. The line is read again by index, as in the
    // turn test.
    auto* line = static_cast<TIELineLayer*>(t.Stack().Layers(1));
    t.w->btnImageAddShadow->click();
    // The shadow's margin is not set here, so it is derived from the growth. A width of 400 + 2m
    // gives back m, and the same is done for the height on the next lines.
    const int margin = (t.Picture().width() - 400) / 2;
    ASSERT_GT(margin, 0);
    EXPECT_EQ(line->LinePoint1D(), QPointF(10 + margin, 20 + (t.Picture().height() - 300) / 2));
}

TEST(ImageCommands, AnAddedPictureKeepsItsShownSizeAndCentre) {
    // A 512 x 256 picture shown at 50 x 40 with its centre at (125, 100).
    Window t;
    t.w->Settings().SetImageBorderWidth(8);
    const QImage stamp = Quarters().scaled(512, 256);
    // Shown at (100, 80) with size 50 x 40, the layer's centre is (100 + 25, 80 + 20) = (125,
    // 100). Every case must keep this centre.
    const int index = t.Stack().LayersAddBitmap(stamp, 100, 80);
    TIELayer* layer = t.Stack().Layers(index);
    layer->SetWidth(50);
    layer->SetHeight(40);
    t.Stack().SetLayersCurrent(index);
    t.w->RefreshControls();
    auto centre = [&] {
        const TIELayer* l = t.Stack().Layers(index);
        return QPointF(l->PosX() + l->Width() / 2, l->PosY() + l->Height() / 2);
    };
    auto shown = [&] { return QSizeF(t.Stack().Layers(index)->Width(), t.Stack().Layers(index)->Height()); };
    // On the 512 x 256 bitmap an 8 pixel border gives 528 x 272. The shown size grows by the same
    // ratio: 50 * 528 / 512 = 51.5625 and 40 * 272 / 256 = 42.5.
    const double grown = 528.0 / 512, grownY = 272.0 / 256; // the border's 8 pixels on every side, at the layer's scale
    struct TCase {
        const char* Name;
        std::function<void()> Run;
        QSizeF Shown;
        QSize Bitmap; // empty: the bitmap keeps its size
    };
    const TCase cases[] = {
        {"Rotate Right", [&] { t.w->acRotateRight->trigger(); }, {40, 50}, {256, 512}},
        {"Rotate Left", [&] { t.w->acRotateLeft->trigger(); }, {40, 50}, {256, 512}},
        {"Flip Horizontal", [&] { t.w->acFlipHorizontal->trigger(); }, {50, 40}, {}},
        {"Flip Vertical", [&] { t.w->acFlipVertical->trigger(); }, {50, 40}, {}},
        {"Add Border", [&] { t.w->btnImageAddBorder->click(); }, {50 * grown, 40 * grownY}, {528, 272}},
        {"Brightness", [&] { t.w->trkBrightness->setValue(30); }, {50, 40}, {}},
    };
    // Each case is undone at the end of its pass, so every command starts from the same 512 x 256
    // bitmap shown at 50 x 40.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QImage before = t.Picture(index);
        c.Run();
        // A changed bitmap at this index shows that the command acted on the current added layer
        // and not on the background.
        ASSERT_NE(t.Picture(index), before);
        EXPECT_EQ(t.Picture(index).size(), c.Bitmap.isEmpty() ? before.size() : c.Bitmap);
        EXPECT_NEAR(shown().width(), c.Shown.width(), 0.01);
        EXPECT_NEAR(shown().height(), c.Shown.height(), 0.01);
        EXPECT_NEAR(centre().x(), 125, 0.01);
        EXPECT_NEAR(centre().y(), 100, 0.01);
        t.w->mnuUndoClick();
        EXPECT_EQ(shown(), QSizeF(50, 40));
        EXPECT_EQ(centre(), QPointF(125, 100));
    }
    // The shadow grows the canvas on every side: the same centre, the layer's scale.
    t.w->btnImageAddShadow->click();
    // The shadow's size depends on the settings, so the expected shown size is scaled by the
    // actual bitmap's growth over 512 x 256.
    const QSize bitmap = t.Picture(index).size();
    ASSERT_GT(bitmap.width(), 512);
    EXPECT_NEAR(shown().width(), 50.0 * bitmap.width() / 512, 0.01);
    EXPECT_NEAR(shown().height(), 40.0 * bitmap.height() / 256, 0.01);
    EXPECT_NEAR(centre().x(), 125, 0.01);
    EXPECT_NEAR(centre().y(), 100, 0.01);
}

TEST(ImageCommands, BrightnessSeriesIsOneReplacingStep) {
    Window t;
    const QImage original = t.Picture();
    auto* brightness = t.w->trkBrightness;
    auto* contrast = t.w->trkContrast;
    contrast->setValue(15);
    brightness->setValue(10);
    brightness->setValue(20);
    // The result equals one adjustment with brightness 20 and contrast 15 applied to the original.
    // Each slider move is therefore worked out from the series' starting picture, not piled onto
    // the last result.
    EXPECT_EQ(t.Picture(), AdjustBrightnessContrastSaturation(original, 20, 15, 0));
    EXPECT_EQ(t.w->lblBrightness->text(), "Brightness: 20");
    t.w->mnuUndoClick();
    EXPECT_EQ(t.Picture(), original); // the whole series in one step
    // The buttons move by 5 and stop at the ends.
    brightness->setValue(95);
    // 95 + 5 would be 100 and -98 - 5 would be -103. Both stop at the ends of the range, -100 to
    // 100.
    t.w->btnBrightnessUp->click();
    EXPECT_EQ(brightness->value(), 100);
    brightness->setValue(-98);
    t.w->btnBrightnessDown->click();
    EXPECT_EQ(brightness->value(), -100);
}

TEST(ImageCommands, BorderAndShadowFollowTheirSettings) {
    Window t;
    const QImage original = t.Picture();
    t.w->Settings().SetImageBorderWidth(5);
    t.w->Settings().SetImageBorderColor(clRed);
    t.w->btnImageAddBorder->click();
    // A 5 pixel border on each side turns 400 x 300 into 410 x 310 and moves the original (0, 0)
    // to (5, 5).
    ASSERT_EQ(t.Picture().size(), QSize(410, 310));
    EXPECT_EQ(t.Picture().pixel(5, 5), original.pixel(0, 0));
    EXPECT_EQ(t.Picture().pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(t.UndoText(), "Undo Add Border");
    t.w->mnuUndoClick();
    t.w->btnImageAddShadow->click();
    EXPECT_GT(t.Picture().width(), 400);
    EXPECT_EQ(t.UndoText(), "Undo Add Shadow");
}

TEST(ImageCommands, TheSettingsDialogResetsWithoutStoringUntilOK) {
    Fixture f;
    TImageEditorSettings settings(f.store);
    settings.SetImageShadowRadius(3);
    settings.SetImageBorderWidth(20);
    // The dialog is built from the settings, so its controls start with radius 3 and width 20.
    TfrmImageBorderSettings dialog(nullptr, settings);
    EXPECT_EQ(dialog.trkShadowRadius->value(), 3);
    EXPECT_EQ(dialog.nbBorderWidth->value(), 20);
    EXPECT_TRUE(dialog.rbSoftShadow->isChecked());
    // The preview is a sample fitted into 160 pixels, and the shadow makes it grow past that.
    EXPECT_GT(std::max(dialog.Preview().width(), dialog.Preview().height()), 160); // the sample grown by its shadow
    // Reset puts the default values into the controls only. The settings object keeps 3 until OK
    // stores what the controls show.
    dialog.btnResetSettingsClick();
    EXPECT_EQ(dialog.trkShadowRadius->value(), 10);
    EXPECT_EQ(dialog.trkShadowIntensity->value(), 50);
    EXPECT_EQ(dialog.trkShadowOffset->value(), 10);
    EXPECT_EQ(dialog.trkBorderWidth->value(), 5);
    EXPECT_EQ(dialog.nbBorderWidth->value(), 5);
    EXPECT_EQ(settings.GetImageShadowRadius(), 3); // not stored yet
    dialog.rbSolidBorder->setChecked(true);
    // The sample fitted into 160 pixels, with 5 pixels of border on every side.
    EXPECT_EQ(std::max(dialog.Preview().width(), dialog.Preview().height()), 170);
    dialog.btnOKClick();
    EXPECT_EQ(settings.GetImageShadowRadius(), 10);
    EXPECT_EQ(settings.GetImageBorderWidth(), 5);
}

TEST(ImageCommands, CropDisablesTheOtherToolsAndCanBeTakenBack) {
    Window t;
    t.w->btnImageCrop->click();
    EXPECT_TRUE(t.w->btnApplyCrop->isEnabled());
    // While the crop frame is out, image commands, adjustments and drawing tools are disabled, so
    // nothing else can change the picture under the frame.
    for (const char* name : {"btnRotateRight", "trkBrightness", "btnImageAddBorder", "btnSelect", "btnEllipse", "btnText"})
        EXPECT_FALSE(t.C<QWidget>(name)->isEnabled()) << name;
    EXPECT_EQ(t.w->ImageView1->SelColor1(), QColor(Qt::white));
    // A frame of 200 x 100 at (50, 40) becomes the new picture size once it is applied.
    t.w->ImageView1->CropTool().SetFrame(QRectF(50, 40, 200, 100));
    t.w->btnApplyCrop->click();
    EXPECT_EQ(t.Picture().size(), QSize(200, 100));
    EXPECT_TRUE(t.w->btnCropUndo->isEnabled());
    EXPECT_FALSE(t.w->btnImageCrop->isChecked());
    EXPECT_TRUE(t.w->btnRotateRight->isEnabled());
    // MouseInteractGeneral is a bit mask of active tools. Zero means crop mode has fully ended.
    EXPECT_EQ(t.w->ImageView1->MouseInteractGeneral(), 0u);
    t.w->btnCropUndo->click();
    EXPECT_EQ(t.Picture().size(), QSize(400, 300));
    EXPECT_FALSE(t.w->btnCropUndo->isEnabled());
    // A second click on the crop button cancels.
    t.w->btnImageCrop->click();
    t.w->btnImageCrop->click();
    EXPECT_EQ(t.w->ImageView1->MouseInteractGeneral(), 0u);
    EXPECT_FALSE(t.w->btnApplyCrop->isEnabled());
}

TEST(ImageCommands, UndoCropTakesBackTheCropOnlyAndTheFrameKeepsTheToolsOff) {
    Window t;
    t.w->acGrid->trigger(); // a picture layer above the background
    t.w->btnImageCrop->click();
    TLayerListView* list = t.w->LayerListView1;
    // A click on any layer row during crop must not bring back the tools that this layer's kind
    // would normally enable.
    for (int row = 0; row < list->count(); ++row) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
        for (const char* name : {"btnBrush", "btnErase", "btnRotateRight", "btnFlipVertical", "btnFullRotate"})
            EXPECT_FALSE(t.C<QWidget>(name)->isEnabled()) << name << " after a click on row " << row;
    }
    t.w->ImageView1->CropTool().SetFrame(QRectF(50, 40, 200, 100));
    t.w->btnApplyCrop->click();
    ASSERT_EQ(t.Picture().size(), QSize(200, 100));
    EXPECT_TRUE(t.w->btnCropUndo->isEnabled());
    // A later step: Undo Crop would take that one back instead, so it waits.
    t.w->acGrid->trigger();
    EXPECT_FALSE(t.w->btnCropUndo->isEnabled());
    const int layers = t.Stack().LayersCount();
    t.w->btnCropUndo->click(); // a disabled button takes no click
    EXPECT_EQ(t.Stack().LayersCount(), layers);
    // Undoing that later step makes the crop the last step again, and Undo Crop returns.
    t.w->mnuUndoClick();
    EXPECT_TRUE(t.w->btnCropUndo->isEnabled());
    t.w->btnCropUndo->click();
    EXPECT_EQ(t.Picture().size(), QSize(400, 300));
    // Two layers remain, the background and the first grid layer, which was added before the crop.
    // The crop undo does not touch it.
    EXPECT_EQ(t.Stack().LayersCount(), 2);
    EXPECT_FALSE(t.w->btnCropUndo->isEnabled());
    t.w->mnuRedoClick(); // the crop is the last step again
    EXPECT_TRUE(t.w->btnCropUndo->isEnabled());
}

TEST(ImageCommands, ConvertingUsesTheQualityOfTheKind) {
    struct TCase {
        TIELayerKind Kind;
        int Factor;
    };
    for (const TCase& c : {TCase{ielkShape, 2}, TCase{ielkText, 1}}) {
        SCOPED_TRACE(c.Factor);
        Window t;
        // Large enough for the factor to count (smaller layers are converted at 1.0).
        const int index = t.Stack().LayersAdd(c.Kind, 20, 20, 1200, 900);
        TIELayer* layer = t.Stack().Layers(index);
        // A text layer gets some text so the conversion has something to draw.
        if (c.Kind == ielkText)
            static_cast<TIETextLayer*>(layer)->SetText("Crack");
        layer->SetWidth(1200);
        layer->SetHeight(900);
        t.Stack().SetLayersCurrent(index);
        t.w->RefreshControls();
        // The conversion asks a question first, and the fixture answers it with Yes.
        t.f.prompts.Expect({"Yes"});
        t.w->btnConvertToImageClick();
        ASSERT_EQ(t.Stack().Layers(index)->Kind(), ielkImage);
        EXPECT_EQ(t.Picture(index).width(), 1200 * c.Factor);
        EXPECT_EQ(t.UndoText(), "Undo Convert to an Image Layer");
        // After conversion the properties panel shows the image layer page.
        EXPECT_EQ(t.w->pgLayerProperties->currentWidget()->objectName(), "tsImage");
    }
}

TEST(BrushAndEraser, TheToolsTakeTheirPagesParameters) {
    Window t;
    TBrushTool& brush = t.w->ImageView1->BrushTool();
    auto* transparency = t.w->trkBrushTransparency;
    auto* opacity = t.w->trkEraserOpacity;
    // The brush and eraser settings are changed before either tool is chosen. The checks after
    // choosing show which settings each tool takes from its page.
    t.w->cbBrushAntiAlias->setChecked(false);
    t.w->cmbBrushShape->setCurrentIndex(1);
    t.w->cmbEraserShape->setCurrentIndex(0);
    t.w->acBrush->trigger();
    EXPECT_TRUE(brush.BrushAntiAlias); // until the box is clicked
    EXPECT_EQ(brush.BrushShape, bsRectangle);
    // Only the brush tool's bit is set in the mask of active tools.
    EXPECT_EQ(t.w->ImageView1->MouseInteractGeneral(), 1u << miBrushTool);
    EXPECT_EQ(t.w->dkpLayerProperties->windowTitle(), "Brush Properties");
    EXPECT_TRUE(t.w->btnBrush->isChecked());
    transparency->setValue(0);
    // The slider is the inverse of the brush's value: slider 0 gives 255 and slider 255 gives 0.
    EXPECT_EQ(brush.Transparency, 255);
    transparency->setValue(255);
    EXPECT_EQ(brush.Transparency, 0);
    t.w->acErase->trigger();
    EXPECT_FALSE(brush.BrushAntiAlias); // the eraser follows the box
    EXPECT_EQ(brush.BrushShape, bsCircle); // its own shape
    EXPECT_EQ(brush.BrushFill, bfEraser);
    EXPECT_FALSE(t.w->btnBrush->isChecked());
    opacity->setValue(35);
    // The opacity slider's percent becomes a fraction: 35 gives 0.35.
    EXPECT_DOUBLE_EQ(brush.EraserOpacity, 0.35);
    // A drawn layer current: neither tool can be chosen.
    t.Stack().LayersAdd(iesEllipse, 10, 10, 50, 50);
    t.w->RefreshControls();
    EXPECT_FALSE(t.w->btnBrush->isEnabled());
    EXPECT_FALSE(t.w->btnErase->isEnabled());
}

TEST(BrushAndEraser, PaintUnderThePointerOnAMovedScaledOrTurnedPicture) {
    // A white 512 x 512 stamp shown at 50 x 50 at (100, 100); the view at 100 %.
    Window t;
    // With auto shrink and stretch off and the zoom at 100, one picture pixel is one screen pixel,
    // so PictureToScreen gives predictable points.
    t.w->ImageView1->SetAutoShrink(false);
    t.w->ImageView1->SetAutoStretch(false);
    t.w->ImageView1->SetZoom(100);
    QImage white(512, 512, QImage::Format_RGB32);
    white.fill(Qt::white);
    const int index = t.Stack().LayersAddBitmap(white, 100, 100);
    TIELayer* stamp = t.Stack().Layers(index);
    stamp->SetWidth(50);
    stamp->SetHeight(50);
    t.Stack().SetLayersCurrent(index);
    t.w->RefreshControls();
    t.w->ImageView1->Update();
    auto* colour = t.w->clrBrushColor;
    colour->SetSelected(clRed);
    // The Select signal is emitted by hand, as a user's pick would emit it, so the editor takes
    // red as the brush colour.
    emit colour->Select();
    t.w->trkBrushTransparency->setValue(0);
    t.w->cmbBrushFill->setCurrentIndex(0);
    // The 512 pixel bitmap is shown at 50, so one shown pixel is 10.24 bitmap pixels, and 6 *
    // 10.24 = 61.44.
    t.w->nbBrushWidth->setValue(6); // about 61 pixels of the bitmap
    t.w->acBrush->trigger();
    QWidget* viewport = t.w->ImageView1->viewport();
    auto click = [&](QPointF picture) {
        // Each click is pressed and released at the same screen point, worked out from picture
        // coordinates.
        const QPoint at = t.w->ImageView1->PictureToScreen(picture).toPoint();
        QTest::mousePress(viewport, Qt::LeftButton, {}, at);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
    };
    auto red = [&](int x, int y) { return t.Picture(index).pixel(x, y) == qRgb(255, 0, 0); };
    // The middle of the stamp: the middle of its bitmap, painted at the size the brush shows.
    click({125, 125});
    EXPECT_TRUE(red(256, 256));
    // About 30 bitmap pixels of radius: 20 pixels from the centre is painted and 45 pixels is not.
    EXPECT_TRUE(red(256 + 20, 256));
    EXPECT_FALSE(red(256 + 45, 256));
    // (25, 25) is where the click (125, 125) would land if the layer's offset (100, 100) were
    // taken off without scaling.
    EXPECT_FALSE(red(25, 25)); // not the layer's offset taken as bitmap pixels
    t.w->mnuUndoClick();
    EXPECT_FALSE(red(256, 256));
    // Turned a quarter counter-clockwise: the bitmap's top middle shows at the left middle.
    stamp = t.Stack().Layers(index);
    stamp->SetRotate(90);
    t.w->ImageView1->Update();
    // (105, 125) is 5 shown pixels inside the stamp's left edge. With the quarter turn that is 5 *
    // 10.24 ≈ 51 bitmap pixels below the top, in the middle column, so (256, 51).
    click({105, 125});
    EXPECT_TRUE(red(256, 51));
    // The other three edge middles, 51 pixels from the bottom (461), the left and the right, must
    // stay white. This shows the turn was taken the right way.
    for (const QPoint wrong : {QPoint(256, 461), QPoint(51, 256), QPoint(461, 256)})
        EXPECT_FALSE(red(wrong.x(), wrong.y())) << wrong.x() << "," << wrong.y();
    // No colour: nothing is painted and no step is recorded.
    t.w->mnuUndoClick();
    const QImage before = t.Picture(index);
    const int steps = t.w->ImageView1->Document().UndoStack().count();
    // With no colour selected the brush has nothing to paint: the pixels and the undo count stay
    // as they were.
    colour->SetSelected(clNone);
    emit colour->Select();
    click({125, 125});
    EXPECT_EQ(t.Picture(index), before);
    EXPECT_EQ(t.w->ImageView1->Document().UndoStack().count(), steps);
}

TEST(ImageCommands, TheCropKeyAndTheToolsMenuDoWhatTheButtonDoes) {
    Window t;
    QApplication::setActiveWindow(t.w.get()); // shortcuts reach the active window only
    QAction* menuItem = nullptr;
    // The Crop item is found by the menu's title and the item's text. If several match, the last
    // one found is kept.
    for (QMenu* menu : t.w->findChildren<QMenu*>())
        if (menu->title() == "&Tools")
            for (QAction* a : menu->actions())
                if (a->text() == "Crop")
                    menuItem = a;
    ASSERT_TRUE(menuItem);
    const std::pair<const char*, std::function<void()>> ways[] = {
        {"the C key", [&] { t.w->ImageView1->setFocus(); QTest::keyClick(t.w->ImageView1, Qt::Key_C); }},
        {"Tools > Crop", [&] { menuItem->trigger(); }},
    };
    for (const auto& [way, use] : ways) {
        SCOPED_TRACE(way);
        use();
        EXPECT_TRUE(t.w->btnImageCrop->isChecked());
        EXPECT_TRUE(t.w->btnApplyCrop->isEnabled());
        EXPECT_EQ(t.w->ImageView1->MouseInteractGeneral(), 1u << miCropTool);
        use(); // a second time cancels, as a second click does
        EXPECT_FALSE(t.w->btnImageCrop->isChecked());
        EXPECT_FALSE(t.w->btnApplyCrop->isEnabled());
        EXPECT_EQ(t.w->ImageView1->MouseInteractGeneral(), 0u);
    }
    // One Esc leaves crop mode, frame and all, and closes nothing.
    for (const bool framed : {true, false}) {
        SCOPED_TRACE(framed);
        t.w->btnImageCrop->click();
        if (framed)
            t.w->ImageView1->CropTool().SetFrame(QRectF(50, 40, 200, 100));
        t.w->ImageView1->setFocus();
        QTest::keyClick(t.w->ImageView1, Qt::Key_Escape);
        EXPECT_FALSE(t.w->ImageView1->CropTool().HasFrame());
        EXPECT_FALSE(t.w->btnImageCrop->isChecked());
        EXPECT_FALSE(t.w->btnApplyCrop->isEnabled());
        EXPECT_EQ(t.w->ImageView1->MouseInteractGeneral(), 0u);
        EXPECT_TRUE(t.w->isVisible());
    }
    // The key crops all the way.
    t.w->ImageView1->setFocus();
    QTest::keyClick(t.w->ImageView1, Qt::Key_C);
    t.w->ImageView1->CropTool().SetFrame(QRectF(50, 40, 200, 100));
    t.w->btnApplyCrop->click();
    EXPECT_EQ(t.Picture().size(), QSize(200, 100));
}

TEST(ImageCommands, UndoAndRedoShowTheAdjustmentInTheSliders) {
    Window t;
    const QImage original = t.Picture();
    // The sliders stay in their place whatever value their labels show.
    t.w->show();
    for (QTabWidget* tabs : t.w->findChildren<QTabWidget*>())
        if (tabs->indexOf(t.w->tsImage) >= 0)
            tabs->setCurrentWidget(t.w->tsImage);
    QApplication::processEvents();
    // The slider's left edge in window coordinates is taken once. The loop below sets labels of
    // different widths and checks that this edge stays put.
    const int left = t.w->trkBrightness->mapTo(t.w.get(), QPoint()).x();
    for (const int value : {-100, 49, 0}) {
        t.w->lblSaturation->setText(QStringLiteral("Saturation: %1").arg(value));
        t.w->lblBrightness->setText(QStringLiteral("Brightness: %1").arg(value));
        QApplication::processEvents();
        EXPECT_EQ(t.w->trkBrightness->mapTo(t.w.get(), QPoint()).x(), left) << value;
    }
    t.w->trkContrast->setValue(15);
    t.w->trkBrightness->setValue(10);
    // One undo takes back both slider moves and resets the sliders and their labels to 0.
    t.w->mnuUndoClick();
    ASSERT_EQ(t.Picture(), original);
    EXPECT_EQ(t.w->trkBrightness->value(), 0);
    EXPECT_EQ(t.w->trkContrast->value(), 0);
    EXPECT_EQ(t.w->lblBrightness->text(), "Brightness: 0");
    EXPECT_EQ(t.w->lblContrast->text(), "Contrast: 0");
    t.w->mnuRedoClick();
    EXPECT_EQ(t.Picture(), AdjustBrightnessContrastSaturation(original, 10, 15, 0));
    EXPECT_EQ(t.w->trkBrightness->value(), 10);
    EXPECT_EQ(t.w->trkContrast->value(), 15);
    EXPECT_EQ(t.w->lblBrightness->text(), "Brightness: 10");
    // The series goes on from what the sliders show.
    t.w->trkSaturation->setValue(-20);
    EXPECT_EQ(t.Picture(), AdjustBrightnessContrastSaturation(original, 10, 15, -20));
    // After undo a new series starts from the picture as it is, and the sliders say so.
    t.w->mnuUndoClick();
    t.w->trkBrightness->setValue(30);
    EXPECT_EQ(t.Picture(), AdjustBrightnessContrastSaturation(original, 30, 0, 0));
    EXPECT_EQ(t.w->trkContrast->value(), 0);

    // A flip between two series: the second starts on the flipped picture; undoing back to the first
    // shows the first's values again, and a change goes on from them.
    t.w->acFlipHorizontalExecute();
    EXPECT_EQ(t.w->trkBrightness->value(), 0);
    t.w->btnBrightnessUp->click();
    EXPECT_EQ(t.Picture(), AdjustBrightnessContrastSaturation(
                               AdjustBrightnessContrastSaturation(original, 30, 0, 0).mirrored(true, false), 5, 0, 0));
    // The two undos take back the +5 series and the flip. The sliders show the first series' 30
    // again, and the next step continues it to 35 on the original instead of piling 5 on top.
    t.w->mnuUndoClick();
    t.w->mnuUndoClick();
    ASSERT_EQ(t.Picture(), AdjustBrightnessContrastSaturation(original, 30, 0, 0));
    EXPECT_EQ(t.w->trkBrightness->value(), 30);
    EXPECT_EQ(t.w->lblBrightness->text(), "Brightness: 30");
    t.w->btnBrightnessUp->click();
    EXPECT_EQ(t.Picture(), AdjustBrightnessContrastSaturation(original, 35, 0, 0));
}
