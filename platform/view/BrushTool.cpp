/*
 * Paints brush and eraser strokes onto an image layer's bitmap and records each finished stroke as
 * one undo step. Press picks the layer, maps picture coordinates into its bitmap and saves its
 * pixels. Move lays dabs along the pointer's path, each Dab marks coverage in an 8-bit mask, and
 * Apply recomputes the touched pixels from the saved ones. Release turns the changed rectangle
 * into a TStrokeCommand and Cancel restores the bitmap; both clear the stroke state.
 */
#include "BrushTool.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QUndoCommand>
#include <algorithm>
#include <cmath>

namespace {

// Restores or re-applies the pixels of one rectangle of a layer.
class TStrokeCommand : public TDocumentStep {
public:
    // fBefore and fAfter hold only the pixels inside rect; layer is an index, looked up again on
    // each undo and redo.
    TStrokeCommand(TIEDocument& document, int layer, QRect rect, QImage before, QImage after, const QString& text)
        : TDocumentStep(text), fDocument(document), fLayer(layer), fRect(rect), fBefore(std::move(before)),
          fAfter(std::move(after)) {}
    void undo() override { Put(fBefore); }
    // The first redo finds the stroke already on the layer, so it changes nothing; later ones put
    // fAfter back.
    void redo() override {
        if (fFirst) {
            fFirst = false;
            return;
        }
        Put(fAfter);
    }
    TDocumentStep* Copy() const override {
        auto* copy = new TStrokeCommand(fDocument, fLayer, fRect, fBefore, fAfter, text());
        return copy;
    }
    // Keys each image by its pixel buffer, so images sharing one buffer count once.
    void CollectPixels(QHash<const void*, qint64>& pixels) const override {
        for (const QImage* i : {&fBefore, &fAfter})
            if (!i->isNull())
                pixels.insert(i->constBits(), i->sizeInBytes());
    }

private:
    // Does nothing when the index no longer names an image layer. Source composition copies the
    // stored pixels, alpha included, instead of blending them over what is there.
    void Put(const QImage& pixels) {
        auto* layer = static_cast<TIEImageLayer*>(fDocument.Stack().Layers(fLayer));
        if (!layer || layer->Kind() != ielkImage)
            return;
        QImage& bitmap = layer->MutableBitmap();
        if (pixels.hasAlphaChannel() && !bitmap.hasAlphaChannel())
            bitmap = bitmap.convertToFormat(QImage::Format_ARGB32);
        QPainter p(&bitmap);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(fRect.topLeft(), pixels);
        p.end();
        layer->BitmapChanged();
        fDocument.Stack().Update();
    }
    TIEDocument& fDocument;
    int fLayer;
    QRect fRect;
    QImage fBefore, fAfter;
    bool fFirst = true;
};

} // namespace

