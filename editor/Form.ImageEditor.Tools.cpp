// The drawing tools (ellipse, rectangle, round rectangle, line, polyline), the stamp tools (eight
// arrows and the shape drop-down), Select, the setup of every new layer, and the key locks.
#include "Classes.ImageEditorSettings.h"
#include "ColorBox.h"
#include "Form.ImageEditor.h"
#include "ImageView.h"
#include "LayerListView.h"
#include "NumberBox.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QMenu>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QToolButton>

namespace {

// The arrow stamps: caption, direction code, shape; the code's group picks the size settings.
struct TArrowStamp {
    const char* Action;
    // Pointer to the form's own QAction field for this stamp, so that one table can both fill the
    // field in BuildToolActions and read it back in BuildToolsMenu.
    QAction* TfrmImageEditor::*Member;
    const char* Caption;
    TIEShape Shape;
};
using F = TfrmImageEditor;
// The index into this table is the arrow code (0 to 7). It must stay in the same order as
// ArrowButtons(). acArrowExecute sizes by index: 0–1 are the horizontal pair, 2–3 the vertical
// pair, 4–7 the diagonals.
const TArrowStamp cArrows[8] = {
    {"acArrowRight", &F::acArrowRight, "Arrow Right", iesArrowRight},
    {"acArrowLeft", &F::acArrowLeft, "Arrow Left", iesArrowLeft},
    {"acArrowUp", &F::acArrowUp, "Arrow Up", iesArrowUp},
    {"acArrowDown", &F::acArrowDown, "Arrow Down", iesArrowDown},
    {"acArrowDownRight", &F::acArrowDownRight, "Arrow Down Right", iesArrowSE},
    {"acArrowDownLeft", &F::acArrowDownLeft, "Arrow Down Left", iesArrowSW},
    {"acArrowUpRight", &F::acArrowUpRight, "Arrow Up Right", iesArrowNE},
    {"acArrowUpLeft", &F::acArrowUpLeft, "Arrow Up Left", iesArrowNW},
};

// The shape drop-down by menu position (3 is the separator).
const TIEShape cMenuShapes[8] = {iesTriangle,
                                 iesDiamond,
                                 iesStar5,
                                 iesTriangle,
                                 iesSpeechBubbleLeftInLong,
                                 iesSpeechBubbleLeftOutLong,
                                 iesSpeechBubbleRightInLong,
                                 iesSpeechBubbleRightOutLong};

} // namespace

// Index i here is arrow code i in cArrows, so the buttons, captions, shapes and Ctrl+1..Ctrl+8
// keys all line up by position.
std::array<QToolButton*, 8> TfrmImageEditor::ArrowButtons() const {
    return {btnArrowRight,     btnArrowLeft,     btnArrowUp,      btnArrowDown,
            btnArrowDownRight, btnArrowDownLeft, btnArrowUpRight, btnArrowUpLeft};
}

// The tool buttons that act as one exclusive group: StartDrawingTool and acSelectExecute check
// exactly one of them and uncheck the rest.
std::array<QToolButton*, 8> TfrmImageEditor::ToolButtons() const {
    return {btnLine, btnEllipse, btnRectangle, btnRoundRectangle, btnSelect, btnPolyline, btnBrush, btnErase};
}

