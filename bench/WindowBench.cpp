// The editor window on a 6000 x 4000 photo with 15 layers, offscreen: how long the window's thread
// is busy for each interactive step (handler plus the events it leaves behind, repaint included),
// each kind of undo and redo, a save, and the picture-wide commands, with the process's memory
// after the picture-wide steps.
// Run: build/bench/window_bench [width height [grid]]  (QT_QPA_PLATFORM=offscreen is set when missing)
#include "BenchPhoto.h"
#include "Classes.Registry.h"
#include "Form.ImageEditor.h"
#include "Form.ImageEditor.Pages.h"
#include "ImageView.h"
#include "LayerListView.h"
#include "NumberBox.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QImageWriter>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUndoStack>

#include <cstdio>
#include <unistd.h>

namespace {

double ResidentMB() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * sysconf(_SC_PAGESIZE) / (1024.0 * 1024.0) : 0;
}

// The longest time the window's thread went without running its event loop during a step (what
// a user feels as a frozen window), measured by a timer that wants to run every 2 ms.
struct TStallMeter {
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0, longest = 0;
    TStallMeter() {
        timer.setInterval(2);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
    }
    void Start() {
        clock.start();
        last = 0;
        longest = 0;
        timer.start();
    }
    double Stop() {
        timer.stop();
        longest = std::max(longest, clock.nsecsElapsed() - last);
        return longest / 1e6;
    }
};

// The events a step leaves behind (repaints, list refreshes, queued signals), but not timers due later.
void Settle() {
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents(QEventLoop::AllEvents);
}