void TBrushTool::Press(TIEDocument& document, QPointF picture) {
    TLayerStack& s = document.Stack();
    TIELayer* current = s.Layers(s.LayersCurrent());
    // Falls back to layer 0 when the current layer is not an image layer; a null bitmap ends the
    // stroke before it starts.
    fLayer = static_cast<TIEImageLayer*>(current && current->Kind() == ielkImage ? current : s.Layers(0));
    if (fLayer->Bitmap().isNull()) {
        fLayer = nullptr;
        return;
    }
    // No colour (or fully transparent paint): the brush leaves the picture as it is.
    if (BrushFill != bfEraser && (BrushColor.alpha() == 0 || Transparency <= 0)) {
        fLayer = nullptr;
        return;
    }
    fDocument = &document;
    // Where the layer shows its bitmap: scaled to its rectangle, turned about its rotation centre.
    const QRectF frame(fLayer->PosX(), fLayer->PosY(), fLayer->Width(), fLayer->Height());
    const QSizeF bitmap(fLayer->Bitmap().size());
    // Bitmap pixel to picture: scale to the frame, move to its corner, then turn about the centre,
    // since QTransform applies the last call first. Example: frame 200x100 at (10,20), bitmap
    // 100x50, no turn: pixel (10,10) maps to (30,40), and fToBitmap takes it back.
    QTransform toPicture;
    const QPointF centre = frame.topLeft() + QPointF(fLayer->RotateCenterX() * frame.width(),
                                                     fLayer->RotateCenterY() * frame.height());
    toPicture.translate(centre.x(), centre.y());
    toPicture.rotate(-fLayer->Rotate());
    toPicture.translate(-centre.x(), -centre.y());
    toPicture.translate(frame.x(), frame.y());
    toPicture.scale(frame.width() / bitmap.width(), frame.height() / bitmap.height());
    bool invertible = false;
    fToBitmap = toPicture.inverted(&invertible);
    if (!invertible) {
        fLayer = nullptr;
        return;
    }
    // Taken before any format change, so Cancel also undoes the conversion below.
    fUntouched = fLayer->Bitmap();
    if (BrushFill == bfEraser && !fLayer->Bitmap().hasAlphaChannel()) {
        // Erasing gives the layer an alpha channel.
        fLayer->MutableBitmap() = fLayer->Bitmap().convertToFormat(QImage::Format_ARGB32);
    } else if (fLayer->Bitmap().format() != QImage::Format_ARGB32 && fLayer->Bitmap().format() != QImage::Format_RGB32) {
        fLayer->MutableBitmap() = fLayer->Bitmap().convertToFormat(
            fLayer->Bitmap().hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    }
    // Apply always blends from this copy, never from pixels the stroke already painted, and
    // Release takes the undo pixels from it.
    fOriginal = fLayer->Bitmap();
    fMask = QImage(fOriginal.size(), QImage::Format_Alpha8);
    fMask.fill(0);
    fChanged = QRect();
    fPainted = QRect();
    fLast = picture;
    Dab(picture);
}

void TBrushTool::Move(QPointF picture) {
    if (!fLayer)
        return;
    const QPointF at = picture;
    // Dabs a quarter of the brush apart, however fast the pointer moved: the stroke is continuous.
    const double step = std::max(1.0, BrushSize / 4.0);
    const double distance = QLineF(fLast, at).length();
    const int n = static_cast<int>(distance / step);
    for (int i = 1; i <= n; ++i)
        Dab(fLast + (at - fLast) * (i * step / distance));
    if (n > 0)
        fLast = fLast + (at - fLast) * (n * step / distance);
}

void TBrushTool::Dab(QPointF at) {
    // The dab is made in picture coordinates and drawn through the layer's mapping.
    const double size = std::max(1, BrushSize);
    const QRectF box(at.x() - size / 2, at.y() - size / 2, size, size);
    QPainterPath shape;
    switch (BrushShape) {
    case bsCircle: shape.addEllipse(box); break;
    case bsRectangle: shape.addRect(box); break;
    case bsRoundRect: shape.addRoundedRect(box, size / 4, size / 4); break;
    }
    QPainter p(&fMask);
    p.setTransform(fToBitmap);
    p.setRenderHint(QPainter::Antialiasing, BrushAntiAlias);
    // Lighten keeps the larger coverage where dabs overlap, so one stroke never builds up beyond a
    // single dab's strength.
    p.setCompositionMode(QPainter::CompositionMode_Lighten);
    QBrush brush(Qt::black);
    switch (BrushFill) {
    case bfSolid:
    case bfEraser: break;
    case bfGradient: {
        // Coverage falls from full at the dab's centre to none at its edge.
        QRadialGradient g(at, size / 2);
        g.setColorAt(0, QColor(0, 0, 0, 255));
        g.setColorAt(1, QColor(0, 0, 0, 0));
        brush = QBrush(g);
        break;
    }
    case bfTextured:
        brush = QBrush(Qt::black, Qt::DiagCrossPattern); // the built-in texture, fixed to the picture
        break;
    case bfCenteredTexture:
        brush = QBrush(Qt::black, Qt::CrossPattern);
        p.setBrushOrigin(at); // the texture follows each dab
        break;
    case bfSpray:
    case bfTexturedSpray: break;
    }
    if (BrushFill == bfSpray || BrushFill == bfTexturedSpray) {
        // A few random dots inside the shape; textured spray leaves out those off the texture.
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        // The dot count grows with the area: a 12-pixel brush throws 12 dots, dropping those
        // outside the shape.
        const int dots = std::max(1, static_cast<int>(size * size / 12));
        for (int i = 0; i < dots; ++i) {
            // A linear congruential step; fSeed carries over between dabs, so each dab scatters
            // its dots differently.
            fSeed = fSeed * 1664525u + 1013904223u;
            const double u = (fSeed >> 8) / double(1 << 24);
            fSeed = fSeed * 1664525u + 1013904223u;
            const double v = (fSeed >> 8) / double(1 << 24);
            const QPointF dot(box.left() + u * size, box.top() + v * size);
            if (!shape.contains(dot))
                continue;
            // Keeps about one dot in three, on diagonals where x + y is a multiple of 3.
            if (BrushFill == bfTexturedSpray && (static_cast<int>(dot.x()) + static_cast<int>(dot.y())) % 3 != 0)
                continue;
            p.drawRect(QRectF(dot, QSizeF(1, 1)));
        }
    } else {
        p.fillPath(shape, brush);
    }
    p.end();
    // The dab's box in bitmap pixels, widened by one pixel on each side and clipped to the bitmap.
    const QRect area = fToBitmap.mapRect(box).toAlignedRect().adjusted(-1, -1, 1, 1).intersected(fMask.rect());
    fChanged |= area;
    fPainted |= area;
    Apply(area);
}

void TBrushTool::Apply(const QRect& area) {
    if (area.isEmpty())
        return;
    QImage& bitmap = fLayer->MutableBitmap(); // detaches from fOriginal on the first write
    const bool erase = BrushFill == bfEraser;
    const int cr = BrushColor.red(), cg = BrushColor.green(), cb = BrushColor.blue();
    const int paint = std::clamp(Transparency, 0, 255);
    // EraserOpacity 0..1 as 0..255; 0.5 rounds to 128.
    const int removal = static_cast<int>(std::lround(std::clamp(EraserOpacity, 0.0, 1.0) * 255));
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const uchar* m = fMask.constScanLine(y);
        const QRgb* o = reinterpret_cast<const QRgb*>(fOriginal.constScanLine(y));
        QRgb* out = reinterpret_cast<QRgb*>(bitmap.scanLine(y));
        for (int x = area.left(); x <= area.right(); ++x) {
            const int k = m[x];
            if (k == 0)
                continue;
            const QRgb src = o[x];
            if (erase) {
                // One stroke removes at most EraserOpacity of the alpha, however often it passes.
                const int alpha = qAlpha(src) * (255 * 255 - k * removal) / (255 * 255);
                out[x] = qRgba(qRed(src), qGreen(src), qBlue(src), alpha);
            } else {
                // Source-over on unpremultiplied values, brush strength being coverage scaled by
                // paint. Example: k 255, paint 128, red over opaque black: a 128, outA 255, red
                // 128; outA 0 gives 0 rather than dividing.
                const int a = k * paint / 255;
                const int sa = qAlpha(src);
                const int outA = a + sa * (255 - a) / 255;
                auto mix = [&](int c, int s) { return outA ? (c * a + s * sa * (255 - a) / 255) / outA : 0; };
                out[x] = qRgba(mix(cr, qRed(src)), mix(cg, qGreen(src)), mix(cb, qBlue(src)), outA);
            }
        }
    }
}

