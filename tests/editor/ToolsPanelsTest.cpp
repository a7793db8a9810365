// The drawing and stamp tools and the property pages, driven in the real window offscreen.
#include "Classes.ImageEditorSettings.h"
#include "ColorBox.h"
#include "EditorFixture.h"
#include "ImageView.h"
#include "LayerListView.h"
#include "NumberBox.h"
#include "Prompt.TextLayerText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QListWidget>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

// Drives the image editor window offscreen through its actions, buttons, number boxes, list and
// viewport, then reads the layer stack, the settings, the undo stack and the property pages to see
// what each gesture did. The Window helper owns a Fixture and the editor it starts with one 400 x
// 300 photo. Many expectations hard-code that 400 x 300 size in their centring and edge
// arithmetic. Each test builds its own Window, so layers, settings and undo steps start fresh. The
// usual order is to trigger a tool action, drive the viewport with presses, moves, releases or
// keys, and then inspect the results. PrintTo lets GoogleTest show QString values in quotes in
// failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Holds the fixture and the window it started. f is declared before w, so it is constructed first
// and destroyed after w, and the window never outlives the fixture that started it.
struct Window {
    Fixture f;
    std::unique_ptr<TfrmImageEditor> w;
    // The default photo size is what the centring and edge expectations below compute with, for
    // example (400 - width) / 2. Both automatic fits are switched off before Update(), so the view
    // is laid out once with them off before any test maps picture points with At().
    explicit Window(QSize photo = {400, 300}) {
        w = f.Start({f.Photo("photo.jpg", photo)});
        w->ImageView1->SetAutoShrink(false);
        w->ImageView1->SetAutoStretch(false);
        w->ImageView1->Update();
    }
    TLayerStack& Stack() { return w->ImageView1->Stack(); }
    // Returns the layer at the stack's current index, which is 0, the background, when nothing
    // else has been chosen.
    TIELayer* Current() { return Stack().Layers(Stack().LayersCurrent()); }
    // Maps a picture coordinate to a viewport pixel, rounded by toPoint(). At zoom 8, 120 screen
    // pixels span 120 / 0.08 = 1500 picture pixels, which the big-photo test relies on.
    QPoint At(double x, double y) { return w->ImageView1->PictureToScreen(QPointF(x, y)).toPoint(); }
    // Sends a press, a move to the midpoint, a move to the end and a release, so the view sees
    // motion under the held button before the release. For example, (50,50) to (150,120) passes
    // through (100,85), which is the middle of the layer that such a drag draws.
    void Drag(QPointF from, QPointF to) {
        QWidget* vp = w->ImageView1->viewport();
        QTest::mousePress(vp, Qt::LeftButton, {}, At(from.x(), from.y()));
        QTest::mouseMove(vp, At((from.x() + to.x()) / 2, (from.y() + to.y()) / 2));
        QTest::mouseMove(vp, At(to.x(), to.y()));
        QTest::mouseRelease(vp, Qt::LeftButton, {}, At(to.x(), to.y()));
    }
    // Finds the tool button by its object name through the window's Control lookup, so names from
    // cToolButtons can be checked in a loop.
    bool Checked(const char* button) { return w->Control<QToolButton>(button)->isChecked(); }
    // The object name of the page shown in the layer-properties pager, for example "tsEllipse",
    // which identifies the page without reading its caption.
    QString Page() { return w->pgLayerProperties->currentWidget()->objectName(); }
    // The document's undo-stack count. Tests compare it before and after a gesture to prove that
    // exactly one step, or none, was recorded.
    int Steps() { return w->ImageView1->Document().UndoStack().count(); }
    // Types into a number box as a user would: focus, select all, keys, then leave it.
    static void Type(TNumberBox* box, const QString& text, bool leave = true) {
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, text);
        if (leave)
            QMetaObject::invokeMethod(box, "editingFinished");
    }
};

// The eight tool buttons that the first test checks together. For each drawing action, only the
// button in that case's Button field may be checked.
const char* const cToolButtons[] = {"btnLine",    "btnEllipse", "btnRectangle", "btnRoundRectangle",
                                    "btnPolyline", "btnSelect",  "btnBrush",     "btnErase"};

} // namespace

