// The Text tool with its prompt and stock texts, the Text tab's text and font controls, and the
// labelled grid.
#include "Classes.ImageEditorSettings.h"
#include "ColorBox.h"
#include "Form.ImageEditor.h"
#include "Form.ImageEditorTextManager.h"
#include "GridDrawing.h"
#include "ImageIO.h"
#include "ImageView.h"
#include "LayerListView.h"
#include "NumberBox.h"
#include "Prompt.TextLayerText.h"
#include "TextItemsFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFontDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>

namespace {

QString LineBreaksOf(QString text) { return text.replace('|', QStringLiteral("\r\n")); }

} // namespace

void TfrmImageEditor::LoadSavedTextItems() {
    TTextItemsFile file;
    fTextItems.clear();
    if (file.Read(fTextItemsPath)) {
        fTextItems = file.NonBlankLines();
    } else if (file.State == TTextItemsFile::tsMissing) {
        // An empty file, so the text manager has one to edit.
        file.Write(fTextItemsPath);
    } else {
        // There, but not readable: it may hold the user's texts, so it is left as it is; saving
        // texts waits until it can be read again.
        statusBar()->showMessage(tr("The saved texts cannot be read (%1: %2); the file is left unchanged.")
                                     .arg(QDir::toNativeSeparators(fTextItemsPath), file.ErrorText));
    }
}

void TfrmImageEditor::ReloadTextItems() {
    TTextItemsFile file;
    if (file.Read(fTextItemsPath))
        fTextItems = file.NonBlankLines();
}

void TfrmImageEditor::ConnectTextAndGrid() {
    acText = ButtonAction("acText", tr("Text"), btnText);
    connect(acText, &QAction::triggered, this, &TfrmImageEditor::acTextExecute);
    acGrid = ButtonAction("acGrid", tr("Grid"), btnGrid);
    connect(acGrid, &QAction::triggered, this, &TfrmImageEditor::acGridExecute);

    connect(pText.Font, &QPushButton::clicked, this, &TfrmImageEditor::btnTextFontClick);
    connect(pText.ManageText, &QPushButton::clicked, this, &TfrmImageEditor::btnTextManageTextClick);
    connect(pText.Texts, &QComboBox::editTextChanged, this, &TfrmImageEditor::cmbTextTextsChange);
    // "|" typed in the view's in-place editor stands for a line break, as in the text box; its
    // line feeds become the carriage return and line feed that the window's texts use.
    ImageView1->SetTypedTextFilter([](QString text) { return LineBreaksOf(text.replace('\n', QStringLiteral("\r\n"))); });
    connect(pText.FontColor, &TColorBox::Select, this, &TfrmImageEditor::clrTextFontColorSelect);

    // Every change on the Grid tab redraws the current grid at once.
    TImageEditorSettings& s = *fIESettings;
    auto* cells = cmbGridRowsColumns;
    auto* rows = cmbGridRowHeadings;
    auto* columns = cmbGridColumnHeadings;
    auto* width = nbGridLineWidth;
    connect(cells, &QComboBox::activated, this, [this, &s](int index) {
        s.SetGridRowsColumnsIndex(index);
        DrawGrid(false);
    });
    connect(rows, &QComboBox::activated, this, [this, &s](int index) {
        s.SetGridRowHeadingsIndex(index);
        DrawGrid(false);
    });
    connect(columns, &QComboBox::activated, this, [this, &s](int index) {
        s.SetGridColumnHeadingsIndex(index);
        DrawGrid(false);
    });
    connect(clrGridLineColor, &TColorBox::Select, this, [this, &s] {
        s.SetGridLineColor(clrGridLineColor->Selected());
        DrawGrid(false);
    });
    connect(clrGridHeadingColor, &TColorBox::Select, this, [this, &s] {
        s.SetGridHeadingColor(clrGridHeadingColor->Selected());
        DrawGrid(false);
    });
    connect(width, &QSpinBox::valueChanged, this, [this, width] {
        if (!Guarded())
            DrawGrid(false, width);
    });
    connect(width, &QSpinBox::editingFinished, this, [this, width, &s] {
        fSeriesBox = nullptr;
        if (TakeUserEdit(width))
            s.SetGridLineWidth(width->value());
    });
    connect(cbGridSoftShadow, &QCheckBox::toggled, this, [this, &s](bool on) {
        if (Guarded())
            return;
        s.SetGridSoftShadow(on);
        DrawGrid(false);
    });
}

