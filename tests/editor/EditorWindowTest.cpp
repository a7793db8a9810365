// The editor window driven offscreen: start-up, opening, saving, closing, refresh and preferences.
#include "../PaintedRegion.h"
#include "Classes.ImageEditorSettings.h"
#include "Classes.Registry.h"
#include "ColorBox.h"
#include "Form.AboutImageEditor.h"
#include "EditorFixture.h"
#include "Form.ImageEditor.h"
#include "ImageIO.h"
#include "ImageView.h"
#include "LayeredFile.h"
#include "LayerListView.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QListWidget>
#include <QRegularExpression>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QPaintEvent>
#include <QRadioButton>
#include <QStatusBar>
#include <QSettings>
#include <QSlider>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

// Readable failure messages for Qt strings.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

const QString cImages = QStringLiteral(VANTREL_TESTIMAGES_DIR);

} // namespace

TEST(EditorWindow, StartsWithAFileWithoutOneOrWithAMissingOne) {
    Fixture f;
    const QString photo = f.Photo();
    struct TCase {
        QStringList Args;
        bool Panels;
    };
    for (const TCase& c : {TCase{{}, false}, TCase{{photo}, true}, TCase{{f.dir.filePath("missing.jpg")}, false}}) {
        SCOPED_TRACE(c.Args.join(",").toStdString());
        auto w = f.Start(c.Args);
        for (QDockWidget* d : {w->dkpLayerWorkspace, w->dkpImageLayers, w->dkpImageObjects, w->dkpLayerProperties})
            EXPECT_EQ(d->isEnabled(), c.Panels);
        EXPECT_FALSE(w->btnApply->isEnabled());
        EXPECT_FALSE(w->mnuSave->isEnabled());
        EXPECT_FALSE(w->mnuSaveAs->isEnabled()); // until File > Open
        EXPECT_EQ(w->mnuOpenImageLayer->isEnabled(), c.Panels);
        EXPECT_TRUE(w->mnuOpen->isEnabled());
        EXPECT_EQ(w->windowTitle(), c.Panels ? w->BaseFormCaption() + " - " + photo : w->BaseFormCaption());
        EXPECT_EQ(w->BaseFormCaption(), "Vantrel Image Editor Version 2.1");
        // The first paint starts the version check, once.
        EXPECT_TRUE(QTest::qWaitFor([&] { return w->VersionCheckStarted(); }, 2000));
    }
}

TEST(EditorWindow, OpensPicturesSidecarsLayeredFilesAndReportsUnreadableOnes) {
    Fixture f;
    const QString photo = f.Photo("photo.jpg");
    const QString other = f.Photo("OTHER.JPG");
    // A layered file beside photo.jpg with an extra layer: it is what opens.
    {
        auto w = f.Start({photo});
        w->ImageView1->Stack().LayersAdd(iesEllipse, 5, 5, 20, 20);
        w->ImageView1->Update();
        EXPECT_TRUE(w->btnApply->isEnabled());
        w->btnApplyClick();
        EXPECT_FALSE(w->btnApply->isEnabled());
        EXPECT_TRUE(QFile::exists(f.dir.filePath("photo.ien")));
    }
    // The picture is not read when its layered file exists; as it is no longer the picture the
    // layered file was saved with, the user is asked which to open.
    QFile(photo).resize(10);
    f.prompts.Expect({"Open Layered File"});
    struct TCase {
        QString File;
        QString Caption;
        int Layers;
    };
    auto w = f.Start();
    const QString base = w->BaseFormCaption();
    for (const TCase& c : {TCase{photo, base + " - " + photo + " (photo.ien)", 2},
                           TCase{f.dir.filePath("photo.ien"), base + " - " + f.dir.filePath("photo.ien"), 2},
                           TCase{other, base + " - " + other, 1}}) {
        SCOPED_TRACE(c.File.toStdString());
        w->FileDialogHook = [&](bool, const QString&) { return c.File; };
        w->mnuOpenClick();
        EXPECT_EQ(w->windowTitle(), c.Caption);
        EXPECT_EQ(w->ImageView1->Stack().LayersCount(), c.Layers);
        EXPECT_FALSE(w->btnApply->isEnabled());
        EXPECT_TRUE(w->mnuSaveAs->isEnabled());
        EXPECT_TRUE(w->dkpLayerWorkspace->isEnabled());
    }
    // No progress bar is left standing after an open, also when the reader's last report of its
    // progress arrives after the open ended.
    const QList<QProgressBar*> bars = w->findChildren<QProgressBar*>();
    ASSERT_FALSE(bars.isEmpty());
    emit w->ImageView1->Progress(75);
    QApplication::processEvents();
    for (const QProgressBar* bar : bars)
        EXPECT_TRUE(bar->isHidden());
    ASSERT_EQ(f.prompts.Seen.size(), 1);
    EXPECT_TRUE(f.prompts.Seen[0].contains("changed outside the editor")) << f.prompts.Seen[0].toStdString();
    f.prompts.Seen.clear();
    f.prompts.Captions.clear();
    // An upper-case layered file and a file that cannot be read.
    QFile::copy(f.dir.filePath("photo.ien"), f.dir.filePath("UPPER.IEN"));
    w->FileDialogHook = [&](bool, const QString&) { return f.dir.filePath("UPPER.IEN"); };
    w->mnuOpenClick();
    EXPECT_EQ(w->ImageView1->Stack().LayersCount(), 2);
    {
        QFile bad(f.dir.filePath("bad.bmp"));
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
        bad.write("this is no picture at all");
    }
    w->FileDialogHook = [&](bool, const QString&) { return f.dir.filePath("bad.bmp"); };
    f.prompts.Expect({"OK"});
    w->mnuOpenClick();
    EXPECT_EQ(w->windowTitle(), base + " - *ERROR* - " + f.dir.filePath("bad.bmp"));
    ASSERT_EQ(f.prompts.Seen.size(), 1);
    // The reader's reason follows the fixed first lines.
    EXPECT_TRUE(f.prompts.Seen[0].startsWith("Error loading image file:\n" + f.dir.filePath("bad.bmp") + "\n\n"))
        << f.prompts.Seen[0].toStdString();
    EXPECT_GT(f.prompts.Seen[0].size(), ("Error loading image file:\n" + f.dir.filePath("bad.bmp") + "\n\n").size());
    EXPECT_EQ(f.prompts.Captions[0], "Open Error");
    EXPECT_FALSE(w->dkpLayerWorkspace->isEnabled());
    EXPECT_FALSE(w->mnuOpenImageLayer->isEnabled());
}

