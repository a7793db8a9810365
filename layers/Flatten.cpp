#include "Flatten.h"

#include "PixelBudget.h"

#include "LargeImage.h"
#include "WorkPool.h"
#include "JpegErrors.h"
#include "LayerCodecs.h"
#include "Errors.h"
#include "LayerStack.h"
#include "Rendering.h"
#include "Resample.h"

#include <QPainter>
#include <csetjmp>
#include <atomic>
#include <deque>
#include <condition_variable>
#include <functional>
#include <future>
#include <thread>
#include <mutex>
#include <optional>
#include <map>
#include <memory>
#include <cstdio>
#include <jpeglib.h>
#include <QtMath>
#include <algorithm>
#include <cstring>
#include <cmath>
#include <vector>

void BlurAlpha(std::vector<quint8>& plane, int width, int height, double radius) {
    // Three box passes of this radius come close to a Gaussian of about half the blur radius.
    const int r = std::max(1, static_cast<int>(Round(radius / 2)));
    if (radius <= 0 || width <= 0 || height <= 0)
        return;
    const int div = 2 * r + 1;
    // Big planes are cut into bands of rows (along rows) and of columns (down columns), one per
    // core; a small one is blurred on the calling thread.
    const bool big = static_cast<qint64>(width) * height >= 1 << 20;
    const int rowBands = big ? std::min(height / 16, 64) : 1, columnBands = big ? std::min(width / 64, 16) : 1;
    // Along rows: a running sum, the edges transparent.
    auto horizontal = [&](int first, int end) {
        std::vector<quint8> tmp(static_cast<size_t>(width));
        for (int y = first; y < end; ++y) {
            quint8* data = plane.data() + static_cast<size_t>(y) * width;
            int sum = 0;
            for (int i = 0; i <= r && i < width; ++i)
                sum += data[i];
            for (int i = 0; i < width; ++i) {
                tmp[static_cast<size_t>(i)] = static_cast<quint8>((sum + div / 2) / div);
                if (i - r >= 0)
                    sum -= data[i - r];
                if (i + r + 1 < width)
                    sum += data[i + r + 1];
            }
            std::copy(tmp.begin(), tmp.end(), data);
        }
    };
    // Down columns x0 .. x1 - 1: running sums of those columns at once, walking down the rows
    // (cache friendly).
    auto vertical = [&](int x0, int x1) {
        const int n = x1 - x0;
        std::vector<int> sums(static_cast<size_t>(n), 0);
        for (int i = 0; i <= r && i < height; ++i) {
            const quint8* row = plane.data() + static_cast<size_t>(i) * width + x0;
            for (int x = 0; x < n; ++x)
                sums[static_cast<size_t>(x)] += row[x];
        }
        // The rows that leave the window have been overwritten by then: keep the last r+1 originals
        // (no more than the plane has: with a radius beyond its height no row ever leaves).
        const int keep = std::min(r, height) + 1;
        std::vector<quint8> history(static_cast<size_t>(n) * keep);
        for (int y = 0; y < height; ++y) {
            quint8* row = plane.data() + static_cast<size_t>(y) * width + x0;
            std::copy(row, row + n, history.begin() + static_cast<std::ptrdiff_t>((y % keep) * n));
            for (int x = 0; x < n; ++x)
                row[x] = static_cast<quint8>((sums[static_cast<size_t>(x)] + div / 2) / div);
            if (y - r >= 0) {
                const quint8* out = history.data() + static_cast<size_t>(((y - r) % keep)) * n;
                for (int x = 0; x < n; ++x)
                    sums[static_cast<size_t>(x)] -= out[x];
            }
            if (y + r + 1 < height) {
                const quint8* in = plane.data() + static_cast<size_t>(y + r + 1) * width + x0;
                for (int x = 0; x < n; ++x)
                    sums[static_cast<size_t>(x)] += in[x];
            }
        }
    };
    for (int k = 0; k < 3; ++k) {
        ForRowBands(height, rowBands, horizontal);
        ForRowBands(width, columnBands, vertical);
    }
}

namespace {

// The blur of a row of width n that is opaque from begin to end: the same three box passes.
std::vector<int> BlurredSpan(int n, int begin, int end, double radius) {
    std::vector<int> line(static_cast<size_t>(n), 0), next(static_cast<size_t>(n));
    for (int i = std::max(0, begin); i < std::min(n, end); ++i)
        line[static_cast<size_t>(i)] = 255;
    const int r = std::max(1, static_cast<int>(Round(radius / 2)));
    if (radius <= 0)
        return line;
    const int div = 2 * r + 1;
    for (int pass = 0; pass < 3; ++pass) {
        int sum = 0;
        for (int i = 0; i <= r && i < n; ++i)
            sum += line[static_cast<size_t>(i)];
        for (int i = 0; i < n; ++i) {
            next[static_cast<size_t>(i)] = (sum + div / 2) / div;
            if (i - r >= 0)
                sum -= line[static_cast<size_t>(i - r)];
            if (i + r + 1 < n)
                sum += line[static_cast<size_t>(i + r + 1)];
        }
        std::swap(line, next);
    }
    return line;
}

// The shadow of an opaque rectangular picture is the product of two blurred spans: no plane to blur.
QImage OpaqueShadow(const QImage& src, double radius, int ox, int oy, int intensity, QRgb colour, int G,
                    QImage::Format format) {
    const int off = G / 2, W = src.width() + G, H = src.height() + G;
    const std::vector<int> ax = BlurredSpan(W, off + ox, off + ox + src.width(), radius);
    const std::vector<int> ay = BlurredSpan(H, off + oy, off + oy + src.height(), radius);
    QImage out = NewLargeImage(W, H, format);
    // 32-bit RGB stores an opaque alpha byte: its rows are copied as they are.
    const QImage in = src.format() == QImage::Format_RGB32 ? src : src.convertToFormat(QImage::Format_RGB32);
    const int strength = std::clamp(intensity, 0, 100);
    const bool straight = format == QImage::Format_ARGB32;
    uchar* const bits = out.bits();
    const qsizetype line = out.bytesPerLine();
    ForRowBands(H, std::min(H / 32, 32), [&](int first, int end) {
        for (int y = first; y < end; ++y) {
            QRgb* row = reinterpret_cast<QRgb*>(bits + y * line);
            const bool inside = y >= off && y < off + src.height();
            for (int x = 0; x < W; ++x) {
                if (inside && x == off) {
                    std::memcpy(row + off, in.constScanLine(y - off), static_cast<size_t>(src.width()) * 4);
                    x += src.width() - 1;
                    continue;
                }
                const int a = ax[static_cast<size_t>(x)] * ay[static_cast<size_t>(y)] / 255 * strength / 100;
                const QRgb p = qRgba(qRed(colour), qGreen(colour), qBlue(colour), a);
                row[x] = a == 0 ? 0 : straight ? p : qPremultiply(p);
            }
        }
    });
    return out;
}

} // namespace

