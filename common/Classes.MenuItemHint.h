#pragma once
// A hint next to the pointer for the highlighted menu item: shown one hint pause after the
// highlight, hidden one hide pause after it, at the next highlight, or when the menu closes.
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <QAction>
class QLabel;
class QMenu;
class QWidget;

class TMenuItemHint : public QObject {
    Q_OBJECT
public:
    // Where the platform's style gives no tool-tip times: ms before a hint shows, and from the
    // highlight until it hides.
    static constexpr int cHintPause = 500;
    static constexpr int cHintHidePause = 2500;
    // The delays are the tool-tip wake-up and fall-asleep times of the owner's style.
    explicit TMenuItemHint(QWidget* owner);
    ~TMenuItemHint() override;

    // Every highlight change: schedules the hint of the item, or cancels any hint (null or no text).
    void DoActivateHint(QAction* pMenuItem);
    void ShowHint();
    void HideHint();
    // Feeds the hint from a menu's highlights and hides it when the menu closes.
    void Watch(QMenu* menu);
    void Unwatch(QMenu* menu);

    bool IsShown() const;
    QString ShownText() const;
    QAction* ActiveMenuItem() const { return fActiveMenuItem; }
    int HintPause() const { return fShowTimer.interval(); }
    int HintHidePause() const { return fHideTimer.interval(); }

private:
    QTimer fShowTimer, fHideTimer;
    QPointer<QAction> fActiveMenuItem;
    QLabel* fWindow = nullptr;
};
