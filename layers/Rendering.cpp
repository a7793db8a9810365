/*
 * Renders each layer kind into premultiplied ARGB images, and builds the pens, dash patterns,
 * gradient brushes and point mappings it needs. RenderLayerContent scales an image layer's bitmap
 * to the requested size. For the vector kinds it calls RenderLayerRows, which paints one band of
 * rows on a transparent image moved up by the band's top, so a tall rendering can be made a band
 * at a time in one reused scratch buffer. Smoothed shapes may be drawn at twice the size and
 * reduced by 2 x 2 means. ComputeLineMargins uses the same end-shape and label geometry as the
 * painting, so a line layer's margins cover what gets drawn. CopyToBitmap places a rendering on a
 * transparent or white background.
 */
#include "Rendering.h"

#include "LayerStack.h"
#include "ShapeOutlines.h"
#include "TextLayout.h"

#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>
#include <algorithm>
#include <cmath>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

// Dash and gap lengths are in units of the pen width, as Qt pen dash patterns are. A style not
// listed gives an empty pattern, which callers treat as a solid line.
QVector<qreal> DashPattern(TIEGPPenStyle style) {
    switch (style) {
    case iegpSolid: return {};
    case iegpDash: return {5, 5};
    case iegpDot: return {1, 1};
    case iegpDashDot: return {3, 1, 1, 1};
    case iegpDashDotDot: return {3, 1, 1, 1, 1, 1};
    case iegpNarrowDash: return {3, 1};
    case iegpWideDash: return {10, 5};
    }
    return {};
}

namespace {

// Returns no pen for a missing colour or a width of 0 or less, so callers can test pen.style() to
// skip stroking. Solid lines get round caps. Dashed lines get flat caps, because any other cap
// would lengthen each dash beyond its pattern length.
QPen MakePen(TColor colour, double width, TIEGPPenStyle style) {
    if (colour == clNone || width <= 0)
        return Qt::NoPen;
    QPen pen(TColorToQColor(colour), width);
    pen.setJoinStyle(Qt::RoundJoin);
    const QVector<qreal> dashes = DashPattern(style);
    if (dashes.isEmpty()) {
        pen.setCapStyle(Qt::RoundCap);
    } else {
        pen.setCapStyle(Qt::FlatCap);
        pen.setDashPattern(dashes);
    }
    return pen;
}

// The gradient's start and end points across a box, for the linear directions.
QBrush MakeFillBrush(const TOutlineStyle& s, const QRectF& box) {
    // A missing fill colour paints nothing. The alpha is FillOpacity scaled to 255 and capped at
    // 255, so an opacity above 1 gives full alpha and 0.5 gives about 128.
    if (s.FillColor == clNone)
        return Qt::NoBrush;
    const int alpha = static_cast<int>(std::min<std::int64_t>(255, Round(255 * s.FillOpacity)));
    const QColor c1 = TColorToQColor(s.FillColor, alpha);
    // A plain colour is used when there is no gradient, no second colour, or the same colour
    // twice.
    if (s.FillGradient == gpgNone || s.FillColor2 == clNone || s.FillColor2 == s.FillColor)
        return QBrush(c1);
    const QColor c2 = TColorToQColor(s.FillColor2, alpha);
    const QPointF tl = box.topLeft(), tr = box.topRight(), bl = box.bottomLeft(), br = box.bottomRight();
    const QPointF c = box.center();
    QPointF a, b;
    // Each direction names where the first colour starts: Vertical and Top run from top-centre to
    // bottom-centre, Right and Bottom run the other way. gpgNone cannot get here, since it
    // returned above; it is listed only to complete the switch.
    switch (s.FillGradient) {
    case gpgNone:
    case gpgVertical:
    case gpgTop: a = QPointF(c.x(), tl.y()), b = QPointF(c.x(), bl.y()); break;
    case gpgHorizontal:
    case gpgLeft: a = QPointF(tl.x(), c.y()), b = QPointF(tr.x(), c.y()); break;
    case gpgForwardDiagonal:
    case gpgTopLeft: a = tl, b = br; break;
    case gpgBackwardDiagonal:
    case gpgTopRight: a = tr, b = bl; break;
    case gpgBottomLeft: a = bl, b = tr; break;
    case gpgBottomRight: a = br, b = tl; break;
    case gpgRight: a = QPointF(tr.x(), c.y()), b = QPointF(tl.x(), c.y()); break;
    case gpgBottom: a = QPointF(c.x(), bl.y()), b = QPointF(c.x(), tl.y()); break;
    // The bar gradients put the first colour at both edges and the second in the middle.
    case gpgVerticalBar: {
        QLinearGradient g(QPointF(c.x(), tl.y()), QPointF(c.x(), bl.y()));
        g.setColorAt(0, c1), g.setColorAt(0.5, c2), g.setColorAt(1, c1);
        return QBrush(g);
    }
    case gpgHorizontalBar: {
        QLinearGradient g(QPointF(tl.x(), c.y()), QPointF(tr.x(), c.y()));
        g.setColorAt(0, c1), g.setColorAt(0.5, c2), g.setColorAt(1, c1);
        return QBrush(g);
    }
    // Radial runs from the first colour at the centre to the second at half the longer side.
    case gpgRadial:
    case gpgCenter: {
        QRadialGradient g(c, std::max(box.width(), box.height()) / 2);
        g.setColorAt(0, c1), g.setColorAt(1, c2);
        return QBrush(g);
    }
    }
    QLinearGradient g(a, b);
    g.setColorAt(0, c1);
    g.setColorAt(1, c2);
    return QBrush(g);
}

// The number of rendered pixels per layer pixel. For example, a layer 100 wide drawn 200 wide
// gives 2. The 1e-9 floor keeps a zero-size layer from dividing by zero.
double LayerZoomX(const TIELayer& layer, int width) { return width / std::max(1e-9, layer.Width()); }
double LayerZoomY(const TIELayer& layer, int height) { return height / std::max(1e-9, layer.Height()); }

} // namespace

