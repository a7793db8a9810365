#pragma once
// The brush and eraser: strokes painted on the current image layer, each stroke one undo step
// that keeps only the pixels it changed.
#include "Document.h"

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRect>
#include <QTransform>
#include <utility>

enum TBrushShape : int { bsCircle = 0, bsRectangle, bsRoundRect };
enum TBrushFill : int { bfSolid = 0, bfGradient, bfSpray, bfTextured, bfCenteredTexture, bfTexturedSpray, bfEraser };

class TBrushTool {
public:
    QColor BrushColor = Qt::yellow;
    int BrushSize = 5;
    TBrushShape BrushShape = bsCircle;
    TBrushFill BrushFill = bfSolid;
    bool BrushAntiAlias = true;
    int Transparency = 255;     // 255: opaque paint
    double EraserOpacity = 1.0; // how much alpha one stroke removes

    // Points in picture coordinates: the stroke lands under the pointer on a layer that is moved,
    // shown at another size than its bitmap, or turned, at the size the brush shows on screen.
    void Press(TIEDocument& document, QPointF picture);
    void Move(QPointF picture);
    void Release();
    // Esc during a stroke: the layer as it was before it, and no step recorded.
    void Cancel();
    bool Painting() const { return fLayer != nullptr; }
    // The area the last stroke changed, in the layer's pixels.
    QRect ChangedRect() const { return fChanged; }
    // The layer being painted, and the area painted since the last call (for a partial redisplay).
    const TIEImageLayer* Layer() const { return fLayer; }
    QRect TakePaintedArea() { return std::exchange(fPainted, QRect()); }

private:
    void Dab(QPointF picture);
    void Apply(const QRect& area);

    TIEDocument* fDocument = nullptr;
    TIEImageLayer* fLayer = nullptr;
    QImage fUntouched; // the bitmap as the stroke found it, before a change of format
    QImage fOriginal; // the pixels before the stroke (shared until the stroke writes)
    QImage fMask;     // how strongly each pixel is covered by the stroke
    QTransform fToBitmap; // picture to the layer's bitmap
    QPointF fLast;        // in picture coordinates
    QRect fChanged;
    QRect fPainted;
    quint32 fSeed = 1;
};
