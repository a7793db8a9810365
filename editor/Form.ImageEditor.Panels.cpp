// The property pages' handlers: each edit changes the current layer as one undo step and becomes
// the default of its page; layer notifications and selection events keep the pages in step.
#include "Classes.ImageEditorSettings.h"
#include "ColorBox.h"
#include "Form.ImageEditor.h"
#include "ImageView.h"
#include "LayerListView.h"
#include "NumberBox.h"

#include <QCheckBox>
#include <QPushButton>
#include <QComboBox>
#include <QDockWidget>
#include <QRadioButton>
#include <QScopeGuard>

#include <utility>
#include <QTabWidget>
#include <QToolButton>

namespace {

// Returns false for a null layer or any layer that is not a shape, so the cast to a shape layer
// below only runs on shape layers. Otherwise it tells whether the layer's shape is one of those
// listed.
bool IsShapeOf(const TIELayer* l, std::initializer_list<int> shapes) {
    if (!l || l->Kind() != ielkShape)
        return false;
    const int shape = static_cast<const TIEShapeLayer*>(l)->Shape();
    return std::find(shapes.begin(), shapes.end(), shape) != shapes.end();
}

// Null-safe kind test: a null layer matches no kind.
bool IsKind(const TIELayer* l, TIELayerKind kind) { return l && l->Kind() == kind; }

} // namespace

// The layer at the stack's current index. Callers such as EditCurrentLayer, IsKind and IsShapeOf
// allow for it being null.
TIELayer* TfrmImageEditor::CurrentLayer() const {
    const TLayerStack& s = ImageView1->Stack();
    return s.Layers(s.LayersCurrent());
}

// Makes one undoable edit of the current layer, and does nothing when there is none. The state is
// captured before the change runs, so the step pushed afterwards can restore the layer as it was.
// The view is updated before the step is recorded. The series number, normally from NumberSeries,
// goes with the step.
void TfrmImageEditor::EditCurrentLayer(const QString& caption, const std::function<void(TIELayer&)>& change,
                                       int series) {
    TIELayer* layer = CurrentLayer();
    if (!layer)
        return;
    TIEDocument& doc = ImageView1->Document();
    const TLayersState before = doc.Capture();
    change(*layer);
    ImageView1->Update();
    doc.PushStep(caption, before, series);
}

// Gives a new series number whenever the box or the current layer differs from the last call.
// Example: typing 1 then 2 in Width on one layer gives the same number twice. Typing next in
// Height, or on another layer, increments fSeries. The editingFinished handlers set fSeriesBox to
// null, so a later edit in the same box also starts a new series. With no current layer, the null
// QUuid stands for the layer.
int TfrmImageEditor::NumberSeries(QObject* box) {
    // Keystrokes in one box on one layer make one step; another box or layer starts another.
    const TIELayer* layer = CurrentLayer();
    const QUuid guid = layer ? layer->Guid() : QUuid();
    if (box != fSeriesBox || guid != fSeriesLayer) {
        fSeriesBox = box;
        fSeriesLayer = guid;
        ++fSeries;
    }
    return fSeries;
}

// The framed-shape page whose tab is in front. It is null when the line, polyline, text or image
// page is showing.
TFramedShapePage* TfrmImageEditor::ActiveFramedPage() {
    QWidget* tab = pgLayerProperties->currentWidget();
    for (TFramedShapePage* p : {&pArrow, &pRectangle, &pEllipse, &pShape})
        if (p->Tab == tab)
            return p;
    return nullptr;
}

// Stores the arrow size in the setting group chosen by fArrowTag: 0–1, 2–3 or 4–7. Any other tag
// stores nothing. A negative argument leaves that dimension's setting as it is, so one box can
// write its own value alone.
void TfrmImageEditor::WriteArrowSize(int width, int height) {
    TImageEditorSettings& s = *fIESettings;
    const int group = fArrowTag;
    if (group == 0 || group == 1) {
        if (width >= 0)
            s.SetArrowEWWidth(width);
        if (height >= 0)
            s.SetArrowEWHeight(height);
    } else if (group == 2 || group == 3) {
        if (width >= 0)
            s.SetArrowNSWidth(width);
        if (height >= 0)
            s.SetArrowNSHeight(height);
    } else if (group >= 4 && group <= 7) {
        if (width >= 0)
            s.SetArrowNSEWWidth(width);
        if (height >= 0)
            s.SetArrowNSEWHeight(height);
    }
}

