#pragma once
// The download of an update's setup over FTP (passive, binary) on a worker thread: logging in and
// asking for the file's size, then the transfer, reporting its progress. Cancel (Stop) ends any
// of these within a tenth of a second; a transfer that stalls or brings more than it should ends
// by itself. A file that did not arrive completely is deleted.
#include <QThread>

#include <atomic>

struct TFTPDownloadLimits {
    // The most a server that announces no size may send.
    qint64 MaxBytesWithoutSize = qint64(1) << 30;
    // No byte for this long (logging in, or during the transfer) ends the download.
    int StallMs = 30000;
};

class TFTPDownloadThread : public QThread {
    Q_OBJECT
public:
    // fFilename: the local file; its file-name part is also the remote file's name.
    explicit TFTPDownloadThread(QString pFilename, QObject* parent = nullptr);
    void SetServer(const QString& host, const QString& user, const QString& password);
    void SetLimits(const TFTPDownloadLimits& limits) { fLimits = limits; }
    // Whether the log-in and the size query succeeded (read from any thread).
    bool GetConnected() const { return fConnected; }
    qint64 BytesToTransfer() const { return fBytesToTransfer; }
    // Ends the connection attempt or the transfer (from another thread); the worker ends soon after.
    void Stop() { fStop = true; }
    // 1 when the whole file arrived, 0 otherwise.
    int Outcome() const { return fOutcome; }

signals:
    void Status(const QString& text);
    void WorkBegin(qint64 bytes);
    void Work(qint64 bytes);

protected:
    void run() override;

private:
    QString Url() const;
    QString fFilename, fHost, fUser, fPassword;
    TFTPDownloadLimits fLimits;
    std::atomic<qint64> fBytesToTransfer{-1};
    std::atomic<bool> fConnected{false};
    std::atomic<bool> fStop{false};
    std::atomic<int> fOutcome{0};
};
