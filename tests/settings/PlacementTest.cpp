/*
 * Checks how TImageEditorSettings fits a stored window placement onto the monitors given through
 * SetMonitors, and how it saves and restores placement through a TCountingStore. NormalizeFormPos
 * corrects top, left, width and height in place. SaveFormPosition writes values under a key ending
 * in the widget's objectName. SetFormPosition reads them back, applying the normal bounds first
 * and maximising later through a posted event. KeepFrameOnScreen moves a live window's frame
 * inside the work area.
 */
#include "Classes.ImageEditorSettings.h"
#include "CountingStore.h"

#include <QCoreApplication>
#include <QWidget>
#include <gtest/gtest.h>

namespace {
// Work areas: the primary at the origin, and a second, smaller monitor directly to its right.
const QRect cPrimary(0, 0, 1920, 1040);
const QRect cSecond(1920, 0, 1280, 984);
// The tests give their widgets the objectName that ends this key, so the settings read and write
// here.
const QString cKey = "Software/Vantrel Computing./VantrelImageEditor/Notes/frmImageEditor/";

// A store holding the editor window's placement as a previous run saved it.
std::shared_ptr<TCountingStore> StoredPlacement(int top, int left, int width, int height, int state) {
    auto store = std::make_shared<TCountingStore>();
    store->Values[cKey + "Top"] = top;
    store->Values[cKey + "Left"] = left;
    store->Values[cKey + "Width"] = width;
    store->Values[cKey + "Height"] = height;
    store->Values[cKey + "WindowState"] = state;
    return store;
}
} // namespace

TEST(Placement, OneMonitor) {
    TImageEditorSettings s(std::make_shared<TCountingStore>());
    s.SetMonitors({{cPrimary, true}});
    // Each row gives the stored bounds, then the expected bounds on the 1920 x 1040 area. Left
    // 1500 + 800 overruns 1920, so left becomes 1120. Width 2500 is cut to 1920 at left 0. Top -50
    // becomes 0. Top 900 + 600 overruns 1040, so top becomes 440. Height 1500 is cut to 1040 at
    // top 0.
    const struct {
        int top, left, width, height;
        int eTop, eLeft, eWidth, eHeight;
    } rows[] = {
        {100, -3000, 800, 600, 100, 0, 800, 600},
        {100, 1500, 800, 600, 100, 1120, 800, 600},
        {100, 300, 2500, 600, 100, 0, 1920, 600},
        {-50, 10, 800, 600, 0, 10, 800, 600},
        {900, 10, 800, 600, 440, 10, 800, 600},
        {10, 10, 800, 1500, 0, 10, 800, 1040},
    };
    for (const auto& r : rows) {
        int top = r.top, left = r.left, width = r.width, height = r.height;
        s.NormalizeFormPos(top, left, width, height, wsNormal);
        EXPECT_EQ(top, r.eTop);
        EXPECT_EQ(left, r.eLeft);
        EXPECT_EQ(width, r.eWidth);
        EXPECT_EQ(height, r.eHeight);
    }
    int top = -500, left = -3000, width = 5000, height = 5000;
    s.NormalizeFormPos(top, left, width, height, wsMaximized); // maximised: unchanged
    EXPECT_EQ(left, -3000);
    EXPECT_EQ(width, 5000);
}

TEST(Placement, TwoMonitors) {
    TImageEditorSettings s(std::make_shared<TCountingStore>());
    s.SetMonitors({{cPrimary, true}, {cSecond, false}});
    // The centre lies on the second monitor: fitted to its work area.
    int top = 500, left = 2500, width = 900, height = 600;
    // The window overruns the second area on two sides: 2500 + 900 > 3200 gives left 2300, and 500
    // + 600 > 984 gives top 384.
    s.NormalizeFormPos(top, left, width, height, wsNormal);
    EXPECT_EQ(left, 1920 + 1280 - 900);
    EXPECT_EQ(top, 984 - 600);
    // On no monitor at all (a monitor that is gone): the nearest one.
    top = 100, left = 9000, width = 800, height = 600;
    s.NormalizeFormPos(top, left, width, height, wsNormal);
    EXPECT_EQ(left, 1920 + 1280 - 800);
    top = 3000, left = 100, width = 800, height = 600;
    // The centre (500, 3300) is below every monitor; the nearest is the primary, so the window
    // rests on its bottom edge at 440.
    s.NormalizeFormPos(top, left, width, height, wsNormal);
    EXPECT_EQ(QPoint(left, top), QPoint(100, 1040 - 600));
    top = 3000, left = 2500, width = 800, height = 600;
    // Below the second monitor both coordinates are fitted to it: right edge 3200 and bottom 984.
    s.NormalizeFormPos(top, left, width, height, wsNormal);
    EXPECT_EQ(QPoint(left, top), QPoint(1920 + 1280 - 800, 984 - 600));
    // The primary need not be first in the system's order.
    s.SetMonitors({{cSecond, false}, {cPrimary, true}});
    top = 100, left = -9000, width = 800, height = 600;
    s.NormalizeFormPos(top, left, width, height, wsNormal);
    EXPECT_EQ(left, 0);
}

