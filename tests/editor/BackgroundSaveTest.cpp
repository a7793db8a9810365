// A save writes its files on a worker while the window goes on: input made meanwhile waits for
// the end and never reaches the files, a close waits, and a failure is reported as ever.
#include "EditorFixture.h"
#include "ImageIO.h"
#include "ImageView.h"
#include "LayerStack.h"
#include "../DocumentFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProgressBar>
#include <QPushButton>
#include <QSemaphore>
#include <QStatusBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const QString cNotSaved = QStringLiteral("\n\nYour changes are not saved. Use File > Save As... to save them elsewhere.");

// Stops the save on its worker between the replacement of the layered file and that of the picture
// until the test lets it go (or 10 s have passed: a save that blocks the window's thread
// never sees the test's timer, and the test then fails instead of hanging). inside runs first.
struct TPausedSave {
    QSemaphore Go;
    std::atomic<bool> Reached{false}, Left{false};
    explicit TPausedSave(std::function<void()> inside = {}) {
        TImageIO::BetweenReplacementsHook = [this, inside] {
            Reached = true;
            if (inside)
                inside();
            Go.tryAcquire(1, 10000);
            Left = true;
        };
    }
    ~TPausedSave() { TImageIO::BetweenReplacementsHook = nullptr; }
};

// Runs act on the window's thread once the save has reached its pause, then lets the save go on.
// Ran tells whether that happened while the save was still held there.
struct TDuringSave {
    QObject Context;
    bool Ran = false;
    void Arm(TPausedSave& pause, std::function<void()> act, int afterMs = 0) {
        QTimer::singleShot(afterMs, &Context, [this, &pause, act, afterMs] {
            if (!pause.Reached) {
                Arm(pause, act, afterMs);
                return;
            }
            act();
            Ran = !pause.Left;
            pause.Go.release();
        });
    }
};

struct Editor {
    Fixture f;
    QString photo;
    std::unique_ptr<TfrmImageEditor> w;
    // before: what the folder holds besides the photo when the editor opens it.
    explicit Editor(const std::function<void(Fixture&)>& before = {}) {
        photo = f.Photo("photo.jpg", {400, 300});
        if (before)
            before(f);
        w = f.Start({photo});
        QApplication::setActiveWindow(w.get());
    }
    TLayerStack& Stack() { return w->ImageView1->Stack(); }
    // One arrow stamped near the top left corner, current and selected.
    TIELayer& Arrow() {
        w->Action("acArrowRight")->trigger();
        TIELayer* arrow = Stack().CurrentLayer();
        arrow->SetPos(20, 20);
        w->ImageView1->Update();
        w->ImageView1->setFocus();
        return *arrow;
    }
};

} // namespace

