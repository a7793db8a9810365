// The Image tab's commands (quarter turns, flips, free rotation, crop, brightness/contrast/
// saturation, border, shadow and their settings), converting a drawn layer into a picture, and the
// Brush and Erase tools with their pages.
#include "Classes.ImageEditorSettings.h"
#include "ColorBox.h"
#include "Form.ImageBorderSettings.h"
#include "Form.ImageEditor.h"
#include "ImageProc.h"
#include "ImageView.h"
#include "InputHold.h"
#include "LayerListView.h"
#include "NumberBox.h"
#include "Prompt.Confirm.h"
#include "Prompt.ShowMessage.h"
#include "WorkPool.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QEvent>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QSlider>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QUndoStack>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// Runs a function when a widget loses the focus (the "exit" of a track bar).
class TFocusOut : public QObject {
public:
    // Parenting the filter to the watched widget lets Qt delete it together with that widget, so
    // callers create it with new and keep no pointer.
    TFocusOut(QWidget* watched, std::function<void()> action) : QObject(watched), fAction(std::move(action)) {
        watched->installEventFilter(this);
    }
    // Returning false only observes: the focus-out still reaches the widget, and every other event
    // passes through untouched.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::FocusOut)
            fAction();
        return false;
    }

private:
    std::function<void()> fAction;
};

// Combo indices map as 1 to rectangle and 2 to rounded rectangle; every other index, including 0
// and -1 for an empty combo, gives a circle.
TBrushShape BrushShapeOf(int index) { return index == 1 ? bsRectangle : index == 2 ? bsRoundRect : bsCircle; }
// Indices 0 to 5 are cast straight to the enum, so the combo's item order must match the enum's
// order; any other index, such as -1, falls back to bfSolid.
TBrushFill BrushFillOf(int index) { return index >= 0 && index <= 5 ? static_cast<TBrushFill>(index) : bfSolid; }
// clNone becomes a fully transparent colour instead of going through the colour conversion.
QColor BrushColourOf(TColor c) { return c == clNone ? QColor(Qt::transparent) : TColorToQColor(c); }

// The order here sets the index used everywhere else for these adjustments: 0 is brightness, 1
// contrast and 2 saturation, for the arrays in BCSChange and for TBcsStep::Values.
const char* const cBcs[3] = {"Brightness", "Contrast", "Saturation"};

} // namespace

// SetCropping(true) disables this list through HoldCropLock, and SetCropping(false) re-enables
// every control in it.
QList<QWidget*> TfrmImageEditor::CropLockedControls() const {
    return {btnRotateRight,    btnRotateLeft,   btnFlipHorizontal, btnFlipVertical, lnkImageBorderSettings,
            btnImageAddShadow, btnImageAddBorder, btnSelect,       btnLine,         btnEllipse,
            btnRectangle,      btnRoundRectangle, btnPolyline,     btnShape,        btnText,
            btnGrid,           trkBrightness,   btnBrightnessDown, btnBrightnessUp, trkContrast,
            btnContrastDown,   btnContrastUp,   trkSaturation,     btnSaturationDown, btnSaturationUp};
}

