#include "GridDrawing.h"

#include "Arith.h"
#include "Flatten.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace {

// Fonts measured and drawn as on a 96-dpi screen, whatever the machine's own screen.
constexpr int cDotsPerMeter96 = 3780;

QImage Surface(int w, int h, QImage::Format format) {
    QImage image(std::max(1, w), std::max(1, h), format);
    image.setDotsPerMeterX(cDotsPerMeter96);
    image.setDotsPerMeterY(cDotsPerMeter96);
    return image;
}

QFont HeadingFont(int points) {
    QFont font(QStringLiteral("Arial"));
    font.setBold(true);
    font.setPointSize(points);
    return font;
}

// One label smoothed by drawing it at twice the size over the enlarged background and averaging
// each 2 x 2 block back down.
void WriteAntiAlias(QImage& canvas, int X, int Y, const QString& text, int points, QColor fill, QColor pen) {
    QImage measure = Surface(1, 1, QImage::Format_RGB32);
    const QFontMetrics metrics(HeadingFont(points), &measure);
    const int w = metrics.horizontalAdvance(text) + 10, h = metrics.height();
    QImage render = canvas.copy(X, Y, w, h).convertToFormat(QImage::Format_RGB32);
    QImage big = Surface(2 * w, 2 * h, QImage::Format_RGB32);
    {
        QPainter p(&big);
        p.drawImage(QRect(0, 0, 2 * w, 2 * h), render);
        const QFont font = HeadingFont(2 * points);
        QPainterPath path;
        path.addText(-2, QFontMetrics(font, &big).ascent(), font, text);
        p.setPen(QPen(pen, 1));
        p.setBrush(fill);
        p.drawPath(path);
    }
    for (int y = 0; y < h; ++y) {
        const QRgb* a = reinterpret_cast<const QRgb*>(big.constScanLine(2 * y));
        const QRgb* b = reinterpret_cast<const QRgb*>(big.constScanLine(2 * y + 1));
        QRgb* out = reinterpret_cast<QRgb*>(render.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const QRgb p0 = a[2 * x], p1 = a[2 * x + 1], p2 = b[2 * x], p3 = b[2 * x + 1];
            out[x] = qRgb((qRed(p0) + qRed(p1) + qRed(p2) + qRed(p3)) >> 2,
                          (qGreen(p0) + qGreen(p1) + qGreen(p2) + qGreen(p3)) >> 2,
                          (qBlue(p0) + qBlue(p1) + qBlue(p2) + qBlue(p3)) >> 2);
        }
    }
    QPainter p(&canvas);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(X, Y, render);
}

QString NextLabel(QString label) {
    label[0] = QChar(label[0].unicode() + 1);
    return label;
}

} // namespace

TColor GridKeyColor(TColor lineColor, TColor headingColor) {
    // Compared as drawn: a system colour is the colour it stands for.
    lineColor = ColorToRGB(lineColor);
    headingColor = ColorToRGB(headingColor);
    TColor key = 0x808080; // gray
    if (key == lineColor || key == headingColor)
        key = 0xC0C0C0; // silver
    if (key == lineColor || key == headingColor)
        key = 0xFF00FF; // fuchsia
    return key;
}

int GridFontSize(float columnSpacing, float rowSpacing) {
    QImage measure = Surface(1, 1, QImage::Format_RGB32);
    int size = 1;
    while (true) {
        ++size;
        const QFontMetrics m(HeadingFont(size), &measure);
        if (m.horizontalAdvance(QStringLiteral("M")) > columnSpacing || m.height() > rowSpacing || size > 2000)
            break;
    }
    return std::max(1, size / 2);
}

TGridLayout GridLayoutOf(const TGridOptions& options) {
    TGridLayout g;
    const int N = std::clamp(options.Cells, 2, 9);
    g.RowSpacing = static_cast<float>(static_cast<double>(options.Height) / N);
    g.ColumnSpacing = static_cast<float>(static_cast<double>(options.Width) / N);
    const int r0 = options.RowHeadings != ghNone ? 1 : 0, c0 = options.ColumnHeadings != ghNone ? 1 : 0;
    g.HeadingOffsetX = static_cast<int>(Round(g.ColumnSpacing / 2.5));
    g.HeadingOffsetY = static_cast<int>(Round(g.RowSpacing / 4.5));
    for (int i = r0; i <= N; ++i)
        g.HorizontalLines.push_back(static_cast<int>(Round(i * g.RowSpacing)));
    for (int i = c0; i <= N; ++i)
        g.VerticalLines.push_back(static_cast<int>(Round(i * g.ColumnSpacing)));
    if (options.RowHeadings != ghNone) {
        QString label = options.RowHeadings == ghAlpha ? QStringLiteral("A") : QStringLiteral("1");
        for (int i = c0; i < N; ++i, label = NextLabel(label))
            g.Labels.push_back({label, QPoint(g.HeadingOffsetX, static_cast<int>(Round(g.HeadingOffsetY + i * g.RowSpacing)))});
    }
    if (options.ColumnHeadings != ghNone) {
        QString label = options.ColumnHeadings == ghAlpha ? QStringLiteral("A") : QStringLiteral("1");
        for (int i = r0; i < N; ++i, label = NextLabel(label))
            g.Labels.push_back(
                {label, QPoint(static_cast<int>(Round(g.HeadingOffsetX + i * g.ColumnSpacing)), g.HeadingOffsetY)});
    }
    return g;
}

QImage DrawGridPicture(const TGridOptions& options) {
    const TGridLayout g = GridLayoutOf(options);
    const TColor key = GridKeyColor(options.LineColor, options.HeadingColor);
    const QRgb keyRgb = TColorToQColor(key).rgb();
    QImage canvas = Surface(options.Width, options.Height, QImage::Format_RGB32);
    canvas.fill(keyRgb);
    {
        QPainter p(&canvas);
        p.setPen(QPen(TColorToQColor(options.LineColor), std::max(1, options.LineWidth), Qt::SolidLine, Qt::FlatCap));
        for (int y : g.HorizontalLines)
            p.drawLine(0, y, options.Width, y);
        for (int x : g.VerticalLines)
            p.drawLine(x, 0, x, options.Height);
    }
    const int points = GridFontSize(g.ColumnSpacing, g.RowSpacing);
    for (const auto& [text, at] : g.Labels)
        WriteAntiAlias(canvas, at.x(), at.y(), text, points, TColorToQColor(options.HeadingColor), Qt::black);
    // The key colour becomes transparent; lines, labels and their blended edges stay opaque.
    QImage out = canvas.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0, xEnd = out.width(); x < xEnd; ++x)
            if ((row[x] & 0x00FFFFFF) == (keyRgb & 0x00FFFFFF))
                row[x] = keyRgb & 0x00FFFFFF;
    }
    if (options.SoftShadow) {
        // Radius 2, three pixels right and down, black, alpha threshold 128; the bitmap keeps its size.
        int growth = 0;
        const QImage shadowed = AddSoftShadowTo(out, 2.0, 3, 3, 100, qRgb(0, 0, 0), 128, growth);
        out = shadowed.copy(growth / 2, growth / 2, options.Width, options.Height).convertToFormat(QImage::Format_ARGB32);
    }
    return out;
}
