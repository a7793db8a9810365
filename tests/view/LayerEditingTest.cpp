// The layer-properties dialog and in-place text editing, on the offscreen platform.
#include "ColorBox.h"
#include "ImageView.h"
#include "LayerPropertiesDialog.h"
#include "ViewWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using Window = TViewWindow;

template <typename T> T* Find(QWidget* dialog, const char* name) {
    T* w = dialog->findChild<T*>(name);
    // Records a non-fatal failure tagged with the widget's name when no child of that type and
    // object name exists under the dialog, and still returns whatever findChild gave, null
    // included.
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// Runs `edit` on the next modal dialog and then presses OK (or Cancel).
void AnswerDialog(std::function<void(QDialog*)> edit, bool ok) {
    // The zero-delay timer runs the lambda on a later pass of the event loop, so it must be armed
    // before the double-click that opens the dialog; the dialog is looked up when the lambda runs,
    // not when it is queued.
    QTimer::singleShot(0, [edit, ok] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // ASSERT_NE inside a lambda returns only from the lambda, so with no modal dialog open the
        // edit and the button press are both skipped.
        ASSERT_NE(dialog, nullptr);
        edit(dialog);
        ok ? dialog->accept() : dialog->reject();
    });
}

} // namespace

// Each layer kind shows its own named controls; setting some and calling ApplyTo must write
// exactly those into the layer.
TEST(LayerProperties, DialogWritesEachKindsValues) {
    // Shape: geometry, name, lock, border off, shadow.
    TIEShapeLayer shape;
    shape.SetPos(10, 20);
    shape.SetWidth(100);
    shape.SetHeight(50);
    shape.SetBorderColor(clRed);
    {
        // The dialog lives in an inner scope, so it is gone before the checks and every value
        // checked comes from the layer itself.
        TLayerPropertiesDialog d(shape);
        Find<QDoubleSpinBox>(&d, "nbPosX")->setValue(33);
        Find<QLineEdit>(&d, "edtName")->setText("Crack");
        Find<QCheckBox>(&d, "cbLocked")->setChecked(true);
        Find<QCheckBox>(&d, "cbBorder")->setChecked(false);
        Find<QCheckBox>(&d, "cbShadow")->setChecked(true);
        // The combo's index is used as the shape value, so its items must follow the order of the
        // shape enum.
        Find<QComboBox>(&d, "cmbShape")->setCurrentIndex(iesStar5);
        d.ApplyTo(shape);
    }
    EXPECT_EQ(shape.PosX(), 33);
    EXPECT_EQ(shape.PosY(), 20); // untouched
    EXPECT_EQ(shape.Name(), "Crack");
    EXPECT_TRUE(shape.Locked());
    // Switching the border off is stored as the border colour clNone rather than as a separate
    // flag.
    EXPECT_EQ(shape.BorderColor(), clNone);
    EXPECT_TRUE(shape.SoftShadow().Enabled);
    EXPECT_EQ(shape.Shape(), iesStar5);

    // Values the user did not touch stay exactly as they were, even where the box rounds them.
    TIEShapeLayer exact;
    exact.SetPos(10.37, 4.04);
    exact.SetOpacity(0.333);
    // EXPECT_EQ on doubles needs bit-for-bit equality, so if ApplyTo wrote back what the spin
    // boxes display, these values would fail.
    TLayerPropertiesDialog(exact).ApplyTo(exact);
    EXPECT_EQ(exact.PosX(), 10.37);
    EXPECT_EQ(exact.PosY(), 4.04);
    EXPECT_EQ(exact.Opacity(), 0.333);

    // Line: end shape; the fill box is the line's shape fill.
    TIELineLayer line;
    line.SetPoints(0, 0, 100, 40);
    {
        TLayerPropertiesDialog d(line);
        Find<QComboBox>(&d, "cmbEndShape")->setCurrentIndex(ieesCircle);
        Find<QCheckBox>(&d, "cbFill")->setChecked(true);
        Find<TColorBox>(&d, "clrFill")->SetSelected(clYellow);
        d.ApplyTo(line);
    }
    EXPECT_EQ(line.EndShape(), ieesCircle);
    EXPECT_EQ(line.ShapeFillColor(), clYellow);
    // The end points set before the dialog opened survive ApplyTo unchanged.
    EXPECT_EQ(line.LinePoint2(), QPoint(100, 40));

    // Polyline closed; text, alignment and outline.
    TIEPolylineLayer poly;
    poly.SetPoints({{0, 0}, {50, 0}, {50, 50}});
    {
        TLayerPropertiesDialog d(poly);
        Find<QCheckBox>(&d, "cbClosed")->setChecked(true);
        d.ApplyTo(poly);
    }
    EXPECT_TRUE(poly.PolylineClosed());
    TIETextLayer text;
    {
        TLayerPropertiesDialog d(text);
        Find<QPlainTextEdit>(&d, "memText")->setPlainText("Damp\nwall");
        Find<QComboBox>(&d, "cmbAlignment")->setCurrentIndex(iejCenter);
        Find<QCheckBox>(&d, "cbOutline")->setChecked(true);
        d.ApplyTo(text);
    }
    EXPECT_EQ(text.Text(), "Damp\nwall");
    EXPECT_EQ(text.Alignment(), iejCenter);
    // The outline box has no flag of its own; checking it shows up as a positive border width in
    // the text styling.
    EXPECT_GT(text.TextStyling().BorderWidth, 0);
}