// The view's current selection colours are kept first, because SetCropping(true) replaces them and
// SetCropping(false) puts these saved values back.
void TfrmImageEditor::ConnectImageCommands() {
    fDefSelColor1 = ImageView1->SelColor1();
    fDefSelColor2 = ImageView1->SelColor2();
    using F = TfrmImageEditor;
    // The pointer-to-member field lets one loop store each created action in its own member of the
    // form and connect it to that command's handler.
    struct TCommand {
        const char* Name;
        QAction* TfrmImageEditor::*Action;
        QAbstractButton* Button;
        void (TfrmImageEditor::*Handler)();
    };
    const TCommand commands[] = {
        {"acRotateRight", &F::acRotateRight, btnRotateRight, &F::acRotateRightExecute},
        {"acRotateLeft", &F::acRotateLeft, btnRotateLeft, &F::acRotateLeftExecute},
        {"acFlipHorizontal", &F::acFlipHorizontal, btnFlipHorizontal, &F::acFlipHorizontalExecute},
        {"acFlipVertical", &F::acFlipVertical, btnFlipVertical, &F::acFlipVerticalExecute},
        {"acRotate", &F::acRotate, btnFullRotate, &F::acRotateExecute},
        {"acCrop", &F::acCrop, btnImageCrop, &F::acCropExecute},
        {"acBrush", &F::acBrush, btnBrush, &F::acBrushExecute},
        {"acErase", &F::acErase, btnErase, &F::acEraseExecute},
    };
    for (const TCommand& c : commands) {
        this->*c.Action = ButtonAction(c.Name, c.Button->text(), c.Button);
        connect(this->*c.Action, &QAction::triggered, this, c.Handler);
    }
    connect(btnApplyCrop, &QPushButton::clicked, this, &TfrmImageEditor::btnApplyCropClick);
    connect(btnCropUndo, &QPushButton::clicked, this, &TfrmImageEditor::btnCropUndoClick);
    struct TAdjustment {
        QSlider* Track;
        QLabel* Label;
        QPushButton *Down, *Up;
    };
    const TAdjustment adjustments[3] = {{trkBrightness, lblBrightness, btnBrightnessDown, btnBrightnessUp},
                                        {trkContrast, lblContrast, btnContrastDown, btnContrastUp},
                                        {trkSaturation, lblSaturation, btnSaturationDown, btnSaturationUp}};
    // The index i is captured by value, so each slider's valueChanged calls BCSChange with its own
    // position in cBcs.
    for (int i = 0; i < 3; ++i) {
        const QString what = cBcs[i];
        QSlider* track = adjustments[i].Track;
        QLabel* label = adjustments[i].Label;
        // The picture follows on release (the label while dragging): a drag never waits for a
        // whole photo to be adjusted at every step.
        track->setTracking(false);
        connect(track, &QSlider::sliderMoved, this, [this, what, label](int position) {
            label->setText(tr("%1: %2").arg(what).arg(position));
        });
        // With tracking off, this fires on release of a drag and on each setValue from the step
        // buttons below, but not at every step of a drag.
        connect(track, &QSlider::valueChanged, this, [this, i](int) { BCSChange(i); });
        // Each click moves the slider by 5 and clamps it to the range, so a value 3 above the
        // minimum lands exactly on the minimum.
        connect(adjustments[i].Down, &QPushButton::clicked, this,
                [track] { track->setValue(std::max(track->minimum(), track->value() - 5)); });
        connect(adjustments[i].Up, &QPushButton::clicked, this,
                [track] { track->setValue(std::min(track->maximum(), track->value() + 5)); });
    }
    // Every push, undo or redo moves the index, so the sliders show the values of whichever
    // adjustment step is now last.
    connect(&ImageView1->Document().UndoStack(), &QUndoStack::indexChanged, this, &TfrmImageEditor::ShowBCSOfDocument);
    connect(btnImageAddBorder, &QPushButton::clicked, this,
            &TfrmImageEditor::btnImageAddBorderClick);
    connect(btnImageAddShadow, &QPushButton::clicked, this,
            &TfrmImageEditor::btnImageAddShadowClick);
    connect(lnkImageBorderSettings, &QLabel::linkActivated, this,
            &TfrmImageEditor::lnkImageBorderSettingsClick);
    // The convert buttons on all five shape pages share one handler, which works on the current
    // layer.
    for (QPushButton* b : {pArrow.ConvertToImage, pRectangle.ConvertToImage, pEllipse.ConvertToImage,
                           pShape.ConvertToImage, pText.ConvertToImage})
        connect(b, &QPushButton::clicked, this, &TfrmImageEditor::btnConvertToImageClick);

    // Brush and Erase pages.
    TImageEditorSettings& s = *fIESettings;
    // The lambdas below keep references to the settings object and to this brush tool, so both are
    // read afresh each time a signal fires.
    TBrushTool& brush = ImageView1->BrushTool();
    auto* brushColour = clrBrushColor;
    auto* brushWidth = nbBrushWidth;
    auto* brushShape = cmbBrushShape;
    auto* brushFill = cmbBrushFill;
    auto* transparency = trkBrushTransparency;
    auto* antiAlias = cbBrushAntiAlias;
    auto* eraserWidth = nbEraserWidth;
    auto* eraserShape = cmbEraserShape;
    auto* opacity = trkEraserOpacity;
    antiAlias->setToolTip(tr("Enable to smooth out the edges"));
    transparency->setPageStep(25);
    transparency->setTickInterval(25);
    transparency->setTickPosition(QSlider::TicksBelow);
    opacity->setPageStep(10);
    opacity->setTickInterval(10);
    opacity->setTickPosition(QSlider::TicksBelow);
    // While Guarded() is true, a change is neither saved to the settings nor passed to the brush
    // tool.
    connect(brushColour, &TColorBox::Select, this, [this, &s, &brush, brushColour] {
        if (Guarded())
            return;
        s.SetBrushColor(brushColour->Selected());
        brush.BrushColor = BrushColourOf(brushColour->Selected());
    });
    // Drawing and erasing use the same brush tool, so either width box sets its size.
    for (TNumberBox* box : {brushWidth, eraserWidth})
        connect(box, &QSpinBox::valueChanged, this, [this, &brush](int value) {
            if (!Guarded())
                brush.BrushSize = value;
        });
    // The width reaches the settings only when editing ends, not at each spin step.
    connect(brushWidth, &QSpinBox::editingFinished, this, [&s, brushWidth] { s.SetBrushWidth(brushWidth->value()); });
    connect(eraserWidth, &QSpinBox::editingFinished, this, [&s, eraserWidth] { s.SetEraserWidth(eraserWidth->value()); });
    connect(brushShape, &QComboBox::activated, this, [this, &s, &brush](int index) {
        if (Guarded())
            return;
        s.SetBrushShapeIndex(index);
        brush.BrushShape = BrushShapeOf(index);
    });
    connect(eraserShape, &QComboBox::activated, this, [this, &s, &brush](int index) {
        if (Guarded())
            return;
        s.SetEraserShapeIndex(index);
        brush.BrushShape = BrushShapeOf(index);
    });
    connect(brushFill, &QComboBox::activated, this, [this, &s, &brush](int index) {
        if (Guarded())
            return;
        s.SetBrushFillIndex(index);
        brush.BrushFill = BrushFillOf(index);
    });
    // The slider gives opacity while the tool wants transparency: position 255 becomes 0 and
    // position 0 becomes 255. The tooltip follows the slider even while guarded.
    connect(transparency, &QSlider::valueChanged, this, [this, &brush, transparency](int position) {
        transparency->setToolTip(QString::number(position));
        if (!Guarded())
            brush.Transparency = 255 - position;
    });
    // The settings take the value only when the slider loses focus, not at each move.
    new TFocusOut(transparency, [&s, transparency] { s.SetBrushTransparency(transparency->value()); });
    // Percent becomes a fraction, so position 40 gives an opacity of 0.4.
    connect(opacity, &QSlider::valueChanged, this, [this, &brush, opacity](int position) {
        opacity->setToolTip(QString::number(position));
        if (!Guarded())
            brush.EraserOpacity = position / 100.0;
    });
    new TFocusOut(opacity, [&s, opacity] { s.SetEraserOpacity(opacity->value()); });
    // clicked fires only on a user's click, not on setChecked, so loading the box's state writes
    // nothing back.
    connect(antiAlias, &QCheckBox::clicked, this, [this, &s, &brush, antiAlias] {
        if (Guarded())
            return;
        s.SetBrushAntiAlias(antiAlias->isChecked());
        brush.BrushAntiAlias = antiAlias->isChecked();
    });
}

