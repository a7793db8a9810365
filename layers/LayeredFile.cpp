/*
 * Reads and writes the layered file: a header (magic, version, storage code, layer count, picture
 * size, description, layer-0 flag, optional thumbnail) followed by one size-prefixed record per
 * layer. TIENCodec turns each layer's fields into a record and back; image records hold their
 * picture as a raw bitmap block, compressed or not, or as encoded bytes running to the record's
 * end. Loading reads every record first, charging the sizes the pictures declare to one pixel
 * budget, then decodes them in parallel in FinishPending, hands big ones to the caller, or only
 * describes them. Thread-local pointers carry the account, the pending list and any deferral
 * request from the loader into the codec.
 */
#include "LayeredFile.h"

#include "Colors.h"
#include "Errors.h"
#include "Flatten.h"
#include "LayerCodecs.h"
#include "LargeImage.h"
#include "LayerStack.h"
#include "PixelBudget.h"
#include "Rendering.h"
#include "Resample.h"
#include "TextLayout.h"
#include "WorkPool.h"

#include <QBuffer>
#include <QFile>
#include <QHash>
#include <QImageReader>
#include <QSaveFile>
#include <QtEndian>
#include <QScopeGuard>
#include <zlib.h>

#include <atomic>
#include <mutex>
#include <thread>

#include <algorithm>
#include <cmath>
#include <utility>
#include <cstring>
#include <functional>

namespace {

// The single message every malformed field raises through Corrupt, so a caller sees one error text
// for any damage.
const QString cCorrupt = QStringLiteral("File stream is corrupt");

// Caps width × height of any raw bitmap block; a header declaring more is refused before pixel
// memory is made.
constexpr qint64 cMaxPixels = PixelBudget::cPicturePixels;
// The largest side code 3 accepts; WriteImagePixels stores bigger layers with code 8 instead.
constexpr int cMaxJpegSide = 65500;
// Bound on a stored font height of either sign; ReadFont refuses heights outside it.
constexpr int cMaxFontHeight = 65535;
// Sanitize refuses stroke widths above this and lifts negative ones to 0.
constexpr int cMaxStrokeWidth = 65535; // borders, lines, line ends, outlines, feathering
// Sanitize refuses larger shadow or glow radii and lifts negative ones to 0.
constexpr double cMaxShadowRadius = 1000;

// The bitmaps of the document being read, against the document's pixel budget.
thread_local PixelBudget::TAccount* gAccount = nullptr;

// Charges a bitmap's size before the bitmap is made: to the document's account when a load has set
// one on this thread, otherwise as a single picture through PixelBudget::CheckPicture.
void TakePixels(qint64 width, qint64 height) {
    // Pictures of one document are decoded on several threads at once, each with its account.
    static std::mutex lock;
    const std::lock_guard<std::mutex> locked(lock);
    if (gAccount)
        gAccount->Take(width, height);
    else
        PixelBudget::CheckPicture(width, height, QStringLiteral("A layer bitmap"));
}

// Every reader check ends here, so one damaged field aborts the whole load with the same error.
[[noreturn]] void Corrupt() { throw EVantrelError(cCorrupt); }

// Little-endian writer into memory.
class TWriter {
public:
    // Holds the whole record; Pos is its length, so an offset taken before a field can be patched
    // once later fields are known.
    QByteArray Data;
    qint64 Pos() const { return Data.size(); }
    void Bytes(const void* p, qsizetype n) { Data.append(static_cast<const char*>(p), n); }
    void I32(std::int32_t v) {
        const std::int32_t le = qToLittleEndian(v);
        Bytes(&le, 4);
    }
    void U8(std::uint8_t v) { Data.append(static_cast<char>(v)); }
    void Bool(bool v) { U8(v ? 1 : 0); }
    // Copies the double's bits so the exact IEEE value is stored, then writes them little-endian
    // like every integer.
    void F64(double v) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, 8);
        bits = qToLittleEndian(bits);
        Bytes(&bits, 8);
    }
    void Colour(TColor c) { I32(static_cast<std::int32_t>(c)); }
    // Length in UTF-16 code units, then each unit as two little-endian bytes: "ab" becomes 8
    // bytes, 02 00 00 00 61 00 62 00.
    void Str(const QString& s) {
        I32(static_cast<std::int32_t>(s.size()));
        for (QChar ch : s) {
            const quint16 u = qToLittleEndian(ch.unicode());
            Bytes(&u, 2);
        }
    }
    void Zero(int n) { Data.append(n, '\0'); }
    // Overwrites four bytes already written; LayersSaveToStream uses it at offset 0 for the record
    // size, known only after the fields and tail.
    void PatchI32(qint64 at, std::int32_t v) {
        const std::int32_t le = qToLittleEndian(v);
        std::memcpy(Data.data() + at, &le, 4);
    }
};

// Little-endian reader that never reads past the end: a short or absurd field is corruption.
// The fixed-size fields of a reader that hands out bytes with Take(n).
template <class TDerived> class TFieldReader {
public:
    std::int32_t I32() { return qFromLittleEndian<std::int32_t>(Self().Take(4)); }
    std::uint8_t U8() { return static_cast<std::uint8_t>(*Self().Take(1)); }
    bool Bool() { return U8() != 0; }
    // No field of the file means anything beyond a billion (pixels, degrees, factors, dates):
    // NaN, infinity and absurd magnitudes are corruption.
    double F64() {
        // A stored NaN, an infinity or 1e10 aborts the read; 1e9 itself passes.
        const std::uint64_t bits = qFromLittleEndian<std::uint64_t>(Self().Take(8));
        double v;
        std::memcpy(&v, &bits, 8);
        if (!std::isfinite(v) || std::abs(v) > 1e9)
            Corrupt();
        return v;
    }

private:
    // The derived reader supplies Take, so TReader over file bytes and TInflatingReader over a
    // zlib stream share these decoders without virtual calls.
    TDerived& Self() { return static_cast<TDerived&>(*this); }
};

// Holds a reference to the caller's buffer, which must outlive the reader and every View taken
// from it; fPos only moves forward except through Seek.
class TReader : public TFieldReader<TReader> {
public:
    explicit TReader(const QByteArray& data) : fData(data) {}
    qint64 Pos() const { return fPos; }
    qint64 Size() const { return fData.size(); }
    qint64 Remaining() const { return fData.size() - fPos; }
    // Seeking to exactly the end is allowed; any Take after it then fails.
    void Seek(qint64 at) {
        if (at < 0 || at > fData.size())
            Corrupt();
        fPos = at;
    }
    const char* Take(qint64 n) {
        if (n < 0 || n > Remaining())
            Corrupt();
        const char* p = fData.constData() + fPos;
        fPos += n;
        return p;
    }
    // An owned copy, for bytes that must stay after the file buffer is gone, such as user data and
    // point formatting.
    QByteArray Block(qint64 n) { return QByteArray(Take(n), static_cast<qsizetype>(n)); }
    // The bytes without a copy: valid while the file's bytes are.
    QByteArray View(qint64 n) { return QByteArray::fromRawData(Take(n), static_cast<qsizetype>(n)); }
    // A view of the file's bytes (from View) as an array of its own. When it is most of the file (a
    // photo), the array shares the file's memory, which it then keeps; else the bytes are copied.
    QByteArray Kept(const QByteArray& view) const {
        QByteArray whole = fData; // shares, unless the file's bytes are a view themselves
        QByteArray::DataPointer& shared = whole.data_ptr();
        // Example: a 10 MB file and an 8 MB picture view share memory, a 1 MB view is copied; a
        // file array with no shared data (itself raw data) is always copied from.
        if (!shared.d || view.size() < fData.size() / 2)
            return QByteArray(view.constData(), view.size());
        // Points the shared array's start and length at the view inside the same allocation;
        // holding this reference keeps the whole file's bytes alive.
        shared.ptr += view.constData() - fData.constData();
        shared.size = view.size();
        return QByteArray(std::move(shared));
    }
    TColor Colour() { return static_cast<TColor>(I32()); }
    QString Str() {
        const std::int32_t n = I32();
        // Each character takes two bytes, so a count larger than half the remaining bytes is
        // refused before the string is allocated.
        if (n < 0 || static_cast<qint64>(n) * 2 > Remaining())
            Corrupt();
        const char* p = Take(static_cast<qint64>(n) * 2);
        QString s(n, Qt::Uninitialized);
        for (int i = 0; i < n; ++i)
            s[i] = QChar(qFromLittleEndian<quint16>(p + 2 * i));
        return s;
    }
    // A string of 8-bit characters (old records).
    QString AnsiStr() {
        // One byte per character, read as Latin-1.
        const std::int32_t n = I32();
        if (n < 0 || n > Remaining())
            Corrupt();
        return QString::fromLatin1(Take(n), n);
    }

private:
    const QByteArray& fData;
    qint64 fPos = 0;
};

// Days since midnight of 30 December 1899 in local time, the fraction giving the time of day: noon
// on 1 January 1900 is 2.5.
double ToOleDate(const QDateTime& t) {
    static const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0));
    return epoch.msecsTo(t.toLocalTime()) / 86400000.0;
}

QDateTime FromOleDate(double d) {
    static const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0));
    // NaN, infinity or more than three million days (about 8,200 years) either side give an
    // invalid date, which ReadCommon ignores.
    if (!std::isfinite(d) || std::abs(d) > 3e6)
        return QDateTime();
    return epoch.addMSecs(static_cast<qint64>(std::llround(d * 86400000.0)));
}

// Bits per pixel of a raw block's format; 0 for an unknown value lets the header checks refuse it.
int BitsPerPixel(int format) {
    switch (format) {
    case ie1g: return 1;
    case ie8p:
    case ie8g: return 8;
    case ie16g: return 16;
    case ie24RGB:
    case ieCIELab: return 24;
    case ie32f:
    case ieCMYK:
    case ie32RGB: return 32;
    case ie48RGB: return 48;
    default: return 0;
    }
}

// Raw bitmap block: 24-bit pixels (blue, green, red) with an optional alpha plane, handed to out
// a piece at a time (rows converted one by one: no second picture-sized copy).
void WriteRawBlock(const QImage& source, const std::function<void(const char*, qsizetype)>& out) {
    // The alpha plane is written only when IsOpaque finds the source not opaque.
    const bool alpha = !IsOpaque(source);
    const QImage::Format f = source.format();
    // These three 32-bit formats are read in place; any other is converted once to ARGB32.
    const bool direct = f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 || f == QImage::Format_ARGB32_Premultiplied;
    const QImage image = direct ? source : source.convertToFormat(QImage::Format_ARGB32);
    const bool premultiplied = image.format() == QImage::Format_ARGB32_Premultiplied;
    TWriter w;
    w.Bytes("TIEBITMAPRAW", 12);
    w.I32(IERAW_VERSION);
    w.I32(0); // no palette
    w.I32(image.width());
    w.I32(image.height());
    // The block always declares 24-bit RGB, full, no palette in use and 32-bit row alignment,
    // whatever the source's format.
    w.U8(ie24RGB);
    w.Bool(true);  // full
    w.I32(0);      // palette used
    w.F64(0);      // black value
    w.F64(0);      // white value
    w.Zero(12);    // channel offsets
    w.Bool(false); // channel offsets enabled
    w.I32(0);      // contrast
    w.I32(32);     // bit alignment
    out(w.Data.constData(), w.Data.size());
    // Rows are padded to four bytes: width 10 gives 30 bytes of pixels in a 32-byte row.
    const int rowLength = (image.width() * 24 + 31) / 32 * 4;
    QByteArray row(rowLength, '\0');
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* p = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0, xEnd = image.width(); x < xEnd; ++x) {
            // Premultiplied pixels are unpremultiplied so the colour bytes are straight, as the
            // separate alpha plane needs.
            const QRgb c = premultiplied ? qUnpremultiply(p[x]) : p[x];
            row[3 * x] = static_cast<char>(qBlue(c));
            row[3 * x + 1] = static_cast<char>(qGreen(c));
            row[3 * x + 2] = static_cast<char>(qRed(c));
        }
        out(row.constData(), rowLength);
    }
    const char yes = 1, no = 0;
    // The alpha flag follows the rows, where ReadRawBlock and RawBlockHasAlpha look for it.
    out(alpha ? &yes : &no, 1);
    if (alpha) {
        // One byte per pixel padded to four: width 10 gives 12 bytes per alpha row.
        const int alphaLength = (image.width() + 3) / 4 * 4;
        QByteArray arow(alphaLength, '\0');
        for (int y = 0; y < image.height(); ++y) {
            const QRgb* p = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0, xEnd = image.width(); x < xEnd; ++x)
                arow[x] = static_cast<char>(qAlpha(p[x]));
            out(arow.constData(), alphaLength);
        }
        out(&yes, 1); // alpha full
    }
}

