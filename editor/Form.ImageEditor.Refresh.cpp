// Keeping the controls in step with the document: the property page of the current layer, the
// layer toolbars, the tool buttons and the Edit menu.
#include "ColorBox.h"
#include "Classes.ImageEditorSettings.h"
#include "Form.ImageEditor.h"
#include "ImageView.h"
#include "LayerListView.h"
#include "NumberBox.h"
#include "Vantrel.Functions.h"

#include <QAction>
#include <QMenu>
#include <QProgressBar>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QToolButton>
#include <QUndoStack>

void TfrmImageEditor::FillColourPair(QCheckBox* use, TColorBox* box, TColor colour) {
    use->setChecked(colour != clNone);
    if (colour != clNone)
        box->SetSelected(colour);
}

void TfrmImageEditor::RefreshControls() {
    fUpdating = true;
    const auto done = qScopeGuard([this] {
        HoldCropLock();
        fUpdating = false;
    });
    TLayerStack& s = ImageView1->Stack();
    const int index = s.LayersCurrent();
    TIELayer* layer = s.Layers(index);
    fLastLayer = layer;
    ImageView1->Tools().SetShiftKeyLock(0);
    RefreshLayerToolbars();
    const bool image = layer && layer->Kind() == ielkImage;
    for (QToolButton* b : {btnBrush, btnErase}) {
        b->setChecked(false);
        b->setEnabled(image);
    }
    dkpLayerProperties->setWindowTitle(tr("Layer %1 Basic Properties").arg(index));

    QWidget* page = nullptr;
    TFramedShapePage* framed = nullptr; // the page of a shape layer
    if (layer) {
        switch (layer->Kind()) {
        case ielkImage: page = layer->Tag() == TIELayer::cGridTag ? tsGrid : tsImage; break;
        case ielkShape:
            framed = FramedPageOf(static_cast<const TIEShapeLayer*>(layer)->Shape());
            page = framed->Tab;
            break;
        case ielkLine: page = tsLine; break;
        case ielkPolyline: page = tsPolyline; break;
        case ielkText: page = tsText; break;
        case ielkAngle: break;
        }
    }
    // Only the page of the current layer shows. The page shown already stays as it is: hiding it for
    // a moment would take the keyboard from the box being typed in (a grid redrawn after each
    // keystroke in its line width box).
    for (int i = 0; i < pgLayerProperties->count(); ++i)
        pgLayerProperties->setTabVisible(i, pgLayerProperties->widget(i) == page);
    TIEMouseInteractLayers interact = Ml(mlMoveLayers) | Ml(mlResizeLayers);
    if (!page) {
        dkpLayerProperties->setWindowTitle(tr("ERROR!"));
        ImageView1->Tools().SetMouseInteractLayers(interact);
        ImageView1->SetCursorNumber(1785);
        return;
    }
    pgLayerProperties->setCurrentIndex(pgLayerProperties->indexOf(page));

    if (page == tsImage || page == tsGrid) {
        btnFullRotate->setEnabled(index != 0);
        if (page == tsGrid)
            ShowGridOptions(*layer);
        if (page == tsImage && index > 0) {
            fImageWidth = layer->IntWidth();
            fImageHeight = layer->IntHeight();
        }
    } else if (framed) {
        if (framed == &pArrow)
            fArrowTag = static_cast<int>(layer->Tag()); // the direction group of a later resize
        framed->Width->setValue(layer->IntWidth());
        framed->Height->setValue(layer->IntHeight());
        FillColourPair(framed->UseFill, framed->FillColor, layer->FillColor());
        FillColourPair(framed->UseBorder, framed->BorderColor, layer->BorderColor());
        framed->BorderWidth->setValue(layer->BorderWidth());
        if (framed->EnableInsideRotation->isChecked())
            interact |= Ml(mlRotateLayers);
        ApplyTabAltLock(*framed);
    } else if (page == tsLine) {
        const auto* line = static_cast<const TIELineLayer*>(layer);
        clrLineColor->SetSelected(line->LineColor());
        nbLineWidth->setValue(line->LineWidth());
        // "End Shape:" shows the layer's start shape and "Start Shape:" its end shape.
        cmbLineEndShape->setCurrentIndex(line->StartShape());
        cmbLineStartShape->setCurrentIndex(line->EndShape());
        FillColourPair(pLine.UseShapeFill, pLine.ShapeFillColor, line->ShapeFillColor());
        nbLineShapeSize->setValue(line->ShapeSize());
        cmbLineStyle->setCurrentIndex(line->LineStyle());
        if (rbLineEditing->isChecked())
            interact = Ml(mlMoveLayers) | Ml(mlClickCreateLineLayers) | Ml(mlEditLayerPoints);
        else if (cbLineEnableInsideRotation->isChecked())
            interact |= Ml(mlRotateLayers);
        cbLineKeyLockClick();
    } else if (page == tsPolyline) {
        const auto* poly = static_cast<const TIEPolylineLayer*>(layer);
        clrPolylineColor->SetSelected(poly->LineColor());
        nbPolylineWidth->setValue(poly->LineWidth());
        FillColourPair(pPolyline.UseFill, pPolyline.FillColor, poly->FillColor());
        cmbPolylineStyle->setCurrentIndex(poly->LineStyle());
        if (rbPolylineEditing->isChecked())
            interact = Ml(mlMoveLayers) | Ml(mlClickCreatePolylineLayers) | Ml(mlEditLayerPoints);
        else if (cbPolylineEnableInsideRotation->isChecked())
            interact |= Ml(mlRotateLayers);
        cbPolylineKeyLockClick();
    } else if (page == tsText) {
        auto* text = static_cast<TIETextLayer*>(layer);
        FillColourPair(pText.UseFill, pText.FillColor, text->FillColor());
        FillColourPair(pText.UseBorder, pText.BorderColor, text->BorderColor());
        nbTextBorderWidth->setValue(text->BorderWidth());
        const TIEFont font = text->Font();
        txtTextFont->setText(
            QStringLiteral("%1 %2pt %3").arg(font.Name).arg(font.Size).arg(FontStylesToString(font.Style, '+')).trimmed());
        clrTextFontColor->SetSelected(font.Color);
        const TIECanvasTextStyling styling = text->TextStyling();
        cbTextStyleBorder->setChecked(styling.BorderWidth > 0);
        if (styling.BorderWidth > 0) {
            nbTextStyleBorderWidth->setValue(styling.BorderWidth);
            clrTextStyleBorderColor->SetSelected(styling.BorderColor);
        }
        // Shown on one line: "|" stands for a line break. Showing a layer never changes it.
        QString shown = text->Text();
        shown.replace(QStringLiteral("\r\n"), QStringLiteral("|")).replace('\n', '|');
        cmbTextTexts->setEditText(shown);
        (text->WordWrap() ? pText.WordWrap : pText.Shrink)->setChecked(true);
        fIESettings->SetTextLastPlacementX(static_cast<int>(text->PosX()));
        fIESettings->SetTextLastPlacementY(static_cast<int>(text->PosY()));
        if (cbTextEnableInsideRotation->isChecked())
            interact |= Ml(mlRotateLayers);
    }
    ImageView1->Tools().SetMouseInteractLayers(interact);
    ImageView1->SetCursorNumber(index == 0 ? 1779 : 1785);
}

