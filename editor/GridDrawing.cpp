/*
 * Builds the grid picture laid over an image. GridLayoutOf turns the options into line positions
 * and heading labels. DrawGridPicture fills a canvas with a key colour chosen to differ from the
 * line and heading colours, draws the lines and smoothed labels, and then turns the key colour
 * transparent, optionally putting a blurred black shadow under the drawn pixels. Per-row work is
 * handed to ForRowBands in bands of rows. GridOptionsRecord and GridOptionsFromRecord write and
 * parse the options as one tagged, space-separated text record.
 */
#include "GridDrawing.h"

#include "Arith.h"
#include "Flatten.h"
#include "LargeImage.h"
#include "WorkPool.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <vector>

namespace {

// Fonts measured and drawn as on a 96-dpi screen, whatever the machine's own screen.
constexpr int cDotsPerMeter96 = 3780;

// Width and height are at least 1, so a zero or negative size still yields an image. The fixed
// resolution makes font metrics the same on every machine.
QImage Surface(int w, int h, QImage::Format format) {
    QImage image = NewLargeImage(std::max(1, w), std::max(1, h), format);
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
    // A 1 x 1 image serves only as the paint device whose resolution the metrics use.
    QImage measure = Surface(1, 1, QImage::Format_RGB32);
    const QFontMetrics metrics(HeadingFont(points), &measure);
    // The box is the text's advance plus 10 pixels wide and one font height tall. It is copied
    // from the canvas at X, Y, and drawing it back clips it to the canvas.
    const int w = metrics.horizontalAdvance(text) + 10, h = metrics.height();
    QImage render = canvas.copy(X, Y, w, h).convertToFormat(QImage::Format_RGB32);
    QImage big = Surface(2 * w, 2 * h, QImage::Format_RGB32);
    {
        QPainter p(&big);
        // The background is scaled up first, so the averaged edge pixels blend the text with the
        // colours really under it.
        p.drawImage(QRect(0, 0, 2 * w, 2 * h), render);
        const QFont font = HeadingFont(2 * points);
        QPainterPath path;
        // An x of -2 at double size is one pixel left at normal size; the baseline is the doubled
        // font's ascent.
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
            // Each channel is the mean of four samples; for example, two black (0) and two white
            // (255) samples give 510 >> 2 = 127.
            out[x] = qRgb((qRed(p0) + qRed(p1) + qRed(p2) + qRed(p3)) >> 2,
                          (qGreen(p0) + qGreen(p1) + qGreen(p2) + qGreen(p3)) >> 2,
                          (qBlue(p0) + qBlue(p1) + qBlue(p2) + qBlue(p3)) >> 2);
        }
    }
    QPainter p(&canvas);
    // Source mode replaces the box outright, because render already holds the background blended
    // with the text.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(X, Y, render);
}

QString NextLabel(QString label) {
    label[0] = QChar(label[0].unicode() + 1);
    return label;
}

} // namespace

// Tries gray, then silver, then fuchsia and keeps the first that equals neither colour. Only two
// colours are avoided, so one of the three always fits.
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

// Grows the point size from 2 until an "M" is wider than a column, a line is taller than a row, or
// the size passes 2000. It then returns half of the first size that failed, at least 1. For
// example, if size 25 is the first too large, the result is 12.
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