// Returns false when there is no current layer.
bool TfrmImageEditor::CurrentIsImage() const {
    const TIELayer* l = CurrentLayer();
    return l && l->Kind() == ielkImage;
}

// Does nothing unless the current layer is an image. Heavy work inside op goes through RunWork
// into RunAside; an exception from op or from that work is shown as an error, and the view is then
// neither updated nor refreshed. The bool that op returns is not used here.
void TfrmImageEditor::RunProcessing(const QString& caption, const std::function<bool(TImageProcessing&)>& op) {
    if (!CurrentIsImage())
        return;
    TImageProcessing processing(ImageView1->Document(), caption);
    processing.RunWork = [this, caption](const std::function<void()>& work) { RunAside(caption, work); };
    try {
        op(processing);
    } catch (const std::exception& e) {
        // The command made nothing: the document is as it was.
        TShowMessage::Execute(this, QString::fromUtf8(e.what()), mtError);
        return;
    }
    ImageView1->Update();
    RefreshControls();
}

// Runs work on the work pool while a nested event loop keeps painting and timers going. The
// progress bar and status message appear only if the work lasts past 500 ms, and an exception from
// the worker is carried back and rethrown here once the cursor and bar are restored.
void TfrmImageEditor::RunAside(const QString& caption, const std::function<void()>& work, bool measured) {
    // The document stays as the work found it: the user's input waits until the work is done.
    TInputHold hold(this);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    std::exception_ptr error;
    // On the work pool: the window's own painting waits for Qt's global pool meanwhile.
    QFuture<void> done = QtConcurrent::run(&WorkPool(), [&work, &error] {
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
    });
    // The watcher's finished signal ends the nested loop; the connection is made before setFuture
    // so that the signal is not missed.
    QEventLoop loop;
    QFutureWatcher<void> watcher;
    connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(done);
    QTimer slow;
    slow.setSingleShot(true);
    bool announced = false;
    // Fires only once the work has run for 500 ms; unmeasured work shows a bar with no end, while
    // measured work keeps whatever range its reports have set.
    connect(&slow, &QTimer::timeout, this, [this, caption, measured, &announced] {
        announced = true;
        if (!measured)
            fProgress->setRange(0, 0); // under way, for an unknown time
        fProgress->show();
        statusBar()->showMessage(tr("%1...").arg(caption));
    });
    // Range 0 to 0 lets the first call to ReportProgress notice that reports have begun and switch
    // to 0 to 100.
    if (measured) {
        // Under way for an unknown time until the first report: some stages (a HEIC encoder) make none.
        fProgress->setRange(0, 0);
    }
    slow.start(500);
    // Calls can nest, such as a RunProcessing step running inside other work: only the outermost
    // call clears fBusy, and fAsideDepth counts how deep the nesting is.
    const bool outer = !fBusy;
    fBusy = true;
    ++fAsideDepth;
    // The loop is entered only when the work is still running; waitForFinished then makes sure the
    // work has ended whichever way the loop stopped.
    if (!done.isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    done.waitForFinished();
    --fAsideDepth;
    if (outer)
        fBusy = false;
    slow.stop();
    // A report may have shown the bar before the work was announced: it goes all the same, unless
    // work around this one goes on.
    if (fAsideDepth == 0 || announced) {
        fProgress->hide();
        fProgress->setRange(0, 100);
    }
    if (announced)
        statusBar()->clearMessage();
    QApplication::restoreOverrideCursor();
    // Rethrowing after the cleanup above lets the caller, such as RunProcessing, report the
    // failure with the cursor and bar already restored.
    if (error)
        std::rethrow_exception(error);
}

void TfrmImageEditor::ReportProgress(int percent) {
    // Reports come from a worker; one that arrives after the work ended would leave the bar standing.
    if (!fBusy)
        return;
    // A maximum of 0 means the bar is still in its no-end state, so the first report gives it a 0
    // to 100 range.
    if (fProgress->maximum() == 0)
        fProgress->setRange(0, 100);
    // A report of 100 hides the bar; repaint draws it at once instead of waiting for the next
    // paint event.
    fProgress->setVisible(percent < 100);
    fProgress->setValue(percent);
    fProgress->repaint();
}

void TfrmImageEditor::acRotateRightExecute() {
    // Rotate Right passes 270 and Rotate Left passes 90, each with false and a default QColor.
    RunProcessing(tr("Rotate Right"), [](TImageProcessing& p) { return p.Rotate(270, false, QColor()); });
}
void TfrmImageEditor::acRotateLeftExecute() {
    RunProcessing(tr("Rotate Left"), [](TImageProcessing& p) { return p.Rotate(90, false, QColor()); });
}
void TfrmImageEditor::acFlipHorizontalExecute() {
    RunProcessing(tr("Flip Horizontal"), [](TImageProcessing& p) { return p.Flip(fdHorizontal); });
}
void TfrmImageEditor::acFlipVerticalExecute() {
    RunProcessing(tr("Flip Vertical"), [](TImageProcessing& p) { return p.Flip(fdVertical); });
}

void TfrmImageEditor::acRotateExecute() {
    // While the full-rotate button is checked, dragging layers rotates them; otherwise it moves
    // and resizes them again.
    ImageView1->Tools().SetMouseInteractLayers(btnFullRotate->isChecked()
                                                   ? Ml(mlRotateLayers)
                                                   : Ml(mlMoveLayers) | Ml(mlResizeLayers));
}

void TfrmImageEditor::acCropExecute() {
    if (btnImageCrop->isChecked()) {
        SetCropping(true);
    } else {
        // Unchecking the button drops the crop frame before the crop mode ends.
        ImageView1->CropCancel();
        SetCropping(false);
    }
}

// Entering crop mode gives the mouse to the crop tool and locks the controls through HoldCropLock.
// Leaving it restores the tools, cursor and selection colours, then re-enables the locked
// controls; full rotate comes back only when LayersCurrent() is not 0, and Brush and Erase only
// when the current layer is an image.
void TfrmImageEditor::SetCropping(bool pState) {
    fCropping = pState;
    if (pState) {
        ImageView1->SetMouseInteractGeneral(1u << miCropTool);
        ImageView1->SetCursorNumber(1785); // crIECrossSight
        ImageView1->SetSelColors(Qt::white, Qt::black); // the frame shows on any picture
    } else {
        btnImageCrop->setChecked(false);
        ImageView1->SetMouseInteractGeneral(0);
        ImageView1->Tools().SetMouseInteractLayers(Ml(mlMoveLayers) | Ml(mlResizeLayers));
        ImageView1->SetCursorNumber(1779); // crIEZoomIn
        ImageView1->SetSelColors(fDefSelColor1, fDefSelColor2);
    }
    btnApplyCrop->setEnabled(pState);
    HoldCropLock();
    if (pState)
        return;
    for (QWidget* w : CropLockedControls())
        w->setEnabled(true);
    const TLayerStack& s = ImageView1->Stack();
    btnFullRotate->setEnabled(s.LayersCurrent() != 0);
    for (QToolButton* b : {btnBrush, btnErase})
        b->setEnabled(CurrentIsImage());
}

// True only when the command just below the undo index is the one recorded by the last applied
// crop and its text is still "Crop"; after any later step, or after the crop was undone, this is
// false.
bool TfrmImageEditor::CropIsLastStep() const {
    const QUndoStack& undo = ImageView1->Document().UndoStack();
    return fCropStep && undo.index() > 0 && undo.command(undo.index() - 1) == fCropStep &&
           undo.text(undo.index() - 1) == tr("Crop");
}

// Does nothing outside crop mode, so it can be called after any refresh to keep the lock in place.
void TfrmImageEditor::HoldCropLock() {
    if (!fCropping)
        return;
    for (QWidget* w : CropLockedControls())
        w->setEnabled(false);
    for (QAbstractButton* b : {static_cast<QAbstractButton*>(btnFullRotate), static_cast<QAbstractButton*>(btnBrush),
                               static_cast<QAbstractButton*>(btnErase)})
        b->setEnabled(false);
}

void TfrmImageEditor::btnApplyCropClick() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool cropped = ImageView1->CropEnact();
    QApplication::restoreOverrideCursor();
    if (cropped) {
        const QUndoStack& undo = ImageView1->Document().UndoStack();
        // After a successful crop the new step sits just below the undo index; its pointer is kept
        // for CropIsLastStep.
        fCropStep = undo.command(undo.index() - 1);
    }
    SetCropping(false);
    UpdateEditMenu();
    RefreshControls();
}

