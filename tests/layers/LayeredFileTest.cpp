/*
 * Round-trips layer stacks through LayersSaveToStream and LayersLoadFromStream on in-memory
 * buffers and checks what comes back. Save and Load wrap those calls, Decorate gives a layer
 * non-default common properties, and ExpectCommonEqual compares them after a reload. Further tests
 * pin the offsets of the header and the background record and the storage code chosen for each
 * transparency. Others check the header-only look at pictures against full decoding and compare
 * the stored-PNG reader with libpng on built and damaged streams. The rest cover thumbnails,
 * refused, truncated and absurd input, and the reuse of unchanged encoded pixels.
 */
#include "Errors.h"
#include "LayerCodecs.h"
#include "LayerStack.h"
#include "LayeredFile.h"
#include "TextLayout.h"

#include <QBuffer>
#include <QImageReader>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QtEndian>
#include <gtest/gtest.h>

#include <cstring>
#include <zlib.h>

namespace {

// A deterministic pattern whose channels change with x and y, so any lost or moved pixel shows in
// an exact comparison.
QImage Photo(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(x * 7 % 256, y * 5 % 256, (x + y) % 256));
    return image;
}

// Saves into memory with the given compression code, which the header records and the loader
// reports back as IEN_Compression.
QByteArray Save(const TLayerStack& stack, int code = 10008) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    LayersSaveToStream(stack, buffer, code, false, false, false, true);
    return data;
}

// QBuffer needs a non-const array, hence the copy. Exceptions from the loader pass through to the
// tests that expect them.
bool Load(TLayerStack& stack, const QByteArray& data, TIENParams* params = nullptr) {
    QByteArray copy = data;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return LayersLoadFromStream(stack, buffer, false, {}, params);
}

// Reads a little-endian int32 at a byte offset; F64At copies the eight bytes of a double in the
// same way.
std::int32_t I32At(const QByteArray& d, int at) { return qFromLittleEndian<std::int32_t>(d.constData() + at); }
double F64At(const QByteArray& d, int at) {
    double v;
    std::memcpy(&v, d.constData() + at, 8);
    return v;
}

// Sets every common property to something other than its default.
void Decorate(TIELayer* l, int seed) {
    // The seed shifts the position, name and tag for each layer, so a comparison against the wrong
    // layer fails. The name carries a non-ASCII character.
    l->SetPos(10 + seed, 20 + seed);
    l->SetRotateCenterX(0.25);
    l->SetRotateCenterY(0.75);
    l->SetFlip(fdVertical);
    l->SetAntiAlias(false);
    l->SetOriginalAspectRatio(1.5);
    l->SetFillColor2(RGBColor(1, 2, 3));
    l->SetFillGradient(gpgBottomRight);
    l->SetFillOpacity(0.5);
    l->SetOpacity(0.75);
    l->SetTransparency(200);
    l->SetVisible(false);
    l->SetVisibleBox(false);
    l->SetSelectable(false);
    l->SetLocked(true);
    l->SetCropped(true);
    l->SetOperation(ielScreen);
    l->SetAlphaEdgeFeathering(3);
    l->SetName(QString::fromUtf8("Layer \u00e9 %1").arg(seed));
    l->SetHint("hint");
    l->SetURL("https://example.test/x");
    l->SetTag(7 + seed);
    l->SetGroupIndex(4);
    l->SetMaskInverted(true);
    l->SetDrawOuter(true);
    l->SetScaleLocking(ieslBorder | ieslSize);
    l->SetRulerMode(iermLabel);
    l->SetRulerUnits(ieuMillimeters);
    l->SetUserData(QByteArray("\x00\x01\x02", 3));
    l->SetSoftShadow({true, 4.5, 2.5, -3.5, 60, RGBColor(10, 20, 30)});
    l->SetInnerGlow({true, 2.0, 1, 1, 40, RGBColor(200, 100, 50)});
    l->SetClientAreaBox({1, 2, 3, 4});
    TIECanvasTextStyling t;
    t.BorderWidth = 2;
    t.BorderColor = clRed;
    t.BorderLineJoin = ieljRound;
    t.FillTransparency1 = 100;
    t.FillTransparency2 = 50;
    t.FillColor2 = clLime;
    t.FillGradient = gpgHorizontal;
    l->SetTextStyling(t);
}

// Compares every common property of an original layer a with its reloaded copy b.
void ExpectCommonEqual(const TIELayer* a, const TIELayer* b) {
    EXPECT_EQ(a->Kind(), b->Kind());
    EXPECT_EQ(a->Guid(), b->Guid());
    EXPECT_EQ(a->IntPosX(), b->IntPosX());
    EXPECT_EQ(a->IntPosY(), b->IntPosY());
    EXPECT_EQ(a->IntWidth(), b->IntWidth());
    EXPECT_EQ(a->IntHeight(), b->IntHeight());
    EXPECT_EQ(a->StoredRotate(), b->StoredRotate());
    EXPECT_EQ(a->RotateCenterX(), b->RotateCenterX());
    EXPECT_EQ(a->Flip(), b->Flip());
    EXPECT_EQ(a->AntiAlias(), b->AntiAlias());
    EXPECT_EQ(a->OriginalAspectRatio(), b->OriginalAspectRatio());
    EXPECT_EQ(a->OwnBorderColor(), b->OwnBorderColor());
    EXPECT_EQ(a->OwnBorderWidth(), b->OwnBorderWidth());
    EXPECT_EQ(a->OwnFillColor(), b->OwnFillColor());
    EXPECT_EQ(a->FillColor2(), b->FillColor2());
    EXPECT_EQ(a->FillGradient(), b->FillGradient());
    EXPECT_EQ(a->FillOpacity(), b->FillOpacity());
    EXPECT_EQ(a->Opacity(), b->Opacity());
    EXPECT_EQ(a->Transparency(), b->Transparency());
    EXPECT_EQ(a->Visible(), b->Visible());
    EXPECT_EQ(a->VisibleBox(), b->VisibleBox());
    EXPECT_EQ(a->Selectable(), b->Selectable());
    EXPECT_EQ(a->Locked(), b->Locked());
    EXPECT_EQ(a->Cropped(), b->Cropped());
    EXPECT_EQ(a->Operation(), b->Operation());
    EXPECT_EQ(a->AlphaEdgeFeathering(), b->AlphaEdgeFeathering());
    EXPECT_EQ(a->Name(), b->Name());
    EXPECT_EQ(a->Hint(), b->Hint());
    EXPECT_EQ(a->URL(), b->URL());
    EXPECT_EQ(a->Tag(), b->Tag());
    EXPECT_EQ(a->GroupIndex(), b->GroupIndex());
    EXPECT_EQ(a->MaskInverted(), b->MaskInverted());
    EXPECT_EQ(a->DrawOuter(), b->DrawOuter());
    EXPECT_EQ(a->ScaleLocking(), b->ScaleLocking());
    EXPECT_EQ(a->RulerMode(), b->RulerMode());
    EXPECT_EQ(a->RulerUnits(), b->RulerUnits());
    EXPECT_EQ(a->UserData(), b->UserData());
    EXPECT_EQ(a->SoftShadow(), b->SoftShadow());
    EXPECT_EQ(a->InnerGlow(), b->InnerGlow());
    EXPECT_EQ(a->TextStyling(), b->TextStyling());
    EXPECT_EQ(a->ClientAreaBox(), b->ClientAreaBox());
    // The modification times may differ by at most one millisecond.
    EXPECT_LT(std::abs(a->ModifiedDate().msecsTo(b->ModifiedDate())), 2);
    // A freshly loaded layer must not count as modified.
    EXPECT_FALSE(b->Modified());
}

} // namespace