// Gives the largest rectangle of the given width/height ratio, centred in the box. For example,
// box (0,0,200,100) with ratio 1 gives w/h = 2 > 1, so w = 100, and the result is (50,0,100,100).
// A ratio of 0 or less, or a box with no height, returns the box unchanged.
QRectF FitAspectRatio(const QRectF& box, double ratio) {
    if (ratio <= 0 || box.height() <= 0)
        return box;
    double w = box.width(), h = box.height();
    if (w / h > ratio)
        w = h * ratio;
    else
        h = w / ratio;
    return QRectF(box.x() + (box.width() - w) / 2, box.y() + (box.height() - h) / 2, w, h);
}

// Each axis of the points is normalised to their own bounding box, so any point list fills the
// target. The target is the box, or the box fitted to the aspect when it is not 0, inset by half
// the line width d. The inner size also gives up 1 + d, so the stroke stays inside the box. An
// empty list gives an empty polygon.
QPolygonF MapPolygonPoints(const QVector<QPointF>& points, const QRectF& box0, double d, double rotate,
                           double aspect) {
    QPolygonF out;
    if (points.isEmpty())
        return out;
    const QRectF box = aspect != 0 ? FitAspectRatio(box0, aspect) : box0;
    const double ox = box.x() + d / 2, oy = box.y() + d / 2;
    const double iw = std::max(0.0, box.width() - 1 - d), ih = std::max(0.0, box.height() - 1 - d);

    const QRectF bounds = QPolygonF(points).boundingRect();
    const double minX = bounds.left(), minY = bounds.top();
    // The floor of 1 keeps a straight horizontal or vertical point list from dividing by zero; its
    // points then sit at the start of that axis.
    const double rx = std::max(1.0, bounds.width()), ry = std::max(1.0, bounds.height());

    // A is the clockwise form of the counter-clockwise rotation, reduced to [0, 360). For example,
    // rotate 90 gives 270, and rotate -90 gives 450 % 360 = 90. The C++ remainder of a negative
    // value is negative, which is why the next line adds 360.
    int A = static_cast<int>((360 - Round(rotate)) % 360);
    if (A < 0)
        A += 360;
    // Quarter turns of a free (not aspect-locked) layer are done exactly, by mirroring and
    // swapping the normalised coordinates, with no trigonometry.
    const bool flips = aspect == 0 && (A == 90 || A == 180 || A == 270);
    out.reserve(points.size());
    for (const QPointF& p : points) {
        double fx = (p.x() - minX) / rx, fy = (p.y() - minY) / ry;
        // Trace for rotate 90 (A = 270): the top-left point (0,0) becomes fx = 1, fy = 0, and the
        // swap makes it (0,1), the bottom-left. That is the same counter-clockwise turn on screen
        // that the general formula below gives.
        if (flips) {
            if (A == 180 || A == 270)
                fx = 1 - fx;
            if (A == 90 || A == 180)
                fy = 1 - fy;
            if (A == 90 || A == 270)
                std::swap(fx, fy);
        }
        out.append(QPointF(ox + fx * iw, oy + fy * ih));
    }
    // An unturned free layer needs no more work: its points already fill the inner box.
    if (flips || (A == 0 && aspect == 0))
        return out;

    // Turn about the box centre, then stretch the result back into the inner box.
    const QPointF c = box.center();
    const double a = qDegreesToRadians(rotate), ca = std::cos(a), sa = std::sin(a);
    for (QPointF& p : out) {
        const double x = p.x() - c.x(), y = p.y() - c.y();
        // With y pointing down, the point (1,0) goes to (cos, -sin), so a positive angle turns the
        // point counter-clockwise on screen.
        p = QPointF(c.x() + x * ca + y * sa, c.y() - x * sa + y * ca);
    }
    const QRectF r = out.boundingRect();
    const double bw = std::max(1e-9, r.width()), bh = std::max(1e-9, r.height());
    // An aspect-locked shape is scaled evenly and centred in the inner box. A free shape is
    // stretched on each axis, so its turned outline again fills the box.
    if (aspect != 0) {
        const double s = std::min(iw / bw, ih / bh);
        const double dx = ox + (iw - bw * s) / 2, dy = oy + (ih - bh * s) / 2;
        for (QPointF& p : out)
            p = QPointF(dx + (p.x() - r.x()) * s, dy + (p.y() - r.y()) * s);
    } else {
        for (QPointF& p : out)
            p = QPointF(ox + (p.x() - r.x()) / bw * iw, oy + (p.y() - r.y()) / bh * ih);
    }
    return out;
}

// The odd-even fill rule leaves areas where a self-crossing outline overlaps itself unfilled. Only
// a closed path is filled, and the gradient spans the whole box, not the points' bounds. The
// stroke comes after the fill, so the border lies on top of it.
void DrawPolygon(QPainter& painter, const QPolygonF& mapped, const QRectF& box, const TOutlineStyle& style) {
    if (mapped.isEmpty())
        return;
    painter.setRenderHint(QPainter::Antialiasing, style.AntiAlias);
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    path.addPolygon(mapped);
    if (style.Closed) {
        path.closeSubpath();
        painter.fillPath(path, MakeFillBrush(style, box));
    }
    const QPen pen = MakePen(style.LineColor, style.LineWidth, style.LineStyle);
    if (pen.style() != Qt::NoPen)
        painter.strokePath(path, pen);
}