void TfrmImageEditor::btnCropUndoClick() {
    // Only the crop itself: a later step would be undone in its place.
    if (!CropIsLastStep())
        return;
    // The selection is cleared before the undo, which leaves the layer set as it was before the
    // crop.
    ImageView1->Stack().UnSelectAll();
    ImageView1->Document().Undo(true);
    ImageView1->Update();
    RefreshControls();
}

// Each change recomputes the picture from the series' Base with all three current values, so the
// adjustments never build on one another. For example, brightness 20 then contrast 10 first gives
// Base adjusted by {20,0,0}, then the same Base adjusted by {20,10,0}.
void TfrmImageEditor::BCSChange(int changed) {
    QSlider* const tracks[3] = {trkBrightness, trkContrast, trkSaturation};
    QLabel* const labels[3] = {lblBrightness, lblContrast, lblSaturation};
    // The label follows the slider even while loading or when the current layer is no image.
    labels[changed]->setText(tr("%1: %2").arg(cBcs[changed]).arg(tracks[changed]->value()));
    if (fLoading || !CurrentIsImage())
        return;
    TIELayer* layer = CurrentLayer();
    auto* image = static_cast<TIEImageLayer*>(layer);
    QUndoStack& undo = ImageView1->Document().UndoStack();
    const QString caption = tr("Brightness/Contrast/Saturation");
    // A series of adjustments is one step that each change replaces: it goes on while it is the
    // document's last step (also after undo took the document back to it).
    TBcsStep step;
    // A copy is taken because the stored step is replaced under a new key once the edit is pushed.
    if (const TBcsStep* last = LastBCSStep()) {
        step = *last;
    } else {
        // A new series starts from the picture as it is now: the other two begin at 0 again.
        step.Layer = layer->Guid();
        step.Base = image->Bitmap();
        step.Series = ++fSeries;
        for (int i = 0; i < 3; ++i)
            if (i != changed) {
                // The blocker keeps the reset from firing valueChanged, which would call BCSChange
                // again for that slider.
                const QSignalBlocker block(tracks[i]);
                tracks[i]->setValue(0);
                labels[i]->setText(tr("%1: 0").arg(cBcs[i]));
            }
    }
    step.Values = {trkBrightness->value(), trkContrast->value(), trkSaturation->value()};
    QImage adjusted;
    // The adjustment runs on the work pool through RunAside; an exception from it propagates out
    // of this handler.
    RunAside(caption, [&] { adjusted = AdjustBrightnessContrastSaturation(step.Base, step.Values[0], step.Values[1], step.Values[2]); });
    // The flag keeps ShowBCSOfDocument, which runs on the undo index change caused by this edit,
    // from resetting the sliders during it.
    fBcsApplying = true;
    EditCurrentLayer(caption, [&](TIELayer& l) {
        static_cast<TIEImageLayer&>(l).SetBitmap(adjusted, adjusted.hasAlphaChannel() ? ie32RGB : ie24RGB);
    }, step.Series);
    fBcsApplying = false;
    // The step is stored under the command just pushed, but only when that command carries this
    // caption.
    if (undo.index() > 0 && undo.text(undo.index() - 1) == caption)
        fBcsSteps.insert(undo.command(undo.index() - 1), step);
}

