#pragma once
// Answers the next modal prompt from inside its own event loop.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <functional>

// Calls inspect(box) and then presses the button with the caption (or closes the box when the
// caption is empty) once the prompt is showing.
inline void AnswerNextPrompt(const QString& caption, std::function<void(QMessageBox*)> inspect = {}) {
    auto attempt = std::make_shared<std::function<void()>>();
    *attempt = [caption, inspect, attempt] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            QTimer::singleShot(10, *attempt);
            return;
        }
        if (inspect)
            inspect(box);
        if (caption.isEmpty()) {
            box->close();
            return;
        }
        for (QAbstractButton* b : box->buttons())
            if (b->text() == caption) {
                b->click();
                return;
            }
        box->close();
    };
    QTimer::singleShot(0, *attempt);
}
