// Recovery copies of unsaved work: written while working, left out or holding the picture as it
// changed, offered after the editor was killed, recovered layer for layer, deleted when no longer
// needed, and never in the way of saving.
#include "Classes.ImageEditorSettings.h"
#include "Classes.RecoveryCopy.h"
#include "Document.h"
#include "EditorFixture.h"
#include "Form.RecoveryCopies.h"
#include "ImageView.h"
#include "LayeredFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>

#include <csignal>
#include <functional>

namespace {

QStringList CopiesIn(const QString& folder) {
    QStringList files;
    for (const QString& name : QDir(folder).entryList({"*.ien"}, QDir::Files))
        files << QDir(folder).filePath(name);
    return files;
}

// The owner of a copy ends without cleaning up: its lock names a process that does not run.
void MakeOrphan(const QString& copy) {
    QFile lock(RecoveryCopies::LockFileOf(copy));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly | QIODevice::Truncate));
    lock.write("2147483600\n2147483600:1:gone\n");
}

QImage Pixels(const TIELayer& layer) {
    return static_cast<const TIEImageLayer&>(layer).Bitmap().convertToFormat(QImage::Format_ARGB32);
}

// Every layer the same: properties (the picture's identity aside: it is read anew) and pixels.
void ExpectSameLayers(const TLayerStack& actual, const TLayerStack& expected) {
    ASSERT_EQ(actual.LayersCount(), expected.LayersCount());
    for (int i = 0; i < actual.LayersCount(); ++i) {
        std::unique_ptr<TIELayer> a = actual.Layers(i)->Clone(), e = expected.Layers(i)->Clone();
        if (i == 0)
            a->SetGuid(e->Guid());
        EXPECT_EQ(LayerPropertiesSignature(*a), LayerPropertiesSignature(*e)) << "layer " << i;
        if (a->Kind() == ielkImage) {
            EXPECT_TRUE(Pixels(*a) == Pixels(*e)) << "pixels of layer " << i;
        }
    }
}

bool WaitUntil(const std::function<bool()>& done, int ms = 20000) { return QTest::qWaitFor(done, ms); }

// Acts on the recovery window when it shows, and keeps what it listed.
struct TRecoveryWindow {
    QObject Context;
    QStringList Rows;
    bool Seen = false;
    std::function<void(TfrmRecoveryCopies&)> Act;
    void Arm(std::function<void(TfrmRecoveryCopies&)> act) {
        Act = std::move(act);
        Poll();
    }
    void Poll() {
        QTimer::singleShot(10, &Context, [this] {
            auto* d = qobject_cast<TfrmRecoveryCopies*>(QApplication::activeModalWidget());
            if (!d) {
                Poll();
                return;
            }
            Seen = true;
            for (int i = 0; i < d->lvCopies->count(); ++i)
                Rows << d->lvCopies->item(i)->text();
            Act(*d);
        });
    }
};

// A window on a photo with a few annotations and a copy of them written.
struct TCopied {
    std::unique_ptr<TfrmImageEditor> Window;
    QString Copy;
};
TCopied WriteCopy(Fixture& f, const QString& photo, const QString& edits = "annotations=6") {
    TCopied c;
    c.Window = f.Start({photo});
    c.Window->ApplyTestEdits(edits);
    EXPECT_TRUE(c.Window->btnApply->isEnabled());
    c.Window->RecoveryWriter().WriteNow();
    c.Window->RecoveryWriter().WaitForIdle();
    c.Copy = c.Window->RecoveryWriter().CopyFile();
    EXPECT_TRUE(QFileInfo::exists(c.Copy));
    return c;
}

} // namespace

// The editor program is killed while it holds unsaved work; the next start offers the copy, and
// Recover brings back every layer as it was.
struct TCrashCase {
    const char* Edits;
    bool HoldsPicture;
};

class RecoveryAfterKill : public ::testing::TestWithParam<TCrashCase> {};

