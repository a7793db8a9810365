#include "DisplayScale.h"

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
    const int bands = std::max(1, std::min(h, QThread::idealThreadCount() * 4));
    QList<int> starts;
    for (int b = 0; b < bands; ++b)
        starts.append(b * h / bands);
    const int area = k * k;
    QtConcurrent::blockingMap(starts, [&](int start) {
        const int index = static_cast<int>(starts.indexOf(start));
        const int end = index + 1 < starts.size() ? starts[index + 1] : h;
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
                    const QRgb probe = qRgba(0, 1, 2, 3); // where each channel's byte lies
                    const auto* order = reinterpret_cast<const uchar*>(&probe);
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
