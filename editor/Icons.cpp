/*
 * Draws each tool icon by name through a custom QIconEngine, so Qt can ask for it at any size and
 * device scale and always gets vector shapes. ToolIcon wraps a new engine that holds the name.
 * paint maps a 24x24 drawing space onto the target rectangle, picks grey colours for the disabled
 * mode, and hands over to Draw, which picks the shapes by comparing the name. pixmap and
 * scaledPixmap both render through paint into a transparent pixmap. A name that matches no branch
 * gets a plain square.
 */
#include "Icons.h"

#include <QHash>
#include <QIconEngine>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QtMath>

namespace {

class TToolIconEngine : public QIconEngine {
public:
    explicit TToolIconEngine(QString name) : fName(std::move(name)) {}
    // Qt copies icons by cloning their engine, so the copy needs only the name; fOff is set again
    // on every paint.
    QIconEngine* clone() const override { return new TToolIconEngine(fName); }

    // The state argument is ignored, so on and off states look the same. save and restore return
    // the caller's painter unchanged.
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->translate(rect.topLeft());
        // Each drawing unit becomes rect/24 pixels, so a 48x48 rectangle doubles every coordinate
        // and a rectangle that is not square stretches the icon.
        painter->scale(rect.width() / 24.0, rect.height() / 24.0);
        // Only the Disabled mode swaps ink, accent and blue for greys; Normal, Active and Selected
        // all use the full colours.
        const bool off = mode == QIcon::Disabled;
        const QColor ink = off ? QColor(160, 160, 160) : QColor(45, 55, 72);
        const QColor accent = off ? QColor(200, 200, 200) : QColor(230, 160, 20);
        const QColor blue = off ? QColor(190, 190, 190) : QColor(40, 120, 210);
        QPen pen(ink, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        // Tells Draw about the disabled look for the erase and delete branches, which choose their
        // own colours instead of the three passed in.
        fOff = off;
        Draw(*painter, ink, accent, blue);
        painter->restore();
    }

    // The transparent fill keeps every pixel the shapes do not cover see-through.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap pm(size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }
    // Renders at size times scale in device pixels and then records the ratio; for example, 24x24
    // at scale 2 gives a 48x48 pixmap that lays out as 24x24.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        QPixmap pm = pixmap(size * scale, mode, state);
        pm.setDevicePixelRatio(scale);
        return pm;
    }

private:
    // Set at the start of each paint and read only by Draw.
    mutable bool fOff = false; // drawing the disabled look
    // A block arrow pointing along +x from -8 to 9, with a shaft 6 wide and a head 14 wide, turned
    // about the centre (12,12). Because y runs down, a positive Qt rotation turns clockwise, so
    // the angle is negated: 90 points up and 315 points down and right.
    void Arrow(QPainter& p, double angleDegrees) const {
        p.save();
        p.translate(12, 12);
        p.rotate(-angleDegrees);
        QPainterPath path;
        path.moveTo(-8, -3);
        path.lineTo(2, -3);
        path.lineTo(2, -7);
        path.lineTo(9, 0);
        path.lineTo(2, 7);
        path.lineTo(2, 3);
        path.lineTo(-8, 3);
        path.closeSubpath();
        p.drawPath(path);
        p.restore();
    }

