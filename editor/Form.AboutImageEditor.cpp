#include "Form.AboutImageEditor.h"

#include "Icons.h"
#include "Shell.h"
#include "VersionInfo.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

TfrmAboutImageEditor::TfrmAboutImageEditor(QWidget* pOwner) : QDialog(pOwner) {
    setWindowTitle(QStringLiteral("About %1").arg(FileDescription()));
    auto* panel = new QFrame;
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setFrameShadow(QFrame::Raised);
    auto* grid = new QGridLayout(panel);
    auto* icon = new QLabel;
    icon->setPixmap(ToolIcon("program").pixmap(48, 48));
    setWindowIcon(ToolIcon("program"));
    // The icon spans the three label rows on the left.
    grid->addWidget(icon, 0, 0, 3, 1, Qt::AlignTop);
    auto bold = [](const QString& text) {
        auto* l = new QLabel(text);
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return l;
    };
    lblFileDescription = bold(QStringLiteral("%1 (%2)").arg(FileDescription(), QStringLiteral("64bit")));
    // trimmed drops the trailing space when there are no product comments.
    lblFileVersion = bold(QStringLiteral("%1 %2").arg(VantrelVersion().AsString(), ProductComments()).trimmed());
    lblCopyright = bold(LegalCopyright());
    // Object names let these labels be found by name.
    lblFileDescription->setObjectName("lblFileDescription");
    lblFileVersion->setObjectName("lblFileVersion");
    lblCopyright->setObjectName("lblCopyright");
    grid->addWidget(new QLabel(tr("Product Name:")), 0, 1);
    grid->addWidget(lblFileDescription, 0, 2);
    grid->addWidget(new QLabel(tr("Version:")), 1, 1);
    grid->addWidget(lblFileVersion, 1, 2);
    grid->addWidget(new QLabel(tr("Copyright:")), 2, 1);
    grid->addWidget(lblCopyright, 2, 2);
    auto* statement = new QLabel(
        "The focus of the Vantrel Image Editor is directed at annotating property inspection photos and creating "
        "basic sketches of property boundaries.  It is not intended to be a full featured image editor, hence the "
        "\"Lite\" designation.");
    statement->setWordWrap(true);
    grid->addWidget(statement, 3, 0, 1, 3);
    // %2 and %3 each fill both the link target and its visible text.
    auto* links = new QLabel(QStringLiteral("<b>%1</b><br><a href=\"%2\">%2</a><br><a href=\"mailto:%3\">%3</a>")
                                 .arg(CompanyName(), HomePageAddress(), SupportAddress()));
    links->setTextFormat(Qt::RichText);
    connect(links, &QLabel::linkActivated, this, [](const QString& link) { ShellOpen(link); });
    grid->addWidget(links, 4, 0, 1, 3);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    ok->setDefault(true);
    // OK ends the dialog with 1, which DisplayModal returns; closing the window otherwise gives
    // exec's rejected result.
    connect(ok, &QPushButton::clicked, this, [this] { done(1); });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(panel);
    layout->addWidget(buttons);
    // The dialog is held at its layout's size and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

int TfrmAboutImageEditor::DisplayModal(QWidget* pOwner) {
    TfrmAboutImageEditor dialog(pOwner);
    return dialog.exec();
}
