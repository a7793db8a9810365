#pragma once
// "Shoebox Object Insert Size": the fixed size of pictures inserted from the Object Shoebox.
#include <QDialog>

class QLineEdit;

class TfrmImageEditorObjectInsertSize : public QDialog {
    Q_OBJECT
public:
    TfrmImageEditorObjectInsertSize(QWidget* owner, int width, int height);
    // Shows the dialog; on OK width and height hold the entered numbers (a box that holds no
    // number keeps the value it was opened with).
    static int DisplayModal(QWidget* owner, int& width, int& height);
    void Read(int& width, int& height) const;

    QLineEdit *txtWidth = nullptr, *txtHeight = nullptr;
};
