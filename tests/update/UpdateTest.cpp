// The version comparison and the version service, against an HTTPS server the test starts on
// 127.0.0.1 with a certificate it makes itself.
#include "Form.FTPDownload.h"
#include "Thread.FTPDownload.h"
#include "Vantrel.AppVersion.h"
#include "VersionServer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

TVantrelVersion V(int a, int b, int c, int d) {
    TVantrelVersion v;
    v.Major = a, v.Minor = b, v.Maintenance = c, v.Build = d;
    return v;
}

} // namespace

TEST(AppVersion, ComparisonAndDisplay) {
    const TVantrelVersion yours = V(2, 1, 0, 0);
    EXPECT_TRUE(UpdateAvailable(yours, V(2, 1, 0, 1)));
    EXPECT_FALSE(UpdateAvailable(yours, V(2, 0, 9, 9)));
    EXPECT_FALSE(UpdateAvailable(yours, V(2, 1, 0, 0)));
    EXPECT_FALSE(UpdateAvailable(V(0, 0, 0, 0), V(0, 5, 0, 0))); // Major 0: no answer
    EXPECT_TRUE(UpdateAvailable(yours, V(3, 0, 0, 0)));
    EXPECT_EQ(V(2, 1, 0, 1).AsString(), "2.1.0.1");
    EXPECT_EQ(V(2, 1, 3, 0).AsString(), "2.1.3");
    const TVantrelVersion three = VersionFromReply(R"({"Major":3})");
    EXPECT_EQ(three.Major, 3);
    EXPECT_TRUE(three.Setup64Bit.isEmpty());
    EXPECT_EQ(VersionFromReply("not json").Major, 0);
    EXPECT_EQ(VersionFromReply("[1,2]").Major, 0);
    const TVantrelVersion full =
        VersionFromReply(R"({"Major":2,"Minor":2,"Maintenance":1,"Build":7,"Setup64bit":"VIE-2.2.1.7-x64.exe"})");
    EXPECT_EQ(full.AsString(), "2.2.1.7");
    EXPECT_EQ(full.Setup64Bit, "VIE-2.2.1.7-x64.exe");
}

TEST(AppVersion, TheServiceOverVerifiedHttps) {
    struct TCase {
        const char* Name;
        QString Mode, Body;
        int Major;
    };
    const TCase cases[] = {
        {"a newer version", "json", R"({"Major":2,"Minor":1,"Maintenance":0,"Build":1,"Setup64bit":"s.exe"})", 2},
        {"Major 0", "json", R"({"Major":0,"Minor":9})", 0},
        {"only Major", "json", R"({"Major":3})", 3},
        {"not JSON", "json", "<html>maintenance</html>", 0},
        {"an empty body", "json", "", 0},
        {"not found", "notfound", "", 0},
        // A redirect is not followed, and its body is no version reply.
        {"a redirect's body", "redirect", R"({"Major":99,"Minor":0,"Setup64bit":"s.exe"})", 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TVersionServer server;
        ASSERT_TRUE(server.Start(c.Mode, c.Body));
        EXPECT_EQ(VantrelCurrentVersion(server.Service()).Major, c.Major);
    }
    // Certificates are always verified: without trusting the test's own, nothing is read.
    TVersionServer server;
    ASSERT_TRUE(server.Start("json", R"({"Major":9})"));
    TVersionService untrusted = server.Service();
    untrusted.CaFile.clear();
    EXPECT_EQ(VantrelCurrentVersion(untrusted).Major, 0);
    // Plain HTTP is refused, and so is a port with no server.
    TVersionService plain = server.Service();
    plain.Url.replace("https://", "http://");
    EXPECT_EQ(VantrelCurrentVersion(plain).Major, 0);
    TVersionService nobody = server.Service();
    nobody.Url = "https://127.0.0.1:1/api/version/VantrelImageEditor";
    EXPECT_EQ(VantrelCurrentVersion(nobody).Major, 0);
}

TEST(AppVersion, AReplyThatNeverEndsIsGivenUpOrCancelled) {
    TVersionServer server;
    ASSERT_TRUE(server.Start("endless"));
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(VantrelCurrentVersion(server.Service(1500)).Major, 0);
    EXPECT_LT(timer.elapsed(), 10000);
    // Cancelled from another thread while it waits: it ends at once, not when the time is up.
    std::atomic<bool> cancel{false};
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        cancel = true;
    });
    timer.restart();
    EXPECT_EQ(VantrelCurrentVersion(server.Service(30000), &cancel).Major, 0);
    EXPECT_LT(timer.elapsed(), 2000);
    canceller.join();
}

namespace {

// Presses OK on the message boxes that come up meanwhile; their texts are kept.
struct TAnswerer {
    QStringList Seen;
    QTimer Timer;
    TAnswerer() {
        QObject::connect(&Timer, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                Seen << box->text();
                box->accept();
            }
        });
        Timer.start(20);
    }
};

