// Files of older versions, built byte by byte from the version gates of the format.
#include "Errors.h"
#include "LayerStack.h"
#include "LayeredFile.h"

#include <QBuffer>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

// Builds a record field by field: each method appends one little-endian field to d and returns the
// builder, so writes chain in the exact order the loader reads them.
struct Bytes {
    QByteArray d;
    Bytes& i32(std::int32_t v) {
        char b[4];
        qToLittleEndian(v, b);
        d.append(b, 4);
        return *this;
    }
    Bytes& u8(int v) {
        d.append(static_cast<char>(v));
        return *this;
    }
    // Appends the eight bytes of the double as the host stores it.
    Bytes& f64(double v) {
        char b[8];
        std::memcpy(b, &v, 8);
        d.append(b, 8);
        return *this;
    }
    // A string is its UTF-16 unit count as int32 followed by each unit low byte first, so "old"
    // takes 4 + 3 × 2 = 10 bytes and an empty string is just four zero bytes.
    Bytes& str(const QString& s) {
        i32(static_cast<std::int32_t>(s.size()));
        for (QChar c : s) {
            u8(c.unicode() & 0xFF);
            u8(c.unicode() >> 8);
        }
        return *this;
    }
    Bytes& zero(int n) {
        d.append(n, '\0');
        return *this;
    }
};

// The common-part fields that the tests vary. The tests here write kind 0 for the background
// image, 1 for a shape, 2 for a line, 3 for a polyline, 4 for a text and 5 for an angle.
struct Common {
    int kind = 1;
    int width = 100, height = 50, x = 10, y = 20;
    double rotate = 0;
    int gradient = 8;   // legacy "none"
    int shadowOffset = 3;
};

// The common part of a record of version v (size patched by Finish).
Bytes Record(int v, const Common& c) {
    // Each `v > N` gate adds a field that only records newer than N hold, and the loader must take
    // the same branches. For v 9500 this means the second opacity double, the second byte after
    // the name, the flip byte, the tag, int32 shadow offsets and the inner-glow block, but none of
    // the fields gated at 9999 and above.
    Bytes b;
    // The leading 0 holds the place of the size until Finish. Then come the version, the kind, 16
    // zero bytes, the width and the height.
    b.i32(0).i32(v).i32(c.kind).zero(16).i32(c.width).i32(c.height);
    // The visible flag and two more flag bytes, then 255 and the opacity 1.0. The second 1.0, the
    // fill opacity, exists only after 8002.
    b.u8(1).u8(1).u8(1).i32(255).f64(1.0);
    if (v > 8002)
        b.f64(1.0);
    // The position, 16 zero bytes, three zero bytes, an empty user-data length, and then the name
    // "old" that the shape test expects.
    b.i32(c.x).i32(c.y).zero(16).u8(0).u8(0).u8(0).i32(0).str("old");
    if (v > 10099)
        b.str("");
    if (v > 9999)
        b.str("");
    b.u8(0);
    if (v > 8002)
        b.u8(0);
    b.u8(0).f64(c.rotate).f64(0.5).f64(0.5);
    // The flip byte exists only after 8999, so the 8500 line and the 8000 polyline records go
    // without it.
    if (v > 8999)
        b.u8(fdNone);
    b.i32(0).u8(0).i32(0).u8(0).u8(1).f64(0);
    if (v > 7000)
        b.i32(42);
    b.i32(0).i32(2).i32(0x0000FF).i32(0x1FFFFFFF).u8(c.gradient);
    // soft shadow
    b.u8(1).f64(2.0);
    // Shadow offsets are doubles only after 10100. Every record here is older, so they are int32
    // 3, which the shape reads back as OffsetX 3.
    if (v > 10100)
        b.f64(c.shadowOffset).f64(c.shadowOffset);
    else
        b.i32(c.shadowOffset).i32(c.shadowOffset);
    // The three colour bytes come back as RGBColor(0x10, 0x20, 0x30), so the shadow colour is
    // stored last component first.
    b.i32(80).u8(0x30).u8(0x20).u8(0x10);
    if (v > 9009) {
        b.u8(0).f64(3.0);
        if (v > 10100)
            b.f64(0).f64(0);
        else
            b.i32(0).i32(0);
        b.i32(0).u8(255).u8(255).u8(255);
    }
    if (v > 9999)
        b.i32(0).i32(0).u8(0).i32(255).i32(255).i32(0xFF).u8(0);
    if (v > 10100)
        b.u8(0).u8(0);
    // These gates start at 10310, and no record in this file reaches them.
    if (v > 11309)
        b.u8(0);
    else if (v >= 10310)
        b.u8(0xEE);
    if (v > 11449)
        b.f64(45000.5);
    return b;
}

