#include "NumberBox.h"

#include <QKeyEvent>
#include <QWheelEvent>

TNumberBox::TNumberBox(QWidget* parent) : QSpinBox(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    setAccelerated(true);
}

void TNumberBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown) {
        setValue(value() + (event->key() == Qt::Key_PageUp ? fLargeStep : -fLargeStep));
        event->accept();
        return;
    }
    QSpinBox::keyPressEvent(event);
}

void TNumberBox::wheelEvent(QWheelEvent* event) {
    if (!hasFocus()) {
        event->ignore();
        return;
    }
    QSpinBox::wheelEvent(event);
}