TEST(LayeredFile, EveryKindAndFieldSurvivesARoundTrip) {
    TLayerStack stack;
    // With no thumbnail, the header is followed directly by the records.
    stack.Globals().ThumbnailSize = 0;
    static_cast<TIEImageLayer*>(stack.Layers(0))->SetBitmap(Photo(40, 30));

    // LayersAdd returns the index of the new layer, which is fetched through Layers and cast to
    // its kind.
    auto* shape = static_cast<TIEShapeLayer*>(stack.Layers(stack.LayersAdd(iesArrowNE, 5, 5, 60, 40)));
    Decorate(shape, 1);
    // The reloaded and the original layer both report StoredRotate -40 below, so a full turn is
    // taken off but the sign stays.
    shape->SetRotate(-400); // kept as stored, not normalised
    shape->SetShape(iesSpeechBubbleRightOutLong);
    shape->SetShapeModifier(3);
    shape->SetAutoCurving(2);
    shape->SetBorderColor(clRed);
    shape->SetBorderWidth(6);
    shape->SetFillColor(clLime);

    auto* line = static_cast<TIELineLayer*>(stack.Layers(stack.LayersAdd(ielkLine, 0, 0)));
    Decorate(line, 2);
    line->SetPoints(3.5, 4.25, 90.75, 60.5);
    line->SetOwnBorderColor(RGBColor(9, 9, 9));
    line->SetLineColor(clBlue);
    line->SetLineWidth(4);
    line->SetLineStyle(iegpDashDotDot);
    line->SetShapeFillColor(clYellow);
    line->SetStartShape(ieesDiamond);
    line->SetEndShape(ieesBar);
    line->SetShapeSize(17);
    line->SetCurve(0.5);
    line->SetLabelText("12 m");
    line->SetLabelPosition(ielpAtStart);
    line->SetLabelShape(iesEllipse);
    line->SetLabelAlignment(iejRight);
    line->SetLabelHorzMargin(0.1);
    line->SetLabelVertMargin(0.2);
    line->SetTextOverflow(ieoHide);
    line->SetReadOnly(true);
    line->SetLabelFont({"Verdana", 9, clRed, fsItalic, 0});
    line->SetOffsetRect({1, 2, 3, 4});

    auto* poly = static_cast<TIEPolylineLayer*>(stack.Layers(stack.LayersAdd(ielkPolyline, 0, 0)));
    poly->SetPoints({{1.5, 2.5}, {50, 60}, {30.25, 80}});
    Decorate(poly, 3);
    poly->SetPolylineClosed(true);
    poly->SetAutoSize(false);
    poly->SetLineStyle(iegpWideDash);
    poly->SetAutoCurving(1);
    poly->SetPointFormatting(QByteArray(3 * 48, '\x5A'));

    auto* text = static_cast<TIETextLayer*>(stack.Layers(stack.LayersAdd(ielkText, 5, 5, 120, 40)));
    Decorate(text, 4);
    text->SetText("Line one\r\nLine two");
    text->SetRichText("{\\rtf1}");
    text->SetEnableFormatting(true);
    text->SetFont({"Tahoma", 18, clNavy, fsBold | fsUnderline, 0});
    text->SetBorderShape(iesRoundRect);
    text->SetBorderRotate(12.5);
    text->SetAlignment(iejJustify);
    text->SetLayout(ielBottom);
    text->SetReadOnly(true);
    text->SetWordWrap(false);
    text->SetTextOverflow(ieoShrink);
    text->SetHorzMargin(0.05);
    text->SetVertMargin(0.06);
    text->SetTextOffsetX(0.1);
    text->SetTextOffsetY(-0.1);
    text->SetMaxWidth(300);

    auto* angle = static_cast<TIEAngleLayer*>(stack.Layers(stack.LayersAdd(ielkAngle, 1, 1, 50, 50)));
    Decorate(angle, 5);
    angle->SetLabelText("45.0");
    angle->SetLabelDecimalPlaces(1);
    angle->SetAnglePoint1({1, 2});
    angle->SetAnglePoint2({30, 40});
    angle->SetAnglePoint3({50, 6});
    angle->SetSweepAngle(45);

    QImage translucent(16, 8, QImage::Format_ARGB32);
    translucent.fill(qRgba(200, 100, 50, 128));
    auto* image = static_cast<TIEImageLayer*>(stack.Layers(stack.LayersAddBitmap(translucent, 3, 4)));
    Decorate(image, 6);
    image->SetResampleFilter(rfBicubic);
    image->SetUseResampleFilter(true);
    image->SetMagnify({true, 3.0, iemEllipse, iemBackgroundLayer});
    image->SetWidth(32); // shown at twice its bitmap size

    // The same stack is saved with each code. Every load must report that code, format version
    // 13600 and seven layers.
    for (int code : {10008, -1, -2}) {
        const QByteArray data = Save(stack, code);
        TLayerStack back;
        TIENParams params;
        ASSERT_TRUE(Load(back, data, &params)) << code;
        EXPECT_EQ(params.IEN_Compression, code);
        EXPECT_EQ(params.IEN_Version, 13600);
        EXPECT_EQ(params.IEN_LayerCount, 7);
        ASSERT_EQ(back.LayersCount(), stack.LayersCount());
        for (int i = 0; i < stack.LayersCount(); ++i)
            ExpectCommonEqual(stack.Layers(i), back.Layers(i));
        for (int i = 1; i < stack.LayersCount(); ++i) // layer 0 is selected by becoming current
            EXPECT_EQ(stack.Layers(i)->Selected(), back.Layers(i)->Selected());
        // Loading leaves layer 0 current.
        EXPECT_EQ(back.LayersCurrent(), 0);

        auto* s = static_cast<TIEShapeLayer*>(back.Layers(1));
        EXPECT_EQ(s->StoredRotate(), -40);
        EXPECT_EQ(s->Shape(), iesSpeechBubbleRightOutLong);
        EXPECT_EQ(s->ShapeModifier(), 3);
        EXPECT_EQ(s->AutoCurving(), 2);

        auto* l = static_cast<TIELineLayer*>(back.Layers(2));
        EXPECT_EQ(l->LinePoint1D(), QPointF(3.5, 4.25));
        EXPECT_EQ(l->LinePoint2D(), QPointF(90.75, 60.5));
        EXPECT_EQ(l->BorderColor(), clBlue); // the line colour from the kind part
        EXPECT_EQ(l->OwnBorderColor(), RGBColor(9, 9, 9));
        EXPECT_EQ(l->LineWidth(), 4);
        EXPECT_EQ(l->LineStyle(), iegpDashDotDot);
        EXPECT_EQ(l->ShapeFillColor(), clYellow);
        EXPECT_EQ(l->StartShape(), ieesDiamond);
        EXPECT_EQ(l->EndShape(), ieesBar);
        EXPECT_EQ(l->ShapeSize(), 17);
        EXPECT_EQ(l->Curve(), 0.5);
        EXPECT_EQ(l->LabelText(), "12 m");
        EXPECT_EQ(l->LabelPosition(), ielpAtStart);
        EXPECT_EQ(l->LabelShape(), iesEllipse);
        EXPECT_EQ(l->LabelAlignment(), iejRight);
        EXPECT_EQ(l->LabelHorzMargin(), 0.1);
        EXPECT_EQ(l->TextOverflow(), ieoHide);
        EXPECT_TRUE(l->ReadOnly());
        EXPECT_EQ(l->LabelFont(), (TIEFont{"Verdana", 9, clRed, fsItalic, 0}));
        EXPECT_EQ(l->OffsetRect(), (TIERect{1, 2, 3, 4}));

        auto* p = static_cast<TIEPolylineLayer*>(back.Layers(3));
        EXPECT_EQ(p->Points(), poly->Points());
        EXPECT_TRUE(p->PolylineClosed());
        EXPECT_FALSE(p->AutoSize());
        EXPECT_EQ(p->LineStyle(), iegpWideDash);
        EXPECT_EQ(p->AutoCurving(), 1);
        EXPECT_EQ(p->PointFormatting(), poly->PointFormatting());

        auto* t = static_cast<TIETextLayer*>(back.Layers(4));
        EXPECT_EQ(t->Text(), "Line one\r\nLine two");
        EXPECT_EQ(t->RichText(), "{\\rtf1}");
        EXPECT_TRUE(t->EnableFormatting());
        EXPECT_EQ(t->Font(), text->Font());
        EXPECT_EQ(t->BorderShape(), iesRoundRect);
        EXPECT_EQ(t->BorderRotate(), 12.5);
        EXPECT_EQ(t->Alignment(), iejJustify);
        EXPECT_EQ(t->Layout(), ielBottom);
        EXPECT_FALSE(t->WordWrap());
        EXPECT_EQ(t->TextOverflow(), ieoShrink);
        EXPECT_EQ(t->VertMargin(), 0.06);
        EXPECT_EQ(t->TextOffsetY(), -0.1);
        EXPECT_EQ(t->MaxWidth(), 300);

        auto* a = static_cast<TIEAngleLayer*>(back.Layers(5));
        EXPECT_EQ(a->LabelText(), "45.0");
        EXPECT_EQ(a->AnglePoint2(), QPoint(30, 40));
        EXPECT_EQ(a->SweepAngle(), 45);

        auto* im = static_cast<TIEImageLayer*>(back.Layers(6));
        EXPECT_EQ(im->ResampleFilter(), rfBicubic);
        EXPECT_TRUE(im->UseResampleFilter());
        EXPECT_EQ(im->Magnify(), image->Magnify());
        EXPECT_EQ(im->Width(), 32);
        // The bitmap keeps its 16 × 8 size while the width of the layer stays 32.
        ASSERT_EQ(im->Bitmap().size(), QSize(16, 8));
        const QColor c = im->Bitmap().pixelColor(5, 5);
        // Half alpha must survive all three codes, and red may move by up to 2. With 10008 a
        // translucent picture gets storage code 8, as StorageCodeFollowsTransparency shows.
        EXPECT_EQ(c.alpha(), 128) << code;
        EXPECT_NEAR(c.red(), 200, 2) << code;

        // The background photo: exact with the native codes, JPEG-close with 10008.
        const QImage bg = static_cast<TIEImageLayer*>(back.Layers(0))->Bitmap();
        ASSERT_EQ(bg.size(), QSize(40, 30));
        // Code 10008 stores an opaque photo with code 3, which the byte test marks as JPEG, so
        // only its size is checked.
        if (code != 10008) {
            EXPECT_EQ(bg.convertToFormat(QImage::Format_RGB32), Photo(40, 30));
        }
    }
}