void TBrushTool::Release() {
    if (!fLayer)
        return;
    // The index lets the command find the layer again on later undo and redo.
    const int index = fDocument->Stack().IndexOf(fLayer);
    if (!fChanged.isEmpty()) {
        // Both copies cover only the rectangle the stroke touched; the layer already holds the
        // after pixels when the command is pushed.
        const QImage before = fOriginal.copy(fChanged);
        const QImage after = fLayer->Bitmap().copy(fChanged);
        fLayer->BitmapChanged();
        fDocument->PushCommand(new TStrokeCommand(*fDocument, index, fChanged, before, after,
                                                       BrushFill == bfEraser ? QObject::tr("Erase")
                                                                             : QObject::tr("Brush")));
        fDocument->Stack().Update();
    }
    fUntouched = QImage();
    fOriginal = QImage();
    fMask = QImage();
    fLayer = nullptr;
}

void TBrushTool::Cancel() {
    if (!fLayer)
        return;
    // Puts back the bitmap from before Press, format included; no undo step is recorded.
    fLayer->MutableBitmap() = fUntouched;
    fLayer->BitmapChanged();
    fDocument->Stack().Update();
    fChanged = QRect();
    fUntouched = QImage();
    fOriginal = QImage();
    fMask = QImage();
    fLayer = nullptr;
}
