// The Object Shoebox, the layer arrangement toolbars and the menu item hints, offscreen.
#include "Classes.ImageEditorSettings.h"
#include "Classes.MenuItemHint.h"
#include "EditorFixture.h"
#include "Form.ImageEditorObjectInsertSize.h"
#include "ImageView.h"
#include "Thumbnail.h"

#include <QComboBox>
#include <QPushButton>
#include "LayerListView.h"
#include <QDir>
#include <QDockWidget>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QMenu>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

#include <QElapsedTimer>
#include <QTimer>
#include <sys/stat.h>

namespace {

struct Shoebox {
    Fixture f;
    std::unique_ptr<TfrmImageEditor> w;
    QString folder = f.dir.filePath("ObjectShoebox");
    Shoebox() {
        QDir().mkpath(folder + "/sub");
        QImage stamp(64, 64, QImage::Format_ARGB32);
        stamp.fill(QColor(200, 0, 0, 180));
        stamp.save(folder + "/stamp.png");
        stamp.save(folder + "/second.png");
        stamp.save(folder + "/sub/hidden.png");
        QFile broken(folder + "/broken.png");
        broken.open(QIODevice::WriteOnly);
        broken.write("\x89PNG not really");
        broken.close();
        QFile text(folder + "/notes.txt");
        text.open(QIODevice::WriteOnly);
        text.write("not a picture");
        text.close();
        w = f.Start({f.Photo("photo.jpg", {400, 300})});
        w->ImageView1->SetAutoShrink(false);
        w->ImageView1->SetAutoStretch(false);
        w->ImageView1->Update();
        w->SetShoeboxPath(folder);
        Load();
    }
    void Load() {
        w->LoadObjectShoebox();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !w->ShoeboxLoading(); }, 5000));
    }
    QListWidget* List() { return w->lvObjectShoebox; }
    void Select(const QString& name) {
        for (int i = 0; i < List()->count(); ++i)
            List()->item(i)->setSelected(List()->item(i)->text() == name);
    }
    TLayerStack& Stack() { return w->ImageView1->Stack(); }
    TIELayer* Current() { return Stack().Layers(Stack().LayersCurrent()); }
};

} // namespace

TEST(Shoebox, ListsReadablePicturesOfTheTopLevelOnly) {
    Shoebox b;
    QStringList names;
    for (int i = 0; i < b.List()->count(); ++i)
        names << b.List()->item(i)->text();
    names.sort();
    EXPECT_EQ(names, QStringList({"second.png", "stamp.png"}));
    // The broken picture is named in the status area instead of stopping the list.
    EXPECT_TRUE(b.w->statusBar()->currentMessage().contains("broken.png"));
    b.Load();
    b.Load();
    EXPECT_EQ(b.List()->count(), 2); // each picture once after refreshing
}

TEST(Shoebox, ReadsRegularFilesOnlyAndNeverWaitsOnOne) {
    Shoebox b;
    // A named pipe would block the reader until a writer comes, /dev/zero never ends; a link to a
    // picture is a picture.
    ASSERT_EQ(mkfifo(QFile::encodeName(b.folder + "/pipe.png").constData(), 0600), 0);
    ASSERT_TRUE(QFile::link("/dev/zero", b.folder + "/zero.jpg"));
    ASSERT_TRUE(QFile::link(b.folder + "/stamp.png", b.folder + "/link.png"));
    QElapsedTimer timer;
    timer.start();
    b.Load();
    EXPECT_LT(timer.elapsed(), 5000);
    QStringList names;
    for (int i = 0; i < b.List()->count(); ++i)
        names << b.List()->item(i)->text();
    names.sort();
    EXPECT_EQ(names, QStringList({"link.png", "second.png", "stamp.png"}));
}