// The whole uncompressed block in one array.
QByteArray RawBlock(const QImage& source) {
    QByteArray block;
    WriteRawBlock(source, [&block](const char* p, qsizetype n) { block.append(p, n); });
    return block;
}

// The raw block compressed as it is made.
QByteArray CompressedRaw(const QImage& source) {
    z_stream z{};
    if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK)
        throw EVantrelError(QStringLiteral("Could not compress a layer bitmap"));
    QByteArray out;
    char buffer[65536];
    // Deflates one piece; the loop keeps draining while deflate fills the whole 64 KiB buffer,
    // since a full buffer may mean more output is waiting.
    auto feed = [&](const char* p, qsizetype n, int flush) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(p));
        z.avail_in = static_cast<uInt>(n);
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof(buffer);
            if (deflate(&z, flush) == Z_STREAM_ERROR) {
                deflateEnd(&z);
                throw EVantrelError(QStringLiteral("Could not compress a layer bitmap"));
            }
            out.append(buffer, static_cast<qsizetype>(sizeof(buffer) - z.avail_out));
        } while (z.avail_out == 0);
    };
    WriteRawBlock(source, [&feed](const char* p, qsizetype n) { feed(p, n, Z_NO_FLUSH); });
    // Z_FINISH with no input flushes what zlib still holds and the stream's trailer.
    feed(nullptr, 0, Z_FINISH);
    deflateEnd(&z);
    return out;
}

// Inflates a compressed raw block a piece at a time: its pixels are converted as they come,
// the whole block is never held.
class TInflatingReader : public TFieldReader<TInflatingReader> {
public:
    // size is the largest inflated length the block's header allows (from RawBlockSize); neither
    // Take nor Finish may pass it.
    TInflatingReader(const QByteArray& data, qint64 size) : fSize(size) {
        if (inflateInit(&fZ) != Z_OK)
            Corrupt();
        fZ.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
        fZ.avail_in = static_cast<uInt>(data.size());
    }
    ~TInflatingReader() { inflateEnd(&fZ); }
    TInflatingReader(const TInflatingReader&) = delete;
    TInflatingReader& operator=(const TInflatingReader&) = delete;
    qint64 Remaining() const { return fSize - fPos; }
    // Refills only when fewer than n unread bytes are buffered; the pointer returned stays valid
    // until the next Take.
    const char* Take(qint64 n) {
        if (n < 0 || n > Remaining())
            Corrupt();
        if (fEnd - fAt < n)
            Fill(n);
        const char* p = fBuffer.constData() + fAt;
        fAt += n;
        fPos += n;
        return p;
    }
    // The stream must end within the size the block declares.
    void Finish() {
        // Bytes already inflated but never taken still count toward the declared size.
        fPos += fEnd - fAt; // inflated already, not read
        fAt = fEnd;
        char scratch[4096];
        while (fStatus == Z_OK) {
            fZ.next_out = reinterpret_cast<Bytef*>(scratch);
            fZ.avail_out = sizeof(scratch);
            fStatus = inflate(&fZ, Z_NO_FLUSH);
            fPos += static_cast<qint64>(sizeof(scratch) - fZ.avail_out);
            // Corrupt when the stream inflates past the declared size, or stalls: zlib wants more
            // input but all of it was given.
            if (fPos > fSize || (fStatus == Z_OK && fZ.avail_in == 0 && fZ.avail_out != 0))
                Corrupt();
        }
        if (fStatus != Z_STREAM_END)
            Corrupt();
    }

private:
    // Moves the unread bytes to the buffer's front, grows the buffer to at least the larger of n
    // and 256 KiB, then inflates until n bytes are ready.
    void Fill(qint64 n) {
        const qint64 kept = fEnd - fAt;
        const qint64 want = std::max<qint64>(n, 256 * 1024);
        if (fBuffer.size() < want)
            fBuffer.resize(static_cast<qsizetype>(want));
        std::memmove(fBuffer.data(), fBuffer.constData() + fAt, static_cast<size_t>(kept));
        fAt = 0;
        fEnd = kept;
        while (fEnd < n) {
            if (fStatus != Z_OK)
                Corrupt(); // ended, or damaged, before the block did
            fZ.next_out = reinterpret_cast<Bytef*>(fBuffer.data() + fEnd);
            fZ.avail_out = static_cast<uInt>(fBuffer.size() - fEnd);
            fStatus = inflate(&fZ, Z_NO_FLUSH);
            if (fStatus != Z_OK && fStatus != Z_STREAM_END)
                Corrupt();
            const qint64 got = static_cast<qint64>(fBuffer.size() - fEnd) - fZ.avail_out;
            if (got == 0 && fStatus == Z_OK && fZ.avail_in == 0)
                Corrupt(); // cut short
            fEnd += got;
        }
    }
    z_stream fZ{};
    int fStatus = Z_OK;
    QByteArray fBuffer;
    qint64 fAt = 0, fEnd = 0; // the unread bytes in the buffer
    qint64 fPos = 0, fSize = 0;
};

// The fields of a raw bitmap block before its rows.
struct TRawHeader {
    // Row length is 64-bit because width × bits per pixel can pass the int range.
    int Width = 0, Height = 0, Format = 0;
    qint64 RowLength = 0;
    QVector<QRgb> Palette;
};
// Checks the picture before any pixel memory is made: width and height not negative, a known
// format, an alignment that is a positive multiple of 8 up to 1024, at most cMaxPixels pixels, and
// rows that fit in the remaining bytes.
template <class TBlockReader> TRawHeader ReadRawHeader(TBlockReader& r) {
    if (std::memcmp(r.Take(12), "TIEBITMAPRAW", 12) != 0)
        Corrupt();
    const int version = r.I32();
    const int paletteLength = r.I32();
    if (paletteLength < 0 || paletteLength > 65536)
        Corrupt();
    TRawHeader h;
    for (int i = 0; i < paletteLength; ++i) {
        // Palette entries are stored blue, green, red.
        const char* p = r.Take(3);
        h.Palette.append(qRgb(static_cast<quint8>(p[2]), static_cast<quint8>(p[1]), static_cast<quint8>(p[0])));
    }
    const int width = r.I32(), height = r.I32();
    const int fmt = r.U8();
    r.Bool();  // full
    r.I32();   // palette used
    r.F64();   // black value
    r.F64();   // white value
    // Channel offsets take 16 bytes in blocks before version 13610 and 12 from then on, as the 12
    // zero bytes WriteRawBlock emits.
    r.Take(version < 13610 ? 16 : 12);
    r.Bool();  // channel offsets enabled
    r.I32();   // contrast
    const int alignment = r.I32();
    const int bpp = BitsPerPixel(fmt);
    if (width < 0 || height < 0 || bpp == 0 || alignment <= 0 || alignment % 8 != 0 || alignment > 1024 ||
        static_cast<qint64>(std::max(width, 1)) * std::max(height, 1) > cMaxPixels)
        Corrupt();
    h.Width = width;
    h.Height = height;
    h.Format = fmt;
    // Example: width 10 in ie1g (1 bit) with alignment 32 gives (10 + 31) / 32 × 32 / 8 = 4 bytes;
    // in ie24RGB, 32 bytes.
    h.RowLength = (static_cast<qint64>(width) * bpp + alignment - 1) / alignment * alignment / 8;
    // A header claiming more rows than the block holds fails here, before allocation.
    if (height > 0 && h.RowLength * height > r.Remaining())
        Corrupt();
    return h;
}

// Whether a raw bitmap block carries an alpha plane: its flag follows the rows, which are skipped.
template <class TBlockReader> bool RawBlockHasAlpha(TBlockReader& r) {
    const TRawHeader h = ReadRawHeader(r);
    for (int y = 0; y < h.Height; ++y)
        r.Take(h.RowLength);
    return r.Bool();
}

// Reads a raw bitmap block of any pixel format; returns the pixels and their format.
template <class TBlockReader> QImage ReadRawBlock(TBlockReader& r, TIEPixelFormat& format, bool counted = false) {
    // counted is true when CountDeclared already charged this size, so it is not charged twice.
    const TRawHeader h = ReadRawHeader(r);
    const int width = h.Width, height = h.Height, fmt = h.Format;
    const qint64 rowLength = h.RowLength;
    const QVector<QRgb>& palette = h.Palette;
    format = static_cast<TIEPixelFormat>(fmt);
    if (!counted)
        TakePixels(std::max(width, 1), std::max(height, 1));
    // An empty block still gives a 1 × 1 white picture, so the null check below refuses only a
    // failed allocation.
    QImage image(std::max(width, 1), std::max(height, 1), QImage::Format_ARGB32);
    if (image.isNull())
        Corrupt();
    image.fill(Qt::white);
    for (int y = 0; y < height; ++y) {
        const auto* p = reinterpret_cast<const quint8*>(r.Take(rowLength));
        QRgb* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            switch (fmt) {
            // Most significant bit first; a set bit is white.
            case ie1g: out[x] = (p[x / 8] >> (7 - x % 8)) & 1 ? qRgb(255, 255, 255) : qRgb(0, 0, 0); break;
            // An index past the palette gives black.
            case ie8p: out[x] = p[x] < palette.size() ? palette[p[x]] : qRgb(0, 0, 0); break;
            case ie8g: out[x] = qRgb(p[x], p[x], p[x]); break;
            case ie16g: {
                // The high byte of the 16-bit grey.
                const int v = qFromLittleEndian<quint16>(p + 2 * x) >> 8;
                out[x] = qRgb(v, v, v);
                break;
            }
            case ie24RGB: out[x] = qRgb(p[3 * x + 2], p[3 * x + 1], p[3 * x]); break;
            case ie32RGB: out[x] = qRgb(p[4 * x + 2], p[4 * x + 1], p[4 * x]); break;
            case ie32f: {
                float f;
                std::memcpy(&f, p + 4 * x, 4);
                // Grey from 0 to 1 scaled to 0–255: 0.5 gives 128; NaN or infinity gives black.
                const int v = std::isfinite(f) ? std::clamp(static_cast<int>(f * 255 + 0.5f), 0, 255) : 0;
                out[x] = qRgb(v, v, v);
                break;
            }
            case ieCMYK: {
                const int c = p[4 * x], m = p[4 * x + 1], yy = p[4 * x + 2], k = p[4 * x + 3];
                // CMYK turned to RGB without a colour profile: c = 255 and k = 0 give red 0, k =
                // 255 gives black.
                out[x] = qRgb((255 - c) * (255 - k) / 255, (255 - m) * (255 - k) / 255, (255 - yy) * (255 - k) / 255);
                break;
            }
            case ie48RGB:
                // The high byte of each 16-bit channel.
                out[x] = qRgb(qFromLittleEndian<quint16>(p + 6 * x) >> 8, qFromLittleEndian<quint16>(p + 6 * x + 2) >> 8,
                              qFromLittleEndian<quint16>(p + 6 * x + 4) >> 8);
                break;
            case ieCIELab: out[x] = LabToRgb(p[3 * x], p[3 * x + 1], p[3 * x + 2]); break;
            default: break;
            }
        }
    }
    const bool hasAlpha = r.Bool();
    if (hasAlpha) {
        // Alpha rows padded to four bytes, as the writer pads them.
        const qint64 alphaLength = (static_cast<qint64>(width) + 3) / 4 * 4;
        if (height > 0 && alphaLength * height > r.Remaining())
            Corrupt();
        for (int y = 0; y < height; ++y) {
            const auto* a = reinterpret_cast<const quint8*>(r.Take(alphaLength));
            QRgb* out = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < width; ++x)
                out[x] = (out[x] & 0x00FFFFFF) | (static_cast<QRgb>(a[x]) << 24);
        }
        r.Bool(); // alpha full
        return image;
    }
    // Without alpha, grey formats come back as 8-bit grey and every other as RGB32; the format
    // argument still reports the stored format.
    if (fmt == ie8g || fmt == ie16g || fmt == ie32f)
        return std::move(image).convertToFormat(QImage::Format_Grayscale8);
    return std::move(image).convertToFormat(QImage::Format_RGB32); // in place: no second copy
}