// Cells is clamped to 2 to 9 and gives N equal rows and columns as float spacings. With row
// headings the horizontal line at 0 is left out, and with column headings the vertical one. Lines
// run up to index N, so the last one lies on the far edge. For example, width 300 with 3 cells
// gives ColumnSpacing 100, vertical lines at 0, 100, 200 and 300 (or 100, 200, 300 with column
// headings), and HeadingOffsetX = Round(100 / 2.5) = 40.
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
    // Row labels keep HeadingOffsetX and step down by RowSpacing; column labels keep
    // HeadingOffsetY and step right by ColumnSpacing.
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
    uchar* const bits = canvas.bits();
    const qsizetype line = canvas.bytesPerLine();
    // Up to 64 bands of rows, about one for every 16 rows.
    const int W = canvas.width(), H = canvas.height(), bands = std::min(H / 16, 64);
    auto rowOf = [&](int y) { return reinterpret_cast<QRgb*>(bits + y * line); };
    // Filling with the key colour first means every pixel not covered by a line or label can later
    // be recognised as background.
    ForRowBands(H, bands, [&](int first, int end) {
        for (int y = first; y < end; ++y)
            std::fill_n(rowOf(y), W, keyRgb);
    });
    {
        QPainter p(&canvas);
        // FlatCap ends each line exactly at its end points instead of extending it by half the pen
        // width.
        p.setPen(QPen(TColorToQColor(options.LineColor), std::max(1, options.LineWidth), Qt::SolidLine, Qt::FlatCap));
        for (int y : g.HorizontalLines)
            p.drawLine(0, y, options.Width, y);
        for (int x : g.VerticalLines)
            p.drawLine(x, 0, x, options.Height);
    }
    const int points = GridFontSize(g.ColumnSpacing, g.RowSpacing);
    for (const auto& [text, at] : g.Labels)
        WriteAntiAlias(canvas, at.x(), at.y(), text, points, TColorToQColor(options.HeadingColor), Qt::black);
    // The key colour becomes transparent; lines, labels and their blended edges stay opaque (every
    // other pixel of the canvas is). Done in place: the 32-bit RGB rows already hold an opaque
    // alpha byte, so the canvas is taken as ARGB32 as it stands.
    const QRgb clear = keyRgb & 0x00FFFFFF;
    const auto isKey = [clear](QRgb p) { return (p & 0x00FFFFFF) == clear; };
    if (!options.SoftShadow) {
        ForRowBands(H, bands, [&](int first, int end) {
            for (int y = first; y < end; ++y) {
                QRgb* row = rowOf(y);
                for (int x = 0; x < W; ++x)
                    if (isKey(row[x]))
                        row[x] = clear;
            }
        });
        // reinterpretAsFormat relabels the same bytes as ARGB32 without converting them, so the
        // cleared pixels become fully transparent.
        canvas.reinterpretAsFormat(QImage::Format_ARGB32);
        return canvas;
    }
    // The shadow: radius 2, three pixels right and down, black, under the opaque pixels, the
    // bitmap keeping its size. Its plane is the grown one of the general shadow (the blur sees the
    // same margins); the grid's pixels are opaque or clear, so a clear pixel takes the shadow's and
    // an opaque one stays as it is.
    constexpr int cOffset = 3;
    constexpr double cRadius = 2.0;
    // G = 2 * 3 + 10 = 16 and off = 8: the plane is 16 pixels larger each way with the image
    // placed 8 in, leaving room for the blur around the shifted mask.
    const int G = 2 * cOffset + static_cast<int>(5 * cRadius), off = G / 2;
    const int PW = W + G, PH = H + G;
    std::vector<quint8> plane(static_cast<size_t>(PW) * PH, 0);
    ForRowBands(H, bands, [&](int first, int end) {
        for (int y = first; y < end; ++y) {
            const QRgb* row = rowOf(y);
            // Each opaque pixel marks 255 at its own position moved cOffset right and down inside
            // the margin.
            quint8* to = plane.data() + static_cast<size_t>(y + off + cOffset) * PW + off + cOffset;
            for (int x = 0; x < W; ++x)
                to[x] = isKey(row[x]) ? 0 : 255;
        }
    });
    BlurAlpha(plane, PW, PH, cRadius);
    ForRowBands(H, bands, [&](int first, int end) {
        for (int y = first; y < end; ++y) {
            QRgb* row = rowOf(y);
            // Read back without cOffset, so a clear pixel takes the blurred value from the opaque
            // pixels three up and three to the left of it.
            const quint8* shade = plane.data() + static_cast<size_t>(y + off) * PW + off;
            for (int x = 0; x < W; ++x)
                if (isKey(row[x]))
                    row[x] = shade[x] ? qRgba(0, 0, 0, shade[x]) : 0;
        }
    });
    canvas.reinterpretAsFormat(QImage::Format_ARGB32);
    return canvas;
}

namespace {
// The tag and format number at the front of every record; the parser requires it exactly.
const QByteArray cGridRecord = "VantrelGrid/1";
}

// Fields in order: cells, line colour, line width, row headings, column headings, heading colour,
// shadow as 0 or 1, width, height. Colours are written as unsigned numbers.
QByteArray GridOptionsRecord(const TGridOptions& o) {
    return cGridRecord + QStringLiteral(" %1 %2 %3 %4 %5 %6 %7 %8 %9")
                             .arg(o.Cells)
                             .arg(static_cast<quint32>(o.LineColor))
                             .arg(o.LineWidth)
                             .arg(static_cast<int>(o.RowHeadings))
                             .arg(static_cast<int>(o.ColumnHeadings))
                             .arg(static_cast<quint32>(o.HeadingColor))
                             .arg(o.SoftShadow ? 1 : 0)
                             .arg(o.Width)
                             .arg(o.Height)
                             .toLatin1();
}

// Needs exactly ten space-separated fields with the tag first. options is changed only after every
// field parses and passes the range checks, so a rejected record leaves it untouched.
bool GridOptionsFromRecord(const QByteArray& record, TGridOptions& options) {
    const QList<QByteArray> f = record.split(' ');
    if (f.size() != 10 || f[0] != cGridRecord)
        return false;
    bool ok[9];
    const int cells = f[1].toInt(&ok[0]);
    const quint32 line = f[2].toUInt(&ok[1]);
    const int width = f[3].toInt(&ok[2]);
    const int rows = f[4].toInt(&ok[3]);
    const int columns = f[5].toInt(&ok[4]);
    const quint32 heading = f[6].toUInt(&ok[5]);
    const int shadow = f[7].toInt(&ok[6]);
    const int w = f[8].toInt(&ok[7]);
    const int h = f[9].toInt(&ok[8]);
    for (bool b : ok)
        if (!b)
            return false;
    // Headings must be 0 to 2 before they are cast to TGridHeadings, and the shadow field must be
    // exactly 0 or 1.
    if (cells < 2 || cells > 9 || width < 1 || width > 999 || rows < 0 || rows > 2 || columns < 0 || columns > 2 ||
        (shadow != 0 && shadow != 1) || w < 1 || h < 1)
        return false;
    options.Width = w;
    options.Height = h;
    options.Cells = cells;
    options.LineColor = static_cast<TColor>(line);
    options.LineWidth = width;
    options.RowHeadings = static_cast<TGridHeadings>(rows);
    options.ColumnHeadings = static_cast<TGridHeadings>(columns);
    options.HeadingColor = static_cast<TColor>(heading);
    options.SoftShadow = shadow == 1;
    return true;
}
