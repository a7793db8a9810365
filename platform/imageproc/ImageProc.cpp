/*
 * Turns, flips, recolours and reframes 32-bit bitmaps. Each transform returns a new picture, or
 * the source itself when there is nothing to do. Each TImageProcessing method wraps its transform
 * in Apply, which picks the current image layer or the background and runs the change. Apply then
 * installs the result, keeps an added picture's scale and centre or moves the annotations with the
 * background, and pushes one undo step.
 */
#include "ImageProc.h"

#include "Document.h"
#include "Flatten.h"
#include "LargeImage.h"
#include "Resample.h"
#include "WorkPool.h"

#include <QPainter>
#include <QTransform>
#include <QtMath>

#include <QThread>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace {

// Every pixel loop below treats pixels as 4-byte non-premultiplied QRgb values, so it needs one of
// these two formats.
QImage::Format WorkingFormat(const QImage& source) {
    return source.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32;
}

// The pixels in 32-bit form: the source itself when it has that form already (shared, read-only).
QImage Readable(const QImage& source) {
    // Premultiplied, indexed or greyscale sources are converted, so an ARGB32_Premultiplied
    // picture comes back as ARGB32.
    return source.format() == WorkingFormat(source) ? source : source.convertToFormat(WorkingFormat(source));
}

// Runs a function over bands of rows on the calling thread and the program's work pool.
template <typename F> void ForRows(int height, F f) {
    // About one band per 64 rows, capped at twice the ideal thread count: 1000 rows on 8 threads
    // give min(16, 15) = 15 bands.
    ForRowBands(height, std::min(QThread::idealThreadCount() * 2, height / 64), [&](int first, int end) {
        for (int y = first; y < end; ++y)
            f(y);
    });
}

} // namespace

QImage RotateBitmap(const QImage& source, double degrees, bool antialias, QColor background) {
    double d = std::fmod(degrees, 360.0);
    if (d < 0)
        d += 360;
    // Returning the source itself keeps its cacheKey, which Apply reads as nothing to change.
    if (d == 0)
        return source;
    const QImage in = Readable(source);
    const int w = in.width(), h = in.height();
    if (d == 90 || d == 180 || d == 270) {
        // Exact: pixels are moved, not resampled; in tiles so both pictures stay in the cache.
        const bool swap = d != 180;
        QImage out = NewLargeImage(swap ? h : w, swap ? w : h, in.format());
        // Where source pixel (x, y) goes, counter-clockwise on screen, as a start and two steps in
        // pixels of the new picture: worked out once, not per pixel.
        const qsizetype stride = out.bytesPerLine() / 4;
        qsizetype origin = 0, stepX = 0, stepY = 0;
        // With w = 3, source (0, 0) lands in row 2, column 0, and (2, 0) in row 0; a step in x
        // moves a row up, a step in y a column right.
        if (d == 90) { // (x, y) -> (y, w - 1 - x)
            origin = (w - 1) * stride, stepX = -stride, stepY = 1;
        } else if (d == 180) { // -> (w - 1 - x, h - 1 - y)
            origin = (h - 1) * stride + (w - 1), stepX = -1, stepY = -stride;
        } else { // 270: -> (h - 1 - y, x)
            origin = h - 1, stepX = stride, stepY = -1;
        }
        QRgb* const to = reinterpret_cast<QRgb*>(out.bits());
        const uchar* const from = in.constBits();
        const qsizetype fromLine = in.bytesPerLine();
        // In tiles, so that both pictures stay in the cache; a band of tiles at a time on each core.
        const int tile = 64;
        // One band per 64 rows, rounded up. Each source pixel has its own target, so bands write
        // disjoint pixels and can run at once.
        ForEachBand((h + tile - 1) / tile, [&](int band) {
            const int y0 = band * tile, y1 = std::min(h, y0 + tile);
            for (int x0 = 0; x0 < w; x0 += tile) {
                const int x1 = std::min(w, x0 + tile);
                for (int y = y0; y < y1; ++y) {
                    const QRgb* row = reinterpret_cast<const QRgb*>(from + y * fromLine);
                    QRgb* target = to + origin + y * stepY + x0 * stepX;
                    for (int x = x0; x < x1; ++x, target += stepX)
                        *target = row[x];
                }
            }
        });
        return out;
    }
    const bool alpha = in.hasAlphaChannel();
    const double a = qDegreesToRadians(d);
    // Bounding box of the turned rectangle: 100 x 50 at 30 degrees gives 86.6 + 25 = 111.6 by 50 +
    // 43.3 = 93.3, so 112 x 94 pixels.
    const double nw = std::abs(w * std::cos(a)) + std::abs(h * std::sin(a));
    const double nh = std::abs(w * std::sin(a)) + std::abs(h * std::cos(a));
    QImage out = NewLargeImage(static_cast<int>(std::ceil(nw - 1e-6)), static_cast<int>(std::ceil(nh - 1e-6)),
                               alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    out.fill(alpha ? QColor(Qt::transparent) : background);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform, antialias);
    // Read bottom-up: the centre moves to the origin, turns by -d (counter-clockwise on screen,
    // like the quarter-turn path), then moves to the new centre.
    p.translate(out.width() / 2.0, out.height() / 2.0);
    p.rotate(-d);
    p.translate(-w / 2.0, -h / 2.0);
    p.drawImage(0, 0, in);
    p.end();
    if (alpha)
        out.convertTo(QImage::Format_ARGB32);
    return out;
}

