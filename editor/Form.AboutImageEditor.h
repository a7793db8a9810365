#pragma once
// The About box: product name, version and copyright from the build's version strings.
#include <QDialog>

class QLabel;

class TfrmAboutImageEditor : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAboutImageEditor(QWidget* pOwner);
    static int DisplayModal(QWidget* pOwner);

    QLabel *lblFileDescription = nullptr, *lblFileVersion = nullptr, *lblCopyright = nullptr;

protected:
    // OK is also the cancel button: Esc and the close box end the dialog as OK does.
    void reject() override { done(1); }
};