    // Branches are tested in order, by exact name or by prefix, and the first match wins. A branch
    // that sets no pen draws with paint's ink pen of width 1.8, and no brush is set unless the
    // branch sets one.
    void Draw(QPainter& p, QColor ink, QColor accent, QColor blue) const {
        const QString& n = fName;
        // Uses fixed colours, so this icon does not grey out when disabled.
        if (n == "program") {
            // The program: a photo with an annotation circled on it and a pointer to it.
            p.setPen(QPen(QColor(45, 55, 72), 1.2));
            p.setBrush(QColor(250, 250, 250));
            p.drawRoundedRect(QRectF(1.5, 3.5, 21, 17), 2, 2);
            QLinearGradient sky(0, 5, 0, 19);
            sky.setColorAt(0, QColor(120, 170, 225));
            sky.setColorAt(1, QColor(205, 225, 245));
            p.setPen(Qt::NoPen);
            p.setBrush(sky);
            p.drawRect(QRectF(3, 5, 18, 14));
            p.setBrush(QColor(95, 140, 90));
            p.drawPolygon(QPolygonF({{3, 19}, {9, 11}, {13, 15}, {16, 12}, {21, 19}}));
            p.setPen(QPen(QColor(230, 60, 40), 1.6));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QRectF(11, 6, 8, 6));
            p.setPen(QPen(QColor(230, 160, 20), 1.8, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(5, 8), QPointF(10.5, 9));
        } else if (n == "select") {
            // A mouse pointer outline filled white and stroked with the ink pen.
            QPainterPath path;
            path.moveTo(6, 3);
            path.lineTo(6, 19);
            path.lineTo(10, 15);
            path.lineTo(13, 21);
            path.lineTo(15.5, 20);
            path.lineTo(12.5, 14);
            path.lineTo(18, 14);
            path.closeSubpath();
            p.setBrush(Qt::white);
            p.drawPath(path);
        } else if (n == "line") {
            p.setPen(QPen(accent, 2.5, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(4, 20), QPointF(20, 4));
        } else if (n == "polyline") {
            p.setPen(QPen(accent, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(QPolygonF({{3, 19}, {8, 6}, {14, 15}, {21, 4}}));
        } else if (n == "text") {
            QFont f;
            f.setPixelSize(18);
            f.setBold(true);
            p.setFont(f);
            p.drawText(QRectF(0, 0, 24, 24), Qt::AlignCenter, QStringLiteral("T"));
        } else if (n == "ellipse") {
            // An alpha of 70 gives a translucent fill, so the accent outline stands out against
            // it.
            p.setBrush(QColor(accent.red(), accent.green(), accent.blue(), 70));
            p.setPen(QPen(accent, 2));
            p.drawEllipse(QRectF(3, 6, 18, 12));
        } else if (n == "rectangle") {
            p.setBrush(QColor(accent.red(), accent.green(), accent.blue(), 70));
            p.setPen(QPen(accent, 2));
            p.drawRect(QRectF(3.5, 6.5, 17, 11));
        } else if (n == "roundrect") {
            p.setBrush(QColor(accent.red(), accent.green(), accent.blue(), 70));
            p.setPen(QPen(accent, 2));
            p.drawRoundedRect(QRectF(3.5, 6.5, 17, 11), 4, 4);
        } else if (n == "grid") {
            p.setPen(QPen(ink, 1.4));
            p.drawRect(QRectF(3.5, 3.5, 17, 17));
            // The square runs from 3.5 to 20.5, which is 17 units. Lines at about 3.5 + 17/3 and
            // 3.5 + 2·17/3 split it into three by three cells.
            for (double v : {9.2, 14.8}) {
                p.drawLine(QPointF(v, 3.5), QPointF(v, 20.5));
                p.drawLine(QPointF(3.5, v), QPointF(20.5, v));
            }
        } else if (n == "shape" || n == "triangle" || n == "diamond" || n == "star" || n.startsWith("comment")) {
            p.setBrush(QColor(accent.red(), accent.green(), accent.blue(), 90));
            p.setPen(QPen(accent, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            QPolygonF poly;
            if (n == "triangle") {
                poly = QPolygonF({{12, 3}, {21, 20}, {3, 20}});
            } else if (n == "diamond") {
                poly = QPolygonF({{12, 2}, {22, 12}, {12, 22}, {2, 12}});
            } else if (n.startsWith("comment")) {
                const bool left = n.contains("left");
                QPainterPath bubble;
                bubble.addRoundedRect(QRectF(2.5, 3.5, 19, 12), 4, 4);
                QPolygonF tail = left ? QPolygonF({{6, 15}, {4, 21}, {11, 15}}) : QPolygonF({{13, 15}, {20, 21}, {18, 15}});
                bubble.addPolygon(tail);
                // simplified merges the bubble and its tail into one outline, so the seam between
                // them is not stroked. The return skips drawPolygon on the empty poly.
                p.drawPath(bubble.simplified());
                return;
            } else {
                // Ten points, 36° apart, alternate between radius 9.5 and radius 4.2, starting at
                // -90°, which is straight up since y runs down. For example, i=0 gives (12, 3).
                // Using 12.5 as the vertical centre lowers the star by half a unit.
                for (int i = 0; i < 10; ++i) {
                    const double r = i % 2 ? 4.2 : 9.5, a = qDegreesToRadians(-90.0 + i * 36);
                    poly << QPointF(12 + r * std::cos(a), 12.5 + r * std::sin(a));
                }
            }
            p.drawPolygon(poly);
        } else if (n == "brush") {
            // A handle drawn in ink, then a curved bristle tip filled with the accent.
            p.setPen(QPen(ink, 1.6));
            p.drawLine(QPointF(20, 3), QPointF(11, 13));
            p.setBrush(accent);
            p.setPen(QPen(accent, 1));
            QPainterPath tip;
            tip.moveTo(11, 12);
            tip.cubicTo(7, 11, 4, 16, 3, 21);
            tip.cubicTo(8, 20, 13, 17, 12.5, 13.5);
            p.drawPath(tip);
        } else if (n == "erase") {
            // The eraser is tilted 40° counterclockwise: the coloured left half is the rubber and
            // the white half is the sleeve.
            p.save();
            p.translate(12, 12);
            p.rotate(-40);
            p.setBrush(fOff ? QColor(215, 215, 215) : QColor(240, 130, 150));
            p.drawRect(QRectF(-9, -4.5, 10, 9));
            p.setBrush(Qt::white);
            p.drawRect(QRectF(1, -4.5, 8, 9));
            p.restore();
        } else if (n.startsWith("arrow-")) {
            // value() returns 0 for any "arrow-" name missing from this table, so such an arrow
            // points right.
            static const QHash<QString, double> angles = {{"arrow-r", 0},    {"arrow-l", 180},  {"arrow-u", 90},
                                                          {"arrow-d", 270},  {"arrow-dr", 315}, {"arrow-dl", 225},
                                                          {"arrow-ur", 45},  {"arrow-ul", 135}};
            p.setBrush(QColor(accent.red(), accent.green(), accent.blue(), 110));
            p.setPen(QPen(accent, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            Arrow(p, angles.value(n));
        } else if (n == "delete") {
            p.setPen(QPen(fOff ? QColor(185, 185, 185) : QColor(200, 50, 50), 2.4, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(6, 6), QPointF(18, 18));
            p.drawLine(QPointF(18, 6), QPointF(6, 18));
        } else if (n == "up" || n == "down" || n == "top" || n == "bottom") {
            // "up" and "top" share one drawing, as do "down" and "bottom". For "up", the shaft
            // runs from y 20 to y 7 and the chevron's point sits at y 7. The top and bottom
            // variants add a bar at y 4 or y 20.
            const bool upward = n == "up" || n == "top";
            p.setPen(QPen(blue, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            const double y0 = upward ? 17 : 7, y1 = upward ? 7 : 17;
            p.drawLine(QPointF(12, y0 + (upward ? 3 : -3)), QPointF(12, y1));
            p.drawPolyline(QPolygonF({{7, y1 + (upward ? 5 : -5)}, {12, y1}, {17, y1 + (upward ? 5 : -5)}}));
            if (n == "top" || n == "bottom")
                p.drawLine(QPointF(5, upward ? 4 : 20), QPointF(19, upward ? 4 : 20));
        } else if (n.startsWith("align-")) {
            p.setPen(QPen(ink, 1.6));
            p.setBrush(QColor(blue.red(), blue.green(), blue.blue(), 120));
            // mid(6) is the text after "align-". Left, center and right draw a vertical guide with
            // two horizontal bars flush against it. Any other side draws a horizontal guide at 3.5
            // or 20.5, or at 12 for an unknown side. For example, "right" with w1 = 12 places the
            // bar at x 8.5 so that it ends at 20.5.
            const QString side = n.mid(6);
            if (side == "left" || side == "center" || side == "right") {
                const double x = side == "left" ? 3.5 : side == "right" ? 20.5 : 12;
                p.drawLine(QPointF(x, 2), QPointF(x, 22));
                const double w1 = 12, w2 = 8;
                auto left = [&](double w) { return side == "left" ? 3.5 : side == "right" ? 20.5 - w : 12 - w / 2; };
                p.drawRect(QRectF(left(w1), 5, w1, 5));
                p.drawRect(QRectF(left(w2), 14, w2, 5));
            } else {
                const double y = side == "top" ? 3.5 : side == "bottom" ? 20.5 : 12;
                p.drawLine(QPointF(2, y), QPointF(22, y));
                const double h1 = 12, h2 = 8;
                auto top = [&](double h) { return side == "top" ? 3.5 : side == "bottom" ? 20.5 - h : 12 - h / 2; };
                p.drawRect(QRectF(5, top(h1), 5, h1));
                p.drawRect(QRectF(14, top(h2), 5, h2));
            }
        } else if (n == "rotate-left" || n == "rotate-right" || n == "rotate") {
            p.setPen(QPen(blue, 2, Qt::SolidLine, Qt::RoundCap));
            const bool right = n != "rotate-left";
            // Arc angles are in sixteenths of a degree. The right-turning arc starts at 200° and
            // sweeps -250°, which is clockwise, and ends near the tip at upper right. Plain
            // "rotate" uses this right-turning look.
            p.drawArc(QRectF(5, 5, 14, 14), right ? 200 * 16 : -20 * 16, right ? -250 * 16 : 250 * 16);
            const QPointF tip = right ? QPointF(17.5, 7) : QPointF(6.5, 7);
            p.drawLine(tip, tip + QPointF(right ? -4 : 4, 0));
            p.drawLine(tip, tip + QPointF(0, 4));
        } else if (n == "flip-h" || n == "flip-v") {
            p.save();
            // flip-v is the flip-h drawing turned 90° about the centre, so its mirror line becomes
            // horizontal.
            if (n == "flip-v") {
                p.translate(12, 12);
                p.rotate(90);
                p.translate(-12, -12);
            }
            p.setPen(QPen(ink, 1.2, Qt::DashLine));
            p.drawLine(QPointF(12, 2), QPointF(12, 22));
            p.setPen(QPen(blue, 1.6));
            p.setBrush(QColor(blue.red(), blue.green(), blue.blue(), 120));
            p.drawPolygon(QPolygonF({{10, 5}, {10, 19}, {3, 19}}));
            p.setBrush(Qt::NoBrush);
            p.drawPolygon(QPolygonF({{14, 5}, {14, 19}, {21, 19}}));
            p.restore();
        } else if (n == "crop") {
            p.setPen(QPen(ink, 2, Qt::SolidLine, Qt::SquareCap));
            // Two interlocking L shapes with square caps.
            p.drawPolyline(QPolygonF({{6, 2}, {6, 18}, {22, 18}}));
            p.drawPolyline(QPolygonF({{2, 6}, {18, 6}, {18, 22}}));
        } else {
            // The fallback for an unknown name: a plain square drawn with paint's ink pen.
            p.drawRect(QRectF(4, 4, 16, 16));
        }
    }

    QString fName;
};

} // namespace

// QIcon takes ownership of the engine. Each call creates a new engine, and nothing is cached.
QIcon ToolIcon(const QString& name) { return QIcon(new TToolIconEngine(name)); }