// The header takes 13 magic bytes, then the version, compression, count, width and height as
// int32, a four-byte description length, a layer-0 byte and a thumbnail byte, so the first record
// begins at offset 39.
TEST(LayeredFile, HeaderAndBackgroundRecordByteByByte) {
    TLayerStack stack;
    stack.Globals().ThumbnailSize = 0; // as the editor sets it
    // A 4 × 2 photo, so the header's width and height are 4 and 2.
    static_cast<TIEImageLayer*>(stack.Layers(0))->SetBitmap(Photo(4, 2));
    const QByteArray d = Save(stack, 10008);
    EXPECT_EQ(d.left(13), QByteArray::fromHex("494D414745454E4C4159455253"));
    EXPECT_EQ(QByteArray::fromHex("494D414745454E4C4159455253"), d.left(13));
    EXPECT_EQ(I32At(d, 13), 13600);
    EXPECT_EQ(I32At(d, 17), 10008);
    EXPECT_EQ(I32At(d, 21), 1); // layer count
    EXPECT_EQ(I32At(d, 25), 4); // width of the union of layer rectangles
    EXPECT_EQ(I32At(d, 29), 2);
    EXPECT_EQ(I32At(d, 33), 0);  // empty description: four zero bytes
    EXPECT_EQ(d[37], 1);         // contains layer 0
    EXPECT_EQ(d[38], 0);         // no thumbnail
    // The record of the background, offsets worked out from the field table.
    EXPECT_EQ(I32At(d, 39), d.size() - 39); // record size to the end of the file
    // Inside the record: size at 39, version at 43, kind at 47, then 16 bytes up to the width at
    // 67 and the height at 71.
    EXPECT_EQ(I32At(d, 43), 13600);
    EXPECT_EQ(I32At(d, 47), 0);  // image kind
    EXPECT_EQ(I32At(d, 67), 0);  // width 0: the bitmap's size
    EXPECT_EQ(I32At(d, 71), 0);
    EXPECT_EQ(d[75], 1);         // visible
    // Three flag bytes at 75 to 77 come before the int32 255 at 78 and the two doubles at 82 and
    // 90.
    EXPECT_EQ(I32At(d, 78), 255);
    EXPECT_EQ(F64At(d, 82), 1.0); // opacity
    EXPECT_EQ(F64At(d, 90), 1.0); // fill opacity
    EXPECT_EQ(I32At(d, 125), 0);  // no user data
    EXPECT_EQ(I32At(d, 129), 0);  // empty name
    EXPECT_EQ(F64At(d, 152), 0.5); // rotation centre X
    EXPECT_EQ(d[168], fdNone);
    EXPECT_EQ(I32At(d, 192), static_cast<std::int32_t>(clNone)); // border colour
    EXPECT_EQ(d[209], 0);            // soft shadow off
    // With the shadow off, its radius 3.0 and intensity 100 are still written.
    EXPECT_EQ(F64At(d, 210), 3.0);   // its radius
    EXPECT_EQ(I32At(d, 234), 100);   // its intensity
    EXPECT_EQ(I32At(d, 266), 0);     // inner glow intensity
    EXPECT_EQ(I32At(d, 282), 255);   // text styling fill transparency 1
    // The 24 magnify bytes end at 329, so the resample filter is at 330, one byte at 331 and the
    // bitmap flag at 332.
    EXPECT_EQ(d[330], rfFastLinear); // after the 24 magnify bytes
    EXPECT_EQ(d[332], 1);            // bitmap flag
    // The picture bytes follow the storage code directly; FF D8 opens every JPEG stream.
    EXPECT_EQ(I32At(d, 333), 3);     // opaque: JPEG
    EXPECT_EQ(static_cast<quint8>(d[337]), 0xFF);
    EXPECT_EQ(static_cast<quint8>(d[338]), 0xD8);
}

