// The update check of the window: in the background at the first paint, and on request.
#include "Classes.ImageEditorSettings.h"
#include "EditorFixture.h"
#include "VersionInfo.h"
#include "VersionServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTest>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

TEST(Updates, TheFirstPaintShowsANewerVersionInTheMenu) {
    TVersionServer server;
    ASSERT_TRUE(server.Start("json", R"({"Major":2,"Minor":1,"Maintenance":0,"Build":1,"Setup64bit":"setup.exe"})"));
    Fixture f;
    auto w = std::make_unique<TfrmImageEditor>(f.store, QStringList{});
    w->SetLayoutPath(f.dir.filePath("Layout.xml"));
    w->SetRecoveryFolder(f.dir.filePath("Recovery"));
    w->SetVersionService(server.Service());
    w->show();
    QAction* download = w->Action("mnuDownload");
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
        TUpdateServer update;
        update.Host = server.Host();
        update.User = "VantrelUpdate";
        update.Password = "pw-test";
        w->SetUpdateServer(update);
        f.prompts.Expect({c.Expected.startsWith("Continue") ? "No" : "OK"});
        w->DownloadAndInstallUpdate("setup.bin", c.Sha256);
        ASSERT_EQ(f.prompts.Seen.size(), 1);
        EXPECT_TRUE(f.prompts.Seen[0].contains(c.Expected)) << f.prompts.Seen[0].toStdString();
        // Not installed: the downloaded file is gone, and the window stays.
        EXPECT_FALSE(QFile::exists(QDir(w->Settings().GetWorkspacePath()).filePath("setup.bin")));
        EXPECT_TRUE(w->isVisible());
    }
    // A name that is a path is not downloaded at all.
    Fixture f;
    auto w = f.Start();
    w->DownloadAndInstallUpdate("../setup.bin", right);
    EXPECT_TRUE(f.prompts.Seen.isEmpty());
}

TEST(Updates, TheRunningVersionFromItsText) {
    EXPECT_EQ(VersionFromText("2.1").AsString(), "2.1");
    EXPECT_EQ(VersionFromText("2.1").Build, 0);
    const TVantrelVersion odd = VersionFromText("2.x.3.4.9");
    EXPECT_EQ(odd.Major, 2);
    EXPECT_EQ(odd.Minor, 0);
    EXPECT_EQ(odd.Maintenance, 3);
    EXPECT_EQ(odd.Build, 4);
    EXPECT_EQ(GetVersionInfo("FileVersion"), FileVersion());
    EXPECT_EQ(VantrelVersion().AsString(), VersionFromText(GetVersionInfo("FileVersion")).AsString());
    EXPECT_TRUE(GetVersionInfo("NoSuchString").isEmpty());
}