// For each drawing action, this checks the page shown, the dock caption, which tool button is
// checked, the controls the tool disables, the layer interaction mode and the cursor number.
TEST(Tools, EachDrawingToolStartsAsDesigned) {
    Window t;
    struct TCase {
        const char* Action;
        const char* Page;
        const char* Caption;
        const char* Button;
        TIEMouseInteractLayers Interact;
        // -1 means the action must leave the default shape as the star set before each case.
        int Shape; // -1: unchanged
        const char* Disabled;
    };
    const TCase cases[] = {
        {"acEllipse", "tsEllipse", "Basic Layer Properties", "btnEllipse", Ml(mlCreateShapeLayers), iesEllipse,
         "cbEllipseEnableInsideRotation"},
        {"acRectangle", "tsRectangle", "Basic Layer Properties", "btnRectangle", Ml(mlCreateShapeLayers), iesRectangle,
         "cbRectangleEnableInsideRotation"},
        {"acRoundRectangle", "tsRectangle", "Basic Layer Properties", "btnRoundRectangle", Ml(mlCreateShapeLayers),
         iesRoundRect, "cbRectangleEnableInsideRotation"},
        {"acLine", "tsLine", "Basic Line Layer Properties", "btnLine", Ml(mlClickCreateLineLayers), -1, "rbLineEditing"},
        {"acPolyline", "tsPolyline", "Basic Polyline Properties", "btnPolyline", Ml(mlClickCreatePolylineLayers), -1,
         "rbPolylineResizing"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Action);
        // Each case starts from Select, so what one tool set up cannot carry over into the next
        // case.
        t.w->acSelect->trigger();
        // The star is a shape that none of the cases selects. The shape cases must overwrite it,
        // and the line and polyline cases must leave it as it is.
        t.Stack().Globals().DefaultLayerShape = iesStar5;
        t.w->Action(c.Action)->trigger();
        EXPECT_TRUE(t.w->AddingLayer());
        EXPECT_EQ(t.Page(), c.Page);
        EXPECT_EQ(t.w->dkpLayerProperties->windowTitle(), c.Caption);
        // At most one of the eight buttons matches c.Button by name, so every other button must be
        // unchecked.
        for (const char* b : cToolButtons)
            EXPECT_EQ(t.Checked(b), QLatin1String(b) == QLatin1String(c.Button)) << b;
        EXPECT_FALSE(t.w->btnBrush->isEnabled());
        // The control named in Disabled differs per tool, for example the inside-rotation box for
        // the ellipse and the editing radio button for the line.
        EXPECT_FALSE(t.w->Control<QWidget>(c.Disabled)->isEnabled());
        EXPECT_EQ(t.w->ImageView1->Tools().MouseInteractLayers(), c.Interact);
        EXPECT_EQ(t.w->ImageView1->MouseInteractGeneral(), 0u);
        EXPECT_EQ(t.w->ImageView1->CursorNumber(), 1783);
        EXPECT_EQ(t.Stack().Globals().DefaultLayerShape, c.Shape < 0 ? iesStar5 : c.Shape);
    }
    // Rectangle zeroes its size boxes, Round Rectangle leaves them.
    t.w->pRectangle.Width->setValue(77);
    // Round Rectangle is triggered first, so the 77 survives to be checked; the rectangle action
    // then zeroes it.
    t.w->acRoundRectangle->trigger();
    EXPECT_EQ(t.w->pRectangle.Width->value(), 77);
    t.w->acRectangle->trigger();
    EXPECT_EQ(t.w->pRectangle.Width->value(), 0);
    // Select ends the drawing mode and enables what the tools disabled.
    t.w->acSelect->trigger();
    EXPECT_FALSE(t.w->AddingLayer());
    EXPECT_TRUE(t.Checked("btnSelect"));
    // This is the box that the Rectangle and Round Rectangle cases expected to be disabled.
    EXPECT_TRUE(t.w->pRectangle.EnableInsideRotation->isEnabled());
    EXPECT_EQ(t.w->ImageView1->CursorNumber(), 1779); // the background is current
}

TEST(Tools, EllipseInBothDrawModesTakesThePagesColours) {
    // Mode 0 returns to Select after one drawing, and mode 1 keeps the ellipse tool on. Each mode
    // gets its own Window, so the layer count starts at 1 both times.
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        Window t;
        // The draw mode and the page's colours and border are all set before the ellipse action,
        // so the drawn layer must take them from the page.
        t.w->Settings().SetEllipseRectangleDrawMode(mode);
        t.w->pEllipse.UseFill->setChecked(true);
        t.w->pEllipse.FillColor->SetSelected(clRed);
        t.w->pEllipse.BorderColor->SetSelected(clBlue);
        t.w->pEllipse.BorderWidth->setValue(7);
        t.w->acEllipse->trigger();
        t.Drag({50, 50}, {150, 120});
        // 2 is the background plus the one ellipse.
        ASSERT_EQ(t.Stack().LayersCount(), 2);
        const TIELayer* e = t.Stack().Layers(1);
        EXPECT_EQ(static_cast<const TIEShapeLayer*>(e)->Shape(), iesEllipse);
        EXPECT_EQ(e->FillColor(), clRed);
        EXPECT_EQ(e->BorderColor(), clBlue);
        EXPECT_EQ(e->BorderWidth(), 7);
        EXPECT_EQ(t.Checked("btnSelect"), mode == 0);
        EXPECT_EQ(t.w->AddingLayer(), mode == 1);
        // The second drag runs from (200,150) to (260,220), clear of the first ellipse's box from
        // (50,50) to (150,120), so in Select it starts on no layer.
        t.Drag({200, 150}, {260, 220});
        EXPECT_EQ(t.Stack().LayersCount(), mode == 1 ? 3 : 2); // in Select a drag on nothing draws nothing
        EXPECT_EQ(t.w->mnuUndo->text(), "Undo New Layer");
        // In both modes one layer was added, so there is something to apply.
        EXPECT_TRUE(t.w->btnApply->isEnabled());
    }
}

TEST(Tools, ArrowStampsTakeTheSizeOfTheirDirectionGroup) {
    Window t;
    TImageEditorSettings& s = t.w->Settings();
    // A stamp is added at once, without a drag, and becomes the current layer.
    t.w->acArrowUp->trigger();
    TIELayer* up = t.Current();
    ASSERT_EQ(up->Kind(), ielkShape);
    EXPECT_EQ(static_cast<TIEShapeLayer*>(up)->Shape(), iesArrowUp);
    // The up arrow carries Tag 2 here, and the left arrow below carries Tag 1; each stamp's size
    // comes from its own group.
    EXPECT_EQ(up->Tag(), 2);
    EXPECT_EQ(up->IntWidth(), s.GetArrowNSWidth());
    // Centred on the picture, and the tools back in Select.
    EXPECT_EQ(up->IntPosX(), (400 - up->IntWidth()) / 2);
    EXPECT_EQ(up->IntPosY(), (300 - up->IntHeight()) / 2);
    EXPECT_TRUE(t.Checked("btnSelect"));
    EXPECT_FALSE(t.w->AddingLayer());
    EXPECT_EQ(t.Page(), "tsArrow");
    // The mouse resizes it: the view reports it and the NS group's sizes follow.
    up->SetWidth(80);
    up->SetHeight(150);
    t.w->ImageView1LayerNotify(t.Stack().LayersCurrent(), ielResized);
    EXPECT_EQ(s.GetArrowNSWidth(), 80);
    EXPECT_EQ(s.GetArrowNSHeight(), 150);
    // The EW sizes are read after the NS resize, so the left arrow can be checked against the EW
    // group's own values.
    const int ewWidth = s.GetArrowEWWidth(), ewHeight = s.GetArrowEWHeight();
    // Down shares the NS group, so it takes the 80 x 150 just written.
    t.w->acArrowDown->trigger();
    EXPECT_EQ(t.Current()->IntWidth(), 80);
    EXPECT_EQ(t.Current()->IntHeight(), 150);
    t.w->acArrowLeft->trigger();
    EXPECT_EQ(t.Current()->IntWidth(), ewWidth);
    EXPECT_EQ(t.Current()->IntHeight(), ewHeight);
    EXPECT_EQ(t.Current()->Tag(), 1);
    EXPECT_EQ(t.w->mnuUndo->text(), "Undo Arrow Left");
    // The fill depends on the arrow fill setting: the stored fill colour when it is on, and clNone
    // when it is off.
    EXPECT_EQ(t.Current()->FillColor(), s.GetArrowUseFillColor() ? s.GetArrowFillColor() : clNone);
}

