// The picture and its layered file stay one document: a save killed between its two file
// replacements, a picture changed behind the layered file's back, and two editors on one photo.
#include "EditorFixture.h"
#include "FileStamp.h"
#include "ImageView.h"
#include "LayerStack.h"
#include "LayeredFile.h"
#include "../DocumentFiles.h"
#include "VersionServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>

namespace {

const QString cChanged = QStringLiteral("The picture was changed by another program since you opened it.");

void Annotate(TfrmImageEditor& w, TIEShape shape, double x) {
    w.ImageView1->Stack().LayersAdd(shape, x, 4, 10, 10);
    w.ImageView1->Update();
}

} // namespace

TEST(DocumentFiles, AKilledSaveLeavesTheNewestDocumentEditableAndTheNextOpenOffersIt) {
    Fixture f;
    const QString photo = f.Photo(), ien = f.dir.filePath("photo.ien");
    {
        auto w = f.Start({photo});
        Annotate(*w, iesEllipse, 5);
        w->btnApplyClick();
        ASSERT_EQ(LayersIn(ien), 2);
    }
    const QByteArray savedPicture = Bytes(photo);

    // Another editor process opens it, adds a rectangle, and is killed in the middle of Apply.
    QDir(f.dir.path()).mkdir("child");
    QProcess child;
    child.start(QStringLiteral(SAVING_EDITOR_PATH), {f.dir.filePath("child"), photo});
    ASSERT_TRUE(child.waitForStarted(10000));
    QByteArray said;
    while (!said.contains("between replacements") && child.state() == QProcess::Running &&
           child.waitForReadyRead(60000))
        said += child.readAllStandardOutput();
    ASSERT_TRUE(said.contains("between replacements"))
        << said.toStdString() << child.readAllStandardError().toStdString();
    ASSERT_EQ(::kill(static_cast<pid_t>(child.processId()), SIGKILL), 0);
    ASSERT_TRUE(child.waitForFinished(10000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

    // The layered file, the editable document, is already the newest; the picture is the older one.
    EXPECT_EQ(LayersIn(ien), 3);
    EXPECT_EQ(Bytes(photo), savedPicture);

    // The next open says so and offers the layered file: the newest annotations, editable.
    f.prompts.Expect({"Open Layered File"});
    {
        auto w = f.Start({photo});
        ASSERT_EQ(f.prompts.Seen.size(), 1);
        EXPECT_TRUE(
            f.prompts.Seen[0].contains("\"photo.jpg\" is older than the one its layered file \"photo.ien\""))
            << f.prompts.Seen[0].toStdString();
        EXPECT_EQ(w->ImageView1->Stack().LayersCount(), 3);
        EXPECT_EQ(w->LayerFilename(), ien);
        EXPECT_FALSE(w->btnApply->isEnabled());
        // A save puts both files in step again: the next open asks nothing.
        Annotate(*w, iesEllipse, 40);
        w->btnApplyClick();
        EXPECT_FALSE(w->btnApply->isEnabled());
        EXPECT_EQ(f.prompts.Seen.size(), 1);
    }
    auto w = f.Start({photo});
    EXPECT_EQ(f.prompts.Seen.size(), 1);
    EXPECT_EQ(w->ImageView1->Stack().LayersCount(), 4);
}

TEST(DocumentFiles, APictureChangedBehindTheLayeredFileIsNeverPairedWithItSilently) {
    Fixture f;
    const QString photo = f.Photo(), ien = f.dir.filePath("photo.ien");
    {
        auto w = f.Start({photo});
        Annotate(*w, iesEllipse, 5);
        w->btnApplyClick();
    }
    // Another program puts a new picture there.
    QTest::qWait(20); // a later modification time
    QImage other(80, 60, QImage::Format_RGB32);
    other.fill(Qt::yellow);
    ASSERT_TRUE(other.save(photo));
    struct TCase {
        QString Answer;
        int Layers;
        QString LayerFilename;
        int PictureWidth;
    };
    for (const TCase& c :
         {TCase{"Open Layered File", 2, ien, 64}, TCase{"", 2, ien, 64}, // closing it: the safe one
          TCase{"Open Picture Only", 1, QString(), 80}}) {
        SCOPED_TRACE(c.Answer.toStdString());
        f.prompts.Seen.clear();
        f.prompts.Expect({c.Answer});
        auto w = f.Start({photo});
        ASSERT_EQ(f.prompts.Seen.size(), 1);
        EXPECT_TRUE(
            f.prompts.Seen[0].contains("\"photo.jpg\" was changed outside the editor since its layered file "
                                       "\"photo.ien\" was written"))
            << f.prompts.Seen[0].toStdString();
        EXPECT_EQ(w->ImageView1->Stack().LayersCount(), c.Layers);
        EXPECT_EQ(w->LayerFilename(), c.LayerFilename);
        EXPECT_EQ(w->ImageView1->Stack().Layers(0)->IntWidth(), c.PictureWidth);
    }
    // The picture alone, told that a save replaces the layered file, saves without a second question.
    {
        f.prompts.Seen.clear();
        f.prompts.Expect({"Open Picture Only"});
        auto w = f.Start({photo});
        Annotate(*w, iesRectangle, 30);
        w->btnApplyClick();
        EXPECT_FALSE(w->btnApply->isEnabled());
        EXPECT_EQ(f.prompts.Seen.size(), 1);
        EXPECT_EQ(LayersIn(ien), 2);
    }
    // A layered file without a record (an older one) opens as before, whatever the picture.
    {
        TLayerStack stack;
        TIENParams params;
        ASSERT_TRUE(LoadFromFileIEN(stack, ien, false, params));
        params.IEN_Description.clear();
        ASSERT_TRUE(SaveToFileIEN(stack, ien, false, params));
        QFile(photo).resize(10);
        f.prompts.Seen.clear();
        auto w = f.Start({photo});
        QTest::qWait(50);
        EXPECT_TRUE(f.prompts.Seen.isEmpty());
        EXPECT_EQ(w->ImageView1->Stack().LayersCount(), 2);
    }
}

TEST(DocumentFiles, ThePictureOfTheSameNameInAnotherFormatIsNamedWhenItsLayeredFileIsShared) {
    // Saved as photo.jpg, then as photo.png: photo.ien now holds the layers saved with the PNG. The
    // JPEG opened again is told so, not that it is older or was changed.
    Fixture f;
    const QString photo = f.Photo(), png = f.dir.filePath("photo.png");
    {
        auto w = f.Start({photo});
        Annotate(*w, iesEllipse, 5);
        w->btnApplyClick();
        Annotate(*w, iesRectangle, 30);
        w->FileDialogHook = [&](bool save, const QString&) { return save ? png : QString(); };
        w->mnuSaveAsClick();
        ASSERT_EQ(w->ImageFilename(), png);
    }
    ASSERT_TRUE(f.prompts.Seen.isEmpty());
    f.prompts.Expect({"Open Layered File"});
    auto w = f.Start({photo});
    ASSERT_EQ(f.prompts.Seen.size(), 1);
    EXPECT_TRUE(f.prompts.Seen[0].contains(
        "The layered file \"photo.ien\" was saved with the picture \"photo.png\", not with \"photo.jpg\""))
        << f.prompts.Seen[0].toStdString();
    EXPECT_EQ(w->ImageView1->Stack().LayersCount(), 3);
}

TEST(DocumentFiles, TwoEditorsOnOnePhotoAskBeforeTheSecondSaveAndLoseNothing) {
    struct TCase {
        QString Answer;
        bool Sidecar; // the photo had a layered file when both opened it
    };
    for (const TCase& c : {TCase{"Cancel", false}, TCase{"Cancel", true}, TCase{"Save As...", false},
                           TCase{"Overwrite", true}, TCase{"", false}}) {
        SCOPED_TRACE((c.Answer + (c.Sidecar ? " with a layered file" : "")).toStdString());
        Fixture f;
        const QString photo = f.Photo(), ien = f.dir.filePath("photo.ien"), copy = f.dir.filePath("copy.jpg");
        int layers = 1;
        if (c.Sidecar) {
            auto w = f.Start({photo});
            Annotate(*w, iesStar6, 2);
            w->btnApplyClick();
            layers = 2;
        }
        auto a = f.Start({photo});
        auto b = f.Start({photo});
        // A's own saves ask nothing: what it wrote itself is no change behind its back.
        Annotate(*a, iesRectangle, 5);
        a->btnApplyClick();
        Annotate(*a, iesRectangle, 20);
        a->btnApplyClick();
        ASSERT_TRUE(f.prompts.Seen.isEmpty());
        ASSERT_EQ(LayersIn(ien), layers + 2);
        const QByteArray aPicture = Bytes(photo), aLayers = Bytes(ien);

        Annotate(*b, iesEllipse, 35);
        b->FileDialogHook = [&](bool save, const QString&) { return save ? copy : QString(); };
        f.prompts.Expect({c.Answer});
        b->btnApplyClick();
        ASSERT_EQ(f.prompts.Seen, QStringList{cChanged});
        EXPECT_EQ(f.prompts.Captions[0], "Warning");
        if (c.Answer == "Overwrite") {
            EXPECT_FALSE(b->btnApply->isEnabled());
            EXPECT_EQ(LayersIn(ien), layers + 1);
            EXPECT_NE(Bytes(photo), aPicture);
            // Now A is the one whose files changed behind its back.
            Annotate(*a, iesRectangle, 50);
            f.prompts.Expect({"Cancel"});
            a->btnApplyClick();
            EXPECT_EQ(f.prompts.Seen, (QStringList{cChanged, cChanged}));
            EXPECT_TRUE(a->btnApply->isEnabled());
            continue;
        }
        // A's files are untouched.
        EXPECT_EQ(Bytes(photo), aPicture);
        EXPECT_EQ(Bytes(ien), aLayers);
        if (c.Answer == "Save As...") {
            EXPECT_FALSE(b->btnApply->isEnabled());
            EXPECT_EQ(b->ImageFilename(), copy);
            EXPECT_EQ(LayersIn(f.dir.filePath("copy.ien")), layers + 1);
        } else {
            // Cancel, or the question closed: still unsaved, Apply and Save enabled.
            EXPECT_TRUE(b->btnApply->isEnabled());
            EXPECT_TRUE(b->mnuSave->isEnabled());
            EXPECT_FALSE(QFile::exists(copy));
        }
    }
}

TEST(DocumentFiles, APhotoDeletedWhileOpenIsSaidToBeGoneAndWrittenAgainOnOverwrite) {
    Fixture f;
    const QString photo = f.Photo();
    auto w = f.Start({photo});
    Annotate(*w, iesRectangle, 5);
    ASSERT_TRUE(QFile::remove(photo));
    f.prompts.Expect({"Overwrite"});
    w->btnApplyClick();
    EXPECT_EQ(f.prompts.Seen,
              QStringList{"The picture was deleted or moved by another program since you opened it."});
    EXPECT_FALSE(w->btnApply->isEnabled());
    EXPECT_TRUE(QFile::exists(photo));
    EXPECT_EQ(LayersIn(f.dir.filePath("photo.ien")), 2);
}

TEST(DocumentFiles, TheQuestionGuardsEveryWayOfSaving) {
    struct TCase {
        const char* How;
        QStringList Answers;
        QStringList Seen;
    };
    const QString cClose = QStringLiteral("Save changes before closing?");
    // The save before an update is installed: a setup to download first.
    const QByteArray setup(4096, 's');
    TFtpServer server;
    ASSERT_TRUE(server.Start("plain", setup));
    const QString cInstall = QStringLiteral("The application update has been downloaded and Vantrel Image "
                                            "Editor now needs to close in order to install "
                                            "the update.\n\nContinue with the installation?");
    for (const TCase& c : {TCase{"save", {"Cancel"}, {cChanged}}, TCase{"ok", {"Cancel"}, {cChanged}},
                           TCase{"close", {"Yes", "Cancel"}, {cClose, cChanged}},
                           TCase{"install", {"Yes", "Cancel"}, {cInstall, cChanged}}}) {
        SCOPED_TRACE(c.How);
        Fixture f;
        const QString photo = f.Photo();
        auto a = f.Start({photo});
        auto b = f.Start({photo});
        Annotate(*a, iesRectangle, 5);
        a->btnApplyClick();
        const QByteArray aPicture = Bytes(photo), aLayers = Bytes(f.dir.filePath("photo.ien"));
        Annotate(*b, iesEllipse, 30);
        f.prompts.Expect(c.Answers);
        if (QString(c.How) == "save")
            b->mnuSaveClick();
        else if (QString(c.How) == "ok")
            b->btnOKClick();
        else if (QString(c.How) == "close")
            b->close();
        else {
            TUpdateServer update;
            update.Host = server.Host();
            update.User = "VantrelUpdate";
            update.Password = "pw-test";
            b->SetUpdateServer(update);
            // Not saved: the update is not started, and the window stays open.
            b->DownloadAndInstallUpdate("setup.bin",
                                        QCryptographicHash::hash(setup, QCryptographicHash::Sha256).toHex());
        }
        EXPECT_EQ(f.prompts.Seen, c.Seen);
        EXPECT_TRUE(b->isVisible());
        EXPECT_TRUE(b->btnApply->isEnabled());
        EXPECT_EQ(Bytes(photo), aPicture);
        EXPECT_EQ(Bytes(f.dir.filePath("photo.ien")), aLayers);
    }
}
