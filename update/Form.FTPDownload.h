#pragma once
// "FTP Download": the progress of an update's download, with Cancel.
#include "Thread.FTPDownload.h"

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

class TfrmFTPDownload : public QDialog {
    Q_OBJECT
public:
    TfrmFTPDownload(QWidget* owner, QString pFilename, QString pHost, QString pUsername, QString pPswd, bool pAutoClose);
    ~TfrmFTPDownload() override;
    // 1: the file arrived completely; 8: the transfer ended without completing (error or cancel);
    // 2: the connection failed or the user cancelled before it was open.
    static int DisplayModal(QWidget* pOwner, const QString& pFilename, const QString& pHost, const QString& pUsername,
                            const QString& pPswd, bool pAutoClose);

    // Before the window shows: the bounds of the transfer (tests use short ones).
    void SetLimits(const TFTPDownloadLimits& limits) { fLimits = limits; }

    QLabel* lblStatus = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QPushButton* btnCancel = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override; // Esc is Cancel

private:
    void Start();
    void btnCancelClick();
    void DownloadTerminated();
    QString fFilename, fHost, fUsername, fPswd;
    bool fAutoClose = true, fStarted = false, fCancelledBeforeOpen = false, fCancelled = false;
    TFTPDownloadLimits fLimits;
    int fResult = 2;
    TFTPDownloadThread* fFTPThread = nullptr;
};