struct TBench {
    explicit TBench(TfrmImageEditor& window) : w(window) {}
    TfrmImageEditor& w;
    TStallMeter stall;
    double worst = 0;
    QString worstName = {};
    double Time(const char* name, const std::function<void()>& step, bool interactive = true) {
        Settle();
        QElapsedTimer t;
        t.start();
        stall.Start();
        step();
        Settle();
        // Until the screen shows the smooth result: large pictures are scaled on workers.
        QElapsedTimer wait;
        wait.start();
        while ((w.ImageView1->DisplayPending() || w.LayerListView1->ThumbnailsPending()) && wait.elapsed() < 10000)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        Settle();
        const double ms = t.nsecsElapsed() / 1e6;
        const double frozen = stall.Stop();
        std::printf("%-38s %8.1f ms, window thread blocked at most %7.1f ms%s\n", name, ms, frozen,
                    interactive && frozen > 100 ? "   over 100 ms" : "");
        std::fflush(stdout);
        if (interactive && frozen > worst) {
            worst = frozen;
            worstName = name;
        }
        return ms;
    }
    // The step, its undo and its redo.
    void Step(const char* name, const std::function<void()>& step, bool interactive = true) {
        const QUndoStack& undo = w.ImageView1->Document().UndoStack();
        const int index = undo.index();
        const QString last = undo.undoText();
        Time(name, step, interactive);
        if (undo.index() == index && undo.undoText() == last)
            std::printf("  (made no undo step)\n");
        Time(qPrintable(QStringLiteral("  undo %1").arg(name)), [&] { w.mnuUndoClick(); });
        Time(qPrintable(QStringLiteral("  redo %1").arg(name)), [&] { w.mnuRedoClick(); });
    }
};

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int width = argc > 2 ? atoi(argv[1]) : 6000, height = argc > 2 ? atoi(argv[2]) : 4000;
    QTemporaryDir dir;
    const QString picture = dir.filePath("photo24.jpg");
    {
        QImageWriter jpeg(picture, "jpeg");
        jpeg.setQuality(90);
        jpeg.write(MakePhoto(width, height));
    }
    // The same photo for a comparison with another library.
    if (const QString keep = qEnvironmentVariable("VANTREL_BENCH_PHOTO"); !keep.isEmpty()) {
        QFile::remove(keep);
        QFile::copy(picture, keep);
    }
    const QString shoebox = dir.filePath("Shoebox");
    QDir().mkpath(shoebox);
    {
        QImage stamp(256, 256, QImage::Format_ARGB32);
        stamp.fill(QColor(200, 30, 30, 200));
        stamp.save(shoebox + "/stamp.png");
    }
    std::printf("photo %d x %d, decoded %.0f MB\n", width, height, width * double(height) * 4 / (1024.0 * 1024.0));
    const double startMB = ResidentMB();

    auto store = IniSettingsStore(dir.filePath("settings.ini"));
    TfrmImageEditor w(store, {});
    w.SetLayoutPath(dir.filePath("Layout.xml"));
    w.SetRecoveryFolder(dir.filePath("Recovery"));
    w.SetShoeboxPath(shoebox);
    w.resize(1280, 800);
    w.show();
    TBench b(w);
    b.Time("open the photo", [&] { w.OpenBaseImage(picture); }, false);
    w.LoadObjectShoebox();
    if (!QTest::qWaitFor([&] { return !w.ShoeboxLoading(); }, 5000))
        std::printf("the shoebox did not load\n");
    TLayerStack& s = w.ImageView1->Stack();
    const double k = width / 6000.0;

    // 13 annotations: arrows and shapes through the tools, texts straight into the stack.
    for (int i = 0; i < 13; ++i) {
        if (i % 3 == 0) {
            w.acArrowExecute(i % 8);
        } else if (i % 3 == 1) {
            w.btnShapeClick(i % 2 == 0 ? 0 : 5);
        } else {
            auto* text = static_cast<TIETextLayer*>(s.Layers(s.LayersAdd(ielkText, 0, 0, 900 * k, 250 * k)));
            text->SetText(QStringLiteral("Moisture stain, ceiling #%1").arg(i));
        }
        TIELayer* l = s.Layers(s.LayersCurrent());
        l->SetPos((300 + 400 * i) * k, (300 + 250 * i) * k);
        w.ImageView1->Update();
        Settle();
    }
    w.ImageView1->Document().ClearAllUndo();
    b.Time("add a grid", [&] { w.acGrid->trigger(); });
    auto* shadow = w.cbGridSoftShadow;
    if (!shadow->isChecked())
        b.Step("grid: shadow on", [&] { shadow->click(); });
    auto* rows = w.cmbGridRowsColumns;
    b.Step("grid change with shadow", [&] {
        rows->setCurrentIndex((rows->currentIndex() + 1) % rows->count());
        emit rows->activated(rows->currentIndex());
    });
    std::printf("layers: %d\n", s.LayersCount());
    if (argc > 3 && QByteArray(argv[3]) == "grid")
        return 0; // the grid steps only (for a profile)
    const bool pictureOnly = argc > 3 && QByteArray(argv[3]) == "picture";

    auto* list = w.lvObjectShoebox;
    if (list->count() > 0 && !pictureOnly) {
        list->item(0)->setSelected(true);
        b.Step("insert a stamp", [&] { w.lvObjectShoeboxDblClick(); });
    }

    // Select an arrow through the layer list and the view, then move it.
    const int arrow = 1;
    if (!pictureOnly) {
    b.Time("select a layer", [&] {
        s.UnSelectAll();
        s.SetLayersCurrent(arrow);
        w.ImageView1LayerSelectionChange();
    });
    TIELayer* a = s.Layers(arrow);
    QWidget* port = w.ImageView1->viewport();
    const QPoint centre = w.ImageView1->PictureToScreen(QPointF(a->PosX() + a->Width() / 2, a->PosY() + a->Height() / 2)).toPoint();
    b.Time("select by a click in the view", [&] { QTest::mouseClick(port, Qt::LeftButton, {}, centre); });
    b.Step("move a layer (drag)", [&] {
        QTest::mousePress(port, Qt::LeftButton, {}, centre);
        for (int i = 1; i <= 5; ++i)
            QTest::mouseMove(port, centre + QPoint(6 * i, 4 * i));
        QTest::mouseRelease(port, Qt::LeftButton, {}, centre + QPoint(30, 20));
    });
    b.Step("panel edit: border width", [&] {
        TNumberBox* box = w.pArrow.BorderWidth;
        box->setValue(box->value() + 3);
        emit box->editingFinished();
    });
    b.Step("panel edit: fill colour on/off", [&] { w.pArrow.UseFill->click(); });
    b.Step("arrange: Bottom", [&] { w.btnLayerMoveToBottom->click(); });
    b.Step("arrange: Top", [&] { w.btnLayerMoveToTop->click(); });
    }

    // Saving (Apply): both files are written on a worker; the window's thread only takes the copy
    // of the layers and answers the end. A second save after a small change.
    if (!pictureOnly) {
        b.Time("save (Apply)", [&] { w.btnApplyClick(); });
        if (w.btnApply->isEnabled())
            std::printf("  (the save failed)\n");
        b.Time("save again after a move", [&] {
            TIELayer* l = s.Layers(arrow);
            l->SetPos(l->PosX() + 10, l->PosY());
            w.ImageView1->Update();
            w.btnApplyClick();
        });
    }

    // Picture-wide commands on the background.
    auto background = [&] {
        s.UnSelectAll();
        s.SetLayersCurrent(0);
        w.ImageView1LayerSelectionChange();
        Settle();
    };
    background();
    std::printf("memory before the picture-wide steps: %.0f MB (at start %.0f MB)\n", ResidentMB(), startMB);
    b.Step("quarter turn right", [&] { w.acRotateRightExecute(); });
    b.Step("flip horizontal", [&] { w.acFlipHorizontalExecute(); });
    b.Step("add border", [&] { w.btnImageAddBorderClick(); });
    b.Step("add shadow", [&] { w.btnImageAddShadowClick(); });
    b.Step("brightness +20", [&] { w.trkBrightness->setValue(20); });
    b.Step("crop", [&] {
        w.acCrop->trigger();
        // Inside the picture (4090 x 6090 by now), as the crop frame is held in the window.
        w.ImageView1->CropTool().SetFrame(QRectF(40 * k, 200 * k, 4000 * k, 3000 * k));
        w.btnApplyCropClick();
    });
    background();
    const double before20 = ResidentMB();
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < 20; ++i) {
        w.acFlipVerticalExecute();
        Settle();
    }
    std::printf("20 flips: %.0f ms, memory %.0f MB -> %.0f MB (decoded picture %.0f MB)\n", t.nsecsElapsed() / 1e6,
                before20, ResidentMB(), width * double(height) * 4 / (1024.0 * 1024.0));
    std::printf("longest block of the window's thread in a step: %s, %.1f ms\n", qPrintable(b.worstName), b.worst);
    w.ImageView1->Document().ClearAllUndo();
    w.ImageView1->Document().UndoStack().setClean();
    return 0;
}