QImage FlipBitmap(const QImage& source, TFlipDir direction) {
    if (direction == fdNone)
        return source;
    const QImage in = Readable(source);
    QImage out = NewLargeImage(in.width(), in.height(), in.format());
    const size_t bytes = static_cast<size_t>(in.width()) * 4;
    ForRows(in.height(), [&](int y) {
        if (direction == fdVertical) {
            // Row y goes to row h-1-y; each output row is written for exactly one y, so bands
            // never overlap.
            std::memcpy(out.scanLine(in.height() - 1 - y), in.constScanLine(y), bytes);
        } else {
            const QRgb* from = reinterpret_cast<const QRgb*>(in.constScanLine(y));
            QRgb* to = reinterpret_cast<QRgb*>(out.scanLine(y));
            std::reverse_copy(from, from + in.width(), to);
        }
    });
    return out;
}

QImage AdjustBrightnessContrastSaturation(const QImage& source, int brightness, int contrast, int saturation) {
    brightness = std::clamp(brightness, -100, 100);
    contrast = std::clamp(contrast, -100, 100);
    saturation = std::clamp(saturation, -100, 100);
    if (brightness == 0 && contrast == 0 && saturation == 0)
        return source;
    const QImage in = Readable(source);
    QImage out = NewLargeImage(in.width(), in.height(), in.format());
    // Brightness and contrast act per channel through one table; -100 contrast is flat grey.
    const double c = contrast * 2.55;
    // With c = 0 the factor is 1; with c = -255 it is 0, mapping every channel to 128; with c =
    // 255 it is about 129.5.
    const double factor = (259.0 * (c + 255)) / (255.0 * (259 - c));
    std::array<quint8, 256> lut{};
    for (int v = 0; v < 256; ++v) {
        // Brightness is added before contrast: brightness 20 turns 100 into 151, which then meets
        // the factor and the clamp to 0..255.
        const double b = v + brightness * 2.55;
        lut[static_cast<size_t>(v)] =
            static_cast<quint8>(std::clamp(std::lround(factor * (b - 128) + 128), 0L, 255L));
    }
    const int k = 100 + saturation; // percent of the colour kept around the grey
    ForRows(out.height(), [&](int y) {
        const QRgb* src = reinterpret_cast<const QRgb*>(in.constScanLine(y));
        QRgb* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0, xEnd = out.width(); x < xEnd; ++x) {
            int r = lut[qRed(src[x])], g = lut[qGreen(src[x])], b = lut[qBlue(src[x])];
            if (saturation != 0) {
                // Rec. 601 luma weights: with k = 150, table outputs 200, 100, 50 give grey 124
                // and become 238, 88, 13.
                const int grey = (r * 299 + g * 587 + b * 114) / 1000;
                // k = 0 (saturation -100) leaves only the grey; k = 200 doubles each channel's
                // distance from it.
                r = std::clamp(grey + (r - grey) * k / 100, 0, 255);
                g = std::clamp(grey + (g - grey) * k / 100, 0, 255);
                b = std::clamp(grey + (b - grey) * k / 100, 0, 255);
            }
            row[x] = qRgba(r, g, b, qAlpha(src[x]));
        }
    });
    return out;
}