TEST(LayerProperties, DoubleClickOpensItOkIsOneStepCancelChangesNothing) {
    Window w;
    TLayerStack& s = w.view.Stack();
    const int a = s.LayersAdd(iesRectangle, 50, 50, 100, 80);
    const QString name = s.Layers(a)->Name();
    // The flag is ORed into the current options so that the other options stay as they were.
    w.view.Tools().SetLayerOptions(w.view.Tools().LayerOptions() | Lo(loPropsOnDblClick));
    QSignalSpy notes(&w.view, &TImageView::LayerNotify);
    // A baseline count, so the undo checks below are relative to whatever steps the window already
    // holds.
    const int steps = w.view.Document().UndoStack().count();

    AnswerDialog([](QDialog* d) { Find<QDoubleSpinBox>(d, "nbWidth")->setValue(150); }, false);
    // (60, 60) lies inside the rectangle added at (50, 50) with size 100 x 80.
    QTest::mouseDClick(w.view.viewport(), Qt::LeftButton, {}, w.At(60, 60));
    EXPECT_EQ(s.Layers(a)->Width(), 100);
    EXPECT_EQ(w.view.Document().UndoStack().count(), steps);

    AnswerDialog(
        [](QDialog* d) {
            Find<QDoubleSpinBox>(d, "nbWidth")->setValue(150);
            Find<QLineEdit>(d, "edtName")->setText("Window frame");
        },
        true);
    // Cleared so that back() below is an event from this accepted dialog and not from the
    // cancelled one.
    notes.clear();
    QTest::mouseDClick(w.view.viewport(), Qt::LeftButton, {}, w.At(60, 60));
    EXPECT_EQ(s.Layers(a)->Width(), 150);
    EXPECT_EQ(s.Layers(a)->Name(), "Window frame");
    EXPECT_EQ(Window::Events(notes).back(), ielEditedProps);
    // Width and name changed in one dialog make a single undo step, so the one Undo below restores
    // both.
    EXPECT_EQ(w.view.Document().UndoStack().count(), steps + 1);
    EXPECT_EQ(w.view.Document().UndoStack().undoText(), "Layer Properties");
    w.view.Document().Undo();
    EXPECT_EQ(s.Layers(a)->Width(), 100);
    EXPECT_EQ(s.Layers(a)->Name(), name);

    // Without the option a double-click only reports itself.
    w.view.Tools().SetLayerOptions(w.view.Tools().LayerOptions() & ~Lo(loPropsOnDblClick));
    // Cleared so that back() can only come from the double-click made without the option.
    notes.clear();
    QTest::mouseDClick(w.view.viewport(), Qt::LeftButton, {}, w.At(60, 60));
    EXPECT_EQ(Window::Events(notes).back(), ielDblClicked);
}