// Inflates at most limit bytes; with partial, a stream cut short there is fine (a header peek).
QByteArray Decompress(const QByteArray& data, qint64 limit, bool partial = false) {
    // Without partial, the stream must end and inflate to no more than limit; with partial only
    // the first limit bytes are wanted, so stopping early or a stream error just returns what
    // came.
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        Corrupt();
    QByteArray out;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    z.avail_in = static_cast<uInt>(data.size());
    char buffer[65536];
    int status = Z_OK;
    while (status == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof(buffer);
        status = inflate(&z, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END)
            break;
        out.append(buffer, static_cast<qsizetype>(sizeof(buffer) - z.avail_out));
        if (out.size() >= limit)
            break;
        // Input used up with output room left means the stream was cut short; the loop ends and,
        // unless partial, the status check below refuses it.
        if (z.avail_in == 0 && status == Z_OK && z.avail_out != 0)
            break;
    }
    inflateEnd(&z);
    if (partial)
        return out.left(static_cast<qsizetype>(limit));
    if (status != Z_STREAM_END || out.size() > limit)
        Corrupt();
    return out;
}

// The size a raw block says it has, from its first bytes (0 when they say nothing sensible), and
// the size of its picture.
qint64 RawBlockSize(const QByteArray& head, QSize* picture = nullptr) {
    TReader r(head);
    try {
        r.Take(12);
        const int version = r.I32();
        const qint64 palette = r.I32();
        if (palette < 0 || palette > 65536)
            return 0;
        r.Take(palette * 3);
        const qint64 width = r.I32(), height = r.I32();
        const int bpp = BitsPerPixel(r.U8());
        // Skips the full flag, the palette-used count, the two doubles, the channel offsets, their
        // enabled flag and the contrast.
        r.Take(1 + 4 + 16 + (version < 13610 ? 16 : 12) + 1 + 4);
        const qint64 alignment = r.I32();
        if (width < 0 || height < 0 || bpp == 0 || alignment <= 0 || alignment % 8 || width * height > cMaxPixels)
            return 0;
        const qint64 rows = (width * bpp + alignment - 1) / alignment * alignment / 8 * height;
        if (picture)
            *picture = QSize(static_cast<int>(std::max<qint64>(width, 1)), static_cast<int>(std::max<qint64>(height, 1)));
        // The largest size the header allows, counting an alpha plane and both flags. Example: a
        // 71-byte header, width 10, height 2, 24-bit, alignment 32 gives 71 + 64 + 1 + 24 + 1 =
        // 161.
        return r.Pos() + rows + 1 + (width + 3) / 4 * 4 * height + 1;
    } catch (const EVantrelError&) {
        return 0;
    }
}

// A picture of a record, decoded only when every record has been read and the sizes the pictures
// declare have been counted: a file claiming more than a document may hold is refused before any
// picture is inflated.
struct TPendingPicture {
    // One image record's picture while records are still being read; Data points into the file
    // buffer, so it lives only as long as the load.
    TPendingPicture(TIEImageLayer* layer, QByteArray data, int code, bool legacy)
        : Layer(layer), Data(std::move(data)), Code(code), Legacy(legacy) {}
    TIEImageLayer* Layer = nullptr;
    QByteArray Data; // the stored bytes, a view into the file
    int Code = 0;    // storage code
    bool Legacy = false;
    QSize Declared;     // counted already when valid
    qint64 RawSize = 0; // a compressed raw block's inflated size
};
// Set by LoadFromFileIENDeferring for one load; MinPixels is the least width × height a picture
// needs to be deferred.
struct TDeferRequest {
    qint64 MinPixels = 0;
    std::function<bool(const TIEImageLayer&, int code)> Wants; // which layers' pictures, by code
    std::vector<TDeferredPicture>* Deferred = nullptr;
};
// LayersLoadFromStream takes it and clears it at its start, so a request applies to one file only.
thread_local TDeferRequest* gDeferRequest = nullptr;

// Filled while records are read; Items keeps record order, and First maps a picture's bytes and
// code to the item that introduced them.
struct TPendingList {
    std::vector<TPendingPicture> Items;
    TDeferRequest* Defer = nullptr; // set: the big pictures it wants are left to the caller
    const TPictureHeaders* Describe = nullptr; // set: the pictures are only described, never kept
    // Old files let records share one picture: decoded and counted once, held once.
    QHash<QPair<const char*, int>, size_t> First;
};
// Set while a whole file is read; when null, a record's picture is charged and decoded at once.
thread_local TPendingList* gPending = nullptr;

bool IsRaw(int code) { return code == IEN_Native_Compressed || code == IEN_Native_Uncompressed; }

// Counts what the picture's header declares (a compressed raw block is never inflated past the
// size its own header gives).
void CountDeclared(TPendingPicture& p) {
    if (IsRaw(p.Code)) {
        const bool compressed = p.Code == IEN_Native_Compressed;
        // Only the first 256 KiB are needed for the header: the largest one, with a 65536-entry
        // palette, is about 192 KiB.
        const QByteArray head = compressed ? Decompress(p.Data, 256 * 1024, true) : p.Data.left(256 * 1024);
        p.RawSize = RawBlockSize(head, &p.Declared);
        if (p.RawSize <= 0)
            Corrupt();
    } else {
        p.Declared = StoredImageSize(p.Data, p.Code);
    }
    // An encoded picture whose header gives no size is charged after decoding instead, in
    // DecodePending.
    if (p.Declared.isValid())
        TakePixels(p.Declared.width(), p.Declared.height());
}

QImage DecodePending(const TPendingPicture& p, TIEPixelFormat& format) {
    if (IsRaw(p.Code)) {
        if (p.Code == IEN_Native_Uncompressed) {
            TReader block(p.Data);
            return ReadRawBlock(block, format, p.Declared.isValid());
        }
        // The inflating reader never holds the whole block; RawSize bounds what it may inflate.
        TInflatingReader block(p.Data, p.RawSize);
        QImage image = ReadRawBlock(block, format, p.Declared.isValid());
        // After the pixels the rest of the stream must end within the declared size.
        block.Finish();
        return image;
    }
    QImage image = DecodeStoredImage(p.Data, p.Code);
    if (image.isNull())
        Corrupt();
    // Charged here when nothing was counted beforehand or the decoded size differs from the one
    // counted.
    if (!p.Declared.isValid() || p.Declared != image.size())
        TakePixels(image.width(), image.height());
    // Encoded pictures report 8-bit grey or 24-bit, whatever depth they held.
    format = image.format() == QImage::Format_Grayscale8 ? ie8g : ie24RGB;
    return image;
}

// A picture's size and whether it would decode with alpha, from its header where that tells it (the
// rows of a raw block are skipped, a compressed one inflated a piece at a time); other pictures are
// decoded and dropped.
std::pair<QSize, bool> DescribePending(const TPendingPicture& p) {
    if (IsRaw(p.Code)) {
        if (p.Code == IEN_Native_Uncompressed) {
            TReader block(p.Data);
            return {p.Declared, RawBlockHasAlpha(block)};
        }
        TInflatingReader block(p.Data, p.RawSize);
        const bool alpha = RawBlockHasAlpha(block);
        block.Finish();
        return {p.Declared, alpha};
    }
    // StoredImageAlpha answers from the header when it can; otherwise the picture is decoded in
    // full and dropped.
    if (p.Declared.isValid())
        if (const std::optional<bool> alpha = StoredImageAlpha(p.Data, p.Code))
            return {p.Declared, *alpha};
    TIEPixelFormat format = ie24RGB;
    const QImage image = DecodePending(p, format);
    return {image.size(), image.hasAlphaChannel()};
}

// Storage code of one image layer for the file's code.
int StorageCodeFor(int fileCode, const QImage& bitmap) {
    // Example: file code 10008 stores an opaque bitmap with code 3 and one with transparency with
    // code 8; 1 and 10001 always give compressed raw; codes below 9998 are used as they are.
    if (fileCode == 1 || fileCode == 10001)
        return IEN_Native_Compressed;
    if (fileCode >= 9998)
        return IsOpaque(bitmap) ? 3 : fileCode - 10000;
    return fileCode;
}

} // namespace

// Reads and writes each layer kind; a friend of the layer classes so that every field is kept
// exactly as stored (rotation not normalised, positions not resolved, no change notifications).
struct TIENCodec {
    // The shadow colour goes as three bytes in blue, green, red order; ReadShadow reverses it.
    static void WriteShadow(TWriter& w, const TIEVSoftShadow& s) {
        w.Bool(s.Enabled);
        w.F64(s.Radius);
        w.F64(s.OffsetX);
        w.F64(s.OffsetY);
        w.I32(s.Intensity);
        w.U8(static_cast<std::uint8_t>(GetBValue(s.ShadowColor)));
        w.U8(static_cast<std::uint8_t>(GetGValue(s.ShadowColor)));
        w.U8(static_cast<std::uint8_t>(GetRValue(s.ShadowColor)));
    }
    // Offsets were whole pixels (int32) before file version 10101.
    static TIEVSoftShadow ReadShadow(TReader& r, int version) {
        TIEVSoftShadow s;
        s.Enabled = r.Bool();
        s.Radius = r.F64();
        if (version > 10100) {
            s.OffsetX = r.F64();
            s.OffsetY = r.F64();
        } else {
            s.OffsetX = r.I32();
            s.OffsetY = r.I32();
        }
        s.Intensity = r.I32();
        const char* c = r.Take(3);
        s.ShadowColor = RGBColor(static_cast<quint8>(c[2]), static_cast<quint8>(c[1]), static_cast<quint8>(c[0]));
        return s;
    }
    static void WriteFont(TWriter& w, const TIEFont& f) {
        w.Str(f.Name);
        w.U8(f.Charset);
        w.Colour(f.Color);
        // Stored as a font height; ReadFont refuses heights beyond ±65535 and converts back to
        // points.
        w.I32(FontHeightFromPoints(f.Size));
        w.U8(f.Style);
    }
    static TIEFont ReadFont(TReader& r) {
        TIEFont f;
        f.Name = r.Str();
        f.Charset = r.U8();
        f.Color = r.Colour();
        const std::int32_t height = r.I32();
        if (height < -cMaxFontHeight || height > cMaxFontHeight)
            Corrupt();
        f.Size = FontPointsFromHeight(height);
        // Only the low four style bits are kept.
        f.Style = r.U8() & 0x0F;
        return f;
    }