void TfrmImageEditor::BuildToolActions() {
    struct TTool {
        const char* Name;
        QAction* TfrmImageEditor::*Action;
        const char* Caption;
        QToolButton* Button;
        void (TfrmImageEditor::*Handler)();
    };
    const TTool tools[] = {
        {"acEllipse", &F::acEllipse, "Ellipse", btnEllipse, &F::acEllipseExecute},
        {"acRectangle", &F::acRectangle, "Rectangle", btnRectangle, &F::acRectangleExecute},
        {"acRoundRectangle", &F::acRoundRectangle, "Round Rectangle", btnRoundRectangle, &F::acRoundRectangleExecute},
        {"acLine", &F::acLine, "Line", btnLine, &F::acLineExecute},
        {"acPolyline", &F::acPolyline, "Polyline", btnPolyline, &F::acPolylineExecute},
        {"acSelect", &F::acSelect, "Select", btnSelect, &F::acSelectExecute},
    };
    for (const TTool& t : tools) {
        // The QAction is stored into the form field named by the member pointer, then its trigger
        // is routed to the tool's Execute handler.
        this->*t.Action = ButtonAction(t.Name, tr(t.Caption), t.Button);
        connect(this->*t.Action, &QAction::triggered, this, t.Handler);
    }
    btnLine->setToolTip(tr("Line (includes arrow and other endpoints)"));
    const std::array<QToolButton*, 8> arrowButtons = ArrowButtons();
    // The loop index is passed on as the arrow code, e.g. code 4 is "Arrow Down Right" and stamps
    // iesArrowSE.
    for (int code = 0; code < 8; ++code) {
        QToolButton* b = arrowButtons[code];
        b->setText(tr(cArrows[code].Caption));
        b->setToolTip(tr(cArrows[code].Caption));
        // Arrows are one-shot stamps, not modes: Stamp always ends by choosing Select, so a
        // checked state would never be meaningful.
        b->setCheckable(false);
        this->*cArrows[code].Member = ButtonAction(cArrows[code].Action, tr(cArrows[code].Caption), b);
        connect(this->*cArrows[code].Member, &QAction::triggered, this, [this, code] { acArrowExecute(code); });
    }
    // The shape drop-down: the menu's positions count the separator.
    auto* shape = btnShape;
    shape->setCheckable(false);
    QAction* const items[] = {mnuTriangle,       mnuDiamond,        mnuStar5,          mnuCommentLeftIn,
                              mnuCommentLeftOut, mnuCommentRightIn, mnuCommentRightOut};
    // The separator goes in before the first comment item, so it takes menu position 3. Items
    // after it get i + 1, e.g. mnuCommentLeftOut (i = 4) becomes position 5, which indexes
    // cMenuShapes[5], iesSpeechBubbleLeftOutLong.
    pmShapes->insertSeparator(mnuCommentLeftIn);
    for (int i = 0; i < int(std::size(items)); ++i) {
        QAction* item = items[i];
        const int position = i < 3 ? i : i + 1;
        item->setData(position);
        connect(item, &QAction::triggered, this, [this, position] { btnShapeClick(position); });
    }
    acShape = ButtonAction("acShape", tr("Shape"), shape);
    // -1 means "no new choice": btnShapeClick then repeats the shape held in fShapeTag.
    connect(acShape, &QAction::triggered, this, [this] { btnShapeClick(-1); });
    // Key locks and rotation within frame.
    connect(pLine.ShiftLock, &QCheckBox::clicked, this, &TfrmImageEditor::cbLineKeyLockClick);
    // The same handler rebuilds the whole polyline lock mask from all three boxes, so any one of
    // them being clicked is enough.
    for (QCheckBox* c : {pPolyline.ShiftLock, pPolyline.CtrlLock, pPolyline.AltLock})
        connect(c, &QCheckBox::clicked, this, &TfrmImageEditor::cbPolylineKeyLockClick);
    for (TFramedShapePage* p : {&pArrow, &pRectangle, &pEllipse, &pShape})
        connect(p->AltLock, &QCheckBox::clicked, this, [this, p] { cbAltLockClick(*p); });
}