// Wires one framed-shape page. The setters its checkboxes and border box write are chosen once, by
// the page's Kind.
void TfrmImageEditor::ConnectFramedShapePage(TFramedShapePage& p) {
    TImageEditorSettings& s = *fIESettings;
    const QString kind = p.Kind;
    // The settings of the page, by kind.
    struct TSettingsOf {
        void (TImageEditorSettings::*UseFill)(bool);
        void (TImageEditorSettings::*UseBorder)(bool);
        void (TImageEditorSettings::*BorderWidth)(std::int32_t);
        void (TImageEditorSettings::*Rotation)(bool);
    };
    // Any Kind other than "Arrow", "Rectangle" or "Ellipse" falls through to the Shape setters.
    const TSettingsOf set =
        kind == "Arrow"       ? TSettingsOf{&TImageEditorSettings::SetArrowUseFillColor, &TImageEditorSettings::SetArrowUseBorder,
                                            &TImageEditorSettings::SetArrowBorderWidth,
                                            &TImageEditorSettings::SetArrowEnableInsideRotation}
        : kind == "Rectangle" ? TSettingsOf{&TImageEditorSettings::SetRectangleUseFillColor,
                                            &TImageEditorSettings::SetRectangleUseBorder,
                                            &TImageEditorSettings::SetRectangleBorderWidth,
                                            &TImageEditorSettings::SetRectangleEnableInsideRotation}
        : kind == "Ellipse"   ? TSettingsOf{&TImageEditorSettings::SetEllipseUseFillColor,
                                            &TImageEditorSettings::SetEllipseUseBorder,
                                            &TImageEditorSettings::SetEllipseBorderWidth,
                                            &TImageEditorSettings::SetEllipseEnableInsideRotation}
                              : TSettingsOf{&TImageEditorSettings::SetShapeUseFillColor, &TImageEditorSettings::SetShapeUseBorder,
                                            &TImageEditorSettings::SetShapeBorderWidth,
                                            &TImageEditorSettings::SetShapeEnableInsideRotation};
    // The lambdas capture the page by pointer and the settings object by reference. Both must
    // outlive the connections.
    TFramedShapePage* page = &p;
    // Fill and border boxes. A refresh that shows a selected layer writes no setting: only the
    // user's own choice becomes the next default.
    connect(p.UseFill, &QCheckBox::toggled, this, [this, page, set, &s](bool on) {
        // The colour box follows the checkbox even during a guarded refresh, so a shown layer's
        // state enables or disables it too. Turning fill off sets the layer's fill to clNone.
        page->FillColor->setEnabled(on);
        if (Guarded())
            return;
        (s.*set.UseFill)(on);
        EditCurrentLayer(tr("Fill Color"),
                         [&](TIELayer& l) { l.SetFillColor(on ? page->FillColor->Selected() : clNone); });
    });
    connect(p.UseBorder, &QCheckBox::toggled, this, [this, page, set, &s](bool on) {
        // The border width is written together with the colour, so turning the border on uses the
        // width shown in the box.
        page->BorderColor->setEnabled(on);
        page->BorderWidth->setEnabled(on);
        if (Guarded())
            return;
        (s.*set.UseBorder)(on);
        EditCurrentLayer(tr("Border"), [&](TIELayer& l) {
            l.SetBorderColor(on ? page->BorderColor->Selected() : clNone);
            l.SetBorderWidth(page->BorderWidth->value());
        });
    });
    // The fill colour default goes to the page in front, found through ActiveFramedPage, not to
    // the page that owns this box. With no framed page in front, only the layer changes.
    connect(p.FillColor, &TColorBox::Select, this, [this, page] {
        if (Guarded())
            return;
        const TColor c = page->FillColor->Selected();
        if (TFramedShapePage* active = ActiveFramedPage(); active == &pArrow)
            fIESettings->SetArrowFillColor(c);
        else if (active == &pRectangle)
            fIESettings->SetRectangleFillColor(c);
        else if (active == &pEllipse)
            fIESettings->SetEllipseFillColor(c);
        else if (active == &pShape)
            fIESettings->SetShapeFillColor(c);
        EditCurrentLayer(tr("Fill Color"), [c](TIELayer& l) { l.SetFillColor(c); });
    });
    // As with the fill colour: the default follows the page in front, and the layer is edited in
    // any case.
    connect(p.BorderColor, &TColorBox::Select, this, [this, page] {
        if (Guarded())
            return;
        const TColor c = page->BorderColor->Selected();
        if (TFramedShapePage* active = ActiveFramedPage(); active == &pArrow)
            fIESettings->SetArrowBorderColor(c);
        else if (active == &pRectangle)
            fIESettings->SetRectangleBorderColor(c);
        else if (active == &pEllipse)
            fIESettings->SetEllipseBorderColor(c);
        else if (active == &pShape)
            fIESettings->SetShapeBorderColor(c);
        EditCurrentLayer(tr("Border Color"), [c](TIELayer& l) { l.SetBorderColor(c); });
    });
    // Width and height: the layer at every keystroke, one undo step for the keystrokes in one box.
    for (TNumberBox* box : {p.Width, p.Height}) {
        // One loop wires both boxes. The width flag picks the setter and the step caption.
        const bool width = box == p.Width;
        // Each keystroke resizes the layer, but not while a layer is being drawn (fAddingLayer).
        // The series makes one undo step of a run of keystrokes in this box.
        connect(box, &QSpinBox::valueChanged, this, [this, box, width](int value) {
            if (Guarded() || fAddingLayer)
                return;
            EditCurrentLayer(width ? tr("Width") : tr("Height"),
                             [&](TIELayer& l) { width ? l.SetWidth(value) : l.SetHeight(value); }, NumberSeries(box));
        });
        // Leaving the box ends its series and stores a default only if the user typed in it. Arrow
        // sizes go through WriteArrowSize; the other dimension is passed as -1 so it stays. Shape
        // sizes are stored directly. Rectangle and ellipse sizes are not stored.
        connect(box, &QSpinBox::editingFinished, this, [this, page, box, width] {
            fSeriesBox = nullptr;
            if (!TakeUserEdit(box))
                return;
            if (page == &pArrow) {
                if (!Guarded())
                    WriteArrowSize(width ? box->value() : -1, width ? -1 : box->value());
            } else if (page == &pShape) {
                width ? fIESettings->SetShapeWidth(box->value()) : fIESettings->SetShapeHeight(box->value());
            }
        });
    }
    // The width is applied only to a layer the page fits. On the arrow page it is always applied.
    // On the rectangle page only rectangles and round rectangles take it, on the ellipse page only
    // ellipses, and on the shape page any shape layer.
    connect(p.BorderWidth, &QSpinBox::valueChanged, this, [this, page](int value) {
        if (Guarded())
            return;
        const TIELayer* l = CurrentLayer();
        const bool applies = page == &pArrow       ? true
                             : page == &pRectangle ? IsShapeOf(l, {iesRectangle, iesRoundRect})
                             : page == &pEllipse   ? IsShapeOf(l, {iesEllipse})
                                                   : IsKind(l, ielkShape);
        if (applies)
            EditCurrentLayer(tr("Border Width"), [value](TIELayer& layer) { layer.SetBorderWidth(value); },
                             NumberSeries(page->BorderWidth));
    });
    // A page other than the arrow page stores its own border width setting. The arrow page's box
    // instead stores the setting of whichever page is in front, the text page included. With none
    // of these in front, it stores nothing.
    connect(p.BorderWidth, &QSpinBox::editingFinished, this, [this, page, set, &s] {
        fSeriesBox = nullptr;
        if (!TakeUserEdit(page->BorderWidth))
            return;
        const int value = page->BorderWidth->value();
        if (page != &pArrow) {
            (s.*set.BorderWidth)(value);
            return;
        }
        // The arrow box writes the border width of the page in front.
        if (Guarded())
            return;
        if (TFramedShapePage* active = ActiveFramedPage(); active == &pArrow)
            s.SetArrowBorderWidth(value);
        else if (active == &pRectangle)
            s.SetRectangleBorderWidth(value);
        else if (active == &pEllipse)
            s.SetEllipseBorderWidth(value);
        else if (active == &pShape)
            s.SetShapeBorderWidth(value);
        else if (pgLayerProperties->currentWidget() == pText.Tab)
            s.SetTextBorderWidth(value);
    });
    // The setting is stored only for a user change. cbEnableInsideRotationClick runs in either
    // case, so a refresh also applies the shown state.
    connect(p.EnableInsideRotation, &QCheckBox::toggled, this, [this, set, &s](bool on) {
        if (!Guarded())
            (s.*set.Rotation)(on);
        cbEnableInsideRotationClick(on);
    });
}

