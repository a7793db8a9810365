/*
 * Builds polygon outlines of shapes as point lists in a unit box, with y pointing down. Outlines
 * come from literal coordinate lists, elliptical arcs traced clockwise from the top, and rounded
 * corners. They are reused for other orientations by mirroring or by swapping x with y.
 * UnitShapeOutline picks the outline by shape number, ShapeOutline stretches it so that its
 * bounding box fills the target size, and ShapeFallsBackToRectangle detects shapes whose outline
 * is the plain rectangle.
 */
#include "ShapeOutlines.h"

#include "Errors.h"

#include <QPolygonF>
#include <QtMath>
#include <algorithm>
#include <cmath>

namespace {

using Pts = QVector<QPointF>;

// Reads the values two at a time as x, y pairs.
Pts FromList(std::initializer_list<double> xy) {
    Pts p;
    for (auto it = xy.begin(); it != xy.end(); it += 2)
        p.append(QPointF(*it, *(it + 1)));
    return p;
}

// Reflects about x = 0.5, which also reverses the direction in which the outline runs.
Pts MirrorX(Pts p) {
    for (QPointF& q : p)
        q.setX(1 - q.x());
    return p;
}
Pts MirrorY(Pts p) {
    for (QPointF& q : p)
        q.setY(1 - q.y());
    return p;
}
// Reflects across the diagonal x = y: an upward arrow tip at (0.5, 0) moves to (0, 0.5), so the
// arrow points left.
Pts Swap(Pts p) {
    for (QPointF& q : p)
        q = QPointF(q.y(), q.x());
    return p;
}

// Points of an elliptical arc around (cx, cy), angles in degrees clockwise from the top,
// from a0 to a1 inclusive in steps of step.
void AddArc(Pts& p, double cx, double cy, double rx, double ry, double a0, double a1, double step,
            bool includeEnds = true) {
    // Example: 0 to 360 with step 4 gives n = 90, so 91 points whose first and last coincide at
    // the top; without ends, the 89 points between them remain. Angle 0 lies at (cx, cy - ry) and
    // angle 90 at (cx + rx, cy), which is why sin gives x and -cos gives y.
    const int n = std::max(1, static_cast<int>(std::round(std::abs(a1 - a0) / step)));
    const int first = includeEnds ? 0 : 1, last = includeEnds ? n : n - 1;
    for (int i = first; i <= last; ++i) {
        const double a = qDegreesToRadians(a0 + (a1 - a0) * i / n);
        p.append(QPointF(cx + rx * std::sin(a), cy - ry * std::cos(a)));
    }
}

// Corner ellipse size in unit coordinates: 10 % of the shorter side of the box in both directions.
void CornerSize(double w, double h, double& cw, double& ch) {
    // Example: w 200 and h 100 give hh 0.5, so cw is 0.05 and ch is 0.1, which is 10 pixels both
    // ways in the box and keeps the corners circular. A zero width or height leaves the factor at
    // 1.
    double hh = 1, vv = 1;
    if (w > h)
        hh = (w > 0) ? h / w : 1;
    else
        vv = (h > 0) ? w / h : 1;
    cw = 0.1 * hh;
    ch = 0.1 * vv;
}

// A quarter of a corner ellipse: 22 points strictly between the two edges it joins.
void AddCorner(Pts& p, double cx, double cy, double rx, double ry, double a0) {
    // Steps from a0 + 4 to a0 + 88 degrees, leaving out a0 and a0 + 90, where the neighbouring
    // straight edges already end.
    for (int i = 1; i <= 22; ++i) {
        const double a = qDegreesToRadians(a0 + 4.0 * i);
        p.append(QPointF(cx + rx * std::sin(a), cy - ry * std::cos(a)));
    }
}

Pts RoundRect(double w, double h) {
    double cw, ch;
    CornerSize(w, h, cw, ch);
    const double rx = cw / 2, ry = ch / 2;
    Pts p;
    // The outline runs clockwise from the top edge. Each straight edge ends where its corner
    // quarter starts, and each corner's centre sits one radius in from both sides.
    p << QPointF(rx, 0) << QPointF(1 - rx, 0);
    AddCorner(p, 1 - rx, ry, rx, ry, 0);
    p << QPointF(1, 1 - ry);
    AddCorner(p, 1 - rx, 1 - ry, rx, ry, 90);
    p << QPointF(rx, 1);
    AddCorner(p, rx, 1 - ry, rx, ry, 180);
    p << QPointF(0, ry);
    AddCorner(p, rx, ry, rx, ry, 270);
    return p;
}

// A speech bubble whose body ends at bodyBottom and whose tail tip is at (tipX, 1).
Pts SpeechBubble(double w, double h, double bodyBottom, double tipX) {
    double cw, ch;
    CornerSize(w, h, cw, ch);
    const double rx = cw / 2, ry = ch / 2;
    Pts p;
    p << QPointF(rx, 0) << QPointF(1 - rx, 0);
    AddCorner(p, 1 - rx, ry, rx, ry, 0);
    p << QPointF(1, bodyBottom - ry);
    AddCorner(p, 1 - rx, bodyBottom - ry, rx, ry, 90);
    // Along the bottom of the body, running right to left, the edge leaves at x 0.30, goes down to
    // the tip on y = 1, and comes back at x 0.18 before the bottom-left corner.
    p << QPointF(0.30, bodyBottom) << QPointF(tipX, 1) << QPointF(0.18, bodyBottom) << QPointF(rx, bodyBottom);
    AddCorner(p, rx, bodyBottom - ry, rx, ry, 180);
    p << QPointF(0, ry);
    AddCorner(p, rx, ry, rx, ry, 270);
    return p;
}

Pts Ellipse(int step) {
    Pts p;
    AddArc(p, 0.5, 0.5, 0.5, 0.5, 0, 360, step);
    return p;
}

Pts RegularPolygon(int n) {
    Pts p;
    for (int i = 0; i < n; ++i) {
        // The first vertex is at the top centre, and the others follow clockwise at equal angles
        // on the circle of radius 0.5.
        const double a = 2 * M_PI * i / n;
        p.append(QPointF(0.5 + 0.5 * std::sin(a), 0.5 - 0.5 * std::cos(a)));
    }
    return p;
}

Pts Star(int n, double inner) {
    Pts p;
    // Even i gives tips on radius 0.5 and odd i gives notches on radius 0.5 * inner; each step is
    // half of 360 / n degrees.
    for (int i = 0; i < 2 * n; ++i) {
        const double a = M_PI * i / n;
        const double r = (i % 2) ? 0.5 * inner : 0.5;
        p.append(QPointF(0.5 + r * std::sin(a), 0.5 - r * std::cos(a)));
    }
    return p;
}

Pts BaseArrowUp() { return FromList({0.33, 1, 0.33, 0.4, 0, 0.4, 0.5, 0, 1, 0.4, 0.67, 0.4, 0.67, 1}); }
// MirrorY first moves the tip to (0.5, 1), then Swap moves it to (1, 0.5), so the arrow points
// right.
Pts ArrowRightFrom(const Pts& up) { return Swap(MirrorY(up)); }
Pts ArrowLeftFrom(const Pts& up) { return Swap(up); }

Pts FatArrowUp() { return FromList({0.2, 1, 0.2, 0.5, 0, 0.5, 0.5, 0, 1, 0.5, 0.8, 0.5, 0.8, 1}); }
Pts SimpleArrowUp() { return FromList({0.42, 1, 0.42, 0.3, 0.1, 0.3, 0.5, 0, 0.9, 0.3, 0.58, 0.3, 0.58, 1}); }
Pts SimpleArrowNW() {
    return FromList({0, 0, 0.45, 0, 0.3, 0.15, 1, 0.92, 0.92, 1, 0.15, 0.3, 0, 0.45});
}
Pts ChevronRight() { return FromList({0, 0, 0.6, 0, 1, 0.5, 0.6, 1, 0, 1, 0.4, 0.5}); }
Pts TagRight() { return FromList({0, 0, 0.7, 0, 1, 0.5, 0.7, 1, 0, 1}); }
Pts Tag2Right() { return FromList({0, 0.15, 0.6, 0.15, 0.6, 0, 1, 0.5, 0.6, 1, 0.6, 0.85, 0, 0.85}); }

Pts Frame(double f) {
    // Outer rectangle, then the inner one the other way round: filled even-odd it leaves a hole.
    return FromList({0, 0, 1, 0, 1, 1, 0, 1, 0, 0, f, f, f, 1 - f, 1 - f, 1 - f, 1 - f, f, f, f});
}

// The inner circle of radius 0.35 runs from 360 back to 0, the opposite way to the outer one, so
// even-odd filling leaves a round hole.
Pts CircularFrame(int step) {
    Pts p;
    AddArc(p, 0.5, 0.5, 0.5, 0.5, 0, 360, step);
    AddArc(p, 0.5, 0.5, 0.35, 0.35, 360, 0, step);
    return p;
}

Pts Heart(int step) {
    Pts p;
    p << QPointF(0.5, 0.2);
    AddArc(p, 0.75, 0.27, 0.25, 0.27, 300, 480, step); // right lobe, over the top to its lower right
    p << QPointF(0.5, 1);
    AddArc(p, 0.25, 0.27, 0.25, 0.27, 240, 420, step); // left lobe, from its lower left over the top
    return p;
}

// At mid height the crescent spans x 0 to 0.45, the point where the inner ellipse reaches furthest
// left (0.75 - 0.3).
Pts Moon(int step) {
    Pts p;
    AddArc(p, 0.5, 0.5, 0.5, 0.5, 0, -180, step);  // outer edge, top down the left to the bottom
    AddArc(p, 0.75, 0.5, 0.3, 0.5, 180, 360, step); // inner edge back up
    return p;
}

Pts ThoughtBubble(double tipX) {
    Pts p;
    // The body ellipse fills y 0 to 0.75 at a fixed 6-degree step; leaving out the ends drops the
    // duplicate top point.
    AddArc(p, 0.5, 0.375, 0.5, 0.375, 0, 360, 6, false);
    // A narrowing tail from the bottom of the body to the tip.
    Pts tail = FromList({0.36, 0.74, tipX, 1, 0.26, 0.7});
    // Insert the tail where the arc passes the bottom left of the body.
    int at = 0;
    // 10 exceeds any distance between points in the unit box, so the first point always replaces
    // it.
    double best = 10;
    for (int i = 0; i < p.size(); ++i) {
        const double d = std::hypot(p[i].x() - 0.3, p[i].y() - 0.72);
        if (d < best) {
            best = d;
            at = i;
        }
    }
    // The tail's three points follow the nearest arc point, so the outline leaves the body there,
    // runs to the tip, and comes back before carrying on along the arc.
    for (int i = 0; i < tail.size(); ++i)
        p.insert(at + 1 + i, tail[i]);
    return p;
}

Pts Rect() { return FromList({0, 0, 1, 0, 1, 1, 0, 1}); }

} // namespace