    // Writes every field in the order ReadCommon reads them for the current version; ReadCommon
    // gates fields by version only, so a new field needs a new version and a matching branch
    // there.
    static void WriteCommon(TWriter& w, const TIELayer& l) {
        w.I32(IELayers_File_Version);
        w.I32(l.fKind);
        // The GUID's first part as int32, the next two as little-endian 16-bit values, then its
        // eight bytes as they are.
        const QUuid g = l.fGuid;
        w.I32(static_cast<std::int32_t>(g.data1));
        const quint16 d2 = qToLittleEndian(g.data2), d3 = qToLittleEndian(g.data3);
        w.Bytes(&d2, 2);
        w.Bytes(&d3, 2);
        w.Bytes(g.data4, 8);
        // An image layer whose own width is 0 follows its bitmap's size; 0 is written so that it
        // keeps doing so after reading.
        const bool bitmapSize = l.fKind == ielkImage && l.fWidth == 0;
        w.I32(bitmapSize ? 0 : static_cast<std::int32_t>(Round(l.Width())));
        w.I32(bitmapSize ? 0 : static_cast<std::int32_t>(Round(l.Height())));
        w.Bool(l.fVisible);
        w.Bool(l.fVisibleBox);
        w.Bool(l.fSelectable);
        w.I32(l.fTransparency);
        w.F64(l.fOpacity);
        w.F64(l.fFillOpacity);
        // Positions are truncated to whole pixels while sizes are rounded: x 10.7 is written as
        // 10, a width of 20.6 as 21.
        w.I32(static_cast<std::int32_t>(Trunc(l.PosX())));
        w.I32(static_cast<std::int32_t>(Trunc(l.PosY())));
        w.I32(l.fClientAreaBox.Left);
        w.I32(l.fClientAreaBox.Top);
        w.I32(l.fClientAreaBox.Right);
        w.I32(l.fClientAreaBox.Bottom);
        w.Bool(l.fCropped);
        w.Bool(l.fLocked);
        w.U8(l.fOperation);
        w.I32(static_cast<std::int32_t>(l.fUserData.size()));
        w.Bytes(l.fUserData.constData(), l.fUserData.size());
        w.Str(l.fName);
        w.Str(l.fHint);
        w.Str(l.fURL);
        w.Bool(l.fIsMask);
        w.Bool(l.fMaskInverted);
        w.Bool(l.fDrawOuter);
        w.F64(l.fRotate);
        w.F64(l.fRotateCenterX);
        w.F64(l.fRotateCenterY);
        w.U8(l.fFlip);
        w.I32(l.fAlphaEdgeFeathering);
        w.Bool(l.fSelected);
        w.I32(l.fGroupIndex);
        w.Bool(l.fAspectRatioLocked);
        w.Bool(l.fAntiAlias);
        w.F64(l.fOriginalAspectRatio);
        // Only the low 32 bits of the tag are kept.
        w.I32(static_cast<std::int32_t>(l.fTag & 0xFFFFFFFF));
        w.Colour(l.fBorderColor);
        w.I32(l.fBorderWidth);
        w.Colour(l.fFillColor);
        w.Colour(l.fFillColor2);
        w.U8(l.fFillGradient);
        WriteShadow(w, l.fSoftShadow);
        WriteShadow(w, l.fInnerGlow);
        const TIECanvasTextStyling& t = l.fTextStyling;
        w.I32(t.BorderWidth);
        w.Colour(t.BorderColor);
        w.U8(t.BorderLineJoin);
        w.I32(t.FillTransparency1);
        w.I32(t.FillTransparency2);
        w.Colour(t.FillColor2);
        w.U8(t.FillGradient);
        w.U8(l.fRulerMode);
        w.U8(l.fRulerUnits);
        w.U8(l.fScaleLocking);
        // The modification time as an OLE day number.
        w.F64(ToOleDate(l.fModifiedDate));
    }

    // Reads the common part after the size and version.
    static void ReadCommon(TReader& r, TIELayer& l, int v) {
        // Must match the kind the layer was created as; LayersLoadFromStream peeked this same
        // field to choose it.
        const int kind = r.I32();
        if (kind != l.fKind)
            Corrupt();
        const std::uint32_t d1 = static_cast<std::uint32_t>(r.I32());
        const quint16 d2 = qFromLittleEndian<quint16>(r.Take(2)), d3 = qFromLittleEndian<quint16>(r.Take(2));
        uchar d4[8];
        std::memcpy(d4, r.Take(8), 8);
        l.fGuid = QUuid(d1, d2, d3, d4[0], d4[1], d4[2], d4[3], d4[4], d4[5], d4[6], d4[7]);
        // Sizes and positions are taken as read here; Sanitize checks them once the whole record
        // is in.
        l.fWidth = r.I32();
        l.fHeight = r.I32();
        l.fVisible = r.Bool();
        l.fVisibleBox = r.Bool();
        l.fSelectable = r.Bool();
        l.fTransparency = r.I32();
        l.fOpacity = r.F64();
        // Fill opacity exists from file version 8003; older records keep the layer's value.
        if (v > 8002)
            l.fFillOpacity = r.F64();
        l.fPosX = r.I32();
        l.fPosY = r.I32();
        l.fClientAreaBox = TIERect{r.I32(), r.I32(), r.I32(), r.I32()};
        l.fCropped = r.Bool();
        l.fLocked = r.Bool();
        const int op = r.U8();
        // Blend bytes of 128 or more fall back to ielNormal.
        l.fOperation = op >= 128 ? ielNormal : static_cast<TIERenderOperation>(op);
        l.fUserData.clear();
        const std::int32_t userData = r.I32();
        // A user data length beyond the remaining bytes is corruption.
        if (userData < 0 || userData > r.Remaining())
            Corrupt();
        if (userData > 0)
            l.fUserData = r.Block(userData);
        l.fName = r.Str();
        if (v > 10099)
            l.fHint = r.Str();
        if (v > 9999)
            l.fURL = r.Str();
        l.fIsMask = r.Bool();
        if (v > 8002)
            l.fMaskInverted = r.Bool();
        l.fDrawOuter = r.Bool();
        l.fRotate = r.F64();
        l.fRotateCenterX = r.F64();
        l.fRotateCenterY = r.F64();
        if (v > 8999)
            l.fFlip = static_cast<TFlipDir>(r.U8());
        l.fAlphaEdgeFeathering = r.I32();
        l.fSelected = r.Bool();
        l.fGroupIndex = r.I32();
        l.fAspectRatioLocked = r.Bool();
        l.fAntiAlias = r.Bool();
        l.fOriginalAspectRatio = r.F64();
        if (v > 7000)
            l.fTag = r.I32();
        l.fBorderColor = r.Colour();
        l.fBorderWidth = r.I32();
        l.fFillColor = r.Colour();
        l.fFillColor2 = r.Colour();
        const int gradient = r.U8();
        // Before version 10000 gradients were numbered one lower with 8 meaning none: an old 0
        // becomes gpgVertical, an old 8 gpgNone.
        if (v >= 10000)
            l.fFillGradient = static_cast<TIEGDIPlusGradient>(gradient);
        else
            l.fFillGradient = gradient == 8 ? gpgNone : static_cast<TIEGDIPlusGradient>(gradient + 1);
        l.fSoftShadow = ReadShadow(r, v);
        if (v > 9009)
            l.fInnerGlow = ReadShadow(r, v);
        if (v > 9999) {
            TIECanvasTextStyling& t = l.fTextStyling;
            t.BorderWidth = r.I32();
            t.BorderColor = r.Colour();
            t.BorderLineJoin = static_cast<TIELineJoin>(r.U8());
            t.FillTransparency1 = r.I32();
            t.FillTransparency2 = r.I32();
            t.FillColor2 = r.Colour();
            t.FillGradient = static_cast<TIEGDIPlusGradient>(r.U8());
        }
        if (v > 10100) {
            l.fRulerMode = static_cast<TIERulerMode>(r.U8());
            l.fRulerUnits = static_cast<TIEUnits>(r.U8());
        }
        // Three lock bits from version 11310; versions 10310 to 11309 stored a byte here that is
        // read and dropped.
        if (v > 11309)
            l.fScaleLocking = r.U8() & 0x07;
        else if (v >= 10310)
            r.U8();
        // An invalid date leaves the layer's own date in place.
        if (v > 11449) {
            const QDateTime date = FromOleDate(r.F64());
            if (date.isValid())
                l.fModifiedDate = date;
        }
    }

    // Encoded pictures go to tail, written after the record's fields without being copied into them.
    static void WriteImagePixels(TWriter& w, const TIEImageLayer& l, int fileCode, bool metaOnly, QByteArray& tail) {
        // Magnifier settings with padding bytes that hold the layout: seven after the flag, six
        // after style and source.
        const TIELayerMagnification& m = l.fMagnify;
        w.Bool(m.Enabled);
        w.Zero(7);
        w.F64(m.Rate);
        w.U8(m.Style);
        w.U8(m.Source);
        w.Zero(6);
        w.U8(l.fResampleFilter);
        w.Bool(l.fUseResampleFilter);
        // Bitmaps one pixel wide or less, such as the 1 × 1 placeholder, are not stored; the code
        // is still written because the reader always reads it.
        const bool withBitmap = !metaOnly && l.fBitmap.width() > 1;
        w.Bool(withBitmap);
        if (!withBitmap) {
            w.I32(StorageCodeFor(fileCode, QImage()));
            return;
        }
        // A layer read with a raw code keeps that code; a code 3 layer wider or taller than
        // cMaxJpegSide switches to 8.
        int code = StorageCodeFor(fileCode, l.fBitmap);
        // A layer read losslessly and not changed since stays lossless: no generation loss.
        if (l.fStoredEncodingCode == IEN_Native_Compressed || l.fStoredEncodingCode == IEN_Native_Uncompressed)
            code = l.fStoredEncodingCode;
        // JPEG holds at most 65500 pixels a side; larger layers go lossless instead of failing the save.
        if (code == 3 && (l.fBitmap.width() > cMaxJpegSide || l.fBitmap.height() > cMaxJpegSide))
            code = 8;
        QByteArray encoded;
        // Encoding runs only for a non-raw code that has no stored bytes under the same code; such
        // stored bytes are written back unchanged.
        if (code != IEN_Native_Compressed && code != IEN_Native_Uncompressed &&
            !(l.fStoredEncodingCode == code && !l.fStoredEncoding.isEmpty())) {
            QImage pixels = l.fBitmap;
            // Alpha is dropped before code 3, which cannot hold it.
            if (code == 3 && pixels.hasAlphaChannel())
                pixels = pixels.convertToFormat(QImage::Format_RGB32);
            encoded = EncodeStoredImage(pixels, code);
            if (encoded.isEmpty())
                code = IEN_Native_Compressed; // the codec cannot hold it: raw keeps every pixel
        }
        w.I32(code);
        if (code == IEN_Native_Compressed || code == IEN_Native_Uncompressed) {
            // A block made already for these very pixels is written as it is.
            const bool made = l.fStoredEncodingCode == code && !l.fStoredEncoding.isEmpty();
            // A block already held in fStoredEncoding under this code is reused; otherwise it is
            // made now from the bitmap, compressed as it is made for the compressed code.
            const QByteArray data = made                            ? l.fStoredEncoding
                                    : code == IEN_Native_Compressed ? CompressedRaw(l.fBitmap)
                                                                    : RawBlock(l.fBitmap);
            // A raw block carries its own length; an encoded picture goes in tail without one,
            // since the reader takes it up to the record's end.
            w.I32(static_cast<std::int32_t>(data.size()));
            w.Bytes(data.constData(), data.size());
            return;
        }
        // Unchanged since read: the stored bytes again, no re-encoding.
        tail = encoded.isEmpty() ? l.fStoredEncoding : encoded;
    }

    static void ReadImagePixels(TReader& r, TIEImageLayer& l, qint64 recordEnd) {
        TIELayerMagnification m;
        m.Enabled = r.Bool();
        r.Take(7);
        m.Rate = r.F64();
        m.Style = static_cast<TIEMagnifyStyle>(r.U8());
        m.Source = static_cast<TIEMagnifySource>(r.U8());
        r.Take(6);
        l.fMagnify = m;
        l.fResampleFilter = static_cast<TResampleFilter>(r.U8());
        l.fUseResampleFilter = r.Bool();
        // The code is read even without a bitmap, mirroring the writer.
        const bool withBitmap = r.Bool();
        const int code = r.I32();
        if (!withBitmap)
            return;
        if (code == IEN_Native_Compressed || code == IEN_Native_Uncompressed) {
            const std::int32_t length = r.I32();
            if (length < 0 || length > r.Remaining())
                Corrupt();
            // The picture stays a view into the file and is decoded later.
            TPendingPicture picture(&l, r.View(length), code, false);
            // Only the code is kept, not the bytes: a later save makes the raw block again from
            // the decoded bitmap.
            l.fStoredEncoding.clear();
            l.fStoredEncodingCode = code; // written back raw while unchanged
            Defer(std::move(picture));
        } else {
            // An encoded picture has no length field; it runs to the record's end, which the
            // record size fixes.
            if (recordEnd < r.Pos())
                Corrupt();
            TPendingPicture picture(&l, r.View(recordEnd - r.Pos()), code, false);
            // The same bytes stay on the layer for writing back unchanged; Kept shares the file's
            // memory when they are most of it.
            l.fStoredEncoding = r.Kept(picture.Data);
            l.fStoredEncodingCode = code;
            Defer(std::move(picture));
        }
        // The bitmap now matches the stored bytes, which is what lets them be written back.
        l.fBitmapModified = false;
    }