TEST_P(RecoveryAfterKill, RecoverBringsBackEveryLayer) {
    Fixture f;
    const QString photo = f.dir.filePath("photo.jpg");
    ASSERT_TRUE(QFile::copy(VANTREL_TESTIMAGES_DIR "/jpeg/hopper.jpg", photo));
    const QString dump = f.dir.filePath("before.ien");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", f.dir.filePath("home"));
    env.insert("XDG_DATA_HOME", f.dir.filePath("data"));
    env.insert("XDG_CONFIG_HOME", f.dir.filePath("config"));
    env.insert("XDG_CACHE_HOME", f.dir.filePath("cache"));
    env.insert("VANTREL_TEST_RECOVERY_DELAY_MS", "200");
    env.insert("VANTREL_TEST_EDITS", GetParam().Edits);
    env.insert("VANTREL_TEST_EDITS_DUMP", dump);
    QProcess editor;
    editor.setProcessEnvironment(env);
    editor.setProcessChannelMode(QProcess::ForwardedChannels);
    editor.start(VANTREL_EDITOR_PATH, {photo});
    ASSERT_TRUE(editor.waitForStarted());
    const QString folder = f.dir.filePath("data/Vantrel Computing/VantrelImageEditor/Recovery");
    QString copy;
    ASSERT_TRUE(WaitUntil([&] {
        const QStringList copies = CopiesIn(folder);
        copy = copies.value(0);
        return copies.size() == 1 && QFileInfo::exists(dump) && editor.state() == QProcess::Running;
    }, 60000)) << "no copy from the running editor";
    EXPECT_TRUE(RecoveryCopies::Owned(copy)) << "a copy of a running editor is its own";
    EXPECT_TRUE(RecoveryCopies::Orphans(folder).isEmpty());

    ::kill(static_cast<pid_t>(editor.processId()), SIGKILL);
    ASSERT_TRUE(editor.waitForFinished(10000));
    EXPECT_FALSE(RecoveryCopies::Owned(copy));
    const QList<TRecoveryCopy> orphans = RecoveryCopies::Orphans(folder);
    ASSERT_EQ(orphans.size(), 1);
    EXPECT_EQ(orphans[0].Info.HoldsPicture, GetParam().HoldsPicture);
    EXPECT_EQ(orphans[0].Info.Document, QFileInfo(photo).absoluteFilePath());
    EXPECT_FALSE(orphans[0].Preview.isNull());

    // The program started again (its window, here): the recovery window lists the copy.
    f.recoveryFolder = folder;
    TRecoveryWindow recovery;
    recovery.Arm([](TfrmRecoveryCopies& d) { d.btnRecover->click(); });
    auto w = f.Start();
    ASSERT_TRUE(WaitUntil([&] { return recovery.Seen && w->btnApply->isEnabled(); }));
    ASSERT_EQ(recovery.Rows.size(), 1);
    EXPECT_TRUE(recovery.Rows[0].startsWith("photo.jpg\n")) << recovery.Rows[0].toStdString();
    EXPECT_TRUE(recovery.Rows[0].contains(QDir::toNativeSeparators(f.dir.path())));

    TLayerStack before;
    TIENParams params;
    ASSERT_TRUE(LoadFromFileIEN(before, dump, false, params));
    ExpectSameLayers(w->ImageView1->Stack(), before);
    EXPECT_EQ(w->ImageFilename(), QFileInfo(photo).absoluteFilePath());
    EXPECT_TRUE(w->mnuSave->isEnabled());
    // The recovered document keeps the copy as its own until it is saved.
    EXPECT_EQ(w->RecoveryWriter().CopyFile(), copy);
    EXPECT_TRUE(RecoveryCopies::Owned(copy));
    w->btnApplyClick();
    EXPECT_FALSE(w->btnApply->isEnabled());
    EXPECT_TRUE(QFileInfo::exists(f.dir.filePath("photo.ien")));
    EXPECT_TRUE(CopiesIn(folder).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(RecoveryCopies::LockFileOf(copy)));
}

INSTANTIATE_TEST_SUITE_P(Recovery, RecoveryAfterKill,
                         ::testing::Values(TCrashCase{"annotations=12", false}, TCrashCase{"annotations=6,picture", true}));

