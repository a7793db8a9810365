/*
 * Shows a download's status and progress while a TFTPDownloadThread does the work. The thread is
 * created once the dialog first shows, and its signals update the label and bar. Its finished
 * signal decides the dialog's result: 1, 8 or 2. Cancel and Esc ask the running worker to stop and
 * wait for finished; once it has ended they close the dialog with the result already set.
 */
#include "Form.FTPDownload.h"

#include "Prompt.ShowMessage.h"
#include "Thread.FTPDownload.h"

#include <QBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

TfrmFTPDownload::TfrmFTPDownload(QWidget* owner, QString pFilename, QString pHost, QString pUsername, QString pPswd,
                                 bool pAutoClose)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), fFilename(std::move(pFilename)),
      fHost(std::move(pHost)), fUsername(std::move(pUsername)), fPswd(std::move(pPswd)), fAutoClose(pAutoClose) {
    setObjectName("frmFTPDownload");
    setWindowTitle(tr("FTP Download"));
    auto* box = new QVBoxLayout(this);
    lblStatus = new QLabel;
    lblStatus->setMinimumWidth(320);
    ProgressBar1 = new QProgressBar;
    ProgressBar1->setAccessibleName(tr("Download progress"));
    btnCancel = new QPushButton(tr("Cancel"));
    box->addWidget(lblStatus);
    box->addWidget(ProgressBar1);
    box->addWidget(btnCancel, 0, Qt::AlignRight);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmFTPDownload::btnCancelClick);
}

// Stopping and waiting before the QDialog base destroys its children keeps the worker from running
// on after the window that it signals is gone.
TfrmFTPDownload::~TfrmFTPDownload() {
    if (fFTPThread) {
        fFTPThread->Stop();
        fFTPThread->wait();
    }
}

int TfrmFTPDownload::DisplayModal(QWidget* pOwner, const QString& pFilename, const QString& pHost,
                                  const QString& pUsername, const QString& pPswd, bool pAutoClose) {
    TfrmFTPDownload window(pOwner, pFilename, pHost, pUsername, pPswd, pAutoClose);
    return window.exec();
}

void TfrmFTPDownload::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!fStarted) {
        fStarted = true;
        // A zero-delay timer starts the worker from the event loop after the window has appeared,
        // and fStarted prevents a second start when the dialog is shown again.
        QTimer::singleShot(0, this, &TfrmFTPDownload::Start); // once the window shows
    }
}

void TfrmFTPDownload::Start() {
    // Logging in runs on the worker too: the window answers, and Cancel works, meanwhile.
    lblStatus->setText(tr("Connecting to the FTP server..."));
    fFTPThread = new TFTPDownloadThread(fFilename, this);
    fFTPThread->SetServer(fHost, fUsername, fPswd);
    fFTPThread->SetLimits(fLimits);
    connect(fFTPThread, &TFTPDownloadThread::Status, this, [this](const QString& text) {
        lblStatus->setText(text);
        // repaint draws the label at once instead of at the next paint event.
        lblStatus->repaint();
    });
    connect(fFTPThread, &TFTPDownloadThread::WorkBegin, this, [this](qint64 bytes) {
        // An unknown size of -1 becomes a maximum of 1, and sizes past INT_MAX are clamped to fit
        // QProgressBar's int range.
        ProgressBar1->setMaximum(static_cast<int>(std::clamp<qint64>(bytes, 1, INT_MAX)));
    });
    connect(fFTPThread, &TFTPDownloadThread::Work, this,
            [this](qint64 bytes) { ProgressBar1->setValue(static_cast<int>(std::min<qint64>(bytes, INT_MAX))); });
    connect(fFTPThread, &QThread::finished, this, &TfrmFTPDownload::DownloadTerminated);
    fFTPThread->start();
}

void TfrmFTPDownload::btnCancelClick() {
    if (fFTPThread && fFTPThread->isRunning()) {
        // The window closes when the worker has ended: with 2 when it never got connected.
        if (!fFTPThread->GetConnected())
            fCancelledBeforeOpen = true;
        fCancelled = true;
        fFTPThread->Stop();
        return;
    }
    // The worker has ended here, so Close returns the result it left; if no worker was ever
    // started, the result is 2.
    done(fFTPThread ? fResult : 2);
}

void TfrmFTPDownload::reject() { btnCancelClick(); }

void TfrmFTPDownload::DownloadTerminated() {
    // Any run that never logged in and got the size ends with 2, whether it failed or was
    // cancelled.
    if (!fFTPThread->GetConnected()) {
        if (!fCancelledBeforeOpen)
            TShowMessage::Execute(this, tr("Could not connect to the FTP server."), mtError);
        done(2);
        return;
    }
    btnCancel->setText(tr("Close"));
    // Anything but a complete file, cancelled transfers included, gives 8.
    fResult = fFTPThread->Outcome() == 1 ? 1 : 8;
    if (!fAutoClose)
        return; // the status stays in view
    // A window that closes by itself takes its status with it: a failure is told before it goes.
    if (fResult != 1 && !fCancelled)
        TShowMessage::Execute(this, tr("The download failed: %1").arg(lblStatus->text()), mtError);
    done(fResult);
}