    // Counts a record's picture now and decodes it once every record is read (at once when no
    // file is being read as a whole).
    static void Defer(TPendingPicture picture) {
        // No list: a record read outside LayersLoadFromStream is charged and decoded at once.
        if (!gPending) {
            CountDeclared(picture);
            Finish(picture, DecodePendingFormat(picture));
            return;
        }
        // Records whose pictures start at the same byte of the file under the same code share one
        // picture: it is charged once here and decoded once in FinishPending.
        const QPair<const char*, int> key(picture.Data.constData(), picture.Code);
        if (!gPending->First.contains(key)) {
            CountDeclared(picture);
            gPending->First.insert(key, gPending->Items.size());
        }
        gPending->Items.push_back(std::move(picture));
    }
    static std::pair<QImage, TIEPixelFormat> DecodePendingFormat(const TPendingPicture& picture) {
        TIEPixelFormat format = ie24RGB;
        QImage image = DecodePending(picture, format);
        return {std::move(image), format};
    }
    static void Finish(const TPendingPicture& picture, std::pair<QImage, TIEPixelFormat> decoded) {
        TIEImageLayer& l = *picture.Layer;
        // Legacy encoded pictures only set the bitmap; the layer's pixel format is left as it was.
        if (picture.Legacy && !IsRaw(picture.Code)) {
            l.fBitmap = std::move(decoded.first);
            return;
        }
        // A mask decoded from an encoded picture is made 8-bit grey whatever the picture held.
        if (l.fIsMask && !IsRaw(picture.Code) && decoded.first.format() != QImage::Format_Grayscale8) {
            decoded.first = decoded.first.convertToFormat(QImage::Format_Grayscale8);
            decoded.second = ie8g;
        }
        l.fBitmap = std::move(decoded.first);
        l.fPixelFormat = decoded.second;
    }
    // Decodes every deferred picture, each shared one once, and frees its bytes when done.
    static void FinishPending(TPendingList& pending, const TIENProgress& Progress) {
        // Indexed like Items; only entries of items that introduced their bytes are filled, and
        // sharers read from those.
        std::vector<std::pair<QImage, TIEPixelFormat>> shared(pending.Items.size());
        const int n = static_cast<int>(pending.Items.size());
        if (pending.Describe) {
            for (size_t i = 0; i < pending.Items.size(); ++i) {
                // Pictures fill the second half of progress: with n = 3 the items report 50 + 1 ×
                // 50 / 4, 50 + 2 × 50 / 4 and 50 + 3 × 50 / 4, that is about 62, 75 and 87.
                if (Progress)
                    Progress(50 + MulDiv(static_cast<int>(i) + 1, 50, n + 1));
                TPendingPicture& p = pending.Items[i];
                auto [size, alpha] = DescribePending(p);
                // A mask is kept as grey.
                alpha = alpha && !(p.Layer->fIsMask && !IsRaw(p.Code) && !p.Legacy);
                // A stored size of 0 means the picture's own: the placeholder must not stand in for it.
                TIEImageLayer& l = *p.Layer;
                if (l.fWidth == 0)
                    l.fWidth = size.width();
                if (l.fHeight == 0)
                    l.fHeight = size.height();
                (*pending.Describe)(l, size, alpha);
            }
            return;
        }
        // Each picture held once is decoded on its own thread (the photo and a full-size grid at
        // the same time), the biggest first; progress is told from the calling thread only.
        std::vector<size_t> unique, users(pending.Items.size(), 0);
        // The item whose picture this one shares; an item is its own first when it introduced the
        // bytes.
        auto firstOf = [&](size_t i) {
            return pending.First.value(QPair<const char*, int>(pending.Items[i].Data.constData(), pending.Items[i].Code), i);
        };
        for (size_t i = 0; i < pending.Items.size(); ++i)
            ++users[firstOf(i)];
        std::vector<bool> deferred(pending.Items.size(), false);
        for (size_t i = 0; i < pending.Items.size(); ++i) {
            if (firstOf(i) != i)
                continue;
            const TPendingPicture& p = pending.Items[i];
            const bool png = p.Code == 8 && p.Data.startsWith("\x89PNG"), jpeg = p.Code == 3 && p.Data.startsWith("\xFF\xD8");
            // Deferred only with a request, one user, PNG or JPEG by both code and signature, not
            // legacy and not a mask, a known size of at least MinPixels, and the request wanting
            // this layer.
            if (pending.Defer && users[i] == 1 && (png || jpeg) && !p.Legacy && !p.Layer->fIsMask && p.Declared.isValid() &&
                qint64(p.Declared.width()) * p.Declared.height() >= pending.Defer->MinPixels &&
                pending.Defer->Wants(*p.Layer, p.Code)) {
                deferred[i] = true;
                // The layer keeps the same bytes to write back: shared, not copied again.
                const QByteArray& kept = p.Layer->fStoredEncoding;
                // Shares the layer's stored bytes when they are the same; otherwise copies the
                // view, which points into file data that the load drops on return.
                pending.Defer->Deferred->push_back(
                    {p.Layer, kept.size() == p.Data.size() && kept == p.Data ? kept : QByteArray(p.Data.constData(), p.Data.size()),
                     p.Code, p.Declared});
                continue;
            }
            unique.push_back(i);
        }
        // Biggest first, so the longest decode starts earliest; the stable sort keeps file order
        // among equal sizes.
        std::stable_sort(unique.begin(), unique.end(), [&](size_t a, size_t b) {
            const QSize x = pending.Items[a].Declared, y = pending.Items[b].Declared;
            return qint64(x.width()) * x.height() > qint64(y.width()) * y.height();
        });
        PixelBudget::TAccount* const account = gAccount;
        const std::thread::id caller = std::this_thread::get_id();
        std::atomic<int> done{0};
        // Each worker points its own gAccount at the loader's account for the decode and restores
        // it afterwards, so pixels charged while decoding go to the same budget.
        ForEachBand(static_cast<int>(unique.size()), [&](int k) {
            PixelBudget::TAccount* const was = gAccount;
            gAccount = account;
            const auto restore = qScopeGuard([was] { gAccount = was; });
            shared[unique[static_cast<size_t>(k)]] = DecodePendingFormat(pending.Items[unique[static_cast<size_t>(k)]]);
            const int finished = ++done;
            // Progress is reported only from the calling thread, since callbacks may touch the
            // user interface.
            if (Progress && std::this_thread::get_id() == caller)
                Progress(50 + MulDiv(finished, 50, n + 1));
        });
        for (size_t i = 0; i < pending.Items.size(); ++i) {
            const size_t first = firstOf(i);
            // A deferred layer keeps its placeholder bitmap: its pixel format is set now (code 3
            // gives 24-bit, otherwise 32-bit) and DecodeDeferred supplies the pixels later.
            if (deferred[first]) {
                // A stored size of 0 means the picture's own: the empty bitmap must not stand in for it.
                TIEImageLayer& l = *pending.Items[i].Layer;
                l.fPixelFormat = pending.Items[i].Code == 3 ? ie24RGB : ie32RGB;
                if (l.fWidth == 0)
                    l.fWidth = pending.Items[i].Declared.width();
                if (l.fHeight == 0)
                    l.fHeight = pending.Items[i].Declared.height();
                continue;
            }
            // Layers sharing a picture each get a QImage copy of the one decode; Qt's copies share
            // pixel data until one is written.
            Finish(pending.Items[i], shared[first]);
        }
        if (Progress)
            Progress(50 + MulDiv(n, 50, n + 1));
    }

    // Read fields bypass the setters: a new change count tells the display caches to draw again.
    static void Touch(TIELayer& l) { ++l.fChangeCount; }

    // Writes the fields particular to each kind after the common part, in the order ReadKind reads
    // them at the current version.
    static void WriteKind(TWriter& w, const TIELayer& layer, int fileCode, bool metaOnly, QByteArray& tail) {
        switch (layer.fKind) {
        case ielkImage: WriteImagePixels(w, static_cast<const TIEImageLayer&>(layer), fileCode, metaOnly, tail); break;
        case ielkShape: {
            const auto& l = static_cast<const TIEShapeLayer&>(layer);
            w.U8(l.fShape);
            w.I32(l.fShapeModifier);
            w.I32(l.fAutoCurving);
            break;
        }
        case ielkLine: {
            const auto& l = static_cast<const TIELineLayer&>(layer);
            w.Colour(l.fLineColor);
            w.I32(l.fLineWidth);
            w.U8(l.fLineStyle);
            w.Colour(l.fShapeFillColor);
            WriteFont(w, l.fLabelFont);
            w.Str(l.fLabelText);
            w.U8(l.fLabelAlignment);
            w.U8(l.fLabelPosition);
            w.U8(l.fLabelShape);
            w.Bool(l.fReadOnly);
            w.I32(l.fShapeSize);
            w.U8(l.fStartShape);
            w.U8(l.fEndShape);
            w.F64(l.fCurve);
            w.F64(l.fLabelHorzMargin);
            w.F64(l.fLabelVertMargin);
            w.U8(l.fTextOverflow);
            w.F64(l.fPoint1.x());
            w.F64(l.fPoint1.y());
            w.F64(l.fPoint2.x());
            w.F64(l.fPoint2.y());
            w.I32(l.fOffsetRect.Left);
            w.I32(l.fOffsetRect.Top);
            w.I32(l.fOffsetRect.Right);
            w.I32(l.fOffsetRect.Bottom);
            break;
        }
        case ielkPolyline: {
            const auto& l = static_cast<const TIEPolylineLayer&>(layer);
            w.I32(static_cast<std::int32_t>(l.fPoints.size()));
            for (const QPointF& p : l.fPoints) {
                w.F64(p.x());
                w.F64(p.y());
            }
            // Point formatting goes out only when it holds exactly 48 bytes per point and there is
            // a point; otherwise just a false flag.
            const bool formatting = l.fPointFormatting.size() == l.fPoints.size() * 48 && !l.fPoints.isEmpty();
            w.Bool(formatting);
            if (formatting)
                w.Bytes(l.fPointFormatting.constData(), l.fPointFormatting.size());
            w.Bool(l.fPolylineClosed);
            w.Bool(l.fAutoSize);
            w.U8(l.fLineStyle);
            w.I32(l.fAutoCurving);
            break;
        }
        case ielkText: {
            const auto& l = static_cast<const TIETextLayer&>(layer);
            w.Str(l.fText);
            w.Str(l.fRichText);
            w.Bool(l.fEnableFormatting);
            w.U8(l.fBorderShape);
            WriteFont(w, l.fFont);
            w.Bool(l.fAutoSize);
            w.Bool(l.fReadOnly);
            w.U8(l.fAlignment);
            w.U8(l.fLayout);
            w.Bool(l.fWordWrap);
            w.F64(l.fHorzMargin);
            w.F64(l.fVertMargin);
            w.U8(l.fTextOverflow);
            w.F64(l.fBorderRotate);
            w.F64(l.fTextOffsetX);
            w.F64(l.fTextOffsetY);
            w.I32(l.fMaxWidth);
            break;
        }
        case ielkAngle: {
            const auto& l = static_cast<const TIEAngleLayer&>(layer);
            WriteFont(w, l.fLabelFont);
            w.Str(l.fLabelText);
            w.I32(l.fLabelDecimalPlaces);
            w.U8(l.fAngleMode);
            // Angle points are stored as whole-pixel int32 pairs.
            for (const QPoint& p : {l.fAnglePoint1, l.fAnglePoint2, l.fAnglePoint3}) {
                w.I32(p.x());
                w.I32(p.y());
            }
            // The angle layer also writes its position and size as doubles here, beside the
            // truncated integers of the common part.
            w.F64(l.fPosX);
            w.F64(l.fPosY);
            w.F64(l.fWidth);
            w.F64(l.fHeight);
            w.F64(l.fLastRotation);
            w.I32(l.fOffsetRect.Left);
            w.I32(l.fOffsetRect.Top);
            w.I32(l.fOffsetRect.Right);
            w.I32(l.fOffsetRect.Bottom);
            w.F64(l.fSweepAngle);
            break;
        }
        }
    }

