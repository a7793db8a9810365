#pragma once
// Pictures made smaller for the screen (the view at its zoom, the layer list's thumbnails).
#include <QFutureWatcher>
#include <QImage>
#include <QObject>

#include <functional>
#include <vector>

// The picture at the given size for display. Going down by two or more, whole blocks of pixels are
// averaged first, on every core, so a 24-megapixel picture is not smoothed pixel by pixel on the
// window's thread; the rest is Qt's smooth scaling. Transparent pictures come back premultiplied.
QImage ScaledForDisplay(const QImage& source, QSize size);

// Whether making a picture smaller for the screen would hold the window's thread for long (tens of
// milliseconds): such pictures are scaled on a worker while a quick version is shown.
bool LargeForDisplay(const QImage& source);

// The picture at the given size by the nearest pixel: a few milliseconds whatever its size, shown
// until the smooth version is ready.
QImage QuickScaledForDisplay(const QImage& source, QSize size);

// Pictures for the screen made on a worker, one at a time per owner (a view's background, a
// layer, a thumbnail): asked for again, a finished one is handed over; a newer request of the same
// owner replaces one still running. Ready is emitted on the window's thread when one is done.
class TDisplayJobs : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~TDisplayJobs() override;
    // The picture for owner and key (what it shows: pixels, change count, size) when it is done;
    // else null, with make started on a worker unless it runs already. make must not touch
    // anything the window's thread changes (give it copies).
    QImage Take(const void* owner, const std::vector<qint64>& key, const std::function<QImage()>& make);
    // Whether a picture is still being made.
    bool Pending() const;
    // Drops the jobs of owners no longer shown (their results would never be asked for).
    void Forget(const std::function<bool(const void* owner)>& gone);

signals:
    void Ready();

private:
    struct TJob {
        const void* Owner;
        std::vector<qint64> Key;
        QFutureWatcher<QImage>* Watcher;
    };
    std::vector<TJob> fJobs;
};