TEST(Recovery, TheCopyLeavesTheReadPictureOutAndHoldsAChangedOne) {
    Fixture f;
    const QString photo = f.Photo();
    TCopied c = WriteCopy(f, photo);
    TfrmImageEditor& w = *c.Window;
    auto info = [&] {
        w.RecoveryWriter().WriteNow();
        w.RecoveryWriter().WaitForIdle();
        QFile file(c.Copy);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        TIENParams params;
        EXPECT_TRUE(ReadIENInfo(file, params));
        const std::optional<TRecoveryInfo> record = TRecoveryInfo::FromJson(params.IEN_Description);
        EXPECT_TRUE(record.has_value());
        EXPECT_EQ(record->HoldsPicture, params.ContainsLayer0);
        EXPECT_EQ(params.IEN_LayerCount, w.ImageView1->Stack().LayersCount() - (params.ContainsLayer0 ? 0 : 1));
        return std::make_pair(params, *record);
    };
    // Unchanged: the picture stays out, its file is recorded to the byte.
    auto [params, record] = info();
    EXPECT_FALSE(params.ContainsLayer0);
    EXPECT_EQ(record.Source.Path, QFileInfo(photo).absoluteFilePath());
    EXPECT_EQ(record.Source.Size, QFileInfo(photo).size());
    EXPECT_EQ(record.Source.Sha256, FileSha256(photo));
    EXPECT_EQ(record.Layers, 7);

    // Turned: the copy holds the picture, pixel for pixel.
    w.ImageView1->Stack().SetLayersCurrent(0);
    w.acRotateRightExecute();
    std::tie(params, record) = info();
    ASSERT_TRUE(params.ContainsLayer0);
    TLayerStack held;
    TIENParams read;
    ASSERT_TRUE(LoadFromFileIEN(held, c.Copy, false, read));
    EXPECT_EQ(Pixels(*held.Layers(0)), Pixels(*w.ImageView1->Stack().Layers(0)));
    EXPECT_EQ(Pixels(*held.Layers(0)).size(), QSize(48, 64));

    // Turned back by Undo: the picture is the one read again, and stays out.
    w.mnuUndoClick();
    std::tie(params, record) = info();
    EXPECT_FALSE(params.ContainsLayer0);

    // The picture layer's other properties count too.
    w.ImageView1->Stack().Layers(0)->SetOpacity(0.5);
    std::tie(params, record) = info();
    EXPECT_TRUE(params.ContainsLayer0);
}

// The picture changed (or went) on disk after the copy was made, and the copy does not hold it.
struct TChangedCase {
    const char* Name;
    bool Vanish;
    const char* Answer;   // to the question, when there is one
    bool Recovered;
};

class RecoveryOfAChangedPicture : public ::testing::TestWithParam<TChangedCase> {};