TEST(Shoebox, BigPicturesAreReadAsideWhileTheWindowGoesOn) {
    Shoebox b;
    // A plain 6000 x 6000 PNG: a small file that takes a while to inflate.
    QImage big(6000, 6000, QImage::Format_RGB32);
    big.fill(QColor(20, 90, 160));
    const QString bigPath = b.folder + "/big.png";
    ASSERT_TRUE(big.save(bigPath));
    big = QImage();
    QElapsedTimer timer;
    timer.start();
    const QSize side = b.List()->iconSize();
    ASSERT_FALSE(ReadShoeboxThumbnail(bigPath, side, 1.0, Qt::white).isNull());
    const qint64 readAlone = timer.elapsed();
    ASSERT_GT(readAlone, 40) << "the picture is too quick to read to show anything";

    // The window's thread is never held for long while the folder is read.
    qint64 longestGap = 0;
    QElapsedTimer gap;
    QTimer tick;
    tick.setInterval(2);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, gap.restart());
    });
    gap.start();
    tick.start();
    b.w->LoadObjectShoebox();
    b.w->LoadObjectShoebox(); // a refresh while a run is under way starts over
    EXPECT_EQ(b.w->statusBar()->currentMessage(), "Reading the Object Shoebox..."); // not a blank list alone
    EXPECT_EQ(b.w->dkpImageObjects->windowTitle(), "Object Shoebox (reading...)");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !b.w->ShoeboxLoading(); }, 20000));
    tick.stop();
    EXPECT_LT(longestGap, readAlone / 2) << "read alone in " << readAlone << " ms";
    EXPECT_NE(b.w->statusBar()->currentMessage(), "Reading the Object Shoebox...");
    EXPECT_EQ(b.w->dkpImageObjects->windowTitle(), "Object Shoebox");
    QStringList names;
    for (int i = 0; i < b.List()->count(); ++i)
        names << b.List()->item(i)->text();
    names.sort();
    EXPECT_EQ(names, QStringList({"big.png", "second.png", "stamp.png"})); // each once
    // A window closed while its folder is read waits for the reader, which stops after its file.
    b.w->LoadObjectShoebox();
    b.w.reset();
}

TEST(Shoebox, InsertsByDoubleClickAndByDropInEachStyle) {
    Shoebox b;
    TImageEditorSettings& s = b.w->Settings();
    // "Same size as previous" after a 320 x 200 image layer was selected.
    s.SetInsertShoeboxSizeIndex(1);
    QImage other(320, 200, QImage::Format_RGB32);
    other.fill(Qt::blue);
    const int previous = b.Stack().LayersAddBitmap(other, 0, 0);
    b.Stack().SetLayersCurrent(previous);
    b.w->RefreshControls();
    b.Select("stamp.png");
    b.w->lvObjectShoeboxDblClick();
    EXPECT_EQ(b.Current()->IntWidth(), 320);
    EXPECT_EQ(b.Current()->IntHeight(), 200);
    EXPECT_EQ(b.Current()->IntPosX(), 40);
    EXPECT_EQ(b.Current()->IntPosY(), 50);
    EXPECT_EQ(b.w->mnuUndo->text(), "Undo Insert stamp");
    // Enter in the list does what a double-click does.
    const int before = b.Stack().LayersCount();
    QApplication::setActiveWindow(b.w.get()); // shortcuts reach the active window only
    b.w->lvObjectShoebox->setFocus();
    QTest::keyClick(b.w->lvObjectShoebox, Qt::Key_Return);
    EXPECT_EQ(b.Stack().LayersCount(), before + 1);
    EXPECT_EQ(b.Current()->IntWidth(), 320);
    struct TCase {
        int Style;
        QPoint TopLeft;
        QSize Size;
    };
    s.SetInsertShoeboxFixedSizeW(50);
    s.SetInsertShoeboxFixedSizeH(50);
    // Dropped on the view with the rulers shown: the point under the pointer is the drop point.
    // (A drop made here has no drag source, so the view's point is handed on with the list's.)
    if (!b.w->mnuShowRulers->isChecked())
        b.w->mnuShowRulers->trigger();
    ASSERT_NE(b.w->ImageView1->ShowRulers(), 0u);
    QWidget* viewport = b.w->ImageView1->viewport();
    ASSERT_GT(viewport->x(), 0);
    QObject context;
    QObject::connect(b.w->ImageView1, &TImageView::DragDrop, &context,
                     [&](QObject*, int X, int Y) { b.w->ImageView1DragDrop(b.List(), X, Y); });
    auto dropAt = [&](QPoint at) {
        QMimeData data;
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &enter);
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &drop);
    };
    for (const TCase& c : {TCase{2, {100, 50}, {64, 64}}, TCase{0, {75, 25}, {50, 50}}}) {
        SCOPED_TRACE(c.Style);
        s.SetInsertShoeboxSizeIndex(c.Style);
        const int count = b.Stack().LayersCount();
        dropAt(b.w->ImageView1->PictureToScreen(QPointF(100, 50)).toPoint()); // the view may have moved
        ASSERT_EQ(b.Stack().LayersCount(), count + 1);
        EXPECT_NEAR(b.Current()->IntPosX(), c.TopLeft.x(), 1);
        EXPECT_NEAR(b.Current()->IntPosY(), c.TopLeft.y(), 1);
        EXPECT_EQ(QSize(b.Current()->IntWidth(), b.Current()->IntHeight()), c.Size);
    }
    // Only the shoebox list may drop; nothing selected adds nothing.
    bool accept = true;
    b.w->ImageView1DragOver(b.w->LayerListView1, 10, 10, &accept);
    EXPECT_FALSE(accept);
    b.w->ImageView1DragOver(b.List(), 10, 10, &accept);
    EXPECT_TRUE(accept);
    const int count = b.Stack().LayersCount();
    b.w->ImageView1DragDrop(b.w->LayerListView1, 10, 10);
    b.List()->clearSelection();
    b.w->lvObjectShoeboxDblClick();
    EXPECT_EQ(b.Stack().LayersCount(), count);
}