namespace {
// Ellipses and rectangles upright and free in their frame are drawn as such, not from their outline.
bool DrawnDirect(int shape, double rotate, double aspect) {
    // This holds only for ellipses, rectangles and rounded rectangles turned by a rounded multiple
    // of 180 degrees with no locked aspect. For example, 0, 180 and -180 all qualify.
    return (shape == iesEllipse || shape == iesRectangle || shape == iesRoundRect) && Round(rotate) % 180 == 0 &&
           aspect == 0;
}
} // namespace

void PaintShapeOutline(QPainter& painter, int shape, const QRectF& box, double rotate, double aspect,
                       double bw, double cornerSize, const TOutlineStyle& style, bool smooth) {
    const bool direct = DrawnDirect(shape, rotate, aspect);
    // Other shapes take their outline from ShapeOutline at the box's size. The line width is set
    // to 0 when there is no border colour, so MapPolygonPoints leaves no room for a border.
    if (!direct) {
        TOutlineStyle s = style;
        s.LineWidth = style.LineColor == clNone ? 0 : bw;
        s.AntiAlias = smooth;
        const QPolygonF mapped =
            MapPolygonPoints(ShapeOutline(shape, box.width(), box.height()), box, s.LineWidth, rotate, aspect);
        DrawPolygon(painter, mapped, box, s);
        return;
    }
    // The frame is inset by half the border on each side, so a stroke centred on it stays inside
    // the box.
    const double inset = style.LineColor == clNone ? 0 : bw;
    QRectF r(box.x() + inset / 2, box.y() + inset / 2, box.width() - inset, box.height() - inset);
    const QBrush brush = MakeFillBrush(style, r);
    const QPen pen = MakePen(style.LineColor, inset, iegpSolid);
    painter.setPen(pen);
    painter.setBrush(brush);
    // Frames of 1 pixel or less take the rectangle path as well, since an ellipse or rounded
    // corner cannot show at that size.
    if (r.width() <= 1 || r.height() <= 1 || shape == iesRectangle) {
        painter.setRenderHint(QPainter::Antialiasing, false); // rectangles are never smoothed
        QPen square = pen;
        if (square.style() != Qt::NoPen)
            square.setJoinStyle(Qt::RoundJoin), square.setCapStyle(Qt::SquareCap); // round joins, as every outline
        painter.setPen(square);
        painter.drawRect(r);
    } else if (shape == iesEllipse) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        r.setWidth(std::max(2.0, r.width()));
        r.setHeight(std::max(2.0, r.height()));
        painter.drawEllipse(r);
    } else {
        painter.setRenderHint(QPainter::Antialiasing, smooth);
        // cornerSize is the diameter of the corner rounding; Qt takes radii, hence the halving.
        painter.drawRoundedRect(r, cornerSize / 2, cornerSize / 2, Qt::AbsoluteSize);
    }
}

// ---------------------------------------------------------------------------------------------
// Line ends

TEndShapeGeometry EndShapeGeometry(TIELineEndShape shape, QPointF P, QPointF Q, int S) {
    // P is the end that gets the shape and Q is the other end. theta is the direction from Q to P
    // with y turned upward, so u points on screen from Q towards P and beyond, and n is
    // perpendicular to it. at(ku, kn) moves ku*S along u and kn*S along n from P, rounded to whole
    // pixels. Example: P = (100,50), Q = (0,50), S = 10 gives u = (1,0) and n = (0,1), so the
    // arrow is P, (90,53) and (90,47).
    TEndShapeGeometry g;
    const double theta = std::atan2(-(P.y() - Q.y()), P.x() - Q.x());
    const QPointF u(std::cos(theta), -std::sin(theta));
    const QPointF n(std::sin(theta), std::cos(theta));
    auto at = [&](double ku, double kn) {
        const QPointF o = ku * S * u + kn * S * n;
        return P + QPointF(static_cast<double>(Round(o.x())), static_cast<double>(Round(o.y())));
    };
    switch (shape) {
    case ieesNone: break;
    case ieesArrow: g.Polygon << P << at(-1, 0.3) << at(-1, -0.3); break;
    // A circle of diameter S centred on P, with its corners rounded outward to whole pixels.
    case ieesCircle: {
        const double h = S / 2.0;
        const QPointF tl(std::trunc(P.x() - h), std::trunc(P.y() - h));
        const QPointF br(std::ceil(P.x() + h), std::ceil(P.y() + h));
        g.Ellipse = QRectF(tl, br);
        break;
    }
    case ieesDiamond: g.Polygon << at(0, -0.5) << at(0.5, 0) << at(0, 0.5) << at(-0.5, 0); break;
    case ieesArrow2:
        g.Polygon << at(-1, 0.4) << P << at(-1, -0.4);
        g.Open = true, g.Filled = false;
        break;
    // The reverse arrow has its 0.6*S-wide base across P and its tip S back towards Q.
    case ieesReverseArrow: g.Polygon << at(0, -0.3) << at(0, 0.3) << at(-1, 0); break;
    // The bar is an unfilled segment of length S across the line at P.
    case ieesBar:
        g.Polygon << at(0, -0.5) << at(0, 0.5);
        g.Open = true, g.Filled = false;
        break;
    case ieesDot: {
        // The integer division makes the radius whole. For example, S = 10 gives radius 1, a 2 x 2
        // dot, and S under 6 gives an empty rectangle.
        const double r = static_cast<double>(S / 6);
        g.Ellipse = QRectF(P.x() - r, P.y() - r, 2 * r, 2 * r);
        g.UsesLineColourFill = true;
        break;
    }
    }
    return g;
}