// Puts the editor into "draw a new layer" mode for one tool. It shows only that tool's property
// tab, sets the default shape where the tool has one, disables controls that do not apply while
// drawing, and sets the mouse interaction that creates the layer. The layer itself is set up later
// in ImageView1NewLayer.
void TfrmImageEditor::StartDrawingTool(TDrawTool tool) {
    fAddingLayer = true;
    struct TRow {
        QWidget* Tab;
        const char* Caption;
        QToolButton* Button;
        TIEShape Shape;
        bool SetsShape;
        TNumberBox *ZeroWidth, *ZeroHeight;
        std::vector<QWidget*> Disabled;
        TIEMouseInteractLayers Interact;
    };
    const std::vector<QWidget*> lineControls = {pLine.Resizing, pLine.Editing, pLine.EnableInsideRotation};
    const std::vector<QWidget*> polyControls = {pPolyline.Resizing, pPolyline.Editing, pPolyline.EnableInsideRotation};
    const TRow rows[] = {
        {pEllipse.Tab, "Basic Layer Properties", btnEllipse, iesEllipse, true, pEllipse.Width, pEllipse.Height,
         {pEllipse.EnableInsideRotation}, Ml(mlCreateShapeLayers)},
        {pRectangle.Tab, "Basic Layer Properties", btnRectangle, iesRectangle, true, pRectangle.Width,
         pRectangle.Height, {pRectangle.EnableInsideRotation}, Ml(mlCreateShapeLayers)},
        {pRectangle.Tab, "Basic Layer Properties", btnRoundRectangle, iesRoundRect, true, nullptr, nullptr,
         {pRectangle.EnableInsideRotation}, Ml(mlCreateShapeLayers)},
        {pLine.Tab, "Basic Line Layer Properties", btnLine, iesEllipse, false, nullptr, nullptr, lineControls,
         Ml(mlClickCreateLineLayers)},
        {pPolyline.Tab, "Basic Polyline Properties", btnPolyline, iesEllipse, false, nullptr, nullptr, polyControls,
         Ml(mlClickCreatePolylineLayers)},
    };
    // rows is indexed directly by the tool value, so its order must follow TDrawTool: ellipse,
    // rectangle, round rectangle, line, polyline.
    const TRow& row = rows[tool];
    for (int i = 0; i < pgLayerProperties->count(); ++i)
        pgLayerProperties->setTabVisible(i, false);
    dkpLayerProperties->setWindowTitle(tr(row.Caption));
    const int tab = pgLayerProperties->indexOf(row.Tab);
    pgLayerProperties->setTabVisible(tab, true);
    pgLayerProperties->setCurrentIndex(tab);
    // Only framed shapes set DefaultLayerShape. Line and polyline rows carry iesEllipse just to
    // fill the field, and it is ignored.
    if (row.SetsShape)
        ImageView1->Stack().Globals().DefaultLayerShape = row.Shape;
    {
        // The boxes then show the size of the layer being drawn; no layer is resized by this.
        const QSignalBlocker a(row.ZeroWidth), b(row.ZeroHeight);
        // Round rectangle passes null boxes, so its shared rectangle tab keeps whatever width and
        // height it showed.
        if (row.ZeroWidth)
            row.ZeroWidth->setValue(0);
        if (row.ZeroHeight)
            row.ZeroHeight->setValue(0);
    }
    for (QWidget* w : row.Disabled)
        w->setEnabled(false);
    // Checking only row.Button unchecks every other tool, including Select, Brush and Erase.
    for (QToolButton* b : ToolButtons())
        b->setChecked(b == row.Button);
    // Brush and Erase stay disabled until something re-enables them; nothing in StartDrawingTool
    // turns them back on.
    btnBrush->setEnabled(false);
    btnErase->setEnabled(false);
    ImageView1->SetMouseInteractGeneral(0);
    ImageView1->Tools().SetMouseInteractLayers(row.Interact);
    ImageView1->SetCursorNumber(1783); // crIEPencil
    // Line and polyline apply their key-lock boxes now. Framed shapes get theirs from
    // ApplyTabAltLock when the new layer arrives.
    if (tool == dtLine)
        cbLineKeyLockClick();
    else if (tool == dtPolyline)
        cbPolylineKeyLockClick();
}

