/*
 * Shows a tool-tip-like label for the highlighted menu item. A watched menu's highlight stores the
 * action and starts two single-shot timers at once. When the show timer fires, the label appears
 * under the pointer with the action's status tip. The label hides when the hide timer fires, at
 * the next highlight, or when the menu closes. The label is made on first show and deleted in the
 * destructor.
 */
#include "Classes.MenuItemHint.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QMenu>
#include <QStyle>

TMenuItemHint::TMenuItemHint(QWidget* owner) : QObject(owner) {
    // The same pauses as the platform's tool tips, so menu hints feel like them.
    const QStyle* style = owner ? owner->style() : QApplication::style();
    const int wake = style ? style->styleHint(QStyle::SH_ToolTip_WakeUpDelay, nullptr, owner) : 0;
    const int asleep = style ? style->styleHint(QStyle::SH_ToolTip_FallAsleepDelay, nullptr, owner) : 0;
    const int show = wake > 0 ? wake : cHintPause;
    int hide = asleep > 0 ? asleep : cHintHidePause;
    // Example: a style wake-up of 700 ms and fall-asleep of 500 ms gives hide = 700 + (2500 - 500)
    // = 2700 ms.
    if (hide <= show) // both count from the highlight: the hint would never be seen
        hide = show + (cHintHidePause - cHintPause);
    fShowTimer.setSingleShot(true);
    fShowTimer.setInterval(show);
    fHideTimer.setSingleShot(true);
    fHideTimer.setInterval(hide);
    connect(&fShowTimer, &QTimer::timeout, this, &TMenuItemHint::ShowHint);
    connect(&fHideTimer, &QTimer::timeout, this, &TMenuItemHint::HideHint);
}

TMenuItemHint::~TMenuItemHint() { delete fWindow; }

void TMenuItemHint::DoActivateHint(QAction* pMenuItem) {
    // Hiding first stops the previous item's label and timers from outliving the change of
    // highlight.
    HideHint();
    // The hint is the item's status tip (a tool tip falls back to the caption).
    if (pMenuItem && !pMenuItem->statusTip().isEmpty()) {
        fActiveMenuItem = pMenuItem;
        // Both countdowns start at the highlight.
        fShowTimer.start();
        fHideTimer.start();
    } else {
        fActiveMenuItem = nullptr;
    }
}

void TMenuItemHint::ShowHint() {
    fShowTimer.stop();
    // fActiveMenuItem is a QPointer, so an action deleted while the show timer ran reads as null
    // here and nothing shows.
    if (!fActiveMenuItem)
        return;
    if (!fWindow) {
        fWindow = new QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
        fWindow->setObjectName("MenuItemHint");
        fWindow->setForegroundRole(QPalette::ToolTipText);
        fWindow->setBackgroundRole(QPalette::ToolTipBase);
        fWindow->setAutoFillBackground(true);
        fWindow->setMargin(2);
    }
    fWindow->setText(fActiveMenuItem->statusTip());
    fWindow->adjustSize();
    const QPoint at = QCursor::pos();
    // Placed 20 pixels below the pointer's global position.
    fWindow->move(at.x(), at.y() + 20);
    fWindow->show();
}

void TMenuItemHint::HideHint() {
    fHideTimer.stop();
    fShowTimer.stop();
    if (fWindow)
        fWindow->hide();
}

void TMenuItemHint::Watch(QMenu* menu) {
    // UniqueConnection keeps a repeated Watch from connecting hovered twice.
    connect(menu, &QMenu::hovered, this, &TMenuItemHint::DoActivateHint, Qt::UniqueConnection);
    // Closing the menu passes null, which stops both timers and hides the label.
    connect(menu, &QMenu::aboutToHide, this, [this] { DoActivateHint(nullptr); });
}

void TMenuItemHint::Unwatch(QMenu* menu) {
    // Drops every connection from the menu to this object, including both made by Watch.
    disconnect(menu, nullptr, this, nullptr);
    HideHint();
}

bool TMenuItemHint::IsShown() const { return fWindow && fWindow->isVisible(); }
QString TMenuItemHint::ShownText() const { return IsShown() ? fWindow->text() : QString(); }
