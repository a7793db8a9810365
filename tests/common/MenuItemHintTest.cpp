// The menu item hint's pauses: those of the platform's tool tips, the defaults where it has none.
#include "Classes.MenuItemHint.h"

#include <QAction>
#include <QElapsedTimer>
#include <QProxyStyle>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// A platform style with the given tool-tip wake-up and fall-asleep times.
class TToolTipTimes : public QProxyStyle {
public:
    TToolTipTimes(int wake, int asleep) : fWake(wake), fAsleep(asleep) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        if (hint == SH_ToolTip_WakeUpDelay)
            return fWake;
        if (hint == SH_ToolTip_FallAsleepDelay)
            return fAsleep;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }

private:
    int fWake, fAsleep;
};

} // namespace

TEST(MenuItemHint, PausesFollowThePlatformsToolTipTimes) {
    struct TCase {
        const char* Name;
        int Wake, Asleep;
        int Pause, HidePause;
    };
    const TCase cases[] = {
        {"the platform's times", 60, 900, 60, 900},
        {"none given", 0, 0, 500, 2500},
        {"a hide time before the show time", 300, 200, 300, 2300},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TToolTipTimes style(c.Wake, c.Asleep); // outlives the widget that uses it
        QWidget owner;
        owner.setStyle(&style);
        TMenuItemHint hint(&owner);
        EXPECT_EQ(hint.HintPause(), c.Pause);
        EXPECT_EQ(hint.HintHidePause(), c.HidePause);
        if (c.Pause != 60)
            continue;
        // And it shows and hides at those times, counted from the highlight.
        QAction item("Exit");
        item.setStatusTip("Exit the Image Editor");
        QElapsedTimer timer;
        timer.start();
        hint.DoActivateHint(&item);
        EXPECT_TRUE(QTest::qWaitFor([&] { return hint.IsShown(); }, 400)); // well before 500 ms
        EXPECT_TRUE(QTest::qWaitFor([&] { return !hint.IsShown(); }, 2000));
        EXPECT_LT(timer.elapsed(), 2000); // well before 2500 ms
        EXPECT_GE(timer.elapsed(), 800); // hidden by the timer, not at once (timers may be 5% early)
    }
}