TEST(Tools, TheShapeButtonRepeatsTheLastShapeChosen) {
    Window t;
    // Choosing the star records index 2 as the last shape, and the speech bubble then records
    // index 7.
    t.w->mnuStar5->trigger();
    EXPECT_EQ(static_cast<TIEShapeLayer*>(t.Current())->Shape(), iesStar5);
    EXPECT_EQ(t.w->Settings().GetShapeIndex(), 2);
    t.w->mnuCommentRightOut->trigger();
    EXPECT_EQ(t.w->Settings().GetShapeIndex(), 7);
    // The shape button repeats the last shape chosen, index 7, rather than the star.
    t.w->btnShape->click();
    EXPECT_EQ(static_cast<TIEShapeLayer*>(t.Current())->Shape(), iesSpeechBubbleRightOutLong);
    // Background, star, speech bubble and the repeated speech bubble make 4 layers.
    EXPECT_EQ(t.Stack().LayersCount(), 4);
    EXPECT_EQ(t.Page(), "tsShape");
}

TEST(Tools, ANewLineTakesTheCrossedEndShapes) {
    Window t;
    // The combo's start choice becomes the layer's end shape and the end choice its start shape,
    // so the expectations below read crossed.
    t.w->pLine.StartShape->setCurrentIndex(1); // "Arrow"
    t.w->pLine.EndShape->setCurrentIndex(2);   // "Circle"
    // Index 3 in the style combo yields iegpDashDot on the layer.
    t.w->pLine.LineStyle->setCurrentIndex(3);
    t.w->acLine->trigger();
    t.Drag({40, 40}, {200, 120});
    ASSERT_EQ(t.Stack().LayersCount(), 2);
    auto* line = static_cast<TIELineLayer*>(t.Stack().Layers(1));
    EXPECT_EQ(line->EndShape(), ieesArrow);
    EXPECT_EQ(line->StartShape(), ieesCircle);
    EXPECT_EQ(line->LineStyle(), iegpDashDot);
    EXPECT_TRUE(t.w->AddingLayer()); // lines stay in draw mode
    // Picked again, the page shows the same choices.
    t.w->acSelect->trigger();
    // The start combo is reset first, so the expected "Arrow" can only come from RefreshControls
    // reading the layer back.
    t.w->pLine.StartShape->setCurrentIndex(0);
    // Making the line current again and refreshing puts the crossed values back the same way, so
    // the page shows the user's original choices.
    t.Stack().SetLayersCurrent(1);
    t.w->RefreshControls();
    EXPECT_EQ(t.w->pLine.StartShape->currentText(), "Arrow");
    EXPECT_EQ(t.w->pLine.EndShape->currentText(), "Circle");
}

TEST(Tools, TextAtTheLastPositionStaysOnThePicture) {
    struct TCase {
        int LastX, LastY;
        bool PulledBackX, PulledBackY;
    };
    // (1000,2000) lies off the 400 x 300 picture and is pulled back to the right and bottom edges.
    // (-30,-40) and (20,10) are expected to stay exactly where they were given.
    for (const TCase& c : {TCase{1000, 2000, true, true}, TCase{-30, -40, false, false}, TCase{20, 10, false, false}}) {
        SCOPED_TRACE(c.LastX);
        Window t;
        TImageEditorSettings& s = t.w->Settings();
        s.SetTextInitialPlacement(tipLastPosition);
        s.SetTextLastPlacementX(c.LastX);
        s.SetTextLastPlacementY(c.LastY);
        // Added where the last text was: selecting it on the way keeps that placement.
        const int index = t.Stack().LayersAdd(ielkText, c.LastX, c.LastY, 80, 30);
        const TIELayer* text = t.Stack().Layers(index);
        // When pulled back, x is 400 minus the layer's own width, so a layer 80 wide would sit at
        // 320.
        EXPECT_EQ(text->IntPosX(), c.PulledBackX ? 400 - text->IntWidth() : c.LastX);
        EXPECT_EQ(text->IntPosY(), c.PulledBackY ? 300 - text->IntHeight() : c.LastY);
    }
    // -1 and any unknown value: the middle of the picture.
    Window t;
    // tipUnspecified stands for the unknown values and is expected to centre the text
    // horizontally, at (400 - width) / 2.
    t.w->Settings().SetTextInitialPlacement(tipUnspecified);
    const TIELayer* text = t.Stack().Layers(t.Stack().LayersAdd(ielkText, 0, 0, 80, 30));
    EXPECT_EQ(text->IntPosX(), (400 - text->IntWidth()) / 2);
}

