/*
 * Asks for the default width and height used when inserting a shoebox image object. DisplayModal
 * builds the dialog with the current values, runs it modally, and calls Read only when OK was
 * pressed, so width and height change only on OK. The opening values are kept as the dynamic
 * properties OpenedWidth and OpenedHeight, which Read falls back to.
 */
#include "Form.ImageEditorObjectInsertSize.h"

#include <QBoxLayout>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

TfrmImageEditorObjectInsertSize::TfrmImageEditorObjectInsertSize(QWidget* owner, int width, int height)
    : QDialog(owner) {
    setObjectName("frmImageEditorObjectInsertSize");
    setWindowTitle(tr("Shoebox Object Insert Size"));
    auto* box = new QVBoxLayout(this);
    box->addWidget(new QLabel(tr("Select the default dimensions when inserting a shobox image object:")));
    auto* form = new QFormLayout;
    // At most six digits, so any accepted entry fits an int. An empty box also passes the
    // validator and is left for Read to handle.
    auto* digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), this);
    txtWidth = new QLineEdit(QString::number(width));
    txtHeight = new QLineEdit(QString::number(height));
    for (QLineEdit* e : {txtWidth, txtHeight})
        e->setValidator(digits);
    txtWidth->setObjectName("txtWidth");
    txtHeight->setObjectName("txtHeight");
    form->addRow(tr("Width:"), txtWidth);
    form->addRow(tr("Height:"), txtHeight);
    box->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    box->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    setProperty("OpenedWidth", width);
    setProperty("OpenedHeight", height);
}

void TfrmImageEditorObjectInsertSize::Read(int& width, int& height) const {
    bool ok = false;
    const int w = txtWidth->text().toInt(&ok);
    // A value is taken only when it parses and is above zero. For example, a dialog opened with
    // 200 whose width box is emptied fails toInt, so width stays 200; an entry of "0" also gives
    // 200.
    width = ok && w > 0 ? w : property("OpenedWidth").toInt();
    const int h = txtHeight->text().toInt(&ok);
    height = ok && h > 0 ? h : property("OpenedHeight").toInt();
}

int TfrmImageEditorObjectInsertSize::DisplayModal(QWidget* owner, int& width, int& height) {
    TfrmImageEditorObjectInsertSize dialog(owner, width, height);
    const int result = dialog.exec();
    if (result == QDialog::Accepted)
        dialog.Read(width, height);
    return result;
}