QByteArray SetupProgram() {
    QByteArray data(300 * 1024, '\0');
    for (int i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>((i * 7 + i / 251) % 256);
    return data;
}

} // namespace

TEST(FTPDownload, EndsWithTheResultOfEachCase) {
    struct TCase {
        const char* Name;
        QString Mode;
        QString Password;
        bool Unreachable;
        int CancelAfterMs; // 0: no Cancel
        int Result;
        QString Status;  // the status at the end, or the prompt with result 2 (empty: none)
        int MaxSeconds;
    };
    const TCase cases[] = {
        {"a complete transfer", "plain", "pw-test", false, 0, 1, "Transfer completed.", 30},
        {"a transfer short of the reported size", "short", "pw-test", false, 0, 8, "", 30},
        {"cancelled during the transfer", "slow", "pw-test", false, 700, 8, "", 30},
        {"a wrong password", "plain", "wrong", false, 0, 2, "Could not connect to the FTP server.", 30},
        {"no server", "plain", "pw-test", true, 0, 2, "Could not connect to the FTP server.", 30},
        // More than the server announced, or than the cap when it announced nothing: stopped.
        {"more than the size reported", "long", "pw-test", false, 0, 8,
         "The server sent more than the 102400 bytes it announced; the download was stopped.", 30},
        {"no size reported and more than the cap", "nosize", "pw-test", false, 0, 8,
         "The server sent more than 65536 bytes without announcing a size; the download was stopped.", 30},
        {"a transfer that stalls", "stall", "pw-test", false, 0, 8,
         "The server sent nothing for 1.5 seconds; the download was stopped.", 10},
        // Logging in runs off the window's thread: Cancel works while the server keeps silent,
        // and a server that never answers is given up after the stall time.
        {"cancelled while logging in", "mute", "pw-test", false, 300, 2, "", 5},
        {"a server that never answers", "mute", "pw-test", false, 0, 2, "Could not connect to the FTP server.", 10},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFtpServer server;
        ASSERT_TRUE(server.Start(c.Mode, SetupProgram()));
        QTemporaryDir local;
        const QString path = local.filePath("setup.bin");
        TAnswerer answerer;
        TfrmFTPDownload window(nullptr, path, c.Unreachable ? QStringLiteral("127.0.0.1:1") : server.Host(),
                               "VantrelUpdate", c.Password, true);
        TFTPDownloadLimits limits;
        limits.MaxBytesWithoutSize = 64 * 1024;
        limits.StallMs = 1500;
        window.SetLimits(limits);
        if (c.CancelAfterMs > 0)
            QTimer::singleShot(c.CancelAfterMs, &window, [&] { window.btnCancel->click(); });
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(window.exec(), c.Result);
        EXPECT_LT(timer.elapsed(), c.MaxSeconds * 1000);
        if (c.Result == 1) {
            EXPECT_EQ(window.lblStatus->text(), "Transfer completed.");
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), SetupProgram());
            continue;
        }
        // Whatever arrived of an incomplete program is gone.
        EXPECT_FALSE(QFile::exists(path));
        if (c.Result == 2) {
            EXPECT_EQ(answerer.Seen, c.Status.isEmpty() ? QStringList() : QStringList({c.Status}));
        } else {
            EXPECT_NE(window.lblStatus->text(), "Transfer completed.");
            if (!c.Status.isEmpty()) {
                EXPECT_EQ(window.lblStatus->text(), c.Status);
            }
            // The window closes by itself: a failure says what happened first; Cancel needs no word.
            EXPECT_EQ(answerer.Seen, c.CancelAfterMs > 0
                                         ? QStringList()
                                         : QStringList({"The download failed: " + window.lblStatus->text()}));
            EXPECT_EQ(window.btnCancel->text(), "Close");
        }
    }
}

TEST(FTPDownload, AFileThatCannotBeWrittenIsAFailureThatSaysSo) {
    TFtpServer server;
    ASSERT_TRUE(server.Start("plain", SetupProgram()));
    QTemporaryDir local;
    // The name of a folder: the download cannot be written there.
    ASSERT_TRUE(QDir(local.path()).mkdir("setup.bin"));
    TAnswerer answerer;
    TfrmFTPDownload window(nullptr, local.filePath("setup.bin"), server.Host(), "VantrelUpdate", "pw-test", true);
    EXPECT_EQ(window.exec(), 8);
    ASSERT_EQ(answerer.Seen.size(), 1);
    EXPECT_TRUE(answerer.Seen[0].startsWith("The download failed: The downloaded file could not be written: "))
        << answerer.Seen[0].toStdString();
    EXPECT_TRUE(QFileInfo(local.filePath("setup.bin")).isDir());
}