// Returns the step of the last undo command only when that command is an adjustment step and
// belongs to the current layer, matched by Guid; after the user picks another layer it returns
// nullptr, so the next change starts a new series.
const TfrmImageEditor::TBcsStep* TfrmImageEditor::LastBCSStep() {
    const QUndoStack& undo = ImageView1->Document().UndoStack();
    // Steps that left the history are forgotten (with the pictures they hold).
    QSet<const QUndoCommand*> alive;
    // Commands above the undo index count as alive too, so a step undone and then redone is found
    // again.
    for (int i = 0; i < undo.count(); ++i)
        alive.insert(undo.command(i));
    for (auto it = fBcsSteps.begin(); it != fBcsSteps.end();)
        it = alive.contains(it.key()) ? std::next(it) : fBcsSteps.erase(it);
    const TIELayer* layer = CurrentLayer();
    if (!layer || undo.index() <= 0 || undo.text(undo.index() - 1) != tr("Brightness/Contrast/Saturation"))
        return nullptr;
    const auto found = fBcsSteps.constFind(undo.command(undo.index() - 1));
    return found != fBcsSteps.constEnd() && found->Layer == layer->Guid() ? &*found : nullptr;
}

void TfrmImageEditor::ShowBCSOfDocument() {
    // The sliders tell the adjustment that the last step made on top of where its series began:
    // after an undo that took the series back, nothing; after the redo, the series' values again.
    if (fBcsApplying)
        return;
    QSlider* const tracks[3] = {trkBrightness, trkContrast, trkSaturation};
    QLabel* const labels[3] = {lblBrightness, lblContrast, lblSaturation};
    const TBcsStep* last = LastBCSStep();
    for (int i = 0; i < 3; ++i) {
        // With no adjustment step as the last command, each slider shows 0.
        const int value = last ? last->Values[static_cast<size_t>(i)] : 0;
        const QSignalBlocker block(tracks[i]);
        tracks[i]->setValue(value);
        labels[i]->setText(tr("%1: %2").arg(cBcs[i]).arg(value));
    }
}

