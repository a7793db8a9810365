// The update check: once in the background at the first paint, and on the user's request.
#include "Classes.ImageEditorSettings.h"
#include "Form.FTPDownload.h"
#include "Form.ImageEditor.h"
#include "Prompt.Confirm.h"
#include "Prompt.ShowMessage.h"
#include "Vantrel.AppVersion.h"
#include "VersionInfo.h"
#include "Vantrel.Functions.h"

#include <QAction>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QProgressDialog>
#include <QtConcurrent/QtConcurrentRun>

void TfrmImageEditor::FormPaint() {
    if (fPainted)
        return;
    fPainted = true;
    fVersionCheckStarted = true;
    // One task on the requests' own pool; its answer is handed to this thread, never blocking
    // start-up or closing: closing the window ends the request (the program waits for the pool's
    // tasks when it ends), and a window closed meanwhile simply gets nothing.
    QPointer<TfrmImageEditor> self(this);
    const TVersionService service = fVersionService;
    const std::shared_ptr<std::atomic<bool>> cancel = fVersionCheckCancel;
    (void)QtConcurrent::run(&VersionRequestPool(), [self, service, cancel] {
        const TVantrelVersion yours = VantrelVersion();
        const TVantrelVersion current = VantrelCurrentVersion(service, cancel.get());
        if (!UpdateAvailable(yours, current))
            return;
        QMetaObject::invokeMethod(qApp, [self, current] {
            if (self)
                self->ShowUpdateAvailable(current);
        }, Qt::QueuedConnection);
    });
}

void TfrmImageEditor::ShowUpdateAvailable(const TVantrelVersion& current) {
    mnuNewUpdate->menuAction()->setVisible(true);
    mnuDownload->setText(tr("Download %1").arg(current.AsString()));
    fDownloadUpdateFilename = current.Setup64Bit;
    fDownloadUpdateSha256 = current.Setup64BitSha256;
}

void TfrmImageEditor::mnuCheckForUpdatesClick() {
    const TVantrelVersion yours = VantrelVersion();
    // The request runs on a worker: a service that answers slowly, or never, leaves the window
    // painting, and Cancel ends the wait at once (the worker sees the flag and gives up soon after).
    const std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
    const TVersionService service = fVersionService;
    QFutureWatcher<TVantrelVersion> watcher;
    QProgressDialog busy(tr("Checking for updates..."), tr("Cancel"), 0, 0, this);
    busy.setWindowTitle(tr("Check for Updates"));
    busy.setWindowModality(Qt::WindowModal);
    busy.setMinimumDuration(400);
    busy.setAutoReset(false);
    busy.setAutoClose(false);
    QEventLoop loop;
    connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    connect(&busy, &QProgressDialog::canceled, &loop, [&loop, cancel] {
        cancel->store(true);
        loop.quit();
    });
    watcher.setFuture(
        QtConcurrent::run(&VersionRequestPool(), [service, cancel] { return VantrelCurrentVersion(service, cancel.get()); }));
    QApplication::setOverrideCursor(Qt::BusyCursor);
    if (!watcher.isFinished())
        loop.exec();
    QApplication::restoreOverrideCursor();
    // Cancelled, or the program is ending: nothing to tell, and no waiting for the worker.
    if (cancel->load() || !watcher.isFinished()) {
        cancel->store(true);
        return;
    }
    busy.close();
    const TVantrelVersion current = watcher.result();
    if (current.Major == 0) {
        TShowMessage::Execute(this,
                              tr("Your Version: %1\n\nVantrel Image Editor was not able to retrieve the current "
                                 "version at this time, please try again later.")
                                  .arg(yours.AsString()),
                              mtInformation);
    } else if (UpdateAvailable(yours, current)) {
        if (TConfirm::Execute(this,
                              tr("There is a new version of Vantrel Image Editor available!\n\nYour Version: %1\nCurrent "
                                 "Version: %2\n\nDo you want to download and install the current version now?")
                                  .arg(yours.AsString(), current.AsString()),
                              mtConfirmation, MsgDlgButton(mbYes) | MsgDlgButton(mbNo)) == mrYes)
            DownloadAndInstallUpdate(current.Setup64Bit, current.Setup64BitSha256);
    } else {
        TShowMessage::Execute(
            this, tr("Your Version: %1\nThis is the most current version available.").arg(yours.AsString()),
            mtInformation);
    }
}

void TfrmImageEditor::mnuDownloadClick() {
    if (!fDownloadUpdateFilename.isEmpty())
        DownloadAndInstallUpdate(fDownloadUpdateFilename, fDownloadUpdateSha256);
}

void TfrmImageEditor::DownloadAndInstallUpdate(const QString& pFilename, const QString& pSha256) {
    // Only a plain file name: the reply never decides where the file goes.
    const QString name = QFileInfo(pFilename).fileName();
    if (name.isEmpty() || name != pFilename || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))) {
        TShowMessage::Execute(
            this, tr("The update cannot be downloaded: the version service named no plain file name (\"%1\").").arg(pFilename),
            mtError);
        return;
    }
    const QString local = QDir(fIESettings->GetWorkspacePath()).filePath(name);
    // Descrambled just before it is needed.
    const QString password = !fUpdateServer.Password.isEmpty() ? fUpdateServer.Password
                             : fUpdateServer.ScrambledPassword.isEmpty()
                                 ? QString()
                                 : SimpleDecryptString(fUpdateServer.ScrambledPassword);
    const int result = TfrmFTPDownload::DisplayModal(this, local, fUpdateServer.Host, fUpdateServer.User, password, true);
    bool install = false;
    if (result == 1) {
        // The downloaded program runs only when it is the one the version service named.
        QFile file(local);
        QByteArray digest;
        if (file.open(QIODevice::ReadOnly)) {
            QCryptographicHash hash(QCryptographicHash::Sha256);
            hash.addData(&file);
            digest = hash.result().toHex();
        }
        if (pSha256.isEmpty() || digest.compare(pSha256.trimmed().toLatin1(), Qt::CaseInsensitive) != 0) {
            TShowMessage::Execute(this,
                                  pSha256.isEmpty()
                                      ? tr("The update cannot be installed: the version service gave no checksum for it.")
                                      : tr("The update cannot be installed: the downloaded file is not the one the "
                                           "version service named (its checksum differs)."),
                                  mtError);
        } else {
            install = TConfirm::Execute(this,
                                        tr("The application update has been downloaded and Vantrel Image Editor now "
                                           "needs to close in order to install the update.\n\nContinue with the "
                                           "installation?"),
                                        mtConfirmation, MsgDlgButton(mbYes) | MsgDlgButton(mbNo)) == mrYes;
        }
    }
    if (!install) {
        if (QFile::exists(local))
            QFile::remove(local);
        return;
    }
    if (btnApply->isEnabled()) {
        btnApplyClick();
        // Not saved (the save failed and said why, or was cancelled): the setup does not start, so
        // the work is neither lost nor asked about again while the setup runs.
        if (btnApply->isEnabled()) {
            QFile::remove(local);
            return;
        }
    }
#ifdef Q_OS_WIN
    QDesktopServices::openUrl(QUrl::fromLocalFile(local)); // the setup program
#else
    // No setup program to run here: the downloaded file's folder is shown instead.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(local).absolutePath()));
#endif
    close();
}