QImage AddSoftShadowTo(const QImage& source, double radius, int ox, int oy, int intensity, QRgb colour,
                       int alphaThreshold, int& growth, QImage::Format format) {
    // The grown canvas must fit the budget before any plane of it is made (stored offsets and
    // radii can be anything).
    const qint64 grown = static_cast<qint64>(std::min(
        2.0 * std::max(std::abs(double(ox)), std::abs(double(oy))) + std::max(0.0, 5 * radius), 4.0 * PixelBudget::cMaxSide));
    PixelBudget::CheckPicture(source.width() + grown + 1, source.height() + grown + 1,
                              QStringLiteral("The shadowed picture"));
    if (!source.hasAlphaChannel()) {
        growth = std::max(2 * std::max(std::abs(ox), std::abs(oy)) + static_cast<int>(Trunc(5 * radius)), 1);
        return OpaqueShadow(source, radius, ox, oy, intensity, colour, growth,
                            format == QImage::Format_ARGB32 ? format : QImage::Format_ARGB32_Premultiplied);
    }
    const QImage src = source.format() == QImage::Format_ARGB32_Premultiplied
                           ? source
                           : source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int G = std::max(2 * std::max(std::abs(ox), std::abs(oy)) + static_cast<int>(Trunc(5 * radius)), 1);
    growth = G;
    const int off = G / 2;
    const int W = src.width() + G, H = src.height() + G;
    std::vector<quint8> plane(static_cast<size_t>(W) * H, 0);
    for (int y = 0; y < src.height(); ++y) {
        const int ty = y + off + oy;
        if (ty < 0 || ty >= H)
            continue;
        const QRgb* row = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        for (int x = 0, xEnd = src.width(); x < xEnd; ++x) {
            const int tx = x + off + ox;
            const int a = qAlpha(row[x]);
            if (tx >= 0 && tx < W && a >= alphaThreshold)
                plane[static_cast<size_t>(ty) * W + tx] = static_cast<quint8>(a);
        }
    }
    BlurAlpha(plane, W, H, radius);
    QImage out = NewLargeImage(W, H, QImage::Format_ARGB32_Premultiplied);
    const int strength = std::clamp(intensity, 0, 100);
    for (int y = 0; y < H; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < W; ++x) {
            const int a = plane[static_cast<size_t>(y) * W + x] * strength / 100;
            row[x] = qPremultiply(qRgba(qRed(colour), qGreen(colour), qBlue(colour), a));
        }
    }
    {
        QPainter painter(&out);
        painter.drawImage(off, off, src);
    }
    return format == out.format() ? out : out.convertToFormat(format);
}

namespace {

struct TPrepared {
    QImage Pixels;                     // premultiplied, at the displayed size; null when nothing to draw
    QRect Rect;                        // picture coordinates
    const TIELayer* Direct = nullptr; // drawn straight onto the accumulator instead
    bool Cropped = false;
};

QImage Premultiplied(const QImage& image) {
    return image.format() == QImage::Format_ARGB32_Premultiplied
               ? image
               : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void DrawBorderInside(QImage& image, TColor colour, int width) {
    if (colour == clNone || width <= 0)
        return;
    QPainter painter(&image);
    QPen pen(TColorToQColor(colour), width);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(width / 2.0, width / 2.0, image.width() - width, image.height() - width));
}

// Alpha ramps down towards the edges of the opaque area over radius pixels.
void FeatherEdges(QImage& image, int radius) {
    std::vector<quint8> plane(static_cast<size_t>(image.width()) * image.height());
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0, xEnd = image.width(); x < xEnd; ++x)
            plane[static_cast<size_t>(y) * image.width() + x] = static_cast<quint8>(qAlpha(row[x]));
    }
    BlurAlpha(plane, image.width(), image.height(), 2.0 * radius);
    for (int y = 0; y < image.height(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0, xEnd = image.width(); x < xEnd; ++x) {
            const int a = qAlpha(row[x]);
            const int f = plane[static_cast<size_t>(y) * image.width() + x];
            if (f < a) {
                // Scale the premultiplied pixel down to the feathered alpha.
                const QRgb p = row[x];
                row[x] = qRgba(qRed(p) * f / a, qGreen(p) * f / a, qBlue(p) * f / a, f);
            }
        }
    }
}

// A glow of the colour inside the edges of the opaque area.
void ApplyInnerGlow(QImage& image, const TIEVSoftShadow& glow, double scale) {
    const int W = image.width(), H = image.height();
    std::vector<quint8> plane(static_cast<size_t>(W) * H);
    for (int y = 0; y < H; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < W; ++x)
            plane[static_cast<size_t>(y) * W + x] = static_cast<quint8>(255 - qAlpha(row[x]));
    }
    // Outside the bitmap counts as transparent: blur with a transparent frame.
    BlurAlpha(plane, W, H, glow.Radius * scale);
    const QColor c = TColorToQColor(glow.ShadowColor);
    const int strength = std::clamp(glow.Intensity, 0, 100);
    for (int y = 0; y < H; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < W; ++x) {
            const int a = qAlpha(row[x]);
            const int g = plane[static_cast<size_t>(y) * W + x] * strength / 100 * a / 255;
            if (g == 0)
                continue;
            const QRgb p = row[x];
            const int k = 255 - g;
            row[x] = qRgba((qRed(p) * k + c.red() * g * a / 255) / 255, (qGreen(p) * k + c.green() * g * a / 255) / 255,
                           (qBlue(p) * k + c.blue() * g * a / 255) / 255, a);
        }
    }
}

// Clamps every alpha to the layer's transparency (pixels are premultiplied).
void LimitAlpha(QImage& image, int transparency) {
    if (transparency >= 255)
        return;
    for (int y = 0; y < image.height(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0, xEnd = image.width(); x < xEnd; ++x) {
            const int a = qAlpha(row[x]);
            if (a > transparency) {
                const QRgb p = row[x];
                row[x] = qRgba(qRed(p) * transparency / a, qGreen(p) * transparency / a,
                               qBlue(p) * transparency / a, transparency);
            }
        }
    }
}

bool IsLongThin(const TIELayer& layer, const QRect& rect, const QRect& canvas) {
    const bool vector = layer.Kind() == ielkLine || layer.Kind() == ielkPolyline;
    return vector && static_cast<qint64>(rect.width()) * rect.height() > (1 << 20) && canvas.contains(rect) &&
           layer.Visible() && !layer.Cropped() && layer.Transparency() >= 255 && !layer.SoftShadow().Enabled &&
           !layer.InnerGlow().Enabled && layer.AlphaEdgeFeathering() <= 0 && layer.Flip() == fdNone;
}

QRect BoundOf(const TIELayer& layer);

// Whether a layer's pixels are changed before they are composited (its border unless drawn already,
// a flip, feathering, a glow, a shadow under any but the background, transparency).
bool EditsPixels(const TIELayer& layer, bool background, bool borderDone) {
    return (!borderDone && layer.BorderColor() != clNone && layer.BorderWidth() > 0) || layer.Flip() != fdNone ||
           layer.AlphaEdgeFeathering() > 0 || layer.InnerGlow().Enabled || (!background && layer.SoftShadow().Enabled) ||
           layer.Transparency() < 255;
}

