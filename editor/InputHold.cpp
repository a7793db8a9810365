#include "InputHold.h"

#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QMouseEvent>
#include <QWidget>

TInputHold::TInputHold(QWidget* window) : fWindow(window) {
    for (const TInputHold* other : window->findChildren<TInputHold*>(QString(), Qt::FindDirectChildrenOnly))
        if (other->fActive)
            return; // the outer hold keeps the input
    setParent(window);
    fActive = true;
    qApp->installEventFilter(this);
}

TInputHold::~TInputHold() {
    if (!fActive)
        return;
    qApp->removeEventFilter(this);
    fActive = false;
    // Posted, not sent: they reach the window once the code that held them has finished.
    for (auto& [receiver, event] : fHeld)
        if (receiver)
            QCoreApplication::postEvent(receiver, event.release());
}

bool TInputHold::Ours(QObject* receiver) const {
    if (!fWindow)
        return false;
    if (receiver->isWidgetType())
        return static_cast<QWidget*>(receiver)->window() == fWindow;
    // A shortcut goes to its action, which belongs to the window or to one of its menus.
    for (QObject* o = receiver; o; o = o->parent())
        if (o == fWindow)
            return true;
    return false;
}

bool TInputHold::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::Shortcut:
        break;
    case QEvent::MouseMove:
        if (static_cast<QMouseEvent*>(event)->buttons() == Qt::NoButton)
            return false; // a pointer passing over changes nothing
        break;
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        if (!Ours(watched))
            return false;
        static_cast<QDropEvent*>(event)->ignore();
        return true;
    default:
        return false;
    }
    if (!Ours(watched))
        return false;
    fHeld.emplace_back(watched, std::unique_ptr<QEvent>(event->clone()));
    return true;
}
