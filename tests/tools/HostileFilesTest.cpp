// Crafted files with extreme numbers, run through the command-line tool under an address-space
// limit: each ends in a clean one-line error or a sane picture, quickly and without gigabytes.
#include "Errors.h"
#include "ImageIO.h"
#include "LayerStack.h"
#include "LayeredFile.h"
#include "PixelBudget.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QImageWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <limits>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool cSanitized = true; // the sanitizer reserves terabytes of address space itself
#else
constexpr bool cSanitized = false;
#endif

struct TRun {
    bool finished = false;
    int code = -1;
    QString err;
};

// The tool with at most 3 GiB of address space: a file that makes it take more fails here.
TRun RunLimited(const QStringList& args, rlim_t bytes = 3ull << 30) {
    QProcess p;
    if (!cSanitized)
        p.setChildProcessModifier([bytes] {
            const rlimit limit{bytes, bytes};
            setrlimit(RLIMIT_AS, &limit);
        });
    p.start(IENTOOL_PATH, args);
    TRun run;
    run.finished = p.waitForFinished(60000);
    if (!run.finished)
        p.kill();
    run.code = p.exitCode();
    run.err = QString::fromUtf8(p.readAllStandardError());
    return run;
}

void WriteFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// A layered file of a small photo and a rectangle, with one field of the rectangle's record set.
QByteArray LayeredWith(int field, const QByteArray& value) {
    TLayerStack stack;
    stack.Globals().ThumbnailSize = 0;
    QImage photo(40, 30, QImage::Format_RGB32);
    photo.fill(QColor(10, 120, 200));
    static_cast<TIEImageLayer*>(stack.Layers(0))->SetBitmap(photo);
    stack.LayersAdd(iesRectangle, 5, 5, 20, 10);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    LayersSaveToStream(stack, buffer, -1, false, false, false, false);
    const int second = 39 + qFromLittleEndian<std::int32_t>(data.constData() + 39);
    data.replace(second + field, value.size(), value);
    return data;
}

QByteArray I32(std::int32_t v) {
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}
QByteArray F64(double v) {
    QByteArray b(8, '\0');
    std::memcpy(b.data(), &v, 8);
    return b;
}

// A PNG whose header declares a size, with a few bytes of picture.
QByteArray PngDeclaring(quint32 width, quint32 height) {
    auto chunk = [](const char* type, const QByteArray& body) {
        QByteArray c(4, '\0');
        qToBigEndian<quint32>(static_cast<quint32>(body.size()), c.data());
        c += QByteArray(type, 4) + body;
        QByteArray crc(4, '\0');
        const QByteArray covered = QByteArray(type, 4) + body;
        qToBigEndian<quint32>(static_cast<quint32>(crc32(0, reinterpret_cast<const Bytef*>(covered.constData()),
                                                         static_cast<uInt>(covered.size()))),
                              crc.data());
        return c + crc;
    };
    QByteArray ihdr(13, '\0');
    qToBigEndian<quint32>(width, ihdr.data());
    qToBigEndian<quint32>(height, ihdr.data() + 4);
    ihdr[8] = 8; // depth
    ihdr[9] = 2; // RGB
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", QByteArray("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) +
           chunk("IEND", {});
}

// Big-endian writers into a Photoshop file, which starts with its header: RGB of width x height.
struct TPsdWriter {
    QByteArray d;
    TPsdWriter(quint32 width, quint32 height, quint16 depth) {
        d += "8BPS";
        u16(1);
        d += QByteArray(6, '\0');
        u16(3), u32(height), u32(width), u16(depth), u16(3);
    }
    void u16(quint16 v) { d.append(char(v >> 8)).append(char(v)); }
    void u32(quint32 v) { u16(quint16(v >> 16)), u16(quint16(v)); }
};