// Re-enters the drawing tool whose button is checked, taking the first in this list if several
// are. It returns false when Select or no drawing tool is active, leaving the state untouched.
bool TfrmImageEditor::RestartDrawingTool() {
    const std::pair<QToolButton*, TDrawTool> tools[] = {{btnEllipse, dtEllipse},
                                                        {btnRectangle, dtRectangle},
                                                        {btnRoundRectangle, dtRoundRectangle},
                                                        {btnLine, dtLine},
                                                        {btnPolyline, dtPolyline}};
    for (const auto& [button, tool] : tools)
        if (button->isChecked()) {
            StartDrawingTool(tool);
            return true;
        }
    return false;
}

void TfrmImageEditor::acEllipseExecute() { StartDrawingTool(dtEllipse); }
void TfrmImageEditor::acRectangleExecute() { StartDrawingTool(dtRectangle); }
void TfrmImageEditor::acRoundRectangleExecute() { StartDrawingTool(dtRoundRectangle); }
void TfrmImageEditor::acLineExecute() { StartDrawingTool(dtLine); }
void TfrmImageEditor::acPolylineExecute() { StartDrawingTool(dtPolyline); }

// Adds a layer in one undoable step named caption. The layer state is captured before add() runs
// and pushed as a step afterwards, so undo returns to the state before the layer existed.
void TfrmImageEditor::Stamp(const QString& caption, const std::function<void()>& add) {
    ImageView1->SetMouseInteractGeneral(0);
    fAddingLayer = true;
    // Whatever happens while the layer is added, the tools end in Select with the panels refreshed.
    const auto done = qScopeGuard([this] {
        ChooseSelectButton();
        fAddingLayer = false;
        RefreshControls();
        LayerListView1->Refresh();
    });
    TIEDocument& doc = ImageView1->Document();
    const TLayersState before = doc.Capture();
    add();
    ImageView1->Update();
    doc.PushStep(caption, before);
}

// Stamps a centred shape of the given size. The lambda captures by reference, which works because
// Stamp calls it before returning.
void TfrmImageEditor::StampShape(int shape, const QString& caption, int width, int height, int arrowCode) {
    Stamp(caption, [&] {
        TLayerStack& s = ImageView1->Stack();
        s.LayersAdd(static_cast<TIEShape>(shape), IELayer_Pos_HCenter, IELayer_Pos_VCenter, width, height);
        // Only arrows pass a code of 0 or more. The tag goes to whichever layer is current after
        // LayersAdd. The shape drop-down passes -1 and tags nothing.
        if (arrowCode >= 0)
            s.CurrentLayer()->SetTag(arrowCode);
    });
}

// Codes outside 0..7 are ignored, so cArrows is never indexed out of range.
void TfrmImageEditor::acArrowExecute(int code) {
    if (code < 0 || code > 7)
        return;
    fArrowTag = code;
    TImageEditorSettings& s = *fIESettings;
    // For example, code 3 (Arrow Down) uses the NS width and height, and code 6 (Arrow Up Right)
    // uses the NSEW pair.
    const int width = code <= 1 ? s.GetArrowEWWidth() : code <= 3 ? s.GetArrowNSWidth() : s.GetArrowNSEWWidth();
    const int height = code <= 1 ? s.GetArrowEWHeight() : code <= 3 ? s.GetArrowNSHeight() : s.GetArrowNSEWHeight();
    {
        // The signals are blocked so that filling the boxes from the settings does not resize the
        // selected layer. The stamp then reads the values back from the boxes.
        const QSignalBlocker a(pArrow.Width), b(pArrow.Height);
        pArrow.Width->setValue(width);
        pArrow.Height->setValue(height);
    }
    StampShape(cArrows[code].Shape, tr(cArrows[code].Caption), pArrow.Width->value(), pArrow.Height->value(), code);
}