TPrepared Prepare(const TIELayer& layer, bool background, const QRect& canvas, const TMergeOptions& options) {
    TPrepared p;
    p.Cropped = layer.Cropped();
    QImage pixels;
    QPoint pos(layer.IntPosX(), layer.IntPosY());
    QSize displayed(layer.IntWidth(), layer.IntHeight());
    double scale = 1.0; // displayed size over bitmap size
    bool borderDone = false;
    // A drawn layer too small to show is judged by its own size: a thin line trimmed to one pixel
    // still shows.
    bool tooSmall = displayed.width() < 2 || displayed.height() < 2;

    if (layer.Kind() != ielkImage) {
        const QRect rect(pos, displayed);
        if (IsLongThin(layer, rect, canvas)) {
            p.Direct = &layer;
            p.Rect = rect;
            return p;
        }
        // (a) the rendering carries the rotation, border, fill and text; trim empty edges.
        PixelBudget::CheckPicture(displayed.width(), displayed.height(), QStringLiteral("A layer to flatten"));
        pixels = RenderLayerContent(layer, displayed.width(), displayed.height(), options.FastOutput);
        const QRect keep = OpaqueBounds(pixels);
        if (keep.isEmpty())
            return p; // nothing drawn: no rectangle either
        if (keep != pixels.rect())
            pixels = pixels.copy(keep);
        pos += keep.topLeft();
        displayed = pixels.size();
        borderDone = true;
    } else {
        const auto& image = static_cast<const TIEImageLayer&>(layer);
        pixels = image.Bitmap();
        if (pixels.isNull())
            pixels = QImage(displayed, QImage::Format_ARGB32_Premultiplied), pixels.fill(Qt::transparent);
        scale = (displayed.width() / static_cast<double>(pixels.width()) +
                 displayed.height() / static_cast<double>(pixels.height())) / 2;
        if (layer.Rotate() != 0) {
            // (b) turn the bitmap itself, keeping the rotation centre in place.
            const QRect turned = BoundOf(layer);
            PixelBudget::CheckPicture(turned.width(), turned.height(), QStringLiteral("A turned layer to flatten"));
            pixels = Premultiplied(pixels);
            if (pixels.size() != displayed)
                pixels = ResampleImage(pixels, displayed.width(), displayed.height(),
                                       image.UseResampleFilter() ? image.ResampleFilter() : options.MergeFilter);
            else
                pixels.detach();
            DrawBorderInside(pixels, layer.BorderColor(), layer.BorderWidth());
            borderDone = true;
            const double w = pixels.width(), h = pixels.height();
            const QPointF c(layer.RotateCenterX() * w, layer.RotateCenterY() * h);
            const double a = qDegreesToRadians(layer.Rotate()), ca = std::cos(a), sa = std::sin(a);
            double minX = 1e18, minY = 1e18;
            for (const QPointF q : {QPointF(0, 0), QPointF(w, 0), QPointF(0, h), QPointF(w, h)}) {
                const QPointF d = q - c;
                minX = std::min(minX, c.x() + d.x() * ca + d.y() * sa);
                minY = std::min(minY, c.y() - d.x() * sa + d.y() * ca);
            }
            pixels = RotateImage(pixels, layer.Rotate());
            pos += QPoint(static_cast<int>(Round(minX)), static_cast<int>(Round(minY)));
            if (!background) {
                const QRect keep = OpaqueBounds(pixels);
                if (keep.isEmpty())
                    return p;
                pixels = pixels.copy(keep);
                pos += keep.topLeft();
            }
            displayed = pixels.size();
            scale = 1.0;
        }
    }

    // (c) the pixels as they will be composited.
    p.Rect = QRect(pos, displayed);
    if (layer.Kind() == ielkImage)
        tooSmall = displayed.width() < 2 || displayed.height() < 2;
    if (!layer.Visible() || tooSmall)
        return p; // transparent, but its rectangle counts
    if (pixels.size() != displayed) {
        PixelBudget::CheckPicture(displayed.width(), displayed.height(), QStringLiteral("A layer to flatten"));
        const auto& image = static_cast<const TIEImageLayer&>(layer);
        pixels = ResampleImage(pixels, displayed.width(), displayed.height(),
                               image.UseResampleFilter() ? image.ResampleFilter() : options.MergeFilter);
    }
    if (!EditsPixels(layer, background, borderDone)) {
        p.Pixels = pixels; // shared with the layer: composited as it is
        return p;
    }
    pixels = Premultiplied(pixels);
    pixels.detach();
    if (!borderDone)
        DrawBorderInside(pixels, layer.BorderColor(), layer.BorderWidth());
    if (layer.Flip() == fdHorizontal)
        pixels.mirror(true, false);
    else if (layer.Flip() == fdVertical)
        pixels.mirror(false, true);
    if (layer.AlphaEdgeFeathering() > 0)
        FeatherEdges(pixels, std::max(1, static_cast<int>(Round(layer.AlphaEdgeFeathering() * scale))));
    if (layer.InnerGlow().Enabled)
        ApplyInnerGlow(pixels, layer.InnerGlow(), scale);
    LimitAlpha(pixels, layer.Transparency());
    if (!background && layer.SoftShadow().Enabled) {
        const TIEVSoftShadow s = layer.SoftShadow();
        const int ox = static_cast<int>(Trunc(s.OffsetX * scale)), oy = static_cast<int>(Trunc(s.OffsetY * scale));
        const double r = static_cast<double>(Trunc(s.Radius * scale));
        const qint64 G = std::max<qint64>(2 * std::max(std::abs(qint64(ox)), std::abs(qint64(oy))) + Trunc(5 * r), 1);
        PixelBudget::CheckPicture(pixels.width() + G, pixels.height() + G, QStringLiteral("A layer with its shadow"));
        int growth = 0;
        const QColor c = TColorToQColor(s.ShadowColor);
        pixels = AddSoftShadowTo(pixels, r, ox, oy, s.Intensity, c.rgb(), options.ShadowAlphaThreshold, growth);
        p.Rect = QRect(pos - QPoint(growth / 2, growth / 2), pixels.size());
    }
    p.Pixels = pixels;
    return p;
}

// Grows the accumulator to a larger canvas; the new area is transparent.
void GrowCanvas(QImage& acc, QRect& canvas, const QRect& grown) {
    PixelBudget::CheckPicture(grown.width(), grown.height(), QStringLiteral("The flattened picture"));
    QImage bigger = NewLargeImage(grown.width(), grown.height(), QImage::Format_ARGB32_Premultiplied);
    bigger.fill(Qt::transparent);
    QPainter painter(&bigger);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(canvas.topLeft() - grown.topLeft(), acc);
    painter.end();
    acc = bigger;
    canvas = grown;
}

// A row of the final bitmap (not premultiplied): fully transparent pixels take the background
// colour; opaque is cleared when some pixel is not.
void FinishRow(QRgb* row, int width, QRgb background, bool& opaque) {
    for (int x = 0; x < width; ++x) {
        const int a = qAlpha(row[x]);
        if (a != 255)
            opaque = false;
        if (a == 0)
            row[x] = background;
    }
}

// The final bitmap: not premultiplied; alpha dropped when every pixel is opaque; fully transparent
// pixels carry the background colour.
QImage Finish(QImage acc, TColor background) {
    if (!acc.hasAlphaChannel())
        return acc;
    acc.convertTo(QImage::Format_ARGB32);
    const QRgb bg = TColorToQColor(background).rgb() & 0x00FFFFFF;
    bool opaque = true;
    for (int y = 0; y < acc.height(); ++y)
        FinishRow(reinterpret_cast<QRgb*>(acc.scanLine(y)), acc.width(), bg, opaque);
    if (opaque)
        acc.convertTo(QImage::Format_RGB32);
    return acc;
}

// A rectangle that holds everything the layer can contribute, found without drawing it.
QRect BoundOf(const TIELayer& layer) {
    QRect r(layer.IntPosX(), layer.IntPosY(), layer.IntWidth(), layer.IntHeight());
    double scale = 1.0;
    if (layer.Kind() == ielkImage) {
        const QImage& bitmap = static_cast<const TIEImageLayer&>(layer).Bitmap();
        if (!bitmap.isNull())
            scale = (r.width() / static_cast<double>(bitmap.width()) + r.height() / static_cast<double>(bitmap.height())) / 2;
        if (layer.Rotate() != 0) {
            const double w = r.width(), h = r.height();
            const QPointF c(layer.RotateCenterX() * w, layer.RotateCenterY() * h);
            const double a = qDegreesToRadians(layer.Rotate()), ca = std::cos(a), sa = std::sin(a);
            // The turned corners' extent (a union of empty rectangles would keep none of them).
            double minX = 1e18, minY = 1e18, maxX = -1e18, maxY = -1e18;
            for (const QPointF q : {QPointF(0, 0), QPointF(w, 0), QPointF(0, h), QPointF(w, h)}) {
                const QPointF d = q - c;
                const double x = c.x() + d.x() * ca + d.y() * sa, y = c.y() - d.x() * sa + d.y() * ca;
                minX = std::min(minX, x), maxX = std::max(maxX, x);
                minY = std::min(minY, y), maxY = std::max(maxY, y);
            }
            const QRectF turned(QPointF(minX, minY), QPointF(maxX, maxY));
            r = turned.translated(r.topLeft()).toAlignedRect().adjusted(-2, -2, 2, 2);
            scale = 1.0;
        }
    }
    const TIEVSoftShadow s = layer.SoftShadow();
    if (s.Enabled) {
        const int ox = static_cast<int>(Trunc(s.OffsetX * scale)), oy = static_cast<int>(Trunc(s.OffsetY * scale));
        const int G = std::max(2 * std::max(std::abs(ox), std::abs(oy)) + static_cast<int>(Trunc(5 * Trunc(s.Radius * scale))), 1);
        r.adjust(-G / 2 - 1, -G / 2 - 1, G + 1, G + 1);
    }
    return r;
}

