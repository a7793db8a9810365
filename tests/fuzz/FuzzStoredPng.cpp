// Fuzz target: a stored PNG picture, its size read from its header, read whole and a row at a time
// (premultiplied for inputs of odd length), must end with a picture or a refusal. Every chunk's check is made to match first, so that changed bytes reach the pixels'
// inflater and row filters instead of stopping at the chunk check.
#include "LayerCodecs.h"

#include <QtEndian>
#include <zlib.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray png(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const quint32 length = qFromBigEndian<quint32>(png.constData() + at);
        if (length > static_cast<quint32>(png.size() - at - 12))
            break;
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(png.constData() + at + 4), length + 4);
        qToBigEndian(static_cast<quint32>(crc), png.data() + at + 8 + length);
        at += 12 + static_cast<qsizetype>(length);
    }
    (void)StoredImageSize(png, 8);
    (void)DecodeStoredImage(png, 8);
    TPngRows rows(png);
    if (size % 2 == 1)
        rows.Premultiply(); // as a streamed layer reads them
    if (rows.Valid()) {
        QImage row(rows.Size().width(), 1, rows.Format());
        for (int y = 0; y < rows.Size().height() && rows.ReadRow(row.scanLine(0)); ++y) {
        }
    }
    return 0;
}