    static void ReadKind(TReader& r, TIELayer& layer, int v, qint64 recordEnd) {
        switch (layer.fKind) {
        case ielkImage: ReadImagePixels(r, static_cast<TIEImageLayer&>(layer), recordEnd); break;
        case ielkShape: {
            auto& l = static_cast<TIEShapeLayer&>(layer);
            l.fShape = static_cast<TIEShape>(r.U8());
            l.fShapeModifier = r.I32();
            if (v > 13099)
                l.fAutoCurving = r.I32();
            break;
        }
        case ielkLine: ReadLine(r, static_cast<TIELineLayer&>(layer), v); break;
        case ielkPolyline: {
            auto& l = static_cast<TIEPolylineLayer&>(layer);
            const std::int32_t n = r.I32();
            // Each point takes 8 bytes before version 8006 (two int32) and 16 from then (two
            // doubles); a count that cannot fit in the rest is refused before reserving.
            if (n < 0 || static_cast<qint64>(n) * (v < 8006 ? 8 : 16) > r.Remaining())
                Corrupt();
            l.fPoints.clear();
            l.fPoints.reserve(n);
            const QRectF rect(l.fPosX, l.fPosY, l.fWidth, l.fHeight);
            for (int i = 0; i < n; ++i) {
                if (v < 8006) {
                    const double x = r.I32(), y = r.I32();
                    // Old points were in range units and are turned into pixels with the layer
                    // rectangle just read.
                    l.fPoints.append(ConvertPointBase(QPointF(x, y), iepbRange, iepbPixel, rect));
                } else {
                    const double x = r.F64(), y = r.F64();
                    l.fPoints.append(QPointF(x, y));
                }
            }
            l.fPointFormatting.clear();
            // Point formatting exists from version 13500, 48 bytes per point when its flag is set.
            if (v > 13499 && r.Bool()) {
                if (static_cast<qint64>(n) * 48 > r.Remaining())
                    Corrupt();
                l.fPointFormatting = r.Block(static_cast<qint64>(n) * 48);
            }
            l.fPolylineClosed = r.Bool();
            if (v > 7999)
                l.fAutoSize = r.Bool();
            if (v > 12199)
                l.fLineStyle = static_cast<TIEGPPenStyle>(r.U8());
            if (v > 13099)
                l.fAutoCurving = r.I32();
            break;
        }
        case ielkText: {
            auto& l = static_cast<TIETextLayer&>(layer);
            l.fText = r.Str();
            if (v >= 8006) {
                l.fRichText = r.Str();
                l.fEnableFormatting = r.Bool();
            } else {
                l.fRichText.clear();
                l.fEnableFormatting = false;
            }
            l.fBorderShape = static_cast<TIEShape>(r.U8());
            l.fFont = ReadFont(r);
            l.fAutoSize = r.Bool();
            l.fReadOnly = r.Bool();
            l.fAlignment = static_cast<TIEAlignment>(r.U8());
            l.fLayout = static_cast<TIELayout>(r.U8());
            if (v > 7999) {
                l.fWordWrap = r.Bool();
                l.fHorzMargin = r.F64();
                l.fVertMargin = r.F64();
                l.fTextOverflow = static_cast<TIETextOverflow>(r.U8());
            }
            // Versions 8000 to 10100 kept the ruler in the text record; later ones carry it in
            // ReadCommon.
            if (v >= 8000 && v <= 10100) {
                l.fRulerMode = r.U8() ? iermLabel : iermNone;
                l.fRulerUnits = static_cast<TIEUnits>(r.U8());
            }
            if (v > 8001)
                l.fBorderRotate = r.F64();
            if (v > 9024) {
                l.fTextOffsetX = r.F64();
                l.fTextOffsetY = r.F64();
            }
            if (v > 13599)
                l.fMaxWidth = r.I32();
            break;
        }
        case ielkAngle: {
            // Angle records before version 8005 are refused with their own message rather than as
            // corruption.
            if (v < 8005)
                throw EVantrelError(QStringLiteral("Unexpected version"));
            auto& l = static_cast<TIEAngleLayer&>(layer);
            l.fLabelFont = ReadFont(r);
            l.fLabelText = r.Str();
            l.fLabelDecimalPlaces = r.I32();
            l.fAngleMode = r.U8();
            for (QPoint* p : {&l.fAnglePoint1, &l.fAnglePoint2, &l.fAnglePoint3}) {
                const int x = r.I32(), y = r.I32();
                *p = QPoint(x, y);
            }
            l.fPosX = r.F64();
            l.fPosY = r.F64();
            l.fWidth = r.F64();
            l.fHeight = r.F64();
            l.fLastRotation = r.F64();
            l.fOffsetRect = TIERect{r.I32(), r.I32(), r.I32(), r.I32()};
            // -999 marks a sweep angle the record did not carry.
            l.fSweepAngle = v > 10209 ? r.F64() : -999.0;
            break;
        }
        }
    }

    static void ReadLine(TReader& r, TIELineLayer& l, int v) {
        l.fLineColor = r.Colour();
        l.fLineWidth = r.I32();
        if (v > 12199)
            l.fLineStyle = static_cast<TIEGPPenStyle>(r.U8());
        l.fShapeFillColor = r.Colour();
        l.fLabelFont = ReadFont(r);
        l.fLabelText = r.Str();
        l.fLabelAlignment = static_cast<TIEAlignment>(r.U8());
        l.fLabelPosition = static_cast<TIELineLabelPos>(r.U8());
        l.fLabelShape = static_cast<TIEShape>(r.U8());
        l.fReadOnly = r.Bool();
        l.fShapeSize = r.I32();
        l.fStartShape = static_cast<TIELineEndShape>(r.U8());
        l.fEndShape = static_cast<TIELineEndShape>(r.U8());
        // Before version 9000 other fields sat here and are read and dropped: two doubles up to
        // version 7000, two doubles and a byte in 7001, one double and a byte after.
        if (v >= 9000) {
            l.fCurve = r.F64();
        } else {
            if (v <= 7001)
                r.F64();
            r.F64();
            if (v > 7000)
                r.U8();
        }
        if (v >= 7004 && v <= 10100) {
            l.fRulerMode = r.U8() ? iermLabel : iermNone;
            l.fRulerUnits = static_cast<TIEUnits>(r.U8());
        }
        if (v > 7999) {
            l.fLabelHorzMargin = r.F64();
            l.fLabelVertMargin = r.F64();
            l.fTextOverflow = static_cast<TIETextOverflow>(r.U8());
        }
        if (v >= 9000) {
            const double x1 = r.F64(), y1 = r.F64(), x2 = r.F64(), y2 = r.F64();
            l.fPoint1 = QPointF(x1, y1);
            l.fPoint2 = QPointF(x2, y2);
            l.fOffsetRect = TIERect{r.I32(), r.I32(), r.I32(), r.I32()};
        } else {
            // No points yet: the diagonal of the layer rectangle, turned by the stored rotation.
            const double x = l.fPosX, y = l.fPosY, w = l.fWidth, h = l.fHeight;
            QPointF a(x, y), b(x + w, y + h);
            const QPointF c((a.x() + b.x()) / 2, (a.y() + b.y()) / 2);
            // Example: a 10 × 10 layer at the origin turned by 90 degrees has centre (5, 5); its
            // diagonal (0, 0)–(10, 10) becomes (0, 10)–(10, 0).
            const double rad = l.fRotate * M_PI / 180, ca = std::cos(rad), sa = std::sin(rad);
            auto turn = [&](QPointF p) {
                const double dx = p.x() - c.x(), dy = p.y() - c.y();
                return QPointF(c.x() + dx * ca + dy * sa, c.y() - dx * sa + dy * ca);
            };
            a = turn(a), b = turn(b);
            // A non-finite or zero-length result falls back to the unturned diagonal.
            if (!std::isfinite(a.x()) || !std::isfinite(b.y()) || (a - b).manhattanLength() < 1e-9)
                a = QPointF(x, y), b = QPointF(x + w, y + h);
            l.fPoint1 = a;
            l.fPoint2 = b;
            l.fOffsetRect = TIERect{};
            // The rotation now lives in the points, so the layer's own is cleared.
            l.fRotate = 0;
        }
        l.fPendingRotate = 0;
    }

    // One record, the current layer reading it.
    // Every number a record gave, against what it can mean: values that are only odd are brought
    // into their range; sizes and distances no picture can have are corruption.
    static void Sanitize(TIELayer& l) {
        using PixelBudget::cMaxSide;
        // Written as not (|v| ≤ limit) so that NaN fails too.
        auto within = [](double v, double limit) {
            if (!(std::abs(v) <= limit))
                Corrupt();
        };
        auto position = [&](double v) {
            // Values inside the sentinel band are special placements and pass unchecked.
            if (v < IELayer_Pos_Left || v > IELayer_Pos_Right) // the special placements are fine
                within(v, cMaxSide);
        };
        // Too wide is corruption; negative widths are only lifted to 0.
        auto stroke = [](std::int32_t& v) {
            if (v > cMaxStrokeWidth)
                Corrupt();
            v = std::max(v, 0);
        };
        auto shadow = [&](TIEVSoftShadow& sh) {
            if (sh.Radius > cMaxShadowRadius)
                Corrupt();
            sh.Radius = std::max(sh.Radius, 0.0);
            within(sh.OffsetX, cMaxSide);
            within(sh.OffsetY, cMaxSide);
            sh.Intensity = std::clamp(sh.Intensity, 0, 100);
        };
        position(l.fPosX);
        position(l.fPosY);
        // Negative sizes are corruption, and the size rounded up must pass
        // PixelBudget::PictureFits.
        if (l.fWidth < 0 || l.fHeight < 0 || !PixelBudget::PictureFits(static_cast<qint64>(std::ceil(l.fWidth)),
                                                                         static_cast<qint64>(std::ceil(l.fHeight))))
            Corrupt();
        // Rotation centres are limited to ±1000.
        within(l.fRotateCenterX, 1000);
        within(l.fRotateCenterY, 1000);
        // Odd but harmless values are clamped into their ranges rather than refused.
        l.fTransparency = std::clamp(l.fTransparency, 0, 255);
        l.fOpacity = std::clamp(l.fOpacity, 0.0, 1.0);
        l.fFillOpacity = std::clamp(l.fFillOpacity, 0.0, 1.0);
        stroke(l.fAlphaEdgeFeathering);
        stroke(l.fBorderWidth);
        stroke(l.fTextStyling.BorderWidth);
        l.fTextStyling.FillTransparency1 = std::clamp(l.fTextStyling.FillTransparency1, 0, 255);
        l.fTextStyling.FillTransparency2 = std::clamp(l.fTextStyling.FillTransparency2, 0, 255);
        shadow(l.fSoftShadow);
        shadow(l.fInnerGlow);
        switch (l.fKind) {
        case ielkImage:
        case ielkShape: break;
        case ielkLine: {
            auto& line = static_cast<TIELineLayer&>(l);
            stroke(line.fLineWidth);
            stroke(line.fShapeSize);
            for (const QPointF& p : {line.fPoint1, line.fPoint2}) {
                within(p.x(), cMaxSide);
                within(p.y(), cMaxSide);
            }
            within(line.fLabelHorzMargin, cMaxSide);
            within(line.fLabelVertMargin, cMaxSide);
            break;
        }
        case ielkPolyline:
            // Points are picture pixels or thousandths of the layer: either way within a side.
            for (const QPointF& p : static_cast<TIEPolylineLayer&>(l).fPoints) {
                within(p.x(), cMaxSide);
                within(p.y(), cMaxSide);
            }
            break;
        case ielkText: {
            auto& text = static_cast<TIETextLayer&>(l);
            within(text.fHorzMargin, cMaxSide);
            within(text.fVertMargin, cMaxSide);
            within(text.fTextOffsetX, cMaxSide);
            within(text.fTextOffsetY, cMaxSide);
            // A larger limit is brought down to the maximum side.
            text.fMaxWidth = std::min(text.fMaxWidth, cMaxSide); // below 1: no limit
            break;
        }
        case ielkAngle: break;
        }
    }