TEST(Tools, TextWithALetterOutlineFitsItsPlacement) {
    // The same outline width is checked under three placements. Last position uses (1000,1000),
    // which is off the picture, so it must end at the corner just like bottom right.
    for (const TTextInitialPlacement placement : {tipBottomRight, tipLastPosition, tipCenter}) {
        SCOPED_TRACE(placement);
        Fixture f;
        {
            // The settings are written to the fixture's store inside braces, so this settings
            // object's lifetime ends before Start builds the window from the same store.
            TImageEditorSettings s(f.store);
            s.SetTextStyleUseBorder(true);
            s.SetTextStyleBorderWidth(12);
            s.SetTextInitialPlacement(placement);
            s.SetTextLastPlacementX(1000);
            s.SetTextLastPlacementY(1000);
        }
        auto w = f.Start({f.Photo("photo.jpg", {400, 300})});
        const TIETextLayer* text = f.TypeText(*w, "Crack");
        ASSERT_TRUE(text);
        // This confirms that the 12-pixel outline reached the text layer, so the size checked
        // below is the size with the outline.
        ASSERT_EQ(text->TextStyling().BorderWidth, 12);
        const QRect r(text->IntPosX(), text->IntPosY(), text->IntWidth(), text->IntHeight());
        if (placement == tipCenter) {
            // 200 and 150 are the middle of the photo. Dividing by 2.0 keeps the half pixel of an
            // odd width, and the tolerance of 1 absorbs rounding.
            EXPECT_NEAR(r.x() + r.width() / 2.0, 200, 1);
            EXPECT_NEAR(r.y() + r.height() / 2.0, 150, 1);
        } else {
            // Bottom right, and the last position pulled back onto the picture.
            EXPECT_EQ(r.x() + r.width(), 400);
            EXPECT_EQ(r.y() + r.height(), 300);
        }
    }
}

TEST(Panels, NumberBoxesTakeTheirLargeStepOnPageUpAndDown) {
    Window t;
    const QList<TNumberBox*> boxes = t.w->findChildren<TNumberBox*>();
    // At least 10 boxes must be found, so that a change in the window's widget tree cannot leave
    // the loop testing almost nothing.
    ASSERT_GE(boxes.size(), 10);
    for (TNumberBox* box : boxes) {
        const QString name = box->objectName();
        SCOPED_TRACE(name.toStdString());
        // The line width and line end-shape size boxes move by 5 per large step, and every other
        // box moves by 2.
        const int step = name == "nbLineWidth" || name == "nbLineShapeSize" ? 5 : 2;
        // Boxes may start disabled while their tool is off, and a disabled box would ignore the
        // key presses.
        box->setEnabled(true);
        // The middle of the range, for example 50 for 0 to 100, leaves room for a large step in
        // either direction.
        const int start = box->minimum() + (box->maximum() - box->minimum()) / 2;
        ASSERT_GE(box->maximum() - start, step);
        box->setValue(start);
        QTest::keyClick(box, Qt::Key_PageUp);
        EXPECT_EQ(box->value(), start + step);
        // The first Page Down returns to start, and the second goes one large step below it.
        QTest::keyClick(box, Qt::Key_PageDown);
        QTest::keyClick(box, Qt::Key_PageDown);
        EXPECT_EQ(box->value(), start - step);
    }
    // The hint names the tool, then its key.
    EXPECT_EQ(t.w->btnRoundRectangle->toolTip(), "Round Rectangle (U)");
}

TEST(Panels, AnUndoOrRedoShowsTheValuesTheLayerHasNow) {
    // Else the panel keeps the value undone, and the next edit in it brings that value back.
    Window t;
    // The line drawn here stays current, so the line-width box edits this layer.
    t.w->btnLine->click();
    t.Drag({50, 50}, {200, 120});
    ASSERT_EQ(t.Current()->Kind(), ielkLine);
    const int before = t.w->nbLineWidth->value();
    // Typing 17 and leaving the box writes the width and records one undo step.
    Window::Type(t.w->nbLineWidth, "17");
    ASSERT_EQ(static_cast<TIELineLayer*>(t.Current())->LineWidth(), 17);
    t.w->mnuUndoClick();
    EXPECT_EQ(static_cast<TIELineLayer*>(t.Current())->LineWidth(), before);
    EXPECT_EQ(t.w->nbLineWidth->value(), before);
    t.w->mnuRedoClick();
    EXPECT_EQ(t.w->nbLineWidth->value(), 17);
    // A drawing tool that stays on after its drawing still draws after an undo.
    t.w->Settings().SetEllipseRectangleDrawMode(1);
    t.w->btnEllipse->click();
    t.Drag({220, 150}, {300, 220});
    const int layers = t.Stack().LayersCount();
    ASSERT_TRUE(t.Checked("btnEllipse"));
    t.w->mnuUndoClick();
    // The undo removes the ellipse just drawn. The tool stays checked, and the same drag then adds
    // a layer again.
    EXPECT_EQ(t.Stack().LayersCount(), layers - 1);
    EXPECT_TRUE(t.Checked("btnEllipse"));
    t.Drag({220, 150}, {300, 220});
    EXPECT_EQ(t.Stack().LayersCount(), layers);
}

