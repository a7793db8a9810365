#include "DisplayScale.h"

#include "WorkPool.h"

#include <QtConcurrent>
#include <algorithm>
#include <vector>

namespace {

// The mean of each k x k block (the last incomplete blocks are left out), premultiplied.
QImage BlockAverage(const QImage& source, int k) {
    const bool alpha = source.hasAlphaChannel();
    QImage in = source;
    if (in.format() != QImage::Format_RGB32 && in.format() != QImage::Format_ARGB32 &&
        in.format() != QImage::Format_ARGB32_Premultiplied)
        in = in.convertToFormat(alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    const bool premultiply = in.format() == QImage::Format_ARGB32;
    const int w = in.width() / k, h = in.height() / k;
    QImage out(w, h, alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (out.isNull())
        return {};
    const int area = k * k;
    const QRgb probe = qRgba(0, 1, 2, 3); // where each channel's byte lies in memory
    const auto* order = reinterpret_cast<const uchar*>(&probe);
    ForRowBands(h, QThread::idealThreadCount() * 4, [&](int start, int end) {
        std::vector<quint32> sums(static_cast<size_t>(w) * 4);
        for (int y = start; y < end; ++y) {
            std::fill(sums.begin(), sums.end(), 0u);
            for (int dy = 0; dy < k; ++dy) {
                const QRgb* row = reinterpret_cast<const QRgb*>(in.constScanLine(y * k + dy));
                if (premultiply) {
                    for (int x = 0; x < w; ++x) {
                        quint32* s = &sums[static_cast<size_t>(x) * 4];
                        for (int dx = 0; dx < k; ++dx) {
                            const QRgb p = qPremultiply(row[x * k + dx]);
                            s[0] += qRed(p);
                            s[1] += qGreen(p);
                            s[2] += qBlue(p);
                            s[3] += qAlpha(p);
                        }
                    }
                    continue;
                }
                // The bytes of each pixel summed as they lie in memory (the compiler vectorises
                // this); their order is sorted out once per block below.
                const auto* bytes = reinterpret_cast<const uchar*>(row);
                for (int x = 0; x < w; ++x) {
                    quint32* s = &sums[static_cast<size_t>(x) * 4];
                    const uchar* p = bytes + static_cast<size_t>(x) * k * 4;
                    quint32 b0 = 0, b1 = 0, b2 = 0, b3 = 0;
                    for (int i = 0; i < 4 * k; i += 4) {
                        b0 += p[i];
                        b1 += p[i + 1];
                        b2 += p[i + 2];
                        b3 += p[i + 3];
                    }
                    s[0] += b0;
                    s[1] += b1;
                    s[2] += b2;
                    s[3] += b3;
                }
            }
            QRgb* o = reinterpret_cast<QRgb*>(out.scanLine(y));
            if (!premultiply) // byte sums: put them in red, green, blue, alpha order
                for (int x = 0; x < w; ++x) {
                    quint32* s = &sums[static_cast<size_t>(x) * 4];
                    quint32 byChannel[4];
                    for (int b = 0; b < 4; ++b)
                        byChannel[order[b]] = s[b];
                    std::copy(byChannel, byChannel + 4, s);
                }
            for (int x = 0; x < w; ++x) {
                const quint32* s = &sums[static_cast<size_t>(x) * 4];
                const int a = alpha ? static_cast<int>((s[3] + area / 2) / area) : 255;
                o[x] = qRgba(static_cast<int>((s[0] + area / 2) / area), static_cast<int>((s[1] + area / 2) / area),
                             static_cast<int>((s[2] + area / 2) / area), a);
            }
        }
    });
    return out;
}

} // namespace

QImage ScaledForDisplay(const QImage& source, QSize size) {
    if (source.isNull() || size.isEmpty())
        return {};
    if (source.size() == size)
        return source;
    const int k = std::min(source.width() / size.width(), source.height() / size.height());
    // Blocks no larger than needed: the smoothing after them still has two pixels to one to work on.
    const QImage reduced = k >= 4 ? BlockAverage(source, k / 2) : source;
    if (reduced.isNull())
        return source.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return reduced.size() == size ? reduced : reduced.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

bool LargeForDisplay(const QImage& source) {
    return static_cast<qint64>(source.width()) * source.height() >= 6'000'000;
}

QImage QuickScaledForDisplay(const QImage& source, QSize size) {
    if (source.isNull() || size.isEmpty())
        return {};
    const bool alpha = source.hasAlphaChannel();
    QImage out(size, alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (out.isNull())
        return {};
    const QImage in = source.format() == QImage::Format_RGB32 || source.format() == QImage::Format_ARGB32 ||
                              source.format() == QImage::Format_ARGB32_Premultiplied
                          ? source
                          : source.convertToFormat(alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    const bool premultiply = in.format() == QImage::Format_ARGB32;
    std::vector<int> columns(static_cast<size_t>(size.width()));
    for (int x = 0; x < size.width(); ++x)
        columns[static_cast<size_t>(x)] =
            std::min(in.width() - 1, static_cast<int>((x + 0.5) * in.width() / size.width()));
    for (int y = 0; y < size.height(); ++y) {
        const int sy = std::min(in.height() - 1, static_cast<int>((y + 0.5) * in.height() / size.height()));
        const QRgb* row = reinterpret_cast<const QRgb*>(in.constScanLine(sy));
        QRgb* o = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const QRgb p = row[columns[static_cast<size_t>(x)]];
            o[x] = premultiply ? qPremultiply(p) : p;
        }
    }
    return out;
}

TDisplayJobs::~TDisplayJobs() {
    // The workers finish on their own (they hold copies); nobody listens any more.
    for (TJob& job : fJobs)
        job.Watcher->disconnect(this);
}

QImage TDisplayJobs::Take(const void* owner, const std::vector<qint64>& key, const std::function<QImage()>& make) {
    const auto mine = std::find_if(fJobs.begin(), fJobs.end(), [owner](const TJob& j) { return j.Owner == owner; });
    if (mine != fJobs.end()) {
        if (mine->Key == key) {
            if (!mine->Watcher->isFinished())
                return {};
            const QImage made = mine->Watcher->result();
            mine->Watcher->deleteLater();
            fJobs.erase(mine);
            return made;
        }
        // What it was making is no longer wanted.
        mine->Watcher->disconnect(this);
        mine->Watcher->deleteLater();
        fJobs.erase(mine);
    }
    auto* watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, &TDisplayJobs::Ready);
    // Their own threads: a job spreads its work over the work pool and waits for it, which would
    // stall if the jobs themselves held every thread of that pool.
    static QThreadPool pool;
    static const bool sized = (pool.setMaxThreadCount(2), true);
    (void)sized;
    watcher->setFuture(QtConcurrent::run(&pool, make));
    fJobs.push_back({owner, key, watcher});
    return {};
}

bool TDisplayJobs::Pending() const {
    return std::any_of(fJobs.begin(), fJobs.end(), [](const TJob& j) { return !j.Watcher->isFinished(); });
}

void TDisplayJobs::Forget(const std::function<bool(const void*)>& gone) {
    for (auto it = fJobs.begin(); it != fJobs.end();) {
        if (!gone(it->Owner)) {
            ++it;
            continue;
        }
        it->Watcher->disconnect(this);
        it->Watcher->deleteLater();
        it = fJobs.erase(it);
    }
}
