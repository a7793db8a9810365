/*
 * A QSpinBox that corrects entries to the nearest limit and steps by fLargeStep on Page Up/Down.
 * It leaves undo and redo keys to window shortcuts and takes wheel input only while focused.
 */
#include "NumberBox.h"

#include <QKeyEvent>
#include <QWheelEvent>

TNumberBox::TNumberBox(QWidget* parent) : QSpinBox(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    setAccelerated(true);
}

bool TNumberBox::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const QKeySequence pressed(key->keyCombination());
        if (key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo) ||
            pressed == QKeySequence(Qt::CTRL | Qt::Key_Y)) {
            // Returning true without accepting leaves the key unclaimed, so the window's shortcut
            // fires.
            event->ignore(); // not overridden: the shortcut goes to the window
            return true;
        }
    }
    return QSpinBox::event(event);
}

void TNumberBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown) {
        // setValue clamps: at 95 with maximum 100, Page Up gives 100.
        setValue(value() + (event->key() == Qt::Key_PageUp ? fLargeStep : -fLargeStep));
        event->accept();
        return;
    }
    QSpinBox::keyPressEvent(event);
}

void TNumberBox::wheelEvent(QWheelEvent* event) {
    if (!hasFocus()) {
        // An ignored event goes on to the parent, such as an enclosing scroll area.
        event->ignore();
        return;
    }
    QSpinBox::wheelEvent(event);
}
