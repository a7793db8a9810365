/*
 * Edits the stock-text file as one plain text with one item per line, and writes it back on OK.
 * The constructor loads the file through TTextItemsFile. When the file is unreadable, the editor
 * becomes read-only and Sort is disabled. On OK the file is read again, and an unreadable file
 * stops the save so it is not overwritten. The window position goes through the shared settings
 * object in three steps: prepared in setVisible, applied in showEvent, and saved in done.
 */
#include "Form.ImageEditorTextManager.h"

#include "Buttons.h"
#include "Classes.ImageEditorSettings.h"
#include "Prompt.ShowMessage.h"
#include "TextItemsFile.h"
#include "Vantrel.Functions.h"

#include <QBoxLayout>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include <algorithm>
#include <numeric>

TfrmImageEditorTextManager::TfrmImageEditorTextManager(QWidget* owner, TImageEditorSettings& settings,
                                                       const QString& fileName)
    : QDialog(owner), fSettings(settings), fFileName(fileName) {
    setObjectName("frmImageEditorTextManager"); // its window placement is kept under this name
    setWindowTitle(tr("Vantrel Image Editor Text Manager"));
    setMinimumWidth(305);
    auto* box = new QVBoxLayout(this);
    auto* heading = new QLabel(tr("<b>Text Items</b> (edit as needed.  For multiline text entries, use a vertical "
                                  "bar as a new line char)"));
    heading->setWordWrap(true);
    box->addWidget(heading);
    mTextItems = new QPlainTextEdit;
    mTextItems->setObjectName("mTextItems");
    mTextItems->setLineWrapMode(QPlainTextEdit::NoWrap);
    mTextItems->setAccessibleName(tr("Text Items"));
    box->addWidget(mTextItems, 1);
    auto* row = new QHBoxLayout;
    btnSort = new TPushButton(tr("Sort"));
    btnSort->setObjectName("btnSort");
    btnSort->setToolTip(tr("Click to sort ascending"));
    btnOK = new TPushButton(tr("OK"));
    btnOK->setObjectName("btnOK");
    btnOK->setDefault(true);
    btnCancel = new TPushButton(tr("Cancel"));
    btnCancel->setObjectName("btnCancel");
    row->addWidget(btnSort);
    row->addStretch();
    row->addWidget(btnOK);
    row->addWidget(btnCancel);
    box->addLayout(row);
    resize(420, 360);
    TTextItemsFile file;
    if (file.Read(fFileName)) {
        // Joined with newlines so each item is one editor line; btnOKClick splits on the same
        // character.
        mTextItems->setPlainText(file.Lines.join('\n'));
    } else if (file.State == TTextItemsFile::tsUnreadable) {
        // Saving would replace texts that could not be read: shown, not editable.
        auto* error = new QLabel(tr("The saved texts cannot be read (%1: %2); the file is left unchanged.")
                                     .arg(QDir::toNativeSeparators(fFileName), file.ErrorText));
        error->setObjectName("lblReadError");
        error->setWordWrap(true);
        // Index 1 puts the error between the heading and the text box.
        box->insertWidget(1, error);
        mTextItems->setReadOnly(true);
        btnSort->setEnabled(false);
    }
    // Disabled after the file's text is loaded and before textChanged is connected, so loading
    // alone does not enable OK. Any later edit enables it, and so does a sort, because sorting
    // replaces the text.
    btnOK->setEnabled(false);
    connect(mTextItems, &QPlainTextEdit::textChanged, this, [this] { btnOK->setEnabled(true); });
    connect(btnSort, &QPushButton::clicked, this, &TfrmImageEditorTextManager::btnSortClick);
    connect(btnOK, &QPushButton::clicked, this, &TfrmImageEditorTextManager::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

int TfrmImageEditorTextManager::DisplayModal(QWidget* owner, TImageEditorSettings& settings, const QString& fileName) {
    TfrmImageEditorTextManager manager(owner, settings, fileName);
    return manager.exec();
}

// Called before QDialog shows the window, so the position is prepared ahead of showEvent, which
// applies it once the window is shown.
void TfrmImageEditorTextManager::setVisible(bool visible) {
    if (visible)
        fSettings.PrepareFormPosition(this, parentWidget());
    QDialog::setVisible(visible);
}

void TfrmImageEditorTextManager::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    fSettings.SetFormPosition(this, parentWidget());
}

// accept and reject both end in done, so OK, Cancel and closing the window all save the position.
void TfrmImageEditorTextManager::done(int result) {
    fSettings.SaveFormPosition(this, false);
    QDialog::done(result);
}

// Sorts an index list because the comparers take the list and two indices. stable_sort keeps equal
// lines in their current order. fSortTag alternates: at 0 the lines sort ascending and the tag
// becomes 1, so the next click sorts descending.
void TfrmImageEditorTextManager::btnSortClick() {
    const QStringList lines = mTextItems->toPlainText().split('\n');
    std::vector<int> order(static_cast<size_t>(lines.size()));
    std::iota(order.begin(), order.end(), 0);
    const bool ascending = fSortTag == 0;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return ascending ? StringListCompareLogicalAsc(lines, a, b) < 0 : StringListCompareLogicalDesc(lines, a, b) < 0;
    });
    QStringList sorted;
    for (int i : order)
        sorted << lines[i];
    mTextItems->setPlainText(sorted.join('\n'));
    fSortTag = ascending ? 1 : 0;
    btnSort->setToolTip(ascending ? tr("Click to sort descending") : tr("Click to sort ascending"));
}

void TfrmImageEditorTextManager::btnOKClick() {
    TTextItemsFile file;
    // The return value is not checked; only the tsUnreadable state stops the save, so any other
    // failed read still goes on to Write.
    file.Read(fFileName); // keeps the file's encoding
    if (file.State == TTextItemsFile::tsUnreadable) {
        TShowMessage::Execute(this,
                              tr("The saved texts cannot be read, so they are left unchanged:\n%1")
                                  .arg(QDir::toNativeSeparators(fFileName)),
                              mtError);
        return;
    }
    // Each editor line becomes one item, so text ending in a newline gives a final empty item; for
    // example "a\n" becomes "a" and "".
    file.Lines = mTextItems->toPlainText().split('\n');
    if (!file.Write(fFileName)) {
        TShowMessage::Execute(this, tr("The text items could not be saved:\n%1").arg(fFileName), mtError);
        return;
    }
    // Accepted only after a successful write, which is the result DisplayModal returns.
    accept();
}
