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
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <cstring>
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
TRun RunLimited(const QStringList& args) {
    QProcess p;
    if (!cSanitized)
        p.setChildProcessModifier([] {
            const rlimit limit{3ull << 30, 3ull << 30};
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

// A Photoshop file of a 4 x 4 picture with layers that declare large rectangles and hold no pixels.
QByteArray PsdWithEmptyLayers(int layers, int side) {
    QByteArray d;
    auto u16 = [&](quint16 v) { d.append(char(v >> 8)).append(char(v)); };
    auto u32 = [&](quint32 v) { u16(quint16(v >> 16)), u16(quint16(v)); };
    d += "8BPS";
    u16(1);
    d += QByteArray(6, '\0');
    u16(3), u32(4), u32(4), u16(8), u16(3);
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