// Each row gives the fill alpha, the code passed to Save and the storage code expected at offset
// 333. With 10008 an opaque picture gets 3 and a translucent one 8; at alpha 128, 9999 gives -1
// and 9998 gives -2; code 1 opaque gives -1 and code 8 translucent gives 8.
TEST(LayeredFile, StorageCodeFollowsTransparency) {
    const struct {
        int alpha;
        int file;
        int stored;
    } rows[] = {{255, 10008, 3}, {128, 10008, 8}, {128, 9999, -1}, {128, 9998, -2}, {255, 1, -1}, {128, 8, 8}};
    for (const auto& r : rows) {
        TLayerStack stack;
        stack.Globals().ThumbnailSize = 0;
        QImage image(4, 2, QImage::Format_ARGB32);
        image.fill(qRgba(10, 20, 30, r.alpha));
        static_cast<TIEImageLayer*>(stack.Layers(0))->SetBitmap(image);
        const QByteArray d = Save(stack, r.file);
        // Each case saves a fresh stack with only layer 0, so the background's code always sits at
        // the same offset.
        EXPECT_EQ(I32At(d, 333), r.stored) << r.alpha << " " << r.file;
    }
}

// A look at a file through its pictures' headers tells what decoding them gives, and keeps none.
TEST(LayeredFile, PictureHeadersTellWhatDecodingGives) {
    // A greyscale picture has no alpha channel, a third case beside the opaque and the translucent
    // fill.
    QImage grey(5, 3, QImage::Format_Grayscale8);
    grey.fill(90);
    for (const int file : {10008, 9999, 9998, 1, 8}) {
        for (const int alpha : {255, 128}) {
            TLayerStack stack;
            stack.Globals().ThumbnailSize = 0;
            QImage image(7, 4, QImage::Format_ARGB32);
            image.fill(qRgba(10, 20, 30, alpha));
            // Three image layers: the opaque photo as layer 0, the filled picture and the grey
            // one.
            static_cast<TIEImageLayer*>(stack.Layers(0))->SetBitmap(Photo(9, 6));
            stack.LayersAddBitmap(image, 1, 1);
            stack.LayersAddBitmap(grey, 2, 2);
            const QByteArray d = Save(stack, file);
            TLayerStack decoded;
            ASSERT_TRUE(Load(decoded, d)) << file;
            QByteArray copy = d;
            QBuffer buffer(&copy);
            buffer.open(QIODevice::ReadOnly);
            TLayerStack looked;
            QHash<const TIELayer*, std::pair<QSize, bool>> headers;
            // The extra callback receives the stored size and alpha flag of each image layer from
            // its picture header. The stack it fills must match the decoded one in layer count and
            // layer sizes, yet hold bitmaps at most one pixel wide.
            ASSERT_TRUE(LayersLoadFromStream(looked, buffer, false, {}, nullptr,
                                             [&](const TIEImageLayer& l, QSize size, bool a) { headers.insert(&l, {size, a}); }));
            ASSERT_EQ(looked.LayersCount(), decoded.LayersCount());
            for (int i = 0; i < decoded.LayersCount(); ++i) {
                SCOPED_TRACE(QStringLiteral("file %1, alpha %2, layer %3").arg(file).arg(alpha).arg(i).toStdString());
                const QImage& bitmap = static_cast<const TIEImageLayer*>(decoded.Layers(i))->Bitmap();
                // Every image layer of the looked stack must have reported, keyed by the layer's
                // address.
                ASSERT_TRUE(headers.contains(looked.Layers(i)));
                EXPECT_EQ(headers[looked.Layers(i)].first, bitmap.size());
                EXPECT_EQ(headers[looked.Layers(i)].second, bitmap.hasAlphaChannel());
                EXPECT_EQ(looked.Layers(i)->Width(), decoded.Layers(i)->Width());
                EXPECT_EQ(looked.Layers(i)->Height(), decoded.Layers(i)->Height());
                EXPECT_LE(static_cast<const TIEImageLayer*>(looked.Layers(i))->Bitmap().width(), 1);
            }
        }
    }
    // The sizes read from JPEG and PNG headers are the general reader's, for real files and cut ones.
    for (const char* folder : {"jpeg", "png"}) {
        const QDir dir(QDir(VANTREL_TESTIMAGES_DIR).filePath(folder));
        for (const QString& name : dir.entryList(QDir::Files)) {
            QFile in(dir.filePath(name));
            ASSERT_TRUE(in.open(QIODevice::ReadOnly));
            const QByteArray whole = in.readAll();
            // Whole files and cuts to 30, 20 and 3 bytes. When QImageReader finds no valid size,
            // StoredImageSize must return an empty QSize. Its second argument pairs code 8 with
            // the PNG folder and 3 with the JPEG one.
            for (const qsizetype cut : {whole.size(), qsizetype(30), qsizetype(20), qsizetype(3)}) {
                SCOPED_TRACE(QStringLiteral("%1 cut to %2").arg(name).arg(cut).toStdString());
                QByteArray data = whole.left(cut);
                QBuffer buffer(&data);
                buffer.open(QIODevice::ReadOnly);
                QImageReader reader(&buffer);
                reader.setDecideFormatFromContent(true);
                const QSize expected = reader.size();
                EXPECT_EQ(StoredImageSize(data, QString(folder) == "png" ? 8 : 3), expected.isValid() ? expected : QSize());
            }
        }
    }
}