TEST_P(RecoveryOfAChangedPicture, SaysSoAndOffersThePictureAsItIsNow) {
    Fixture f;
    const QString photo = f.Photo();
    QString copy;
    {
        TCopied c = WriteCopy(f, photo);
        copy = c.Copy;
    } // the window goes without closing: its copy stays
    MakeOrphan(copy);
    if (GetParam().Vanish)
        ASSERT_TRUE(QFile::remove(photo));
    else
        f.Photo("photo.jpg", {80, 60});
    ASSERT_EQ(RecoveryCopies::Orphans(f.dir.filePath("Recovery")).size(), 1);

    TRecoveryWindow recovery;
    recovery.Arm([](TfrmRecoveryCopies& d) { d.btnRecover->click(); });
    f.prompts.Expect({GetParam().Answer});
    auto w = f.Start();
    ASSERT_TRUE(WaitUntil([&] { return recovery.Seen && !f.prompts.Seen.isEmpty(); }));
    ASSERT_EQ(recovery.Rows.size(), 1);
    EXPECT_TRUE(recovery.Rows[0].contains(GetParam().Vanish ? "no longer there" : "has changed since"));
    EXPECT_TRUE(f.prompts.Seen[0].contains(GetParam().Vanish ? "is no longer in" : "has changed since"))
        << f.prompts.Seen[0].toStdString();
    QTest::qWait(50);
    EXPECT_EQ(w->btnApply->isEnabled(), GetParam().Recovered);
    if (GetParam().Recovered) {
        // The annotations on the picture as it is now.
        const TLayerStack& s = w->ImageView1->Stack();
        EXPECT_EQ(s.LayersCount(), 7);
        EXPECT_EQ(Pixels(*s.Layers(0)).size(), QSize(80, 60));
        EXPECT_EQ(w->RecoveryWriter().CopyFile(), copy);
    } else {
        // Kept for later: offered again, owned by no one.
        EXPECT_TRUE(QFileInfo::exists(copy));
        EXPECT_EQ(RecoveryCopies::Orphans(f.dir.filePath("Recovery")).size(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Recovery, RecoveryOfAChangedPicture,
                         ::testing::Values(TChangedCase{"PutOn", false, "Put on Picture", true},
                                           TChangedCase{"Keep", false, "Keep for Later", false},
                                           TChangedCase{"Vanished", true, "OK", false}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(Recovery, DiscardDeletesTheCopyAndLaterKeepsIt) {
    Fixture f;
    const QString photo = f.Photo();
    QStringList copies;
    for (int i = 0; i < 2; ++i) {
        TCopied c = WriteCopy(f, photo);
        copies << c.Copy;
    }
    for (const QString& copy : copies)
        MakeOrphan(copy);
    const QString folder = f.dir.filePath("Recovery");
    ASSERT_EQ(RecoveryCopies::Orphans(folder).size(), 2);

    // Discard one (after Yes), then Later.
    TRecoveryWindow recovery;
    int left = -1;
    recovery.Arm([&](TfrmRecoveryCopies& d) {
        d.lvCopies->setCurrentRow(0);
        f.prompts.Expect({"Yes"});
        d.btnDiscard->click();
        left = d.lvCopies->count();
        d.btnLater->click();
    });
    auto w = f.Start();
    ASSERT_TRUE(WaitUntil([&] { return left >= 0 && !QApplication::activeModalWidget(); }));
    EXPECT_EQ(left, 1);
    EXPECT_TRUE(f.prompts.Seen.value(0).startsWith("Discard the unsaved work on photo.jpg?"));
    const QStringList remaining = CopiesIn(folder);
    ASSERT_EQ(remaining.size(), 1);
    EXPECT_EQ(QDir(folder).entryList({"*.lock"}, QDir::Files).size(), 1);
    EXPECT_EQ(RecoveryCopies::Orphans(folder).size(), 1);
    EXPECT_FALSE(w->btnApply->isEnabled()); // nothing was recovered
}

// Saving, and a close that does not keep the changes, delete the copy; a close refused keeps it.
struct TEndCase {
    const char* Name;
    std::function<void(TfrmImageEditor&, TPrompts&)> End;
    bool CopyGone;
};

class RecoveryCopyAtTheEnd : public ::testing::TestWithParam<TEndCase> {};

TEST_P(RecoveryCopyAtTheEnd, GoesOnlyWhenTheWorkIsSavedOrLetGo) {
    Fixture f;
    TCopied c = WriteCopy(f, f.Photo());
    GetParam().End(*c.Window, f.prompts);
    EXPECT_EQ(!QFileInfo::exists(c.Copy), GetParam().CopyGone);
    EXPECT_EQ(!QFileInfo::exists(RecoveryCopies::LockFileOf(c.Copy)), GetParam().CopyGone);
}

INSTANTIATE_TEST_SUITE_P(
    Recovery, RecoveryCopyAtTheEnd,
    ::testing::Values(
        TEndCase{"Apply", [](TfrmImageEditor& w, TPrompts&) { w.btnApplyClick(); }, true},
        TEndCase{"OK", [](TfrmImageEditor& w, TPrompts&) { w.btnOKClick(); }, true},
        TEndCase{"SaveAs",
                 [](TfrmImageEditor& w, TPrompts&) {
                     w.FileDialogHook = [](bool, const QString& proposed) {
                         return QFileInfo(proposed).dir().filePath("other.png");
                     };
                     w.mnuSaveAsClick();
                 },
                 true},
        TEndCase{"CloseNo",
                 [](TfrmImageEditor& w, TPrompts& p) {
                     p.Expect({"No"});
                     w.close();
                 },
                 true},
        TEndCase{"CancelButton", [](TfrmImageEditor& w, TPrompts&) { w.btnCancelClick(); }, true},
        TEndCase{"CloseRefused",
                 [](TfrmImageEditor& w, TPrompts& p) {
                     p.Expect({"Cancel"});
                     w.close();
                 },
                 false},
        TEndCase{"OpenAnotherAnswerNo",
                 [](TfrmImageEditor& w, TPrompts& p) {
                     w.FileDialogHook = [](bool, const QString& proposed) { return proposed; };
                     p.Expect({"No"});
                     w.mnuOpenClick();
                 },
                 true}),
    [](const auto& info) { return std::string(info.param.Name); });

// The folder cannot be written: said once in the status bar; the document and saving go on.
TEST(Recovery, ACopyThatCannotBeWrittenNeverStopsSaving) {
    Fixture f;
    f.recoveryFolder = f.dir.filePath("Recovery");
    {
        QFile blocker(f.recoveryFolder); // a file where the folder should be
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    const QString photo = f.Photo();
    auto w = f.Start({photo});
    QList<bool> results;
    QObject::connect(&w->RecoveryWriter(), &TRecoveryWriter::Written, [&](bool ok, const QString&) { results << ok; });
    w->ApplyTestEdits("annotations=3");
    w->RecoveryWriter().WriteNow();
    w->RecoveryWriter().WaitForIdle();
    ASSERT_EQ(results, QList<bool>{false});
    EXPECT_TRUE(w->statusBar()->currentMessage().contains("could not be written"))
        << w->statusBar()->currentMessage().toStdString();
    // Said once: the next failure leaves the status bar alone.
    w->statusBar()->clearMessage();
    w->ApplyTestEdits("annotations=1");
    w->RecoveryWriter().WriteNow();
    w->RecoveryWriter().WaitForIdle();
    EXPECT_EQ(results, (QList<bool>{false, false}));
    EXPECT_TRUE(w->statusBar()->currentMessage().isEmpty());
    EXPECT_EQ(w->ImageView1->Stack().LayersCount(), 5);
    w->btnApplyClick();
    EXPECT_FALSE(w->btnApply->isEnabled());
    TLayerStack saved;
    TIENParams params;
    ASSERT_TRUE(LoadFromFileIEN(saved, f.dir.filePath("photo.ien"), false, params));
    EXPECT_EQ(saved.LayersCount(), 5);
}

TEST(Recovery, TwoEditorsOnOnePhotoKeepACopyEach) {
    Fixture f;
    const QString photo = f.Photo();
    TCopied first = WriteCopy(f, photo, "annotations=2");
    TCopied second = WriteCopy(f, photo, "annotations=5");
    EXPECT_NE(first.Copy, second.Copy);
    EXPECT_EQ(CopiesIn(f.dir.filePath("Recovery")).size(), 2);
    // Both owners run: neither copy is offered.
    EXPECT_TRUE(RecoveryCopies::Orphans(f.dir.filePath("Recovery")).isEmpty());
    f.prompts.Expect({"No"});
    first.Window->close();
    EXPECT_FALSE(QFileInfo::exists(first.Copy));
    ASSERT_TRUE(QFileInfo::exists(second.Copy));
    const std::optional<TRecoveryCopy> kept = RecoveryCopies::Read(second.Copy);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->Info.Layers, 6);
}

TEST(Recovery, CopiesFollowTheChangesAndTheIntervalSetting) {
    Fixture f;
    auto w = f.Start({f.Photo()});
    TRecoveryWriter& writer = w->RecoveryWriter();
    EXPECT_EQ(w->Settings().GetRecoveryCopyInterval(), 60);
    writer.SetQuietDelay(100);
    QList<bool> results;
    QObject::connect(&writer, &TRecoveryWriter::Written, [&](bool ok, const QString&) { results << ok; });
    w->ApplyTestEdits("annotations=1");
    // The first copy is reported once it is complete (the file may show a moment earlier).
    ASSERT_TRUE(WaitUntil([&] { return !results.isEmpty(); }, 5000));
    EXPECT_TRUE(QFileInfo::exists(writer.CopyFile()));
    results.clear();
    // Changes right after a copy wait for the interval: no second copy within it.
    w->ApplyTestEdits("annotations=1");
    QTest::qWait(600);
    EXPECT_TRUE(results.isEmpty());

    // Settings ▸ Recovery Copy Interval: 0 turns the copies off.
    QTimer::singleShot(50, [] {
        auto* box = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        box->setIntValue(0);
        box->accept();
    });
    w->mnuRecoveryCopyInterval->trigger();
    EXPECT_EQ(w->Settings().GetRecoveryCopyInterval(), 0);
    EXPECT_EQ(writer.Interval(), 0);
    w->btnApplyClick(); // the copy goes with the save
    w->ApplyTestEdits("annotations=1");
    QTest::qWait(400);
    EXPECT_FALSE(QFileInfo::exists(writer.CopyFile()));
    EXPECT_TRUE(results.isEmpty());
}

TEST(Recovery, TheUnhandledErrorHandlerWritesTheCopyAtOnce) {
    Fixture f;
    auto w = f.Start({f.Photo()});
    w->ApplyTestEdits("annotations=4");
    ASSERT_FALSE(QFileInfo::exists(w->RecoveryWriter().CopyFile())); // the quiet delay has not passed
    TRecoveryWriter::WriteAllSynchronously();
    const std::optional<TRecoveryCopy> copy = RecoveryCopies::Read(w->RecoveryWriter().CopyFile());
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(copy->Info.Layers, 5);
}