// Reads the marker and clears it. A box never marked holds no such property, and an invalid
// QVariant reads as false. Each user change is therefore taken once.
bool TfrmImageEditor::TakeUserEdit(QObject* box) {
    const bool edited = box->property("userEdited").toBool();
    box->setProperty("userEdited", false);
    return edited;
}

// Wires every property page. Number boxes are marked first, for all pages at once, then each
// page's own handlers are connected.
void TfrmImageEditor::ConnectPanels() {
    // A number box stores its value as the next default when the user leaves it after changing
    // it; leaving a box that only shows the selected layer's value stores nothing.
    for (TNumberBox* box : pgLayerProperties->findChildren<TNumberBox*>())
        connect(box, &QSpinBox::valueChanged, this, [this, box] {
            if (!Guarded())
                box->setProperty("userEdited", true);
        });
    for (TFramedShapePage* p : {&pArrow, &pRectangle, &pEllipse, &pShape})
        ConnectFramedShapePage(*p);
    TImageEditorSettings& s = *fIESettings;

    // Line and polyline pages: each control edits layers of its page's kind only; its setting is
    // written whatever the current layer.
    using S = TImageEditorSettings;
    // Colour box of the line or polyline page. The default is stored whatever the current layer,
    // but only a layer of the given kind is edited.
    auto kindColour = [this](TColorBox* box, TIELayerKind kind, const QString& caption, void (S::*store)(TColor),
                             void (*apply)(TIELayer&, TColor)) {
        connect(box, &TColorBox::Select, this, [=, this] {
            if (Guarded())
                return;
            const TColor c = box->Selected();
            (fIESettings.get()->*store)(c);
            if (IsKind(CurrentLayer(), kind))
                EditCurrentLayer(caption, [&](TIELayer& l) { apply(l, c); });
        });
    };
    // Number box of a kind-limited page. Keystrokes edit a matching layer in one series. The
    // default is stored only when the user leaves the box after typing in it.
    auto kindNumber = [this](TNumberBox* box, TIELayerKind kind, const QString& caption, void (S::*store)(std::int32_t),
                             void (*apply)(TIELayer&, int)) {
        connect(box, &QSpinBox::valueChanged, this, [=, this](int value) {
            if (!Guarded() && IsKind(CurrentLayer(), kind))
                EditCurrentLayer(caption, [&](TIELayer& l) { apply(l, value); }, NumberSeries(box));
        });
        connect(box, &QSpinBox::editingFinished, this, [=, this] {
            fSeriesBox = nullptr;
            if (TakeUserEdit(box))
                (fIESettings.get()->*store)(box->value());
        });
    };
    // The colour box follows the checkbox even when guarded. Turning fill off sets a matching
    // layer's fill to clNone.
    auto kindFill = [this](QCheckBox* use, TColorBox* box, TIELayerKind kind, const QString& caption,
                           void (S::*store)(bool)) {
        connect(use, &QCheckBox::toggled, this, [=, this](bool on) {
            box->setEnabled(on);
            if (Guarded())
                return;
            (fIESettings.get()->*store)(on);
            if (IsKind(CurrentLayer(), kind))
                EditCurrentLayer(caption, [&](TIELayer& l) { l.SetFillColor(on ? box->Selected() : clNone); });
        });
    };
    // QComboBox::activated is emitted only for the user's choice, not for indices set in code. The
    // stored setting is the index itself.
    auto kindChoice = [this](QComboBox* combo, TIELayerKind kind, const QString& caption,
                             void (S::*store)(std::int32_t), void (*apply)(TIELayer&, int)) {
        connect(combo, &QComboBox::activated, this, [=, this](int index) {
            if (Guarded())
                return;
            (fIESettings.get()->*store)(index);
            if (IsKind(CurrentLayer(), kind))
                EditCurrentLayer(caption, [&](TIELayer& l) { apply(l, index); });
        });
    };
    // The rotation checkbox is enabled only while Resizing is checked. The setting stores whether
    // Editing is checked. These handlers run on clicks only and have no guard.
    auto editingOrResizing = [this](QRadioButton* resizing, QRadioButton* editing, QCheckBox* rotation,
                                    void (S::*store)(bool)) {
        for (QRadioButton* r : {resizing, editing})
            connect(r, &QRadioButton::clicked, this, [=, this] {
                rotation->setEnabled(resizing->isChecked());
                (fIESettings.get()->*store)(editing->isChecked());
                RefreshControls();
            });
    };
    // Same pattern as the framed pages: the setting is stored only when not guarded, and the
    // rotation is applied in either case.
    auto rotationBox = [this](QCheckBox* box, void (S::*store)(bool)) {
        connect(box, &QCheckBox::toggled, this, [=, this](bool on) {
            if (!Guarded())
                (fIESettings.get()->*store)(on);
            cbEnableInsideRotationClick(on);
        });
    };
    // A line's colour is its border colour; its width, below, is its border width.
    const auto lineColour = [](TIELayer& l, TColor c) { l.SetBorderColor(c); };
    const auto shapeFill = [](TIELayer& l, TColor c) { l.SetFillColor(c); };
    const auto lineWidth = [](TIELayer& l, int v) { l.SetBorderWidth(v); };
    // Reached only through kindChoice, which has already checked the kind, so a layer that is not
    // a line is a polyline here.
    const auto lineStyle = [](TIELayer& l, int v) {
        if (l.Kind() == ielkLine)
            static_cast<TIELineLayer&>(l).SetLineStyle(static_cast<TIEGPPenStyle>(v));
        else
            static_cast<TIEPolylineLayer&>(l).SetLineStyle(static_cast<TIEGPPenStyle>(v));
    };
    // Line page wiring. Each control edits only a current line layer.
    kindColour(pLine.LineColor, ielkLine, tr("Line Color"), &S::SetLineColor, lineColour);
    kindNumber(pLine.LineWidth, ielkLine, tr("Line Width"), &S::SetLineWidth, lineWidth);
    // "Start Shape:" is the layer's end shape, "End Shape:" its start shape.
    kindChoice(pLine.StartShape, ielkLine, tr("Start Shape"), &S::SetLineStartShapeIndex, [](TIELayer& l, int v) {
        static_cast<TIELineLayer&>(l).SetEndShape(static_cast<TIELineEndShape>(v));
    });
    kindChoice(pLine.EndShape, ielkLine, tr("End Shape"), &S::SetLineEndShapeIndex, [](TIELayer& l, int v) {
        static_cast<TIELineLayer&>(l).SetStartShape(static_cast<TIELineEndShape>(v));
    });
    kindFill(pLine.UseShapeFill, pLine.ShapeFillColor, ielkLine, tr("Shape Fill Color"), &S::SetLineShapeUseFillColor);
    kindColour(pLine.ShapeFillColor, ielkLine, tr("Shape Fill Color"), &S::SetLineShapeFillColor, shapeFill);
    kindNumber(pLine.ShapeSize, ielkLine, tr("Shape Size"), &S::SetLineShapeSize,
               [](TIELayer& l, int v) { static_cast<TIELineLayer&>(l).SetShapeSize(v); });
    kindChoice(pLine.LineStyle, ielkLine, tr("Line Style"), &S::SetLineStyleIndex, lineStyle);
    editingOrResizing(pLine.Resizing, pLine.Editing, pLine.EnableInsideRotation, &S::SetLineEnableEditing);
    rotationBox(pLine.EnableInsideRotation, &S::SetLineEnableInsideRotation);

    // Polyline page wiring. Each control edits only a current polyline layer.
    kindColour(pPolyline.LineColor, ielkPolyline, tr("Line Color"), &S::SetPolylineColor, lineColour);
    kindNumber(pPolyline.LineWidth, ielkPolyline, tr("Line Width"), &S::SetPolylineWidth, lineWidth);
    kindFill(pPolyline.UseFill, pPolyline.FillColor, ielkPolyline, tr("Fill Color"), &S::SetPolylineUseFillColor);
    kindColour(pPolyline.FillColor, ielkPolyline, tr("Fill Color"), &S::SetPolylineFillColor, shapeFill);
    kindChoice(pPolyline.LineStyle, ielkPolyline, tr("Line Style"), &S::SetPolylineStyleIndex, lineStyle);
    // The distance box is enabled only for auto-close index 1. This handler has no guard, so it
    // also stores the setting when the combo is activated by a choice.
    connect(pPolyline.AutoClose, &QComboBox::activated, this, [this, &s](int index) {
        s.SetPolylineAutoClose(index);
        pPolyline.AutoCloseDistance->setEnabled(index == 1);
    });
    // The distance goes straight into the stack's global settings. No undo step is made and no
    // layer is edited. The default is stored only when the user leaves the box.
    connect(pPolyline.AutoCloseDistance, &QSpinBox::valueChanged, this, [this](int value) {
        if (!Guarded())
            ImageView1->Stack().Globals().PolygonAutoCloseDistance = value;
    });
    connect(pPolyline.AutoCloseDistance, &QSpinBox::editingFinished, this, [this, &s] {
        if (TakeUserEdit(pPolyline.AutoCloseDistance))
            s.SetPolylineAutoCloseDistance(pPolyline.AutoCloseDistance->value());
    });
    editingOrResizing(pPolyline.Resizing, pPolyline.Editing, pPolyline.EnableInsideRotation,
                      &S::SetPolylineEnableEditing);
    rotationBox(pPolyline.EnableInsideRotation, &S::SetPolylineEnableInsideRotation);

    // Text page: background, border and letter outline.
    connect(pText.UseFill, &QCheckBox::toggled, this, [this, &s](bool on) {
        // Unlike the kind-limited handlers, the text page's fill and border handlers edit the
        // current layer whatever its kind.
        pText.FillColor->setEnabled(on);
        if (Guarded())
            return;
        s.SetTextUseFillColor(on);
        EditCurrentLayer(tr("Background Fill Color"),
                         [&](TIELayer& l) { l.SetFillColor(on ? pText.FillColor->Selected() : clNone); });
    });
    connect(pText.UseBorder, &QCheckBox::toggled, this, [this, &s](bool on) {
        pText.BorderColor->setEnabled(on);
        pText.BorderWidth->setEnabled(on);
        if (Guarded())
            return;
        s.SetTextUseBorder(on);
        // As on the framed pages, the border width is written together with the colour.
        EditCurrentLayer(tr("Background Border"), [&](TIELayer& l) {
            l.SetBorderColor(on ? pText.BorderColor->Selected() : clNone);
            l.SetBorderWidth(pText.BorderWidth->value());
        });
    });
    // The default is stored only while the text page is in front. The layer is edited in any case.
    connect(pText.FillColor, &TColorBox::Select, this, [this, &s] {
        if (Guarded())
            return;
        const TColor c = pText.FillColor->Selected();
        if (pgLayerProperties->currentWidget() == pText.Tab)
            s.SetTextFillColor(c);
        EditCurrentLayer(tr("Background Fill Color"), [c](TIELayer& l) { l.SetFillColor(c); });
    });
    // The same rule as the background fill colour applies to the border colour.
    connect(pText.BorderColor, &TColorBox::Select, this, [this, &s] {
        if (Guarded())
            return;
        const TColor c = pText.BorderColor->Selected();
        if (pgLayerProperties->currentWidget() == pText.Tab)
            s.SetTextBorderColor(c);
        EditCurrentLayer(tr("Background Border"), [c](TIELayer& l) { l.SetBorderColor(c); });
    });
    // The background border width edits only text layers. It is stored when the user leaves the
    // box.
    kindNumber(pText.BorderWidth, ielkText, tr("Border Width"), &S::SetTextBorderWidth, lineWidth);
    // Builds the change for the letter outline. The styling is copied, its colour taken from the
    // box, and its width set to 0 when the outline is off. The copy is then written back.
    auto styling = [this](bool on) {
        return [this, on](TIELayer& l) {
            TIECanvasTextStyling t = l.TextStyling();
            t.BorderColor = pText.StyleBorderColor->Selected();
            t.BorderWidth = on ? pText.StyleBorderWidth->value() : 0;
            l.SetTextStyling(t);
        };
    };
    // The outline boxes follow the checkbox even when guarded. A text layer is edited only if one
    // is current.
    connect(pText.UseStyleBorder, &QCheckBox::toggled, this, [this, &s, styling](bool on) {
        pText.StyleBorderColor->setEnabled(on);
        pText.StyleBorderWidth->setEnabled(on);
        if (Guarded())
            return;
        s.SetTextStyleUseBorder(on);
        if (IsKind(CurrentLayer(), ielkText))
            EditCurrentLayer(tr("Text Border"), styling(on));
    });
    connect(pText.StyleBorderColor, &TColorBox::Select, this, [this, &s, styling] {
        // A choice made while no text layer is current is not stored.
        if (Guarded() || !IsKind(CurrentLayer(), ielkText))
            return;
        s.SetTextStyleBorderColor(pText.StyleBorderColor->Selected());
        EditCurrentLayer(tr("Text Border Color"), styling(pText.UseStyleBorder->isChecked()));
    });
    // Keystrokes in the outline width box make one series. The default is stored on leaving the
    // box, below.
    connect(pText.StyleBorderWidth, &QSpinBox::valueChanged, this, [this, styling] {
        if (!Guarded() && IsKind(CurrentLayer(), ielkText))
            EditCurrentLayer(tr("Text Border Width"), styling(pText.UseStyleBorder->isChecked()),
                             NumberSeries(pText.StyleBorderWidth));
    });
    connect(pText.StyleBorderWidth, &QSpinBox::editingFinished, this, [this, &s] {
        fSeriesBox = nullptr;
        if (TakeUserEdit(pText.StyleBorderWidth))
            s.SetTextStyleBorderWidth(pText.StyleBorderWidth->value());
    });
    // Checking one radio button toggles both: the one unchecked reports false and returns.
    // Example: with Shrink checked, clicking WordWrap makes Shrink return at once. WordWrap then
    // stores wrap as true and sets it on a current text layer.
    for (QRadioButton* r : {pText.Shrink, pText.WordWrap})
        connect(r, &QRadioButton::toggled, this, [this, r, &s](bool on) {
            if (!on)
                return; // the other button of the pair reports the choice
            const bool wrap = r == pText.WordWrap;
            if (Guarded())
                return;
            s.SetTextWrap(wrap);
            if (IsKind(CurrentLayer(), ielkText))
                EditCurrentLayer(wrap ? tr("Word Wrap") : tr("Text Shrink"),
                                 [wrap](TIELayer& l) { static_cast<TIETextLayer&>(l).SetWordWrap(wrap); });
        });
    rotationBox(pText.EnableInsideRotation, &S::SetTextEnableInsideRotation);

    // The view and the layer list.
    connect(ImageView1, &TImageView::NewLayer, this,
            [this](int index, TIELayerKind kind) { ImageView1NewLayer(index, kind); });
    connect(ImageView1, &TImageView::LayerNotify, this, &TfrmImageEditor::ImageView1LayerNotify);
    // Records whether the document had unsaved changes before the press. DrawingAbandoned uses
    // this to restore that state.
    connect(ImageView1, &TImageView::PressStarting, this,
            [this] { fChangedBeforeDrawing = btnApply->isEnabled(); }); // as a drag taken back leaves it
    connect(ImageView1, &TImageView::DrawingAbandoned, this, [this] {
        // Nothing was added or moved: unchanged if it was unchanged before. The tool stays on, its
        // page too.
        KeepUnchangedIfItWas();
        // A drawing tool stays on with its page as when it was chosen: the boxes showed the size of
        // the layer being drawn, and there is none now.
        if (!fAddingLayer)
            RefreshControls();
        else
            RestartDrawingTool();
    });
    // Layer selection from the view and from the layer list keep the pages and the properties
    // title in step.
    connect(ImageView1, &TImageView::LayerSelectionChange, this, &TfrmImageEditor::ImageView1LayerSelectionChange);
    connect(LayerListView1, &TLayerListView::SelectionChanging, this, &TfrmImageEditor::LayerListView1SelectionChanging);
    connect(LayerListView1, &TLayerListView::SelectionChanged, this, &TfrmImageEditor::LayerListView1SelectionChanged);
}