// A copy of a picture-sized bitmap in a fresh buffer, as 32-bit RGB.
QImage CopyToRgb32(const QImage& source) {
    const QImage rgb = source.format() == QImage::Format_RGB32 ? source : source.convertToFormat(QImage::Format_RGB32);
    QImage copy = NewLargeImage(rgb.width(), rgb.height(), QImage::Format_RGB32);
    const qsizetype bytes = std::min(rgb.bytesPerLine(), copy.bytesPerLine());
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(copy.scanLine(y), rgb.constScanLine(y), static_cast<size_t>(bytes));
    return copy;
}

} // namespace

TMergeResult MergeLayers(const TLayerStack& stack, const TMergeOptions& options) {
    TMergeResult result;
    const auto* l0 = static_cast<const TIEImageLayer*>(stack.Layers(0));
    int others = 0;
    for (int i = 1; i < stack.LayersCount(); ++i)
        others += stack.Layers(i)->IsMask() ? 0 : 1;
    if (others == 0) {
        // Nothing to merge: the background as it is.
        QImage bitmap = l0->Bitmap();
        if (bitmap.hasAlphaChannel() && bitmap.format() != QImage::Format_ARGB32)
            bitmap = bitmap.convertToFormat(QImage::Format_ARGB32);
        else if (!bitmap.hasAlphaChannel() && bitmap.format() != QImage::Format_RGB32)
            bitmap = bitmap.convertToFormat(QImage::Format_RGB32);
        result.Bitmap = Finish(bitmap, stack.BackgroundColor());
        result.Origin = QPoint(l0->IntPosX(), l0->IntPosY());
        return result;
    }

    // Allocate once: the canvas can only reach as far as the layers' bounds.
    const int n = stack.LayersCount();
    TPrepared base = Prepare(*l0, true, QRect(), options);
    QRect bound = base.Rect;
    for (int i = 1; i < n; ++i)
        if (!stack.Layers(i)->IsMask() && !stack.Layers(i)->Cropped())
            bound |= BoundOf(*stack.Layers(i));
    // Layers far beyond the picture would make a canvas of gigabytes: refused with a message.
    PixelBudget::CheckPicture(bound.width(), bound.height(), QStringLiteral("The flattened picture"));
    QRect exact = base.Rect; // the canvas as it grows, layer by layer
    QImage acc;
    const bool opaqueBase = !base.Pixels.isNull() && !base.Pixels.hasAlphaChannel() && l0->Opacity() >= 1 &&
                            l0->Transparency() >= 255;
    if (opaqueBase && bound == base.Rect) {
        // An opaque background stays opaque under src-over: composite on 32-bit RGB directly.
        acc = CopyToRgb32(base.Pixels);
    } else {
        acc = NewLargeImage(bound.width(), bound.height(), QImage::Format_ARGB32_Premultiplied);
        acc.fill(Qt::transparent);
        if (!base.Pixels.isNull()) {
            QPainter painter(&acc);
            painter.setOpacity(l0->Opacity());
            painter.drawImage(base.Rect.topLeft() - bound.topLeft(), base.Pixels);
        }
    }
    base.Pixels = QImage();

    for (int i = 1; i < n; ++i) {
        const TIELayer& layer = *stack.Layers(i);
        if (layer.IsMask())
            continue;
        if (options.Progress)
            options.Progress(i * 100 / n);
        TPrepared p = Prepare(layer, false, bound, options);
        const QRect before = exact;
        if (!p.Rect.isEmpty() && !p.Cropped) {
            exact |= p.Rect;
            if (!bound.contains(exact)) { // the bound was too small: grow after all
                if (acc.format() != QImage::Format_ARGB32_Premultiplied)
                    acc.convertTo(QImage::Format_ARGB32_Premultiplied);
                GrowCanvas(acc, bound, bound | exact);
            }
        }
        if (p.Pixels.isNull() && !p.Direct)
            continue;
        QPainter painter(&acc);
        painter.setOpacity(layer.Opacity());
        if (p.Cropped)
            painter.setClipRect(before.translated(-bound.topLeft()));
        const QPoint at = p.Rect.topLeft() - bound.topLeft();
        if (p.Direct) {
            painter.translate(at);
            PaintVectorLayerDirect(painter, *p.Direct, options.FastOutput);
        } else {
            painter.drawImage(at, p.Pixels);
        }
    }
    if (exact != bound)
        acc = acc.copy(exact.translated(-bound.topLeft()));
    result.Bitmap = Finish(acc, stack.BackgroundColor());
    result.Origin = exact.topLeft();
    return result;
}

