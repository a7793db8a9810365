#pragma once
// Recovery copies of a document with unsaved changes: written in the background while the user
// works, so that a crash, a power cut or a killed program costs at most the last minute of work.
//
// A copy is a layered file in the per-user "Recovery" folder. While the picture layer is the one
// read from the document's file, the copy leaves it out (the file's "contains layer 0" flag is
// false) and records that file's path, size, time and SHA-256 instead; once the picture itself
// changed, the copy holds it, stored without loss. The file's description holds the record as
// JSON and its thumbnail is a small preview. Beside each copy a lock file names the process that
// owns it; a copy whose owner no longer runs is offered for recovery at the next start.
#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TIELayer;
class TLayerStack;

// A file as it was: path, size, time of its last change, and (when known) its SHA-256 in hex.
struct TRecoverySource {
    QString Path;
    qint64 Size = -1;
    QDateTime Modified;
    QByteArray Sha256;
};

// The file as it is now; the hash only when asked. Size -1 when there is no such file.
TRecoverySource DescribeFile(const QString& path, bool withHash);
// The hex SHA-256 of a file's content; empty when it cannot be read.
QByteArray FileSha256(const QString& path);

// What a copy records about itself.
struct TRecoveryInfo {
    QString Document;       // the file the editor opens to bring the document back
    TRecoverySource Source; // the file the picture layer came from
    bool HoldsPicture = false;
    QDateTime Saved;        // when the copy was written
    int Layers = 0;         // layers of the document, the picture included

    QString ToJson() const;
    static std::optional<TRecoveryInfo> FromJson(const QString& text);
};

// A copy found in the folder.
struct TRecoveryCopy {
    QString File;
    TRecoveryInfo Info;
    QImage Preview;
};

namespace RecoveryCopies {
// The folder of the copies inside the per-user data folder.
QString FolderIn(const QString& appDataPath);
QString LockFileOf(const QString& copy);
// Whether a running process (this one included) owns the copy.
bool Owned(const QString& copy);
// Makes this process the owner; false while another running process owns it.
bool Claim(const QString& copy);
// Deletes a copy and its lock.
void Remove(const QString& copy);
// The copies no running editor owns, newest first, with their records and previews.
QList<TRecoveryCopy> Orphans(const QString& folder);
// Reads the record and preview of one copy; nothing when it is no copy.
std::optional<TRecoveryCopy> Read(const QString& copy);
} // namespace RecoveryCopies

// Writes the copies of one document. Lives on the window's thread; the copy is written on a
// worker of its own, one at a time.
class TRecoveryWriter : public QObject {
    Q_OBJECT
public:
    explicit TRecoveryWriter(TLayerStack& stack, QObject* parent = nullptr);
    ~TRecoveryWriter() override;

    void SetFolder(const QString& folder);
    QString Folder() const;
    // Seconds: at most one copy in this time, and at the latest this long after the first change
    // that no copy holds yet. 0 (or less) writes no copies.
    void SetInterval(int seconds);
    int Interval() const { return fInterval; }
    // How long the changes must stop before a copy is written (milliseconds).
    void SetQuietDelay(int ms) { fQuietDelay = ms; }
    // Whether the document has changes that are not saved: copies are written only then.
    std::function<bool()> HasChanges;

    // A document was opened, or saved: the previous copy is deleted, and the picture layer as it
    // is now is the one read from source (whose hash is worked out on the worker).
    void SetDocument(const QString& document, const QString& source);
    // No document: the copy is deleted and no more are written.
    void CloseDocument();
    // The document changed: a copy is due after the quiet delay, within the interval.
    void Changed();
    // Deletes the copy (the user chose not to keep the changes); the next change starts a new one.
    void Discard();
    // Takes over a copy found at start (already claimed): the document's copies go there.
    void Adopt(const QString& copy);
    QString CopyFile() const;

    // Writes a copy now on the worker; false when there is nothing to copy.
    bool WriteNow();
    // Waits until the worker has done everything asked of it.
    void WaitForIdle();
    // Writes a copy on the calling thread: for the unhandled-error handler, before the program ends.
    bool WriteSynchronously();
    // Every writer of the program, synchronously.
    static void WriteAllSynchronously();

    // The window thread's share of a copy: the layers (sharing their pixels) and whether the
    // picture's pixels are still those read. The worker's share is WriteSnapshot.
    struct TSnapshot {
        std::vector<std::unique_ptr<TIELayer>> Layers;
        int Current = 0;
        bool PictureSame = false;
        QByteArray PictureSignature; // of the picture layer as read
        QString Document;
        quint64 Epoch = 0;
    };
    std::shared_ptr<TSnapshot> TakeSnapshot() const;
    // Serialises and writes a snapshot (its layers are used up): an error text on failure, empty
    // otherwise; written tells whether a copy was made (not when it was no longer wanted).
    QString WriteSnapshot(TSnapshot& snapshot, bool* written = nullptr);

signals:
    // A copy was written (ok) or could not be (error).
    void Written(bool ok, const QString& error);

private:
    void Schedule();
    void TimerFired();
    void Finished(bool written, const QString& error);
    QString NewCopyPath(const QString& document) const;
    void RemoveCopyLocked();
    QImage Preview(const TLayerStack& stack);

    TLayerStack& fStack;
    QThreadPool fPool;
    QTimer fTimer;
    QElapsedTimer fClock;
    int fInterval = 60;
    int fQuietDelay = 3000;
    bool fPending = false;
    qint64 fFirstPending = 0, fLastChange = 0, fLastWrite = -1;
    bool fBusy = false, fRerun = false;
    bool fHasDocument = false;
    QString fDocument;
    qint64 fPictureKey = 0;
    QByteArray fPictureSignature;

    // Shared with the worker.
    mutable QMutex fMutex;
    QString fFolder;
    QString fCopyFile;
    bool fLockHeld = false;
    quint64 fEpoch = 0;       // a copy of an older epoch is not committed
    quint64 fSourceEpoch = 0; // a hash of an older document is not kept
    TRecoverySource fSource;
    qint64 fPreviewKey = 0;
    QImage fPreviewPicture;
    qint64 fBlockKey = 0; // a changed picture, compressed once for as long as it stays the same
    QByteArray fBlock;
};
