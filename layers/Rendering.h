#pragma once
// Drawing of shape, line, polyline, text and image layers into bitmaps.
#include "Layers.h"

#include <QImage>
#include <QPainter>
#include <QPolygonF>

// Dash pattern of a line style in multiples of the line width; empty for solid.
QVector<qreal> DashPattern(TIEGPPenStyle style);

// The fill and outline of a closed outline or polyline.
struct TOutlineStyle {
    TColor LineColor = clBlack;
    double LineWidth = 1; // on the bitmap; 0 draws no outline
    TIEGPPenStyle LineStyle = iegpSolid;
    TColor FillColor = clNone;
    TColor FillColor2 = clNone;
    TIEGDIPlusGradient FillGradient = gpgNone;
    double FillOpacity = 1.0;
    bool Closed = true;
    bool AntiAlias = true;
};

// The largest box of ratio width:height centred in a box.
QRectF FitAspectRatio(const QRectF& box, double ratio);

// The polygon procedure: maps points into the box (inset by the line width), turned by rotate
// degrees (counter-clockwise on screen) and stretched back to the box, or kept at an aspect ratio.
QPolygonF MapPolygonPoints(const QVector<QPointF>& points, const QRectF& box, double lineWidth, double rotate,
                           double aspectRatio);
void DrawPolygon(QPainter& painter, const QPolygonF& mapped, const QRectF& box, const TOutlineStyle& style);

// Draws a shape (shape layers and the box behind text) into the box; borderWidth already scaled.
// cornerSize is the corner ellipse size of the direct rounded rectangle.
void PaintShapeOutline(QPainter& painter, int shape, const QRectF& box, double rotate, double aspectRatio,
                       double borderWidth, double cornerSize, const TOutlineStyle& style, bool smooth);

// Geometry of one end shape on the bitmap at P, pointing away from Q, size S (whole pixels).
struct TEndShapeGeometry {
    QPolygonF Polygon; // arrow, diamond, reverse arrow, open arrow (not closed), bar (two points)
    QRectF Ellipse;    // circle and dot
    bool Filled = true;
    bool UsesLineColourFill = false; // the dot is solid in the line colour
    bool Open = false;               // open arrow and bar are strokes
};
TEndShapeGeometry EndShapeGeometry(TIELineEndShape shape, QPointF P, QPointF Q, int S);

// Margins a line layer needs around its points' box at its own size: left, top, right, bottom.
TIERect ComputeLineMargins(const TIELineLayer& layer);

// The layer's content at width x height, premultiplied ARGB with transparent background.
// Positions are relative to the layer's rectangle.
QImage RenderLayerContent(const TIELayer& layer, int width, int height, bool fastOutput = false);
// Rows top .. top + rows - 1 of that content, the same pixels as those rows of the whole: a tall
// layer is drawn a band at a time without its whole bitmap.
// With scratch, the rows are drawn into that buffer (grown when too small) and the result shares its
// memory: valid until the next call with the same scratch. A caller drawing many layers a band at a
// time reuses one buffer instead of a fresh picture for each layer and band.
QImage RenderLayerRows(const TIELayer& layer, int width, int height, int top, int rows, bool fastOutput = false,
                       QImage* scratch = nullptr);

// How a shape layer's edges are smoothed: not at all; where it is drawn; drawn at twice the size and
// halved; or at its own size from the doubled outline (the same pixels as the doubled drawing up
// to small differences along the edges, at a quarter of the pixels, where SameAtOwnSize says so).
enum TShapeSmoothing { ssPlain, ssSmoothed, ssDoubled, ssOwnSize };
bool SameAtOwnSize(const TIEShapeLayer& layer, int doubledWidth, int doubledHeight);
QImage RenderShapeRows(const TIEShapeLayer& shape, int width, int height, int top, int rows, TShapeSmoothing how,
                       QImage* scratch = nullptr);

// Draws a line or polyline layer straight onto a painter whose origin is the layer's top-left
// at zoom 1 (used to avoid a full-size buffer for long thin layers).
void PaintVectorLayerDirect(QPainter& painter, const TIELayer& layer, bool fastOutput);

// Halves a premultiplied ARGB image by averaging 2 x 2 blocks.
QImage HalveImage(const QImage& source);
