/*
 * Stores, finds and claims recovery copies, and schedules their writing for one layer stack. A
 * TRecoveryInfo record goes to and from compact JSON kept in a copy's description, and each copy
 * has a .lock file beside it naming a process id and stamp. TRecoveryWriter lives on the window's
 * thread: Changed arms a single-shot timer, WriteNow clones the layers into a snapshot and hands
 * it to a one-thread pool, and WriteSnapshot writes it there, then queues Finished back. An epoch
 * counter under fMutex lets SetDocument and Discard cancel writes already under way.
 */
#include "Classes.RecoveryCopy.h"

#include "Document.h"
#include "LayerStack.h"
#include "LayeredFile.h"
#include "Process.h"
#include "Rendering.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QPainter>
#include <QSaveFile>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

// Every image layer of a copy is stored without loss (a zlib block), whatever it was stored as.
constexpr int cCopyCompression = 10001;
constexpr int cPreviewWidth = 160, cPreviewHeight = 120;

// Every live TRecoveryWriter, added by its constructor and removed by its destructor, so
// WriteAllSynchronously can reach them all; guarded by gWritersMutex.
QMutex gWritersMutex;
QList<TRecoveryWriter*> gWriters;

// An invalid date becomes an empty string, which DateFrom reads back as an invalid date.
QString DateText(const QDateTime& date) {
    return date.isValid() ? date.toUTC().toString(Qt::ISODateWithMs) : QString();
}

// Falls back to plain ISO for text that has no milliseconds.
QDateTime DateFrom(const QJsonValue& value) {
    QDateTime date = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    if (!date.isValid())
        date = QDateTime::fromString(value.toString(), Qt::ISODate);
    return date;
}

// Worked out once per process. Claim compares a lock's stamp with it to tell this process's own
// lock from one left by an earlier process with the same id.
const QString& OwnStamp() {
    static const QString stamp = ProcessStamp(CurrentProcessId());
    return stamp;
}

struct TLock {
    qint64 Pid = 0;
    QString Stamp;
};

// Reads at most 4096 bytes: the pid on the first line, the stamp on the second. Missing lines give
// pid 0 and an empty stamp. Nothing is returned only when the file cannot be opened.
std::optional<TLock> ReadLock(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QList<QByteArray> lines = file.read(4096).split('\n');
    TLock lock;
    lock.Pid = lines.value(0).trimmed().toLongLong();
    lock.Stamp = QString::fromUtf8(lines.value(1).trimmed());
    return lock;
}

} // namespace

TRecoverySource DescribeFile(const QString& path, bool withHash) {
    TRecoverySource source;
    // The path is made absolute even when no file is there, while Size stays -1 for a missing path
    // or one that is not a regular file. SetDocument relies on that -1.
    source.Path = path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile())
        return source;
    source.Size = info.size();
    source.Modified = info.lastModified().toUTC();
    if (withHash)
        source.Sha256 = FileSha256(path);
    return source;
}

QByteArray FileSha256(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // A read error gives an empty hash, and copies then hold the picture.
    if (!hash.addData(&file))
        return {};
    return hash.result().toHex();
}

QString TRecoveryInfo::ToJson() const {
    QJsonObject source{{"Path", Source.Path},
                       {"Size", static_cast<double>(Source.Size)},
                       {"Modified", DateText(Source.Modified)},
                       {"Sha256", QString::fromLatin1(Source.Sha256)}};
    // "Recovery": 1 marks the record's format, and FromJson rejects any other value.
    QJsonObject o{{"Recovery", 1},        {"Document", Document}, {"Source", source},
                  {"HoldsPicture", HoldsPicture}, {"Saved", DateText(Saved)}, {"Layers", Layers}};
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

std::optional<TRecoveryInfo> TRecoveryInfo::FromJson(const QString& text) {
    const QJsonDocument json = QJsonDocument::fromJson(text.toUtf8());
    if (!json.isObject() || json.object().value("Recovery").toInt() != 1)
        return std::nullopt;
    const QJsonObject o = json.object();
    TRecoveryInfo info;
    info.Document = o.value("Document").toString();
    const QJsonObject s = o.value("Source").toObject();
    info.Source.Path = s.value("Path").toString();
    // A missing Size reads as -1, the same as no file.
    info.Source.Size = static_cast<qint64>(s.value("Size").toDouble(-1));
    info.Source.Modified = DateFrom(s.value("Modified"));
    info.Source.Sha256 = s.value("Sha256").toString().toLatin1();
    info.HoldsPicture = o.value("HoldsPicture").toBool();
    info.Saved = DateFrom(o.value("Saved"));
    info.Layers = o.value("Layers").toInt();
    // A record without a document path is treated as no copy.
    if (info.Document.isEmpty())
        return std::nullopt;
    return info;
}

namespace RecoveryCopies {

QString FolderIn(const QString& appDataPath) {
    return appDataPath.isEmpty() ? QString() : QDir(appDataPath).filePath(QStringLiteral("Recovery"));
}

QString LockFileOf(const QString& copy) {
    const QFileInfo info(copy);
    // The lock sits beside the copy, with only the last suffix replaced: "a.b.ien" has the lock
    // "a.b.lock".
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".lock"));
}