// A Photoshop file of a 4 x 4 picture with layers that declare large rectangles and hold no pixels.
QByteArray PsdWithEmptyLayers(int layers, int side) {
    TPsdWriter psd(4, 4, 8);
    QByteArray& d = psd.d;
    auto u16 = [&](quint16 v) { psd.u16(v); };
    auto u32 = [&](quint32 v) { psd.u32(v); };
    u32(0), u32(0); // colour mode data, resources
    QByteArray info;
    std::swap(d, info);
    u16(static_cast<quint16>(layers));
    for (int i = 0; i < layers; ++i) {
        u32(0), u32(0), u32(static_cast<quint32>(side)), u32(static_cast<quint32>(side));
        u16(3);
        for (int c = 0; c < 3; ++c)
            u16(static_cast<quint16>(c)), u32(0);
        d += "8BIMnorm";
        d.append(char(255)).append('\0').append('\0').append('\0');
        u32(12), u32(0), u32(0), u32(0); // extra: no mask, no ranges, empty name
    }
    std::swap(d, info);
    u32(static_cast<quint32>(info.size() + 8));
    u32(static_cast<quint32>(info.size()));
    d += info;
    u32(0); // global mask
    u16(0); // raw merged picture
    d += QByteArray(3 * 16, '\x40');
    return d;
}

// A layered file of a 400 x 300 photo and the layers `add` puts on it; the record of the last layer
// is repeated until the file holds `copies` of it (a file of many layers, made in a moment).
QByteArray LayeredWithCopies(const std::function<void(TLayerStack&)>& add, int copies = 1) {
    TLayerStack stack;
    stack.Globals().ThumbnailSize = 0;
    QImage photo(400, 300, QImage::Format_RGB32);
    photo.fill(QColor(10, 120, 200));
    static_cast<TIEImageLayer*>(stack.Layers(0))->SetBitmap(photo);
    add(stack);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    LayersSaveToStream(stack, buffer, -1, false, false, false, false);
    if (copies > 1) {
        qsizetype last = 39;
        for (int i = 0; i < stack.LayersCount() - 1; ++i)
            last += qFromLittleEndian<std::int32_t>(data.constData() + last);
        const QByteArray record = data.mid(last);
        data.reserve(data.size() + record.size() * (copies - 1));
        for (int i = 1; i < copies; ++i)
            data += record;
        qToLittleEndian<std::int32_t>(stack.LayersCount() - 1 + copies, data.data() + 21);
    }
    return data;
}

TIETextLayer* AddText(TLayerStack& stack, const QString& text, TIETextOverflow overflow, int fontSize = 14,
                      bool wrap = false) {
    auto* t = static_cast<TIETextLayer*>(stack.Layers(stack.LayersAdd(ielkText, 10, 10, 200, 100)));
    t->SetAutoSize(false);
    TIEFont font = t->Font();
    font.Size = fontSize;
    t->SetFont(font);
    t->SetWordWrap(wrap);
    t->SetTextOverflow(overflow);
    t->SetText(text);
    return t;
}

// A progressive JPEG whose last scan is repeated until the file holds `scans` scans.
QByteArray JpegWithScans(int scans) {
    QImage picture(256, 256, QImage::Format_RGB32);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            picture.setPixel(x, y, qRgb(x, y, (x * y) & 255));
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    writer.write(picture);
    const qsizetype lastScan = data.lastIndexOf(QByteArray("\xFF\xDA", 2));
    const qsizetype end = data.lastIndexOf(QByteArray("\xFF\xD9", 2));
    const QByteArray scan = data.mid(lastScan, end - lastScan);
    QByteArray out = data.left(end);
    const int have = static_cast<int>(data.count(QByteArray("\xFF\xDA", 2)));
    out.reserve(out.size() + scan.size() * (scans - have) + 2);
    for (int i = have; i < scans; ++i)
        out += scan;
    return out + QByteArray("\xFF\xD9", 2);
}