// Re-disables Apply and Save only if they were disabled before the drawing began. An earlier
// unsaved change keeps them on.
void TfrmImageEditor::KeepUnchangedIfItWas() {
    if (fChangedBeforeDrawing)
        return;
    btnApply->setEnabled(false);
    mnuSave->setEnabled(false);
    UpdateEditMenu();
}

// Index 0 and below are ignored, so the background layer never drives the pages.
void TfrmImageEditor::ImageView1LayerNotify(int LayerIndex, int Event) {
    if (LayerIndex <= 0)
        return;
    // This is recorded before the event filter below, which drops ielBeginCreating.
    if (Event == ielBeginCreating)
        fChangedBeforeDrawing = btnApply->isEnabled(); // as an abandoned drawing leaves the document
    switch (Event) {
    case ielResized:
    case ielMoving:
    case ielResizing:
    case ielEdited:
    case ielCreating:
    case ielCreated:
    case ielArranged:
    case ielEditedProps:
    case ielTextEditorChange: break;
    default: return;
    }
    // Only the listed events reach here. Any other event returns before the layer is looked up.
    TIELayer* layer = ImageView1->Stack().Layers(LayerIndex);
    if (!layer)
        return;
    // UpdateEditedSettings reads the page controls, not the layer. The controls are therefore
    // refreshed first, so they hold this layer's values.
    if (Event == ielEditedProps) {
        RefreshControls();
        UpdateEditedSettings(*layer);
        return;
    }
    if (Event == ielArranged) {
        RefreshLayerToolbars();
        return;
    }
    // A finished ellipse or rectangle switches to the select tool, except in draw mode 1. No sizes
    // are shown for it.
    if (Event == ielCreated && IsShapeOf(layer, {iesEllipse, iesRectangle, iesRoundRect}) &&
        fIESettings->GetEllipseRectangleDrawMode() != 1) {
        acSelectExecute();
        return;
    }
    QWidget* tab = pgLayerProperties->currentWidget();
    const bool resized = Event == ielResized;
    // The signal blocker keeps the shown size from reaching the valueChanged handlers. No undo
    // step or userEdited marker results from it.
    auto showSize = [&](TFramedShapePage& p) {
        const QSignalBlocker a(p.Width), b(p.Height);
        p.Width->setValue(layer->IntWidth());
        p.Height->setValue(layer->IntHeight());
    };
    // Which sizes are shown, and which are stored, depends on the page in front. Arrow, shape and
    // image sizes become defaults only on ielResized. Rectangle and ellipse sizes are only shown.
    if (tab == pArrow.Tab) {
        showSize(pArrow);
        if (resized)
            WriteArrowSize(pArrow.Width->value(), pArrow.Height->value());
    } else if (tab == pRectangle.Tab || tab == pEllipse.Tab) {
        showSize(tab == pRectangle.Tab ? pRectangle : pEllipse);
    } else if (tab == pShape.Tab) {
        showSize(pShape);
        if (resized) {
            fIESettings->SetShapeWidth(pShape.Width->value());
            fIESettings->SetShapeHeight(pShape.Height->value());
        }
    } else if (tab == tsImage) {
        fImageWidth = layer->IntWidth();
        fImageHeight = layer->IntHeight();
        if (resized) {
            fIESettings->SetImageWidth(fImageWidth);
            fIESettings->SetImageHeight(fImageHeight);
        }
    } else if (tab == pText.Tab && layer->Kind() == ielkText) {
        auto* text = static_cast<TIETextLayer*>(layer);
        if (Event == ielEdited) {
            // The view has already made each typed "|" a line break, in the edit's own step;
            // showing the result is no edit of the layer.
            QString shown = text->Text();
            // fUpdating is set for the length of the update. The scope guard puts the previous
            // value back when it leaves scope, whatever the value was.
            const bool updating = std::exchange(fUpdating, true);
            const auto restore = qScopeGuard([this, updating] { fUpdating = updating; });
            // "\r\n" is replaced before "\n", so a Windows line break becomes one "|". Example:
            // "a\r\nb" shows as "a|b"; the other order would give "a\r|b".
            pText.Texts->setEditText(shown.replace(QStringLiteral("\r\n"), QStringLiteral("|")).replace('\n', '|'));
        }
        if (Event == ielMoving || Event == ielEdited) {
            // The position is truncated to whole pixels for the stored placement.
            fIESettings->SetTextLastPlacementX(static_cast<int>(text->PosX()));
            fIESettings->SetTextLastPlacementY(static_cast<int>(text->PosY()));
        }
    }
}

