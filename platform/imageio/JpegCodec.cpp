/*
 * Decodes JPEG files with libjpeg-turbo from a memory mapping straight into the picture the
 * document keeps. It reads and writes the resolution held in a JFIF header and estimates the
 * quality a JPEG was written with. ReadJpeg does not fail on files it cannot take (no mapping, an
 * unreadable header, CMYK or YCCK colour): it sets useGeneralReader and returns a null picture so
 * the caller can try another reader. Real failures go to error, and damage the decoder could read
 * past goes to notice. The density helpers look only at an APP0 JFIF segment that directly follows
 * the start-of-image marker.
 */
#include "Codecs.h"

#include "LargeImage.h"
#include "LayerCodecs.h"
#include "PixelBudget.h"

#include <QFile>
#include <QtEndian>
#include <turbojpeg.h>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace ImageCodecs {

// The resolution in the JFIF header that the JPEG encoder writes first (APP0 at offset 2).
void SetJfifDensity(QByteArray& jpeg, int dpiX, int dpiY) {
    // Nothing is written unless both values fit the 16-bit density fields and a JFIF APP0 sits at
    // offset 2. A resolution of 0, meaning unknown, therefore leaves the encoder's header as it
    // is.
    if (dpiX <= 0 || dpiY <= 0 || dpiX > 65535 || dpiY > 65535 || jpeg.size() < 20 ||
        std::memcmp(jpeg.constData() + 2, "\xFF\xE0", 2) != 0 || std::memcmp(jpeg.constData() + 6, "JFIF\0", 5) != 0)
        return;
    auto* d = reinterpret_cast<uchar*>(jpeg.data());
    // In the JFIF header, byte 13 is the unit, and bytes 14–17 hold the X and Y densities as
    // big-endian 16-bit values.
    d[13] = 1; // dots per inch
    qToBigEndian<quint16>(static_cast<quint16>(dpiX), d + 14);
    qToBigEndian<quint16>(static_cast<quint16>(dpiY), d + 16);
}

void ReadJfifDensity(const QByteArray& jpeg, int& dpiX, int& dpiY) {
    if (jpeg.size() < 20 || std::memcmp(jpeg.constData() + 2, "\xFF\xE0", 2) != 0 ||
        std::memcmp(jpeg.constData() + 6, "JFIF\0", 5) != 0)
        return;
    const auto* d = reinterpret_cast<const uchar*>(jpeg.constData());
    const int x = qFromBigEndian<quint16>(d + 14), y = qFromBigEndian<quint16>(d + 16);
    // Unit 1 is taken as dots per inch. Unit 2 is dots per centimetre: 118 becomes lround(299.72)
    // = 300. Unit 0 only gives an aspect ratio and leaves dpiX and dpiY as the caller set them.
    if (d[13] == 1)
        dpiX = x, dpiY = y;
    else if (d[13] == 2)
        dpiX = static_cast<int>(std::lround(x * 2.54)), dpiY = static_cast<int>(std::lround(y * 2.54));
}

QImage ReadJpeg(const QString& fileName, int orientation, QString& error, bool& useGeneralReader, QString* notice) {
    useGeneralReader = false;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return {};
    }
    const qint64 size = file.size();
    // An empty file or a failed mapping goes to the general reader. The size must also fit
    // unsigned long, the length type turbojpeg takes.
    const uchar* bytes = size > 0 ? file.map(0, size) : nullptr;
    if (!bytes || static_cast<quint64>(size) > std::numeric_limits<unsigned long>::max()) {
        useGeneralReader = true;
        return {};
    }
#ifdef MADV_POPULATE_READ
    // The mapping's pages at once, not in thousands of faults as the scan and the decoder reach them.
    madvise(const_cast<uchar*>(bytes), static_cast<size_t>(size), MADV_POPULATE_READ);