// A TIFF of side x side pixels at 16 bits a sample, RGB: every strip of 64 rows is the same small
// compressed block, so the file stays tiny while the decoded picture is large.
QByteArray DeepTiff(quint32 side) {
    const quint32 rows = 64, strips = (side + rows - 1) / rows;
    const QByteArray raw(static_cast<qsizetype>(side) * rows * 6, '\x40');
    QByteArray packed(static_cast<qsizetype>(compressBound(static_cast<uLong>(raw.size()))), '\0');
    uLongf packedSize = static_cast<uLongf>(packed.size());
    compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.constData()),
             static_cast<uLong>(raw.size()));
    packed.truncate(static_cast<qsizetype>(packedSize));
    QByteArray f("II*\0", 4);
    auto u16 = [&f](quint16 v) { f.append(reinterpret_cast<const char*>(&v), 2); };
    auto u32 = [&f](quint32 v) { f.append(reinterpret_cast<const char*>(&v), 4); };
    const quint32 entries = 10, ifd = 8, extra = ifd + 2 + entries * 12 + 4;
    const quint32 bits = extra, offsets = bits + 6, counts = offsets + 4 * strips, data = counts + 4 * strips;
    u32(ifd);
    u16(entries);
    auto entry = [&](quint16 tag, quint16 type, quint32 count, quint32 value) {
        u16(tag), u16(type), u32(count), u32(value);
    };
    entry(256, 4, 1, side);
    entry(257, 4, 1, side);
    entry(258, 3, 3, bits);
    entry(259, 3, 1, 8); // deflate
    entry(262, 3, 1, 2); // RGB
    entry(273, 4, strips, offsets);
    entry(277, 3, 1, 3);
    entry(278, 4, 1, rows);
    entry(279, 4, strips, counts);
    entry(284, 3, 1, 1);
    u32(0);
    u16(16), u16(16), u16(16);
    for (quint32 i = 0; i < strips; ++i)
        u32(data);
    for (quint32 i = 0; i < strips; ++i)
        u32(static_cast<quint32>(packed.size()));
    return f + packed;
}

// A layered file whose image layers each hold a raw picture of side x side (a compressed block of
// about a megabyte at 16384: the rows are zeros). Made from a saved file of small layers, whose
// blocks are found by their zlib header and swapped for the large one.
QByteArray LayeredWithHugeRawLayers(int layers, int side = 16384) {
    TLayerStack stack;
    stack.Globals().ThumbnailSize = 0;
    QImage small(4, 4, QImage::Format_RGB32);
    small.fill(Qt::red);
    static_cast<TIEImageLayer*>(stack.Layers(0))->SetBitmap(small);
    for (int i = 1; i < layers; ++i)
        stack.LayersAddBitmap(small, 0, 0);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    LayersSaveToStream(stack, buffer, IEN_Native_Compressed, false, false, false, false);

    const int row = side * 3;
    QByteArray head("TIEBITMAPRAW", 12);
    head += I32(13610) + I32(0) + I32(side) + I32(side) + QByteArray(1, '\5') + QByteArray(1, '\1') + I32(0) +
            F64(0) + F64(0) + QByteArray(12, '\0') + QByteArray(1, '\0') + I32(0) + I32(32);
    z_stream z{};
    deflateInit(&z, Z_BEST_SPEED);
    QByteArray block(4 << 20, Qt::Uninitialized);
    const QByteArray zeros(1 << 20, '\0');
    qsizetype out = 0;
    auto feed = [&](const QByteArray& in, int flush) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
        z.avail_in = static_cast<uInt>(in.size());
        do {
            if (block.size() - out < (1 << 16))
                block.resize(block.size() * 2);
            z.next_out = reinterpret_cast<Bytef*>(block.data() + out);
            z.avail_out = static_cast<uInt>(block.size() - out);
            deflate(&z, flush);
            out = block.size() - z.avail_out;
        } while (z.avail_in > 0 || (flush == Z_FINISH && z.avail_out == 0));
    };
    feed(head, Z_NO_FLUSH);
    for (qint64 left = qint64(row) * side; left > 0; left -= zeros.size())
        feed(zeros.left(static_cast<qsizetype>(std::min<qint64>(left, zeros.size()))), Z_NO_FLUSH);
    feed(QByteArray(1, '\0'), Z_FINISH); // no alpha
    deflateEnd(&z);
    block.truncate(out);

    QByteArray result = data.left(39);
    qsizetype at = 39;
    for (int i = 0; i < layers; ++i) {
        const qint32 size = qFromLittleEndian<std::int32_t>(data.constData() + at);
        QByteArray record = data.mid(at, size);
        // The small block: a zlib header after its length that inflates whole (the same two bytes
        // can turn up by chance in the layer's random identifier).
        qsizetype zlib = -1;
        qint32 oldLength = 0;
        for (qsizetype from = 4; zlib < 0; ++from) {
            from = record.indexOf(QByteArray("\x78\x9c", 2), from);
            if (from < 0)
                break;
            const qint32 length = qFromLittleEndian<std::int32_t>(record.constData() + from - 4);
            QByteArray inflated(1 << 16, '\0');
            uLongf inflatedSize = static_cast<uLongf>(inflated.size());
            if (length > 0 && from + length <= record.size() &&
                uncompress(reinterpret_cast<Bytef*>(inflated.data()), &inflatedSize,
                           reinterpret_cast<const Bytef*>(record.constData() + from), static_cast<uLong>(length)) == Z_OK)
                zlib = from, oldLength = length;
        }
        if (zlib < 0)
            return {};
        record.replace(zlib - 4, 4 + oldLength, I32(static_cast<std::int32_t>(block.size())) + block);
        qToLittleEndian<std::int32_t>(static_cast<std::int32_t>(record.size()), record.data());
        result += record;
        at += size;
    }
    return result;
}