TEST(BackgroundSave, InputDuringASaveWaitsAndTheFilesHoldTheDocumentAsItWasWhenSaveWasPressed) {
    struct TCase {
        const char* Input;
        std::function<void(Editor&, TIELayer&)> Act;
        std::function<bool(Editor&)> Done; // the input acted once the save was over
    };
    const TCase cases[] = {
        {"Delete key", [](Editor& e, TIELayer&) { QTest::keyClick(e.w->ImageView1, Qt::Key_Delete); },
         [](Editor& e) { return e.Stack().LayersCount() == 1; }},
        {"shortcut of a stamp", [](Editor& e, TIELayer&) { QTest::keyClick(e.w->ImageView1, Qt::Key_1, Qt::ControlModifier); },
         [](Editor& e) { return e.Stack().LayersCount() == 3; }},
        {"drag of the layer",
         [](Editor& e, TIELayer& arrow) {
             QWidget* port = e.w->ImageView1->viewport();
             const QPoint at = e.w->ImageView1
                                   ->PictureToScreen(QPointF(arrow.PosX() + arrow.Width() / 2,
                                                             arrow.PosY() + arrow.Height() / 2))
                                   .toPoint();
             QTest::mousePress(port, Qt::LeftButton, {}, at);
             QTest::mouseMove(port, at + QPoint(15, 10));
             QTest::mouseRelease(port, Qt::LeftButton, {}, at + QPoint(30, 20));
         },
         [](Editor& e) { return e.Stack().LayersCount() == 2 && e.Stack().Layers(1)->PosX() > 20; }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Input);
        Editor e;
        TIELayer& arrow = e.Arrow();
        ASSERT_TRUE(e.w->btnApply->isEnabled());
        TPausedSave pause;
        TDuringSave during;
        int layersDuring = -1;
        QPointF placeDuring;
        bool progressShown = false;
        QString status;
        // Late enough for the progress to show: half a second of work says so.
        during.Arm(pause, [&] {
            c.Act(e, arrow);
            layersDuring = e.Stack().LayersCount();
            placeDuring = QPointF(e.Stack().Layers(1)->PosX(), e.Stack().Layers(1)->PosY());
            progressShown = e.w->fProgress->isVisible();
            status = e.w->statusBar()->currentMessage();
        }, 700);
        e.w->btnApplyClick();
        ASSERT_TRUE(during.Ran) << "the window's thread did not run while the files were written";
        // While the files were written the document stayed as it was; the window said what it did.
        EXPECT_EQ(layersDuring, 2);
        EXPECT_EQ(placeDuring, QPointF(20, 20));
        EXPECT_TRUE(progressShown);
        EXPECT_EQ(status, "Saving...");
        EXPECT_FALSE(e.w->fProgress->isVisible());
        EXPECT_TRUE(e.w->statusBar()->currentMessage().isEmpty());
        // The files hold the document as it was when Save was pressed, and it counts as saved...
        EXPECT_EQ(LayersIn(e.f.dir.filePath("photo.ien")), 2);
        EXPECT_FALSE(e.w->btnApply->isEnabled());
        // ...until the input that waited acts on it: an unsaved change.
        EXPECT_TRUE(QTest::qWaitFor([&] { return c.Done(e); }, 2000));
        EXPECT_TRUE(e.w->btnApply->isEnabled());
        EXPECT_TRUE(e.w->mnuSave->isEnabled());
        EXPECT_EQ(LayersIn(e.f.dir.filePath("photo.ien")), 2);
    }
}

TEST(BackgroundSave, ACloseDuringASaveWaitsForItAndLosesNothing) {
    struct TCase {
        const char* How;
        bool Fails;          // the picture cannot be replaced after the layered file was
        QStringList Answers; // to the prompts after the save
    };
    for (const TCase& c : {TCase{"saved", false, {}}, TCase{"failed, then Cancel in the close question", true,
                                                             {"OK", "Cancel"}}}) {
        SCOPED_TRACE(c.How);
        Editor e;
        e.Arrow();
        const QString photo = e.photo;
        TPausedSave pause([&] {
            if (c.Fails) {
                QFile::remove(photo);
                QDir().mkpath(photo + "/taken");
            }
        });
        TDuringSave during;
        bool visibleAfterClose = false;
        during.Arm(pause, [&] {
            e.w->close();
            visibleAfterClose = e.w->isVisible();
        });
        e.f.prompts.Expect(c.Answers);
        e.w->btnApplyClick();
        ASSERT_TRUE(during.Ran);
        EXPECT_TRUE(visibleAfterClose) << "closed while the files were written";
        EXPECT_EQ(LayersIn(e.f.dir.filePath("photo.ien")), 2);
        if (!c.Fails) {
            // The close goes on once the save is done, with nothing to ask.
            EXPECT_TRUE(QTest::qWaitFor([&] { return !e.w->isVisible(); }, 3000));
            EXPECT_TRUE(e.f.prompts.Seen.isEmpty());
            EXPECT_FALSE(QImage(photo).isNull());
            continue;
        }
        // The failure is said first; then the close asks, and Cancel keeps the unsaved work open.
        EXPECT_TRUE(QTest::qWaitFor([&] { return e.f.prompts.Seen.size() == 2; }, 3000));
        ASSERT_EQ(e.f.prompts.Seen.size(), 2);
        EXPECT_TRUE(e.f.prompts.Seen[0].endsWith(cNotSaved));
        EXPECT_EQ(e.f.prompts.Seen[1], "Save changes before closing?");
        QTest::qWait(300); // no second close comes on its own
        EXPECT_TRUE(e.w->isVisible());
        EXPECT_TRUE(e.w->btnApply->isEnabled());
        EXPECT_EQ(e.Stack().LayersCount(), 2);
    }
}