// Overwrites the leading placeholder with the size of the whole record, so the count includes its
// own four bytes.
QByteArray Finish(Bytes b) {
    qToLittleEndian<std::int32_t>(static_cast<std::int32_t>(b.d.size()), b.d.data());
    return b.d;
}

// A raw 24-bit block of a w x h picture of one colour.
QByteArray RawBlock(int w, int h, QRgb colour, int version = 13610) {
    // The tag, version and layout fields come before the pixels. The reserved run is 16 bytes
    // below version 13610 and 12 bytes from it on, so the version argument decides the length of
    // the block.
    Bytes b;
    b.d.append("TIEBITMAPRAW", 12);
    b.i32(version).i32(0).i32(w).i32(h).u8(5).u8(1).i32(0).f64(0).f64(0).zero(version < 13610 ? 16 : 12).u8(0).i32(0).i32(32);
    // Each row is padded to a multiple of four bytes: width 3 gives 9 bytes, rounded up to 12, and
    // width 4 gives exactly 12.
    const int row = (w * 3 + 3) / 4 * 4;
    for (int y = 0; y < h; ++y) {
        QByteArray r(row, '\0');
        for (int x = 0; x < w; ++x) {
            r[3 * x] = static_cast<char>(qBlue(colour));
            r[3 * x + 1] = static_cast<char>(qGreen(colour));
            r[3 * x + 2] = static_cast<char>(qRed(colour));
        }
        b.d.append(r);
    }
    b.u8(0); // no alpha
    return b.d;
}

// The version, compression code and layer count always follow the 13-byte magic. The rest comes
// only above 6999, so a header of version 9 ends after 25 bytes, and LegacyImageRecords depends on
// that when it computes offsets.
QByteArray Header(int version, int compression, int count) {
    Bytes b;
    b.d.append(QByteArray::fromHex("494D414745454E4C4159455253"));
    b.i32(version).i32(compression).i32(count);
    if (version > 6999) {
        b.i32(0).i32(0).str("old file");
        if (version > 8001)
            b.u8(1);
        b.u8(0); // no thumbnail
    }
    return b.d;
}

// QBuffer needs a non-const QByteArray, hence the copy. Exceptions from the loader pass through to
// the tests that expect them.
bool Load(TLayerStack& stack, const QByteArray& data, TIENParams* params = nullptr) {
    QByteArray copy = data;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return LayersLoadFromStream(stack, buffer, false, {}, params);
}

// Kind 0 with zero size and position. After the common part come 24 zero bytes, the resample
// filter, one byte, the bitmap flag 1 and storage code -2, then a length-prefixed raw block of
// version 13000, which therefore has 16 reserved bytes.
QByteArray BackgroundRecord(int v) {
    Common c;
    c.kind = 0, c.width = 0, c.height = 0, c.x = 0, c.y = 0;
    Bytes b = Record(v, c);
    b.zero(24).u8(rfFastLinear).u8(0).u8(1).i32(-2);
    const QByteArray raw = RawBlock(3, 2, qRgb(10, 200, 30), 13000);
    b.i32(static_cast<std::int32_t>(raw.size()));
    b.d.append(raw);
    return Finish(b);
}

} // namespace