namespace {

void PaintEndShape(QPainter& painter, const TEndShapeGeometry& g, const QPen& outline, TColor lineColour,
                   TColor fill) {
    // A dot is filled with the line colour and has no outline. Every other shape takes the outline
    // pen, and it is filled only when it is marked Filled and a fill colour is set.
    if (g.UsesLineColourFill) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(TColorToQColor(lineColour));
        painter.drawEllipse(g.Ellipse);
        return;
    }
    painter.setPen(outline);
    painter.setBrush(g.Filled && fill != clNone ? QBrush(TColorToQColor(fill)) : Qt::NoBrush);
    if (!g.Ellipse.isNull())
        painter.drawEllipse(g.Ellipse);
    else if (g.Open)
        painter.drawPolyline(g.Polygon);
    else if (!g.Polygon.isEmpty())
        painter.drawPolygon(g.Polygon);
}

// The label beside its end: centred on the line beyond the end point.
QRectF LabelRect(const TIELineLayer& layer, QPointF P, QPointF Q, int S, double fontScale) {
    // The pixel size is the label font's point size converted and scaled, and it is at least 1.
    // The text is measured with no practical bounds and no wrapping.
    const QFont font = ToQFont(layer.LabelFont(), std::max(1, static_cast<int>(Round(
                                                               -FontHeightFromPoints(layer.LabelFont().Size) * fontScale))));
    const QSize size = MeasureText(font, layer.LabelText(), 10000, 10000, false);
    const double theta = std::atan2(-(P.y() - Q.y()), P.x() - Q.x());
    const QPointF u(std::cos(theta), -std::sin(theta));
    // The reach is half the end shape, plus half the text's extent along the line direction, plus
    // a 2-pixel gap. Example: a horizontal line, S = 10 and text 40 x 12 give 5 + 20 + 2 = 27, so
    // the label is centred 27 pixels beyond P.
    const double reach = S / 2.0 + std::hypot(size.width() * u.x(), size.height() * u.y()) / 2 + 2;
    const QPointF c = P + reach * u;
    return QRectF(c.x() - size.width() / 2.0, c.y() - size.height() / 2.0, size.width(), size.height());
}

// Draws the line with its points given on the painter's coordinates and a zoom factor.
// Cuts the segment a-b to the part within margin of what the painter can paint (its clip, else its
// device); false when none of it is.
bool VisiblePart(const QPainter& painter, double margin, QPointF& a, QPointF& b) {
    // The area is the clip's bounds, or else the device rectangle mapped back into the painter's
    // coordinates. With no device or a transform that cannot be inverted, the segment is kept
    // whole and the function returns true.
    QRectF area;
    if (painter.hasClipping()) {
        area = painter.clipBoundingRect();
    } else if (const QPaintDevice* device = painter.device()) {
        bool invertible = false;
        const QTransform back = painter.combinedTransform().inverted(&invertible);
        if (!invertible)
            return true;
        area = back.mapRect(QRectF(0, 0, device->width(), device->height()));
    } else {
        return true;
    }
    area.adjust(-margin, -margin, margin, margin);
    // Liang-Barsky: the part of the segment's course, t in [t0, t1], inside the area.
    const QPointF d = b - a;
    double t0 = 0, t1 = 1;
    const double p[4] = {-d.x(), d.x(), -d.y(), d.y()};
    const double q[4] = {a.x() - area.left(), area.right() - a.x(), a.y() - area.top(), area.bottom() - a.y()};
    for (int i = 0; i < 4; ++i) {
        // A segment parallel to an edge lies wholly outside when its start is beyond that edge (q
        // < 0); otherwise that edge cannot cut it.
        if (p[i] == 0) {
            if (q[i] < 0)
                return false;
            continue;
        }
        const double t = q[i] / p[i];
        // Negative p marks an entry edge, which raises the start t0; positive p marks an exit
        // edge, which lowers the end t1. Example: a = (-100,0), b = (100,0) and area x in [0,50]
        // give t0 = 0.5 and t1 = 0.75, so the segment becomes (0,0)-(50,0).
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1)
            return false;
    }
    // The start is kept because a is changed before b is computed from it.
    const QPointF start = a;
    if (t0 > 0)
        a = start + d * t0;
    if (t1 < 1)
        b = start + d * t1;
    return true;
}

