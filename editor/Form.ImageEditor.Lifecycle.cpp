// Creating, showing, painting and closing the window; applying the stored preferences.
#include "ColorBox.h"
#include "Classes.ImageEditorSettings.h"
#include "Form.ImageEditor.h"
#include "GridDrawing.h"
#include "Buttons.h"
#include "Icons.h"
#include "ImageIO.h"
#include "ImageView.h"
#include "InputHold.h"
#include "LayerListView.h"
#include "NumberBox.h"
#include "Prompt.Confirm.h"
#include "Prompt.ShowMessage.h"
#include "ShippedFiles.h"
#include "VersionInfo.h"
#include "Vantrel.Functions.h"

#include <QApplication>
#include <QMenu>
#include <QProgressBar>
#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

namespace {

// Esc reaching the view with a tool on: the window decides first whether it ends the tool, before
// the view uses it to clear its selection.
class TEscFirst : public QObject {
public:
    TEscFirst(QObject* parent, std::function<bool()> handle) : QObject(parent), fHandle(std::move(handle)) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        return key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier && fHandle();
    }

private:
    std::function<bool()> fHandle;
};

} // namespace

TfrmImageEditor::TfrmImageEditor(std::shared_ptr<TSettingsStore> store, const QStringList& args, QWidget* parent)
    : QMainWindow(parent), fIESettings(std::make_unique<TImageEditorSettings>(std::move(store))),
      fIO(std::make_unique<TImageIO>()), fArgs(args) {
    setObjectName("frmImageEditor"); // its window placement is kept under this name
    setWindowIcon(ToolIcon("program"));
    InstallButtonAccessibility();
    BuildControls();
    // Esc ends a tool whatever is selected: the window takes it before the view clears its selection.
    auto* escFirst = new TEscFirst(this, [this] { return EscEndsTool(); });
    ImageView1->installEventFilter(escFirst);
    ImageView1->viewport()->installEventFilter(escFirst);
    FormCreate();
}

TfrmImageEditor::~TfrmImageEditor() {
    fVersionCheckCancel->store(true);
    StopObjectShoebox();
    // The children go after this object's own members: nothing they signal may reach it.
    ImageView1->Document().UndoStack().disconnect(this);
    ImageView1->disconnect(this);
    fCreateComplete = false;
}

QString TfrmImageEditor::GetAppDataPath() { return fIESettings->GetAppDataPath(); }