TEST(LayeredFileOldVersions, RecordsOfEarlierVersions) {
    QByteArray file = Header(9500, -2, 5);
    file += BackgroundRecord(9500);

    // A shape of 9500: legacy gradient 0 reads as the first direction, shadow offsets as int32.
    Common sc;
    sc.gradient = 0;
    Bytes shape = Record(9500, sc);
    shape.u8(iesStar5).i32(0); // no auto curving before 13100
    file += Finish(shape);

    // A line of 8500: no points, rebuilt as the diagonal of its rectangle.
    Common lc;
    // A rectangle from (10, 20) of 100 × 50, so the rebuilt points are (10, 20) and (110, 70).
    lc.kind = 2, lc.x = 10, lc.y = 20, lc.width = 100, lc.height = 50;
    Bytes line = Record(8500, lc);
    line.i32(0xFF0000).i32(3);                              // colour, width (no style before 12200)
    line.i32(0xFFFFFF);                                       // end-shape fill
    line.str("Arial").u8(1).i32(0).i32(-16).u8(0);            // label font
    line.str("").u8(2).u8(1).u8(4).u8(0).i32(20).u8(1).u8(0); // label..., shape size, start, end
    line.f64(0).u8(0);                                        // legacy double and byte (8500 > 7001)
    line.u8(1).u8(5);                                         // ruler flag and units (7004..10100)
    line.f64(0).f64(0).u8(0);                                 // label margins, overflow
    file += Finish(line);

    // A polyline of 8000: points in thousandths of the rectangle.
    Common pc;
    pc.kind = 3, pc.x = 100, pc.y = 200, pc.width = 50, pc.height = 20;
    Bytes poly = Record(8000, pc);
    // Thousandths scale the rectangle: (0, 0) maps to (100, 200), and (1000, 500) maps to (100 +
    // 50, 200 + 10) = (150, 210).
    poly.i32(2).i32(0).i32(0).i32(1000).i32(500).u8(1).u8(0); // 2 points, closed, auto size
    file += Finish(poly);

    // A text of 9000 with ruler bytes (8000..10100).
    Common tc;
    tc.kind = 4;
    Bytes text = Record(9000, tc);
    text.str("Hello").str("").u8(0).u8(iesRoundRect);
    // The font is stored with height -19 and style byte 1; the test reads them back as size 14 and
    // fsBold.
    text.str("Tahoma").u8(1).i32(0x0000FF).i32(-19).u8(1);
    text.u8(1).u8(0).u8(iejCenter).u8(ielCenter).u8(1).f64(0).f64(0).u8(ieoShrink);
    text.u8(0).u8(0);   // ruler flag and units
    text.f64(15);       // border rotate (> 8001)
    file += Finish(text);

    TLayerStack stack;
    TIENParams params;
    ASSERT_TRUE(Load(stack, file, &params));
    EXPECT_EQ(params.IEN_Version, 9500);
    EXPECT_EQ(params.IEN_Description, "old file");
    ASSERT_EQ(stack.LayersCount(), 5);

    const auto* bg = static_cast<TIEImageLayer*>(stack.Layers(0));
    EXPECT_EQ(bg->Bitmap().size(), QSize(3, 2));
    EXPECT_EQ(bg->Bitmap().pixel(1, 1), qRgb(10, 200, 30));

    const auto* s = static_cast<TIEShapeLayer*>(stack.Layers(1));
    EXPECT_EQ(s->Shape(), iesStar5);
    EXPECT_EQ(s->FillGradient(), gpgVertical);
    EXPECT_EQ(s->SoftShadow().OffsetX, 3);
    EXPECT_EQ(s->SoftShadow().ShadowColor, RGBColor(0x10, 0x20, 0x30));
    EXPECT_EQ(s->Tag(), 42);
    EXPECT_EQ(s->Name(), "old");

    const auto* l = static_cast<TIELineLayer*>(stack.Layers(2));
    EXPECT_EQ(l->LinePoint1(), QPoint(10, 20));
    EXPECT_EQ(l->LinePoint2(), QPoint(110, 70));
    EXPECT_EQ(l->LineColor(), 0xFF0000u);
    EXPECT_EQ(l->LineWidth(), 3);
    EXPECT_EQ(l->StartShape(), ieesArrow);
    EXPECT_EQ(l->RulerMode(), iermLabel);
    EXPECT_EQ(l->RulerUnits(), ieuMillimeters);

    const auto* p = static_cast<TIEPolylineLayer*>(stack.Layers(3));
    ASSERT_EQ(p->PointCount(), 2);
    EXPECT_EQ(p->Points()[0], QPointF(100, 200));
    EXPECT_EQ(p->Points()[1], QPointF(150, 210));
    EXPECT_TRUE(p->PolylineClosed());

    const auto* t = static_cast<TIETextLayer*>(stack.Layers(4));
    EXPECT_EQ(t->Text(), "Hello");
    EXPECT_EQ(t->Font().Name, "Tahoma");
    EXPECT_EQ(t->Font().Size, 14);
    EXPECT_EQ(t->Font().Style, fsBold);
    EXPECT_EQ(t->BorderRotate(), 15);
    EXPECT_EQ(t->TextOverflow(), ieoShrink);
    EXPECT_EQ(t->MaxWidth(), -1); // not in records before 13600
}