// Copies the page controls' values, not the layer's, into the defaults for the layer's kind. Angle
// layers store nothing.
void TfrmImageEditor::UpdateEditedSettings(TIELayer& layer) {
    TImageEditorSettings& s = *fIESettings;
    switch (layer.Kind()) {
    case ielkImage:
        s.SetImageWidth(layer.IntWidth());
        s.SetImageHeight(layer.IntHeight());
        break;
    case ielkShape: {
        const TFramedShapePage& p = *FramedPageOf(static_cast<TIEShapeLayer&>(layer).Shape());
        const bool fill = p.UseFill->isChecked(), border = p.UseBorder->isChecked();
        const TColor fc = p.FillColor->Selected(), bc = p.BorderColor->Selected();
        const int bw = p.BorderWidth->value();
        const bool rot = p.EnableInsideRotation->isChecked();
        // Any framed page other than ellipse, rectangle or shape is stored as the arrow defaults.
        // Only the shape page stores width and height here.
        if (&p == &pEllipse) {
            s.SetEllipseUseBorder(border), s.SetEllipseBorderColor(bc), s.SetEllipseBorderWidth(bw);
            s.SetEllipseUseFillColor(fill), s.SetEllipseFillColor(fc), s.SetEllipseEnableInsideRotation(rot);
        } else if (&p == &pRectangle) {
            s.SetRectangleUseBorder(border), s.SetRectangleBorderColor(bc), s.SetRectangleBorderWidth(bw);
            s.SetRectangleUseFillColor(fill), s.SetRectangleFillColor(fc), s.SetRectangleEnableInsideRotation(rot);
        } else if (&p == &pShape) {
            s.SetShapeWidth(p.Width->value()), s.SetShapeHeight(p.Height->value());
            s.SetShapeUseBorder(border), s.SetShapeBorderColor(bc), s.SetShapeBorderWidth(bw);
            s.SetShapeUseFillColor(fill), s.SetShapeFillColor(fc), s.SetShapeEnableInsideRotation(rot);
        } else {
            s.SetArrowUseFillColor(fill), s.SetArrowFillColor(fc), s.SetArrowUseBorder(border);
            s.SetArrowBorderColor(bc), s.SetArrowBorderWidth(bw), s.SetArrowEnableInsideRotation(rot);
        }
        break;
    }
    case ielkLine:
        s.SetLineColor(pLine.LineColor->Selected());
        s.SetLineWidth(pLine.LineWidth->value());
        s.SetLineEnableEditing(pLine.Editing->isChecked());
        s.SetLineEnableInsideRotation(pLine.EnableInsideRotation->isChecked());
        s.SetLineStartShapeIndex(pLine.StartShape->currentIndex());
        s.SetLineEndShapeIndex(pLine.EndShape->currentIndex());
        s.SetLineShapeUseFillColor(pLine.UseShapeFill->isChecked());
        s.SetLineShapeFillColor(pLine.ShapeFillColor->Selected());
        s.SetLineShapeSize(pLine.ShapeSize->value());
        s.SetLineStyleIndex(pLine.LineStyle->currentIndex());
        break;
    case ielkPolyline:
        s.SetPolylineColor(pPolyline.LineColor->Selected());
        s.SetPolylineWidth(pPolyline.LineWidth->value());
        s.SetPolylineEnableEditing(pPolyline.Editing->isChecked());
        s.SetPolylineEnableInsideRotation(pPolyline.EnableInsideRotation->isChecked());
        s.SetPolylineAutoClose(pPolyline.AutoClose->currentIndex());
        s.SetPolylineAutoCloseDistance(pPolyline.AutoCloseDistance->value());
        s.SetPolylineUseFillColor(pPolyline.UseFill->isChecked());
        s.SetPolylineFillColor(pPolyline.FillColor->Selected());
        s.SetPolylineStyleIndex(pPolyline.LineStyle->currentIndex());
        break;
    case ielkText: {
        // CreateFont takes the current text layer's font, falling back to the stored default.
        s.SetTextFont(CreateFont());
        s.SetTextStyleUseBorder(pText.UseStyleBorder->isChecked());
        s.SetTextStyleBorderWidth(pText.StyleBorderWidth->value());
        s.SetTextStyleBorderColor(pText.StyleBorderColor->Selected());
        s.SetTextUseFillColor(pText.UseFill->isChecked());
        s.SetTextFillColor(pText.FillColor->Selected());
        s.SetTextUseBorder(pText.UseBorder->isChecked());
        s.SetTextBorderColor(pText.BorderColor->Selected());
        s.SetTextBorderWidth(pText.BorderWidth->value());
        break;
    }
    case ielkAngle: break;
    }
}

