#pragma once
// The download of an update's setup over FTP (passive, binary): the connection and the size query
// on the caller's thread, the transfer on a worker that reports its progress.
#include <QThread>

#include <atomic>

class TFTPDownloadThread : public QThread {
    Q_OBJECT
public:
    // fFilename: the local file; its file-name part is also the remote file's name.
    explicit TFTPDownloadThread(QString pFilename, QObject* parent = nullptr);
    void SetServer(const QString& host, const QString& user, const QString& password);
    // Logs in and asks for the file's size; false when the server cannot be reached or refuses.
    bool Connect();
    bool GetConnected() const { return fConnected; }
    qint64 BytesToTransfer() const { return fBytesToTransfer; }
    // Aborts the transfer (from another thread); the worker ends soon after.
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
    qint64 fBytesToTransfer = -1;
    bool fConnected = false;
    std::atomic<bool> fStop{false};
    std::atomic<int> fOutcome{0};
};