void PaintLine(QPainter& painter, const TIELineLayer& layer, QPointF p1, QPointF p2, double zoomX, double zoomY,
               bool fast) {
    // The width follows the mean of the two zooms, with a minimum of 1, unless the border's scale
    // is locked; then it stays at the layer's own width.
    const bool scaleWidth = !(layer.ScaleLocking() & ieslBorder);
    const double width =
        scaleWidth ? std::max(1.0, layer.LineWidth() * (zoomX + zoomY) / 2) : static_cast<double>(layer.LineWidth());
    painter.setRenderHint(QPainter::Antialiasing, layer.AntiAlias() && !fast);
    if (layer.LineWidth() > 0 && layer.LineColor() != clNone) {
        QPen pen(TColorToQColor(layer.LineColor()), width);
        pen.setCapStyle(Qt::FlatCap);
        pen.setJoinStyle(Qt::RoundJoin);
        const QVector<qreal> dashes = DashPattern(layer.LineStyle());
        if (!dashes.isEmpty())
            pen.setDashPattern(dashes);
        // Only the part that can reach the painted area is stroked: a long dashed line drawn a band of
        // rows at a time would otherwise be cut into every one of its dashes for each band. The dashes
        // keep their places: the part starts where a whole pattern does.
        QPointF from = p1, to = p2;
        if (VisiblePart(painter, width + 2, from, to)) {
            // Example: width 2 and pattern {5,5} give a period of 20 pixels. A clipped start 47
            // pixels from p1 moves back to 40, so the dashes fall exactly where an unclipped line
            // would put them.
            if (from != p1 && !dashes.isEmpty()) {
                // Back to where a whole pattern begins, so that the pattern starts afresh there.
                double period = 0;
                for (const qreal dash : dashes)
                    period += dash * width;
                const QLineF course(p1, p2);
                const double into = period > 0 ? std::floor(QLineF(p1, from).length() / period) * period : 0;
                from = course.pointAt(into / course.length());
            }
            painter.setPen(pen);
            painter.drawLine(from, to);
        }
    }
    // The end shapes scale with the smaller zoom and are drawn only from 2 pixels up.
    // ComputeLineMargins passes the same point order to EndShapeGeometry, so the margins match the
    // painted shapes.
    const int S = static_cast<int>(Round(layer.ShapeSize() * std::min(zoomX, zoomY)));
    QPen outline = layer.LineColor() == clNone || layer.LineWidth() <= 0
                       ? QPen(Qt::NoPen)
                       : QPen(TColorToQColor(layer.LineColor()), width, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
    if (S >= 2) {
        PaintEndShape(painter, EndShapeGeometry(layer.StartShape(), p2, p1, S), outline, layer.LineColor(),
                      layer.ShapeFillColor());
        PaintEndShape(painter, EndShapeGeometry(layer.EndShape(), p1, p2, S), outline, layer.LineColor(),
                      layer.ShapeFillColor());
    }
    if (!layer.LabelText().isEmpty()) {
        const bool atEnd = layer.LabelPosition() == ielpAtEnd;
        const QPointF P = atEnd ? p2 : p1, Q = atEnd ? p1 : p2;
        // With the font's scale locked the label keeps its own size at any zoom. drawText breaks
        // lines at LF only, hence the CR LF replacement below.
        const double s = (layer.ScaleLocking() & ieslFont) ? 1.0 : std::min(zoomX, zoomY);
        const QRectF r = LabelRect(layer, P, Q, std::max(0, S), s);
        const int px = std::max(1, static_cast<int>(Round(-FontHeightFromPoints(layer.LabelFont().Size) * s)));
        painter.setFont(ToQFont(layer.LabelFont(), px));
        painter.setPen(TColorToQColor(layer.LabelFont().Color));
        painter.drawText(r, Qt::AlignCenter, QString(layer.LabelText()).replace(QStringLiteral("\r\n"), "\n"));
    }
}

} // namespace

// Margins are in layer pixels at zoom 1: the points' box grown by half the line width at each end,
// by each end shape's bounds plus half the width, and by the label. Each margin is rounded up and
// is never negative; the 1e-9 tolerance keeps 3.0000000001 from becoming 4. Example: (0,0)-(100,0)
// with width 4, no shapes and no label gives 2 on every side.
TIERect ComputeLineMargins(const TIELineLayer& layer) {
    const QPointF p1 = layer.LinePoint1D(), p2 = layer.LinePoint2D();
    QRectF points = QRectF(p1, p2).normalized();
    QRectF all = points;
    // The floor of 1 gives a half-width of at least 0.5 for the end shapes' outlines when a colour
    // is set, even at width 0.
    const double half = layer.LineColor() == clNone ? 0 : std::max(1, layer.LineWidth()) / 2.0;
    auto grow = [&](const QRectF& r, double by) { all = all.united(r.adjusted(-by, -by, by, by)); };
    if (layer.LineWidth() > 0 && layer.LineColor() != clNone) {
        grow(QRectF(p1, QSizeF(0, 0)), half);
        grow(QRectF(p2, QSizeF(0, 0)), half);
    }
    const int S = layer.ShapeSize();
    if (S >= 2) {
        for (const auto& g : {EndShapeGeometry(layer.StartShape(), p2, p1, S),
                              EndShapeGeometry(layer.EndShape(), p1, p2, S)}) {
            if (!g.Polygon.isEmpty())
                grow(g.Polygon.boundingRect(), half);
            if (!g.Ellipse.isNull())
                grow(g.Ellipse, half);
        }
    }
    if (!layer.LabelText().isEmpty()) {
        const bool atEnd = layer.LabelPosition() == ielpAtEnd;
        grow(LabelRect(layer, atEnd ? p2 : p1, atEnd ? p1 : p2, S >= 2 ? S : 0, 1.0), 0);
    }
    auto up = [](double v) { return static_cast<std::int32_t>(std::max(0.0, std::ceil(v - 1e-9))); };
    return TIERect{up(points.left() - all.left()), up(points.top() - all.top()), up(all.right() - points.right()),
                   up(all.bottom() - points.bottom())};
}

// ---------------------------------------------------------------------------------------------
// Rendering a layer

