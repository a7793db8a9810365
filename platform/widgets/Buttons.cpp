/*
 * Supplies the accessible interface of the four button classes in Buttons.h, through a factory
 * that InstallButtonAccessibility registers with Qt. ButtonFactory builds a TAccessibleButton
 * whose role depends on the class name. That object answers Qt's queries for name, state and
 * actions straight from the live button. Presses, toggles and menu openings asked for through
 * doAction are posted with a zero-delay timer. They then run from the event loop after the
 * assistive technology's call has returned.
 */
#include "Buttons.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMenu>
#include <QPointer>
#include <QTimer>

namespace {

class TAccessibleButton : public QAccessibleWidget {
public:
    TAccessibleButton(QAbstractButton* button, QAccessible::Role role) : QAccessibleWidget(button, role) {}

    // The static cast holds because ButtonFactory only builds this interface for a
    // QAbstractButton.
    QAbstractButton* Button() const { return static_cast<QAbstractButton*>(widget()); }
    // Null unless the widget is a tool button with a menu; only that case adds hasPopup and the
    // show-menu action.
    QToolButton* MenuButton() const {
        auto* tool = qobject_cast<QToolButton*>(widget());
        return tool && tool->menu() ? tool : nullptr;
    }

    QString text(QAccessible::Text t) const override {
        QString s = QAccessibleWidget::text(t);
        // An unset name falls back to the text without mnemonic markers, then to the tooltip; for
        // example "&Save && Close" becomes "Save & Close".
        if (t == QAccessible::Name && s.isEmpty()) {
            s = Button()->text();
            // A mnemonic marker is no part of the name ("&&" stands for one ampersand).
            s.replace(QStringLiteral("&&"), QStringLiteral("\x01")).remove('&').replace('\x01', '&');
            if (s.isEmpty())
                s = Button()->toolTip();
        }
        if (t == QAccessible::Accelerator && s.isEmpty() && !Button()->shortcut().isEmpty())
            s = Button()->shortcut().toString(QKeySequence::NativeText);
        return s;
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        const QAbstractButton* b = Button();
        if (b->isCheckable()) {
            s.checkable = true;
            s.checked = b->isChecked();
            // Only a QCheckBox can report the partial state; other checkable buttons are either
            // checked or not.
            if (const auto* box = qobject_cast<const QCheckBox*>(b); box && box->checkState() == Qt::PartiallyChecked)
                s.checkStateMixed = true;
        }
        s.pressed = b->isDown();
        if (MenuButton())
            s.hasPopup = true;
        return s;
    }

    QStringList actionNames() const override {
        QStringList names;
        // A disabled button offers none of its own actions, only the base class's.
        if (widget()->isEnabled()) {
            names << pressAction();
            if (Button()->isCheckable())
                names << toggleAction();
            if (MenuButton())
                names << showMenuAction();
        }
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& name) override {
        if (!widget()->isEnabled())
            return;
        // After the call returns: whatever the click opens must not hold the caller.
        QPointer<QAbstractButton> button = Button();
        if (name == pressAction() || name == toggleAction()) {
            QTimer::singleShot(0, button, [button] {
                if (button && button->isEnabled())
                    button->click();
            });
        } else if (name == showMenuAction() && MenuButton()) {
            QTimer::singleShot(0, button, [button] {
                if (auto* tool = qobject_cast<QToolButton*>(button.data()))
                    tool->showMenu();
            });
        } else {
            QAccessibleWidget::doAction(name);
        }
    }

    QStringList keyBindingsForAction(const QString& name) const override {
        // Only the press action has the button's shortcut as its key binding.
        if (name == pressAction() && !Button()->shortcut().isEmpty())
            return {Button()->shortcut().toString(QKeySequence::NativeText)};
        return QAccessibleWidget::keyBindingsForAction(name);
    }
};

QAccessibleInterface* ButtonFactory(const QString& className, QObject* object) {
    auto* button = qobject_cast<QAbstractButton*>(object);
    if (!button)
        return nullptr;
    // Any other class name gets no interface from this factory.
    if (className == QLatin1String("TToolButton") || className == QLatin1String("TPushButton"))
        return new TAccessibleButton(button, QAccessible::Button);
    if (className == QLatin1String("TCheckBox"))
        return new TAccessibleButton(button, QAccessible::CheckBox);
    if (className == QLatin1String("TRadioButton"))
        return new TAccessibleButton(button, QAccessible::RadioButton);
    return nullptr;
}

} // namespace

void InstallButtonAccessibility() { QAccessible::installFactory(ButtonFactory); }
