// The update check of the window: in the background at the first paint, and on request.
#include "Classes.ImageEditorSettings.h"
#include "EditorFixture.h"
#include "VersionInfo.h"
#include "VersionServer.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThreadPool>
#include <QUrl>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QTest>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }


namespace {
// The test's own FTP server as the update server, with the account the tests use.
TUpdateServer LocalUpdateServer(const TFtpServer& server) {
    TUpdateServer update;
    update.Host = server.Host();
    update.User = "VantrelUpdate";
    update.Password = "pw-test";
    return update;
}
} // namespace

TEST(Updates, TheFirstPaintShowsANewerVersionInTheMenu) {
    TVersionServer server;
    ASSERT_TRUE(server.Start("json", R"({"Major":2,"Minor":1,"Maintenance":0,"Build":1,"Setup64bit":"setup.exe"})"));
    Fixture f;
    auto w = std::make_unique<TfrmImageEditor>(f.store, QStringList{});
    w->SetLayoutPath(f.dir.filePath("Layout.xml"));
    w->SetRecoveryFolder(f.dir.filePath("Recovery"));
    w->SetVersionService(server.Service());
    w->show();
    QAction* download = w->mnuDownload;
    auto* menu = qobject_cast<QMenu*>(download->parent());
    ASSERT_NE(menu, nullptr);
    EXPECT_FALSE(menu->menuAction()->isVisible()); // hidden until a newer version is known
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->menuAction()->isVisible(); }, 15000));
    EXPECT_EQ(download->text(), "Download 2.1.0.1");
    EXPECT_EQ(w->DownloadUpdateFilename(), "setup.exe");
}

TEST(Updates, CheckForUpdatesAnswersInEachCase) {
    struct TCase {
        const char* Name;
        QString Body;
        QString Expected; // a part of the prompt
        QString Answer;
    };
    const QString yours = VantrelVersion().AsString();
    const TCase cases[] = {
        {"no answer", R"({"Major":0})", "not able to retrieve the current version", "OK"},
        {"a newer one", R"({"Major":99,"Setup64bit":"s.exe"})", "Current Version: 99.0", "No"},
        {"an older one", R"({"Major":1,"Minor":9})", "This is the most current version available.", "OK"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TVersionServer server;
        ASSERT_TRUE(server.Start("json", c.Body));
        Fixture f;
        auto w = f.Start();
        w->SetVersionService(server.Service());
        f.prompts.Expect({c.Answer});
        w->mnuCheckForUpdatesClick();
        ASSERT_EQ(f.prompts.Seen.size(), 1);
        EXPECT_TRUE(f.prompts.Seen[0].contains(c.Expected)) << f.prompts.Seen[0].toStdString();
        EXPECT_TRUE(f.prompts.Seen[0].contains("Your Version: " + yours));
    }
}

// A service that never finishes its reply: the window keeps answering, a busy dialog offers Cancel,
// and Cancel ends the wait at once with nothing to tell.
TEST(Updates, CheckForUpdatesWaitsOnAWorkerAndCancels) {
    TVersionServer server;
    ASSERT_TRUE(server.Start("endless")); // headers, then nothing for 30 s
    Fixture f;
    auto w = f.Start();
    w->SetVersionService(server.Service(30000));
    f.prompts.Expect({});
    bool busyShown = false;
    int ticks = 0; // the window's thread handles events meanwhile
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        ++ticks;
        auto* busy = w->findChild<QProgressDialog*>();
        if (ticks < 10 || !busy || !busy->isVisible())
            return;
        busyShown = true;
        EXPECT_EQ(QApplication::overrideCursor() ? QApplication::overrideCursor()->shape() : Qt::ArrowCursor, Qt::BusyCursor);
        for (auto* button : busy->findChildren<QPushButton*>())
            if (button->text() == "Cancel")
                button->click();
    });
    tick.start(100);
    QElapsedTimer timer;
    timer.start();
    w->mnuCheckForUpdatesClick();
    tick.stop();
    EXPECT_TRUE(busyShown);
    EXPECT_GE(ticks, 10);
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_TRUE(f.prompts.Seen.isEmpty());
    // The worker gives up soon after, not at the service's 30 s (closing stops the first paint's
    // own check, which may have started meanwhile).
    w->close();
    EXPECT_TRUE(VersionRequestPool().waitForDone(5000));
}

