#include "Codecs.h"

#include "LayerCodecs.h"

#include <QtEndian>
#include <zlib.h>

#include <cmath>
#include <cstring>

namespace ImageCodecs {

// A pHYs chunk after the PNG header chunk.
void SetPngDensity(QByteArray& png, int dpiX, int dpiY) {
    if (dpiX <= 0 || dpiY <= 0 || png.size() < 33)
        return;
    QByteArray chunk(4 + 4 + 9 + 4, '\0');
    auto* c = reinterpret_cast<uchar*>(chunk.data());
    qToBigEndian<quint32>(9, c);
    std::memcpy(c + 4, "pHYs", 4);
    qToBigEndian<quint32>(static_cast<quint32>(std::lround(dpiX / 0.0254)), c + 8);
    qToBigEndian<quint32>(static_cast<quint32>(std::lround(dpiY / 0.0254)), c + 12);
    c[16] = 1; // metres
    qToBigEndian<quint32>(static_cast<quint32>(crc32(0, c + 4, 13)), c + 17);
    png.insert(33, chunk); // signature 8 + IHDR 25
}

void ReadPngDensity(const QByteArray& png, int& dpiX, int& dpiY) {
    // The resolution comes before the pixels.
    quint32 length = 0;
    const uchar* d = PngChunkBeforePixels(png, "pHYs", &length);
    if (!d || length < 9 || d[8] != 1) // metres
        return;
    dpiX = static_cast<int>(std::lround(qFromBigEndian<quint32>(d) * 0.0254));
    dpiY = static_cast<int>(std::lround(qFromBigEndian<quint32>(d + 4) * 0.0254));
}

} // namespace ImageCodecs