TEST(Shoebox, APictureThatCannotBeReadAddsNothingAndSaysWhy) {
    Shoebox b;
    b.w->Settings().SetInsertShoeboxSizeIndex(0);
    // Listed while it was a picture, spoilt before it is inserted.
    b.Select("second.png");
    QFile spoilt(b.folder + "/second.png");
    ASSERT_TRUE(spoilt.open(QIODevice::WriteOnly | QIODevice::Truncate));
    spoilt.write("\x89PNG\r\n\x1a\n cut short");
    spoilt.close();
    b.w->btnApplyClick(); // nothing unsaved before
    ASSERT_FALSE(b.w->btnApply->isEnabled());
    const int count = b.Stack().LayersCount();
    const int steps = b.w->ImageView1->Document().UndoStack().count();
    for (int drop = 0; drop < 2; ++drop) {
        SCOPED_TRACE(drop);
        b.f.prompts.Expect({"OK"});
        if (drop)
            b.w->ImageView1DragDrop(b.List(), 30, 30);
        else
            b.w->lvObjectShoeboxDblClick();
        QApplication::processEvents();
        EXPECT_EQ(b.Stack().LayersCount(), count);
        EXPECT_EQ(b.w->ImageView1->Document().UndoStack().count(), steps);
        EXPECT_FALSE(b.w->btnApply->isEnabled());
        ASSERT_EQ(b.f.prompts.Seen.size(), drop + 1);
        EXPECT_TRUE(b.f.prompts.Seen.last().contains("second.png")) << b.f.prompts.Seen.last().toStdString();
    }
}

TEST(Shoebox, TheFixedSizeDialogTakesDigitsOnly) {
    TfrmImageEditorObjectInsertSize dialog(nullptr, 50, 40);
    QTest::keyClicks(dialog.txtWidth, "x8y0");
    EXPECT_EQ(dialog.txtWidth->text(), "5080"); // letters refused
    dialog.txtWidth->setText("80");
    dialog.txtHeight->clear(); // an empty box keeps the old value
    int width = 0, height = 0;
    dialog.Read(width, height);
    EXPECT_EQ(width, 80);
    EXPECT_EQ(height, 40);
    // Chosen in the window: the item shows the size and both are stored.
    Shoebox b;
    QObject context;
    std::function<void()> answer = [&] {
        if (auto* d = qobject_cast<TfrmImageEditorObjectInsertSize*>(QApplication::activeModalWidget())) {
            d->txtWidth->setText("80");
            d->txtHeight->setText("60");
            d->accept();
        } else {
            QTimer::singleShot(20, &context, answer);
        }
    };
    QTimer::singleShot(20, &context, answer);
    b.w->cmbShoeboxInsertStyleSelect(0);
    EXPECT_EQ(b.w->cmbShoeboxInsertStyle->itemText(0), "80 x 60");
    EXPECT_EQ(b.w->Settings().GetInsertShoeboxFixedSizeW(), 80);
    EXPECT_EQ(b.w->Settings().GetInsertShoeboxFixedSizeH(), 60);
}