QImage ResizeCanvas(const QImage& source, int width, int height, int hAlign, int vAlign, int fillAlpha,
                    QColor background) {
    width = std::max(1, width);
    height = std::max(1, height);
    const bool alpha = source.hasAlphaChannel() || fillAlpha < 255;
    const QImage in = source.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    QImage out = NewLargeImage(width, height, in.format());
    QColor fill = background;
    fill.setAlpha(std::clamp(fillAlpha, 0, 255));
    const QRgb frame = fill.rgba();
    // hAlign 0 puts the picture left, 1 centres it, anything else right; a canvas smaller than the
    // picture gives a negative offset and crops.
    const int x0 = hAlign == 0 ? 0 : hAlign == 1 ? (width - in.width()) / 2 : width - in.width();
    const int y0 = vAlign == 0 ? 0 : vAlign == 1 ? (height - in.height()) / 2 : height - in.height();
    // Each row once: the frame colour, then the picture's row where it lies.
    ForRows(height, [&](int y) {
        QRgb* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        std::fill(row, row + width, frame);
        const int sy = y - y0;
        if (sy < 0 || sy >= in.height())
            return;
        // A 100-wide picture centred on a 60-wide canvas has x0 = -20, so source columns 20..79
        // fill canvas columns 0..59.
        const int from = std::max(0, -x0), to = std::min(in.width(), width - x0);
        if (to > from)
            std::memcpy(row + x0 + from, in.constScanLine(sy) + 4 * from, static_cast<size_t>(to - from) * 4);
    });
    return out;
}

QImage AddSoftShadowBitmap(const QImage& source, int radius, int offsetX, int offsetY, bool adaptSize, QColor colour,
                           int intensity, int alphaThreshold) {
    int growth = 0;
    const QImage shadowed =
        AddSoftShadowTo(source, radius, offsetX, offsetY, intensity, colour.rgb(), alphaThreshold, growth,
                        QImage::Format_ARGB32);
    QImage out = shadowed;
    // AddSoftShadowTo sets growth; without adaptSize the result is cut back to the source's size,
    // starting growth/2 pixels in from the top-left corner.
    if (!adaptSize)
        out = out.copy(growth / 2, growth / 2, source.width(), source.height());
    return out;
}

QImage SetTransparentColors(const QImage& source, QColor from, QColor to, int alpha) {
    const QImage in = Readable(source); // 32-bit RGB keeps an opaque alpha byte: read as it is
    QImage out = NewLargeImage(in.width(), in.height(), QImage::Format_ARGB32);
    // A box in RGB with both ends included, whichever colour is larger; matching pixels take the
    // given alpha, others are copied as they are.
    const int r0 = std::min(from.red(), to.red()), r1 = std::max(from.red(), to.red());
    const int g0 = std::min(from.green(), to.green()), g1 = std::max(from.green(), to.green());
    const int b0 = std::min(from.blue(), to.blue()), b1 = std::max(from.blue(), to.blue());
    ForRows(out.height(), [&](int y) {
        const QRgb* src = reinterpret_cast<const QRgb*>(in.constScanLine(y));
        QRgb* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0, xEnd = out.width(); x < xEnd; ++x) {
            const int r = qRed(src[x]), g = qGreen(src[x]), b = qBlue(src[x]);
            row[x] = (r >= r0 && r <= r1 && g >= g0 && g <= g1 && b >= b0 && b <= b1) ? qRgba(r, g, b, alpha) : src[x];
        }
    });
    return out;
}

// ---------------------------------------------------------------------------------------------

