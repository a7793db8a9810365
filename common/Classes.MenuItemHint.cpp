#include "Classes.MenuItemHint.h"

#include <QAction>
#include <QCursor>
#include <QLabel>
#include <QMenu>

TMenuItemHint::TMenuItemHint(QWidget* owner) : QObject(owner) {
    fShowTimer.setSingleShot(true);
    fShowTimer.setInterval(cHintPause);
    fHideTimer.setSingleShot(true);
    fHideTimer.setInterval(cHintHidePause);
    connect(&fShowTimer, &QTimer::timeout, this, &TMenuItemHint::ShowHint);
    connect(&fHideTimer, &QTimer::timeout, this, &TMenuItemHint::HideHint);
}

TMenuItemHint::~TMenuItemHint() { delete fWindow; }

void TMenuItemHint::DoActivateHint(QAction* pMenuItem) {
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
    connect(menu, &QMenu::hovered, this, &TMenuItemHint::DoActivateHint, Qt::UniqueConnection);
    connect(menu, &QMenu::aboutToHide, this, [this] { DoActivateHint(nullptr); });
}

void TMenuItemHint::Unwatch(QMenu* menu) {
    disconnect(menu, nullptr, this, nullptr);
    HideHint();
}

bool TMenuItemHint::IsShown() const { return fWindow && fWindow->isVisible(); }
QString TMenuItemHint::ShownText() const { return IsShown() ? fWindow->text() : QString(); }