// position is a menu position (0–2 or 4–7), or -1 to repeat the last shape. Any position outside
// those values is treated like -1.
void TfrmImageEditor::btnShapeClick(int position) {
    auto* button = btnShape;
    if (position >= 0 && position < 8 && position != 3) {
        // The button shows the last chosen shape; a click on it repeats that shape.
        fShapeTag = position;
        for (QAction* a : pmShapes->actions())
            if (a->data().toInt() == position && !a->isSeparator()) {
                button->setIcon(a->icon());
                button->setToolTip(QStringLiteral("%1 (%2)").arg(
                    a->toolTip(), acShape->shortcut().toString(QKeySequence::NativeText)));
                button->setText(a->text());
            }
        button->update();
    }
    // A stored tag outside the valid positions, e.g. -1 before any choice or the separator's 3,
    // falls back to position 0, the triangle.
    if (fShapeTag < 0 || fShapeTag > 7 || fShapeTag == 3)
        fShapeTag = 0;
    fIESettings->SetShapeIndex(fShapeTag);
    QString caption = tr("Shape");
    // The undo caption is the menu text of the chosen item, or "Shape" if no item carries that
    // position.
    for (QAction* a : pmShapes->actions())
        if (!a->isSeparator() && a->data().toInt() == fShapeTag)
            caption = a->text();
    StampShape(cMenuShapes[fShapeTag], caption, pShape.Width->value(), pShape.Height->value(), -1);
}

// Ends any drawing mode. It re-enables the controls that StartDrawingTool disabled and makes
// Select the only checked tool.
void TfrmImageEditor::acSelectExecute() {
    fAddingLayer = false;
    for (QWidget* w : {static_cast<QWidget*>(pLine.Resizing), static_cast<QWidget*>(pLine.Editing),
                       static_cast<QWidget*>(pPolyline.Resizing), static_cast<QWidget*>(pPolyline.Editing),
                       static_cast<QWidget*>(pEllipse.EnableInsideRotation),
                       static_cast<QWidget*>(pRectangle.EnableInsideRotation)})
        w->setEnabled(true);
    // Rotation within frame applies to resizing only.
    pLine.EnableInsideRotation->setEnabled(pLine.Resizing->isChecked());
    pPolyline.EnableInsideRotation->setEnabled(pPolyline.Resizing->isChecked());
    for (QToolButton* b : ToolButtons())
        b->setChecked(b == btnSelect);
    ImageView1->SetMouseInteractGeneral(0);
    ImageView1->SetCursorNumber(1785); // crIECrossSight
    RefreshControls();
}

// Picks the property page whose settings style a new shape layer. Ellipse and both rectangle kinds
// have their own pages; the arrow shapes from iesArrowLeft to iesArrowSE share pArrow; every other
// shape uses pShape.
TFramedShapePage* TfrmImageEditor::FramedPageOf(int shape) {
    if (shape == iesEllipse)
        return &pEllipse;
    if (shape == iesRectangle || shape == iesRoundRect)
        return &pRectangle;
    if (shape >= iesArrowLeft && shape <= iesArrowSE)
        return &pArrow;
    return &pShape;
}