TEST(BackgroundSave, AFailureOnTheWorkerIsReportedAsEver) {
    struct TCase {
        const char* How;
        std::function<void(Fixture&)> Before; // before the photo is opened
        std::function<void(Editor&)> Between; // between the two replacements
        QString Starts;   // the message's own first words
        int LayersAfter;  // in the layered file: -1 none written
    };
    const TCase cases[] = {
        {"the layered file's name is a folder",
         [](Fixture& f) { QDir(f.dir.path()).mkdir("photo.ien"); }, {},
         "The layered file could not be written", -1},
        {"the picture cannot be replaced after the layered file was", {},
         [](Editor& e) {
             QFile::remove(e.photo);
             QDir().mkpath(e.photo + "/taken");
         },
         "The picture could not be written: \"", 2},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.How);
        Editor e(c.Before);
        e.Arrow();
        TPausedSave pause([&] {
            if (c.Between)
                c.Between(e);
        });
        TDuringSave during;
        if (c.Between)
            during.Arm(pause, [] {});
        e.f.prompts.Expect({"OK"});
        e.w->btnApplyClick();
        if (c.Between) {
            EXPECT_TRUE(during.Ran);
        }
        ASSERT_EQ(e.f.prompts.Seen.size(), 1);
        EXPECT_TRUE(e.f.prompts.Seen[0].startsWith(c.Starts)) << e.f.prompts.Seen[0].toStdString();
        EXPECT_TRUE(e.f.prompts.Seen[0].endsWith(cNotSaved)) << e.f.prompts.Seen[0].toStdString();
        EXPECT_EQ(e.f.prompts.Captions[0], "Error");
        EXPECT_TRUE(e.w->btnApply->isEnabled());
        EXPECT_TRUE(e.w->mnuSave->isEnabled());
        EXPECT_TRUE(e.w->mnuSaveAs->isEnabled());
        const QString ien = e.f.dir.filePath("photo.ien");
        EXPECT_EQ(QFileInfo(ien).isFile() ? LayersIn(ien) : -1, c.LayersAfter);
        EXPECT_TRUE(e.w->isVisible());
    }
}

TEST(BackgroundSave, ProgressSaysUnderWayUntilTheWorkReportsAPercentage) {
    // A stage that reports nothing (a HEIC encoder) must not leave the bar standing at 0 %.
    Editor e;
    QSemaphore reported, seen;
    int maximumBefore = -1, maximumAfter = -1, valueAfter = -1;
    bool shownBefore = false;
    QTimer::singleShot(700, e.w.get(), [&] {
        shownBefore = e.w->fProgress->isVisible();
        maximumBefore = e.w->fProgress->maximum();
        seen.release();
    });
    e.w->RunAside("Saving", [&] {
        seen.tryAcquire(1, 10000);
        QMetaObject::invokeMethod(e.w.get(), [&] {
            e.w->ReportProgress(40);
            maximumAfter = e.w->fProgress->maximum();
            valueAfter = e.w->fProgress->value();
            reported.release();
        }, Qt::QueuedConnection);
        reported.tryAcquire(1, 10000);
    }, true);
    EXPECT_TRUE(shownBefore);
    EXPECT_EQ(maximumBefore, 0); // busy
    EXPECT_EQ(maximumAfter, 100);
    EXPECT_EQ(valueAfter, 40);
    EXPECT_FALSE(e.w->fProgress->isVisible());

    // Work that reports before its half second is up, and ends then: the bar goes with it (it stood
    // at 67 % after a small photo's save).
    bool shownDuring = false;
    e.w->RunAside("Saving", [&] {
        QSemaphore shown;
        QMetaObject::invokeMethod(e.w.get(), [&] {
            e.w->ReportProgress(67);
            shownDuring = e.w->fProgress->isVisible();
            shown.release();
        }, Qt::QueuedConnection);
        shown.tryAcquire(1, 10000);
    }, true);
    EXPECT_TRUE(shownDuring);
    EXPECT_FALSE(e.w->fProgress->isVisible());
}