QVector<QPointF> UnitShapeOutline(int shape, double w, double h, int step) {
    // Out-of-range numbers raise an error rather than reaching the rectangle default below.
    if (shape >= cShapeCount || shape < 0)
        throw EVantrelError(QStringLiteral("Unexpected Shape:") + QString::number(shape));
    // A step of 0 would make each arc's point count unbounded, so it is raised to 1.
    step = std::max(1, step);
    const Pts arrowUp = BaseArrowUp();
    const Pts diagonal = FromList({0, 0, 0.4, 0, 0.3, 0.1, 1, 0.8, 0.8, 1, 0.1, 0.3, 0, 0.4});
    // Most directional variants reuse one base outline: MirrorY gives down, Swap gives left,
    // MirrorY then Swap gives right, and MirrorX, MirrorY or both give the other diagonals.
    switch (static_cast<TIEShape>(shape)) {
    case iesEllipse: return Ellipse(step);
    case iesRectangle: return Rect();
    case iesRoundRect: return RoundRect(w, h);
    case iesTriangle: return FromList({0.5, 0, 1, 1, 0, 1});
    case iesDiamond: return FromList({0.5, 0, 1, 0.5, 0.5, 1, 0, 0.5});
    case iesStar5:
        return FromList({0.5, 0, 0.62, 0.38, 1, 0.38, 0.7, 0.62, 0.81, 1, 0.5, 0.77, 0.19, 1, 0.31, 0.62,
                         0, 0.38, 0.39, 0.38});
    case iesArrowUp: return arrowUp;
    case iesArrowDown: return MirrorY(arrowUp);
    case iesArrowLeft: return ArrowLeftFrom(arrowUp);
    case iesArrowRight: return ArrowRightFrom(arrowUp);
    case iesArrowNW: return diagonal;
    case iesArrowNE: return MirrorX(diagonal);
    case iesArrowSW: return MirrorY(diagonal);
    case iesArrowSE: return MirrorX(MirrorY(diagonal));
    case iesSpeechBubbleLeftInLong: return SpeechBubble(w, h, 0.5, 0.45);
    case iesSpeechBubbleLeftOutLong: return SpeechBubble(w, h, 0.5, 0.08);
    case iesSpeechBubbleRightInLong: return MirrorX(SpeechBubble(w, h, 0.5, 0.45));
    case iesSpeechBubbleRightOutLong: return MirrorX(SpeechBubble(w, h, 0.5, 0.08));
    case iesSpeechBubbleLeftInShort: return SpeechBubble(w, h, 0.7, 0.45);
    case iesSpeechBubbleLeftOutShort: return SpeechBubble(w, h, 0.7, 0.08);
    case iesSpeechBubbleRightInShort: return MirrorX(SpeechBubble(w, h, 0.7, 0.45));
    case iesSpeechBubbleRightOutShort: return MirrorX(SpeechBubble(w, h, 0.7, 0.08));
    case iesThoughtBubbleLeft: return ThoughtBubble(0.1);
    case iesThoughtBubbleRight: return MirrorX(ThoughtBubble(0.1));
    case iesHalfEllipse: {
        Pts p;
        // The arc runs from the left (-90) over the top to the right (90) around the bottom
        // centre, and the closing edge lies along y = 1.
        AddArc(p, 0.5, 1, 0.5, 1, -90, 90, step);
        return p;
    }
    case iesQuarterEllipse: {
        // Starting at the centre (0, 1) makes the quarter from (0, 0) round to (1, 1) close back
        // to it as a pie slice.
        Pts p{QPointF(0, 1)};
        AddArc(p, 0, 1, 1, 1, 0, 90, step);
        return p;
    }
    case iesEllipseSegment: {
        Pts p;
        // From -60 to 60 degrees the arc's ends sit at y 0.5, so the segment fills only the top
        // half of the unit box; ShapeOutline stretches it to the full box.
        AddArc(p, 0.5, 1, 0.5, 1, -60, 60, step);
        return p;
    }
    case iesCorner: return FromList({0, 0, 0.4, 0, 0.4, 0.6, 1, 0.6, 1, 1, 0, 1});
    case iesPentagon: return RegularPolygon(5);
    case iesHexagon: return RegularPolygon(6);
    case iesHeptagon: return RegularPolygon(7);
    case iesOctagon: return RegularPolygon(8);
    case iesStar6: return Star(6, 0.55);
    case iesArrowLeftRight:
        return FromList({0, 0.5, 0.3, 0, 0.3, 0.3, 0.7, 0.3, 0.7, 0, 1, 0.5, 0.7, 1, 0.7, 0.7, 0.3, 0.7, 0.3, 1});
    case iesArrowUpDown: return Swap(FromList({0, 0.5, 0.3, 0, 0.3, 0.3, 0.7, 0.3, 0.7, 0, 1, 0.5, 0.7, 1,
                                               0.7, 0.7, 0.3, 0.7, 0.3, 1}));
    case iesFatArrowUp: return FatArrowUp();
    case iesFatArrowDown: return MirrorY(FatArrowUp());
    case iesFatArrowLeft: return ArrowLeftFrom(FatArrowUp());
    case iesFatArrowRight: return ArrowRightFrom(FatArrowUp());
    case iesSimpleArrowUp: return SimpleArrowUp();
    case iesSimpleArrowDown: return MirrorY(SimpleArrowUp());
    case iesSimpleArrowLeft: return ArrowLeftFrom(SimpleArrowUp());
    case iesSimpleArrowRight: return ArrowRightFrom(SimpleArrowUp());
    case iesSimpleArrowNW: return SimpleArrowNW();
    case iesSimpleArrowNE: return MirrorX(SimpleArrowNW());
    case iesSimpleArrowSW: return MirrorY(SimpleArrowNW());
    case iesSimpleArrowSE: return MirrorX(MirrorY(SimpleArrowNW()));
    case iesChevronRight: return ChevronRight();
    case iesChevronLeft: return MirrorX(ChevronRight());
    case iesChevronDown: return Swap(ChevronRight());
    case iesChevronUp: return MirrorY(Swap(ChevronRight()));
    case iesTagRight: return TagRight();
    case iesTagLeft: return MirrorX(TagRight());
    case iesTagDown: return Swap(TagRight());
    case iesTagUp: return MirrorY(Swap(TagRight()));
    case iesTag2Right: return Tag2Right();
    case iesTag2Left: return MirrorX(Tag2Right());
    case iesTag2Down: return Swap(Tag2Right());
    case iesTag2Up: return MirrorY(Swap(Tag2Right()));
    case iesCross:
        return FromList({0.35, 0, 0.65, 0, 0.65, 0.35, 1, 0.35, 1, 0.65, 0.65, 0.65, 0.65, 1, 0.35, 1, 0.35,
                         0.65, 0, 0.65, 0, 0.35, 0.35, 0.35});
    case iesHeart: return Heart(step);
    case iesMoon: return Moon(step);
    case iesFrame: return Frame(0.1);
    case iesNarrowFrame: return Frame(0.05);
    case iesFatFrame: return Frame(0.2);
    case iesCircularFrame: return CircularFrame(step);
    // Any in-range shape number without a case of its own gets the plain rectangle.
    default:
        // Pictograms without an outline of their own are drawn as their rectangle.
        return Rect();
    }
}