TEST(EditorWindow, ABigPhotoAndItsLayersAreReadWhileTheWindowGoesOn) {
    Fixture f;
    // A plain 5000 x 4000 PNG: a small file that takes a while to inflate.
    const QString photo = f.Photo("big.png", {5000, 4000});
    QElapsedTimer timer;
    timer.start();
    ASSERT_FALSE(TImageIO().ReadPicture(photo).isNull());
    const qint64 readAlone = timer.elapsed();
    ASSERT_GT(readAlone, 40) << "the picture is too quick to read to show anything";
    auto w = f.Start();
    TLayerStack& s = w->ImageView1->Stack();
    const auto longestGapWhile = [](const std::function<void()>& work) {
        qint64 longest = 0;
        QElapsedTimer gap;
        QTimer tick;
        tick.setInterval(2);
        QObject::connect(&tick, &QTimer::timeout, [&] { longest = std::max(longest, gap.restart()); });
        gap.start();
        tick.start();
        work();
        return std::max(longest, gap.elapsed());
    };
    // Read on the window's thread, the pause was the whole read; the window's own share after it
    // (showing the picture) stays well under that, also under the address sanitizer.
    EXPECT_LT(longestGapWhile([&] { w->OpenBaseImage(photo); }), readAlone * 3 / 4) << "read alone in " << readAlone << " ms";
    ASSERT_EQ(s.LayersCount(), 1);
    EXPECT_EQ(static_cast<const TIEImageLayer*>(s.Layers(0))->Bitmap().size(), QSize(5000, 4000));
    EXPECT_TRUE(w->mnuOpenImageLayer->isEnabled());
    // Its layered file opens the same way, with its layers.
    s.LayersAdd(ielkShape, 100, 100, 400, 300);
    w->ChangesMade();
    ASSERT_TRUE(w->SaveImage());
    w->ImageView1->ClearAll();
    w->OpenBaseImage(photo);
    ASSERT_EQ(s.LayersCount(), 2);
    EXPECT_EQ(s.Layers(1)->Kind(), ielkShape);
    EXPECT_EQ(static_cast<const TIEImageLayer*>(s.Layers(0))->Bitmap().size(), QSize(5000, 4000));
}

TEST(EditorWindow, ClosingWithAndWithoutChanges) {
    struct TCase {
        const char* How;
        QStringList Answers;
        bool Closed;
        bool Saved;
        int Prompts;
    };
    const TCase cases[] = {
        {"cancel", {}, true, false, 0},        {"close", {"Cancel"}, false, false, 1},
        {"close", {"No"}, true, false, 1},     {"close", {"Yes"}, true, true, 1},
        {"exit", {"Cancel"}, false, false, 1}, {"ok", {}, true, true, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.How) + " " + c.Answers.join(",").toStdString());
        Fixture f;
        const QString photo = f.Photo();
        auto w = f.Start({photo});
        w->ImageView1->Stack().LayersAdd(iesRectangle, 5, 5, 20, 20);
        w->ImageView1->Update();
        ASSERT_TRUE(w->btnApply->isEnabled());
        f.prompts.Expect(c.Answers);
        if (QString(c.How) == "cancel")
            w->btnCancelClick();
        else if (QString(c.How) == "ok")
            w->btnOKClick();
        else if (QString(c.How) == "exit")
            w->mnuExitClick();
        else
            w->close();
        EXPECT_EQ(!w->isVisible(), c.Closed);
        EXPECT_EQ(QFile::exists(f.dir.filePath("photo.ien")), c.Saved);
        EXPECT_EQ(f.prompts.Seen.size(), c.Prompts);
        if (c.Prompts) {
            EXPECT_EQ(f.prompts.Seen[0], "Save changes before closing?");
        }
    }
    // Esc first clears the view's selection; only the next Esc presses Cancel, after asking.
    {
        Fixture f;
        auto w = f.Start({f.Photo()});
        TLayerStack& s = w->ImageView1->Stack();
        s.LayersAdd(iesRectangle, 5, 5, 20, 20);
        w->ImageView1->Update();
        QApplication::setActiveWindow(w.get());
        w->ImageView1->setFocus();
        QTest::keyClick(w->ImageView1, Qt::Key_Escape);
        EXPECT_FALSE(s.Layers(1)->Selected());
        EXPECT_TRUE(w->isVisible());
        f.prompts.Expect({"Yes"});
        QTest::keyClick(w->ImageView1, Qt::Key_Escape);
        EXPECT_EQ(f.prompts.Seen, QStringList{"Discard your changes and close?"});
        EXPECT_FALSE(w->isVisible());
        EXPECT_FALSE(QFile::exists(f.dir.filePath("photo.ien")));
    }
    // Without changes nothing is asked.
    Fixture f;
    auto w = f.Start({f.Photo()});
    w->close();
    EXPECT_FALSE(w->isVisible());
}

