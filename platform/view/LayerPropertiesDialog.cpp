/*
 * Builds a tabbed editor from one layer's current values and changes the layer only when ApplyTo
 * is called. The constructor asks each page builder for its tab, and the builders keep their
 * editors in fields, so the fields of a page that was not built stay null. ApplyTo reads those
 * fields back. It skips the border and fill group when that page is absent, and it picks the
 * kind's own editors by the layer's kind, so it expects a layer of the kind the dialog was built
 * from. Decimal fields are written only when the user changed them; whole-number fields other than
 * opacity are written every time.
 */
#include "LayerPropertiesDialog.h"

#include "ColorBox.h"
#include "NumberBox.h"
#include "LayerTypes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFontDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Makes a decimal spin box for a layer value. The range and decimals are set before the value, so
// the stored initial value is the clamped, rounded one the box shows: 12.345 with one decimal
// becomes 12.3, and a width of 0.5 becomes the box's low of 1. Either way, an untouched box leaves
// the layer's exact value alone.
QDoubleSpinBox* Number(double value, double low, double high, int decimals = 1, const QString& suffix = {}) {
    auto* box = new QDoubleSpinBox;
    box->setRange(low, high);
    box->setDecimals(decimals);
    box->setSuffix(suffix);
    box->setValue(value);
    box->setProperty("initial", box->value()); // as shown, rounded to the box's decimals
    return box;
}

// Only a value the user changed is written back, so rounding for display never moves a layer.
bool Changed(const QDoubleSpinBox* box) { return box->value() != box->property("initial").toDouble(); }

// Makes a whole-number box; unlike Number it records no initial value, so ApplyTo cannot tell an
// untouched box from an edited one.
TNumberBox* Whole(int value, int low, int high, const QString& suffix = {}) {
    auto* box = new TNumberBox;
    box->setRange(low, high);
    box->setSuffix(suffix);
    box->setValue(value);
    return box;
}

// Makes a drop-down whose item index stands for an enumeration value; an out-of-range current
// index is clamped, so -1 selects the first item and 20 in a list of 17 selects the last.
QComboBox* Choice(const QStringList& items, int current) {
    auto* box = new QComboBox;
    box->addItems(items);
    box->setCurrentIndex(std::clamp(current, 0, static_cast<int>(items.size()) - 1));
    return box;
}

// Caption of the font button: the family and the point size, as in "Arial, 12 pt".
QString FontText(const TIEFont& font) { return QStringLiteral("%1, %2 pt").arg(font.Name).arg(font.Size); }

// ApplyTo casts the chosen index straight to the line-end shape type, so these entries must stay
// in that type's order; the same holds for the pen styles below.
const QStringList cEndShapes = {"None", "Arrow", "Circle", "Diamond", "Arrow 2", "Reverse Arrow", "Bar", "Dot"};
const QStringList cPenStyles = {"Solid", "Dash", "Dot", "Dash Dot", "Dash Dot Dot", "Narrow Dash", "Wide Dash"};

} // namespace