template <typename F> bool TImageProcessing::Apply(const QString& description, F change, double turn, TFlipDir mirror) {
    TLayerStack& s = fDocument.Stack();
    TIELayer* current = s.Layers(s.LayersCurrent());
    // The current layer when it is an image layer, otherwise layer 0, the background.
    auto* layer = static_cast<TIEImageLayer*>(current && current->Kind() == ielkImage ? current : s.Layers(0));
    if (!layer || layer->Bitmap().isNull())
        return false;
    const TLayersState before = fDocument.Capture();
    const QImage source = layer->Bitmap();
    QImage result;
    const std::function<void()> work = [&] { result = change(source); };
    // Apply reads result on the next line, so RunWork has to have run work by the time it returns.
    if (RunWork)
        RunWork(work);
    else
        work();
    // The transforms return the source itself when they have nothing to do; then no bitmap is
    // replaced and no step is pushed.
    if (result.cacheKey() == layer->Bitmap().cacheKey())
        return true; // nothing to change
    const QSizeF oldSize(layer->Bitmap().size()), shown(layer->Width(), layer->Height());
    const QPointF origin(layer->PosX(), layer->PosY());
    layer->SetBitmap(result, result.hasAlphaChannel() ? ie32RGB : ie24RGB);
    if (layer != s.Layers(0)) {
        // An added picture keeps its scale and its centre: shown at another size than its bitmap
        // (a stamp), it stays that size; a quarter turn swaps the two scales.
        const double sx = shown.width() / std::max(1.0, oldSize.width()),
                     sy = shown.height() / std::max(1.0, oldSize.height());
        const bool quarter = std::fmod(std::abs(turn), 180.0) == 90.0;
        // A 100 x 50 bitmap shown at 200 x 50 (sx = 2, sy = 1), turned 90 degrees, gives a 50 x
        // 100 bitmap with nx = 1, ny = 2, shown at 50 x 200.
        const double nx = quarter ? sy : sx, ny = quarter ? sx : sy;
        const QPointF centre = origin + QPointF(shown.width() / 2, shown.height() / 2);
        const QSizeF size(result.width() * nx, result.height() * ny);
        // A width and height of 0 show the bitmap at its own size, used when the scale is 1 both
        // ways.
        layer->SetWidth(nx == 1 && ny == 1 ? 0 : size.width());
        layer->SetHeight(nx == 1 && ny == 1 ? 0 : size.height());
        layer->SetPos(centre.x() - size.width() / 2, centre.y() - size.height() / 2);
    } else {
        // The background shows its new bitmap at its own size.
        layer->SetWidth(0);
        layer->SetHeight(0);
        // The annotations stay on their spots of the picture: the content turns or flips about the
        // centre, and a grown canvas (border, shadow) holds the old picture in its middle.
        const QSizeF newSize(result.size());
        const double sx = oldSize.width() / std::max(1.0, shown.width()),
                     sy = oldSize.height() / std::max(1.0, shown.height());
        const double a = qDegreesToRadians(turn), ca = std::cos(a), sn = std::sin(a);
        // Half the growth in whole pixels: widening 100 to 140 moves every annotation 20 pixels
        // right.
        const QPointF shift((result.width() - static_cast<int>(oldSize.width())) / 2,
                            (result.height() - static_cast<int>(oldSize.height())) / 2);
        MapLayersWithPicture(s, [&](QPointF p) {
            const QPointF b((p.x() - origin.x()) * sx, (p.y() - origin.y()) * sy);
            if (turn == 0 && mirror == fdNone)
                return origin + b + shift;
            // Relative to the old centre: mirrored first, then turned counter-clockwise on screen
            // and placed about the new centre.
            QPointF d = b - QPointF(oldSize.width() / 2, oldSize.height() / 2);
            if (mirror == fdHorizontal)
                d.setX(-d.x());
            else if (mirror == fdVertical)
                d.setY(-d.y());
            // With 100 x 50 turned 90 degrees, the top-right corner has d = (50, -25), turns to
            // (-25, -50) and lands at (25, 50) + (-25, -50) = (0, 0), the new top-left.
            const QPointF turned(d.x() * ca + d.y() * sn, -d.x() * sn + d.y() * ca);
            return origin + QPointF(newSize.width() / 2, newSize.height() / 2) + turned;
        }, turn, mirror);
    }
    // A quarter turn or a flip of 32-bit pixels is undone exactly by its reverse: the step keeps
    // the operation, not two whole pictures.
    const double quarter = std::fmod(std::fmod(turn, 360.0) + 360.0, 360.0);
    // Only pure flips and pure quarter turns move pixels without resampling, so their reverse
    // restores the picture bit for bit.
    const bool exact = (mirror != fdNone && turn == 0) ||
                       (mirror == fdNone && (quarter == 90 || quarter == 180 || quarter == 270));
    // The old bitmap must already have had the result's format; otherwise reversing the result
    // would not give back its format, and the step keeps whole pictures.
    const bool plain = before.Layers.size() > static_cast<size_t>(s.IndexOf(layer)) &&
                       result.format() == WorkingFormat(result) &&
                       static_cast<const TIEImageLayer&>(*before.Layers[static_cast<size_t>(s.IndexOf(layer))])
                               .Bitmap()
                               .format() == result.format();
    TReversiblePixels reversible;
    if (exact && plain) {
        reversible.Layer = layer->Guid();
        if (mirror != fdNone) {
            reversible.Forward = [mirror](const QImage& b) { return FlipBitmap(b, mirror); };
            reversible.Backward = reversible.Forward;
        } else {
            reversible.Forward = [quarter](const QImage& b) { return RotateBitmap(b, quarter, false, QColor()); };
            // A turn of q degrees is undone by 360 - q: 90 by 270, 180 by 180.
            reversible.Backward = [quarter](const QImage& b) { return RotateBitmap(b, 360 - quarter, false, QColor()); };
        }
    }
    // A caption set in fCaption replaces the operation's own name; without a reversible operation
    // the pointer is null.
    fDocument.PushStep(fCaption.isEmpty() ? description : fCaption, before, 0, exact && plain ? &reversible : nullptr);
    s.Update();
    return true;
}