TEST(EditorWindow, SaveAsWritesBothFilesAndReopensThem) {
    Fixture f;
    auto w = f.Start({f.Photo()});
    w->ImageView1->Stack().LayersAdd(iesEllipse, 5, 5, 20, 20);
    w->ImageView1->Update();
    const QString copy = f.dir.filePath("copy.png");
    w->FileDialogHook = [&](bool save, const QString&) { return save ? copy : QString(); };
    w->mnuSaveAsClick();
    EXPECT_TRUE(QFile::exists(copy));
    EXPECT_TRUE(QFile::exists(f.dir.filePath("copy.ien")));
    EXPECT_EQ(w->windowTitle(), w->BaseFormCaption() + " - " + copy + " (copy.ien)");
    EXPECT_FALSE(w->btnApply->isEnabled());
    EXPECT_FALSE(w->mnuSave->isEnabled());
    EXPECT_EQ(w->ImageView1->Stack().LayersCount(), 2);

    // "Open Image Layer..." adds the picture as a new image layer on top, a change to save.
    const QString stamp = f.Photo("stamp.png", {20, 10});
    w->FileDialogHook = [&](bool, const QString&) { return stamp; };
    w->mnuOpenImageLayerClick();
    TLayerStack& s = w->ImageView1->Stack();
    ASSERT_EQ(s.LayersCount(), 3);
    EXPECT_EQ(s.LayersCurrent(), 2);
    EXPECT_EQ(s.Layers(2)->Kind(), ielkImage);
    EXPECT_EQ(s.Layers(2)->IntWidth(), 20);
    EXPECT_TRUE(w->btnApply->isEnabled());
    EXPECT_EQ(w->pgLayerProperties->currentWidget()->objectName(), "tsImage");
}

TEST(EditorWindow, PhotoshopAndCameraRawFilesAreNeverWritten) {
    // Nor are files of several pictures (pages, frames, icon sizes): the one picture edited would
    // take the others' place.
    struct TCase {
        QString Source;
        QString Proposed;
    };
    for (const TCase& c : {TCase{"psd/2layers.psd", "2layers.png"}, TCase{"dng/DNG.dng", "DNG.jpg"},
                           TCase{"tiff/multipage.tiff", "multipage.png"}, TCase{"gif/dispose_prev.gif", "dispose_prev.png"},
                           TCase{"ico/pillow.ico", "pillow.png"}}) {
        SCOPED_TRACE(c.Source.toStdString());
        Fixture f;
        const QString source = f.dir.filePath(QFileInfo(c.Source).fileName());
        ASSERT_TRUE(QFile::copy(cImages + "/" + c.Source, source));
        const QByteArray before = [&] {
            QFile in(source);
            in.open(QIODevice::ReadOnly);
            return in.readAll();
        }();
        auto w = f.Start({source});
        ASSERT_TRUE(w->dkpLayerWorkspace->isEnabled());
        // This camera-raw file's raw data is gone: the window says that only its preview opened, where
        // it can be seen (the bottom strip fills the status bar).
        const bool raw = c.Source.endsWith(".dng");
        EXPECT_EQ(w->statusBar()->currentMessage().contains("cannot be developed"), raw);
        const auto* shown = w->findChild<QLabel*>("lblStatusMessage");
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->isVisible() && shown->text().contains("cannot be developed"), raw);
        w->ImageView1->Stack().LayersAdd(iesEllipse, 1, 1, 3, 3);
        w->ImageView1->Update();
        QString proposed;
        w->FileDialogHook = [&](bool save, const QString& name) {
            proposed = name;
            return save ? name : QString();
        };
        w->btnApplyClick();
        EXPECT_EQ(QFileInfo(proposed).fileName(), c.Proposed);
        EXPECT_TRUE(QFile::exists(proposed));
        EXPECT_TRUE(QFile::exists(QFileInfo(proposed).dir().filePath(QFileInfo(proposed).completeBaseName() + ".ien")));
        EXPECT_FALSE(w->btnApply->isEnabled());
        QFile in(source);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        EXPECT_EQ(in.readAll(), before);
        // From now on the document is the picture just written.
        EXPECT_EQ(w->ImageFilename(), proposed);
    }
}