void TfrmImageEditor::RefreshLayerToolbars() {
    const TLayerStack& s = ImageView1->Stack();
    const int count = s.LayersCount();
    // Only layers above the background are arranged: with none of them selected there is nothing to act on.
    bool any = false;
    for (int i = 1; i < count; ++i)
        any = any || s.Layers(i)->Selected();
    const bool e = any && !s.Layers(0)->Selected();
    for (QToolButton* b : {btnLayerDelete, btnAlignLayerCenter, btnAlignLayerMiddle, btnAlignLayerLeft,
                           btnAlignLayerRight, btnAlignLayerTop, btnAlignLayerBottom})
        b->setEnabled(e);
    const bool topFree = e && !s.Layers(count - 1)->Selected();
    const bool bottomFree = e && !s.Layers(1)->Selected();
    btnLayerMoveUp->setEnabled(topFree);
    btnLayerMoveToTop->setEnabled(topFree);
    btnLayerMoveDown->setEnabled(bottomFree);
    btnLayerMoveToBottom->setEnabled(bottomFree);
}

void TfrmImageEditor::ChooseSelectButton() {
    ImageView1->SetMouseInteractGeneral(0);
    btnSelect->setChecked(true);
    for (QToolButton* b : {btnLine, btnEllipse, btnRectangle, btnRoundRectangle, btnPolyline, btnBrush, btnErase,
                           btnShape, btnText, btnGrid})
        b->setChecked(false);
    const TIELayer* current = ImageView1->Stack().Layers(ImageView1->Stack().LayersCurrent());
    const bool image = current && current->Kind() == ielkImage;
    btnBrush->setEnabled(image);
    btnErase->setEnabled(image);
    HoldCropLock();
}

void TfrmImageEditor::UpdateEditMenu() {
    if (!fCreateComplete)
        return;
    const QUndoStack& undo = ImageView1->Document().UndoStack();
    QAction* u = mnuUndo;
    QAction* r = mnuRedo;
    u->setEnabled(undo.canUndo());
    u->setText(undo.canUndo() ? tr("Undo ") + undo.undoText() : tr("Undo"));
    r->setEnabled(undo.canRedo());
    r->setText(undo.canRedo() ? tr("Redo ") + undo.redoText() : tr("Redo"));
    // Undo Crop takes back the crop only, so it is offered while the crop is the last step.
    btnCropUndo->setEnabled(CropIsLastStep());
}

void TfrmImageEditor::mnuEditClick() {
    mnuAutoFit->setChecked(ImageView1->AutoStretch() && ImageView1->AutoShrink());
}

void TfrmImageEditor::mnuUndoClick() {
    ImageView1->Document().Undo();
    AfterHistoryStep();
}

void TfrmImageEditor::mnuRedoClick() {
    ImageView1->Document().Redo();
    AfterHistoryStep();
}

void TfrmImageEditor::AfterHistoryStep() {
    ImageView1->Update();
    LayerListView1->Refresh();
    // The panel shows the values the layers have now: an edit made next starts from them, not from
    // the values undone. The brush and the eraser keep their page while they paint; a drawing tool
    // that is on stays on.
    if (btnBrush->isChecked() || btnErase->isChecked())
        return;
    RefreshControls();
    RestartDrawingTool();
}
