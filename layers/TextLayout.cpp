/*
 * Measures, lays out and paints the text of a text layer inside a box of a given pixel size.
 * BreakLines splits the text into lines with QTextLayout, and MeasureText sizes them.
 * LayoutTextLayer scales the font, border and margins by the layer's zoom, applies the overflow
 * rule when the text does not wrap, and places the turned text block by alignment and offsets.
 * PaintTextLayer repeats that layout, draws the background shape, and then draws each line in a
 * frame turned about the text rectangle's centre.
 */
#include "TextLayout.h"

#include "LayerStack.h"
#include "Rendering.h"
#include "ShapeOutlines.h"

#include <QFontMetricsF>
#include <QPainterPath>
#include <QTextLayout>
#include <QtMath>
#include <algorithm>
#include <cmath>
#include <vector>

// Converts points to pixels at 96 per inch and returns the result negative, while
// FontPointsFromHeight accepts either sign. Example: 12 points give 12 * 96 / 72 = 16, returned as
// -16.
int FontHeightFromPoints(int points) { return -MulDiv(points, 96, 72); }
int FontPointsFromHeight(int height) { return MulDiv(height < 0 ? -height : height, 72, 96); }

// The pixel size is at least 1, and each style bit sets one font attribute.
QFont ToQFont(const TIEFont& f, int pixelHeight) {
    QFont font(f.Name);
    font.setPixelSize(std::max(1, pixelHeight));
    font.setBold(f.Style & fsBold);
    font.setItalic(f.Style & fsItalic);
    font.setUnderline(f.Style & fsUnderline);
    font.setStrikeOut(f.Style & fsStrikeOut);
    return font;
}

namespace {

// One laid-out line: its text, and its natural width, which is used to align it within the block.
struct TLine {
    QString Text;
    double Width = 0;
};

constexpr QChar cZeroWidthSpace(0x200B);

// QTextLayout searches the whole of an unbroken run of letters for each line it breaks within it,
// so one "word" of a million letters took minutes. A zero-width space after every few hundred
// letters of such a run bounds that search; lines narrower than that break where they did.
QString BoundRuns(const QString& paragraph) {
    constexpr int cLongRun = 256;
    QString out;
    bool changed = false;
    int run = 0;
    // Example: a run of 600 letters gets a zero-width space before its 257th and 513th letters. A
    // low surrogate never gets one before it, so a surrogate pair stays whole and the insertion
    // moves to the next letter. Copying into out starts only at the first insertion, so a
    // paragraph without long runs is returned unchanged.
    for (qsizetype i = 0; i < paragraph.size(); ++i) {
        const QChar c = paragraph[i];
        if (c.isSpace()) {
            run = 0;
        } else if (++run > cLongRun && !c.isLowSurrogate()) {
            if (!changed) {
                out = paragraph.left(i);
                out.reserve(paragraph.size() + paragraph.size() / cLongRun + 1);
                changed = true;
            }
            out += cZeroWidthSpace;
            run = 1;
        }
        if (changed)
            out += c;
    }
    return changed ? out : paragraph;
}

// Lines of a text: broken at line breaks, and at word boundaries within width when wrapping.
std::vector<TLine> BreakLines(const QFont& font, QString text, double width, bool wrap) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    std::vector<TLine> lines;
    for (const QString& given : text.split(QLatin1Char('\n'))) {
        // An empty paragraph still adds an empty line, so blank lines count towards the height.
        if (given.isEmpty()) {
            lines.push_back({});
            continue;
        }
        // Only wrapped text gets bounded runs. A change in size shows whether any zero-width space
        // went in, which decides whether the lines must have them removed.
        const QString paragraph = wrap ? BoundRuns(given) : given;
        const bool bounded = paragraph.size() != given.size();
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // Without wrapping, a width of 1e9 keeps each paragraph on one line.
            line.setLineWidth(wrap ? width : 1e9);
            QString part = paragraph.mid(line.textStart(), line.textLength());
            if (bounded)
                part.remove(cZeroWidthSpace);
            lines.push_back({std::move(part), line.naturalTextWidth()});
        }
        layout.endLayout();
    }
    return lines;
}

} // namespace