TEST(EditorWindow, AFailedSaveKeepsTheOldFilesAndApplyEnabled) {
    if (geteuid() == 0)
        GTEST_SKIP() << "a read-only folder does not stop the superuser";
    Fixture f;
    const QString photo = f.Photo();
    auto w = f.Start({photo});
    w->ImageView1->Stack().LayersAdd(iesEllipse, 5, 5, 20, 20);
    w->ImageView1->Update();
    QFile::setPermissions(f.dir.path(), QFile::ReadOwner | QFile::ExeOwner);
    f.prompts.Expect({"OK"});
    w->btnApplyClick();
    QFile::setPermissions(f.dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_TRUE(w->btnApply->isEnabled());
    EXPECT_EQ(f.prompts.Seen.size(), 1);
    EXPECT_FALSE(QFile::exists(f.dir.filePath("photo.ien")));
    EXPECT_EQ(QImage(photo).size(), QSize(64, 48));
}

TEST(EditorWindow, AFailedWriteIsReportedAndNeverTakenAsSaved) {
    // A layered file that cannot be written (its name is taken by a folder): the error is shown,
    // Apply stays enabled, and a close that was under way does not happen.
    Fixture f;
    const QString photo = f.Photo();
    QDir(f.dir.path()).mkdir("photo.ien");
    auto w = f.Start({photo});
    w->ImageView1->Stack().LayersAdd(iesEllipse, 5, 5, 20, 20);
    w->ImageView1->Update();
    f.prompts.Expect({"OK"});
    w->btnOKClick();
    EXPECT_TRUE(w->btnApply->isEnabled());
    EXPECT_TRUE(w->mnuSave->isEnabled());
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(f.prompts.Seen.size(), 1);
}

TEST(EditorWindow, AFailedPictureWriteKeepsBothOldFiles) {
    // A picture in a format that cannot be written (a JPEG named ".xyz" opens by its content):
    // the save stops at the picture, so the picture and its layered file stay as they were.
    Fixture f;
    const QString photo = f.dir.filePath("photo.xyz");
    ASSERT_TRUE(QFile::rename(f.Photo("photo.jpg"), photo));
    {
        auto first = f.Start({photo});
        ASSERT_TRUE(first->dkpLayerWorkspace->isEnabled());
        TLayerStack& s = first->ImageView1->Stack();
        TIENParams params;
        ASSERT_TRUE(SaveToFileIEN(s, f.dir.filePath("photo.ien"), false, params));
    }
    auto bytes = [](const QString& path) {
        QFile in(path);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    };
    const QByteArray oldPicture = bytes(photo), oldLayers = bytes(f.dir.filePath("photo.ien"));
    auto w = f.Start({photo});
    w->ImageView1->Stack().LayersAdd(iesEllipse, 5, 5, 20, 20);
    w->ImageView1->Update();
    f.prompts.Expect({"OK"});
    w->btnApplyClick();
    EXPECT_EQ(f.prompts.Seen.size(), 1);
    EXPECT_TRUE(w->btnApply->isEnabled());
    EXPECT_EQ(bytes(photo), oldPicture);
    EXPECT_EQ(bytes(f.dir.filePath("photo.ien")), oldLayers);
}

TEST(EditorWindow, OpenStopsWhenTheSaveOfUnsavedWorkFails) {
    // "Open..." with unsaved work and the answer Yes: when that save fails or its Save As is
    // cancelled, the open stops and the work stays open and unsaved.
    struct TCase {
        const char* Name;
        QString Source;   // a shared picture, or empty for a plain photo
        bool FolderAsIen; // the layered file's name taken by a folder
        QStringList Answers;
    };
    for (const TCase& c : {TCase{"the layered file cannot be written", "", true, {"Yes", "OK"}},
                           TCase{"the Save As of a PSD is cancelled", "psd/2layers.psd", false, {"Yes"}}}) {
        SCOPED_TRACE(c.Name);
        Fixture f;
        QString source = f.Photo();
        if (!c.Source.isEmpty()) {
            source = f.dir.filePath(QFileInfo(c.Source).fileName());
            ASSERT_TRUE(QFile::copy(cImages + "/" + c.Source, source));
        }
        if (c.FolderAsIen)
            QDir(f.dir.path()).mkdir("photo.ien");
        auto w = f.Start({source});
        TLayerStack& s = w->ImageView1->Stack();
        s.LayersAdd(iesEllipse, 5, 5, 20, 20);
        w->ImageView1->Update();
        const int layers = s.LayersCount();
        const QString next = f.Photo("next.jpg");
        int opened = 0;
        w->FileDialogHook = [&](bool save, const QString&) {
            if (save)
                return QString(); // Save As cancelled
            ++opened;
            return next;
        };
        f.prompts.Expect(c.Answers);
        w->mnuOpenClick();
        EXPECT_EQ(opened, 0);
        EXPECT_EQ(s.LayersCount(), layers);
        EXPECT_TRUE(w->btnApply->isEnabled());
        EXPECT_EQ(w->windowTitle().contains("next.jpg"), false);
    }
}

TEST(EditorWindow, EverySaveKeepsThePhotosCameraDataQualityAndResolution) {
    // The first save starts from the picture; the second from its layered file, whose picture's
    // data must still reach the save.
    Fixture f;
    const QString photo = f.dir.filePath("street.jpg");
    ASSERT_TRUE(QFile::copy(cImages + "/jpeg/canon_hdr_NO.jpg", photo));
    QFile::setPermissions(photo, QFile::ReadOwner | QFile::WriteOwner);
    TImageIO original;
    TLayerStack firstRead;
    ASSERT_TRUE(original.LoadFromFile(firstRead, photo));
    ASSERT_GT(original.Params.JPEG_Quality, 0);
    for (const bool fromLayers : {false, true}) {
        SCOPED_TRACE(fromLayers);
        auto w = f.Start({photo});
        EXPECT_EQ(w->LayerFilename().isEmpty(), !fromLayers);
        EXPECT_EQ(w->PictureParams().EXIF_DateTimeOriginal2.toString("yyyy-MM-dd hh:mm:ss"), "2015-02-09 22:47:44");
        w->ImageView1->Stack().LayersAdd(iesEllipse, 50, 50, 200, 200);
        w->ImageView1->Update();
        w->btnApplyClick();
        ASSERT_FALSE(w->btnApply->isEnabled());
        TImageIO io;
        TLayerStack read;
        ASSERT_TRUE(io.LoadFromFile(read, photo));
        EXPECT_TRUE(io.Params.HasEXIF);
        EXPECT_EQ(io.Params.EXIF_DateTimeOriginal2.toString("yyyy-MM-dd hh:mm:ss"), "2015-02-09 22:47:44");
        EXPECT_EQ(io.Params.EXIF_Model, "Canon PowerShot SX60 HS");
        EXPECT_EQ(io.Params.JPEG_Quality, original.Params.JPEG_Quality);
        EXPECT_EQ(io.Params.DpiX, original.Params.DpiX);
        EXPECT_EQ(io.Params.IccProfile, original.Params.IccProfile);
        EXPECT_EQ(read.Layers(0)->IntWidth(), 1536); // upright, and stays upright when read again
    }
}

TEST(EditorWindow, ASaveReplacesBothFilesOrNeither) {
    // The layered file cannot be written: the picture must not be replaced either.
    Fixture f;
    const QString photo = f.Photo();
    auto bytes = [](const QString& path) {
        QFile in(path);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    };
    const QByteArray oldPicture = bytes(photo);
    QDir(f.dir.path()).mkdir("photo.ien");
    auto w = f.Start({photo});
    w->ImageView1->Stack().LayersAdd(iesEllipse, 5, 5, 20, 20);
    w->ImageView1->Update();
    f.prompts.Expect({"OK"});
    w->btnApplyClick();
    ASSERT_EQ(f.prompts.Seen.size(), 1);
    EXPECT_TRUE(f.prompts.Seen[0].contains("layered file")) << f.prompts.Seen[0].toStdString();
    EXPECT_TRUE(f.prompts.Seen[0].contains("photo.ien")) << f.prompts.Seen[0].toStdString();
    EXPECT_EQ(bytes(photo), oldPicture);
    EXPECT_TRUE(w->btnApply->isEnabled());
    // No temporary files are left behind.
    EXPECT_EQ(QDir(f.dir.path()).entryList(QDir::Files).filter(QRegularExpression("photo\\.")).size(), 1);
}

TEST(EditorWindow, ALayeredFileOpensWithOneConsistentSelection) {
    Fixture f;
    const QString photo = f.Photo("photo.jpg", {200, 150});
    {
        auto w = f.Start({photo});
        TLayerStack& s = w->ImageView1->Stack();
        s.LayersAdd(iesEllipse, 5, 5, 20, 20);
        s.LayersAdd(iesRectangle, 50, 50, 20, 20);
        s.SetLayersCurrent(1); // selected when saved
        w->ImageView1->Update();
        w->btnApplyClick();
    }
    auto w = f.Start({photo});
    TLayerStack& s = w->ImageView1->Stack();
    ASSERT_EQ(s.LayersCount(), 3);
    const int current = s.LayersCurrent();
    for (int i = 0; i < s.LayersCount(); ++i)
        EXPECT_EQ(s.Layers(i)->Selected() || i == current, i == current) << i;
    const QList<QListWidgetItem*> rows = w->LayerListView1->selectedItems();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]->data(Qt::UserRole).toInt(), current);
    EXPECT_EQ(w->pgLayerProperties->currentWidget()->objectName(), current == 0 ? "tsImage" : "tsEllipse");
    // The background's thumbnail shows the picture, not the blank of the empty start.
    const QImage thumb = w->LayerListView1->item(w->LayerListView1->count() - 1)->icon().pixmap(32, 32).toImage();
    const QColor centre(thumb.pixel(16, 16));
    EXPECT_NEAR(centre.red(), 90, 8);
    EXPECT_NEAR(centre.green(), 120, 8);
    EXPECT_NEAR(centre.blue(), 150, 8);
    // The editor's layered files carry no thumbnail.
    TLayerStack read;
    TIENParams params;
    ASSERT_TRUE(LoadFromFileIEN(read, f.dir.filePath("photo.ien"), false, params));
    EXPECT_FALSE(params.HasThumbnail);
}