bool ShapeFallsBackToRectangle(int shape) {
    // The rectangle itself and out-of-range numbers give false; the range check comes first so
    // that UnitShapeOutline cannot raise its error.
    if (shape == iesRectangle || shape < 0 || shape >= cShapeCount)
        return false;
    // A square box is enough, because box proportions change only rounded corners and bubbles, and
    // neither of those equals Rect(). The comparison needs every point to match exactly.
    const Pts p = UnitShapeOutline(shape, 100, 100);
    return p == Rect();
}

QVector<QPointF> ShapeOutline(int shape, double w, double h, int step) {
    Pts p = UnitShapeOutline(shape, w, h, step);
    // Example: the ellipse segment spans x 0.067 to 0.933 and y 0 to 0.5, so each point is moved
    // to the box's top left and scaled by w / 0.866 and h / 0.5. A zero-width or zero-height
    // bounding box gives a scale of 0, which collapses that coordinate to 0.
    const QRectF box = QPolygonF(p).boundingRect();
    const double sx = box.width() > 0 ? w / box.width() : 0;
    const double sy = box.height() > 0 ? h / box.height() : 0;
    for (QPointF& q : p)
        q = QPointF((q.x() - box.left()) * sx, (q.y() - box.top()) * sy);
    return p;
}

double ShapePreferredAspectRatio(int shape) {
    // The listed shapes prefer square proportions; every other shape returns 0, meaning no
    // preference.
    switch (shape) {
    case iesStar5:
    case iesArrowNW:
    case iesArrowNE:
    case iesArrowSW:
    case iesArrowSE:
        return 1.0;
    default:
        return 0;
    }
}