void TfrmImageEditor::acTextExecute() {
    fAddingLayer = true;
    const TIOParams& picture = PictureParams();
    const QDateTime taken = picture.HasEXIF ? picture.EXIF_DateTimeOriginal2 : QDateTime();
    if (!TTextLayerText::Execute(this, *fIESettings, fTextItems, fTextItemsPath, taken, fTextLayerText)) {
        fAddingLayer = false;
        return;
    }
    TImageEditorSettings& s = *fIESettings;
    Stamp(tr("Text"), [&] {
        TLayerStack& stack = ImageView1->Stack();
        stack.LayersAdd(ielkText, IELayer_Pos_HCenter, IELayer_Pos_VCenter, 0, 0);
        auto* layer = static_cast<TIETextLayer*>(stack.CurrentLayer());
        // The page shows the stored defaults; the layer takes them (no separate steps for these).
        const bool updating = fUpdating;
        fUpdating = true;
        const auto restore = qScopeGuard([this, updating] { fUpdating = updating; });
        pText.UseStyleBorder->setChecked(s.GetTextStyleUseBorder());
        pText.StyleBorderColor->setEnabled(pText.UseStyleBorder->isChecked());
        TIECanvasTextStyling styling = layer->TextStyling();
        styling.BorderColor = pText.UseStyleBorder->isChecked() ? pText.StyleBorderColor->Selected() : clNone;
        if (pText.UseStyleBorder->isChecked())
            styling.BorderWidth = pText.StyleBorderWidth->value();
        layer->SetTextStyling(styling);
        pText.UseFill->setChecked(s.GetTextUseFillColor());
        pText.FillColor->setEnabled(pText.UseFill->isChecked());
        layer->SetFillColor(pText.UseFill->isChecked() ? pText.FillColor->Selected() : clNone);
        pText.UseBorder->setChecked(s.GetTextUseBorder());
        pText.BorderColor->setEnabled(pText.UseBorder->isChecked());
        layer->SetBorderColor(pText.UseBorder->isChecked() ? pText.BorderColor->Selected() : clNone);
        if (pText.UseBorder->isChecked())
            layer->SetBorderWidth(pText.BorderWidth->value());
        // The letter outline and the border make the layer larger: placed again at its final size,
        // so that a text at an edge stays on the picture.
        PlaceNewText(*layer);
    });
}

void TfrmImageEditor::FillTextList(const QString& shown) {
    // A text stored twice is offered once.
    QStringList unique;
    for (const QString& t : fTextItems)
        if (!unique.contains(t))
            unique << t;
    pText.Texts->clear();
    pText.Texts->addItems(unique);
    pText.Texts->setEditText(shown);
}

void TfrmImageEditor::cmbTextTextsChange(const QString& text) {
    if (Guarded())
        return;
    TIELayer* layer = CurrentLayer();
    if (!layer || layer->Kind() != ielkText)
        return; // only text layers have a text
    EditCurrentLayer(tr("Text"), [&](TIELayer& l) { static_cast<TIETextLayer&>(l).SetText(LineBreaksOf(text)); },
                     NumberSeries(pText.Texts));
}

void TfrmImageEditor::btnTextManageTextClick() {
    const QString kept = pText.Texts->currentText();
    if (TfrmImageEditorTextManager::DisplayModal(this, *fIESettings, fTextItemsPath) == QDialog::Accepted) {
        fUpdating = true;
        const auto done = qScopeGuard([this] { fUpdating = false; });
        // The editor's list follows the file the manager wrote, so a later "save for re-use"
        // keeps what was added, deleted or sorted there.
        ReloadTextItems();
        FillTextList(kept);
    }
}

void TfrmImageEditor::btnTextFontClick() {
    TIELayer* layer = CurrentLayer();
    const auto refresh = qScopeGuard([this] { RefreshControls(); });
    if (!layer || layer->Kind() != ielkText)
        return;
    auto* text = static_cast<TIETextLayer*>(layer);
    TIEFont font = text->Font();
    QFont initial(font.Name);
    initial.setPointSize(std::max(1, font.Size));
    initial.setBold(font.Style & 1);
    initial.setItalic(font.Style & 2);
    initial.setUnderline(font.Style & 4);
    initial.setStrikeOut(font.Style & 8);
    bool ok = false;
    const QFont chosen = FontDialogHook ? FontDialogHook(initial, &ok) : QFontDialog::getFont(&ok, initial, this);
    if (!ok)
        return;
    fUpdating = true;
    const auto done = qScopeGuard([this] { fUpdating = false; });
    font.Name = chosen.family();
    font.Size = chosen.pointSize() > 0 ? chosen.pointSize() : font.Size;
    font.Style = static_cast<std::uint8_t>((chosen.bold() ? 1 : 0) | (chosen.italic() ? 2 : 0) |
                                           (chosen.underline() ? 4 : 0) | (chosen.strikeOut() ? 8 : 0));
    EditCurrentLayer(tr("Font"), [&](TIELayer& l) { static_cast<TIETextLayer&>(l).SetFont(font); });
    pText.FontColor->SetSelected(font.Color);
    fIESettings->SetTextFont(CreateFont());
}

void TfrmImageEditor::clrTextFontColorSelect() {
    if (Guarded())
        return;
    const TColor colour = pText.FontColor->Selected();
    TJsonIEFont f = CreateFont();
    f.Color = colour;
    fIESettings->SetTextFont(f);
    if (TIELayer* layer = CurrentLayer(); layer && layer->Kind() == ielkText)
        EditCurrentLayer(tr("Font Color"), [colour](TIELayer& l) {
            auto& text = static_cast<TIETextLayer&>(l);
            TIEFont font = text.Font();
            font.Color = colour;
            text.SetFont(font);
        });
}