bool Owned(const QString& copy) {
    const std::optional<TLock> lock = ReadLock(LockFileOf(copy));
    // Owned only when the lock can be read and ProcessRunning accepts its pid and stamp.
    return lock && ProcessRunning(lock->Pid, lock->Stamp);
}

bool Claim(const QString& copy) {
    const QString path = LockFileOf(copy);
    // A second pass runs only after a lock left by an ended owner was removed.
    for (int attempt = 0; attempt < 2; ++attempt) {
        QFile file(path);
        // Created only when missing: of two editors claiming at once, one wins.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            const QByteArray text = QByteArray::number(CurrentProcessId()) + '\n' + OwnStamp().toUtf8() + '\n';
            // A short write or failed flush removes the half-made lock, so it cannot block a later
            // claim.
            const bool ok = file.write(text) == text.size() && file.flush();
            file.close();
            if (!ok)
                QFile::remove(path);
            return ok;
        }
        const std::optional<TLock> lock = ReadLock(path);
        // This process already holds the lock, so claiming again succeeds.
        if (lock && lock->Pid == CurrentProcessId() && lock->Stamp == OwnStamp())
            return true;
        if (lock && ProcessRunning(lock->Pid, lock->Stamp))
            return false;
        // The owner ended: its lock goes.
        if (!QFile::remove(path) && QFileInfo::exists(path))
            return false;
    }
    return false;
}

void Remove(const QString& copy) {
    QFile::remove(copy);
    QFile::remove(LockFileOf(copy));
}

// Only the header is read, with its description and thumbnail. A throw while reading counts as no
// copy.
std::optional<TRecoveryCopy> Read(const QString& copy) {
    QFile file(copy);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    TIENParams params;
    TRecoveryCopy result;
    result.File = copy;
    try {
        if (!ReadIENInfo(file, params, &result.Preview))
            return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const std::optional<TRecoveryInfo> info = TRecoveryInfo::FromJson(params.IEN_Description);
    if (!info)
        return std::nullopt;
    result.Info = *info;
    return result;
}

QList<TRecoveryCopy> Orphans(const QString& folder) {
    QList<TRecoveryCopy> copies;
    if (folder.isEmpty())
        return copies;
    const QDir dir(folder);
    // Copies whose owner still runs, this process included, are skipped, and so are files that do
    // not read as copies.
    for (const QString& name : dir.entryList({QStringLiteral("*.ien")}, QDir::Files)) {
        const QString path = dir.filePath(name);
        if (Owned(path))
            continue;
        if (std::optional<TRecoveryCopy> copy = Read(path))
            copies << *copy;
    }
    // Newest first by the Saved time of each record.
    std::sort(copies.begin(), copies.end(),
              [](const TRecoveryCopy& a, const TRecoveryCopy& b) { return a.Info.Saved > b.Info.Saved; });
    return copies;
}

} // namespace RecoveryCopies

// Each writer registers itself for WriteAllSynchronously.
TRecoveryWriter::TRecoveryWriter(TLayerStack& stack, QObject* parent) : QObject(parent), fStack(stack) {
    fPool.setMaxThreadCount(1); // one copy at a time, in the order asked
    fTimer.setSingleShot(true);
    connect(&fTimer, &QTimer::timeout, this, &TRecoveryWriter::TimerFired);
    fClock.start();
    QMutexLocker lock(&gWritersMutex);
    gWriters << this;
}