// A Photoshop picture of side x side, RGB at depth (32 unless given) bits a sample, all zeros,
// run-length coded.
QByteArray DeepPsd(int side, int depth = 32) {
    TPsdWriter psd(static_cast<quint32>(side), static_cast<quint32>(side), static_cast<quint16>(depth));
    psd.u32(0), psd.u32(0), psd.u32(0); // colour mode data, resources, layers
    psd.u16(1);                         // run-length coded
    const QByteArray row = QByteArray("\x81\x00", 2).repeated(side * depth / 8 / 128);
    for (int i = 0; i < 3 * side; ++i)
        psd.u16(static_cast<quint16>(row.size()));
    return psd.d + row.repeated(3 * side);
}

} // namespace

TEST(HostileFiles, EndInACleanErrorOrASanePicture) {
    QTemporaryDir dir;
    struct TCase {
        const char* Name;
        QString File;
        QByteArray Data;
        bool Opens; // a sane picture comes out; otherwise a clean error
    };
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<TCase> cases = {
        {"transparency below 0 is clamped", "t.ien", LayeredWith(39, I32(-5)), true},
        {"transparency far above 255 is clamped", "t2.ien", LayeredWith(39, I32(1 << 30)), true},
        {"feathering near the integer maximum", "f.ien", LayeredWith(130, I32(0x7FFFFFF0)), false},
        {"a negative feathering is none", "f2.ien", LayeredWith(130, I32(-7)), true},
        {"a huge rotation", "r1.ien", LayeredWith(105, F64(1e15)), false},
        {"the largest rotation", "r2.ien", LayeredWith(105, F64(1e308)), false},
        {"an infinite rotation", "r3.ien", LayeredWith(105, F64(inf)), false},
        {"a rotation that is no number", "r4.ien", LayeredWith(105, F64(nan)), false},
        {"opacity that is no number", "o.ien", LayeredWith(43, F64(nan)), false},
        {"a width of 100 000", "w.ien", LayeredWith(28, I32(100000) + I32(100000)), false},
        {"a negative width", "w2.ien", LayeredWith(28, I32(-50)), false},
        {"a position far outside", "p.ien", LayeredWith(59, I32(200000) + I32(200000)), false},
        {"a shadow radius of a million", "s.ien", LayeredWith(170, QByteArray(1, '\1') + F64(1e6)), false},
        {"shadow offsets of 100 000", "s2.ien",
         LayeredWith(170, QByteArray(1, '\1') + F64(3) + F64(100000) + F64(100000)), false},
        {"a picture declaring 30 000 x 30 000", "big.png", PngDeclaring(30000, 30000), false},
        {"a picture declaring 2^31 - 1 a side", "huge.png", PngDeclaring(0x7FFFFFFF, 0x7FFFFFFF), false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = dir.filePath(c.File);
        WriteFile(path, c.Data);
        const QString out = dir.filePath(QStringLiteral("out-%1.png").arg(c.File));
        const bool layered = c.File.endsWith(".ien");
        QElapsedTimer timer;
        timer.start();
        const TRun run = layered ? RunLimited({"flatten", path, out}) : RunLimited({"new", path, dir.filePath("n.ien")});
        ASSERT_TRUE(run.finished);
        EXPECT_LT(timer.elapsed(), 30000);
        if (c.Opens) {
            EXPECT_EQ(run.code, 0) << run.err.toStdString();
            if (layered) {
                EXPECT_EQ(QImage(out).size(), QSize(40, 30));
            }
        } else {
            EXPECT_EQ(run.code, 1);
            EXPECT_TRUE(run.err.startsWith("ientool: ")) << run.err.toStdString();
            EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString(); // one line, no codec chatter
        }
    }
}

TEST(HostileFiles, OneBudgetForADocument) {
    PixelBudget::TAccount account;
    account.Take(16384, 16384); // two pictures of the largest size
    account.Take(16384, 16384);
    EXPECT_THROW(account.Take(1, 1), EVantrelError); // the document is full
    PixelBudget::TAccount other;
    EXPECT_THROW(other.Take(PixelBudget::cMaxSide + 1, 1), EVantrelError);
    EXPECT_THROW(other.Take(20000, 20000), EVantrelError);
    EXPECT_EQ(other.Used(), 0);
}

TEST(HostileFiles, TurnsOfAnyCountNormaliseAtOnce) {
    TLayerStack stack;
    TIELayer* l = stack.Layers(stack.LayersAdd(iesRectangle, 0, 0, 10, 10));
    const struct {
        double Set, Reads;
    } rows[] = {{720, 0}, {450, 90}, {-400, 320}, {1e9 + 30, std::fmod(1e9 + 30, 360.0)}, {370.5, 10.5}, {-720.5, 359.5}};
    for (const auto& r : rows) {
        l->SetRotate(0);
        l->SetRotate(r.Set);
        EXPECT_NEAR(l->Rotate(), r.Reads, 1e-6) << r.Set;
    }
    l->SetRotate(std::numeric_limits<double>::infinity()); // ignored
    EXPECT_NEAR(l->Rotate(), 359.5, 1e-6);
}

TEST(HostileFiles, PhotoshopLayersWithoutPixelsGetNoPicture) {
    QTemporaryDir dir;
    struct TCase {
        const char* Name;
        int Layers, Side;
        bool Opens;
    };
    for (const TCase& c : {TCase{"twelve empty layers of 16 000 pixels a side", 12, 16000, true},
                           TCase{"layers larger than a picture may be", 2, 30000, false}}) {
        SCOPED_TRACE(c.Name);
        const QString path = dir.filePath("layers.psd");
        WriteFile(path, PsdWithEmptyLayers(c.Layers, c.Side));
        TImageIO io;
        io.Params.PSD_LoadLayers = true;
        TLayerStack stack;
        ASSERT_EQ(io.LoadFromFile(stack, path), c.Opens) << io.LastError().toStdString();
        if (!c.Opens) {
            EXPECT_TRUE(io.LastError().contains("Photoshop")) << io.LastError().toStdString();
            continue;
        }
        ASSERT_EQ(stack.LayersCount(), 1 + c.Layers);
        for (int i = 1; i < stack.LayersCount(); ++i)
            EXPECT_LE(static_cast<TIEImageLayer*>(stack.Layers(i))->Bitmap().width(), 1);
    }
}

// Small files whose work once grew faster than their size: each ends within seconds, with a picture
// or a clean error, whatever the number of points, layers, characters or scans.
TEST(HostileFiles, SmallFilesEndWithinSeconds) {
    QTemporaryDir dir;
    const auto polyline = [](int points) {
        return [points](TLayerStack& s) {
            auto* p = static_cast<TIEPolylineLayer*>(s.Layers(s.LayersAdd(ielkPolyline, 0, 0, 400, 300)));
            QVector<QPointF> v;
            v.reserve(points);
            for (int i = 0; i < points; ++i)
                v.append(QPointF(i % 400, (i / 400) % 2 ? 299 - (i % 300) : i % 300));
            p->SetPoints(v);
        };
    };
    QString manyLines, longLine(1 << 20, QLatin1Char('w')), lone;
    for (int i = 0; i < 10000; ++i)
        manyLines += QStringLiteral("line %1\r\n").arg(i);
    for (int i = 0; i < 20000; ++i)
        lone += QString(QChar(0xD800 + i % 1024)) + QLatin1Char(i % 7 ? 'a' : ' ');
    struct TCase {
        const char* Name;
        QString File, Command;
        QByteArray Data;
        bool Opens;
    };
    const std::vector<TCase> cases = {
        {"a polyline of a million points", "poly.ien", "flatten", LayeredWithCopies(polyline(1000000)), true},
        {"a star 100 000 pixels high", "star.ien", "flatten",
         LayeredWithCopies([](TLayerStack& s) { s.LayersAdd(iesStar5, 0, 0, 60, 100000); }), true},
        // Into a JPEG: the fill is what is timed, not the compression of a 200-megapixel PNG.
        {"a star of 4000 x 60 000 pixels", "widestar.ien", "flatten.jpg",
         LayeredWithCopies([](TLayerStack& s) { s.LayersAdd(iesStar5, 0, 0, 4000, 60000); }), true},
        {"100 000 rectangles", "shapes.ien", "info",
         LayeredWithCopies([](TLayerStack& s) { s.LayersAdd(iesRectangle, 5, 5, 20, 10); }, 100000), true},
        {"100 000 texts", "texts.ien", "info",
         LayeredWithCopies([](TLayerStack& s) { AddText(s, "note", ieoTruncate); }, 100000), true},
        {"a text of 10 000 lines", "lines.ien", "flatten",
         LayeredWithCopies([&](TLayerStack& s) { AddText(s, manyLines, ieoTruncate); }), true},
        {"a text of 20 000 characters shrunk to fit", "shrink.ien", "flatten",
         LayeredWithCopies([&](TLayerStack& s) { AddText(s, longLine.left(20000), ieoShrink); }), true},
        {"a text of 10 000 lines wrapped", "wlines.ien", "flatten",
         LayeredWithCopies([&](TLayerStack& s) { AddText(s, manyLines, ieoTruncate, 14, true); }), true},
        {"one line of a million characters cut short", "long.ien", "flatten",
         LayeredWithCopies([&](TLayerStack& s) { AddText(s, longLine, ieoTruncate); }), true},
        {"one line of a million characters wrapped", "wlong.ien", "flatten",
         LayeredWithCopies([&](TLayerStack& s) { AddText(s, longLine, ieoTruncate, 14, true); }), true},
        {"lone surrogates", "lone.ien", "flatten",
         LayeredWithCopies([&](TLayerStack& s) { AddText(s, lone, ieoTruncate); }), true},
        {"shrink to fit from a font 65535 pixels high", "font.ien", "flatten",
         LayeredWithCopies([](TLayerStack& s) { AddText(s, "Fits", ieoShrink, 49151); }), true},
        {"a progressive JPEG of 20 000 scans", "scans.jpg", "new", JpegWithScans(20000), false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = dir.filePath(c.File);
        WriteFile(path, c.Data);
        QElapsedTimer timer;
        timer.start();
        // "flatten.jpg": flatten into a JPEG (a PNG otherwise).
        const QString command = c.Command.section('.', 0, 0), into = c.Command.section('.', 1);
        QStringList args{command, path};
        if (command != "info")
            args << dir.filePath(command == "new" ? "out.ien" : "out." + (into.isEmpty() ? QString("png") : into));
        const TRun run = RunLimited(args);
        EXPECT_TRUE(run.finished);
        // These took minutes, or were killed, before; the bound leaves room for a machine busy with
        // other tests (the slowest case takes 4 to 5 s alone, 14.6 s was seen under a parallel build).
        EXPECT_LT(timer.elapsed(), cSanitized ? 45000 : 20000);
        if (c.Opens) {
            EXPECT_EQ(run.code, 0) << run.err.toStdString();
        } else {
            EXPECT_EQ(run.code, 1);
            EXPECT_TRUE(run.err.startsWith("ientool: ")) << run.err.toStdString();
        }
    }
}

// The sizes every picture declares are counted before any is inflated: four layers of 256
// megapixels are refused at once, not after two of them took gigabytes.
TEST(HostileFiles, PicturesAreCountedBeforeAnyIsInflated) {
    QTemporaryDir dir;
    const QString path = dir.filePath("four.ien");
    WriteFile(path, LayeredWithHugeRawLayers(4));
    QElapsedTimer timer;
    timer.start();
    const TRun run = RunLimited({"info", path});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.err.contains("The document is too large")) << run.err.toStdString();
    EXPECT_LT(timer.elapsed(), cSanitized ? 20000 : 8000);
}

// A deep picture opens in little more than its 8-bit size (8192 x 8192 RGB: 256 MiB decoded): the
// rows of each channel of a Photoshop file, 8 or 32 bits a sample, go straight into the picture
// (whole deep channels, then 8-bit planes besides the picture, before); a 16-bit TIFF is read by libtiff as 8-bit (through 64-bit pixels before: 0.8 GB). A raw
// layer of the layered file is inflated and written a piece at a time (0.5 GB to read it before,
// 0.8 GB to save it again), and a look at the file decodes no picture at all.
TEST(HostileFiles, PicturesNearTheirSizeOpenAndSaveAsOneCopy) {
    if (cSanitized)
        GTEST_SKIP() << "no address-space limit under the sanitizer";
    QTemporaryDir dir;
    const QString psd = dir.filePath("deep.psd"), psd8 = dir.filePath("eight.psd"), tif = dir.filePath("deep.tif"),
                  ien = dir.filePath("raw.ien");
    WriteFile(psd, DeepPsd(8192));
    WriteFile(psd8, DeepPsd(8192, 8));
    WriteFile(tif, DeepTiff(8192));
    WriteFile(ien, LayeredWithHugeRawLayers(1, 8192));
    const struct {
        QStringList Args;
        rlim_t Limit;
    } cases[] = {{{"picture", psd}, 448ull << 20},
                 {{"picture", psd8}, 448ull << 20},
                 {{"picture", tif}, 700ull << 20},
                 // A look at the file reads the pictures' headers only: less room than the picture.
                 {{"info", ien}, 256ull << 20},
                 {{"resave", ien, dir.filePath("again.ien")}, 700ull << 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args.join(' ').toStdString());
        const TRun run = RunLimited(c.Args, c.Limit);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.code, 0) << run.err.toStdString();
    }
}