void TfrmImageEditor::FormCreate() {
    ImageView1->Document().UndoStack().setUndoLimit(20);
    ImageView1->CropTool().SetRotationGrip(true);
    // The shipped stamps: beside the program in a build folder, in the data folder when installed.
    fShoeboxPath = ShippedFile(QStringLiteral("ObjectShoebox"));
    if (fShoeboxPath.isEmpty())
        fShoeboxPath = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("ObjectShoebox"));
    fAppDataPath = GetAppDataPath();
    fLayoutPath = fAppDataPath.isEmpty() ? QStringLiteral("Layout.xml") : QDir(fAppDataPath).filePath("Layout.xml");
    fTextItemsPath = fAppDataPath.isEmpty() ? QStringLiteral("ImageEditorTextItems.txt")
                                            : QDir(fAppDataPath).filePath("ImageEditorTextItems.txt");
    fTextItems.clear();
    fDesktopLayoutDefault.clear();
    fCreateComplete = true;
    // The shoebox pictures at the screen's scale.
    auto* shoebox = lvObjectShoebox;
    const int side = static_cast<int>(std::lround(shoebox->iconSize().width() * logicalDpiX() / 96.0));
    shoebox->setIconSize(QSize(side, side));
    for (int i = 0; i < pgLayerProperties->count(); ++i)
        pgLayerProperties->setTabVisible(i, false);
    fBaseFormCaption = QStringLiteral("%1 Version %2 %3")
                           .arg(FileDescription(), VantrelVersion().AsString(), ProductComments())
                           .trimmed();
    mnuOpenImageLayer->setEnabled(false);
    mnuHelp->menuAction()->setVisible(true);
    setWindowTitle(fBaseFormCaption);

    // The view's events, the tools and the property pages.
    connect(ImageView1, &TImageView::ImageChange, this, &TfrmImageEditor::ImageView1ImageChange);
    // Zooming turns the fit off; the check mark follows at once (Ctrl+F then turns it on again).
    connect(ImageView1, &TImageView::ZoomChange, this, [this] { mnuEditClick(); });
    BuildToolActions();
    ConnectPanels();
    ConnectTextAndGrid();
    ConnectImageCommands();
    ConnectShoeboxAndArrangement();
    BuildToolsMenu();
    connect(mnuCheckForUpdates, &QAction::triggered, this, &TfrmImageEditor::mnuCheckForUpdatesClick);
    connect(mnuDownload, &QAction::triggered, this, &TfrmImageEditor::mnuDownloadClick);
    RecoveryCreate();
    connect(ImageView1, &TImageView::Progress, this, &TfrmImageEditor::ReportProgress);
    connect(ImageView1, &TImageView::FinishWork, this, [this] { fProgress->hide(); });
    connect(&ImageView1->Document().UndoStack(), &QUndoStack::indexChanged, this, &TfrmImageEditor::UpdateEditMenu);
    // A turn or flip undone or redone is made again from its operation: on a worker.
    ImageView1->Document().RunWork = [this](const QString& caption, const std::function<void()>& work) {
        RunAside(caption, work);
    };
    // A grid is drawn again from the options it keeps, instead of kept whole in every step.
    ImageView1->Document().RemakePixels = [](const TIELayer& layer) {
        TGridOptions options;
        if (layer.Kind() != ielkImage || layer.Tag() != TIELayer::cGridTag ||
            !GridOptionsFromRecord(layer.UserData(), options))
            return QImage();
        return DrawGridPicture(options);
    };
    ImageView1->CropTool().RunWork = [this](const std::function<void()>& work) { RunAside(tr("Crop"), work); };
    connect(btnLayerDelete, &QToolButton::clicked, this, [this] {
        TLayerStack& s = ImageView1->Stack();
        const TLayersState before = ImageView1->Document().Capture();
        s.LayersRemove(LYR_SELECTED_LAYERS);
        ImageView1->Document().PushStep(tr("Delete Layer"), before);
        ImageView1->Update();
        LayerListView1->Refresh();
        RefreshLayerToolbars();
    });
}

void TfrmImageEditor::setVisible(bool visible) {
    if (visible && !fShown)
        fIESettings->PrepareFormPosition(this, nullptr);
    QMainWindow::setVisible(visible);
}

void TfrmImageEditor::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!fShown) {
        fShown = true;
        FormShow();
        RecoveryStart();
    }
}

void TfrmImageEditor::FormShow() {
    fLoading = true;
    struct TDone {
        TfrmImageEditor* f;
        ~TDone() {
            // Also when a step failed.
            f->fLoading = false;
            f->fCancelButtonClicked = false;
            f->RefreshControls();
            f->btnApply->setEnabled(false);
            f->mnuSave->setEnabled(false);
            f->mnuSaveAs->setEnabled(false);
        }
    } done{this};
    btnSelect->setChecked(true);
    for (QToolButton* b : {btnPolyline, btnLine, btnEllipse, btnRectangle, btnRoundRectangle, btnBrush, btnErase})
        b->setChecked(false);
    MenuHintEnable();
    LoadObjectShoebox();
    LoadSavedTextItems();
    // The designed layout, kept for "Reset Desktop Layout to Default...".
    fDesktopLayoutDefault = DockLayout();
    fIESettings->SetFormPosition(this, nullptr);
    if (QFileInfo::exists(fLayoutPath)) {
        QFile file(fLayoutPath);
        if (file.open(QIODevice::ReadOnly))
            RestoreDockLayout(file.readAll());
    }
    SetDefaults();
    SetCropAspectRatio(fIESettings->GetCropToolAspectRatioIndex());
    if (!fArgs.isEmpty() && QFileInfo(fArgs.first()).isFile()) {
        OpenBaseImage(QFileInfo(fArgs.first()).absoluteFilePath());
    } else {
        SetPanelsEnabled(false);
    }
}