// Converts the current text layer's font into the settings' font type field by field. When no text
// layer is current, the stored default font is returned unchanged.
TJsonIEFont TfrmImageEditor::CreateFont() {
    const TIELayer* current = CurrentLayer();
    if (!IsKind(current, ielkText))
        return fIESettings->GetTextFont();
    const TIEFont font = static_cast<const TIETextLayer*>(current)->Font();
    TJsonIEFont f;
    f.Name = font.Name;
    f.Size = font.Size;
    f.SetStyle(font.Style);
    f.SetCharset(font.Charset);
    f.Color = font.Color;
    return f;
}

// No refresh while loading, while a layer is being drawn, or when no layer is current.
void TfrmImageEditor::ImageView1LayerSelectionChange() {
    if (fLoading || fAddingLayer || !CurrentLayer())
        return;
    RefreshControls();
}

// Picking in the layer list ends drawing mode. After that, selection changes and the width and
// height boxes are no longer skipped for fAddingLayer.
void TfrmImageEditor::LayerListView1SelectionChanging() { fAddingLayer = false; }

void TfrmImageEditor::LayerListView1SelectionChanged() {
    // The title shows the current layer's index in the stack, the background being 0.
    dkpLayerProperties->setWindowTitle(tr("Layer %1 Basic Properties").arg(ImageView1->Stack().LayersCurrent()));
}