TLayerPropertiesDialog::TLayerPropertiesDialog(const TIELayer& layer, QWidget* parent)
    : QDialog(parent), fKind(layer.Kind()) {
    setWindowTitle(tr("Layer Properties"));
    setMinimumWidth(420);
    auto* tabs = new QTabWidget;
    tabs->addTab(GeneralPage(layer), tr("General"));
    // Pictures get no border and fill tab, and lines and polylines call it a line tab; the doubled
    // ampersand shows a single & instead of marking a keyboard shortcut.
    if (fKind != ielkImage)
        tabs->addTab(FillPage(layer), fKind == ielkLine || fKind == ielkPolyline ? tr("Line && Fill") : tr("Border && Fill"));
    // KindPage returns null for pictures and angles, so they get no tab of their own; the last
    // title is taken by any kind not named before it, such as the polyline.
    if (QWidget* own = KindPage(layer))
        tabs->addTab(own, fKind == ielkShape  ? tr("Shape")
                          : fKind == ielkText ? tr("Text")
                          : fKind == ielkLine ? tr("Line Ends")
                                              : tr("Polyline"));
    tabs->addTab(ShadowPage(layer), tr("Shadow"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    layout->addWidget(buttons);
}

// Fills the tab every kind shares: name, frame, aspect lock, rotation, opacity, visibility and
// lock.
QWidget* TLayerPropertiesDialog::GeneralPage(const TIELayer& layer) {
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    fName = new QLineEdit(layer.Name());
    fName->setObjectName("edtName");
    form->addRow(tr("Name:"), fName);
    fPosX = Number(layer.PosX(), -1e6, 1e6);
    fPosY = Number(layer.PosY(), -1e6, 1e6);
    fWidth = Number(layer.Width(), 1, 1e6);
    fHeight = Number(layer.Height(), 1, 1e6);
    fPosX->setObjectName("nbPosX"), fPosY->setObjectName("nbPosY");
    fWidth->setObjectName("nbWidth"), fHeight->setObjectName("nbHeight");
    form->addRow(tr("Left:"), fPosX);
    form->addRow(tr("Top:"), fPosY);
    form->addRow(tr("Width:"), fWidth);
    form->addRow(tr("Height:"), fHeight);
    fAspectLocked = new QCheckBox(tr("Keep aspect ratio"));
    fAspectLocked->setChecked(layer.AspectRatioLocked());
    form->addRow(QString(), fAspectLocked);
    fRotate = Number(layer.Rotate(), -360, 360, 1, QStringLiteral("°"));
    fRotate->setObjectName("nbRotate");
    form->addRow(tr("Rotation:"), fRotate);
    // Opacity runs from 0 to 1 on the layer and is shown as a whole percent: 0.456 shows as 46.
    fOpacity = Whole(static_cast<int>(std::lround(layer.Opacity() * 100)), 0, 100, QStringLiteral(" %"));
    fOpacity->setObjectName("nbOpacity");
    form->addRow(tr("Opacity:"), fOpacity);
    fVisible = new QCheckBox(tr("Visible"));
    fVisible->setChecked(layer.Visible());
    fLocked = new QCheckBox(tr("Locked"));
    fLocked->setChecked(layer.Locked());
    fLocked->setObjectName("cbLocked");
    form->addRow(QString(), fVisible);
    form->addRow(QString(), fLocked);
    return page;
}

// Makes a check box that says whether a colour is set, and returns through box the colour box it
// enables. clNone means off; the box then shows black, so switching it on starts from black. From
// then on the box's enabled state follows the check box.
QCheckBox* TLayerPropertiesDialog::ColourOnOff(const QString& caption, TColor colour, TColorBox*& box) {
    auto* on = new QCheckBox(caption);
    box = new TColorBox;
    on->setChecked(colour != clNone);
    box->SetSelected(colour != clNone ? colour : clBlack);
    box->setEnabled(on->isChecked());
    connect(on, &QCheckBox::toggled, box, &QWidget::setEnabled);
    return on;
}

// Builds the border (or line) and fill tab; ApplyTo writes this group only when fBorderOn exists,
// which is when this page was built.
QWidget* TLayerPropertiesDialog::FillPage(const TIELayer& layer) {
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    const bool lineLike = fKind == ielkLine || fKind == ielkPolyline;
    fBorderOn = ColourOnOff(lineLike ? tr("Line:") : tr("Border:"), layer.BorderColor(), fBorderColour);
    fBorderOn->setObjectName("cbBorder");
    fBorderColour->setObjectName("clrBorder");
    form->addRow(fBorderOn, fBorderColour);
    fBorderWidth = Whole(layer.BorderWidth(), 0, 200, tr(" px"));
    fBorderWidth->setObjectName("nbBorderWidth");
    form->addRow(lineLike ? tr("Line width:") : tr("Border width:"), fBorderWidth);
    fFillOn = ColourOnOff(tr("Fill:"), layer.FillColor(), fFillColour);
    fFillOn->setObjectName("cbFill");
    fFillColour->setObjectName("clrFill");
    form->addRow(fFillOn, fFillColour);
    // The entries follow the order of the gradient type, since ApplyTo casts the chosen index to
    // it.
    QStringList gradients = {tr("None"), tr("Vertical"), tr("Horizontal"), tr("Forward diagonal"),
                             tr("Backward diagonal"), tr("Vertical bar"), tr("Horizontal bar"), tr("Radial"),
                             tr("Top left"), tr("Top"), tr("Top right"), tr("Left"), tr("Center"), tr("Right"),
                             tr("Bottom left"), tr("Bottom"), tr("Bottom right")};
    fGradient = Choice(gradients, layer.FillGradient());
    fGradient->setObjectName("cmbGradient");
    form->addRow(tr("Gradient:"), fGradient);
    fFillColour2 = new TColorBox;
    fFillColour2->SetSelected(layer.FillColor2());
    form->addRow(tr("Gradient end color:"), fFillColour2);
    return page;
}

// Builds the soft-shadow tab from a copy of the layer's shadow; of its values, only radius and
// offsets sit in decimal boxes that ApplyTo compares with their first shown value.
QWidget* TLayerPropertiesDialog::ShadowPage(const TIELayer& layer) {
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    const TIEVSoftShadow shadow = layer.SoftShadow();
    fShadowOn = new QCheckBox(tr("Soft shadow"));
    fShadowOn->setObjectName("cbShadow");
    fShadowOn->setChecked(shadow.Enabled);
    form->addRow(QString(), fShadowOn);
    fShadowRadius = Number(shadow.Radius, 0, 100);
    fShadowX = Number(shadow.OffsetX, -500, 500);
    fShadowY = Number(shadow.OffsetY, -500, 500);
    fShadowIntensity = Whole(shadow.Intensity, 0, 255);
    fShadowColour = new TColorBox;
    fShadowColour->SetSelected(shadow.ShadowColor);
    fShadowRadius->setObjectName("nbShadowRadius");
    form->addRow(tr("Radius:"), fShadowRadius);
    form->addRow(tr("Offset X:"), fShadowX);
    form->addRow(tr("Offset Y:"), fShadowY);
    form->addRow(tr("Intensity:"), fShadowIntensity);
    form->addRow(tr("Color:"), fShadowColour);
    return page;
}

// Builds the tab for the kind's own properties, or returns null for kinds that have none; each
// cast relies on Kind to name the layer's real type.
QWidget* TLayerPropertiesDialog::KindPage(const TIELayer& layer) {
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    switch (layer.Kind()) {
    case ielkImage:
    // The page is made before the switch, so it is deleted here when no tab is wanted.
    case ielkAngle: delete page; return nullptr;
    case ielkShape: {
        QStringList names;
        // Shape names are listed by index up to cShapeCount, and ApplyTo casts the chosen index
        // back to the shape type.
        for (int i = 0; i < cShapeCount; ++i)
            names << ShapeDisplayName(i);
        fShape = Choice(names, static_cast<const TIEShapeLayer&>(layer).Shape());
        fShape->setObjectName("cmbShape");
        form->addRow(tr("Shape:"), fShape);
        break;
    }
    case ielkLine: {
        const auto& line = static_cast<const TIELineLayer&>(layer);
        fLineStyle = Choice(cPenStyles, line.LineStyle());
        fStartShape = Choice(cEndShapes, line.StartShape());
        fEndShape = Choice(cEndShapes, line.EndShape());
        fShapeSize = Whole(line.ShapeSize(), 1, 500, tr(" px"));
        fEndShape->setObjectName("cmbEndShape");
        form->addRow(tr("Line style:"), fLineStyle);
        form->addRow(tr("Start:"), fStartShape);
        form->addRow(tr("End:"), fEndShape);
        form->addRow(tr("End size:"), fShapeSize);
        break;
    }
    case ielkPolyline: {
        const auto& poly = static_cast<const TIEPolylineLayer&>(layer);
        fLineStyle = Choice(cPenStyles, poly.LineStyle());
        fClosed = new QCheckBox(tr("Closed"));
        fClosed->setObjectName("cbClosed");
        fClosed->setChecked(poly.PolylineClosed());
        form->addRow(tr("Line style:"), fLineStyle);
        form->addRow(QString(), fClosed);
        break;
    }
    case ielkText: {
        const auto& text = static_cast<const TIETextLayer&>(layer);
        fText = new QPlainTextEdit(text.Text());
        fText->setObjectName("memText");
        form->addRow(tr("Text:"), fText);
        // The font is kept in a field and edited through the font dialog; the font colour is kept
        // apart in fFontColour and merged back in ApplyTo.
        fFont = text.Font();
        fFontButton = new QPushButton(FontText(fFont));
        // Opens the font dialog at the current font with its four style flags, and on cancel
        // changes nothing. Qt reports a point size of -1 for a font sized in pixels, so the old
        // size is kept then. The style is rebuilt from these four flags alone.
        connect(fFontButton, &QPushButton::clicked, this, [this] {
            QFont current(fFont.Name, fFont.Size);
            current.setBold(fFont.Style & fsBold);
            current.setItalic(fFont.Style & fsItalic);
            current.setUnderline(fFont.Style & fsUnderline);
            current.setStrikeOut(fFont.Style & fsStrikeOut);
            bool ok = false;
            const QFont chosen = QFontDialog::getFont(&ok, current, this);
            if (!ok)
                return;
            fFont.Name = chosen.family();
            fFont.Size = chosen.pointSize() > 0 ? chosen.pointSize() : fFont.Size;
            fFont.Style = static_cast<std::uint8_t>((chosen.bold() ? fsBold : 0) | (chosen.italic() ? fsItalic : 0) |
                                                    (chosen.underline() ? fsUnderline : 0) |
                                                    (chosen.strikeOut() ? fsStrikeOut : 0));
            fFontButton->setText(FontText(fFont));
        });
        form->addRow(tr("Font:"), fFontButton);
        fFontColour = new TColorBox;
        fFontColour->SetSelected(fFont.Color);
        form->addRow(tr("Font color:"), fFontColour);
        fAlignment = Choice({tr("Left"), tr("Right"), tr("Center"), tr("Justify")}, text.Alignment());
        fLayout = Choice({tr("Top"), tr("Bottom"), tr("Center")}, text.Layout());
        fOverflow = Choice({tr("Truncate"), tr("Shrink"), tr("Hide")}, text.TextOverflow());
        fAlignment->setObjectName("cmbAlignment");
        form->addRow(tr("Alignment:"), fAlignment);
        form->addRow(tr("Vertical layout:"), fLayout);
        form->addRow(tr("Overflow:"), fOverflow);
        fWordWrap = new QCheckBox(tr("Word wrap"));
        fWordWrap->setChecked(text.WordWrap());
        form->addRow(QString(), fWordWrap);
        fHorzMargin = Number(text.HorzMargin(), 0, 1000);
        fVertMargin = Number(text.VertMargin(), 0, 1000);
        form->addRow(tr("Horizontal margin:"), fHorzMargin);
        form->addRow(tr("Vertical margin:"), fVertMargin);
        const TIECanvasTextStyling styling = text.TextStyling();
        // The outline shows as on only when the layer draws one, that is when its border width is
        // above 0; the width box starts at 1 or more even when the outline is off.
        fOutlineOn = ColourOnOff(tr("Text outline:"), styling.BorderWidth > 0 ? styling.BorderColor : clNone,
                                 fOutlineColour);
        fOutlineOn->setObjectName("cbOutline");
        form->addRow(fOutlineOn, fOutlineColour);
        fOutlineWidth = Whole(std::max(1, styling.BorderWidth), 1, 50, tr(" px"));
        form->addRow(tr("Outline width:"), fOutlineWidth);
        break;
    }
    }
    return page;
}

// Writes the plain properties first, then border and fill, the shadow and the kind's own
// properties, and the geometry last.
void TLayerPropertiesDialog::ApplyTo(TIELayer& layer) const {
    layer.SetName(fName->text());
    layer.SetVisible(fVisible->isChecked());
    layer.SetLocked(fLocked->isChecked());
    // Opacity is compared with its rounded shown value, so an untouched box leaves 0.456 as it is
    // instead of writing 0.46.
    if (fOpacity->value() != static_cast<int>(std::lround(layer.Opacity() * 100)))
        layer.SetOpacity(fOpacity->value() / 100.0);
    if (fBorderOn) {
        layer.SetBorderColor(fBorderOn->isChecked() ? fBorderColour->Selected() : clNone);
        layer.SetBorderWidth(fBorderWidth->value());
        layer.SetFillColor(fFillOn->isChecked() ? fFillColour->Selected() : clNone);
        layer.SetFillGradient(static_cast<TIEGDIPlusGradient>(fGradient->currentIndex()));
        layer.SetFillColor2(fFillColour2->Selected());
    }
    // Starts from the layer's own shadow so that a radius and offsets the user left alone keep
    // their exact values.
    TIEVSoftShadow shadow = layer.SoftShadow();
    shadow.Enabled = fShadowOn->isChecked();
    if (Changed(fShadowRadius))
        shadow.Radius = fShadowRadius->value();
    if (Changed(fShadowX))
        shadow.OffsetX = fShadowX->value();
    if (Changed(fShadowY))
        shadow.OffsetY = fShadowY->value();
    shadow.Intensity = fShadowIntensity->value();
    shadow.ShadowColor = fShadowColour->Selected();
    layer.SetSoftShadow(shadow);
    // The kind's editors exist only for the kind the dialog was built from, so this switch expects
    // the same layer kind as the constructor saw.
    switch (layer.Kind()) {
    case ielkImage:
    case ielkAngle: break;
    case ielkShape: static_cast<TIEShapeLayer&>(layer).SetShape(static_cast<TIEShape>(fShape->currentIndex())); break;
    case ielkLine: {
        auto& line = static_cast<TIELineLayer&>(layer);
        line.SetLineStyle(static_cast<TIEGPPenStyle>(fLineStyle->currentIndex()));
        line.SetStartShape(static_cast<TIELineEndShape>(fStartShape->currentIndex()));
        line.SetEndShape(static_cast<TIELineEndShape>(fEndShape->currentIndex()));
        line.SetShapeSize(fShapeSize->value());
        break;
    }
    case ielkPolyline: {
        auto& poly = static_cast<TIEPolylineLayer&>(layer);
        poly.SetLineStyle(static_cast<TIEGPPenStyle>(fLineStyle->currentIndex()));
        poly.SetPolylineClosed(fClosed->isChecked());
        break;
    }
    case ielkText: {
        auto& text = static_cast<TIETextLayer&>(layer);
        text.SetText(fText->toPlainText());
        TIEFont font = fFont;
        font.Color = fFontColour->Selected();
        text.SetFont(font);
        text.SetAlignment(static_cast<TIEAlignment>(fAlignment->currentIndex()));
        text.SetLayout(static_cast<TIELayout>(fLayout->currentIndex()));
        text.SetTextOverflow(static_cast<TIETextOverflow>(fOverflow->currentIndex()));
        text.SetWordWrap(fWordWrap->isChecked());
        if (Changed(fHorzMargin))
            text.SetHorzMargin(fHorzMargin->value());
        if (Changed(fVertMargin))
            text.SetVertMargin(fVertMargin->value());
        // With the outline off, the width is written as 0 and the layer's outline colour is kept.
        TIECanvasTextStyling styling = text.TextStyling();
        styling.BorderWidth = fOutlineOn->isChecked() ? fOutlineWidth->value() : 0;
        if (fOutlineOn->isChecked())
            styling.BorderColor = fOutlineColour->Selected();
        text.SetTextStyling(styling);
        break;
    }
    }
    // Geometry last: a line's or polyline's own setters may recompute its box from its points.
    layer.SetAspectRatioLocked(fAspectLocked->isChecked());
    // When only one coordinate changed, the other comes from the layer as it stands after the
    // setters above.
    if (Changed(fPosX) || Changed(fPosY))
        layer.SetPos(Changed(fPosX) ? fPosX->value() : layer.PosX(), Changed(fPosY) ? fPosY->value() : layer.PosY());
    if (Changed(fWidth))
        layer.SetWidth(fWidth->value());
    if (Changed(fHeight))
        layer.SetHeight(fHeight->value());
    if (Changed(fRotate))
        layer.SetRotate(fRotate->value());
}