TEST(EditorWindow, RefreshShowsThePageOfTheLayerAndEnablesTheLayerButtons) {
    Fixture f;
    auto w = f.Start({f.Photo()});
    TLayerStack& s = w->ImageView1->Stack();
    auto visibleTab = [&] {
        QStringList shown;
        for (int i = 0; i < w->pgLayerProperties->count(); ++i)
            if (w->pgLayerProperties->isTabVisible(i))
                shown << w->pgLayerProperties->widget(i)->objectName();
        return shown.join(",");
    };
    auto enabled = [&](const char* name) { return w->Control<QToolButton>(name)->isEnabled(); };
    // Only the background.
    EXPECT_EQ(visibleTab(), "tsImage");
    EXPECT_FALSE(enabled("btnLayerDelete"));
    EXPECT_TRUE(enabled("btnBrush"));
    EXPECT_FALSE(w->btnFullRotate->isEnabled());

    struct TCase {
        int Kind;
        int Shape;
        QString Page;
    };
    for (const TCase& c : {TCase{ielkShape, iesEllipse, "tsEllipse"}, TCase{ielkShape, iesRoundRect, "tsRectangle"},
                           TCase{ielkShape, iesArrowLeft, "tsArrow"}, TCase{ielkShape, iesArrowSE, "tsArrow"},
                           TCase{ielkShape, iesFatArrowLeft, "tsShape"}, TCase{ielkLine, 0, "tsLine"},
                           TCase{ielkPolyline, 0, "tsPolyline"}, TCase{ielkText, 0, "tsText"},
                           TCase{ielkImage, 0, "tsImage"}}) {
        SCOPED_TRACE(c.Page.toStdString());
        const int index = c.Kind == ielkShape ? s.LayersAdd(static_cast<TIEShape>(c.Shape), 5, 5, 20, 20)
                                              : s.LayersAdd(static_cast<TIELayerKind>(c.Kind), 5, 5, 20, 20);
        w->RefreshControls();
        EXPECT_EQ(visibleTab(), c.Page);
        EXPECT_EQ(w->dkpLayerProperties->windowTitle(), QString("Layer %1 Basic Properties").arg(index));
        EXPECT_EQ(enabled("btnBrush"), c.Kind == ielkImage);
    }
    // The topmost layer selected: delete and align on, up and top off, down and bottom on.
    s.UnSelectAll();
    s.SetLayersCurrent(s.LayersCount() - 1);
    w->RefreshLayerToolbars();
    EXPECT_TRUE(enabled("btnLayerDelete"));
    EXPECT_TRUE(enabled("btnAlignLayerLeft"));
    EXPECT_FALSE(enabled("btnLayerMoveUp"));
    EXPECT_FALSE(enabled("btnLayerMoveToTop"));
    EXPECT_TRUE(enabled("btnLayerMoveDown"));
    // With the background selected too, everything is off.
    s.Layers(0)->SetSelected(true);
    w->RefreshLayerToolbars();
    for (const char* name : {"btnLayerDelete", "btnLayerMoveUp", "btnLayerMoveDown", "btnAlignLayerCenter"})
        EXPECT_FALSE(enabled(name)) << name;

    // A text layer shows its line breaks as "|" and is left as it is (showing records no step);
    // an ellipse without a border unchecks "Border:".
    const int t = s.LayersAdd(ielkText, 5, 5, 40, 20);
    static_cast<TIETextLayer*>(s.Layers(t))->SetText("A\r\nB|C");
    const int steps = w->ImageView1->Document().UndoStack().count();
    w->RefreshControls();
    EXPECT_EQ(static_cast<TIETextLayer*>(s.Layers(t))->Text(), "A\r\nB|C");
    EXPECT_EQ(w->pText.Texts->currentText(), "A|B|C");
    EXPECT_EQ(w->ImageView1->Document().UndoStack().count(), steps);
    const int e = s.LayersAdd(iesEllipse, 5, 5, 20, 20);
    w->pEllipse.BorderColor->SetSelected(clRed);
    s.Layers(e)->SetBorderColor(clNone);
    w->RefreshControls();
    EXPECT_FALSE(w->pEllipse.UseBorder->isChecked());
    EXPECT_EQ(w->pEllipse.BorderColor->Selected(), clRed);

    // The Edit menu follows the undo history.
    w->ImageView1->Document().UndoStack().clear();
    w->UpdateEditMenu();
    EXPECT_EQ(w->mnuUndo->text(), "Undo");
    EXPECT_FALSE(w->mnuUndo->isEnabled());
    const TLayersState before = w->ImageView1->Document().Capture();
    s.Layers(e)->SetPos(50, 50);
    w->ImageView1->Document().PushStep("Move", before);
    EXPECT_EQ(w->mnuUndo->text(), "Undo Move");
    EXPECT_TRUE(w->mnuUndo->isEnabled());
}