TRecoveryWriter::~TRecoveryWriter() {
    {
        QMutexLocker lock(&gWritersMutex);
        gWriters.removeAll(this);
    }
    fTimer.stop();
    // Waiting first means no worker write or hash can touch the files or fields after this point.
    fPool.waitForDone();
    // A copy that is still there stays for the next start; a lock without a copy goes.
    QMutexLocker lock(&fMutex);
    // Only a lock held by this writer is removed, and only when its copy is gone.
    if (fLockHeld && !QFileInfo::exists(fCopyFile))
        QFile::remove(RecoveryCopies::LockFileOf(fCopyFile));
}

void TRecoveryWriter::SetFolder(const QString& folder) {
    QMutexLocker lock(&fMutex);
    fFolder = folder;
}

QString TRecoveryWriter::Folder() const {
    QMutexLocker lock(&fMutex);
    return fFolder;
}

QString TRecoveryWriter::CopyFile() const {
    QMutexLocker lock(&fMutex);
    return fCopyFile;
}

void TRecoveryWriter::SetInterval(int seconds) {
    // Negative seconds count as 0, which stops the timer and drops the pending copy.
    fInterval = std::max(0, seconds);
    if (fInterval == 0) {
        fTimer.stop();
        fPending = false;
    } else if (fPending) {
        // A pending copy is rescheduled, so the new interval applies to its deadline.
        Schedule();
    }
}

QString TRecoveryWriter::NewCopyPath(const QString& document) const {
    // The name is at most 60 characters of the document's base name, or "Untitled", plus 12
    // characters of a fresh UUID. Example: "house.jpg" gives "house-<12 chars>.ien". An empty
    // folder gives an empty path, which WriteSnapshot reports as an error.
    QString base = QFileInfo(document).completeBaseName().left(60);
    if (base.isEmpty())
        base = QStringLiteral("Untitled");
    const QString id = QUuid::createUuid().toString(QUuid::Id128).left(12);
    return fFolder.isEmpty() ? QString() : QDir(fFolder).filePath(base + '-' + id + QStringLiteral(".ien"));
}

// Callers hold fMutex. The lock file is removed only while this writer holds it, so another
// process's lock stays.
void TRecoveryWriter::RemoveCopyLocked() {
    if (!fCopyFile.isEmpty()) {
        QFile::remove(fCopyFile);
        if (fLockHeld)
            QFile::remove(RecoveryCopies::LockFileOf(fCopyFile));
    }
    fLockHeld = false;
}

void TRecoveryWriter::SetDocument(const QString& document, const QString& source) {
    fTimer.stop();
    fPending = false;
    fRerun = false;
    // -1 lets the first copy of the new document skip the once-an-interval limit.
    fLastWrite = -1;
    fHasDocument = true;
    fDocument = QFileInfo(document).absoluteFilePath();
    // The picture as read: its pixels by identity (a change of the pixels makes a new one), its
    // other properties by their record in the layered file.
    const auto* picture = static_cast<const TIEImageLayer*>(fStack.Layers(0));
    fPictureKey = picture->Bitmap().cacheKey();
    fPictureSignature = LayerPropertiesSignature(*picture);
    const TRecoverySource described = DescribeFile(source, false);
    quint64 sourceEpoch = 0;
    {
        QMutexLocker lock(&fMutex);
        RemoveCopyLocked();
        // A new epoch makes any write under way for the old document cancel itself. fSourceEpoch
        // does the same for a hash still being worked out.
        ++fEpoch;
        sourceEpoch = ++fSourceEpoch;
        fSource = described;
        fCopyFile = NewCopyPath(fDocument);
    }
    if (described.Size < 0)
        return; // no file: every copy holds the picture
    // The hash on the worker, once; a file that changes meanwhile gets none (copies then hold the picture).
    fPool.start([this, described, sourceEpoch] {
        const QByteArray hash = FileSha256(described.Path);
        const TRecoverySource now = DescribeFile(described.Path, false);
        QMutexLocker lock(&fMutex);
        if (sourceEpoch == fSourceEpoch && now.Size == described.Size && now.Modified == described.Modified)
            fSource.Sha256 = hash;
    });
}

void TRecoveryWriter::CloseDocument() {
    // Discard bumps the epoch and deletes the copy. Then Changed and WriteNow ignore everything
    // until the next SetDocument.
    Discard();
    fHasDocument = false;
}