namespace {

// The 2 x 2 block means of source into out (at least half source's size).
void HalveInto(const QImage& source, QImage& out) {
    // out must be 32-bit and at least w x h. An odd last column or row of source is left out. Each
    // byte is averaged on its own, which suits any 8-bit-per-channel 32-bit layout, including
    // premultiplied.
    const int w = source.width() / 2, h = source.height() / 2;
    for (int y = 0; y < h; ++y) {
        const quint32* a = reinterpret_cast<const quint32*>(source.constScanLine(2 * y));
        const quint32* b = reinterpret_cast<const quint32*>(source.constScanLine(2 * y + 1));
        quint32* o = reinterpret_cast<quint32*>(out.scanLine(y));
        int x = 0;
#ifdef __SSE2__
        // Two output pixels a step: the four source pixels of each row widened to 16-bit lanes, the
        // rows added, then each pixel's left and right neighbours; the same rounding as below. The
        // transparent parts of a shape's box cost only the test.
        const __m128i zero = _mm_setzero_si128(), two = _mm_set1_epi16(2);
        // The four pixels of a row are 16 bytes. After widening, left holds the row sums of source
        // pixels 0 and 1, and right those of pixels 2 and 3. Interleaving the 64-bit halves adds
        // 0+1 and 2+3, giving the two output pixels.
        for (; x + 2 <= w; x += 2) {
            const __m128i ra = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 2 * x));
            const __m128i rb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 2 * x));
            // A fully zero 2 x 2 pair writes two zero pixels and skips the arithmetic.
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(ra, rb), zero)) == 0xFFFF) {
                _mm_storel_epi64(reinterpret_cast<__m128i*>(o + x), zero);
                continue;
            }
            const __m128i left = _mm_add_epi16(_mm_unpacklo_epi8(ra, zero), _mm_unpacklo_epi8(rb, zero));
            const __m128i right = _mm_add_epi16(_mm_unpackhi_epi8(ra, zero), _mm_unpackhi_epi8(rb, zero));
            const __m128i sums = _mm_add_epi16(_mm_unpacklo_epi64(left, right), _mm_unpackhi_epi64(left, right));
            const __m128i means = _mm_srli_epi16(_mm_add_epi16(sums, two), 2);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(o + x), _mm_packus_epi16(means, means));
        }
#endif
        for (; x < w; ++x) {
            // The rounded mean of each channel, two channels at a time in 16-bit lanes (at most
            // 4 x 255 + 2, so no lane carries into the next).
            const quint32 p0 = a[2 * x], p1 = a[2 * x + 1], p2 = b[2 * x], p3 = b[2 * x + 1];
            // even holds bytes 0 and 2 of each pixel, and odd holds bytes 1 and 3. Example:
            // channel values 10, 11, 12 and 13 sum to 46, and (46 + 2) >> 2 = 12.
            const quint32 even = (p0 & 0x00FF00FF) + (p1 & 0x00FF00FF) + (p2 & 0x00FF00FF) + (p3 & 0x00FF00FF);
            const quint32 odd = ((p0 >> 8) & 0x00FF00FF) + ((p1 >> 8) & 0x00FF00FF) + ((p2 >> 8) & 0x00FF00FF) +
                                ((p3 >> 8) & 0x00FF00FF);
            o[x] = (((even + 0x00020002) >> 2) & 0x00FF00FF) | ((((odd + 0x00020002) >> 2) & 0x00FF00FF) << 8);
        }
    }
}

} // namespace

QImage HalveImage(const QImage& source) {
    // The output is half the size, rounded down, and at least 1 x 1.
    QImage out(std::max(1, source.width() / 2), std::max(1, source.height() / 2), QImage::Format_ARGB32_Premultiplied);
    HalveInto(source, out);
    return out;
}

namespace {

// The colour accessors used are the virtual ones. The line width and style are left for the caller
// to set.
TOutlineStyle LayerFillStyle(const TIELayer& layer) {
    TOutlineStyle s;
    s.LineColor = layer.BorderColor();
    s.FillColor = layer.FillColor();
    s.FillColor2 = layer.FillColor2();
    s.FillGradient = layer.FillGradient();
    s.FillOpacity = layer.FillOpacity();
    return s;
}

// 0 means the shape is stretched freely to the box. A locked layer uses its stored ratio, or the
// shape's preferred ratio when none is stored.
double ShapeAspect(const TIELayer& layer, int shape) {
    if (!layer.AspectRatioLocked())
        return 0;
    return layer.OriginalAspectRatio() != 0 ? layer.OriginalAspectRatio() : ShapePreferredAspectRatio(shape);
}

// The width of a shape layer's border drawn at w x h; 0 when it has none.
double ShapeBorderWidth(const TIEShapeLayer& layer, int w, int h) {
    if (layer.BorderColor() == clNone || layer.BorderWidth() <= 0)
        return 0;
    const double zoom = std::min(LayerZoomX(layer, w), LayerZoomY(layer, h));
    const double scale = (layer.ScaleLocking() & ieslBorder) ? 1.0 : zoom;
    // The border scales with the smaller zoom and is at least 1 pixel. For example, a border of 3
    // at zoom 2 gives 6.
    return static_cast<double>(std::max<std::int64_t>(1, Round(layer.BorderWidth() * scale)));
}

void PaintShapeLayer(QPainter& painter, const TIEShapeLayer& layer, int w, int h, bool smooth) {
    const double bw = ShapeBorderWidth(layer, w, h);
    const bool hasBorder = bw > 0;
    // A layer with neither fill nor border draws nothing.
    if (layer.FillColor() == clNone && !hasBorder)
        return;
    const double zoom = std::min(LayerZoomX(layer, w), LayerZoomY(layer, h));
    TOutlineStyle style = LayerFillStyle(layer);
    if (!hasBorder)
        style.LineColor = clNone;
    // The corner rounding is 20 layer pixels scaled by the smaller zoom.
    const double corner = static_cast<double>(Round(20 * zoom));
    PaintShapeOutline(painter, layer.Shape(), QRectF(0, 0, w, h), layer.Rotate(), ShapeAspect(layer, layer.Shape()),
                      bw, corner, style, smooth);
}

void PaintPolylineLayer(QPainter& painter, const TIEPolylineLayer& layer, int w, int h, bool fast) {
    const double zoom = std::min(LayerZoomX(layer, w), LayerZoomY(layer, h));
    const double scale = (layer.ScaleLocking() & ieslBorder) ? 1.0 : zoom;
    TOutlineStyle style = LayerFillStyle(layer);
    style.LineStyle = layer.LineStyle();
    style.Closed = layer.PolylineClosed();
    style.AntiAlias = layer.AntiAlias() && !fast;
    style.LineWidth =
        layer.BorderColor() == clNone ? 0 : static_cast<double>(std::max<std::int64_t>(1, Round(layer.BorderWidth() * scale)));
    const QRectF box(0, 0, w, h);
    const QPolygonF mapped =
        MapPolygonPoints(layer.Points(), box, style.LineWidth, layer.Rotate(), ShapeAspect(layer, iesRectangle));
    DrawPolygon(painter, mapped, box, style);
}

void PaintLineLayer(QPainter& painter, const TIELineLayer& layer, int w, int h, bool fast) {
    const double zx = LayerZoomX(layer, w), zy = LayerZoomY(layer, h);
    const QPointF origin(layer.PosX(), layer.PosY());
    // The points are taken relative to the layer position, which includes the margins, and each
    // axis is scaled by its own zoom.
    const QPointF a = layer.LinePoint1D() - origin, b = layer.LinePoint2D() - origin;
    PaintLine(painter, layer, QPointF(a.x() * zx, a.y() * zy), QPointF(b.x() * zx, b.y() * zy), zx, zy, fast);
}

void PaintAngleLayer(QPainter& painter, const TIEAngleLayer& layer, int w, int h) {
    // Two arms from the vertex, and the label.
    const double zx = LayerZoomX(layer, w), zy = LayerZoomY(layer, h);
    const QPointF origin(layer.PosX(), layer.PosY());
    auto map = [&](QPoint p) { return QPointF((p.x() - origin.x()) * zx, (p.y() - origin.y()) * zy); };
    painter.setRenderHint(QPainter::Antialiasing, layer.AntiAlias());
    // The arms are drawn black when no border colour is set, at least 1 pixel wide and not scaled.
    // The label sits 4 pixels right of and above the vertex, also unscaled.
    painter.setPen(QPen(TColorToQColor(layer.BorderColor() == clNone ? clBlack : layer.BorderColor()),
                        std::max(1, layer.BorderWidth())));
    painter.drawLine(map(layer.AnglePoint1()), map(layer.AnglePoint2()));
    painter.drawLine(map(layer.AnglePoint2()), map(layer.AnglePoint3()));
    if (!layer.LabelText().isEmpty()) {
        painter.setFont(ToQFont(layer.LabelFont(), -FontHeightFromPoints(layer.LabelFont().Size)));
        painter.setPen(TColorToQColor(layer.LabelFont().Color));
        painter.drawText(map(layer.AnglePoint2()) + QPointF(4, -4), layer.LabelText());
    }
}

} // namespace