namespace {

// The compressed bytes go straight into the result, grown in place: no second copy of the file.
struct TJpegDestination {
    jpeg_destination_mgr Manager;
    QByteArray* Out;
};
void DestinationStart(j_compress_ptr info) {
    auto* d = reinterpret_cast<TJpegDestination*>(info->dest);
    // About what a photo takes at the usual qualities, so that it is seldom grown (and copied): the
    // pages are only touched as the encoder fills them.
    d->Out->resize(std::max<qsizetype>(1 << 20, static_cast<qsizetype>(info->image_width) * info->image_height / 4));
    d->Manager.next_output_byte = reinterpret_cast<JOCTET*>(d->Out->data());
    d->Manager.free_in_buffer = static_cast<size_t>(d->Out->size());
}
boolean DestinationFull(j_compress_ptr info) {
    auto* d = reinterpret_cast<TJpegDestination*>(info->dest);
    const qsizetype used = d->Out->size();
    d->Out->resize(used * 2);
    d->Manager.next_output_byte = reinterpret_cast<JOCTET*>(d->Out->data()) + used;
    d->Manager.free_in_buffer = static_cast<size_t>(used);
    return TRUE;
}
void DestinationEnd(j_compress_ptr info) {
    auto* d = reinterpret_cast<TJpegDestination*>(info->dest);
    d->Out->truncate(d->Out->size() - static_cast<qsizetype>(d->Manager.free_in_buffer));
}

// The libjpeg part, apart so that nothing it uses changes after setjmp; rows comes band by band.
bool CompressBands(int width, int height, int quality, const std::function<const uchar*(int y)>& row,
                   QByteArray* out) {
    jpeg_compress_struct info;
    TJpegErrorJump error;
    info.err = JpegErrorsAsJump(error);
    if (setjmp(error.Jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    TJpegDestination destination{{}, out};
    destination.Manager.init_destination = DestinationStart;
    destination.Manager.empty_output_buffer = DestinationFull;
    destination.Manager.term_destination = DestinationEnd;
    info.dest = &destination.Manager;
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 4;
    info.in_color_space = JCS_EXT_BGRX; // RGB32 rows as they are in memory
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    info.dct_method = JDCT_FASTEST; // as the other JPEG encoder of the program: the same pixels
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW line = const_cast<JSAMPROW>(row(static_cast<int>(info.next_scanline)));
        jpeg_write_scanlines(&info, &line, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

} // namespace

bool DrawnAsStored(const TIELayer& layer, QSize stored, bool background) {
    return layer.Visible() && layer.Rotate() == 0 && layer.IntWidth() == stored.width() &&
           layer.IntHeight() == stored.height() && !EditsPixels(layer, background, false);
}

namespace {

// A layer drawn from its outline straight into each band it touches: nothing of it is kept
// between bands, so memory does not grow with the number of layers.
bool DrawnPerBand(const TIELayer& layer) {
    return layer.Kind() != ielkImage && layer.Transparency() >= 255 && !layer.SoftShadow().Enabled &&
           !layer.InnerGlow().Enabled && layer.AlphaEdgeFeathering() <= 0 && layer.Flip() == fdNone;
}

// A stored picture decoded a chunk of rows at a time, in order, for the bands that composite it:
// the chunks of the bands in flight are kept, older ones go. A band that asks for a chunk gone
// already (a second pass over the picture) starts the decoder again; a picture that cannot be read
// a row at a time is decoded whole once.
class TStreamedPicture {
public:
    // premultiplied: chunks with alpha are handed out premultiplied, as a layer is drawn (Qt blends
    // those without converting each pixel again).
    TStreamedPicture(TStoredPicture stored, QSize size, bool premultiplied = false)
        : fStored(std::move(stored)), fSize(size), fPremultiplied(premultiplied) {}

    void SetChunkRows(int rows) {
        std::lock_guard lock(fLock);
        fChunkRows = std::max(1, rows);
        fWhole = QImage();
        fChunks.clear();
        fSpare.clear();
        fRows.reset();
        fNext = 0;
    }
    int ChunkRows() const { return fChunkRows; }

    // Rows c * ChunkRows() onwards (fewer in the last chunk), as the whole decoder gives them.
    QImage Chunk(int c) {
        std::lock_guard lock(fLock);
        if (const auto kept = fChunks.find(c); kept != fChunks.end())
            return kept->second;
        if (!fWhole.isNull())
            return Part(c);
        if (!fRows || c < fNext) {
            fRows = StoredPictureRows(fStored.Data, fStored.Code);
            fNext = 0;
            fChunks.clear();
            if (!fRows || !fRows->Valid()) {
                fRows.reset();
                fWhole = DecodeStoredImage(fStored.Data, fStored.Code);
                if (fWhole.size() != fSize)
                    Unreadable();
                return Part(c);
            }
            if (fRows->Size() != fSize)
                Unreadable();
            if (fPremultiplied)
                fRows->Premultiply(); // else converted below
        }
        QImage chunk;
        for (; fNext <= c; ++fNext) {
            const int top = fNext * fChunkRows, rows = std::min(fChunkRows, fSize.height() - top);
            if (rows <= 0)
                Unreadable();
            chunk = SpareChunk(rows);
            if (chunk.isNull())
                throw EVantrelError(QStringLiteral("Not enough memory to flatten the picture."));
            for (int y = 0; y < rows; ++y)
                if (!fRows->ReadRow(chunk.scanLine(y)))
                    Unreadable();
            if (fPremultiplied && chunk.format() == QImage::Format_ARGB32)
                chunk.convertTo(QImage::Format_ARGB32_Premultiplied); // in place
            fChunks[fNext] = chunk;
            // The bands in flight (two ahead of the one being written) need no older chunk.
            while (!fChunks.empty() && fChunks.begin()->first < fNext - 3) {
                if (fSpare.size() < 4)
                    fSpare.push_back(std::move(fChunks.begin()->second));
                fChunks.erase(fChunks.begin());
            }
        }
        return chunk;
    }

    // Rows first .. first + count - 1, a chunk's part at a time: each(chunk, its first row used,
    // the rows used, their offset from first).
    void ForRows(int first, int count, const std::function<void(const QImage&, int, int, int)>& each) {
        const int n = ChunkRows();
        for (int c = first / n; c * n < first + count; ++c) {
            const QImage chunk = Chunk(c);
            const int r0 = std::max(first, c * n), r1 = std::min(first + count, c * n + chunk.height());
            each(chunk, r0 - c * n, r1 - r0, r0 - first);
        }
    }

    // Rows first .. first + count - 1 drawn with their top-left at `at` (band coordinates).
    void Draw(QPainter& painter, QPoint at, int first, int count) {
        ForRows(first, count, [&](const QImage& chunk, int from, int rows, int offset) {
            painter.drawImage(at + QPoint(0, offset), chunk, QRect(0, from, chunk.width(), rows));
        });
    }

private:
    [[noreturn]] static void Unreadable() { throw EVantrelError(QStringLiteral("A layer's picture could not be read.")); }

    // A buffer for a chunk of rows: one let go before that no band draws any more, else a new one
    // in huge pages. The same pages serve chunk after chunk, instead of fresh ones the kernel must
    // clear a small page at a time.
    QImage SpareChunk(int rows) {
        for (auto it = fSpare.begin(); it != fSpare.end(); ++it)
            if (it->height() == rows && it->isDetached()) {
                QImage chunk = std::move(*it);
                fSpare.erase(it);
                chunk.reinterpretAsFormat(fRows->Format()); // the rows come as the reader gives them
                return chunk;
            }
        return NewReusedImage(fSize.width(), rows, fRows->Format());
    }

    QImage Part(int c) const {
        const int top = c * fChunkRows;
        return QImage(fWhole.constScanLine(top), fWhole.width(), std::min(fChunkRows, fWhole.height() - top),
                      fWhole.bytesPerLine(), fWhole.format());
    }

    std::mutex fLock;
    TStoredPicture fStored;
    QSize fSize;
    bool fPremultiplied = false;
    int fChunkRows = 1;
    std::unique_ptr<TPictureRows> fRows;
    int fNext = 0; // the next chunk the decoder gives
    std::map<int, QImage> fChunks;
    std::vector<QImage> fSpare;
    QImage fWhole;
};

// The flattened picture a band of rows at a time, the same pixels as MergeLayers.
class TBandComposer {
public:
    TBandComposer(const TLayerStack& stack, const TMergeOptions& options) : fOptions(options) {
        fL0 = static_cast<const TIEImageLayer*>(stack.Layers(0));
        bool baseOpaque = false;
        if (const auto stored = options.StreamedPictures.constFind(fL0); stored != options.StreamedPictures.constEnd()) {
            // The background from its stored rows as they are decoded (at the origin, as stored).
            fBase.Rect = QRect(fL0->IntPosX(), fL0->IntPosY(), fL0->IntWidth(), fL0->IntHeight());
            fBaseRows = std::make_shared<TStreamedPicture>(*stored, fBase.Rect.size());
            baseOpaque = stored->Code == 3;
        } else {
            fBase = Prepare(*fL0, true, QRect(), options);
            baseOpaque = !fBase.Pixels.isNull() && !fBase.Pixels.hasAlphaChannel();
        }
        const int n = stack.LayersCount();
        fBound = fBase.Rect;
        for (int i = 1; i < n; ++i)
            if (!stack.Layers(i)->IsMask() && !stack.Layers(i)->Cropped())
                fBound |= BoundOf(*stack.Layers(i));
        PixelBudget::CheckPicture(fBound.width(), fBound.height(), QStringLiteral("The flattened picture"));
        fOpaque = baseOpaque && fL0->Opacity() >= 1 && fL0->Transparency() >= 255 && fBound == fBase.Rect;
        // The canvas: a layer that may reach beyond what lies below it is drawn once to learn how far
        // it really does (its empty edges do not count); a cropped layer keeps to what lies below it.
        QRect below = fBase.Rect;
        for (int i = 1; i < n; ++i) {
            const TIELayer& layer = *stack.Layers(i);
            if (layer.IsMask())
                continue;
            TEntry e;
            e.Layer = &layer;
            e.Clip = layer.Cropped() ? below : QRect();
            const QRect own(layer.IntPosX(), layer.IntPosY(), layer.IntWidth(), layer.IntHeight());
            if (const auto stored = options.StreamedPictures.constFind(&layer); stored != options.StreamedPictures.constEnd()) {
                // Composited from its stored rows as they are decoded: it covers its own rectangle.
                e.How = TEntry::Streamed;
                e.Reach = layer.Visible() && own.width() >= 2 && own.height() >= 2 ? own : QRect();
                e.State->Streamed = std::make_shared<TStreamedPicture>(*stored, own.size(), true);
                if (!layer.Cropped())
                    below |= own;
                fEntries.push_back(std::move(e));
                continue;
            }
            if (layer.Kind() != ielkImage && IsLongThin(layer, own, fBound)) {
                e.How = TEntry::Direct;
                e.Reach = own;
            } else if (DrawnPerBand(layer)) {
                e.How = TEntry::PerBand;
                e.Reach = layer.Visible() && own.width() >= 2 && own.height() >= 2 ? own : QRect();
            } else {
                e.How = TEntry::Whole;
                e.Reach = BoundOf(layer);
            }
            if (!layer.Cropped() && !below.contains(BoundOf(layer))) {
                if (e.How != TEntry::Whole) {
                    below |= DrawnBounds(layer, own);
                    fEntries.push_back(std::move(e));
                    continue;
                }
                TPrepared p = Prepare(layer, false, fBound, options);
                if (!p.Rect.isEmpty())
                    below |= p.Rect;
                e.Reach = p.Rect;
                // Kept when small; a large one is drawn again when its first band comes.
                if (static_cast<qint64>(p.Pixels.width()) * p.Pixels.height() <= (1 << 20)) {
                    e.State->Prepared = std::move(p);
                    e.State->Ready = true;
                }
            }
            fEntries.push_back(std::move(e));
        }
        fCanvas = below;
    }

    // The bands are bandRows high (the last one may be less): a prepared layer is freed once every
    // band it reaches into has drawn it, whichever order the bands are composited in.
    // Each band also gets the list of the layers that reach into it, in their order: a band visits
    // only those, however many layers the document has.
    void SetBandRows(int bandRows) {
        fBandRows = std::max(1, bandRows);
        if (fBaseRows)
            fBaseRows->SetChunkRows(fBandRows);
        fBandEntries.assign(static_cast<size_t>((fCanvas.height() + fBandRows - 1) / fBandRows), {});
        for (size_t i = 0; i < fEntries.size(); ++i) {
            TEntry& e = fEntries[i];
            const QRect reach = e.Reach.intersected(fCanvas);
            e.State->BandsLeft = 0;
            if (reach.isEmpty()) {
                e.State->Prepared = TPrepared();
                continue;
            }
            const int first = (reach.top() - fCanvas.top()) / fBandRows;
            const int last = (reach.bottom() - fCanvas.top()) / fBandRows;
            for (int b = first; b <= last; ++b)
                fBandEntries[static_cast<size_t>(b)].push_back(static_cast<int>(i));
            if (e.How == TEntry::Whole)
                e.State->BandsLeft = last - first + 1;
            else
                e.State->Prepared = TPrepared();
            if (e.State->Streamed)
                e.State->Streamed->SetChunkRows(fBandRows);
        }
        StartPreparing();
    }

    ~TBandComposer() { StopPreparing(); }

    QRect Canvas() const { return fCanvas; }
    // The bands are 32-bit RGB (an opaque background holds every layer), else premultiplied ARGB.
    bool Opaque() const { return fOpaque; }

    // Composites canvas rows top .. top + rows - 1 into band (of the canvas's width, at least rows high).
    // Bands may be composited on several threads at once: the layers are only read, and a prepared
    // layer is made once under its own lock.
    // scratch is a buffer the layers drawn a band at a time are drawn into, reused from layer to
    // layer and band to band; one per thread.
    void Compose(QImage& band, int top, int rows, QImage& scratch) {
        const QRect area(fCanvas.left(), fCanvas.top() + top, fCanvas.width(), rows);
        FillBase(band, area);
        QPainter painter(&band);
        painter.setClipRect(QRect(0, 0, area.width(), rows));
        const bool indexed = top % fBandRows == 0 && top / fBandRows < static_cast<int>(fBandEntries.size());
        const size_t count = indexed ? fBandEntries[static_cast<size_t>(top / fBandRows)].size() : fEntries.size();
        for (size_t k = 0; k < count; ++k) {
            const TEntry& e = fEntries[indexed ? static_cast<size_t>(fBandEntries[static_cast<size_t>(top / fBandRows)][k]) : k];
            if (e.Reach.isEmpty() || e.Reach.bottom() < area.top() || e.Reach.top() > area.bottom())
                continue;
            const TIELayer& layer = *e.Layer;
            painter.save();
            painter.setOpacity(layer.Opacity());
            if (!e.Clip.isNull())
                painter.setClipRect(e.Clip.translated(-area.topLeft()), Qt::IntersectClip);
            switch (e.How) {
            case TEntry::Direct:
                painter.translate(e.Reach.topLeft() - area.topLeft());
                PaintVectorLayerDirect(painter, layer, fOptions.FastOutput);
                break;
            case TEntry::PerBand: {
                const int from = std::max(area.top(), e.Reach.top()) - e.Reach.top();
                const int to = std::min(area.bottom(), e.Reach.bottom()) + 1 - e.Reach.top();
                const QImage part =
                    RenderLayerRows(layer, e.Reach.width(), e.Reach.height(), from, to - from, fOptions.FastOutput,
                                    &scratch);
                painter.drawImage(QPoint(e.Reach.left(), e.Reach.top() + from) - area.topLeft(), part);
                break;
            }
            case TEntry::Streamed: {
                const int from = std::max(area.top(), e.Reach.top()) - e.Reach.top();
                const int to = std::min(area.bottom(), e.Reach.bottom()) + 1 - e.Reach.top();
                e.State->Streamed->Draw(painter, QPoint(e.Reach.left(), e.Reach.top() + from) - area.topLeft(), from,
                                        to - from);
                break;
            }
            case TEntry::Whole: {
                TEntryState& state = *e.State;
                QImage pixels;
                QRect rect;
                {
                    std::lock_guard lock(state.Lock);
                    if (!state.Ready)
                        PrepareEntry(e);
                    pixels = state.Prepared.Pixels; // shared: drawn outside the lock
                    rect = state.Prepared.Rect;
                }
                if (!pixels.isNull() && rect.intersects(area))
                    painter.drawImage(rect.topLeft() - area.topLeft(), pixels);
                std::lock_guard lock(state.Lock);
                if (--state.BandsLeft <= 0) // its last band: its pixels go
                    Release(state);
                break;
            }
            }
            painter.restore();
        }
    }

private:
    // Where a drawn layer leaves pixels (its empty edges trimmed, as a prepared layer's are), found a
    // band at a time: a tall layer never needs its whole bitmap.
    QRect DrawnBounds(const TIELayer& layer, const QRect& own) const {
        if (layer.Kind() == ielkLine || layer.Kind() == ielkPolyline) {
            if (IsLongThin(layer, own, fBound))
                return own; // drawn straight, untrimmed
        }
        const int step = std::clamp((4 << 20) / std::max(1, own.width() * 4), 16, 1024);
        QRect drawn;
        QImage scratch;
        for (int top = 0; top < own.height(); top += step) {
            const int rows = std::min(step, own.height() - top);
            const QImage part =
                RenderLayerRows(layer, own.width(), own.height(), top, rows, fOptions.FastOutput, &scratch);
            const QRect r = OpaqueBounds(part);
            if (!r.isEmpty())
                drawn |= r.translated(0, top);
        }
        return drawn.translated(own.topLeft());
    }

    // A prepared layer's pixels, made ahead by the preparing thread or by the first band that needs them.
    struct TEntryState {
        std::mutex Lock;
        TPrepared Prepared;
        bool Ready = false;
        int BandsLeft = 0;
        qint64 Pixels = 0; // counted in fLivePixels while prepared
        std::shared_ptr<TStreamedPicture> Streamed;
    };
    struct TEntry {
        const TIELayer* Layer = nullptr;
        enum { PerBand, Direct, Whole, Streamed } How = Whole;
        QRect Reach; // picture coordinates it may draw into
        QRect Clip;  // a cropped layer: the canvas below it
        std::unique_ptr<TEntryState> State = std::make_unique<TEntryState>();
    };

    // Under the entry's lock.
    void PrepareEntry(const TEntry& e) {
        TEntryState& state = *e.State;
        state.Prepared = Prepare(*e.Layer, false, fBound, fOptions);
        state.Ready = true;
        state.Pixels = static_cast<qint64>(state.Prepared.Pixels.width()) * state.Prepared.Pixels.height();
        fLivePixels += state.Pixels;
    }
    void Release(TEntryState& state) {
        state.Prepared = TPrepared();
        fLivePixels -= state.Pixels;
        state.Pixels = 0;
        {
            std::lock_guard lock(fPrepareLock); // the preparer cannot miss it between its check and its wait
        }
        fPrepareWake.notify_all();
    }

    // The layers prepared whole (a picture to resample, a shadow, a glow) are made ahead on a thread
    // of their own, in the order the bands meet them, while the bands before them are composited: a
    // band that needs one finds it made instead of holding up the encoder while it is made. At most
    // cAheadPixels of such layers wait for their bands at a time.
    static constexpr qint64 cAheadPixels = 4 << 20;
    void StartPreparing() {
        StopPreparing();
        std::vector<size_t> order;
        for (size_t i = 0; i < fEntries.size(); ++i)
            if (fEntries[i].How == TEntry::Whole && fEntries[i].State->BandsLeft > 0 && !fEntries[i].State->Ready)
                order.push_back(i);
        if (order.empty())
            return;
        std::stable_sort(order.begin(), order.end(),
                         [this](size_t a, size_t b) { return fEntries[a].Reach.top() < fEntries[b].Reach.top(); });
        fStopPreparing = false;
        fPreparer = std::thread([this, order] {
            for (const size_t i : order) {
                {
                    std::unique_lock lock(fPrepareLock);
                    fPrepareWake.wait(lock, [this] { return fStopPreparing || fLivePixels < cAheadPixels; });
                    if (fStopPreparing)
                        return;
                }
                TEntryState& state = *fEntries[i].State;
                std::lock_guard lock(state.Lock);
                if (state.Ready || state.BandsLeft <= 0)
                    continue;
                try {
                    PrepareEntry(fEntries[i]);
                } catch (...) {
                    // Not made: left to its first band, which raises it where the flatten reports it.
                }
            }
        });
    }
    void StopPreparing() {
        if (!fPreparer.joinable())
            return;
        {
            std::lock_guard lock(fPrepareLock);
            fStopPreparing = true;
        }
        fPrepareWake.notify_all();
        fPreparer.join();
    }

    void FillBase(QImage& band, const QRect& area) {
        const QImage& base = fBase.Pixels;
        if (fOpaque) {
            // The picture's own rows, as 32-bit RGB.
            const int rows = area.height();
            const int y0 = area.top() - fBase.Rect.top();
            if (fBaseRows) {
                fBaseRows->ForRows(y0, rows, [&](const QImage& chunk, int from, int count, int offset) {
                    CopyRowsAsRgb32(chunk, from, count, band, offset, area.width());
                });
                return;
            }
            CopyRowsAsRgb32(base, y0, rows, band, 0, area.width());
            return;
        }
        band.fill(Qt::transparent);
        if ((base.isNull() && !fBaseRows) || !fBase.Rect.intersects(area))
            return;
        QPainter painter(&band);
        painter.setOpacity(fL0->Opacity());
        if (fBaseRows) {
            const int from = std::max(area.top(), fBase.Rect.top()) - fBase.Rect.top();
            const int to = std::min(area.bottom(), fBase.Rect.bottom()) + 1 - fBase.Rect.top();
            fBaseRows->Draw(painter, QPoint(fBase.Rect.left(), fBase.Rect.top() + from) - area.topLeft(), from, to - from);
            return;
        }
        painter.drawImage(fBase.Rect.topLeft() - area.topLeft(), base);
    }

    // Rows first .. first + rows - 1 of a picture into the band's rows from `to` on, as 32-bit RGB.
    static void CopyRowsAsRgb32(const QImage& source, int first, int rows, QImage& band, int to, int width) {
        if (source.format() == QImage::Format_RGB32) {
            for (int r = 0; r < rows; ++r)
                std::memcpy(band.scanLine(to + r), source.constScanLine(first + r), static_cast<size_t>(width) * 4);
            return;
        }
        QImage part(source.constScanLine(first), source.width(), rows, source.bytesPerLine(), source.format());
        part.setColorTable(source.colorTable());
        const QImage rgb = part.convertToFormat(QImage::Format_RGB32);
        for (int r = 0; r < rows; ++r)
            std::memcpy(band.scanLine(to + r), rgb.constScanLine(r), static_cast<size_t>(width) * 4);
    }

    TMergeOptions fOptions;
    const TIEImageLayer* fL0 = nullptr;
    TPrepared fBase;
    std::shared_ptr<TStreamedPicture> fBaseRows; // the background from its stored rows
    QRect fBound, fCanvas;
    bool fOpaque = false;
    int fBandRows = 1;
    std::vector<TEntry> fEntries;
    std::vector<std::vector<int>> fBandEntries; // per band: the indexes of the entries reaching into it
    std::atomic<qint64> fLivePixels = 0;          // of the prepared layers waiting for or in their bands
    std::mutex fPrepareLock;
    std::condition_variable fPrepareWake;
    bool fStopPreparing = false;
    std::thread fPreparer; // joined by the destructor, before any of the above goes
};

// A finished band as MergeLayers finishes its picture: not premultiplied, fully transparent pixels
// in the background colour. Clears opaque when some pixel is not.
QImage FinishBand(QImage& band, int rows, QRgb background, bool& opaque) {
    // In the band's own buffer, which the next band overwrites whole: no copy of the band. Each row
    // is converted as the whole picture is (the same rounding).
    for (int y = 0; y < rows; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(band.scanLine(y));
        const QImage line = QImage(reinterpret_cast<const uchar*>(row), band.width(), 1, band.bytesPerLine(),
                                   QImage::Format_ARGB32_Premultiplied)
                                .convertToFormat(QImage::Format_ARGB32);
        std::memcpy(row, line.constScanLine(0), static_cast<size_t>(band.width()) * 4);
        FinishRow(row, band.width(), background, opaque);
    }
    return QImage(band.constScanLine(0), band.width(), rows, band.bytesPerLine(), QImage::Format_ARGB32);
}

// Threads that live as long as one flatten and run its bands in the order given. The same two
// threads draw every band, so what a thread keeps for drawing text (its fonts, their glyphs) is made
// once, not once a band; each thread also keeps one drawing buffer, handed to every task it runs.
class TBandWorkers {
public:
    explicit TBandWorkers(int count) {
        for (int i = 0; i < count; ++i)
            fThreads.emplace_back([this] { Run(); });
    }
    ~TBandWorkers() {
        {
            std::lock_guard lock(fLock);
            fStop = true;
        }
        fWake.notify_all();
        for (std::thread& t : fThreads)
            t.join();
    }
    std::future<QImage> Start(std::function<QImage(QImage& scratch)> work) {
        std::packaged_task<QImage(QImage&)> task(std::move(work));
        std::future<QImage> result = task.get_future();
        {
            std::lock_guard lock(fLock);
            fQueue.push_back(std::move(task));
        }
        fWake.notify_one();
        return result;
    }

private:
    void Run() {
        QImage scratch;
        for (;;) {
            std::packaged_task<QImage(QImage&)> task;
            {
                std::unique_lock lock(fLock);
                fWake.wait(lock, [this] { return fStop || !fQueue.empty(); });
                if (fQueue.empty())
                    return;
                task = std::move(fQueue.front());
                fQueue.pop_front();
            }
            task(scratch); // an exception is kept in the task's future
        }
    }

    std::mutex fLock;
    std::condition_variable fWake;
    std::deque<std::packaged_task<QImage(QImage&)>> fQueue;
    bool fStop = false;
    std::vector<std::thread> fThreads;
};

// The bands of the flattened picture in order, composited and finished on workers, two at a time,
// while the caller encodes the one before: both cores work while the encoder waits, and three bands
// live at a time.
class TBandStream {
public:
    // convert turns a finished band (32-bit RGB, or ARGB32 not premultiplied) into the encoder's rows.
    TBandStream(TBandComposer& composer, TColor background, std::function<QImage(QImage)> convert)
        : fComposer(composer), fConvert(std::move(convert)),
          fBackground(TColorToQColor(background).rgb() & 0x00FFFFFF) {
        const QRect canvas = composer.Canvas();
        fHeight = canvas.height();
        // About 4 MiB a band: what each band costs once (a layer's outline, a text's layout) stays
        // small, and the bands are little beside the picture.
        fBandRows = std::clamp((3 << 20) / std::max(1, canvas.width() * 4), 16, 1024);
        composer.SetBandRows(fBandRows);
        const QImage::Format format = composer.Opaque() ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied;
        for (QImage& band : fBands) {
            band = QImage(canvas.width(), std::min(fBandRows, fHeight), format);
            if (band.isNull())
                throw std::bad_alloc();
        }
        for (int k = 0; k < cAhead; ++k)
            StartNext();
    }
    ~TBandStream() {
        for (std::future<QImage>& f : fPending)
            if (f.valid())
                f.wait();
    }

    // The next band's rows (converted); false after the last. Rethrows what a worker raised.
    bool Next(QImage& rows, int& top) {
        if (fPending.empty())
            return false;
        std::future<QImage> next = std::move(fPending.front());
        fPending.pop_front();
        top = fTopOut;
        fTopOut += fBandRows;
        rows = next.get(); // the band before is released: its buffer takes the band after next
        StartNext();
        return true;
    }
    bool AllOpaque() const { return fAllOpaque; }
    int Height() const { return fHeight; }

private:
    static constexpr int cAhead = 2;

    void StartNext() {
        const int top = fTopIn;
        if (top >= fHeight)
            return;
        fTopIn += fBandRows;
        QImage& band = fBands[(top / fBandRows) % (cAhead + 1)];
        const int rows = std::min(fBandRows, fHeight - top);
        fPending.push_back(fWorkers.Start([this, &band, top, rows](QImage& scratch) {
            fComposer.Compose(band, top, rows, scratch);
            if (fComposer.Opaque()) {
                if (rows == band.height())
                    return fConvert(band);
                // The last band, shorter: its first rows in place, not copied.
                QImage part(band.constScanLine(0), band.width(), rows, band.bytesPerLine(), band.format());
                return fConvert(part);
            }
            bool opaque = true;
            QImage finished = fConvert(FinishBand(band, rows, fBackground, opaque));
            if (!opaque)
                fAllOpaque = false;
            return finished;
        }));
    }

    TBandComposer& fComposer;
    std::function<QImage(QImage)> fConvert;
    QRgb fBackground;
    QImage fBands[cAhead + 1];
    std::deque<std::future<QImage>> fPending;
    int fTopIn = 0, fTopOut = 0, fHeight = 0, fBandRows = 1;
    std::atomic<bool> fAllOpaque = true;
    TBandWorkers fWorkers{cAhead}; // last: its threads end before the rest goes
};

// Feeds an encoder that pulls rows one at a time from a band stream. An error of the worker must not
// pass through the encoder's C code: it is kept, the encoder gets blank rows, and it is raised after.
class TRowFeeder {
public:
    TRowFeeder(TBandStream& stream, int bytesPerRow, const std::function<void(int)>& progress)
        : fStream(stream), fBlank(static_cast<size_t>(bytesPerRow), 0), fProgress(progress) {}

    const uchar* Row(int y) {
        if (!fFailure && y >= fTop + fRows.height()) {
            try {
                if (!fStream.Next(fRows, fTop))
                    fRows = QImage();
            } catch (...) {
                fFailure = std::current_exception();
                fRows = QImage();
            }
            if (fProgress && !fRows.isNull())
                fProgress(static_cast<int>(static_cast<qint64>(fTop + fRows.height()) * 100 / fStream.Height()));
        }
        if (fFailure || fRows.isNull() || y < fTop || y >= fTop + fRows.height())
            return fBlank.data();
        return fRows.constScanLine(y - fTop);
    }
    void RaiseFailure() const {
        if (fFailure)
            std::rethrow_exception(fFailure);
    }

private:
    TBandStream& fStream;
    std::vector<uchar> fBlank;
    std::function<void(int)> fProgress;
    QImage fRows;
    int fTop = 0;
    std::exception_ptr fFailure;
};

} // namespace

QImage OverBackground(QImage picture, QRgb background) {
    if (!picture.hasAlphaChannel())
        return picture;
    if (picture.format() != QImage::Format_ARGB32)
        picture.convertTo(QImage::Format_ARGB32);
    const int w = picture.width();
    int first = -1;
    for (int y = 0; y < picture.height() && first < 0; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (int x = 0; x < w; ++x)
            if (qAlpha(row[x]) != 255) {
                first = y;
                break;
            }
    }
    if (first < 0)
        return picture;
    const int br = qRed(background), bg = qGreen(background), bb = qBlue(background);
    for (int y = first; y < picture.height(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(picture.scanLine(y)); // a picture over read-only rows copies them
        for (int x = 0; x < w; ++x) {
            const int a = qAlpha(row[x]);
            if (a == 255)
                continue;
            const auto over = [a](int c, int b) { return (c * a + b * (255 - a) + 127) / 255; };
            row[x] = qRgb(over(qRed(row[x]), br), over(qGreen(row[x]), bg), over(qBlue(row[x]), bb));
        }
    }
    return picture;
}

bool FlattenToJpeg(const TLayerStack& stack, int quality, QByteArray& out, const TMergeOptions& options) {
    TBandComposer composer(stack, options);
    const QRect canvas = composer.Canvas();
    if (canvas.width() > 65500 || canvas.height() > 65500)
        throw EVantrelError(QStringLiteral("The picture is %1 x %2 pixels; a JPEG file holds at most 65500 pixels a "
                                           "side. Save it as PNG or TIFF instead.")
                                .arg(canvas.width())
                                .arg(canvas.height()));
    // 32-bit rows as they are: the encoder reads them as BGRX (the alpha byte is not read), so a
    // picture that may hold transparency is first put over the background colour.
    const QRgb background = TColorToQColor(stack.BackgroundColor()).rgb();
    const bool opaque = composer.Opaque();
    TBandStream stream(composer, stack.BackgroundColor(), [opaque, background](QImage band) {
        return opaque ? band : OverBackground(std::move(band), background);
    });
    TRowFeeder feeder(stream, canvas.width() * 4, options.Progress);
    const bool ok = CompressBands(canvas.width(), canvas.height(), quality,
                                  [&feeder](int y) { return feeder.Row(y); }, &out);
    if (!ok)
        out.clear();
    feeder.RaiseFailure();
    return ok;
}

bool FlattenToRows(const TLayerStack& stack, const TRowFormats& formats, const TRowEncoder& encode,
                   const TMergeOptions& options) {
    std::optional<TBandComposer> composer(std::in_place, stack, options);
    const QRect canvas = composer->Canvas();
    // A canvas that may hold transparency is written with alpha; should every pixel turn out
    // opaque after all (layers covering the whole enlargement), it is written again without, as
    // the whole-canvas flatten drops an alpha channel nobody uses.
    const bool mayRedo = formats.Alpha != formats.Opaque;
    for (const bool alpha : {!composer->Opaque(), false}) {
        if (!composer)
            composer.emplace(stack, options);
        const QImage::Format format = alpha ? formats.Alpha : formats.Opaque;
        const QRgb background = TColorToQColor(stack.BackgroundColor()).rgb();
        const bool over = formats.OverBackground && !composer->Opaque();
        TBandStream stream(*composer, stack.BackgroundColor(), [format, over, background](QImage band) {
            if (over)
                band = OverBackground(std::move(band), background);
            return format == QImage::Format_Invalid || band.format() == format ? band : band.convertToFormat(format);
        });
        TRowFeeder feeder(stream, canvas.width() * 4, options.Progress);
        const bool ok = encode(canvas.width(), canvas.height(), alpha, [&feeder](int y) { return feeder.Row(y); });
        feeder.RaiseFailure();
        if (!ok)
            return false;
        if (!alpha || !mayRedo || !stream.AllOpaque())
            return true;
        composer.reset(); // each layer's place in the bands starts again
    }
    return true;
}

bool FlattenToPng(const TLayerStack& stack, int level, QByteArray& out, const TMergeOptions& options) {
    return FlattenToRows(
        stack, {QImage::Format_RGB888, QImage::Format_RGBA8888},
        [&](int width, int height, bool alpha, const std::function<const uchar*(int)>& row) {
            out.clear(); // a first pass's file (with alpha, not needed after all) goes before the second is made
            out = EncodePngRows(width, height, alpha, level, row);
            return !out.isEmpty();
        },
        options);
}