// Stored PNGs of 8-bit RGB and RGBA are read by an inflater of their own, other PNGs and PNG files by
// libpng: both must give the same pixels, resolution and failures.
TEST(LayeredFile, StoredPngsReadAsLibpngReadsThem) {
    // Reference decoding through DecodePng on an in-memory device.
    auto libpng = [](const QByteArray& data) {
        QByteArray copy = data;
        QBuffer device(&copy);
        device.open(QIODevice::ReadOnly);
        return DecodePng(device);
    };
    // A grid's lines over transparency with a patch of noise (long runs, as the editor stores a
    // grid), and 8 x 8 tiles of noise written with each of the five row filters in turn (every kind
    // of prediction, yet a small stream: a picture mostly of noise compresses little and is left to
    // libpng, which is quicker on it).
    QImage grid(301, 203, QImage::Format_ARGB32), tiles(301, 203, QImage::Format_ARGB32);
    quint32 seed = 12345;
    for (int y = 0; y < grid.height(); ++y)
        for (int x = 0; x < grid.width(); ++x) {
            // A linear congruential step makes the noise the same on every run.
            seed = seed * 1103515245u + 12345u;
            // Opaque white lines two pixels thick every 50 rows and 60 columns, a 24 × 24 patch of
            // noise in the corner, and transparent black elsewhere.
            const bool line = y % 50 < 2 || x % 60 < 2, noise = x < 24 && y < 24;
            grid.setPixel(x, y, line ? qRgba(255, 255, 255, 255)
                                : noise ? qRgba(seed >> 24, (seed >> 16) % 256, (seed >> 8) % 256, seed % 256)
                                        : qRgba(0, 0, 0, 0));
            // The value depends only on x % 8 and y % 8, so each 8 × 8 tile repeats, and alpha
            // stays between 128 and 255.
            const quint32 t = static_cast<quint32>((x % 8) * 2654435761u ^ (y % 8) * 40503u) * 2246822519u;
            tiles.setPixel(x, y, qRgba(t >> 24, (t >> 16) % 256, (t >> 8) % 256, 128 + t % 128));
        }
    // PNG bytes of a picture whose row y is stored with filter y % 5.
    auto filtered = [](const QImage& image, bool alpha) {
        // Eight bits per channel: 4 bytes per pixel with alpha, 3 without. prior starts as zeros,
        // the row PNG assumes above the first.
        const int bpp = alpha ? 4 : 3, w = image.width(), h = image.height();
        QByteArray raw;
        std::vector<int> prior(static_cast<size_t>(w * bpp), 0), cur(prior.size());
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const QRgb c = image.pixel(x, y);
                const int v[4] = {qRed(c), qGreen(c), qBlue(c), qAlpha(c)};
                for (int k = 0; k < bpp; ++k)
                    cur[static_cast<size_t>(x * bpp + k)] = v[k];
            }
            // Filter types 0 to 4 are none, sub, up, average and Paeth, so any five consecutive
            // rows use each once.
            const int f = y % 5;
            raw.append(static_cast<char>(f));
            for (size_t i = 0; i < cur.size(); ++i) {
                const size_t left = static_cast<size_t>(bpp);
                // a is the byte one pixel to the left, b the byte above and c the byte above-left.
                // Bytes beyond the left edge count as 0.
                const int a = i >= left ? cur[i - left] : 0, b = prior[i], c = i >= left ? prior[i - left] : 0;
                const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                // The Paeth choice breaks ties in the order a, b, c. For example, with a 10, b 20
                // and c 15, p is 15, pa and pb are 5 and pc is 0, so c is chosen. The average
                // rounds down.
                const int predicted[5] = {0, a, b, (a + b) / 2, pa <= pb && pa <= pc ? a : pb <= pc ? b : c};
                // The difference is kept modulo 256, and the decoder adds it back modulo 256.
                raw.append(static_cast<char>((cur[i] - predicted[f]) & 0xFF));
            }
            prior = cur;
        }
        // A chunk is a big-endian body length, the four-byte type, the body, and a CRC-32 over the
        // type and body only, hence the offset of 4.
        auto chunk = [](const char* type, const QByteArray& body) {
            QByteArray c(4, '\0');
            qToBigEndian(static_cast<quint32>(body.size()), c.data());
            c.append(type, 4).append(body);
            QByteArray crc(4, '\0');
            qToBigEndian(static_cast<quint32>(crc32(0, reinterpret_cast<const uchar*>(c.constData()) + 4,
                                                    static_cast<uInt>(body.size() + 4))),
                         crc.data());
            return c + crc;
        };
        QByteArray header(13, '\0');
        qToBigEndian(static_cast<quint32>(w), header.data());
        qToBigEndian(static_cast<quint32>(h), header.data() + 4);
        header[8] = 8;
        // Bit depth 8 and colour type 6 (RGBA) or 2 (RGB). The compression, filter and interlace
        // bytes stay 0, so the picture is not interlaced.
        header[9] = static_cast<char>(alpha ? 6 : 2);
        // compressBound gives room for the worst case, and compress2 at level 9 sets n to the real
        // length.
        QByteArray packed(static_cast<int>(compressBound(static_cast<uLong>(raw.size()))), '\0');
        uLongf n = static_cast<uLongf>(packed.size());
        compress2(reinterpret_cast<Bytef*>(packed.data()), &n, reinterpret_cast<const Bytef*>(raw.constData()),
                  static_cast<uLong>(raw.size()), 9);
        packed.truncate(static_cast<int>(n));
        QByteArray phys(9, '\0');
        // pHYs holds 5906 and 3937 pixels per unit with unit byte 1, the metre, so the filtered
        // cases must report dotsPerMeterX 5906.
        qToBigEndian<quint32>(5906, phys.data());
        qToBigEndian<quint32>(3937, phys.data() + 4);
        phys[8] = 1;
        // The pixels in two chunks, as writers split them.
        return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("pHYs", phys) +
               chunk("IDAT", packed.left(packed.size() / 3)) + chunk("IDAT", packed.mid(packed.size() / 3)) +
               chunk("IEND", QByteArray());
    };
    // Two pictures written by EncodePng and two hand-filtered ones, followed by files from the
    // test image folder.
    std::vector<std::pair<QString, QByteArray>> cases = {
        {"ours RGBA", EncodePng(grid, 5)},
        {"ours RGB", EncodePng(grid.convertToFormat(QImage::Format_RGB32), 5)},
        {"filtered RGBA", filtered(tiles, true)},
        {"filtered RGB", filtered(tiles, false)},
    };
    // Files read from disk. The last one is interlaced, as the row-reader branch below expects.
    for (const char* name : {"basn2c08.png", "basn6a08.png", "vgl_5674_0098.png", "ball-apng.png", "basn0g16.png",
                             "ftbbn3p08.png", "ibasn2c08.png"}) {
        QFile file(QDir(VANTREL_TESTIMAGES_DIR).filePath(QStringLiteral("png/") + name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        cases.push_back({name, file.readAll()});
    }
    for (const auto& [name, data] : cases) {
        SCOPED_TRACE(name.toStdString());
        const QImage expected = libpng(data);
        ASSERT_FALSE(expected.isNull());
        // The stored reader must match libpng in the pixels and in both resolutions.
        const QImage stored = DecodeStoredImage(data, 8);
        EXPECT_EQ(stored, expected);
        EXPECT_EQ(stored.dotsPerMeterX(), expected.dotsPerMeterX());
        EXPECT_EQ(stored.dotsPerMeterY(), expected.dotsPerMeterY());
        if (name.startsWith("filtered")) { // their resolution
            EXPECT_EQ(stored.dotsPerMeterX(), 5906);
        }
        // TPngRows decodes one row per ReadRow call into a scan line. It refuses the interlaced
        // file, which is decoded only whole.
        TPngRows rows(data);
        if (name == "ibasn2c08.png") {
            EXPECT_FALSE(rows.Valid()); // interlaced: decoded whole
            continue;
        }
        ASSERT_TRUE(rows.Valid());
        QImage read(expected.size(), expected.format());
        for (int y = 0; y < read.height(); ++y)
            ASSERT_TRUE(rows.ReadRow(read.scanLine(y))) << y;
        // A read past the last row must fail.
        EXPECT_FALSE(rows.ReadRow(read.scanLine(0)));
        EXPECT_EQ(read, expected);
    }
    // Damage: cut inside the pixels, a changed byte in them (the chunk's check fails), a changed
    // byte with the chunk's check made to match (the stream's own check or its codes fail), an
    // unknown row filter. libpng refuses each; so does the stored reader, whole or by rows.
    const QByteArray good = EncodePng(grid, 5);
    // indexOf finds the type field of the first IDAT: its length is the four bytes before it, its
    // data starts four bytes after it, and its CRC follows the data.
    const int idat = good.indexOf("IDAT");
    ASSERT_GT(idat, 0);
    const quint32 length = qFromBigEndian<quint32>(good.constData() + idat - 4);
    // Recomputes the CRC of that chunk over its type and data, so only the checks inside the zlib
    // stream can catch the change.
    auto withCrc = [&](QByteArray d) {
        const quint32 crc = static_cast<quint32>(
            crc32(0, reinterpret_cast<const uchar*>(d.constData()) + idat, static_cast<uInt>(length + 4)));
        qToBigEndian(crc, d.data() + idat + 4 + length);
        return d;
    };
    QByteArray changed = good, resealed = good;
    // Flips bits of the byte in the middle of the first IDAT's data.
    changed[idat + 4 + static_cast<int>(length) / 2] = static_cast<char>(changed[idat + 4 + static_cast<int>(length) / 2] ^ 0x55);
    resealed = withCrc(changed);
    // A stored (uncompressed) stream whose first row has filter 7.
    QByteArray badFilter = good.left(idat - 4);
    {
        QByteArray raw;
        for (int y = 0; y < 2; ++y)
            raw.append(y == 0 ? '\x07' : '\x00').append(QByteArray(3 * 4, '\x10'));
        QByteArray z(static_cast<int>(compressBound(static_cast<uLong>(raw.size()))), '\0');
        uLongf zn = static_cast<uLongf>(z.size());
        // Level 0 writes stored blocks, so the filter byte 7 reaches the row decoder unchanged.
        ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(z.data()), &zn, reinterpret_cast<const Bytef*>(raw.constData()),
                            static_cast<uLong>(raw.size()), 0), Z_OK);
        z.truncate(static_cast<int>(zn));
        // The signature and the 25-byte IHDR chunk. The width at 16 and the height at 20 become 3
        // and 2, and the CRC over the type and the 13-byte body, 17 bytes from offset 12, is
        // rewritten at 29.
        QByteArray header = good.left(8 + 25); // signature, IHDR
        qToBigEndian<quint32>(3, header.data() + 16);
        qToBigEndian<quint32>(2, header.data() + 20);
        qToBigEndian(static_cast<quint32>(crc32(0, reinterpret_cast<const uchar*>(header.constData()) + 12, 17)),
                     header.data() + 29);
        QByteArray chunk(4, '\0');
        qToBigEndian(static_cast<quint32>(z.size()), chunk.data());
        chunk.append("IDAT").append(z);
        QByteArray crc(4, '\0');
        qToBigEndian(static_cast<quint32>(crc32(0, reinterpret_cast<const uchar*>(chunk.constData()) + 4,
                                                static_cast<uInt>(z.size() + 4))),
                     crc.data());
        // A fixed empty IEND chunk closes the stream.
        badFilter = header + chunk + crc + QByteArray("\0\0\0\0IEND\xae\x42\x60\x82", 12);
    }
    // The cut case ends the stream at half the IDAT data, inside the pixels.
    for (const auto& [name, data] : std::vector<std::pair<const char*, QByteArray>>{
             {"cut", good.left(idat + static_cast<int>(length) / 2)},
             {"changed", changed},
             {"resealed", resealed},
             {"filter 7", badFilter}}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(libpng(data).isNull());
        EXPECT_TRUE(DecodeStoredImage(data, 8).isNull());
        TPngRows rows(data);
        // Rows are tried only when TPngRows accepts the header.
        bool all = rows.Valid();
        // Reads rows until one fails, so all stays true only if every row was returned.
        for (int y = 0; all && y < rows.Size().height(); ++y) {
            QImage row(rows.Size().width(), 1, rows.Format());
            all = rows.ReadRow(row.scanLine(0));
        }
        if (std::strcmp(name, "resealed") != 0) {
            EXPECT_FALSE(all); // a resealed change may still give every row: only the end's check shows it
        }
    }
}