QImage RenderLayerContent(const TIELayer& layer, int width, int height, bool fast) {
    // Sizes are at least 1 pixel. An image layer without a bitmap renders as fully transparent. A
    // bitmap of another size is stretched, ignoring its aspect, with nearest-pixel sampling when
    // fast.
    width = std::max(1, width);
    height = std::max(1, height);
    switch (layer.Kind()) {
    case ielkImage: {
        const QImage& bitmap = static_cast<const TIEImageLayer&>(layer).Bitmap();
        if (bitmap.isNull()) {
            QImage empty(width, height, QImage::Format_ARGB32_Premultiplied);
            empty.fill(Qt::transparent);
            return empty;
        }
        QImage converted = bitmap.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (converted.size() == QSize(width, height))
            return converted;
        return converted.scaled(width, height, Qt::IgnoreAspectRatio,
                                fast ? Qt::FastTransformation : Qt::SmoothTransformation);
    }
    case ielkShape:
    case ielkLine:
    case ielkPolyline:
    case ielkText:
    // The vector kinds are rendered as one band covering every row.
    case ielkAngle: return RenderLayerRows(layer, width, height, 0, height, fast);
    }
    return {};
}

namespace {

// A transparent premultiplied picture of width x height: in scratch's memory when given, which then
// keeps spare rows below it as well.
QImage TransparentRows(int width, int height, QImage* scratch, int spareRows = 0) {
    // With a scratch buffer, the result shares its memory and stride; a QImage built on external
    // bits does not own them. It stays valid only until scratch is changed, and the next call
    // clears and reuses it. The buffer only grows, never shrinks.
    if (!scratch) {
        QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        return image;
    }
    if (scratch->width() < width || scratch->height() < height + spareRows)
        *scratch = QImage(std::max(width, scratch->width()), std::max(height + spareRows, scratch->height()),
                          QImage::Format_ARGB32_Premultiplied);
    QImage view(scratch->bits(), width, height, scratch->bytesPerLine(), QImage::Format_ARGB32_Premultiplied);
    // When the rows are contiguous, one memset clears them all; otherwise each row is cleared on
    // its own, leaving the rest of the wider buffer untouched.
    if (view.bytesPerLine() == static_cast<qsizetype>(width) * 4)
        std::memset(view.bits(), 0, static_cast<size_t>(view.bytesPerLine()) * height);
    else
        for (int y = 0; y < height; ++y)
            std::memset(view.scanLine(y), 0, static_cast<size_t>(width) * 4);
    return view;
}

} // namespace

bool SameAtOwnSize(const TIEShapeLayer& layer, int w, int h) {
    // Drawn at its own size from the doubled outline, a shape's smoothed edges are the doubled
    // drawing's halved, as both measure the area each pixel covers, but for two things: a border
    // under 3 pixels lets the fill's edge show through where both cover part of a pixel (the
    // doubled drawing puts that edge under the whole border), and a plain rectangle is drawn
    // unsmoothed, whose halved edges are half-covered pixels.
    const double bw = ShapeBorderWidth(layer, w, h);
    // w and h are the doubled size, so a border under 6 here is one under 3 pixels at the layer's
    // own size.
    if (bw > 0 && bw < 6)
        return false;
    const TIEShape shape = layer.Shape();
    return !(shape == iesRectangle && DrawnDirect(shape, layer.Rotate(), ShapeAspect(layer, shape)));
}