TEST(Panels, EditsReachTheLayerAndTheDefaultsAtTheirMoment) {
    Window t;
    TImageEditorSettings& s = t.w->Settings();
    // The triangle stamp becomes current, and steps counts the undo steps before the edit.
    t.w->mnuTriangle->trigger();
    TIELayer* shape = t.Current();
    const int steps = t.Steps();
    // Typing resizes at every keystroke; the default is written when the box is left; one step.
    Window::Type(t.w->pShape.Width, "123", false);
    // The width follows each keystroke (1, 12, 123), but the shape-width default is still
    // unchanged.
    EXPECT_EQ(shape->IntWidth(), 123);
    EXPECT_NE(s.GetShapeWidth(), 123);
    QMetaObject::invokeMethod(t.w->pShape.Width, "editingFinished");
    EXPECT_EQ(s.GetShapeWidth(), 123);
    // Leaving the box records exactly one step for the whole typed value, named after the width.
    EXPECT_EQ(t.Steps(), steps + 1);
    EXPECT_EQ(t.w->mnuUndo->text(), "Undo Width");
    // Ctrl+Z and Ctrl+Y in the box undo and redo the document's step, after Enter too.
    QApplication::setActiveWindow(t.w.get()); // shortcuts reach the active window only
    Window::Type(t.w->pShape.Width, "321", false);
    // Return commits 321 as a step of its own, on top of the step for 123.
    QTest::keyClick(t.w->pShape.Width, Qt::Key_Return);
    ASSERT_EQ(t.Current()->IntWidth(), 321);
    QTest::keyClick(t.w->pShape.Width, Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(t.Current()->IntWidth(), 123); // a layer of its own after the undo
    // The second Ctrl+Z takes back the step that set 123, so neither the layer nor the box may
    // show 123.
    QTest::keyClick(t.w->pShape.Width, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_NE(t.Current()->IntWidth(), 123);
    EXPECT_NE(t.w->pShape.Width->value(), 123);
    QTest::keyClick(t.w->pShape.Width, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(t.Current()->IntWidth(), 123);
    EXPECT_EQ(t.w->pShape.Width->value(), 123);
    // The pointer is re-read after the undos and the redo, so the fill checks below use the layer
    // that is current now.
    shape = t.Current();
    // A fill switched off: the layer's fill is none and the default follows; one more step.
    t.w->pShape.UseFill->setChecked(true);
    t.w->pShape.UseFill->click();
    EXPECT_EQ(shape->FillColor(), clNone);
    EXPECT_FALSE(s.GetShapeUseFillColor());
    EXPECT_EQ(t.w->mnuUndo->text(), "Undo Fill Color");
    t.w->mnuUndoClick();
    // Undo brings back a fill colour other than clNone on the current layer.
    EXPECT_NE(t.Current()->FillColor(), clNone);
    // A line colour chosen while a shape is current: the default changes, the shape does not.
    const TColor border = t.Current()->BorderColor();
    t.w->pLine.LineColor->SetSelected(clGreen);
    // The signal is emitted by hand, as the colour box would emit it after the user picks a
    // colour.
    emit t.w->pLine.LineColor->Select();
    EXPECT_EQ(s.GetLineColor(), clGreen);
    // The shape's border keeps its value, because the line page changes only the line default.
    EXPECT_EQ(t.Current()->BorderColor(), border);
}

TEST(Panels, TheRefreshWritesNoSettingAndChangesNoLayer) {
    Window t;
    TLayerStack& s = t.Stack();
    // An ellipse with no fill is added directly to the stack. Clearing the undo stack makes the
    // zero-step check below exact.
    const int index = s.LayersAdd(iesEllipse, 10, 10, 50, 50);
    s.Layers(index)->SetFillColor(clNone);
    t.w->ImageView1->Document().ClearAllUndo();
    // The ellipse default says to use a fill, which is the opposite of what the layer shows.
    t.w->Settings().SetEllipseUseFillColor(true);
    s.SetLayersCurrent(index);
    t.w->RefreshControls();
    EXPECT_TRUE(t.w->Settings().GetEllipseUseFillColor()); // showing a layer is not choosing a default
    EXPECT_EQ(t.Steps(), 0);
    // The next ellipse drawn in this run takes the page as it shows.
    t.w->acEllipse->trigger();
    t.Drag({200, 150}, {300, 250});
    // The page showed the layer's missing fill after the refresh, and the new ellipse is drawn
    // with that fill state, clNone.
    EXPECT_EQ(t.Current()->FillColor(), clNone);
}

TEST(Panels, NotificationsKeepThePagesInStep) {
    Window t;
    TImageEditorSettings& s = t.w->Settings();
    // The background is never reported: resizing it writes no image size.
    const int width = s.GetImageWidth();
    // Index 0 is the background, and a resize reported for it must leave the stored image width
    // unchanged.
    t.w->ImageView1LayerNotify(0, ielResized);
    EXPECT_EQ(s.GetImageWidth(), width);
    // A text layer moved with the mouse updates the last placement while it moves.
    const int text = t.Stack().LayersAdd(ielkText, 10, 10, 60, 20);
    t.w->RefreshControls();
    // The layer is moved by hand, and the ielMoving report then copies its position into the
    // last-placement settings.
    t.Stack().Layers(text)->SetPos(123, 45);
    t.w->ImageView1LayerNotify(text, ielMoving);
    EXPECT_EQ(s.GetTextLastPlacementX(), 123);
    EXPECT_EQ(s.GetTextLastPlacementY(), 45);
    // A shape resized with the mouse shows its size in the page.
    t.w->mnuDiamond->trigger();
    t.Current()->SetWidth(222);
    // ielResizing arrives while the mouse is still held, and the page's width box shows 222
    // already then.
    t.w->ImageView1LayerNotify(t.Stack().LayersCurrent(), ielResizing);
    EXPECT_EQ(t.w->pShape.Width->value(), 222);
    // Choosing a layer in the list ends a drawing tool.
    t.w->acPolyline->trigger();
    // The signal is emitted as the list would emit it before its selection changes.
    emit t.w->LayerListView1->SelectionChanging();
    EXPECT_FALSE(t.w->AddingLayer());
}

TEST(Tools, ASmallStampOnABigPhotoMovesFromItsMiddleAndResizesFromItsGrips) {
    Window t({3000, 2000});
    // At 8 percent, the 3000 x 2000 photo is 240 x 160 screen pixels, and a 50-picture-pixel stamp
    // is 4 screen pixels.
    t.w->ImageView1->SetZoom(8); // the whole photo in sight: a 50 x 50 stamp is 4 pixels on the screen
    QImage stamp(64, 64, QImage::Format_ARGB32);
    stamp.fill(QColor(0, 160, 0));
    const QString folder = t.f.dir.filePath("ObjectShoebox");
    QDir().mkpath(folder);
    // The stamp is saved into a folder of its own under the fixture's directory, so the shoebox
    // loads exactly one item.
    ASSERT_TRUE(stamp.save(folder + "/Check Mark.png"));
    t.w->SetShoeboxPath(folder);
    t.w->LoadObjectShoebox();
    // Loading runs while events are processed, and qWaitFor spins the event loop for up to 5000 ms
    // until it has finished.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !t.w->ShoeboxLoading(); }, 5000));
    ASSERT_EQ(t.w->lvObjectShoebox->count(), 1);
    t.w->lvObjectShoebox->item(0)->setSelected(true);
    t.w->lvObjectShoeboxDblClick(); // at the fixed insert size, 50 x 50 unless set otherwise
    TIELayer* layer = t.Current();
    ASSERT_EQ(layer->Kind(), ielkImage);
    ASSERT_EQ(QSizeF(layer->Width(), layer->Height()), QSizeF(50, 50));
    QWidget* vp = t.w->ImageView1->viewport();
    // The press lands on the stamp's middle, 25 picture pixels in from its corner, where a drag
    // must move it rather than resize it.
    const QPoint middle = t.At(layer->PosX() + 25, layer->PosY() + 25);
    const double top = layer->PosY();
    QTest::mousePress(vp, Qt::LeftButton, {}, middle);
    // The move runs upward in 20-pixel steps to 120 screen pixels, and the view sees each step
    // under the held button.
    for (int dy = 20; dy <= 120; dy += 20)
        QTest::mouseMove(vp, middle - QPoint(0, dy));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, middle - QPoint(0, 120));
    EXPECT_EQ(QSizeF(layer->Width(), layer->Height()), QSizeF(50, 50));
    // 120 screen pixels at 0.08 are 1500 picture pixels upward, with 30 of tolerance for rounding
    // in At().
    EXPECT_NEAR(layer->PosY(), top - 120 / 0.08, 30);
    EXPECT_EQ(t.w->mnuUndo->text(), "Undo Move");
    // The grips stay within reach, outside the small frame.
    const QPoint grip =
        t.w->ImageView1->Tools().GripsOf(*layer).GripRect(gBottomRight).center().toPoint();
    QTest::mousePress(vp, Qt::LeftButton, {}, grip);
    QTest::mouseMove(vp, grip + QPoint(20, 20));
    QTest::mouseMove(vp, grip + QPoint(40, 40));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, grip + QPoint(40, 40));
    // 40 screen pixels are 500 picture pixels, so a 50-pixel stamp grows to about 550. A result
    // above 400 shows the grip resized the stamp rather than moving it.
    EXPECT_GT(layer->Width(), 400);
    EXPECT_GT(layer->Height(), 400);
}

TEST(Tools, EveryToolButtonIsInReachAtTheDesignedSizeAndAt1024x700) {
    Window t;
    const QList<QToolButton*> buttons = {t.w->btnLine, t.w->btnText, t.w->btnEllipse, t.w->btnGrid,
                                         t.w->btnPolyline, t.w->btnShape, t.w->btnErase, t.w->btnBrush,
                                         t.w->btnRoundRectangle, t.w->btnRectangle, t.w->btnArrowRight,
                                         t.w->btnArrowLeft, t.w->btnArrowUp, t.w->btnArrowDown,
                                         t.w->btnArrowDownRight, t.w->btnArrowDownLeft, t.w->btnArrowUpRight,
                                         t.w->btnArrowUpLeft, t.w->btnSelect};
    const QSize designed = t.w->size();
    // Each button is checked at the designed size, at 1024 x 700 and at the window's minimum size.
    for (const QSize size : {designed, QSize(1024, 700), t.w->minimumSize()}) {
        t.w->resize(size);
        // Events are processed so the layout settles at the new size before the buttons' places
        // are read.
        QApplication::processEvents();
        const QRect workspace = t.w->dkpLayerWorkspace->rect();
        for (QToolButton* b : buttons) {
            SCOPED_TRACE(QStringLiteral("%1 at %2 x %3").arg(b->objectName()).arg(size.width()).arg(size.height()).toStdString());
            EXPECT_TRUE(b->isVisible());
            // The button's rectangle in workspace coordinates must lie wholly inside the
            // workspace, not merely overlap it.
            const QRect place(b->mapTo(t.w->dkpLayerWorkspace, QPoint(0, 0)), b->size());
            EXPECT_TRUE(workspace.contains(place)) << place.x() << "," << place.y();
        }
    }
}

TEST(Tools, EscEndsTheToolAndAnAbandonedDrawingLeavesTheDocumentUnchanged) {
    Window t;
    QWidget* vp = t.w->ImageView1->viewport();
    ASSERT_FALSE(t.w->btnApply->isEnabled());
    for (QAction* tool : {t.w->acRectangle, t.w->acPolyline}) {
        SCOPED_TRACE(tool->objectName().toStdString());
        tool->trigger();
        // The view gets focus before the gesture, so it holds the keyboard as it would for a user.
        t.w->ImageView1->setFocus();
        if (tool == t.w->acRectangle) {
            QTest::mousePress(vp, Qt::LeftButton, {}, t.At(50, 50));
            QTest::mouseMove(vp, t.At(120, 90));
            QTest::mouseMove(vp, t.At(220, 160));
            QTest::keyClick(t.w->ImageView1, Qt::Key_Escape);
            // The release comes after Esc and must not finish the drawing that Esc abandoned.
            QTest::mouseRelease(vp, Qt::LeftButton, {}, t.At(220, 160));
        } else {
            QTest::mouseClick(vp, Qt::LeftButton, {}, t.At(50, 50));
            QTest::mouseClick(vp, Qt::LeftButton, {}, t.At(150, 60));
            QTest::keyClick(t.w->ImageView1, Qt::Key_Escape);
        }
        // Only the background is left, so neither gesture added a layer.
        EXPECT_EQ(t.Stack().LayersCount(), 1);
        EXPECT_FALSE(t.w->btnApply->isEnabled()); // nothing to save, nothing asked at close
        EXPECT_FALSE(t.w->mnuSave->isEnabled());
        if (tool == t.w->acRectangle) {
            // The tool's page no longer shows the size of the drawing taken back.
            EXPECT_EQ(t.w->pRectangle.Width->value(), 0);
            EXPECT_EQ(t.w->pRectangle.Height->value(), 0);
        }
        // The tool is still on; the next Esc ends it, and asks nothing.
        QTest::keyClick(t.w->ImageView1, Qt::Key_Escape);
        EXPECT_FALSE(t.w->AddingLayer());
        EXPECT_TRUE(t.Checked("btnSelect"));
        EXPECT_TRUE(t.w->isVisible());
        EXPECT_TRUE(t.f.prompts.Seen.isEmpty());
    }
    // A click, or a drag too small to make a layer, leaves the document unchanged too.
    t.w->acRectangle->trigger();
    t.w->ImageView1->setFocus();
    const QPoint from = t.At(50, 50);
    // (0,0) is a plain click and (1,1) a one-pixel drag, and neither makes a layer.
    for (const QPoint by : {QPoint(0, 0), QPoint(1, 1)}) {
        QTest::mousePress(vp, Qt::LeftButton, {}, from);
        QTest::mouseMove(vp, from + by);
        QTest::mouseRelease(vp, Qt::LeftButton, {}, from + by);
        EXPECT_EQ(t.Stack().LayersCount(), 1);
        EXPECT_FALSE(t.w->btnApply->isEnabled());
        EXPECT_FALSE(t.w->mnuSave->isEnabled());
    }
    // This Esc ends the rectangle tool before the stamp below.
    QTest::keyClick(t.w->ImageView1, Qt::Key_Escape);
    // After a real change an abandoned drawing keeps the document changed.
    t.w->acArrowRight->trigger();
    ASSERT_TRUE(t.w->btnApply->isEnabled());
    t.w->acRectangle->trigger();
    QTest::mousePress(vp, Qt::LeftButton, {}, t.At(50, 50));
    QTest::mouseMove(vp, t.At(220, 160));
    QTest::keyClick(t.w->ImageView1, Qt::Key_Escape);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, t.At(220, 160));
    // Abandoning a drawing must not clear the changed state that the stamp set.
    EXPECT_TRUE(t.w->btnApply->isEnabled());
    // With layers there: the abandoned polyline leaves the selection as it was, and the next Esc ends
    // the tool at once, the panel showing the current layer.
    const int layers = t.Stack().LayersCount(), current = t.Stack().LayersCurrent();
    t.w->acPolyline->trigger();
    QTest::mouseClick(vp, Qt::LeftButton, {}, t.At(30, 200));
    QTest::mouseClick(vp, Qt::LeftButton, {}, t.At(90, 220));
    QTest::keyClick(t.w->ImageView1, Qt::Key_Escape);
    EXPECT_EQ(t.Stack().LayersCount(), layers);
    EXPECT_EQ(t.Stack().LayersCurrent(), current);
    QTest::keyClick(t.w->ImageView1, Qt::Key_Escape);
    EXPECT_FALSE(t.w->AddingLayer());
    EXPECT_TRUE(t.Checked("btnSelect"));
    // The caption names the current layer's index, which shows that the panel now shows that layer
    // and not the polyline tool.
    EXPECT_EQ(t.w->dkpLayerProperties->windowTitle(), QStringLiteral("Layer %1 Basic Properties").arg(t.Stack().LayersCurrent()));
    EXPECT_TRUE(t.f.prompts.Seen.isEmpty());
}