QSize MeasureText(const QFont& font, const QString& text0, int boxWidth, int boxHeight, bool wrap) {
    (void)boxHeight; // lines beyond the box still count: the caller decides what to clip
    // A text of a single space is measured as a hyphen, so it gets a nonzero width.
    const QString text = text0 == QStringLiteral(" ") ? QStringLiteral("-") : text0;
    if (text.isEmpty())
        return QSize(0, 0);
    const QFontMetricsF fm(font);
    double w = 0;
    const std::vector<TLine> lines = BreakLines(font, text, boxWidth, wrap);
    for (const TLine& line : lines)
        w = std::max(w, line.Width);
    // The height is one line spacing per line, blank lines included; the 1e-6 keeps rounding noise
    // from adding a pixel when rounding up.
    const double h = lines.size() * fm.lineSpacing();
    return QSize(static_cast<int>(std::ceil(w - 1e-6)), static_cast<int>(std::ceil(h - 1e-6)));
}

namespace {

// Scale factors for one drawing size: zoom is the drawn size over the layer's size, s applies to
// the font and b to the border, and each is held at 1 when its scale is locked.
struct TTextContext {
    double s = 1, b = 1, zoom = 1;
    bool hasBorder = false;
    bool hasBox = false;
};

TTextContext Context(const TIETextLayer& layer, int width, int height) {
    TTextContext c;
    // Example: a 200 x 100 layer drawn at 400 x 150 gives zoom min(2, 1.5) = 1.5; the 1e-9 floor
    // guards against a zero layer size.
    c.zoom = std::min(width / std::max(1e-9, layer.Width()), height / std::max(1e-9, layer.Height()));
    c.s = (layer.ScaleLocking() & ieslFont) ? 1.0 : c.zoom;
    c.b = (layer.ScaleLocking() & ieslBorder) ? 1.0 : c.zoom;
    c.hasBorder = layer.BorderColor() != clNone && layer.BorderWidth() >= 1;
    c.hasBox = c.hasBorder || layer.FillColor() != clNone;
    return c;
}

// Length of the line through the centre of a w x h box at an angle, within the box.
double LineThroughBox(double w, double h, double degrees) {
    // Example: 100 x 50 at 45 degrees gives 141 by the width and 71 by the height, so the result
    // is 71. At 0 degrees the height bound is 1e18, so the width of 100 wins.
    const double a = qDegreesToRadians(degrees);
    const double c = std::abs(std::cos(a)), s = std::abs(std::sin(a));
    const double byW = c > 1e-12 ? w / c : 1e18, byH = s > 1e-12 ? h / s : 1e18;
    return std::min(byW, byH);
}

// The largest value in lo..hi for which fits() holds, found by halving (fits is taken to hold
// below some value and not above it; lo itself is not tested).
template <typename T, typename F>
T LargestThatFits(T lo, T hi, F&& fits) {
    // mid rounds up, so lo always moves when fits holds; for example, lo 6 and hi 7 test 7. When
    // nothing fits, lo comes back unchanged.
    while (lo < hi) {
        const T mid = lo + (hi - lo + 1) / 2;
        if (fits(mid))
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

} // namespace

int TextMaxWidthLimit(const TIETextLayer& layer) {
    // 0 means no limit, which is the result for a MaxWidth of -1, for no word wrap, or for no
    // owner with a visible area.
    if (layer.MaxWidth() == -1 || !layer.WordWrap())
        return 0;
    const TLayerStack* owner = layer.Owner();
    if (!owner || owner->VisibleArea().width() <= 0)
        return 0; // without a view there is no limit
    // The room from the layer's left edge to the visible right edge, less the margin and 20
    // pixels. Example: right 800, PosX 500 and margin 0 give 280, and a MaxWidth of 200 then
    // lowers it to 200. A MaxWidth of 0 uses the layer's width, as does a negative one when the
    // room is narrower than the layer.
    double limit = owner->VisibleArea().right() - static_cast<double>(Round(layer.HorzMargin())) - 20 - layer.PosX();
    if (layer.MaxWidth() > 0 && layer.MaxWidth() < limit)
        limit = layer.MaxWidth();
    if (layer.MaxWidth() == 0 || (layer.MaxWidth() < 0 && limit < layer.Width()))
        limit = layer.Width();
    return std::max(20, static_cast<int>(Trunc(limit)));
}

TTextLayoutResult LayoutTextLayer(const TIETextLayer& layer, int width, int height, bool fastOutput) {
    (void)fastOutput;
    TTextLayoutResult r;
    const TTextContext c = Context(layer, width, height);
    // The border inset grows with the border width and scales with b: a width of 2 at b 1.5 gives
    // (2 + 3) * 1.5 = 7.5 before rounding.
    r.Inset = c.hasBorder ? static_cast<int>(Round((layer.BorderWidth() + 3) * c.b)) : 0;

    QRectF box(0, 0, width, height);
    // Only a layer centred both ways with a locked aspect ratio has its box passed through
    // FitAspectRatio, using the layer's own ratio or else the border shape's preferred one.
    if (layer.AspectRatioLocked() && layer.Alignment() == iejCenter && layer.Layout() == ielCenter) {
        const double ratio = layer.OriginalAspectRatio() != 0 ? layer.OriginalAspectRatio()
                                                               : ShapePreferredAspectRatio(layer.BorderShape());
        box = FitAspectRatio(box, ratio);
    }
    const double X1 = box.left(), Y1 = box.top(), X2 = box.right();
    double Y2 = box.bottom();
    // Margins are fractions of the drawing size and apply only when there is a border or a fill.
    const int Mx = c.hasBox ? static_cast<int>(Round(layer.HorzMargin() * width)) : 0;
    const int My = c.hasBox ? static_cast<int>(Round(layer.VertMargin() * height)) : 0;
    // Centred text gets no padding; otherwise the padding depends on the scaled outline width.
    r.Padding = layer.Alignment() == iejCenter
                    ? 0
                    : static_cast<int>(Round(2 - layer.TextStyling().BorderWidth * c.s));
    r.FontHeight = -static_cast<int>(Round(std::abs(FontHeightFromPoints(layer.Font().Size)) * c.s));
    r.OutlineWidth = static_cast<int>(Round(layer.TextStyling().BorderWidth * c.s));
    r.Text = layer.Text();

    const int boxW = static_cast<int>(Trunc(X2 - X1)), boxH = static_cast<int>(Trunc(Y2 - Y1));
    // Recomputes the needed size from the current Text and FontHeight, and the overflow searches
    // below call it after each change. When wrapped measuring inside the box comes back empty for
    // a nonempty text, the text is measured again in a tall box and Y2, captured by reference,
    // moves to the text's height.
    auto measure = [&]() {
        const QFont font = ToQFont(layer.Font(), -r.FontHeight);
        QSize size;
        if (!layer.WordWrap()) {
            size = MeasureText(font, r.Text, 10000, 10000, false);
        } else {
            size = MeasureText(font, r.Text, boxW, boxH, true);
            if (size.isEmpty() && !r.Text.isEmpty()) {
                size = MeasureText(font, r.Text, boxW, 10000, true);
                Y2 = Y1 + size.height();
            }
        }
        // Padding is added on both sides horizontally, and the outline width once in each
        // dimension.
        r.NeededWidth = 2 * r.Padding + size.width() + r.OutlineWidth;
        r.NeededHeight = size.height() + r.OutlineWidth;
    };
    measure();

    // The overflow rules apply only without word wrap; wrapped text keeps its measured size.
    if (!layer.WordWrap()) {
        double A = X2 - X1;
        // When the rounded angle is not a multiple of 180, the room is the length of a line
        // through the box at the text's angle relative to the shape's angle.
        if (Round(layer.Rotate()) % 180 != 0)
            A = LineThroughBox(X2 - X1, Y2 - Y1, layer.Rotate() - layer.BorderRotate());
        A -= 2 * r.Inset + Mx;
        switch (layer.TextOverflow()) {
        case ieoTruncate:
            if (A < r.NeededWidth && !r.Text.isEmpty()) {
                // The longest start of the text that fits with "..." after it. Found by halving, not by
                // dropping one character at a time: a long text would be measured once per character.
                const QString full = r.Text;
                // Trailing spaces are dropped before "..." is added.
                auto keptOf = [&full](qsizetype n) {
                    QString kept = full.left(n);
                    while (!kept.isEmpty() && kept.back().isSpace())
                        kept.chop(1);
                    return kept;
                };
                // Each test leaves r.Text and the measurements at the tried value, which is why
                // the chosen result is applied and measured again after the search.
                auto fits = [&](qsizetype n) {
                    r.Text = keptOf(n) + QStringLiteral("...");
                    measure();
                    return A >= r.NeededWidth;
                };
                qsizetype lo = 0, hi = full.size() - 1; // lo: fits (or nothing is kept); above hi: too wide
                // Few characters fit in a narrow box: try a short start first, so that a very long
                // line is not shaped in full at every step.
                if (const qsizetype guess = std::min<qsizetype>(hi, 8 * static_cast<qsizetype>(std::max(0.0, A)) + 64);
                    guess < hi && !fits(guess))
                    hi = guess - 1;
                // lo 0 is never tested, so when nothing fits only "..." remains.
                lo = LargestThatFits(lo, hi, fits);
                r.Text = keptOf(lo) + QStringLiteral("...");
                measure();
            }
            break;
        case ieoShrink:
            if (A < r.NeededWidth || (Y2 - Y1) < r.NeededHeight) {
                // The largest font height that fits, between 8 pixels and the layer's own; halving
                // keeps a huge font size from being stepped down one pixel at a time.
                const int sign = r.FontHeight < 0 ? -1 : 1;
                const int start = std::abs(r.FontHeight);
                auto fits = [&](int height) {
                    r.FontHeight = sign * height;
                    measure();
                    return A >= r.NeededWidth && (Y2 - Y1) >= r.NeededHeight;
                };
                // 6 stands for "none fits".
                const int lo = LargestThatFits(6, start - 1, fits);
                if (lo < 7 || !fits(lo)) {
                    // When no height fits, the text is cleared and the font is kept at no more
                    // than 7 pixels.
                    r.FontHeight = sign * std::min(start, 7);
                    r.Text.clear();
                    measure();
                }
            }
            break;
        case ieoHide:
            if (A < r.NeededWidth || (Y2 - Y1) < r.NeededHeight) {
                // Measuring after clearing the text leaves only padding and outline in the needed
                // size.
                r.Text.clear();
                measure();
            }
            break;
        }
    }

    r.Angle = static_cast<double>(Round(layer.Rotate()));
    const double a = qDegreesToRadians(r.Angle);
    // Bounding box of the needed rectangle turned by the rounded angle: 100 x 20 at 90 degrees
    // gives 20 x 100.
    r.ExtentWidth = std::abs(r.NeededWidth * std::cos(a)) + std::abs(r.NeededHeight * std::sin(a));
    r.ExtentHeight = std::abs(r.NeededWidth * std::sin(a)) + std::abs(r.NeededHeight * std::cos(a));

    double left = 0, top = 0;
    switch (layer.Alignment()) {
    // Left and top alignment add the inset and margin, right and bottom subtract them from the far
    // side, and centre and justify centre the extent in the box.
    case iejLeft: left = X1 + r.Inset + Mx; break;
    case iejRight: left = static_cast<double>(Trunc(X2 - X1 - r.ExtentWidth)) + X1 - r.Inset - Mx; break;
    case iejCenter:
    case iejJustify: left = X1 + static_cast<double>(Div(Trunc(X2 - X1 - r.ExtentWidth), 2)); break;
    }
    switch (layer.Layout()) {
    case ielTop: top = Y1 + r.Inset + My; break;
    case ielBottom: top = static_cast<double>(Trunc(Y2 - r.ExtentHeight)) + Y1 - r.Inset - My; break;
    case ielCenter: top = Y1 + static_cast<double>(Div(Trunc(Y2 - Y1 - r.ExtentHeight), 2)); break;
    }
    // The text offsets shift the text by fractions of the box size.
    left += static_cast<double>(Round((X2 - X1) * layer.TextOffsetX()));
    top += static_cast<double>(Round((Y2 - Y1) * layer.TextOffsetY()));
    r.Box = QRectF(X1, Y1, X2 - X1, Y2 - Y1);
    r.TextRect = QRectF(left, top, r.ExtentWidth, r.ExtentHeight);
    return r;
}

void PaintTextLayer(QPainter& painter, const TIETextLayer& layer, int width, int height, bool fastOutput) {
    const TTextContext c = Context(layer, width, height);
    const TTextLayoutResult r = LayoutTextLayer(layer, width, height, fastOutput);
    const bool smooth = layer.AntiAlias() && !fastOutput;

    // The background shape covers the whole drawing size, not the aspect-fitted box, and its
    // border is at least 1 pixel wide after scaling by b.
    if (c.hasBox) {
        TOutlineStyle style;
        style.LineColor = c.hasBorder ? layer.BorderColor() : clNone;
        style.FillColor = layer.FillColor();
        style.FillColor2 = layer.FillColor2();
        style.FillGradient = layer.FillGradient();
        style.FillOpacity = layer.FillOpacity();
        const double bw = c.hasBorder ? static_cast<double>(std::max<std::int64_t>(1, Round(layer.BorderWidth() * c.b))) : 0;
        PaintShapeOutline(painter, layer.BorderShape(), QRectF(0, 0, width, height), layer.BorderRotate(), 0, bw,
                          static_cast<double>(Round(20 * c.zoom)), style, smooth);
    }
    if (r.Text.isEmpty())
        return;

    const QFont font = ToQFont(layer.Font(), -r.FontHeight);
    const QFontMetricsF fm(font);
    const double wrapWidth = r.Box.width();
    // The lines are broken again with the layout's font and box width, and with the layer's wrap
    // setting.
    const std::vector<TLine> lines = BreakLines(font, r.Text, wrapWidth,
                                                layer.WordWrap());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, smooth);
    painter.setRenderHint(QPainter::TextAntialiasing, smooth);
    painter.translate(r.TextRect.center());
    // Qt turns positive angles clockwise on screen, so negating the angle gives the layer's
    // counter-clockwise turn about the text rectangle's centre.
    painter.rotate(-r.Angle);
    // The NeededWidth x NeededHeight block is centred on the origin. Text starts inside the
    // padding and half the outline, and inner is the width left for the lines.
    const double blockLeft = -r.NeededWidth / 2.0 + r.Padding + r.OutlineWidth / 2.0;
    const double blockTop = -r.NeededHeight / 2.0 + r.OutlineWidth / 2.0;
    const double inner = r.NeededWidth - 2.0 * r.Padding - r.OutlineWidth;
    QPainterPath path;
    const QColor colour = TColorToQColor(layer.Font().Color);
    painter.setFont(font);
    painter.setPen(colour);
    for (size_t i = 0; i < lines.size(); ++i) {
        double x = blockLeft;
        // Right and centre alignment move each line within inner by its own width, while left and
        // justified lines start at blockLeft.
        if (layer.Alignment() == iejRight)
            x += inner - lines[i].Width;
        else if (layer.Alignment() == iejCenter)
            x += (inner - lines[i].Width) / 2;
        // Baselines sit one line spacing apart, with the first one an ascent below the block top.
        const double baseline = blockTop + i * fm.lineSpacing() + fm.ascent();
        // With an outline, the glyphs are gathered into one path that is stroked and filled after
        // the loop.
        if (r.OutlineWidth > 0)
            path.addText(QPointF(x, baseline), font, lines[i].Text);
        else
            painter.drawText(QPointF(x, baseline), lines[i].Text);
    }
    if (r.OutlineWidth > 0) {
        const TIECanvasTextStyling styling = layer.TextStyling();
        QPen pen(TColorToQColor(styling.BorderColor), r.OutlineWidth);
        switch (styling.BorderLineJoin) {
        case ieljMiter: pen.setJoinStyle(Qt::MiterJoin); break;
        case ieljBevel: pen.setJoinStyle(Qt::BevelJoin); break;
        case ieljRound: pen.setJoinStyle(Qt::RoundJoin); break;
        case ieljMiterClipped: pen.setJoinStyle(Qt::SvgMiterJoin); break;
        }
        // Stroking before filling lets the fill cover the inner half of the outline, so only its
        // outer half shows.
        painter.strokePath(path, pen);
        painter.fillPath(path, colour);
    }
    painter.restore();
}

QSize TextNeededSize(const TIETextLayer& layer) {
    // Gives the size the layer needs at its own scale (s = 1): the border inset without rounding,
    // a padding of 2, and the font at its point size.
    const bool hasBorder = layer.BorderColor() != clNone && layer.BorderWidth() >= 1;
    const bool hasBox = hasBorder || layer.FillColor() != clNone;
    const double s = 1.0;
    const int I = hasBorder ? layer.BorderWidth() + 3 : 0;
    const int p = static_cast<int>(Round(2 * s));
    const QFont font = ToQFont(layer.Font(), -FontHeightFromPoints(layer.Font().Size));
    const int outline = layer.TextStyling().BorderWidth;
    const int M = TextMaxWidthLimit(layer);
    // Wrapped text is measured within TextMaxWidthLimit when that gives a limit; otherwise it is
    // measured as unbroken lines in a 10000-pixel box.
    const QSize size = (layer.WordWrap() && M > 0) ? MeasureText(font, layer.Text(), M, 10000, true)
                                                    : MeasureText(font, layer.Text(), 10000, 10000, false);
    const int Wt = 2 * p + size.width() + outline, Ht = size.height() + outline;
    const double a = qDegreesToRadians(static_cast<double>(Round(layer.Rotate())));
    const double Ew = std::abs(Wt * std::cos(a)) + std::abs(Ht * std::sin(a));
    const double Eh = std::abs(Wt * std::sin(a)) + std::abs(Ht * std::cos(a));
    const int Mx = static_cast<int>(Round(layer.HorzMargin() * Wt)), My = static_cast<int>(Round(layer.VertMargin() * Ht));
    // The turned extent, plus insets (three on the width, two on the height) and margins on both
    // sides. The 1e-9 keeps a value just below a whole number from truncating one lower.
    const int right = static_cast<int>(Trunc(Ew + 1e-9)) + 3 * I + 2 * Mx;
    const int bottom = static_cast<int>(Trunc(Eh + 1e-9)) + 2 * I + 2 * My;
    int wExtra = 0, hExtra = 0;
    // Shapes other than the rectangle and the rounded rectangle get one "W" advance and one font
    // height more.
    if (layer.BorderShape() != iesRectangle && layer.BorderShape() != iesRoundRect) {
        const QFontMetrics fm(font);
        wExtra = fm.horizontalAdvance(QLatin1Char('W'));
        hExtra = fm.height();
    }
    // With a border or fill, the margins are taken again as fractions of the grown size, on both
    // sides.
    if (hasBox) {
        wExtra += static_cast<int>(Round(layer.HorzMargin() * 2 * (right + wExtra + 1) * s));
        hExtra += static_cast<int>(Round(layer.VertMargin() * 2 * (bottom + hExtra + 1) * s));
    }
    return QSize(right + wExtra + 1, bottom + hExtra + 1);
}