QImage RenderShapeRows(const TIEShapeLayer& shape, int width, int height, int top, int rows, TShapeSmoothing how,
                       QImage* scratch) {
    // Drawing through a 0.5 scale gives the doubled geometry straight at the final size, with no
    // doubled buffer and no halving. top is doubled because the translation applies before the
    // scale.
    if (how == ssOwnSize) {
        // The doubled drawing's outline and border, scaled down as it is drawn.
        QImage image = TransparentRows(width, rows, scratch);
        QPainter painter(&image);
        painter.scale(0.5, 0.5);
        painter.translate(0, -top * 2);
        PaintShapeLayer(painter, shape, width * 2, height * 2, true);
        return image;
    }
    const bool doubled = how == ssDoubled;
    const int k = doubled ? 2 : 1;
    // With a scratch buffer, the halved rows go into its spare rows below the doubled ones.
    QImage image = TransparentRows(width * k, rows * k, scratch, doubled ? rows : 0);
    {
        QPainter painter(&image);
        painter.translate(0, -top * k);
        // Above the doubling limit a smoothed layer is smoothed where it is drawn: turned
        // outlines as well as the straight ones.
        PaintShapeLayer(painter, shape, width * k, height * k, how != ssPlain);
    }
    if (!doubled)
        return image;
    if (!scratch)
        return HalveImage(image);
    QImage half(scratch->scanLine(rows * k), width, rows, scratch->bytesPerLine(), QImage::Format_ARGB32_Premultiplied);
    HalveInto(image, half);
    return half;
}

QImage RenderLayerRows(const TIELayer& layer, int width, int height, int top, int rows, bool fast, QImage* scratch) {
    width = std::max(1, width);
    height = std::max(1, height);
    // Sizes and the row count are at least 1.
    rows = std::max(1, rows);
    switch (layer.Kind()) {
    // An image layer is rendered whole and the band is copied out of it; the scratch buffer is not
    // used.
    case ielkImage: return RenderLayerContent(layer, width, height, fast).copy(0, top, width, rows);
    case ielkShape: {
        const auto& shape = static_cast<const TIEShapeLayer&>(layer);
        // Doubling is used only up to 999999 pixels, counted in 64 bits so large sizes cannot
        // overflow. For example, 1000 x 1000 = 1000000 falls back to ssSmoothed.
        const bool doubled = layer.AntiAlias() && !fast && static_cast<qint64>(width) * height <= 999999;
        TShapeSmoothing how = doubled ? ssDoubled : layer.AntiAlias() && !fast ? ssSmoothed : ssPlain;
        if (how == ssDoubled && SameAtOwnSize(shape, width * 2, height * 2))
            how = ssOwnSize;
        return RenderShapeRows(shape, width, height, top, rows, how, scratch);
    }
    case ielkLine:
    case ielkPolyline:
    case ielkText:
    case ielkAngle: {
        QImage image = TransparentRows(width, rows, scratch);
        QPainter painter(&image);
        // Moving up by top makes row top of the full rendering the band's first row.
        painter.translate(0, -top);
        if (layer.Kind() == ielkLine)
            PaintLineLayer(painter, static_cast<const TIELineLayer&>(layer), width, height, fast);
        else if (layer.Kind() == ielkPolyline)
            PaintPolylineLayer(painter, static_cast<const TIEPolylineLayer&>(layer), width, height, fast);
        else if (layer.Kind() == ielkText)
            PaintTextLayer(painter, static_cast<const TIETextLayer&>(layer), width, height, fast);
        else
            PaintAngleLayer(painter, static_cast<const TIEAngleLayer&>(layer), width, height);
        return image;
    }
    }
    return {};
}

void PaintVectorLayerDirect(QPainter& painter, const TIELayer& layer, bool fast) {
    // Paints at the layer's own whole size under whatever transform the painter already has. Only
    // line and polyline layers are painted; other kinds draw nothing here.
    const int w = layer.IntWidth(), h = layer.IntHeight();
    if (layer.Kind() == ielkLine)
        PaintLineLayer(painter, static_cast<const TIELineLayer&>(layer), w, h, fast);
    else if (layer.Kind() == ielkPolyline)
        PaintPolylineLayer(painter, static_cast<const TIEPolylineLayer&>(layer), w, h, fast);
}

// ---------------------------------------------------------------------------------------------
// The layer operations that draw

void TIELayer::CopyToBitmap(QImage& Dest, int Width, int Height, bool EnableAlpha, bool UseDisplayAR) const {
    // Zero or negative sizes take the layer's own whole size.
    if (Width <= 0)
        Width = IntWidth();
    if (Height <= 0)
        Height = IntHeight();
    QRect target(0, 0, Width, Height);
    // The content keeps the layer's ratio, centred. Example: a 200 x 100 layer into 100 x 100
    // gives target (0,25,100,50). The intersection drops any pixel that the outward rounding of
    // toAlignedRect puts outside.
    if (UseDisplayAR) {
        const QRectF fitted = FitAspectRatio(QRectF(0, 0, Width, Height), this->Width() / std::max(1e-9, this->Height()));
        target = fitted.toAlignedRect().intersected(QRect(0, 0, Width, Height));
    }
    const QImage content = RenderLayerContent(*this, target.width(), target.height());
    Dest = QImage(Width, Height, EnableAlpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    Dest.fill(EnableAlpha ? QColor(Qt::transparent) : QColor(Qt::white));
    {
        QPainter painter(&Dest);
        painter.drawImage(target.topLeft(), content);
    }
    // The premultiplied working picture is converted to straight-alpha ARGB32, or to RGB32 when
    // alpha is off.
    Dest.convertTo(EnableAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
}
