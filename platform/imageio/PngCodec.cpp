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

QByteArray PngChunksAfterHeader(bool alpha, const TIOParams& p) {
    // The chunks the in-memory path puts into a PNG, taken from a one-pixel file given the same:
    // they do not depend on the pixels.
    const uchar pixel[4] = {};
    QByteArray stub = EncodePngRows(1, 1, alpha, 1, [&pixel](int) { return pixel; });
    SetPngDensity(stub, p.DpiX, p.DpiY);
    stub = WithMetadata(stub, p);
    const auto* d = reinterpret_cast<const uchar*>(stub.constData());
    for (qsizetype at = 33; at + 8 <= stub.size();) { // after the signature and the header chunk
        if (std::memcmp(d + at + 4, "IDAT", 4) == 0)
            return stub.mid(33, at - 33);
        at += 12 + static_cast<qsizetype>(qFromBigEndian<quint32>(d + at));
    }
    return {};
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