bool TImageProcessing::Rotate(double degrees, bool antialias, QColor background) {
    return Apply(QObject::tr("Rotate"), [&](const QImage& b) { return RotateBitmap(b, degrees, antialias, background); },
                 degrees);
}

bool TImageProcessing::Flip(TFlipDir direction) {
    return Apply(QObject::tr("Flip"), [&](const QImage& b) { return FlipBitmap(b, direction); }, 0, direction);
}

bool TImageProcessing::AdjustBrightnessContrastSaturation(int brightness, int contrast, int saturation) {
    // These operations pass no turn or mirror: Apply only shifts the background's annotations by
    // half the canvas growth.
    return Apply(QObject::tr("Brightness/Contrast/Saturation"), [&](const QImage& b) {
        return ::AdjustBrightnessContrastSaturation(b, brightness, contrast, saturation);
    });
}

bool TImageProcessing::ImageResize(int width, int height, int hAlign, int vAlign, int fillAlpha, QColor background) {
    return Apply(QObject::tr("Resize Canvas"), [&](const QImage& b) {
        return ResizeCanvas(b, width, height, hAlign, vAlign, fillAlpha, background);
    });
}

bool TImageProcessing::AddSoftShadow(int radius, int offsetX, int offsetY, bool adaptSize, QColor colour,
                                     int intensity, int alphaThreshold) {
    return Apply(QObject::tr("Soft Shadow"), [&](const QImage& b) {
        return AddSoftShadowBitmap(b, radius, offsetX, offsetY, adaptSize, colour, intensity, alphaThreshold);
    });
}

bool TImageProcessing::SetTransparentColors(QColor from, QColor to, int alpha) {
    return Apply(QObject::tr("Transparent Color"),
                 [&](const QImage& b) { return ::SetTransparentColors(b, from, to, alpha); });
}

bool TImageProcessing::EnableAlphaChannel() {
    // A picture already in ARGB32 comes back shared with the same cacheKey, so Apply reports
    // success and pushes no step.
    return Apply(QObject::tr("Alpha Channel"), [](const QImage& b) { return b.convertToFormat(QImage::Format_ARGB32); });
}
