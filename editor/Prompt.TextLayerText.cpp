/*
 * Builds and runs the Text tool's prompt for a new text layer. The constructor lays out an
 * editable list of stock texts, a timestamp link shown only when dateTaken is valid, alignment
 * buttons, a placement list and three buttons, then loads alignment and placement from the
 * settings. Execute puts the last text first, runs the dialog modally, and writes back the text,
 * alignment and placement only when the dialog is accepted with a non-empty text. The manage
 * button and the re-use OK button both work through the stock-text file at itemsPath and update
 * the caller's items list in place.
 */
#include "Prompt.TextLayerText.h"

#include "Buttons.h"
#include "Classes.ImageEditorSettings.h"
#include "Form.ImageEditorTextManager.h"
#include "Icons.h"
#include "Prompt.ShowMessage.h"
#include "TextItemsFile.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>

TTextLayerText::TTextLayerText(QWidget* owner, TImageEditorSettings& settings, QStringList& items,
                               const QString& itemsPath, const QDateTime& dateTaken)
    : QDialog(owner), fSettings(settings), fItems(items), fItemsPath(itemsPath), fDateTaken(dateTaken) {
    setObjectName("TextLayerText");
    setWindowTitle(tr("Input Text"));
    auto* box = new QVBoxLayout(this);
    box->addWidget(new QLabel(tr("Enter or Select Existing Text:")));
    auto* row = new QHBoxLayout;
    cmbTexts = new QComboBox;
    cmbTexts->setObjectName("cmbTexts");
    cmbTexts->setEditable(true);
    // With NoInsert, pressing Enter does not add the typed text to the list. A text joins the
    // stock texts only through the re-use button.
    cmbTexts->setInsertPolicy(QComboBox::NoInsert);
    cmbTexts->setMinimumContentsLength(30);
    cmbTexts->setAccessibleName(tr("Text"));
    // As the user types, the stock texts that begin with the typed text are offered in a list.
    cmbTexts->completer()->setCompletionMode(QCompleter::PopupCompletion);
    cmbTexts->completer()->setCaseSensitivity(Qt::CaseInsensitive);
    row->addWidget(cmbTexts, 1);
    btnTextManageText = new TPushButton;
    btnTextManageText->setObjectName("btnTextManageText");
    btnTextManageText->setIcon(ToolIcon("text"));
    btnTextManageText->setToolTip(tr("Manage Text"));
    btnTextManageText->setAccessibleName(tr("Manage Text"));
    row->addWidget(btnTextManageText);
    box->addLayout(row);
    box->addWidget(new QLabel(tr("For multiline text, use a vertical bar as a new line char")));
    LinkAddTimeStamp = new QLabel(tr("<a href=\"#\">Use the photo's internal timestamp</a>"));
    LinkAddTimeStamp->setObjectName("LinkAddTimeStamp");
    LinkAddTimeStamp->setToolTip(tr("Use the internal timestamp added by the camera itself"));
    // Hidden when the photo has no valid date, in which case the click handler would have nothing
    // to insert.
    LinkAddTimeStamp->setVisible(fDateTaken.isValid());
    box->addWidget(LinkAddTimeStamp);
    auto* form = new QFormLayout;
    auto* align = new QHBoxLayout;
    rbAlignLeft = new TRadioButton(tr("Left"));
    rbAlignCenter = new TRadioButton(tr("Center"));
    rbAlignRight = new TRadioButton(tr("Right"));
    for (QRadioButton* r : {rbAlignLeft, rbAlignCenter, rbAlignRight})
        align->addWidget(r);
    form->addRow(tr("Text Alignment:"), align);
    cmbTextPlacement = new QComboBox;
    cmbTextPlacement->setObjectName("cmbTextPlacement");
    // Execute stores the chosen index itself as the placement, so the order of these ten entries
    // decides what a saved setting means. Index 4 is the fallback.
    cmbTextPlacement->addItems({tr("Top Left"), tr("Top Center"), tr("Top Right"), tr("Center Left"),
                                tr("Center (default)"), tr("Center Right"), tr("Bottom Left"), tr("Bottom Center"),
                                tr("Bottom Right"), tr("Last Position")});
    form->addRow(tr("Text Placement:"), cmbTextPlacement);
    box->addLayout(form);
    auto* buttons = new QHBoxLayout;
    btnOKOneUse = new TPushButton(tr("OK (one-time use)"));
    btnOKOneUse->setDefault(true);
    btnOKReuse = new TPushButton(tr("OK (and save for re-use)"));
    btnCancel = new TPushButton(tr("Cancel"));
    buttons->addStretch();
    for (QPushButton* b : {btnOKOneUse, btnOKReuse, btnCancel})
        buttons->addWidget(b);
    box->addLayout(buttons);

    FillTexts();
    // A stock-text file that is there but cannot be read is never replaced: nothing can be added.
    TTextItemsFile file;
    file.Read(fItemsPath);
    if (file.State == TTextItemsFile::tsUnreadable) {
        btnOKReuse->setEnabled(false);
        btnOKReuse->setToolTip(tr("The saved texts cannot be read, so no text can be added to them."));
    }
    // A stored 0 means left, 1 means right, and any other value means center, matching the numbers
    // Execute writes.
    const int alignment = fSettings.GetTextAlignment();
    (alignment == 0 ? rbAlignLeft : alignment == 1 ? rbAlignRight : rbAlignCenter)->setChecked(true);
    const int placement = fSettings.GetTextInitialPlacement();
    // A stored value outside 0..9 falls back to index 4, "Center (default)".
    cmbTextPlacement->setCurrentIndex(placement >= 0 && placement < cmbTextPlacement->count() ? placement : 4);

    connect(LinkAddTimeStamp, &QLabel::linkActivated, this, &TTextLayerText::LinkAddTimeStampClick);
    connect(btnTextManageText, &QPushButton::clicked, this, &TTextLayerText::btnTextManageTextClick);
    connect(btnOKOneUse, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnOKReuse, &QPushButton::clicked, this, &TTextLayerText::btnOKReuseClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// clear() also empties the edit text, so the typed text is saved first and put back afterwards.
void TTextLayerText::FillTexts() {
    const QString typed = cmbTexts->currentText();
    cmbTexts->clear();
    cmbTexts->addItems(fItems);
    cmbTexts->setEditText(typed);
}

// The date is always in the short format. The time is added only when it is not exactly 00:00, so
// a photo really taken at midnight shows the date alone.
QString TTextLayerText::TimeStampText(const QDateTime& taken) {
    const QLocale locale;
    QString text = locale.toString(taken.date(), QLocale::ShortFormat);
    if (taken.time() != QTime(0, 0)) {
        // The long time format without a time zone: the camera's clock has none.
        QString format = locale.timeFormat(QLocale::LongFormat);
        // Removes each run of "t" letters, together with the whitespace before it, from the long
        // time format. For example, "h:mm:ss AP t" becomes "h:mm:ss AP".
        format.remove(QRegularExpression(QStringLiteral("\\s*t+")));
        text += ' ' + locale.toString(taken.time(), format.trimmed());
    }
    return text;
}

void TTextLayerText::LinkAddTimeStampClick() {
    if (fDateTaken.isValid())
        cmbTexts->setEditText(TimeStampText(fDateTaken));
}

// The list is reloaded only when the manager is accepted and the file reads. Otherwise fItems
// stays as it was. Either way, the text being typed is put back.
void TTextLayerText::btnTextManageTextClick() {
    const QString kept = cmbTexts->currentText();
    if (TfrmImageEditorTextManager::DisplayModal(this, fSettings, fItemsPath) == QDialog::Accepted) {
        TTextItemsFile file;
        if (file.Read(fItemsPath))
            fItems = file.NonBlankLines();
        FillTexts();
    }
    cmbTexts->setEditText(kept);
}

// Errors are reported, but the dialog is still accepted, so the text is used this one time.
// AppendTextItem may replace fItems with the file's current lines even when it adds nothing.
void TTextLayerText::btnOKReuseClick() {
    const QString path = QDir::toNativeSeparators(fItemsPath);
    switch (AppendTextItem(fItemsPath, fItems, cmbTexts->currentText())) {
    case arAdded:
    case arNotAdded: break;
    case arUnreadable:
        TShowMessage::Execute(
            this, tr("The saved texts cannot be read, so the text was not added to them:\n%1").arg(path), mtError);
        break;
    case arWriteFailed:
        TShowMessage::Execute(this, tr("The text could not be saved for re-use:\n%1").arg(path), mtError);
        break;
    }
    accept();
}

bool TTextLayerText::Execute(QWidget* owner, TImageEditorSettings& settings, QStringList& items,
                             const QString& itemsPath, const QDateTime& dateTaken, QString& text) {
    TTextLayerText prompt(owner, settings, items, itemsPath, dateTaken);
    // The text entered last comes first in the list and in the box (on first use there is none).
    if (!text.isEmpty())
        prompt.cmbTexts->insertItem(0, text);
    prompt.cmbTexts->setCurrentIndex(text.isEmpty() ? -1 : 0);
    // Offered selected, so typing replaces it and Enter takes it as it is.
    prompt.cmbTexts->lineEdit()->selectAll();
    prompt.cmbTexts->setFocus();
    // Cancel, closing the window, or an OK with an empty box returns false and leaves text and
    // settings untouched. A box holding only spaces is not empty and is accepted.
    if (prompt.exec() != QDialog::Accepted || prompt.cmbTexts->currentText().isEmpty())
        return false;
    text = prompt.cmbTexts->currentText();
    // Writes 0 for left, 1 for right and 2 for center, the numbers the constructor reads back.
    settings.SetTextAlignment(prompt.rbAlignLeft->isChecked() ? 0 : prompt.rbAlignRight->isChecked() ? 1 : 2);
    settings.SetTextInitialPlacement(static_cast<TTextInitialPlacement>(prompt.cmbTextPlacement->currentIndex()));
    return true;
}
