#pragma once
// The text manager: the stock-text file as one editable text, sortable in natural order.
#include <QDialog>

class QPlainTextEdit;
class QPushButton;
class TImageEditorSettings;

class TfrmImageEditorTextManager : public QDialog {
    Q_OBJECT
public:
    TfrmImageEditorTextManager(QWidget* owner, TImageEditorSettings& settings, const QString& fileName);
    // Shows the manager for the file; Accepted when the file was saved.
    static int DisplayModal(QWidget* owner, TImageEditorSettings& settings, const QString& fileName);

    QPlainTextEdit* mTextItems = nullptr;
    QPushButton *btnSort = nullptr, *btnOK = nullptr, *btnCancel = nullptr;

public slots:
    void btnSortClick();
    void btnOKClick();

protected:
    void showEvent(QShowEvent* event) override;
    void setVisible(bool visible) override;
    void done(int result) override;

private:
    TImageEditorSettings& fSettings;
    QString fFileName;
    int fSortTag = 0;
};