TEST(EditorWindow, DoubleClickOnALayerOpensItsProperties) {
    Fixture f;
    auto w = f.Start({f.Photo("big.jpg", {400, 300})});
    TLayerStack& s = w->ImageView1->Stack();
    const int t = s.LayersAdd(ielkText, 20, 20, 120, 60);
    w->ImageView1->SetAutoShrink(false);
    w->ImageView1->SetAutoStretch(false);
    w->ImageView1->Update();
    QString opened;
    QTimer::singleShot(50, &f.prompts.Context, [&] {
        if (QWidget* dialog = QApplication::activeModalWidget()) {
            opened = dialog->windowTitle();
            static_cast<QDialog*>(dialog)->reject();
        }
    });
    // A text layer too: the editor turns in-place editing by double-click off.
    // The new-layer setup placed and sized it: aim at its middle.
    const TIELayer* text = s.Layers(t);
    const QPointF middle(text->PosX() + text->Width() / 2, text->PosY() + text->Height() / 2);
    QTest::mouseDClick(w->ImageView1->viewport(), Qt::LeftButton, {}, w->ImageView1->PictureToScreen(middle).toPoint());
    EXPECT_EQ(opened, "Layer Properties");
    EXPECT_FALSE(w->ImageView1->IsEditingText());
    EXPECT_EQ(s.LayersCurrent(), t);
}