// Runs when the view reports a newly added layer. It copies the current panel settings onto the
// layer (the current layer is used, not LayerIndex) according to its kind, and re-applies that
// kind's key locks.
void TfrmImageEditor::ImageView1NewLayer(int LayerIndex, int LayerKind) {
    (void)LayerIndex;
    TImageView& v = *ImageView1;
    TIELayer* L = CurrentLayer();
    // The lock is cleared first, even when there is no current layer, so a previous tool's lock
    // never carries over.
    v.Tools().SetShiftKeyLock(0);
    if (!L)
        return;
    // The new layer's properties are set up, not edited: no second change notice from the panels.
    const bool updating = fUpdating;
    fUpdating = true;
    const auto restore = qScopeGuard([this, updating] { fUpdating = updating; });
    // An unchecked "use" box gives clNone, e.g. UseFill off gives no fill whatever colour the box
    // shows.
    auto colourOrNone = [](QCheckBox* use, TColorBox* box) { return use->isChecked() ? box->Selected() : clNone; };
    switch (static_cast<TIELayerKind>(LayerKind)) {
    case ielkShape: {
        TFramedShapePage& p = *FramedPageOf(static_cast<TIEShapeLayer*>(L)->Shape());
        L->SetFillColor(colourOrNone(p.UseFill, p.FillColor));
        L->SetBorderColor(colourOrNone(p.UseBorder, p.BorderColor));
        L->SetBorderWidth(p.BorderWidth->value());
        // Ellipse and rectangle pages are skipped: their rotation box is disabled while drawing,
        // so only shape and arrow pages change the rotation interaction here.
        if (&p == &pShape || &p == &pArrow)
            cbEnableInsideRotationClick(p.EnableInsideRotation->isChecked());
        ApplyTabAltLock(p);
        break;
    }
    case ielkLine: {
        auto* line = static_cast<TIELineLayer*>(L);
        line->SetBorderColor(pLine.LineColor->Selected());
        line->SetBorderWidth(pLine.LineWidth->value());
        line->SetFillColor(colourOrNone(pLine.UseShapeFill, pLine.ShapeFillColor));
        // "Start Shape:" is the layer's end shape and "End Shape:" its start shape.
        line->SetEndShape(static_cast<TIELineEndShape>(std::max(0, pLine.StartShape->currentIndex())));
        line->SetStartShape(static_cast<TIELineEndShape>(std::max(0, pLine.EndShape->currentIndex())));
        line->SetShapeSize(pLine.ShapeSize->value());
        // currentIndex() is -1 when a combo box has no selection. std::max turns that into 0, the
        // first enum value.
        line->SetLineStyle(static_cast<TIEGPPenStyle>(std::max(0, pLine.LineStyle->currentIndex())));
        cbLineKeyLockClick();
        break;
    }
    case ielkPolyline: {
        auto* poly = static_cast<TIEPolylineLayer*>(L);
        // The auto-close mode is a view-wide tool setting, set here from the stored setting
        // clamped to the three modes 0–2.
        v.Tools().SetLayersAutoClosePolylines(
            static_cast<TIEAutoCloseMode>(std::clamp(fIESettings->GetPolylineAutoClose(), 0, 2)));
        poly->SetBorderColor(pPolyline.LineColor->Selected());
        poly->SetBorderWidth(pPolyline.LineWidth->value());
        poly->SetFillColor(colourOrNone(pPolyline.UseFill, pPolyline.FillColor));
        poly->SetLineStyle(static_cast<TIEGPPenStyle>(std::max(0, pPolyline.LineStyle->currentIndex())));
        cbPolylineKeyLockClick();
        break;
    }
    case ielkText: {
        auto* text = static_cast<TIETextLayer*>(L);
        TImageEditorSettings& s = *fIESettings;
        text->SetFillColor(colourOrNone(pText.UseFill, pText.FillColor));
        text->SetBorderColor(colourOrNone(pText.UseBorder, pText.BorderColor));
        text->SetBorderWidth(pText.BorderWidth->value());
        const TJsonIEFont& f = s.GetTextFont();
        TIEFont font = text->Font();
        font.Color = f.Color;
        font.Name = f.Name;
        font.Size = f.Size;
        font.Style = f.Style();
        font.Charset = f.Charset();
        text->SetFont(font);
        QString value = fTextLayerText;
        // '|' in the stored text marks a line break, e.g. "Hello|World" becomes two lines joined
        // by "\r\n". The copy in value keeps fTextLayerText itself unchanged.
        text->SetText(value.replace('|', QStringLiteral("\r\n")));
        text->SetBorderShape(iesRoundRect);
        text->SetTextOverflow(ieoShrink);
        text->SetAutoSize(true);
        text->SetReadOnly(false);
        text->SetWordWrap(s.GetTextWrap());
        // The stored alignment is clamped to 0..3, so an out-of-range setting still gives a valid
        // TIEAlignment.
        text->SetAlignment(static_cast<TIEAlignment>(std::clamp(s.GetTextAlignment(), 0, 3)));
        text->SetLayout(ielCenter);
        // Placement uses the layer's size, so it comes after the font, text and auto-size have
        // been set.
        PlaceNewText(*text);
        cbEnableInsideRotationClick(pText.EnableInsideRotation->isChecked());
        break;
    }
    // These kinds get no panel defaults. The queued call makes acSelectExecute run after the
    // current add has returned.
    case ielkImage:
    case ielkAngle:
        // After the add has finished: Select refreshes the panels from the new layer.
        QMetaObject::invokeMethod(this, &TfrmImageEditor::acSelectExecute, Qt::QueuedConnection);
        break;
    }
    ImageView1->viewport()->update();
}