TEST(Arrangement, AlignsEachLayerBySizeSkipsLockedOnesAndOrdersAsOneChange) {
    Fixture f;
    auto w = f.Start({f.Photo("photo.jpg", {400, 300})});
    TLayerStack& s = w->ImageView1->Stack();
    const int a = s.LayersAdd(iesRectangle, 10, 10, 50, 20);
    const int b = s.LayersAdd(iesEllipse, 20, 40, 120, 30);
    const int c = s.LayersAdd(iesStar5, 30, 80, 40, 40);
    s.Layers(c)->SetLocked(true);
    for (int i : {a, b, c})
        s.Layers(i)->SetSelected(true);
    w->btnAlignLayerRight->click();
    EXPECT_EQ(s.Layers(a)->IntPosX() + s.Layers(a)->IntWidth(), 400);
    EXPECT_EQ(s.Layers(b)->IntPosX() + s.Layers(b)->IntWidth(), 400);
    EXPECT_EQ(s.Layers(c)->IntPosX(), 30); // locked
    EXPECT_EQ(w->mnuUndo->text(), "Undo Align Right");
    // The topmost layer selected: Up and Top off, Down and Bottom on.
    s.UnSelectAll();
    s.SetLayersCurrent(c);
    w->RefreshLayerToolbars();
    EXPECT_FALSE(w->btnLayerMoveUp->isEnabled());
    EXPECT_TRUE(w->btnLayerMoveDown->isEnabled());
    w->btnApplyClick();
    const QUuid top = s.Layers(c)->Guid();
    w->btnLayerMoveToBottom->click();
    EXPECT_EQ(s.Layers(1)->Guid(), top);
    EXPECT_TRUE(w->btnApply->isEnabled()); // a change to save
    w->mnuUndoClick(); // undo gives back copies of the layers: compare by identity
    EXPECT_EQ(s.Layers(c)->Guid(), top);
}

TEST(MenuHints, ShowAfterThePauseAndHideWhenTheMenuCloses) {
    Fixture f;
    auto w = f.Start();
    TMenuItemHint* hint = w->MenuItemHint();
    ASSERT_NE(hint, nullptr);
    QAction* exit = w->mnuExit; // hint "Exit the Image Editor"
    QAction* open = w->mnuOpen;  // no hint of its own
    hint->DoActivateHint(exit);
    EXPECT_FALSE(hint->IsShown());
    EXPECT_TRUE(QTest::qWaitFor([&] { return hint->IsShown(); }, 2000));
    EXPECT_EQ(hint->ShownText(), "Exit the Image Editor");
    hint->DoActivateHint(open);
    EXPECT_FALSE(hint->IsShown());
    QTest::qWait(hint->HintPause() + 200);
    EXPECT_FALSE(hint->IsShown());
    // A quick pass over two items with hints shows only the hint of the one that stays.
    QAction* autoFit = w->mnuAutoFit; // hint "Enable Auto Fit (zoom automatically turns this off)"
    QMenu* file = qobject_cast<QMenu*>(exit->parent());
    QMenu* edit = qobject_cast<QMenu*>(autoFit->parent());
    ASSERT_NE(file, nullptr);
    ASSERT_NE(edit, nullptr);
    QStringList shown;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (hint->IsShown() && !shown.contains(hint->ShownText()))
            shown << hint->ShownText();
    });
    watch.start(5);
    emit file->hovered(exit);
    QTest::qWait(hint->HintPause() / 5);
    emit edit->hovered(autoFit);
    EXPECT_TRUE(QTest::qWaitFor([&] { return hint->IsShown(); }, 2000));
    QTest::qWait(50);
    EXPECT_EQ(shown, QStringList({"Enable Auto Fit (zoom automatically turns this off)"}));
    emit edit->aboutToHide();
    EXPECT_FALSE(hint->IsShown());
    // After the window closes, menus give no hints.
    w->close();
    emit file->hovered(exit);
    QTest::qWait(hint->HintPause() + 200);
    EXPECT_FALSE(hint->IsShown());
}