void TfrmImageEditor::acGridExecute() {
    fAddingLayer = true;
    const int tab = pgLayerProperties->indexOf(tsGrid);
    pgLayerProperties->setTabVisible(tab, true);
    pgLayerProperties->setCurrentIndex(tab);
    TIEDocument& doc = ImageView1->Document();
    const TLayersState before = doc.Capture();
    {
        const auto done = qScopeGuard([this] {
            fAddingLayer = false;
            ImageView1->SetMouseInteractGeneral(0);
        });
        TLayerStack& s = ImageView1->Stack();
        const TIELayer* background = s.Layers(0);
        // The drawing is made on a worker and becomes the new layer's bitmap as it is: no
        // picture-sized bitmap is filled on this thread only to be drawn over.
        const TGridOptions options = GridOptions(background->IntWidth(), background->IntHeight());
        QImage picture;
        RunAside(tr("Grid"), [&] { picture = DrawGridPicture(options); });
        s.LayersInsert(s.LayersCount(), ielkImage, IELayer_Pos_HCenter, IELayer_Pos_VCenter, options.Width,
                       options.Height, &picture);
        auto& grid = static_cast<TIEImageLayer&>(*s.CurrentLayer());
        grid.SetBitmap(picture, ie32RGB);
        grid.SetTag(TIELayer::cGridTag);
        grid.SetUserData(GridOptionsRecord(options));
        ImageView1->Document().MarkRemakeable(grid.Bitmap());
    }
    ImageView1->Update();
    ImageView1->viewport()->update();
    RefreshControls();
    doc.PushStep(tr("Grid"), before);
}

void TfrmImageEditor::ShowGridOptions(const TIELayer& grid) {
    // The tab shows what the current grid was drawn with, and a later change starts from there; the
    // settings follow, as when the user chose these values (a new grid takes them).
    TGridOptions o;
    if (!GridOptionsFromRecord(grid.UserData(), o))
        return;
    if (GridOptions(o.Width, o.Height) == o)
        return; // the tab shows them already (a grid just drawn from it)
    cmbGridRowsColumns->setCurrentIndex(o.Cells - 2);
    cmbGridRowHeadings->setCurrentIndex(o.RowHeadings);
    cmbGridColumnHeadings->setCurrentIndex(o.ColumnHeadings);
    clrGridLineColor->SetSelected(o.LineColor);
    clrGridHeadingColor->SetSelected(o.HeadingColor);
    nbGridLineWidth->setValue(o.LineWidth);
    cbGridSoftShadow->setChecked(o.SoftShadow);
    TImageEditorSettings& s = *fIESettings;
    s.SetGridRowsColumnsIndex(o.Cells - 2);
    s.SetGridRowHeadingsIndex(o.RowHeadings);
    s.SetGridColumnHeadingsIndex(o.ColumnHeadings);
    s.SetGridLineColor(o.LineColor);
    s.SetGridHeadingColor(o.HeadingColor);
    s.SetGridLineWidth(o.LineWidth);
    s.SetGridSoftShadow(o.SoftShadow);
}

TGridOptions TfrmImageEditor::GridOptions(int width, int height) const {
    TGridOptions options;
    options.Width = width;
    options.Height = height;
    options.Cells = cmbGridRowsColumns->currentIndex() + 2;
    options.LineColor = clrGridLineColor->Selected();
    options.LineWidth = nbGridLineWidth->value();
    options.RowHeadings = static_cast<TGridHeadings>(std::clamp(cmbGridRowHeadings->currentIndex(), 0, 2));
    options.ColumnHeadings =
        static_cast<TGridHeadings>(std::clamp(cmbGridColumnHeadings->currentIndex(), 0, 2));
    options.HeadingColor = clrGridHeadingColor->Selected();
    options.SoftShadow = cbGridSoftShadow->isChecked();
    return options;
}

void TfrmImageEditor::DrawGrid(bool pFirstDraw, QObject* source) {
    TIELayer* layer = CurrentLayer();
    if (!layer || layer->Kind() != ielkImage || ImageView1->Stack().LayersCurrent() == 0)
        return;
    const TGridOptions options = GridOptions(layer->IntWidth(), layer->IntHeight());
    QImage picture;
    RunAside(tr("Grid"), [&] { picture = DrawGridPicture(options); });
    // A redraw replaces the whole drawing (with or without its shadow): one step a change.
    auto draw = [&](TIELayer& l) {
        auto& image = static_cast<TIEImageLayer&>(l);
        image.SetBitmap(picture, ie32RGB);
        image.SetWidth(options.Width);
        image.SetHeight(options.Height);
        image.SetUserData(GridOptionsRecord(options));
        ImageView1->Document().MarkRemakeable(image.Bitmap());
    };
    if (pFirstDraw) {
        draw(*layer);
        ImageView1->Update();
    } else {
        if (!source)
            fSeriesBox = nullptr; // a later keystroke in the width box starts its own step
        EditCurrentLayer(tr("Grid"), draw, source ? NumberSeries(source) : 0);
    }
    ImageView1->viewport()->update();
    RefreshControls();
}