#endif
    // Too many progressive scans is a refusal with an error, not a hand-over to the general
    // reader, and it is checked before any pixel memory is allocated.
    if (JpegScanCount(reinterpret_cast<const char*>(bytes), size) > cMaxJpegScans) {
        error = QStringLiteral("The picture cannot be read: %1 is a progressive JPEG of more than %2 scans.")
                    .arg(fileName)
                    .arg(cMaxJpegScans);
        return {};
    }
    // The decompressor is freed by tjDestroy on every return path.
    const std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitDecompress(), tjDestroy);
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    const auto length = static_cast<unsigned long>(size);
    if (!handle || tjDecompressHeader3(handle.get(), bytes, length, &width, &height, &subsampling, &colourspace) != 0 ||
        colourspace == TJCS_CMYK || colourspace == TJCS_YCCK) {
        useGeneralReader = true; // the general reader knows the Adobe variants and says why it fails
        return {};
    }
    // The size is checked before allocation. A header reporting zero width or height also gets the
    // too-large message.
    if (width <= 0 || height <= 0 || !PixelBudget::PictureFits(width, height)) {
        error = TooLarge(fileName, width, height);
        return {};
    }
    // Decoded straight into the picture the document keeps, in large pages: no second copy.
    const bool grey = colourspace == TJCS_GRAY;
    QImage image = NewLargeImage(width, height, grey ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    // Running out of memory leaves as an exception rather than as an error string.
    if (image.isNull())
        throw std::bad_alloc();
    // The row pitch is the picture's bytesPerLine, because rows may be padded. On little-endian
    // hosts, TJPF_BGRX matches the in-memory byte order of Format_RGB32.
    if (tjDecompress2(handle.get(), bytes, length, image.bits(), width, static_cast<int>(image.bytesPerLine()), height,
                      grey ? TJPF_GRAY : TJPF_BGRX, 0) != 0) {
        // Only a warning keeps the partly decoded picture; any other decoder error discards it.
        if (tjGetErrorCode(handle.get()) != TJERR_WARNING) {
            error = QStringLiteral("The picture cannot be read: %1 (%2)")
                        .arg(fileName, QString::fromUtf8(tjGetErrorStr2(handle.get())));
            return {};
        }
        // A cut-off or damaged file keeps what was decoded, and the user hears of it before saving
        // over it.
        if (notice)
            *notice = QStringLiteral("The picture \"%1\" is damaged or cut off: opened is what could be read of it (%2).")
                          .arg(fileName, QString::fromUtf8(tjGetErrorStr2(handle.get())));
    }
    int dpiX = 0, dpiY = 0;
    // A view of at most the first 64 bytes without copying. The JFIF fields end at byte 18.
    ReadJfifDensity(QByteArray::fromRawData(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(std::min<qint64>(size, 64))),
                    dpiX, dpiY);
    if (dpiX > 0 && dpiY > 0) {
        // QImage keeps dots per metre: 300 dpi becomes lround(300 / 0.0254) = 11811.
        image.setDotsPerMeterX(static_cast<int>(std::lround(dpiX / 0.0254)));
        image.setDotsPerMeterY(static_cast<int>(std::lround(dpiY / 0.0254)));
    }
    return Upright(std::move(image), orientation);
}

} // namespace ImageCodecs

// Walks the JPEG segments for the first quantisation table with id 0, sums its 64 entries, and
// returns the quality from 1 to 100 whose scaled reference table has the closest sum. It returns 0
// when the data is not a JPEG, a segment is malformed, or no such table comes before the first
// scan.
int EstimateJpegQuality(const QByteArray& jpeg) {
    static const int cLuminance[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                       14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                       18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                       49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
    const auto* d = reinterpret_cast<const uchar*>(jpeg.constData());
    const qint64 n = jpeg.size();
    if (n < 4 || d[0] != 0xFF || d[1] != 0xD8)
        return 0;
    qint64 i = 2;
    // Each segment is FF, a marker, and a two-byte length that counts itself. The walk ends at the
    // start of scan (DA) or end of image (D9).
    while (i + 4 <= n) {
        if (d[i] != 0xFF)
            return 0;
        const int marker = d[i + 1];
        if (marker == 0xD9 || marker == 0xDA)
            break;
        const int length = (d[i + 2] << 8) | d[i + 3];
        if (length < 2 || i + 2 + length > n)
            return 0;
        if (marker == 0xDB) {
            qint64 p = i + 4;
            const qint64 end = i + 2 + length;
            while (p < end) {
                // One DB segment may hold several tables. The high nibble gives the precision
                // (16-bit entries take 128 bytes), and the low nibble gives the table id.
                const int pq = d[p] >> 4, tq = d[p] & 0x0F;
                const qint64 size = pq ? 128 : 64;
                if (p + 1 + size > end)
                    return 0;
                if (tq == 0) {
                    long sum = 0;
                    for (int k = 0; k < 64; ++k)
                        sum += pq ? (d[p + 1 + 2 * k] << 8 | d[p + 2 + 2 * k]) : d[p + 1 + k];
                    // The IJG quality whose table comes closest.
                    int best = 0;
                    long bestDiff = -1;
                    for (int q = 1; q <= 100; ++q) {
                        // The IJG scaling: q = 50 gives scale 100 and leaves the reference
                        // unchanged, q = 90 gives 20, and q = 10 gives 500. Each entry becomes (v
                        // * scale + 50) / 100, clamped to 1..255.
                        const int scale = q < 50 ? 5000 / q : 200 - 2 * q;
                        long s = 0;
                        for (int k = 0; k < 64; ++k)
                            s += std::clamp((cLuminance[k] * scale + 50) / 100, 1, 255);
                        const long diff = std::abs(s - sum);
                        // The strict comparison keeps the lowest quality when two sums are equally
                        // close.
                        if (bestDiff < 0 || diff < bestDiff)
                            bestDiff = diff, best = q;
                    }
                    return best;
                }
                p += 1 + size;
            }
        }
        i += 2 + length;
    }
    return 0;
}