// The border grows each side by the set width, so an 800x600 picture with width 10 becomes
// 820x620, with the border colour passed along. The size is read before RunProcessing; the cast is
// valid because CurrentIsImage() was checked first.
void TfrmImageEditor::btnImageAddBorderClick() {
    TImageEditorSettings& settings = *fIESettings;
    if (!CurrentIsImage())
        return;
    const QImage& bitmap = static_cast<TIEImageLayer*>(CurrentLayer())->Bitmap();
    const int width = settings.GetImageBorderWidth();
    const QColor colour = TColorToQColor(settings.GetImageBorderColor());
    const int W = bitmap.width(), H = bitmap.height();
    RunProcessing(tr("Add Border"), [&](TImageProcessing& p) {
        return p.ImageResize(W + 2 * width, H + 2 * width, 1, 1, 255, colour);
    });
}

void TfrmImageEditor::btnImageAddShadowClick() {
    TImageEditorSettings& s = *fIESettings;
    // The shadow uses the same offset on both axes.
    const int radius = s.GetImageShadowRadius(), offset = s.GetImageShadowOffset(),
              intensity = s.GetImageShadowIntensity();
    const QColor colour = TColorToQColor(s.GetImageShadowColor());
    RunProcessing(tr("Add Shadow"), [&](TImageProcessing& p) {
        return p.AddSoftShadow(radius, offset, offset, true, colour, intensity, 128);
    });
}