TEST(LayeredFile, ThumbnailWrittenAndSkipped) {
    TLayerStack stack;
    // A thumbnail of size 16 for a 64 × 32 photo comes out as 32 × 16: the shorter side is 16 and
    // the aspect ratio is kept.
    stack.Globals().ThumbnailSize = 16;
    static_cast<TIEImageLayer*>(stack.Layers(0))->SetBitmap(Photo(64, 32));
    stack.LayersAdd(iesEllipse, 2, 2, 20, 20);
    const QByteArray d = Save(stack);
    ASSERT_EQ(d[38], 1);
    // The int32 at 39 counts its own four bytes, so the JPEG is the next size - 4 bytes from
    // offset 43.
    const int size = I32At(d, 39);
    const QImage thumb = DecodeJpeg(d.mid(43, size - 4));
    EXPECT_EQ(thumb.size(), QSize(32, 16)); // the shorter side at most T
    TLayerStack back;
    ASSERT_TRUE(Load(back, d));
    // Loading skips the thumbnail and still finds both layers.
    EXPECT_EQ(back.LayersCount(), 2);
}

TEST(LayeredFile, RefusedInput) {
    TLayerStack stack;
    stack.Globals().ThumbnailSize = 0;
    static_cast<TIEImageLayer*>(stack.Layers(0))->SetBitmap(Photo(8, 8));
    stack.LayersAdd(iesRectangle, 1, 1, 5, 5);
    const QByteArray good = Save(stack);

    // A wrong magic in any byte: false, and the document untouched.
    for (int i = 0; i < 13; ++i) {
        QByteArray bad = good;
        // Flipping bit 0x20 changes each magic byte. The target, a fresh stack plus a star, must
        // keep its two layers.
        bad[i] = static_cast<char>(bad[i] ^ 0x20);
        TLayerStack target;
        target.LayersAdd(iesStar5);
        EXPECT_FALSE(Load(target, bad));
        EXPECT_EQ(target.LayersCount(), 2);
    }
    QByteArray zeroVersion = good;
    // A header version of 0 is refused by returning false, not by throwing.
    qToLittleEndian<std::int32_t>(0, zeroVersion.data() + 13);
    TLayerStack untouched;
    EXPECT_FALSE(Load(untouched, zeroVersion));

    // A record of a newer version.
    QByteArray newer = good;
    // The version field of the first record is at 43. 13700 must throw the newer-version message,
    // and 6000 the corrupt-stream message.
    qToLittleEndian<std::int32_t>(13700, newer.data() + 43);
    TLayerStack target;
    try {
        Load(target, newer);
        FAIL();
    } catch (const EVantrelError& e) {
        EXPECT_EQ(e.Message(), "Unsupported IEN file version. Update software to newer version");
    }
    QByteArray ancient = good;
    qToLittleEndian<std::int32_t>(6000, ancient.data() + 43);
    try {
        Load(target, ancient);
        FAIL();
    } catch (const EVantrelError& e) {
        EXPECT_EQ(e.Message(), "File stream is corrupt");
    }
}

