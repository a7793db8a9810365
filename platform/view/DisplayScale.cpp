#include "DisplayScale.h"

#include "WorkPool.h"

#include <QtConcurrent>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <vector>

namespace {

// Adds a row's bytes to the column sums (one sum per byte). Premultiplying, each colour byte is
// weighed by its pixel's alpha and the alpha byte by 255, so that one division by 255 x the block's
// area at the end gives the premultiplied mean without rounding each pixel.
void AddRow(const uchar* row, int bytes, quint32* sums, bool premultiply, int alphaByte) {
    int i = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    if (!premultiply) {
        for (; i + 16 <= bytes; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
            const __m128i lo = _mm_unpacklo_epi8(v, zero), hi = _mm_unpackhi_epi8(v, zero);
            auto* s = reinterpret_cast<__m128i*>(sums + i);
            _mm_storeu_si128(s, _mm_add_epi32(_mm_loadu_si128(s), _mm_unpacklo_epi16(lo, zero)));
            _mm_storeu_si128(s + 1, _mm_add_epi32(_mm_loadu_si128(s + 1), _mm_unpackhi_epi16(lo, zero)));
            _mm_storeu_si128(s + 2, _mm_add_epi32(_mm_loadu_si128(s + 2), _mm_unpacklo_epi16(hi, zero)));
            _mm_storeu_si128(s + 3, _mm_add_epi32(_mm_loadu_si128(s + 3), _mm_unpackhi_epi16(hi, zero)));
        }
    } else if (alphaByte == 3) {
        // Two pixels per 16-bit vector: the alpha lane becomes 255 and the multiplier is each
        // pixel's alpha in all four lanes (products up to 255 x 255 fit 16 bits unsigned).
        const __m128i alphaLanes = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
        const __m128i full = _mm_set_epi16(255, 0, 0, 0, 255, 0, 0, 0);
        const auto weigh = [&](__m128i px) {
            const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(px, 0xFF), 0xFF);
            return _mm_mullo_epi16(_mm_or_si128(_mm_andnot_si128(alphaLanes, px), full), a);
        };
        for (; i + 16 <= bytes; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
            const __m128i lo = weigh(_mm_unpacklo_epi8(v, zero)), hi = weigh(_mm_unpackhi_epi8(v, zero));
            auto* s = reinterpret_cast<__m128i*>(sums + i);
            _mm_storeu_si128(s, _mm_add_epi32(_mm_loadu_si128(s), _mm_unpacklo_epi16(lo, zero)));
            _mm_storeu_si128(s + 1, _mm_add_epi32(_mm_loadu_si128(s + 1), _mm_unpackhi_epi16(lo, zero)));
            _mm_storeu_si128(s + 2, _mm_add_epi32(_mm_loadu_si128(s + 2), _mm_unpacklo_epi16(hi, zero)));
            _mm_storeu_si128(s + 3, _mm_add_epi32(_mm_loadu_si128(s + 3), _mm_unpackhi_epi16(hi, zero)));
        }
    }
#endif
    if (!premultiply) {
        for (; i < bytes; ++i)
            sums[i] += row[i];
        return;
    }
    for (; i < bytes; i += 4) {
        const quint32 a = row[i + alphaByte];
        for (int c = 0; c < 4; ++c)
            sums[i + c] += (c == alphaByte ? 255u : row[i + c]) * a;
    }
}

// The mean of each k x k block (the last incomplete blocks are left out), premultiplied.
QImage BlockAverage(const QImage& source, int k) {
    const bool alpha = source.hasAlphaChannel();
    QImage in = source;
    if (in.format() != QImage::Format_RGB32 && in.format() != QImage::Format_ARGB32 &&
        in.format() != QImage::Format_ARGB32_Premultiplied)
        in = in.convertToFormat(alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    const bool premultiply = in.format() == QImage::Format_ARGB32;
    const int w = in.width() / k, h = in.height() / k;
    // Column sums of k rows must fit 32 bits: 255 x 255 x k (premultiplied) for every column.
    if (static_cast<qint64>(k) * 255 * 255 >= (qint64(1) << 32))
        return {};
    QImage out(w, h, alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (out.isNull())
        return {};
    const int area = k * k;
    const QRgb probe = qRgba(0, 1, 2, 3); // where each channel's byte lies in memory
    const auto* order = reinterpret_cast<const uchar*>(&probe);
    int alphaByte = 0;
    while (order[alphaByte] != 3)
        ++alphaByte;
    const int bytes = w * k * 4;
    const quint64 divisor = static_cast<quint64>(area) * (premultiply ? 255 : 1);
    ForRowBands(h, QThread::idealThreadCount() * 4, [&](int start, int end) {
        // Each block row: its k rows summed down the columns (vectorised), then k columns across.
        std::vector<quint32> columns(static_cast<size_t>(bytes));
        for (int y = start; y < end; ++y) {
            std::fill(columns.begin(), columns.end(), 0u);
            for (int dy = 0; dy < k; ++dy)
                AddRow(in.constScanLine(y * k + dy), bytes, columns.data(), premultiply, alphaByte);
            QRgb* o = reinterpret_cast<QRgb*>(out.scanLine(y));
            for (int x = 0; x < w; ++x) {
                const quint32* c = &columns[static_cast<size_t>(x) * k * 4];
                quint64 sum[4] = {0, 0, 0, 0};
                for (int j = 0; j < 4 * k; j += 4)
                    for (int b = 0; b < 4; ++b)
                        sum[b] += c[j + b];
                int channel[4]; // red, green, blue, alpha
                for (int b = 0; b < 4; ++b)
                    channel[order[b]] = static_cast<int>((sum[b] + divisor / 2) / divisor);
                o[x] = qRgba(channel[0], channel[1], channel[2], alpha ? channel[3] : 255);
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