    // Reads one record whose start is the cursor; the record's size field bounds every read inside
    // it.
    static void ReadRecord(TReader& r, TIELayer& layer) {
        const qint64 start = r.Pos();
        const std::int32_t size = r.I32();
        const std::int32_t version = r.I32();
        // Versions 13601 to 99999 are newer than this reader and get their own message; under 6400
        // or above 99999 is corruption.
        if (version > 13600 && version <= 99999)
            throw EVantrelError(QStringLiteral("Unsupported IEN file version. Update software to newer version"));
        if (version < 6400 || version > 99999)
            Corrupt();
        // A size under 8 cannot hold the size and version fields; one past the file's end is
        // corruption.
        if (size < 8 || size > r.Size() - start)
            Corrupt();
        const qint64 end = start + size;
        // Paired with EndUpdate on both the error path and the normal path.
        layer.BeginUpdate();
        try {
            ReadCommon(r, layer, version);
            ReadKind(r, layer, version, end);
        } catch (...) {
            layer.EndUpdate();
            throw;
        }
        // Reading past the record's declared end is corruption.
        if (r.Pos() > end)
            Corrupt();
        // An image record may hold bytes past its fields; the cursor goes to the record's end so
        // the next record starts right.
        if (layer.fKind == ielkImage)
            r.Seek(end);
        Sanitize(layer);
        layer.EndUpdate();
        // Reading is not an edit: the layer is marked unmodified.
        layer.SetModified(false);
    }

    // A record of a legacy file (header version <= 6399): always an image layer.
    static void ReadLegacyRecord(TReader& r, TIEImageLayer& l, int v, int compression) {
        // Legacy records have their own field order; bytes of settings that no longer exist are
        // read and dropped to stay in step.
        l.BeginUpdate();
        l.fVisible = r.Bool();
        l.fVisibleBox = r.Bool();
        l.fTransparency = r.I32();
        if (v > 6)
            l.fOpacity = r.F64();
        l.fPosX = r.I32();
        l.fPosY = r.I32();
        l.fCropped = r.Bool();
        l.fLocked = r.Bool();
        r.U8();
        r.F64();
        r.U8();
        if (v > 2)
            r.U8();
        // The blend byte is capped at 127.
        l.fOperation = static_cast<TIERenderOperation>(std::min<int>(r.U8(), 127));
        l.fWidth = r.I32();
        l.fHeight = r.I32();
        if (v > 2) {
            r.Take(2);
            l.fName = r.AnsiStr();
            const std::int32_t n = r.I32();
            if (n < 0 || n > r.Remaining())
                Corrupt();
            l.fUserData = r.Block(n);
            l.fIsMask = r.Bool();
        }
        if (v > 3)
            l.fSelectable = r.Bool();
        if (v > 5)
            l.fDrawOuter = r.Bool();
        if (v > 7)
            l.fAlphaEdgeFeathering = r.I32();
        if (v > 8) {
            l.fRotateCenterX = r.F64();
            l.fRotateCenterY = r.F64();
            l.fRotate = r.F64();
            l.fGroupIndex = r.I32();
            l.fSelected = r.Bool();
        }
        // The picture lies at offset a + b in the file, away from the record's fields; the cursor
        // returns afterwards to the fields.
        const qint64 a = r.I32(), b = r.I32();
        const qint64 back = r.Pos();
        r.Seek(a + b);
        if (IsRaw(compression)) {
            const std::int32_t length = r.I32();
            if (length < 0 || length > r.Remaining())
                Corrupt();
            // Legacy records that point at the same offset get the same view, and so share one
            // picture through the First map.
            Defer(TPendingPicture(&l, r.View(length), compression, true));
        } else {
            // The encoded picture runs to the next bitmap or the end; decoders stop at their own end.
            Defer(TPendingPicture(&l, r.View(r.Remaining()), compression, true));
        }
        r.Seek(back);
        l.fBitmapModified = false;
        Sanitize(l);
        l.EndUpdate();
        l.SetModified(false);
    }
};

// Writes the header, the thumbnail and the chosen layers record by record straight to the stream;
// a failed write throws with the system's error text. The picture size in the header is the union
// of all layers' rectangles, chosen or not.
void LayersSaveToStream(const TLayerStack& stack, QIODevice& stream, int CompressionFormat, bool SelectedOnly,
                        bool ExcludeLayer0, bool ExcludeImageLayers, bool SaveThumbnail, const TIENProgress& Progress,
                        int IENVersion, const QString& Description, const QImage& Thumbnail) {
    (void)IENVersion; // versions below the minimum are written as the current one; only that is written
    if (Progress)
        Progress(0);
    std::vector<const TIELayer*> chosen;
    QRect bounds;
    for (int i = 0; i < stack.LayersCount(); ++i) {
        const TIELayer* l = stack.Layers(i);
        bounds |= QRect(l->IntPosX(), l->IntPosY(), l->IntWidth(), l->IntHeight());
        if ((SelectedOnly && !l->Selected()) || (ExcludeImageLayers && l->Kind() == ielkImage) ||
            (ExcludeLayer0 && i == 0))
            continue;
        chosen.push_back(l);
    }
    TWriter w;
    // Header: 13 magic bytes, version, storage code, record count, width, height, description, and
    // whether layer 0 is included.
    w.Bytes(IELayers_File_Magic, 13);
    w.I32(IELayers_File_Version);
    w.I32(CompressionFormat);
    w.I32(static_cast<std::int32_t>(chosen.size()));
    w.I32(bounds.width());
    w.I32(bounds.height());
    w.Str(Description);
    w.Bool(!ExcludeLayer0);
    QByteArray thumbnail;
    const int T = stack.Globals().ThumbnailSize;
    if (SaveThumbnail && !Thumbnail.isNull()) {
        // A thumbnail supplied by the caller is encoded at its own size, quality 80.
        thumbnail = EncodeJpeg(Thumbnail.convertToFormat(QImage::Format_RGB32), 80);
    } else if (SaveThumbnail && T >= 1) {
        QImage merged;
        // With no background and only one layer chosen, the thumbnail shows that layer alone;
        // otherwise the whole stack is flattened.
        if (ExcludeLayer0 && chosen.size() == 1)
            merged = RenderLayerContent(*chosen.front(), chosen.front()->IntWidth(), chosen.front()->IntHeight());
        else
            merged = MergeLayers(stack).Bitmap;
        // A picture under 5 pixels a side gets no thumbnail.
        if (merged.width() >= 5 && merged.height() >= 5) {
            QSize size = merged.size();
            // The shorter side is fitted to T: with T = 250, 600 × 1200 gives 250 × 500 and 4000 ×
            // 3000 gives 333 × 250.
            if (size.height() > size.width() && size.width() > T)
                size = QSize(T, std::max(1, static_cast<int>(Round(double(size.height()) * T / size.width()))));
            else if (size.height() > T)
                size = QSize(std::max(1, static_cast<int>(Round(double(size.width()) * T / size.height()))), T);
            // A quick reduction to a few times the thumbnail first: the fine filter then costs little.
            if (merged.width() > 4 * size.width() && merged.height() > 4 * size.height())
                merged = merged.scaled(4 * size.width(), 4 * size.height(), Qt::IgnoreAspectRatio,
                                       Qt::FastTransformation);
            thumbnail = EncodeJpeg(ResampleImage(merged, size.width(), size.height(), rfLanczos3)
                                       .convertToFormat(QImage::Format_RGB32),
                                   80);
        }
    }
    w.Bool(!thumbnail.isEmpty());
    if (!thumbnail.isEmpty()) {
        // The block size counts its own four bytes, which is how the loader skips it by seeking
        // from the field's start.
        w.I32(static_cast<std::int32_t>(4 + thumbnail.size()));
        w.Bytes(thumbnail.constData(), thumbnail.size());
    }
    auto flush = [&stream](const QByteArray& data) {
        // errno is cleared before the write and read at once after, so the message names this
        // write's failure.
        errno = 0;
        if (stream.write(data) != data.size()) {
            const int why = errno;
            throw EVantrelError(QStringLiteral("Could not write the layered file: ") + WriteErrorText(stream, why));
        }
    };
    flush(w.Data);
    // Record by record, so that a photo's pixels are not copied into one growing buffer.
    int i = 0;
    for (const TIELayer* l : chosen) {
        if (Progress)
            Progress(MulDiv(i + 1, 100, static_cast<int>(chosen.size()) + 1));
        ++i;
        TWriter record;
        QByteArray tail;
        // The record size counts its own four bytes, the fields and the tail written after them.
        record.I32(0); // the record size, patched below
        TIENCodec::WriteCommon(record, *l);
        TIENCodec::WriteKind(record, *l, CompressionFormat, false, tail);
        record.PatchI32(0, static_cast<std::int32_t>(record.Pos() + tail.size()));
        flush(record.Data);
        if (!tail.isEmpty())
            flush(tail);
    }
}

// Gives callers the same compressed raw block that image records store.
QByteArray CompressedRawBlock(const QImage& bitmap) { return CompressedRaw(bitmap); }

// Reads only the header, description and, when asked, the thumbnail, from a stream that must be at
// the file's start; layer records are never touched.
bool ReadIENInfo(QIODevice& stream, TIENParams& params, QImage* thumbnail) {
    if (!IETryIEN(stream))
        return false;
    // Only as much of the file as the headers and the thumbnail take, piece by piece: a copy may
    // hold a photo after them.
    auto piece = [&stream](qint64 size) {
        // No header piece may claim more than 256 MiB.
        if (size < 0 || size > 256 * 1024 * 1024)
            Corrupt();
        const QByteArray bytes = stream.read(size);
        if (bytes.size() != size)
            Corrupt();
        return bytes;
    };
    // Fixed-size fields go through plain buffers.
    auto fields = [&stream](char* buffer, qint64 size) {
        if (stream.read(buffer, size) != size)
            Corrupt();
    };
    char start[25];
    fields(start, 25);
    // Magic in bytes 0 to 12, then version, storage code and layer count as int32 at offsets 13,
    // 17 and 21.
    const int version = qFromLittleEndian<std::int32_t>(start + 13);
    params.IEN_Version = version;
    params.IEN_Compression = qFromLittleEndian<std::int32_t>(start + 17);
    params.IEN_LayerCount = qFromLittleEndian<std::int32_t>(start + 21);
    params.ContainsLayer0 = true;
    params.HasThumbnail = false;
    params.Width = params.Height = 0;
    params.IEN_Description.clear();
    if (thumbnail)
        *thumbnail = QImage();
    // Files before version 7000 have nothing more in their header.
    if (version <= 6999)
        return true;
    char sized[12];
    fields(sized, 12);
    params.Width = qFromLittleEndian<std::int32_t>(sized);
    params.Height = qFromLittleEndian<std::int32_t>(sized + 4);
    const std::int32_t chars = qFromLittleEndian<std::int32_t>(sized + 8);
    if (chars < 0)
        Corrupt();
    // Two bytes per description character, then the layer-0 flag (from version 8002) and the
    // thumbnail flag.
    const QByteArray rest = piece(qint64(chars) * 2 + (version > 8001 ? 2 : 1));
    TReader r(rest);
    QString description(chars, Qt::Uninitialized);
    for (int i = 0; i < chars; ++i)
        description[i] = QChar(qFromLittleEndian<quint16>(r.Take(2)));
    params.IEN_Description = description;
    if (version > 8001)
        params.ContainsLayer0 = r.Bool();
    params.HasThumbnail = r.Bool();
    // Thumbnails carry a size field from version 7003; older ones, and any not asked for, are left
    // unread.
    if (params.HasThumbnail && thumbnail && version > 7002) {
        char field[4];
        fields(field, 4);
        const std::int32_t blockSize = qFromLittleEndian<std::int32_t>(field);
        const QByteArray encoded = piece(qint64(blockSize) - 4);
        // Code 3 (JPEG) from IELayers_Thumbnail_Format on, code 8 (PNG) before, as the loader's
        // skip decodes them.
        const int code = version >= IELayers_Thumbnail_Format ? 3 : 8;
        const QSize declared = StoredImageSize(encoded, code);
        // A thumbnail is small; anything else is not decoded.
        if (declared.isValid() && static_cast<qint64>(declared.width()) * declared.height() <= 2048 * 2048)
            *thumbnail = DecodeStoredImage(encoded, code);
    }
    return true;
}

