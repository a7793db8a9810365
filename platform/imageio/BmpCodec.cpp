#include "Codecs.h"

#include <cstring>

namespace ImageCodecs {

bool WriteBmpRows(int width, int height, const std::function<const uchar*(int y)>& row, QByteArray& out) {
    // 24-bit, bottom-up, each row padded to four bytes: what the general writer makes of a 32-bit
    // picture (alpha dropped). The rows come top first, so each goes straight to its place.
    const qint64 stride = (static_cast<qint64>(width) * 3 + 3) / 4 * 4;
    const qint64 pixels = stride * height, total = 54 + pixels;
    if (width <= 0 || height <= 0 || total > 0x7FFFFFFF)
        return false;
    out = QByteArray(static_cast<qsizetype>(total), Qt::Uninitialized);
    uchar* d = reinterpret_cast<uchar*>(out.data());
    auto put16 = [&d](int at, quint16 v) { d[at] = v & 0xFF, d[at + 1] = v >> 8; };
    auto put32 = [&d](int at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            d[at + i] = (v >> (8 * i)) & 0xFF;
    };
    const QImage defaults(1, 1, QImage::Format_RGB32);
    std::memset(d, 0, 54);
    d[0] = 'B', d[1] = 'M';
    put32(2, static_cast<quint32>(total));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<quint32>(width));
    put32(22, static_cast<quint32>(height));
    put16(26, 1);
    put16(28, 24);
    put32(34, static_cast<quint32>(pixels));
    put32(38, static_cast<quint32>(defaults.dotsPerMeterX()));
    put32(42, static_cast<quint32>(defaults.dotsPerMeterY()));
    for (int y = 0; y < height; ++y) {
        const uchar* in = row(y); // 32-bit pixels as they lie in memory: blue, green, red, alpha
        uchar* o = d + 54 + (height - 1 - y) * stride;
        for (int x = 0; x < width; ++x, in += 4, o += 3)
            o[0] = in[0], o[1] = in[1], o[2] = in[2];
        for (qint64 pad = width * 3; pad < stride; ++pad)
            *o++ = 0;
    }
    return true;
}

} // namespace ImageCodecs
