// View and workspace preferences: rulers, fitting, grips, colour groups, crop ratio, draw mode,
// the panel layout, the home page and the About box.
#include "ColorBox.h"
#include "Classes.ImageEditorSettings.h"
#include "Form.AboutImageEditor.h"
#include "Form.ImageEditor.h"
#include "ImageView.h"
#include "Prompt.Confirm.h"
#include "Prompt.ShowMessage.h"
#include "Shell.h"
#include "VersionInfo.h"

#include <QAction>
#include <QMenu>
#include <QProgressBar>
#include <QDockWidget>
#include <QLabel>
#include <QMenu>
#include <QSaveFile>
#include <QSlider>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

void TfrmImageEditor::mnuShowRulersClick() {
    const bool on = mnuShowRulers->isChecked();
    fIESettings->SetShowRulers(on);
    // Each ruler is one bit, shifted by its direction value; on sets both the horizontal and
    // vertical bits, off passes 0 and hides both.
    ImageView1->SetShowRulers(on ? (1u << rdHorizontal) | (1u << rdVertical) : 0);
}

void TfrmImageEditor::mnuUnitsClick(int index) {
    fUnitItems.value(index)->setChecked(true);
    // The menu position maps to the view's units code: 1 stays 1, 2 gives 5, 3 gives 4, and 0 or
    // any other position gives 0. The same code goes to the view and to the settings.
    const int units = index == 1 ? 1 : index == 2 ? 5 : index == 3 ? 4 : 0;
    ImageView1->SetUnits(units);
    fIESettings->SetRulerUnits(units);
}

void TfrmImageEditor::mnuAutoFitClick() {
    const bool on = mnuAutoFit->isChecked();
    fIESettings->SetAutoFit(on);
    // One setting drives both stretching and shrinking, so the two never differ. The viewport
    // repaint shows the new fit at once.
    ImageView1->SetAutoStretch(on);
    ImageView1->SetAutoShrink(on);
    ImageView1->viewport()->update();
}

void TfrmImageEditor::ZoomImagetoActualSize1Click() { ImageView1->SetZoom(100); }

void TfrmImageEditor::trkGripSizeChange() {
    const int size = trkGripSize->value();
    lblGripSize->setText(tr("Grip Size: %1").arg(size));
    ImageView1->SetLayersGripStyle(Qt::black, QColor(255, 255, 186), Qt::SolidPattern, size, 1);
    // The crop tool's grips are twice the layer grips, so a slider value of 10 gives crop grips of
    // 20.
    ImageView1->CropTool().SetGripSize(size * 2);
    ImageView1->viewport()->update();
}

// The buttons step the slider by one and clamp it to 5..25. Pressing down at 5 leaves it at 5.
void TfrmImageEditor::btnGripSizeDownClick() { trkGripSize->setValue(std::max(trkGripSize->value() - 1, 5)); }
void TfrmImageEditor::btnGripSizeUpClick() { trkGripSize->setValue(std::min(trkGripSize->value() + 1, 25)); }

void TfrmImageEditor::Colors1Click() {
    fColorItems[0]->setChecked(fIESettings->GetColorsStandard());
    fColorItems[1]->setChecked(fIESettings->GetColorsExtended());
    fColorItems[2]->setChecked(fIESettings->GetColorsSystem());
}

void TfrmImageEditor::mnuColorsClick(int tag) {
    TImageEditorSettings& s = *fIESettings;
    if (tag == 1)
        s.SetColorsExtended(!s.GetColorsExtended());
    else if (tag == 2)
        s.SetColorsSystem(!s.GetColorsSystem());
    else
        s.SetColorsStandard(!s.GetColorsStandard());
    // At least one colour group stays on. If only Extended is on and tag 1 toggles it off,
    // Standard is switched back on.
    if (!s.GetColorsStandard() && !s.GetColorsExtended() && !s.GetColorsSystem())
        s.SetColorsStandard(true);
    // Every registered colour box receives the three groups as they now stand.
    SetAvailableColors();
}

void TfrmImageEditor::SetAvailableColors() {
    TImageEditorSettings& s = *fIESettings;
    for (TColorBox* box : fColourBoxes)
        box->SetGroups(s.GetColorsStandard(), s.GetColorsExtended(), s.GetColorsSystem());
}