void TRecoveryWriter::Discard() {
    fTimer.stop();
    fPending = false;
    fRerun = false;
    fLastWrite = -1;
    QMutexLocker lock(&fMutex);
    RemoveCopyLocked();
    ++fEpoch;
}

void TRecoveryWriter::Adopt(const QString& copy) {
    QMutexLocker lock(&fMutex);
    // Paths are compared as absolute paths. Adopting a different file deletes the current copy and
    // its lock, and fLockHeld is set because the caller already claimed the adopted copy.
    if (QFileInfo(copy).absoluteFilePath() != QFileInfo(fCopyFile).absoluteFilePath())
        RemoveCopyLocked();
    fCopyFile = copy;
    fLockHeld = true;
}

void TRecoveryWriter::Changed() {
    if (!fHasDocument || fInterval <= 0)
        return;
    const qint64 now = fClock.elapsed();
    // fFirstPending is set only by the first change since the last copy, so later changes cannot
    // push the deadline back.
    if (!fPending) {
        fPending = true;
        fFirstPending = now;
    }
    fLastChange = now;
    Schedule();
}

void TRecoveryWriter::Schedule() {
    const qint64 interval = qint64(fInterval) * 1000;
    // After the changes stop, but no later than an interval after the first one no copy holds...
    qint64 due = std::min(fLastChange + fQuietDelay, fFirstPending + interval);
    // ...and never more often than once an interval.
    if (fLastWrite >= 0)
        due = std::max(due, fLastWrite + interval);
    // QTimer takes int milliseconds, so the delay is clamped, and a time already past fires at
    // once.
    fTimer.start(static_cast<int>(std::clamp<qint64>(due - fClock.elapsed(), 0, INT_MAX)));
}

void TRecoveryWriter::TimerFired() {
    if (!fPending)
        return;
    // Without a HasChanges callback, every pending copy is written.
    if (HasChanges && !HasChanges()) {
        fPending = false;
        return;
    }
    WriteNow();
}

std::shared_ptr<TRecoveryWriter::TSnapshot> TRecoveryWriter::TakeSnapshot() const {
    auto snapshot = std::make_shared<TSnapshot>();
    snapshot->Layers.reserve(static_cast<size_t>(fStack.LayersCount()));
    for (int i = 0; i < fStack.LayersCount(); ++i)
        snapshot->Layers.push_back(fStack.Layers(i)->Clone());
    snapshot->Current = fStack.LayersCurrent();
    const auto* picture = static_cast<const TIEImageLayer*>(fStack.Layers(0));
    snapshot->PictureSame = picture->Bitmap().cacheKey() == fPictureKey;
    snapshot->PictureSignature = fPictureSignature;
    snapshot->Document = fDocument;
    QMutexLocker lock(&fMutex);
    snapshot->Epoch = fEpoch;
    return snapshot;
}

bool TRecoveryWriter::WriteNow() {
    if (!fHasDocument)
        return false;
    fPending = false;
    fTimer.stop();
    // Only one copy is in flight at a time; a request during it is remembered and served by
    // Finished.
    if (fBusy) {
        fRerun = true; // once the copy under way is written
        return true;
    }
    // The interval limit counts from when the snapshot was taken.
    fLastWrite = fClock.elapsed();
    std::shared_ptr<TSnapshot> snapshot = TakeSnapshot();
    fBusy = true;
    fPool.start([this, snapshot] {
        bool written = false;
        const QString error = WriteSnapshot(*snapshot, &written);
        // Queued back to this object's thread, so Finished and the Written signal run on the
        // window's thread.
        QMetaObject::invokeMethod(
            this, [this, written, error] { Finished(written, error); }, Qt::QueuedConnection);
    });
    return true;
}

void TRecoveryWriter::Finished(bool written, const QString& error) {
    fBusy = false;
    if (written || !error.isEmpty())
        emit Written(error.isEmpty(), error);
    if (fRerun) {
        fRerun = false;
        // The rerun happens only if changes are still unsaved.
        if (!HasChanges || HasChanges())
            WriteNow();
    }
}

void TRecoveryWriter::WaitForIdle() {
    for (;;) {
        // Delivering the posted Finished calls may start a rerun on the pool, so the loop waits
        // again until no write is busy.
        fPool.waitForDone();
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        if (!fBusy)
            return;
    }
}