bool IETryIEN(QIODevice& stream) {
    // peek leaves the stream where it was, so a caller can try another format next.
    const QByteArray head = stream.peek(17);
    if (head.size() < 17 || std::memcmp(head.constData(), IELayers_File_Magic, 13) != 0)
        return false;
    // A header with a version of 0 or less is not taken as a layered file.
    return qFromLittleEndian<std::int32_t>(head.constData() + 13) > 0;
}

bool LayersLoadFromStream(TLayerStack& stack, QIODevice& stream, bool Append, const TIENProgress& Progress,
                          TIENParams* params, const TPictureHeaders& headersOnly) {
    if (Progress)
        Progress(0);
    QByteArray data;
    // A sequential stream has no size to read ahead with; its rest is read whole.
    if (stream.isSequential()) {
        data = stream.readAll();
    } else {
        // Read into huge pages: a photo's file touched 4 KiB at a time costs more than reading it.
        data = NewLargeBytes(std::max<qint64>(0, stream.size() - stream.pos()));
        const qint64 read = stream.read(data.data(), data.size());
        data.truncate(std::max<qint64>(0, read));
        // Whatever was appended after the size was taken is read too.
        data += stream.readAll(); // grown meanwhile
    }
    TReader r(data);
    // Every bitmap of the file counts against one document budget, checked before it is made.
    PixelBudget::TAccount account;
    TPendingList pending;
    QSize layer0; // described
    // Wraps the caller's describe callback to keep layer 0's size for params when the file has no
    // size in its header.
    const TPictureHeaders describe = [&](const TIEImageLayer& layer, QSize size, bool alpha) {
        if (&layer == stack.Layers(0))
            layer0 = size;
        headersOnly(layer, size, alpha);
    };
    if (headersOnly)
        pending.Describe = &describe;
    // The deferral request is taken for this file and cleared, so a nested load does not see it.
    pending.Defer = std::exchange(gDeferRequest, nullptr); // for this file only
    // Restores the thread's account and pending list on every return and throw, including the
    // early false returns.
    const struct TScope {
        PixelBudget::TAccount* previous;
        TPendingList* previousPending;
        ~TScope() {
            gAccount = previous;
            gPending = previousPending;
        }
    } scope{std::exchange(gAccount, &account), std::exchange(gPending, &pending)};
    // 25 bytes is the fixed header: magic, version, code and count.
    if (data.size() < 25 || std::memcmp(data.constData(), IELayers_File_Magic, 13) != 0)
        return false;
    r.Take(13);
    const int version = r.I32();
    const int compression = r.I32();
    const int count = r.I32();
    int width = 0, height = 0;
    QString description;
    bool containsLayer0 = true, thumbnail = false;
    if (version > 6999) {
        width = r.I32();
        height = r.I32();
        description = r.Str();
        if (version > 8001)
            containsLayer0 = r.Bool();
        thumbnail = r.Bool();
        if (thumbnail) {
            if (version > 7002) {
                const qint64 at = r.Pos();
                const std::int32_t size = r.I32();
                r.Seek(at + size);
            } else {
                // No size field: the picture must be decoded to be skipped.
                QByteArray rest = data.mid(r.Pos());
                QBuffer buffer(&rest);
                buffer.open(QIODevice::ReadOnly);
                QImageReader reader(&buffer, version >= IELayers_Thumbnail_Format ? "JPEG" : "PNG");
                if (reader.read().isNull())
                    Corrupt();
                r.Seek(r.Pos() + buffer.pos());
            }
        }
    }
    if (version <= 0)
        return false;
    // Each record takes at least 8 bytes, so 80 remaining bytes allow at most 11 records.
    if (count < 0 || count > r.Remaining() / 8 + 1)
        Corrupt();

    // New image layers get their pixels from the record: no picture-sized blank meanwhile.
    const QImage cPlaceholder(1, 1, QImage::Format_RGB32);
    // Without Append every layer but the background is removed; the first record then goes into
    // layer 0.
    if (!Append)
        while (stack.LayersCount() > 1)
            stack.LayersRemove(stack.LayersCount() - 1);

    for (int i = 0; i < count; ++i) {
        if (Progress)
            Progress(MulDiv(i + 1, 50, count + 1)); // the pictures take the other half
        // Legacy files hold only image layers; the first record fills the background when not
        // appending.
        if (version <= 6399) {
            TIEImageLayer* target = nullptr;
            if (!Append && i == 0)
                target = static_cast<TIEImageLayer*>(stack.Layers(0));
            else
                target = static_cast<TIEImageLayer*>(stack.AppendForReading(ielkImage, cPlaceholder));
            TIENCodec::ReadLegacyRecord(r, *target, version, compression);
            continue;
        }
        // Peek at the kind: size, version, kind.
        const qint64 start = r.Pos();
        r.I32();
        r.I32();
        const int kind = r.I32();
        r.Seek(start);
        TIELayer* target = nullptr;
        // The background is reused for the first record and must be an image layer.
        if (!Append && i == 0 && containsLayer0) {
            if (kind != ielkImage)
                Corrupt();
            target = stack.Layers(0);
        } else {
            // Any other record may be any known kind; out-of-range kinds are corruption.
            if (kind < 0 || kind >= cLayerKindCount)
                Corrupt();
            target = stack.AppendForReading(kind, cPlaceholder);
        }
        TIENCodec::ReadRecord(r, *target);
    }
    // Every record is read and every declared size charged before any picture is decoded.
    TIENCodec::FinishPending(pending, Progress);
    if (!Append)
        stack.SetLayersCurrent(0);
    // Every layer gets a new change count, since its fields bypassed the setters, and is marked
    // unmodified.
    for (int i = 0; i < stack.LayersCount(); ++i) {
        TIENCodec::Touch(*stack.Layers(i));
        stack.Layers(i)->SetModified(false);
    }
    // The next Update raises ImageChange once for the whole load.
    stack.MarkLayerChange();
    if (params) {
        params->IEN_Compression = compression;
        params->IEN_Version = version;
        params->IEN_LayerCount = count;
        params->IEN_Description = description;
        // Files before version 7000 carry no picture size: layer 0's bitmap, or its described
        // size, gives it.
        if (version < 7000) {
            const auto* l0 = static_cast<const TIEImageLayer*>(stack.Layers(0));
            width = headersOnly ? layer0.width() : l0->Bitmap().width();
            height = headersOnly ? layer0.height() : l0->Bitmap().height();
        }
        params->Width = width;
        params->Height = height;
        params->ImageCount = 1;
        params->ContainsLayer0 = containsLayer0;
        params->HasThumbnail = thumbnail;
        params->Aborted = false;
    }
    return true;
}

bool SaveToFileIEN(const TLayerStack& stack, const QString& FileName, bool SelectedOnly, TIENParams& params,
                   const TIENProgress& Progress) {
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // save leaves the old file untouched.
    QSaveFile file(FileName);
    if (!WriteIEN(stack, file, SelectedOnly, params, Progress))
        return false;
    errno = 0;
    if (!file.commit()) {
        const int why = errno;
        params.Aborted = true;
        params.ErrorText = QStringLiteral("Could not write \"%1\". %2").arg(FileName, WriteErrorText(file, why));
        return false;
    }
    return true;
}

bool WriteIEN(const TLayerStack& stack, QSaveFile& file, bool SelectedOnly, TIENParams& params,
              const TIENProgress& Progress) {
    // Stays true until the write has fully succeeded.
    params.Aborted = true;
    params.ErrorText.clear();
    const QString name = file.fileName();
    // An already opened file is written as it is.
    if (!file.isOpen() && !file.open(QIODevice::WriteOnly)) {
        params.ErrorText = QStringLiteral("Cannot create file \"%1\". %2").arg(name, file.errorString());
        return false;
    }
    try {
        // A requested version below the minimum writes the current one.
        const int version = params.IEN_SaveAsVersion >= Minimum_IELayers_File_Version ? params.IEN_SaveAsVersion
                                                                                      : IELayers_File_Version;
        // The background is excluded when IEN_StoreBackground is off; a thumbnail is always
        // requested.
        LayersSaveToStream(stack, file, params.IEN_Compression, SelectedOnly, !params.IEN_StoreBackground, false, true,
                           Progress, version, params.IEN_Description);
        // Buffered bytes reach the disk here, so a full disk shows now and not at the rename.
        errno = 0;
        if (!file.flush()) {
            const int why = errno;
            throw EVantrelError(QStringLiteral("Could not write the layered file: ") + WriteErrorText(file, why));
        }
    } catch (const std::exception& e) {
        // Cancelling makes a later commit fail, so the target is never replaced with a partial
        // file.
        file.cancelWriting();
        params.ErrorText = QStringLiteral("\"%1\": %2").arg(name, QString::fromUtf8(e.what()));
        return false; // the aborted flag stays set; the old file is untouched
    }
    params.Aborted = false;
    return true;
}

bool LoadFromFileIENDeferring(TLayerStack& stack, const QString& FileName, TIENParams& params, qint64 minPixels,
                              std::vector<TDeferredPicture>& deferred) {
    // Of a background, only a photo (a JPEG); of the other layers, PNG pictures.
    const auto wants = [&stack](const TIEImageLayer& layer, int code) {
        // Of the background only code 3 pictures are deferred, of the other layers only code 8
        // ones.
        return code == (&layer == stack.Layers(0) ? 3 : 8);
    };
    TDeferRequest request{minPixels, wants, &deferred};
    // Passed through a thread-local because LoadFromFileIEN carries no such parameter;
    // LayersLoadFromStream takes and clears it, the scope guard clears it on every exit.
    gDeferRequest = &request;
    const auto clear = qScopeGuard([] { gDeferRequest = nullptr; });
    const bool loaded = LoadFromFileIEN(stack, FileName, false, params);
    // On failure the list is emptied, so no partial deferral reaches the caller.
    if (!loaded)
        deferred.clear();
    return loaded;
}

void DecodeDeferred(const TDeferredPicture& picture) {
    TPendingPicture p(picture.Layer, picture.Data, picture.Code, false);
    // The declared size was charged during the load; DecodePending charges again only if the
    // decoded size differs.
    p.Declared = picture.Size;
    TIENCodec::Finish(p, TIENCodec::DecodePendingFormat(p));
}

bool LoadFromFileIEN(TLayerStack& stack, const QString& FileName, bool Append, TIENParams& params,
                     const TIENProgress& Progress) {
    QFile file(FileName);
    // A file that cannot be opened throws rather than returning false.
    if (!file.open(QIODevice::ReadOnly))
        throw EVantrelError(QStringLiteral("Cannot open file \"%1\". %2").arg(FileName, file.errorString()));
    return LayersLoadFromStream(stack, file, Append, Progress, &params);
}

// Unlike ReadIENInfo, returns false on any damage instead of throwing.
bool ReadHeaderIEN(const QString& FileName, TIENParams& params) {
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // 25 fixed bytes plus width, height and description length.
    const QByteArray head = file.read(25 + 12);
    if (head.size() < 25 || std::memcmp(head.constData(), IELayers_File_Magic, 13) != 0)
        return false;
    TReader r(head);
    r.Take(13);
    const int version = r.I32();
    const int compression = r.I32();
    const int count = r.I32();
    if (version <= 0)
        return false;
    QString description;
    int width = 0, height = 0;
    if (version > 6999) {
        if (head.size() < 37)
            return false;
        width = r.I32();
        height = r.I32();
        const std::int32_t n = r.I32();
        // A description of more than a million characters is no header worth reading here.
        if (n < 0 || n > (1 << 20) || static_cast<qint64>(n) * 2 > file.size() - file.pos())
            return false;
        const QByteArray text = file.read(static_cast<qint64>(n) * 2);
        if (text.size() != static_cast<qint64>(n) * 2)
            return false;
        description.resize(n);
        for (int i = 0; i < n; ++i)
            description[i] = QChar(qFromLittleEndian<quint16>(text.constData() + 2 * i));
    }
    params.IEN_Version = version;
    params.IEN_Compression = compression;
    params.IEN_LayerCount = count;
    params.Width = width;
    params.Height = height;
    params.IEN_Description = description;
    return true;
}