void TfrmImageEditor::SetPanelsEnabled(bool enabled) {
    for (QDockWidget* d : {dkpLayerWorkspace, dkpImageObjects, dkpImageLayers, dkpLayerProperties})
        d->setEnabled(enabled);
    stkWorkspace->setCurrentWidget(enabled ? static_cast<QWidget*>(ImageView1) : lblEmptyWorkspace);
}

void TfrmImageEditor::SetCropAspectRatio(int index) {
    ImageView1->CropTool().SetLockAspectRatio(index == 1   ? 1.0
                                              : index == 2 ? 4.0 / 3.0
                                              : index == 3 ? 16.0 / 9.0
                                                           : -1.0);
}

void TfrmImageEditor::SetDefaults() {
    TImageEditorSettings& s = *fIESettings;
    TImageView& v = *ImageView1;
    v.ClearAll();
    // The layered file carries no thumbnail: nothing reads it, and it costs seconds on a large photo.
    v.Stack().Globals().ThumbnailSize = 0;
    v.SetAutoStretch(s.GetAutoFit());
    v.SetAutoShrink(s.GetAutoFit());
    mnuAutoFit->setChecked(s.GetAutoFit()); // right before the Edit menu first opens
    {
        const QSignalBlocker block(trkGripSize);
        trkGripSize->setValue(std::clamp<int>(s.GetGripSize(), 5, 25));
    }
    trkGripSizeChange();
    mnuShowRulers->setChecked(s.GetShowRulers());
    v.SetShowRulers(s.GetShowRulers() ? (1u << rdHorizontal) | (1u << rdVertical) : 0);
    const int units = s.GetRulerUnits();
    mnuUnitsClick(units == 1 ? 1 : units == 4 ? 3 : units == 5 ? 2 : 0);

    // The insert-style combo.
    auto* insert = cmbShoeboxInsertStyle;
    insert->clear();
    insert->addItems({QStringLiteral("%1 x %2").arg(s.GetInsertShoeboxFixedSizeW()).arg(s.GetInsertShoeboxFixedSizeH()),
                      tr("Same size as previous"), tr("Actual size")});
    const int insertIndex = s.GetInsertShoeboxSizeIndex();
    insert->setCurrentIndex(insertIndex >= 0 && insertIndex < insert->count() ? insertIndex : 1);

    // Fill and border pairs: the colour box (and border width) enabled when the box is checked.
    auto fillBorder = [&](QCheckBox* useFillBox, TColorBox* fillBox, QCheckBox* useBorderBox, TColorBox* borderBox,
                          TNumberBox* widthBox, bool useFill, TColor fill, bool useBorder, TColor border, int width) {
        useFillBox->setChecked(useFill);
        fillBox->SetSelected(fill);
        fillBox->setEnabled(useFill);
        useBorderBox->setChecked(useBorder);
        borderBox->SetSelected(border);
        widthBox->setValue(width);
        borderBox->setEnabled(useBorder);
        widthBox->setEnabled(useBorder);
    };
    auto framedFillBorder = [&](TFramedShapePage& p, bool useFill, TColor fill, bool useBorder, TColor border,
                                int width) {
        fillBorder(p.UseFill, p.FillColor, p.UseBorder, p.BorderColor, p.BorderWidth, useFill, fill, useBorder, border,
                   width);
    };

    framedFillBorder(pArrow, s.GetArrowUseFillColor(), s.GetArrowFillColor(), s.GetArrowUseBorder(),
                     s.GetArrowBorderColor(), s.GetArrowBorderWidth());
    pArrow.EnableInsideRotation->setChecked(s.GetArrowEnableInsideRotation());

    pLine.LineColor->SetSelected(s.GetLineColor());
    pLine.LineWidth->setValue(s.GetLineWidth());
    (s.GetLineEnableEditing() ? pLine.Editing : pLine.Resizing)->setChecked(true);
    pLine.EnableInsideRotation->setChecked(s.GetLineEnableInsideRotation());
    pLine.EnableInsideRotation->setEnabled(!s.GetLineEnableEditing());
    pLine.StartShape->setCurrentIndex(s.GetLineStartShapeIndex());
    pLine.EndShape->setCurrentIndex(s.GetLineEndShapeIndex());
    pLine.UseShapeFill->setChecked(s.GetLineShapeUseFillColor());
    pLine.ShapeFillColor->SetSelected(s.GetLineShapeFillColor());
    pLine.ShapeFillColor->setEnabled(s.GetLineShapeUseFillColor());
    pLine.ShapeSize->setValue(s.GetLineShapeSize());
    pLine.LineStyle->setCurrentIndex(s.GetLineStyleIndex());

    pPolyline.LineColor->SetSelected(s.GetPolylineColor());
    pPolyline.LineWidth->setValue(s.GetPolylineWidth());
    (s.GetPolylineEnableEditing() ? pPolyline.Editing : pPolyline.Resizing)->setChecked(true);
    pPolyline.EnableInsideRotation->setChecked(s.GetPolylineEnableInsideRotation());
    pPolyline.EnableInsideRotation->setEnabled(!s.GetPolylineEnableEditing());
    pPolyline.AutoClose->setCurrentIndex(s.GetPolylineAutoClose());
    pPolyline.AutoCloseDistance->setEnabled(s.GetPolylineAutoClose() == 1);
    pPolyline.AutoCloseDistance->setValue(s.GetPolylineAutoCloseDistance());
    v.Stack().Globals().PolygonAutoCloseDistance = s.GetPolylineAutoCloseDistance();
    pPolyline.UseFill->setChecked(s.GetPolylineUseFillColor());
    pPolyline.FillColor->SetSelected(s.GetPolylineFillColor());
    pPolyline.FillColor->setEnabled(s.GetPolylineUseFillColor());
    pPolyline.LineStyle->setCurrentIndex(s.GetPolylineStyleIndex());

    framedFillBorder(pRectangle, s.GetRectangleUseFillColor(), s.GetRectangleFillColor(), s.GetRectangleUseBorder(),
                     s.GetRectangleBorderColor(), s.GetRectangleBorderWidth());
    pRectangle.EnableInsideRotation->setChecked(s.GetRectangleEnableInsideRotation());
    framedFillBorder(pEllipse, s.GetEllipseUseFillColor(), s.GetEllipseFillColor(), s.GetEllipseUseBorder(),
                     s.GetEllipseBorderColor(), s.GetEllipseBorderWidth());
    pEllipse.EnableInsideRotation->setChecked(s.GetEllipseEnableInsideRotation());

    pShape.Width->setValue(s.GetShapeWidth());
    pShape.Height->setValue(s.GetShapeHeight());
    framedFillBorder(pShape, s.GetShapeUseFillColor(), s.GetShapeFillColor(), s.GetShapeUseBorder(),
                     s.GetShapeBorderColor(), s.GetShapeBorderWidth());
    pShape.EnableInsideRotation->setChecked(s.GetShapeEnableInsideRotation());
    // The shape button takes the look of the chosen item of the shape menu.
    fShapeTag = s.GetShapeIndex();
    if (fShapeTag < 0 || fShapeTag > 7 || fShapeTag == 3)
        fShapeTag = 0;
    auto* shapeButton = btnShape;
    for (QAction* a : pmShapes->actions())
        if (!a->isSeparator() && a->data().toInt() == fShapeTag) {
            shapeButton->setIcon(a->icon());
            shapeButton->setToolTip(a->toolTip());
            shapeButton->setText(a->text());
        }

    fillBorder(pText.UseFill, pText.FillColor, pText.UseBorder, pText.BorderColor, pText.BorderWidth,
               s.GetTextUseFillColor(), s.GetTextFillColor(), s.GetTextUseBorder(), s.GetTextBorderColor(),
               s.GetTextBorderWidth());
    FillTextList(s.GetTextTextItem());
    const TJsonIEFont& font = s.GetTextFont();
    pText.FontColor->SetSelected(font.Color);
    txtTextFont->setText(
        QStringLiteral("%1 %2pt %3").arg(font.Name).arg(font.Size).arg(FontStylesToString(font.Style(), '+')).trimmed());
    pText.UseStyleBorder->setChecked(s.GetTextStyleUseBorder());
    pText.StyleBorderColor->SetSelected(s.GetTextStyleBorderColor());
    pText.StyleBorderWidth->setValue(s.GetTextStyleBorderWidth());
    pText.StyleBorderColor->setEnabled(s.GetTextStyleUseBorder());
    pText.StyleBorderWidth->setEnabled(s.GetTextStyleUseBorder());
    pText.EnableInsideRotation->setChecked(s.GetTextEnableInsideRotation());
    (s.GetTextWrap() ? pText.WordWrap : pText.Shrink)->setChecked(true);

    cmbGridRowsColumns->setCurrentIndex(s.GetGridRowsColumnsIndex());
    clrGridLineColor->SetSelected(s.GetGridLineColor());
    nbGridLineWidth->setValue(s.GetGridLineWidth());
    cmbGridRowHeadings->setCurrentIndex(s.GetGridRowHeadingsIndex());
    cmbGridColumnHeadings->setCurrentIndex(s.GetGridColumnHeadingsIndex());
    clrGridHeadingColor->SetSelected(s.GetGridHeadingColor());
    cbGridSoftShadow->setChecked(s.GetGridSoftShadow());

    fImageWidth = s.GetImageWidth();
    fImageHeight = s.GetImageHeight();

    clrBrushColor->SetSelected(s.GetBrushColor());
    nbBrushWidth->setValue(s.GetBrushWidth());
    cmbBrushShape->setCurrentIndex(s.GetBrushShapeIndex());
    cmbBrushFill->setCurrentIndex(s.GetBrushFillIndex());
    cbBrushAntiAlias->setChecked(s.GetBrushAntiAlias());
    trkBrushTransparency->setValue(s.GetBrushTransparency());
    nbEraserWidth->setValue(s.GetEraserWidth());
    cmbEraserShape->setCurrentIndex(s.GetEraserShapeIndex());
    trkEraserOpacity->setValue(s.GetEraserOpacity());

    SetAvailableColors();
}