// Places a new text layer by the configured initial placement. Any unlisted value keeps the
// centre.
void TfrmImageEditor::PlaceNewText(TIETextLayer& text) {
    TImageEditorSettings& s = *fIESettings;
    // Y before X.
    const TIELayer* bg = ImageView1->Stack().Layers(0);
    double x = IELayer_Pos_HCenter, y = IELayer_Pos_VCenter;
    switch (s.GetTextInitialPlacement()) {
    case tipTopLeft: y = IELayer_Pos_Top, x = IELayer_Pos_Left; break;
    case tipTopCenter: y = IELayer_Pos_Top, x = IELayer_Pos_HCenter; break;
    case tipTopRight: y = IELayer_Pos_Top, x = IELayer_Pos_Right; break;
    case tipCenterLeft: y = IELayer_Pos_VCenter, x = IELayer_Pos_Left; break;
    case tipCenterRight: y = IELayer_Pos_VCenter, x = IELayer_Pos_Right; break;
    case tipBottomLeft: y = IELayer_Pos_Bottom, x = IELayer_Pos_Left; break;
    case tipBottomCenter: y = IELayer_Pos_Bottom, x = IELayer_Pos_HCenter; break;
    case tipBottomRight: y = IELayer_Pos_Bottom, x = IELayer_Pos_Right; break;
    // The text's right and bottom edges are kept inside the background layer (layer 0). For
    // example, with a background 800 wide, text 200 wide and last X 700, x becomes 600.
    case tipLastPosition:
        // Only the upper bound: a negative last position stays as it was.
        y = std::min<double>(s.GetTextLastPlacementY(), bg->IntHeight() - text.IntHeight());
        x = std::min<double>(s.GetTextLastPlacementX(), bg->IntWidth() - text.IntWidth());
        break;
    default: break;
    }
    text.SetPosY(y);
    text.SetPosX(x);
}

// The whole lock mask is replaced, not merged: Alt (keep aspect ratio) is on or every lock is off.
void TfrmImageEditor::ApplyTabAltLock(const TFramedShapePage& page) {
    ImageView1->Tools().SetShiftKeyLock(page.AltLock->isChecked() ? Lock(iessAlt_MaintainAR) : 0);
}

void TfrmImageEditor::cbAltLockClick(const TFramedShapePage& page) { ApplyTabAltLock(page); }

// As with framed shapes, the Shift line lock replaces the mask rather than adding to it.
void TfrmImageEditor::cbLineKeyLockClick() {
    ImageView1->Tools().SetShiftKeyLock(pLine.ShiftLock->isChecked() ? Lock(iessShift_LineLock) : 0);
}

// The checked boxes are OR-ed together, e.g. Ctrl and Alt checked give DelPoint | Curve with no
// line lock.
void TfrmImageEditor::cbPolylineKeyLockClick() {
    TIEShiftKeyLock locks = 0;
    if (pPolyline.CtrlLock->isChecked())
        locks |= Lock(iessCtrl_DelPoint);
    if (pPolyline.ShiftLock->isChecked())
        locks |= Lock(iessShift_LineLock);
    if (pPolyline.AltLock->isChecked())
        locks |= Lock(iessAlt_Curve);
    ImageView1->Tools().SetShiftKeyLock(locks);
}