TEST(Updates, TheSetupRunsOnlyWhenItsChecksumMatches) {
    QByteArray setup(120 * 1024, 'v');
    TFtpServer server;
    ASSERT_TRUE(server.Start("plain", setup));
    const QString right = QCryptographicHash::hash(setup, QCryptographicHash::Sha256).toHex();
    struct TCase {
        const char* Name;
        QString Sha256;
        QString Expected; // a part of the prompt
    };
    const TCase cases[] = {
        {"no checksum", "", "gave no checksum"},
        {"another checksum", QString(64, 'a'), "checksum differs"},
        {"the right checksum, answered No", right.toUpper(), "Continue with the installation?"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Fixture f;
        auto w = f.Start();
        w->SetUpdateServer(LocalUpdateServer(server));
        f.prompts.Expect({c.Expected.startsWith("Continue") ? "No" : "OK"});
        w->DownloadAndInstallUpdate("setup.bin", c.Sha256);
        ASSERT_EQ(f.prompts.Seen.size(), 1);
        EXPECT_TRUE(f.prompts.Seen[0].contains(c.Expected)) << f.prompts.Seen[0].toStdString();
        // Not installed: the downloaded file is gone, and the window stays.
        EXPECT_FALSE(QFile::exists(QDir(w->Settings().GetWorkspacePath()).filePath("setup.bin")));
        EXPECT_TRUE(w->isVisible());
    }
    // A name that is a path, or no name, is not downloaded at all, and the user is told why.
    for (const QString& name : {QStringLiteral("../setup.bin"), QStringLiteral(".."), QStringLiteral("."),
                                QStringLiteral("sub/setup.bin"), QStringLiteral("sub\\setup.bin")}) {
        SCOPED_TRACE(name.toStdString());
        Fixture f;
        auto w = f.Start();
        w->SetUpdateServer(LocalUpdateServer(server));
        f.prompts.Expect({"OK"});
        const QString setup = QDir(w->Settings().GetWorkspacePath()).filePath("setup.bin");
        w->DownloadAndInstallUpdate(name, right);
        ASSERT_EQ(f.prompts.Seen.size(), 1);
        EXPECT_TRUE(f.prompts.Seen[0].contains("named no plain file name")) << f.prompts.Seen[0].toStdString();
        EXPECT_FALSE(QFile::exists(setup));
    }
}

TEST(Updates, TheRunningVersionFromItsText) {
    EXPECT_EQ(VersionFromText("2.1").AsString(), "2.1");
    EXPECT_EQ(VersionFromText("2.1").Build, 0);
    const TVantrelVersion odd = VersionFromText("2.x.3.4.9");
    EXPECT_EQ(odd.Major, 2);
    EXPECT_EQ(odd.Minor, 0);
    EXPECT_EQ(odd.Maintenance, 3);
    EXPECT_EQ(odd.Build, 4);
    EXPECT_TRUE(GetVersionInfo("NoSuchString").isEmpty());
}

namespace {

// Takes the place of the desktop for local files: what would have been started or shown.
class TOpened : public QObject {
    Q_OBJECT
public:
    QList<QUrl> Urls;
    TOpened() { QDesktopServices::setUrlHandler("file", this, "Open"); }
    ~TOpened() override { QDesktopServices::unsetUrlHandler("file"); }
public slots:
    void Open(const QUrl& url) { Urls << url; }
};

} // namespace

TEST(Updates, TheWholePathFromCheckToInstall) {
    const QByteArray setup(150 * 1024, 's');
    TFtpServer ftp;
    ASSERT_TRUE(ftp.Start("plain", setup));
    TVersionServer service;
    ASSERT_TRUE(service.Start("json", QStringLiteral(R"({"Major":99,"Setup64bit":"setup.bin","Setup64bitSha256":"%1"})")
                                          .arg(QCryptographicHash::hash(setup, QCryptographicHash::Sha256).toHex())));
    struct TCase {
        const char* Name;
        bool SaveFails;
    };
    for (const TCase& c : {TCase{"the save fails", true}, TCase{"the save succeeds", false}}) {
        SCOPED_TRACE(c.Name);
        Fixture f;
        const QString photo = f.Photo("photo.jpg", {200, 150});
        if (c.SaveFails) { // the layered file cannot be written where a folder has its name
            ASSERT_TRUE(QDir(f.dir.path()).mkdir("photo.ien"));
        }
        auto w = f.Start({photo});
        w->SetVersionService(service.Service());
        w->SetUpdateServer(LocalUpdateServer(ftp));
        w->acGrid->trigger(); // work to save
        ASSERT_TRUE(w->btnApply->isEnabled());
        TOpened opened;
        // Download Yes, install Yes, then whatever else comes up (Cancel to a question to save again).
        f.prompts.Expect({"Yes", "Yes", "OK", "Cancel"});
        w->mnuCheckForUpdatesClick();
        const QString local = QDir(w->Settings().GetWorkspacePath()).filePath("setup.bin");
        ASSERT_GE(f.prompts.Seen.size(), 2);
        EXPECT_TRUE(f.prompts.Seen[0].contains("Current Version: 99.0"));
        EXPECT_TRUE(f.prompts.Seen[1].contains("Continue with the installation?")) << f.prompts.Seen.join(" | ").toStdString(); // past the checksum gate
        if (c.SaveFails) {
            // No setup, the save's own message, and the work still there to save.
            ASSERT_EQ(f.prompts.Seen.size(), 3) << f.prompts.Seen.join(" | ").toStdString();
            EXPECT_TRUE(f.prompts.Seen[2].contains("could not be written")) << f.prompts.Seen[2].toStdString();
            EXPECT_TRUE(opened.Urls.isEmpty());
            EXPECT_TRUE(w->isVisible());
            EXPECT_TRUE(w->btnApply->isEnabled());
            EXPECT_FALSE(QFile::exists(local));
        } else {
            // Saved, then the setup (here its folder) is started and the editor closes.
            EXPECT_EQ(f.prompts.Seen.size(), 2) << f.prompts.Seen.join(" | ").toStdString();
            EXPECT_EQ(opened.Urls.size(), 1);
            EXPECT_FALSE(w->isVisible());
            EXPECT_TRUE(QFileInfo(f.dir.filePath("photo.ien")).isFile());
            EXPECT_TRUE(QFile::exists(local));
            QFile::remove(local);
        }
    }
}

TEST(Updates, ClosingDoesNotWaitForAPendingBackgroundCheck) {
    TVersionServer server;
    ASSERT_TRUE(server.Start("endless")); // headers, then nothing for 30 s
    Fixture f;
    auto w = std::make_unique<TfrmImageEditor>(f.store, QStringList{});
    w->SetLayoutPath(f.dir.filePath("Layout.xml"));
    w->SetVersionService(server.Service(30000));
    w->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->VersionCheckStarted(); }, 5000));
    QTest::qWait(1000); // the request is waiting for its reply
    EXPECT_TRUE(w->close());
    w.reset();
    // What the program does last: wait for the pool's tasks.
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(VersionRequestPool().waitForDone(5000));
    EXPECT_LT(timer.elapsed(), 1500);
}

#include "UpdatesTest.moc"