bool TfrmImageEditor::event(QEvent* event) {
    // The window's own area is covered by its docks; the first paint of any part starts the check.
    if (event->type() == QEvent::UpdateRequest || event->type() == QEvent::Paint)
        FormPaint();
    // Once the window system has put its frame round the window, the whole frame, title bar
    // included, is brought inside the work area (the saved size is the contents').
    if (fShown && !fFrameChecked && isVisible() && frameGeometry().size() != size() &&
        (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Paint ||
         event->type() == QEvent::WindowActivate)) {
        fFrameChecked = true;
        fIESettings->KeepFrameOnScreen(this);
    }
    // Floating panels belong in front of the window, as owned windows are: one restored at start is
    // shown before the window itself, and some window managers then stack the window over it.
    if (event->type() == QEvent::WindowActivate)
        for (QDockWidget* d : findChildren<QDockWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (d->isFloating() && d->isVisible())
                d->raise();
    return QMainWindow::event(event);
}


bool TfrmImageEditor::FormCloseQuery() {
    if (fCancelButtonClicked || !btnApply->isEnabled())
        return true;
    const int answer = TConfirm::Execute(this, tr("Save changes before closing?"), mtConfirmation,
                                         MsgDlgButton(mbYes) | MsgDlgButton(mbNo) | MsgDlgButton(mbCancel));
    if (answer == mrYes) {
        btnApplyClick();
        return !btnApply->isEnabled(); // a failed save keeps the window open
    }
    return answer == mrNo;
}

void TfrmImageEditor::FormClose() {
    fVersionCheckCancel->store(true); // the program does not wait for its answer
    MenuHintDisable();
    fIESettings->SetGripSize(trkGripSize->value());
    fIESettings->SaveFormPosition(this, false);
    fClosing = true;
    RecoveryClosing();
}

void TfrmImageEditor::closeEvent(QCloseEvent* event) {
    if (fBusy) {
        // Picture-wide work is under way: the window closes once it is done.
        event->ignore();
        QTimer::singleShot(100, this, [this] { close(); });
        return;
    }
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

void TfrmImageEditor::btnApplyClick() {
    // The files are written on a worker while the window repaints. The user's input waits until the
    // save and its messages are done, and a close waits for it too.
    TInputHold hold(this);
    struct TBusyFlag {
        bool& Flag;
        const bool Outer = !Flag;
        explicit TBusyFlag(bool& flag) : Flag(flag) { Flag = true; }
        ~TBusyFlag() {
            if (Outer)
                Flag = false;
        }
    } busy(fBusy);
    fChangedWhileSaving = false;
    bool saved = false;
    try {
        saved = SaveImage();
    } catch (const std::exception& e) {
        // The work must not be left with nowhere to go: Save As stays open from now on.
        mnuSaveAs->setEnabled(true);
        TShowMessage::Execute(this,
                              QString::fromUtf8(e.what()) +
                                  tr("\n\nYour changes are not saved. Use File > Save As... to save them elsewhere."),
                              mtError);
    }
    // A change that reached the document while the files were written is not in them.
    btnApply->setEnabled(!saved || fChangedWhileSaving);
    mnuSave->setEnabled(btnApply->isEnabled());
    if (saved && !fChangedWhileSaving)
        RecoverySaved();
}

void TfrmImageEditor::btnOKClick() {
    if (btnApply->isEnabled()) {
        btnApplyClick();
        if (btnApply->isEnabled())
            return; // the save failed: nothing is lost by closing
    }
    close();
}

void TfrmImageEditor::btnCancelClick() {
    fCancelButtonClicked = true;
    if (!close())
        fCancelButtonClicked = false;
}

void TfrmImageEditor::mnuExitClick() { close(); }

bool TfrmImageEditor::EscEndsTool() {
    const bool painting = btnBrush->isChecked() || btnErase->isChecked();
    if (!(fAddingLayer || painting) || fCropping || ImageView1->Tools().IsDrawingPolyline())
        return false; // a polyline being drawn is the view's to drop
    if (QApplication::mouseButtons() != Qt::NoButton) {
        // A stroke under way is taken back (the tool stays on); a shape being dragged is the view's
        // to drop.
        if (painting && ImageView1->CancelStroke())
            KeepUnchangedIfItWas();
        return painting;
    }
    acSelect->trigger(); // back to Select
    return true;
}

void TfrmImageEditor::keyPressEvent(QKeyEvent* event) {
    // Esc presses Cancel once no control wanted it (the view uses it first to clear its selection).
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // In crop mode Esc leaves it (the frame goes too): a second Esc in a row is the one that
        // presses Cancel.
        if (fCropping) {
            ImageView1->CropCancel();
            SetCropping(false);
            return;
        }
        // So does a drawing tool, the brush or the eraser.
        if (EscEndsTool())
            return;
        // A stray second Esc must not throw the annotations away without a word.
        // Enter answers No: Esc then Enter must not throw the work away.
        if (btnApply->isEnabled() && TConfirm::ExecuteChoice(this, tr("Discard your changes and close?"), mtConfirmation,
                                                             {tr("Yes"), tr("No")}, 1) != 0)
            return;
        btnCancel->click();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