TEST(TextEditing, TypingEditsTheSelectedTextLayerAsOneStep) {
    Window w;
    TLayerStack& s = w.view.Stack();
    // The layer spans (40, 40) to (240, 100), so the later clicks at (60, 60) hit it and (350,
    // 250) misses it.
    const int t = s.LayersAdd(ielkText, 40, 40, 200, 60);
    static_cast<TIETextLayer*>(s.Layers(t))->SetText("Crack");
    w.view.Update();
    QSignalSpy notes(&w.view, &TImageView::LayerNotify);
    const int steps = w.view.Document().UndoStack().count();
    // Focus is needed for the key clicks sent to the view to reach its key handling.
    w.view.setFocus();

    // F2 starts; typing reports each change; Ctrl+Enter ends with ielEdited and one undo step.
    QTest::keyClick(&w.view, Qt::Key_F2);
    // The rest of the test types into TextEditor(), which exists only while editing.
    ASSERT_TRUE(w.view.IsEditingText());
    QTest::keyClicks(w.view.TextEditor(), " here");
    // A plain Return adds a line break inside the editor; only Ctrl+Return, below, ends the edit.
    QTest::keyClick(w.view.TextEditor(), Qt::Key_Return);
    QTest::keyClicks(w.view.TextEditor(), "2m");
    EXPECT_EQ(static_cast<TIETextLayer*>(s.Layers(t))->Text(), "Crack"); // not until the edit ends
    QTest::keyClick(w.view.TextEditor(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_FALSE(w.view.IsEditingText());
    EXPECT_EQ(static_cast<TIETextLayer*>(s.Layers(t))->Text(), "Crack here\n2m");
    std::vector<int> events = Window::Events(notes);
    // One change per key: " here" is five keys, Return one and "2m" two, 5 + 1 + 2 = 8.
    EXPECT_EQ(std::count(events.begin(), events.end(), ielTextEditorChange), 8);
    EXPECT_EQ(events.back(), ielEdited);
    EXPECT_EQ(w.view.Document().UndoStack().count(), steps + 1);
    EXPECT_EQ(w.view.Document().UndoStack().undoText(), "Edit Text");

    // Typing on the selected layer starts editing with that character; Esc ends it.
    QTest::keyClicks(&w.view, "!");
    // The typed character both starts the edit and goes into the text; Esc then keeps the text
    // rather than discarding it.
    ASSERT_TRUE(w.view.IsEditingText());
    QTest::keyClick(w.view.TextEditor(), Qt::Key_Escape);
    EXPECT_EQ(static_cast<TIETextLayer*>(s.Layers(t))->Text(), "Crack here\n2m!");

    // A click on the picture ends it too; an edit that changed nothing is no undo step.
    const int before = w.view.Document().UndoStack().count();
    QTest::keyClick(&w.view, Qt::Key_Return);
    ASSERT_TRUE(w.view.IsEditingText());
    notes.clear();
    // (350, 250) lies outside the text layer.
    QTest::mouseClick(w.view.viewport(), Qt::LeftButton, {}, w.At(350, 250));
    EXPECT_FALSE(w.view.IsEditingText());
    EXPECT_EQ(Window::Events(notes).front(), ielEdited);
    // This edit changed nothing and adds no step, but the "!" edit did, so two undos are needed to
    // get back to "Crack".
    EXPECT_EQ(w.view.Document().UndoStack().count(), before);
    w.view.Document().Undo();
    w.view.Document().Undo();
    EXPECT_EQ(static_cast<TIETextLayer*>(s.Layers(t))->Text(), "Crack");

    // A double-click on a text layer edits it, unless that is switched off.
    QTest::mouseDClick(w.view.viewport(), Qt::LeftButton, {}, w.At(60, 60));
    EXPECT_TRUE(w.view.IsEditingText());
    // Ends the edit in code before the option changes, so the next double-click starts from a view
    // that is not editing.
    w.view.EndTextEdit();
    w.view.Tools().SetLayerOptions(w.view.Tools().LayerOptions() | Lo(loDisableTextEditOnDblClick));
    QTest::mouseDClick(w.view.viewport(), Qt::LeftButton, {}, w.At(60, 60));
    EXPECT_FALSE(w.view.IsEditingText());
}