TEST(Tools, EscDuringABrushStrokeTakesTheStrokeBack) {
    Window t;
    QWidget* vp = t.w->ImageView1->viewport();
    // The background is made current, so the brush paints on layer 0's bitmap.
    t.Stack().SetLayersCurrent(0);
    t.w->RefreshControls();
    // before is a QImage object of its own; under Qt's implicit sharing, writing to the layer's
    // image does not change it.
    const QImage before = static_cast<const TIEImageLayer*>(t.Stack().Layers(0))->Bitmap();
    const int steps = t.Steps();
    t.w->acBrush->trigger();
    t.w->ImageView1->setFocus();
    QTest::mousePress(vp, Qt::LeftButton, {}, t.At(50, 50));
    QTest::mouseMove(vp, t.At(120, 80));
    // The brush paints while the mouse moves, so the bitmap already differs before Esc.
    EXPECT_NE(static_cast<const TIEImageLayer*>(t.Stack().Layers(0))->Bitmap(), before);
    QTest::keyClick(t.w->ImageView1, Qt::Key_Escape);
    QTest::mouseMove(vp, t.At(200, 120));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, t.At(200, 120));
    // No paint is left of it, the rest of the drag painted nothing, no step was recorded, and there
    // is nothing to save; the tool stays on.
    QCoreApplication::processEvents();
    EXPECT_TRUE(t.w->btnBrush->isChecked());
    EXPECT_EQ(t.Steps(), steps);
    EXPECT_EQ(static_cast<const TIEImageLayer*>(t.Stack().Layers(0))->Bitmap(), before);
    EXPECT_FALSE(t.w->btnApply->isEnabled());
    EXPECT_TRUE(t.w->isVisible());
    // The next stroke paints as before.
    QTest::mousePress(vp, Qt::LeftButton, {}, t.At(50, 50));
    QTest::mouseMove(vp, t.At(120, 80));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, t.At(120, 80));
    // A finished stroke records one step, and undoing it restores the original bitmap.
    EXPECT_EQ(t.Steps(), steps + 1);
    t.w->mnuUndoClick();
    EXPECT_EQ(static_cast<const TIEImageLayer*>(t.Stack().Layers(0))->Bitmap(), before);
    // Esc with no stroke under way ends the brush.
    QTest::keyClick(t.w->ImageView1, Qt::Key_Escape);
    EXPECT_FALSE(t.w->btnBrush->isChecked());
    EXPECT_TRUE(t.w->isVisible());
}