TEST(LayeredFile, TruncatedOrAbsurdInputEndsWithAClearError) {
    TLayerStack stack;
    stack.Globals().ThumbnailSize = 0;
    static_cast<TIEImageLayer*>(stack.Layers(0))->SetBitmap(Photo(6, 5));
    stack.LayersAdd(iesRectangle, 1, 1, 5, 5);
    static_cast<TIETextLayer*>(stack.Layers(stack.LayersAdd(ielkText, 1, 1, 30, 10)))->SetText("abc");
    static_cast<TIEPolylineLayer*>(stack.Layers(stack.LayersAdd(ielkPolyline)))->SetPoints({{1, 1}, {4, 4}});
    static_cast<TIELineLayer*>(stack.Layers(stack.LayersAdd(ielkLine)))->SetPoints(0, 0, 3, 3);
    const QByteArray good = Save(stack, -1);
    // A load passes when it throws with a non-empty message or leaves an image layer 0; a stack
    // left empty or with another kind first fails.
    auto survives = [](const QByteArray& data) {
        TLayerStack target;
        try {
            Load(target, data);
        } catch (const EVantrelError& e) {
            return !e.Message().isEmpty();
        }
        return target.LayersCount() >= 1 && target.Layers(0)->Kind() == ielkImage;
    };
    // Every prefix, from empty to one byte short of the whole file.
    for (int cut = 0; cut < good.size(); ++cut)
        ASSERT_TRUE(survives(good.left(cut))) << "cut at " << cut;
    // From the version field onwards, each four-byte window is set to a huge value and then, in
    // the same copy, to -5; both loads must end cleanly.
    for (int at = 13; at + 4 <= good.size(); ++at) {
        QByteArray absurd = good;
        qToLittleEndian<std::int32_t>(0x7FFFFFF0, absurd.data() + at);
        ASSERT_TRUE(survives(absurd)) << "absurd length at " << at;
        qToLittleEndian<std::int32_t>(-5, absurd.data() + at);
        ASSERT_TRUE(survives(absurd)) << "negative length at " << at;
    }
}