bool TRecoveryWriter::WriteSynchronously() {
    // Writes on the calling thread, bypassing fBusy and the timer, under the same conditions as a
    // timed copy.
    if (!fHasDocument || fInterval <= 0 || (HasChanges && !HasChanges()))
        return false;
    std::shared_ptr<TSnapshot> snapshot = TakeSnapshot();
    bool written = false;
    return WriteSnapshot(*snapshot, &written).isEmpty() && written;
}

void TRecoveryWriter::WriteAllSynchronously() {
    static std::atomic_flag running = ATOMIC_FLAG_INIT;
    if (running.test_and_set())
        return; // an error while writing them: the program ends now
    // The writers mutex is held throughout, so no writer can be destroyed mid-loop. Each writer's
    // exceptions are swallowed, so one failure does not stop the rest.
    QMutexLocker lock(&gWritersMutex);
    for (TRecoveryWriter* writer : gWriters) {
        try {
            writer->WriteSynchronously();
        } catch (...) {
        }
    }
}

QImage TRecoveryWriter::Preview(const TLayerStack& stack) {
    const auto* background = static_cast<const TIEImageLayer*>(stack.Layers(0));
    const double w0 = background->Width(), h0 = background->Height();
    if (w0 < 1 || h0 < 1 || background->Bitmap().isNull())
        return {};
    // k fits the picture in 160 x 120 without enlarging it. Example: 4000 x 3000 gives k = 0.04
    // and 160 x 120; 1000 x 2000 gives k = 0.06 and 60 x 120.
    const double k = std::min({1.0, cPreviewWidth / w0, cPreviewHeight / h0});
    const QSize size(std::max(1, static_cast<int>(std::lround(w0 * k))), std::max(1, static_cast<int>(std::lround(h0 * k))));
    const QImage& bitmap = background->Bitmap();
    QImage picture;
    {
        QMutexLocker lock(&fMutex);
        // The scaled picture is reused while the bitmap's cacheKey and the preview size stay the
        // same; fMutex guards the cache.
        if (fPreviewKey == bitmap.cacheKey() && fPreviewPicture.size() == size)
            picture = fPreviewPicture;
    }
    if (picture.isNull()) {
        // A quick reduction to a few times the preview first: the smooth one then costs little.
        QImage reduced = bitmap;
        // Example: from 4000 x 3000 to 160 x 120, a fast scale to 640 x 480 comes first, then a
        // smooth scale to the final size.
        if (reduced.width() > 4 * size.width() && reduced.height() > 4 * size.height())
            reduced = reduced.scaled(size * 4, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        picture = reduced.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QMutexLocker lock(&fMutex);
        fPreviewKey = bitmap.cacheKey();
        fPreviewPicture = picture;
    }
    QImage preview(size, QImage::Format_ARGB32_Premultiplied);
    preview.fill(Qt::white);
    QPainter p(&preview);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Every layer is placed relative to the picture's position, then scaled by k.
    const QPointF origin(background->PosX(), background->PosY());
    for (int i = 0; i < stack.LayersCount(); ++i) {
        const TIELayer* l = stack.Layers(i);
        if (!l->Visible())
            continue;
        p.setOpacity(l->TotalOpacity());
        const QRectF frame((l->PosX() - origin.x()) * k, (l->PosY() - origin.y()) * k, l->Width() * k,
                           l->Height() * k);
        // The picture is drawn from the cached scaled image rather than rendered again.
        if (i == 0) {
            p.drawImage(frame.topLeft(), picture);
            continue;
        }
        const QSize layerSize(std::max(1, static_cast<int>(std::lround(frame.width()))),
                              std::max(1, static_cast<int>(std::lround(frame.height()))));
        // The other layers are rendered at their scaled size, at least 1 x 1.
        const QImage content = RenderLayerContent(*l, layerSize.width(), layerSize.height(), true);
        if (l->Kind() == ielkImage && l->Rotate() != 0) {
            // Image layers turn as a whole about their rotation centre.
            const QPointF c = frame.topLeft() + QPointF(l->RotateCenterX() * frame.width(), l->RotateCenterY() * frame.height());
            p.save();
            p.translate(c);
            p.rotate(-l->Rotate());
            p.translate(-c);
            p.drawImage(frame.topLeft(), content);
            p.restore();
        } else {
            p.drawImage(frame.topLeft(), content);
        }
    }
    p.end();
    return preview;
}

QString TRecoveryWriter::WriteSnapshot(TSnapshot& snapshot, bool* written) {
    if (written)
        *written = false;
    if (snapshot.Layers.empty())
        return {};
    const int count = static_cast<int>(snapshot.Layers.size());
    TLayerStack stack;
    // The stack's own thumbnail size is set to 0; the preview built below is passed to the save
    // instead.
    stack.Globals().ThumbnailSize = 0;
    // The snapshot's layers move into the stack here, so a snapshot can be written only once.
    stack.ReplaceAllLayers(std::move(snapshot.Layers), snapshot.Current);
    QString copy;
    TRecoverySource source;
    {
        QMutexLocker lock(&fMutex);
        // The first of three epoch checks: this one skips all work for a copy discarded or
        // replaced since the snapshot.
        if (snapshot.Epoch != fEpoch)
            return {}; // discarded or saved since
        copy = fCopyFile;
        source = fSource;
    }
    if (copy.isEmpty())
        return tr("There is no per-user data folder for recovery copies.");
    // The picture stays out while it is the file's, and that file is known to the byte.
    const bool holdsPicture = !snapshot.PictureSame || source.Sha256.isEmpty() ||
                              LayerPropertiesSignature(*stack.Layers(0)) != snapshot.PictureSignature;
    TRecoveryInfo info;
    info.Document = snapshot.Document;
    info.Source = source;
    info.HoldsPicture = holdsPicture;
    info.Saved = QDateTime::currentDateTimeUtc();
    info.Layers = count;
    const QImage preview = Preview(stack);
    {
        auto* picture = static_cast<TIEImageLayer*>(stack.Layers(0));
        const qint64 key = picture->Bitmap().cacheKey();
        QByteArray block;
        {
            QMutexLocker lock(&fMutex);
            // The compressed block is cached by bitmap key, so an unchanged modified picture is
            // compressed only once across copies. It is dropped once the picture is left out.
            if (!holdsPicture)
                fBlock.clear();
            else if (fBlockKey == key)
                block = fBlock;
        }
        {
            // Seconds of work for a large picture: not for a copy no longer wanted.
            QMutexLocker lock(&fMutex);
            if (snapshot.Epoch != fEpoch)
                return {};
        }
        if (holdsPicture && block.isEmpty() && picture->Bitmap().width() > 1) {
            block = CompressedRawBlock(picture->Bitmap());
            QMutexLocker lock(&fMutex);
            fBlockKey = key;
            fBlock = block;
        }
        if (!block.isEmpty())
            picture->SetStoredEncoding(IEN_Native_Compressed, block);
    }

    const QString folder = QFileInfo(copy).path();
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir())
        return tr("Cannot create the folder \"%1\".").arg(QDir::toNativeSeparators(folder));
    // QSaveFile writes beside the target and replaces it only on commit, so a failed or cancelled
    // write leaves the previous copy whole.
    QSaveFile file(copy);
    if (!file.open(QIODevice::WriteOnly))
        return tr("Cannot write \"%1\". %2").arg(QDir::toNativeSeparators(copy), file.errorString());
    try {
        // !holdsPicture is passed as the flag that leaves the picture layer out; info's JSON and
        // the preview go into the file's header.
        LayersSaveToStream(stack, file, cCopyCompression, false, !holdsPicture, false, true, {}, -1, info.ToJson(),
                           preview);
        if (!file.flush())
            throw std::runtime_error(file.errorString().toStdString());
    } catch (const std::exception& e) {
        file.cancelWriting();
        return tr("Cannot write \"%1\". %2").arg(QDir::toNativeSeparators(copy), QString::fromUtf8(e.what()));
    }
    QMutexLocker lock(&fMutex);
    // Checked under fMutex just before commit: a copy discarded, or moved elsewhere by Adopt,
    // during the write is not committed.
    if (snapshot.Epoch != fEpoch || copy != fCopyFile) {
        file.cancelWriting();
        return {};
    }
    // The lock is claimed at the first write of each copy file, under fMutex and before commit.
    if (!fLockHeld) {
        if (!RecoveryCopies::Claim(copy)) {
            file.cancelWriting();
            return tr("Cannot take the lock of \"%1\".").arg(QDir::toNativeSeparators(copy));
        }
        fLockHeld = true;
    }
    if (!file.commit())
        return tr("Cannot write \"%1\". %2").arg(QDir::toNativeSeparators(copy), file.errorString());
    if (written)
        *written = true;
    return {};
}