TEST(Tools, EscDuringAMoveOfASavedLayerLeavesNothingToSave) {
    Window t;
    QWidget* vp = t.w->ImageView1->viewport();
    t.w->acRectangle->trigger();
    // The drag from (50,50) to (150,120) draws the rectangle; after Esc, apply saves it, so the
    // document starts unchanged.
    t.Drag({50, 50}, {150, 120});
    QTest::keyClick(t.w->ImageView1, Qt::Key_Escape); // back to moving layers
    t.w->btnApplyClick();
    ASSERT_FALSE(t.w->btnApply->isEnabled());
    const TIELayer* l = t.Stack().Layers(1);
    const QPointF place(l->PosX(), l->PosY());
    const int steps = t.Steps();
    // (100,85) is the middle of the rectangle, so the press grabs it for a move.
    QTest::mousePress(vp, Qt::LeftButton, {}, t.At(100, 85));
    QTest::mouseMove(vp, t.At(130, 100));
    QTest::mouseMove(vp, t.At(180, 140));
    // This confirms the move really happened, so the later checks prove that Esc restored the
    // position.
    EXPECT_NE(QPointF(t.Stack().Layers(1)->PosX(), t.Stack().Layers(1)->PosY()), place) << "the drag moved nothing";
    QTest::keyClick(t.w->ImageView1, Qt::Key_Escape);
    QTest::mouseMove(vp, t.At(200, 160));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, t.At(200, 160));
    QCoreApplication::processEvents();
    // The layer is back at its saved place, no step was recorded, and the document is still
    // unchanged.
    EXPECT_EQ(QPointF(t.Stack().Layers(1)->PosX(), t.Stack().Layers(1)->PosY()), place);
    EXPECT_EQ(t.Steps(), steps);
    EXPECT_FALSE(t.w->btnApply->isEnabled());
    EXPECT_TRUE(t.w->isVisible());
    EXPECT_TRUE(t.f.prompts.Seen.isEmpty());
}

