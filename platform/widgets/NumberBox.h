#pragma once
// A number box: a spin box whose value is always clamped to its limits, with a large step on
// Page Up / Page Down and wheel input only while it has the focus (so scrolling a panel past it
// changes nothing).
#include <QSpinBox>

class TNumberBox : public QSpinBox {
    Q_OBJECT
public:
    explicit TNumberBox(QWidget* parent = nullptr);
    int LargeStep() const { return fLargeStep; }
    void SetLargeStep(int value) { fLargeStep = value; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    int fLargeStep = 10;
};