void TfrmImageEditor::lnkImageBorderSettingsClick() { TfrmImageBorderSettings::DisplayModal(this, *fIESettings); }

// Asks first; after a yes, nothing happens if there is no current layer or it already is an image.
// Text layers convert with 1.0, every other kind with 2.0, and the layer list is then redrawn.
void TfrmImageEditor::btnConvertToImageClick() {
    if (TConfirm::Execute(this, tr("Convert the selected layer to an Image layer type?"), mtConfirmation,
                          MsgDlgButton(mbYes) | MsgDlgButton(mbCancel)) != mrYes)
        return;
    TIELayer* layer = CurrentLayer();
    if (!layer || layer->Kind() == ielkImage)
        return;
    const double quality = layer->Kind() == ielkText ? 1.0 : 2.0;
    EditCurrentLayer(tr("Convert to an Image Layer"), [quality](TIELayer& l) { l.ConvertToImageLayer(quality, false); });
    LayerListView1->Refresh();
    RefreshControls();
}

// Hides every properties tab and shows the Brush or Erase one, checks only the chosen tool button,
// then loads that page's values into the single brush tool, since drawing and erasing share it.
void TfrmImageEditor::StartBrushTool(bool erase) {
    for (int i = 0; i < pgLayerProperties->count(); ++i)
        pgLayerProperties->setTabVisible(i, false);
    dkpLayerProperties->setWindowTitle(erase ? tr("Eraser Properties") : tr("Brush Properties"));
    const int tab = pgLayerProperties->indexOf(erase ? tsErase : tsBrush);
    pgLayerProperties->setTabVisible(tab, true);
    pgLayerProperties->setCurrentIndex(tab);
    for (QToolButton* b : {btnLine, btnEllipse, btnRectangle, btnRoundRectangle, btnSelect, btnPolyline, btnBrush,
                           btnErase})
        b->setChecked(false);
    (erase ? btnErase : btnBrush)->setChecked(true);
    TBrushTool& brush = ImageView1->BrushTool();
    if (erase) {
        brush.BrushAntiAlias = cbBrushAntiAlias->isChecked();
        brush.BrushSize = nbEraserWidth->value();
        brush.BrushShape = BrushShapeOf(cmbEraserShape->currentIndex());
        // The eraser leaves the brush's colour and transparency as they were and sets only the
        // fill to bfEraser.
        brush.BrushFill = bfEraser;
        brush.EraserOpacity = trkEraserOpacity->value() / 100.0;
    } else {
        brush.BrushAntiAlias = true; // until the box is clicked
        brush.BrushColor = BrushColourOf(clrBrushColor->Selected());
        brush.BrushSize = nbBrushWidth->value();
        brush.BrushShape = BrushShapeOf(cmbBrushShape->currentIndex());
        brush.BrushFill = BrushFillOf(cmbBrushFill->currentIndex());
        brush.Transparency = 255 - trkBrushTransparency->value();
    }
    // The mouse goes to the brush tool only after all its settings are in place.
    ImageView1->SetMouseInteractGeneral(1u << miBrushTool);
}

void TfrmImageEditor::acBrushExecute() { StartBrushTool(false); }
void TfrmImageEditor::acEraseExecute() { StartBrushTool(true); }