TEST(Placement, SaveWritesOnlyWhatTheStateAllows) {
    auto store = std::make_shared<TCountingStore>();
    TImageEditorSettings s(store);
    QWidget w;
    w.setObjectName("frmImageEditor");
    w.move(120, 80);
    w.resize(900, 700);
    s.SaveFormPosition(&w, false);
    EXPECT_EQ(store->Values[cKey + "WindowState"].toInt(), 0);
    EXPECT_EQ(store->Values[cKey + "Left"].toInt(), 120);
    EXPECT_EQ(store->Values[cKey + "Width"].toInt(), 900);

    w.resize(1000, 800);
    w.setWindowState(Qt::WindowMaximized);
    // Maximised saves only the state (2); the normal width 900 saved earlier is kept, not the
    // maximised 1000.
    s.SaveFormPosition(&w, false);
    EXPECT_EQ(store->Values[cKey + "WindowState"].toInt(), 2);
    EXPECT_EQ(store->Values[cKey + "Width"].toInt(), 900); // the normal size saved before stays

    const int writes = store->TotalWrites();
    w.setWindowState(Qt::WindowMinimized);
    // A minimised window writes nothing at all, as the unchanged total shows.
    s.SaveFormPosition(&w, false);
    EXPECT_EQ(store->TotalWrites(), writes);
}

TEST(Placement, RestoreNormalBoundsThenMaximise) {
    auto store = StoredPlacement(50, 60, 700, 500, 2);
    TImageEditorSettings s(store);
    s.SetMonitors({{cPrimary, true}});
    QWidget w;
    w.setObjectName("frmImageEditor");
    // Restoring puts back the normal bounds first; the maximise is posted, so it appears only
    // after events run.
    s.SetFormPosition(&w, &w);
    EXPECT_EQ(w.pos(), QPoint(60, 50));
    EXPECT_EQ(w.size(), QSize(700, 500));
    EXPECT_FALSE(w.windowState() & Qt::WindowMaximized); // posted: after showing
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.windowState() & Qt::WindowMaximized);
    // Restoring never writes to the store.
    EXPECT_EQ(store->TotalWrites(), 0);
}

TEST(Placement, NothingStoredCentresOnTheOwner) {
    TImageEditorSettings s(std::make_shared<TCountingStore>());
    s.SetMonitors({{cPrimary, true}});
    QWidget owner, dialog;
    owner.setGeometry(100, 100, 800, 600);
    dialog.setObjectName("frmImageEditorTextManager");
    dialog.resize(400, 300);
    s.SetFormPosition(&dialog, &owner);
    // With nothing stored, the dialog is centred on the owner: 100 + (800 - 400) / 2 = 300 and 100
    // + (600 - 300) / 2 = 250.
    EXPECT_EQ(dialog.pos(), QPoint(100 + 200, 100 + 150));
}

TEST(Placement, TheWholeFrameIsBroughtOntoTheWorkArea) {
    TImageEditorSettings s(std::make_shared<TCountingStore>());
    s.SetMonitors({{cPrimary, true}});
    // Offscreen windows have no frame: the frame is the window itself here.
    QWidget w;
    w.setGeometry(1500, 900, 800, 600);
    s.KeepFrameOnScreen(&w);
    // The frame overran both edges: left 1920 - 800 = 1120 and top 1040 - 600 = 440.
    EXPECT_EQ(w.frameGeometry(), QRect(1120, 440, 800, 600));
    w.setGeometry(100, 100, 700, 400); // already inside: left alone
    s.KeepFrameOnScreen(&w);
    EXPECT_EQ(w.frameGeometry(), QRect(100, 100, 700, 400));
}

TEST(Placement, APlacementOffEveryScreenComesBackWithItsWholeFrame) {
    // Restored from below every screen (a monitor unplugged since), by a window that cannot be as
    // small as the size saved: its real frame, not the saved size, goes onto the work area.
    auto store = StoredPlacement(5000, 2500, 800, 600, 0);
    TImageEditorSettings s(store);
    for (const QList<TMonitor>& monitors : {QList<TMonitor>{{cPrimary, true}},
                                            QList<TMonitor>{{cPrimary, true}, {cSecond, false}}}) {
        SCOPED_TRACE(monitors.size());
        s.SetMonitors(monitors);
        QWidget w;
        w.setObjectName("frmImageEditor");
        // A minimum height of 617 beats the saved 600, so placing by the saved size would leave 17
        // rows below the area.
        w.setMinimumSize(800, 617);
        s.SetFormPosition(&w, &w);
        const QRect frame = w.frameGeometry();
        EXPECT_EQ(frame.height(), 617);
        // With two monitors, the test expects the second, whose columns 1920..3199 hold the
        // window's centre x of 2900.
        const QRect area = monitors.size() == 1 ? cPrimary : cSecond;
        EXPECT_TRUE(area.contains(frame)) << frame.bottom() - area.bottom() << " pixels below";
        // QRect::bottom() is top + height - 1, so the frame must end on the area's last row: 1039
        // on the primary, 983 on the second.
        EXPECT_EQ(frame.bottom(), area.bottom());
    }
}