TEST(EditorWindow, WorkspacePreferences) {
    Fixture f;
    auto w = f.Start({f.Photo()});
    TImageEditorSettings& s = w->Settings();
    // Grip size stops at its limits.
    for (int i = 0; i < 30; ++i)
        w->btnGripSizeUpClick();
    EXPECT_EQ(w->trkGripSize->value(), 25);
    EXPECT_EQ(w->lblGripSize->text(), "Grip Size: 25");
    EXPECT_EQ(w->ImageView1->CropTool().GripSize(), 50);
    for (int i = 0; i < 30; ++i)
        w->btnGripSizeDownClick();
    EXPECT_EQ(w->lblGripSize->text(), "Grip Size: 5");

    // Ruler units are stored as the view's ordinals.
    for (const auto& [item, stored] : std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {2, 5}, {3, 4}}) {
        w->mnuUnitsClick(item);
        EXPECT_EQ(s.GetRulerUnits(), stored);
        EXPECT_EQ(w->ImageView1->Units(), stored);
    }

    // Colour groups: never all off; every colour box follows.
    s.SetColorsExtended(false);
    s.SetColorsSystem(false);
    w->SetAvailableColors();
    w->mnuColorsClick(0); // Standard off while the others are off: it comes back on
    EXPECT_TRUE(s.GetColorsStandard());
    w->mnuColorsClick(1);
    EXPECT_TRUE(s.GetColorsExtended());
    auto* box = w->clrGridHeadingColor;
    EXPECT_TRUE(box->ExtendedColors());
    w->mnuColorsClick(1);
    EXPECT_FALSE(box->ExtendedColors());
    EXPECT_TRUE(w->clrBrushColor->IncludeNone());

    // Crop aspect ratio.
    for (const auto& [tag, ratio] : std::vector<std::pair<int, double>>{{2, 4.0 / 3}, {3, 16.0 / 9}, {1, 1}, {0, -1}}) {
        w->mnuCropClick(tag);
        EXPECT_DOUBLE_EQ(w->ImageView1->CropTool().LockAspectRatio(), ratio);
        EXPECT_EQ(s.GetCropToolAspectRatioIndex(), tag);
    }

    // Zoom to actual size turns the fit off; the Edit menu's check mark follows the view.
    w->ImageView1->SetAutoStretch(true);
    w->ImageView1->SetAutoShrink(true);
    w->ZoomImagetoActualSize1Click();
    w->mnuEditClick();
    EXPECT_FALSE(w->mnuAutoFit->isChecked());
    EXPECT_EQ(w->ImageView1->Zoom(), 100);
    EXPECT_TRUE(s.GetAutoFit());

    // Layout reset, twice, restores the designed layout both times.
    auto layout = [&] {
        QStringList where;
        for (QDockWidget* d : {w->dkpLayerProperties, w->dkpLayerWorkspace, w->dkpImageLayers, w->dkpImageObjects})
            where << QString("%1:%2:%3").arg(d->objectName()).arg(w->dockWidgetArea(d)).arg(d->isFloating());
        return where.join(",");
    };
    const QString designed = layout();
    w->dkpImageObjects->setFloating(true);
    w->addDockWidget(Qt::LeftDockWidgetArea, w->dkpImageLayers);
    ASSERT_NE(layout(), designed);
    f.prompts.Expect({"Yes", "OK"});
    w->mnuResetLayoutToDefaultClick();
    EXPECT_EQ(layout(), designed);
    EXPECT_TRUE(QFile::exists(w->LayoutPath()));
    w->addDockWidget(Qt::LeftDockWidgetArea, w->dkpImageObjects);
    f.prompts.Expect({"Yes", "OK"});
    w->mnuResetLayoutToDefaultClick();
    EXPECT_EQ(layout(), designed);
    EXPECT_EQ(f.prompts.Seen.last(), "Layout reset successfully.");
    EXPECT_EQ(f.prompts.Captions.last(), "Layout Reset");
}