TEST(LayeredFile, UnchangedPixelsAreWrittenBackWithoutReencoding) {
    TLayerStack stack;
    stack.Globals().ThumbnailSize = 0;
    static_cast<TIEImageLayer*>(stack.Layers(0))->SetBitmap(Photo(64, 48));
    const QByteArray first = Save(stack);
    TLayerStack reopened;
    reopened.Globals().ThumbnailSize = 0;
    ASSERT_TRUE(Load(reopened, first));
    const QByteArray second = Save(reopened);
    // Same JPEG bytes, not a second generation of compression.
    EXPECT_EQ(second.mid(337), first.mid(337));
    TLayerStack third;
    // The reused bytes decode to the same pixels as the reopened layer.
    ASSERT_TRUE(Load(third, second));
    EXPECT_EQ(static_cast<TIEImageLayer*>(third.Layers(0))->Bitmap(),
              static_cast<TIEImageLayer*>(reopened.Layers(0))->Bitmap());
    // Once the pixels change, they are encoded anew.
    auto* l0 = static_cast<TIEImageLayer*>(reopened.Layers(0));
    l0->MutableBitmap().setPixel(0, 0, qRgb(255, 0, 0));
    // After an edit through MutableBitmap, BitmapChanged is called, and the next save must encode
    // the pixels anew.
    l0->BitmapChanged();
    EXPECT_NE(Save(reopened).mid(337), first.mid(337));
}

TEST(LayeredFile, LosslessLayersStayLossless) {
    // A layer read raw and saved again with the editor's code stays raw (no JPEG generation loss);
    // a layer too wide for JPEG is stored losslessly instead of failing the save.
    struct TCase {
        const char* Name;
        QImage Pixels;
        int FirstCode;
    };
    // 65600 columns exceed 65535, the largest width a JPEG frame can hold.
    const QImage wide = Photo(65600, 2);
    // Each picture is first saved with code 1, -2 or 10008, then reopened and saved again with
    // 10008. The third load must still give the exact pixels.
    for (const TCase& c : {TCase{"raw compressed", Photo(64, 48), 1}, TCase{"raw uncompressed", Photo(64, 48), -2},
                           TCase{"wider than JPEG allows", wide, 10008}}) {
        SCOPED_TRACE(c.Name);
        TLayerStack stack;
        stack.Globals().ThumbnailSize = 0;
        static_cast<TIEImageLayer*>(stack.Layers(0))->SetBitmap(c.Pixels);
        TLayerStack reopened;
        reopened.Globals().ThumbnailSize = 0;
        ASSERT_TRUE(Load(reopened, Save(stack, c.FirstCode)));
        TLayerStack third;
        ASSERT_TRUE(Load(third, Save(reopened, 10008)));
        EXPECT_EQ(static_cast<TIEImageLayer*>(third.Layers(0))->Bitmap().convertToFormat(QImage::Format_RGB32),
                  c.Pixels);
    }
}