void TfrmImageEditor::mnuCropToolAspectRatioClick() {
    const int index = fIESettings->GetCropToolAspectRatioIndex();
    // A stored index outside 1..3 checks item 0, so a bad stored value still leaves one item
    // checked.
    fCropItems[index >= 1 && index <= 3 ? index : 0]->setChecked(true);
}

void TfrmImageEditor::mnuCropClick(int tag) {
    fIESettings->SetCropToolAspectRatioIndex(tag);
    SetCropAspectRatio(tag);
}

void TfrmImageEditor::mnuERDrawModeClick() {
    // Any stored mode other than 1 checks item 0.
    fERDrawModeItems[fIESettings->GetEllipseRectangleDrawMode() == 1 ? 1 : 0]->setChecked(true);
}

void TfrmImageEditor::mnuERDrawMode_SelectClick(int tag) { fIESettings->SetEllipseRectangleDrawMode(tag); }

// The panel layout as a small XML document around the window's saved state.
QByteArray TfrmImageEditor::DockLayout() const {
    QByteArray xml;
    QXmlStreamWriter w(&xml);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("Layout"));
    w.writeAttribute(QStringLiteral("version"), QStringLiteral("1"));
    // The window state is binary, so it is stored as base64 text inside the State element.
    w.writeTextElement(QStringLiteral("State"), QString::fromLatin1(saveState().toBase64()));
    w.writeEndElement();
    w.writeEndDocument();
    return xml;
}

bool TfrmImageEditor::RestoreDockLayout(const QByteArray& layout) {
    QXmlStreamReader r(layout);
    // Entering Layout with continue, rather than skipping it, lets the loop reach its State child.
    // Any other element is skipped with its children. The result is false when there is no State
    // element or the XML stops early.
    while (r.readNextStartElement()) {
        if (r.name() == QLatin1String("Layout"))
            continue;
        if (r.name() == QLatin1String("State"))
            return restoreState(QByteArray::fromBase64(r.readElementText().toLatin1()));
        r.skipCurrentElement();
    }
    return false;
}

void TfrmImageEditor::mnuSaveDesktopLayoutClick() {
    if (TConfirm::Execute(this, tr("Save current layout?"), mtConfirmation, MsgDlgButton(mbYes) | MsgDlgButton(mbCancel)) !=
        mrYes)
        return;
    QSaveFile file(fLayoutPath);
    // QSaveFile replaces the file only when commit succeeds, so a failed write leaves the previous
    // layout file as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(DockLayout()) < 0 || !file.commit()) {
        TShowMessage::Execute(this, tr("The layout could not be saved:\n%1").arg(fLayoutPath), mtError);
        return;
    }
    TShowMessage::Execute(this, tr("Layout saved successfully."), mtInformation, tr("Layout Save"));
}

void TfrmImageEditor::mnuResetLayoutToDefaultClick() {
    if (TConfirm::Execute(this, tr("Reset layout to the default layout?"), mtConfirmation,
                          MsgDlgButton(mbYes) | MsgDlgButton(mbCancel)) != mrYes)
        return;
    // The result is not checked. A default that does not restore leaves the current arrangement,
    // and the resize and the save still follow.
    RestoreDockLayout(fDesktopLayoutDefault);
    // The designed widths for the side panels; the picture takes whatever the window has more.
    const int spare = std::max(0, width() - 237 - 229 - 20);
    // The sizes apply to the docks in list order, so the workspace dock gets the spare width.
    resizeDocks({dkpLayerProperties, dkpLayerWorkspace, dkpImageLayers}, {237, spare, 229}, Qt::Horizontal);
    // The reset arrangement is written to the same layout file as Save Layout, with the same
    // failure handling.
    QSaveFile file(fLayoutPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(DockLayout()) < 0 || !file.commit()) {
        TShowMessage::Execute(this, tr("The layout could not be saved:\n%1").arg(fLayoutPath), mtError);
        return;
    }
    TShowMessage::Execute(this, tr("Layout reset successfully."), mtInformation, tr("Layout Reset"));
}

void TfrmImageEditor::mnuVantrelHomePageClick() { ShellOpen(HomePageAddress()); }

void TfrmImageEditor::mnuAboutClick() { TfrmAboutImageEditor::DisplayModal(this); }
