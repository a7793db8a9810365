#pragma once
// A number box: a spin box whose value is always clamped to its limits, with a large step on
// Page Up / Page Down and wheel input only while it has the focus (so scrolling a panel past it
// changes nothing). Undo and redo keys are the window's: a value typed is already a step of the
// document, and the box's own text undo would take the keys and do nothing a user could see.
#include <QSpinBox>

class TNumberBox : public QSpinBox {
    Q_OBJECT
public:
    explicit TNumberBox(QWidget* parent = nullptr);
    int LargeStep() const { return fLargeStep; }
    void SetLargeStep(int value) { fLargeStep = value; }

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    int fLargeStep = 10;
};