TEST(LayeredFileOldVersions, AngleRecordsBefore8005AreRefused) {
    QByteArray file = Header(9500, -2, 2);
    file += BackgroundRecord(9500);
    Common ac;
    ac.kind = 5;
    // Only the common part of an angle record of 8004 is written. The load must throw with the
    // version message rather than return.
    file += Finish(Record(8004, ac));
    TLayerStack stack;
    try {
        Load(stack, file);
        FAIL();
    } catch (const EVantrelError& e) {
        EXPECT_EQ(e.Message(), "Unexpected version");
    }
}

TEST(LayeredFileOldVersions, LegacyImageRecords) {
    // Header version 9 (<= 6399): no extended header, image records with their bitmaps elsewhere.
    const int v = 9;
    QByteArray file = Header(v, -2, 2);
    // A legacy image record whose name is raw: an int32 byte count followed by the bytes, not the
    // UTF-16 form that Bytes::str writes.
    auto record = [&](int x, const QByteArray& name) {
        Bytes b;
        b.u8(1).u8(1).i32(255).f64(1.0).i32(x).i32(0).u8(0).u8(0);
        b.u8(0).f64(0).u8(0).u8(0); // skipped
        b.u8(0).i32(4).i32(3);       // operation, width, height
        b.zero(2).i32(name.size());
        b.d.append(name);
        b.i32(0).u8(0);              // user data, mask
        b.u8(1).u8(0).i32(0);        // selectable, draw outer, feathering
        b.f64(0.5).f64(0.5).f64(0).i32(0).u8(0);
        return b.d;
    };
    const QByteArray r1 = record(0, "bg"), r2 = record(7, "top");
    // Each record is followed by 8 link bytes, so the length prefix of the first block starts
    // right after both records, and the prefix of the second sits past that prefix and raw1.
    const qint64 bitmaps = file.size() + (r1.size() + 8) + (r2.size() + 8);
    const QByteArray raw1 = RawBlock(4, 3, qRgb(1, 2, 3)), raw2 = RawBlock(4, 3, qRgb(9, 8, 7));
    Bytes links1, links2;
    links1.i32(static_cast<std::int32_t>(bitmaps)).i32(0);
    links2.i32(static_cast<std::int32_t>(bitmaps + 4 + raw1.size())).i32(0);
    file += r1 + links1.d + r2 + links2.d;
    Bytes blocks;
    blocks.i32(static_cast<std::int32_t>(raw1.size()));
    blocks.d.append(raw1);
    blocks.i32(static_cast<std::int32_t>(raw2.size()));
    blocks.d.append(raw2);
    file += blocks.d;

    TLayerStack stack;
    TIENParams params;
    ASSERT_TRUE(Load(stack, file, &params));
    ASSERT_EQ(stack.LayersCount(), 2);
    EXPECT_EQ(stack.Layers(0)->Name(), "bg");
    EXPECT_EQ(stack.Layers(1)->Name(), "top");
    EXPECT_EQ(stack.Layers(1)->PosX(), 7);
    EXPECT_EQ(static_cast<TIEImageLayer*>(stack.Layers(1))->Bitmap().pixel(0, 0), qRgb(9, 8, 7));
    EXPECT_EQ(params.Width, 4); // below 7000: the size of layer 0's bitmap
    EXPECT_EQ(params.Height, 3);
}