TEST(Tools, EscAbandonsTheShapeBeingDrawn) {
    Window t;
    QWidget* vp = t.w->ImageView1->viewport();
    const int layers = t.Stack().LayersCount(), steps = t.Steps();
    // An ellipse with the mouse still held.
    t.w->acEllipse->trigger();
    QTest::mousePress(vp, Qt::LeftButton, {}, t.At(50, 50));
    QTest::mouseMove(vp, t.At(80, 70));
    QTest::mouseMove(vp, t.At(120, 90));
    QTest::keyClick(t.w->ImageView1, Qt::Key_Escape);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, t.At(120, 90));
    EXPECT_EQ(t.Stack().LayersCount(), layers);
    EXPECT_EQ(t.Steps(), steps);
    // A polyline after two clicks.
    t.w->acPolyline->trigger();
    QTest::mouseClick(vp, Qt::LeftButton, {}, t.At(50, 50));
    QTest::mouseClick(vp, Qt::LeftButton, {}, t.At(150, 60));
    // After the two clicks, the pointer moves on with no button held, as it does while a polyline
    // is open.
    QTest::mouseMove(vp, t.At(160, 120));
    QTest::keyClick(t.w->ImageView1, Qt::Key_Escape);
    EXPECT_EQ(t.Stack().LayersCount(), layers);
    EXPECT_EQ(t.Steps(), steps);
    EXPECT_FALSE(t.w->ImageView1->Tools().IsDrawingPolyline());
    // A selection frame being dragged over a layer: dropped, nothing selected, the window stays
    // without asking anything.
    t.w->acEllipse->trigger();
    t.Drag({50, 50}, {150, 120});
    t.w->acSelect->trigger();
    t.Stack().UnSelectAll();
    // (20,20) lies outside the ellipse's box from (50,50) to (150,120), so the press starts a
    // selection frame. The frame then spans the ellipse.
    QTest::mousePress(vp, Qt::LeftButton, {}, t.At(20, 20));
    QTest::mouseMove(vp, t.At(100, 90));
    QTest::mouseMove(vp, t.At(200, 160));
    QTest::keyClick(t.w->ImageView1, Qt::Key_Escape);
    // Esc removes the frame at once, before the release.
    EXPECT_FALSE(t.w->ImageView1->Tools().RubberBand().has_value());
    QTest::mouseRelease(vp, Qt::LeftButton, {}, t.At(200, 160));
    // The last layer is the ellipse, and the release after Esc must not select it.
    EXPECT_FALSE(t.Stack().Layers(t.Stack().LayersCount() - 1)->Selected());
    EXPECT_TRUE(t.w->isVisible());
    EXPECT_TRUE(t.f.prompts.Seen.isEmpty());
}

TEST(Tools, EscClearsTheSelectionInThePictureTheListAndThePanelAlike) {
    Window t;
    t.w->acEllipse->trigger();
    t.Drag({50, 50}, {150, 120});
    const int ellipse = t.Stack().LayersCurrent();
    ASSERT_GT(ellipse, 0);
    ASSERT_TRUE(t.w->btnLayerDelete->isEnabled());
    t.w->ImageView1->setFocus();
    QTest::keyClick(t.w->ImageView1, Qt::Key_Escape);
    EXPECT_FALSE(t.Stack().Layers(ellipse)->Selected());
    TLayerListView* list = t.w->LayerListView1;
    // The list shows layers in reverse order: with 2 layers, ellipse index 1 is row 2 - 1 - 1 = 0.
    EXPECT_FALSE(list->item(list->count() - 1 - ellipse)->isSelected());
    EXPECT_NE(t.Page(), "tsEllipse");
    EXPECT_FALSE(t.w->btnLayerDelete->isEnabled());
    // Delete now deletes nothing, as the disabled button says.
    QTest::keyClick(t.w->ImageView1, Qt::Key_Delete);
    // Background and ellipse remain, 2 layers.
    EXPECT_EQ(t.Stack().LayersCount(), 2);
}

TEST(Panels, LayerRowsKeepTheirHeightAtAnyCount) {
    Window t;
    TLayerListView* list = t.w->LayerListView1;
    for (int n = 0; n < 14; ++n) {
        // Events are processed after each stamp so the list has added its row before the next one.
        t.w->mnuDiamond->trigger();
        QApplication::processEvents();
    }
    // 14 diamonds plus the background make 15 rows.
    ASSERT_EQ(list->count(), 15);
    for (int row = 0; row < list->count(); ++row)
        EXPECT_GE(list->visualItemRect(list->item(row)).height(), list->ThumbnailSize()) << "row " << row;
    // The undo removes the last diamond, and the 14 remaining rows are checked again after the
    // list has updated.
    t.w->mnuUndoClick();
    QApplication::processEvents();
    for (int row = 0; row < list->count(); ++row)
        EXPECT_GE(list->visualItemRect(list->item(row)).height(), list->ThumbnailSize()) << "row " << row;
}