TEST(EditorWindow, SetDefaultsCarriesStoredSettingsIntoTheControls) {
    Fixture f;
    {
        TImageEditorSettings s(f.store);
        s.SetInsertShoeboxSizeIndex(3); // out of range: "Same size as previous"
        s.SetInsertShoeboxFixedSizeW(80);
        s.SetGripSize(9);
        s.SetLineEnableEditing(true);
        s.SetEllipseUseBorder(false);
        s.SetCropToolAspectRatioIndex(7);
        s.SetRulerUnits(5);
    }
    auto w = f.Start();
    auto* insert = w->cmbShoeboxInsertStyle;
    EXPECT_EQ(insert->itemText(0), "80 x 50");
    EXPECT_EQ(insert->currentIndex(), 1);
    EXPECT_EQ(w->lblGripSize->text(), "Grip Size: 9");
    EXPECT_TRUE(w->rbLineEditing->isChecked());
    EXPECT_FALSE(w->cbLineEnableInsideRotation->isEnabled());
    EXPECT_FALSE(w->pEllipse.UseBorder->isChecked());
    EXPECT_FALSE(w->pEllipse.BorderColor->isEnabled());
    EXPECT_DOUBLE_EQ(w->ImageView1->CropTool().LockAspectRatio(), -1.0);
    EXPECT_EQ(w->ImageView1->Units(), 5);
    const TJsonIEFont& font = w->Settings().GetTextFont();
    EXPECT_EQ(w->txtTextFont->text(), QString("%1 %2pt").arg(font.Name).arg(font.Size));
    // Every one of the eleven pages exists, in order.
    QStringList pages;
    for (int i = 0; i < w->pgLayerProperties->count(); ++i)
        pages << w->pgLayerProperties->tabText(i);
    EXPECT_EQ(pages.join(","), "Arrow,Line,Rectangle,Ellipse,Text,Grid,Image,Shape,Polyline,Erase,Brush");
    // The grip size is stored when the window closes.
    w->trkGripSize->setValue(12);
    w->close();
    EXPECT_EQ(TImageEditorSettings(f.store).GetGripSize(), 12);
}

TEST(AboutBox, ShowsTheVersionTexts) {
    TfrmAboutImageEditor about(nullptr);
    EXPECT_EQ(about.windowTitle(), "About Vantrel Image Editor");
    EXPECT_EQ(about.lblFileDescription->text(), "Vantrel Image Editor (64bit)");
    EXPECT_EQ(about.lblFileVersion->text(), "2.1"); // no trailing blank without comments
    // OK is the default and the cancel button: Esc closes with result 1.
    QTimer::singleShot(0, &about, [&] { QTest::keyClick(&about, Qt::Key_Escape); });
    EXPECT_EQ(about.exec(), 1);
}

TEST(EditorWindow, PlacementUnderItsOwnNameAndARubberBandLeavesNoTrace) {
    Fixture f;
    {
        auto w = f.Start({f.Photo("photo.jpg", {400, 300})});
        EXPECT_EQ(w->objectName(), "frmImageEditor");
        w->ImageView1->SetAutoShrink(false);
        w->ImageView1->SetAutoStretch(false);
        w->ImageView1->Update();
        QWidget* vp = w->ImageView1->viewport();
        QTest::qWait(50);
        const auto at = [&](double x, double y) { return w->ImageView1->PictureToScreen({x, y}).toPoint(); };
        QTest::mousePress(vp, Qt::LeftButton, {}, at(20, 20));
        QTest::mouseMove(vp, at(80, 60));
        QTest::mouseMove(vp, at(150, 120));
        QTest::qWait(50);
        // What is painted after the release must cover the band that selected nothing.
        TPaintedRegion painted;
        vp->installEventFilter(&painted);
        QTest::mouseRelease(vp, Qt::LeftButton, {}, at(150, 120));
        QTest::qWait(50);
        vp->removeEventFilter(&painted);
        EXPECT_TRUE(painted.Region.contains(QRect(at(20, 20), at(150, 120))));
        w->close();
    }
    QSettings ini(f.dir.filePath("settings.ini"), QSettings::IniFormat);
    bool found = false;
    for (const QString& key : ini.allKeys())
        found = found || key.contains("Notes\\frmImageEditor", Qt::CaseInsensitive) ||
                key.contains("Notes/frmImageEditor", Qt::CaseInsensitive);
    EXPECT_TRUE(found) << ini.allKeys().join(", ").toStdString();
}