// Only the mlRotateLayers bit is changed; every other interaction bit the view already had is
// kept.
void TfrmImageEditor::cbEnableInsideRotationClick(bool checked) {
    TToolController& tools = ImageView1->Tools();
    const TIEMouseInteractLayers current = tools.MouseInteractLayers();
    tools.SetMouseInteractLayers(checked ? current | Ml(mlRotateLayers) : current & ~Ml(mlRotateLayers));
}

// Builds the Tools menu with a single-key shortcut per tool and an Arrows submenu with
// Ctrl+1..Ctrl+8. The keys are also appended to the button hints, so this must run after
// BuildToolActions has created the actions it adds.
void TfrmImageEditor::BuildToolsMenu() {
    // Every tool from the keyboard: a key of its own, shown in the menu and in the button's hint.
    struct TEntry {
        QAction* Action;
        QAbstractButton* Button;
        QKeySequence Key;
    };
    const TEntry entries[] = {
        {acSelect, btnSelect, QKeySequence(Qt::Key_S)},
        {acEllipse, btnEllipse, QKeySequence(Qt::Key_E)},
        {acRectangle, btnRectangle, QKeySequence(Qt::Key_R)},
        {acRoundRectangle, btnRoundRectangle, QKeySequence(Qt::Key_U)},
        {acLine, btnLine, QKeySequence(Qt::Key_L)},
        {acPolyline, btnPolyline, QKeySequence(Qt::Key_P)},
        {acText, btnText, QKeySequence(Qt::Key_T)},
        {acGrid, btnGrid, QKeySequence(Qt::Key_G)},
        {acShape, btnShape, QKeySequence(Qt::Key_H)},
        {acBrush, btnBrush, QKeySequence(Qt::Key_B)},
        {acErase, btnErase, QKeySequence(Qt::Key_X)},
        {acCrop, btnImageCrop, QKeySequence(Qt::Key_C)},
    };
    mnuTools = new QMenu(tr("&Tools"), this);
    // The menu is placed just before the Settings menu, which must already exist in the menu bar.
    menuBar()->insertMenu(mnuSettings->menuAction(), mnuTools);
    // The key text is appended to the button's existing tooltip, so each run adds it again; this
    // is meant to run once per form.
    auto add = [](QMenu* menu, QAction* a, QAbstractButton* b, const QKeySequence& key) {
        a->setShortcut(key);
        a->setIcon(b->icon());
        const QString hint = QStringLiteral("%1 (%2)").arg(b->toolTip(), key.toString(QKeySequence::NativeText));
        b->setToolTip(hint);
        a->setToolTip(hint);
        a->setStatusTip(hint);
        menu->addAction(a);
    };
    const std::array<QToolButton*, 8> arrowButtons = ArrowButtons();
    for (const TEntry& e : entries) {
        add(mnuTools, e.Action, e.Button, e.Key);
        // The Arrows submenu follows directly after the Shape entry. Arrow code n gets Ctrl+(n+1),
        // e.g. code 0 (Arrow Right) is Ctrl+1.
        if (e.Button == btnShape) {
            QMenu* arrows = mnuTools->addMenu(tr("&Arrows"));
            for (int code = 0; code < 8; ++code)
                add(arrows, this->*cArrows[code].Member, arrowButtons[code],
                    QKeySequence(Qt::CTRL | (Qt::Key_1 + code)));
        }
    }
    // Hovering a menu entry shows its hint in the status bar for three seconds.
    connect(mnuTools, &QMenu::hovered, this, [this](QAction* a) { statusBar()->showMessage(a->statusTip(), 3000); });
}
