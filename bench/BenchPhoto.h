/*
 * Builds the repeatable test documents the benchmarks share: a generated photo, annotation layers
 * laid over a TLayerStack, a full-size grid with a scaled stamp, and Linux peak-memory probes.
 * Fixed random seeds make each call with the same sizes produce the same pixels and the same
 * layout, so runs can be compared. A benchmark fills layer 0 with MakePhoto's picture or a loaded
 * file, then calls AddAnnotations and, if wanted, AddGridAndStamp. ResetPeakRss is called before
 * PeakRssKiB so that the reading measures growth from that point.
 */
#pragma once
// The generated photo and annotations the benchmarks work on.
#include "LayerStack.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <fstream>
#include <random>
#include <string>

// Gradients, soft blobs and noise: compresses and resamples like a photo, not a flat colour.
inline QImage MakePhoto(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    // The fixed seed gives the same noise on every call, so separate runs time the same picture.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> noise(-12, 12);
    for (int y = 0; y < h; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // Red rises from left to right: with x below w, 100 * x / w runs 0..99, so at x = w /
            // 2 red is 140, plus or minus up to 12 of noise.
            const int r = 90 + 100 * x / w + noise(rng);
            // The (x / 97 + y / 61) % 7 term adds bands of 0 to 36 in steps of 6, which shift
            // every 97 columns or 61 rows.
            const int g = 120 + 80 * y / h + ((x / 97 + y / 61) % 7) * 6 + noise(rng);
            // Blue falls along the diagonal, from 160 at the top-left to about 71 at the
            // bottom-right, before noise.
            const int b = 160 - 90 * (x + y) / (w + h) + noise(rng);
            // With these constants red spans 78..201, green 108..247 and blue 59..172, so the
            // clamps keep retuned constants within a byte.
            row[x] = qRgb(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255));
        }
    }
    return image;
}

// Annotations of every kind spread over the picture (50 unless told otherwise).
inline void AddAnnotations(TLayerStack& stack, int w, int h, int count = 50) {
    // Seed 11 fixes the layout, so the same w, h and count always place the same annotations.
    std::mt19937 rng(11);
    auto at = [&](int range) { return std::uniform_int_distribution<int>(0, range)(rng); };
    // Sizes scale with the width: at 6000 pixels k is 1 and a shape is 500 x 300; at 12000, k is 2
    // and it is 1000 x 600.
    const double k = w / 6000.0;
    for (int i = 0; i < count; ++i) {
        // Two positions are drawn per annotation, before the switch, so the sequence of places
        // doesn't depend on the kind. The margins of 800k and 600k exceed every offset below (at
        // most 700k across and 500k down), so annotations stay inside the picture.
        const int x = at(w - 800 * k), y = at(h - 600 * k);
        // The kinds cycle every five, so a count of 50 gives ten of each.
        switch (i % 5) {
        case 0: {
            // i / 5 % 5 steps through these five: i = 0 is an ellipse, 5 a rectangle, 10 an arrow,
            // 15 a star, 20 a bubble, and it starts again at 25.
            const TIEShape shapes[] = {iesEllipse, iesRectangle, iesArrowRight, iesStar5, iesSpeechBubbleLeftInLong};
            TIELayer* s = stack.Layers(stack.LayersAdd(shapes[i / 5 % 5], x, y, 500 * k, 300 * k));
            s->SetBorderWidth(std::max(1, static_cast<int>(6 * k)));
            s->SetFillColor(RGBColor(255, 200, 60));
            // Only every other shape is rotated: i = 0, 10, 20 and so on.
            if (i % 10 == 0)
                s->SetRotate(25);
            break;
        }
        case 1: {
            auto* line = static_cast<TIELineLayer*>(stack.Layers(stack.LayersAdd(ielkLine, 0, 0)));
            // For i = 1, 11, 21 and so on, half of the lines run corner to corner; the rest are
            // 700k x 400k.
            if (i % 10 == 1)
                line->SetPoints(60, 60, w - 60, h - 60); // across the whole photo
            else
                line->SetPoints(x, y, x + 700 * k, y + 400 * k);
            line->SetLineWidth(std::max(1, static_cast<int>(5 * k)));
            line->SetLineColor(clRed);
            line->SetLineStyle(iegpDash);
            line->SetStartShape(ieesArrow);
            line->SetEndShape(ieesCircle);
            line->SetShapeSize(static_cast<int>(40 * k));
            break;
        }
        case 2: {
            auto* poly = static_cast<TIEPolylineLayer*>(stack.Layers(stack.LayersAdd(ielkPolyline, 0, 0)));
            poly->SetPoints({QPointF(x, y), QPointF(x + 400 * k, y + 50 * k), QPointF(x + 300 * k, y + 500 * k),
                             QPointF(x + 20 * k, y + 350 * k)});
            // Closed for i = 2, 12, 22 and so on, open for 7, 17 and so on, so both forms are
            // present.
            poly->SetPolylineClosed(i % 10 == 2);
            poly->SetLineWidth(std::max(1, static_cast<int>(4 * k)));
            break;
        }
        case 3: {
            auto* text = static_cast<TIETextLayer*>(stack.Layers(stack.LayersAdd(ielkText, x, y, 600 * k, 200 * k)));
            TIEFont font = text->Font();
            font.Size = static_cast<int>(36 * k);
            text->SetFont(font);
            text->SetText(QStringLiteral("Moisture stain, ceiling #%1").arg(i));
            text->SetBorderShape(iesRoundRect);
            text->SetBorderColor(clNavy);
            text->SetBorderWidth(3);
            text->SetFillColor(clInfoBk);
            text->SetTextOverflow(ieoShrink);
            break;
        }
        case 4: {
            TIELayer* s = stack.Layers(stack.LayersAdd(iesRoundRect, x, y, 400 * k, 400 * k));
            // With no fill colour, this kind is an outline only.
            s->SetFillColor(clNone);
            s->SetBorderColor(clLime);
            s->SetBorderWidth(std::max(1, static_cast<int>(8 * k)));
            break;
        }
        }
    }
    // Update is called once, after all the layers are added, not once per layer.
    stack.Update();
}


// A full-size transparent picture with grid lines, as the grid tool makes, and a stamp scaled down.
inline void AddGridAndStamp(TLayerStack& stack, int w, int h) {
    QImage grid(w, h, QImage::Format_ARGB32);
    grid.fill(Qt::transparent);
    {
        // The painter lives in its own block so that it finishes painting before the image goes to
        // the stack.
        QPainter painter(&grid);
        painter.setPen(QPen(Qt::yellow, 3));
        for (int i = 1; i < 6; ++i) {
            // Five lines run each way at sixths: on 6000 x 4000 the verticals fall at 1000 … 5000
            // and the horizontals at 666, 1333 … 3333.
            painter.drawLine(w * i / 6, 0, w * i / 6, h);
            painter.drawLine(0, h * i / 6, w, h * i / 6);
        }
    }
    TIELayer* layer = stack.Layers(stack.LayersAddBitmap(grid, 0, 0));
    layer->SetTag(1);
    QImage stamp(800, 800, QImage::Format_ARGB32);
    stamp.fill(Qt::transparent);
    {
        QPainter painter(&stamp);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor(200, 30, 30, 220));
        painter.setPen(QPen(Qt::darkRed, 20));
        painter.drawEllipse(40, 40, 720, 720);
    }
    TIELayer* s = stack.Layers(stack.LayersAddBitmap(stamp, w / 3, h / 3));
    // The 800 x 800 stamp is shown at half size, with its corner a third of the way in, which is
    // (2000, 1333) on a 6000 x 4000 photo.
    s->SetWidth(400);
    s->SetHeight(400);
    stack.Update();
}

// Reads the peak resident size from the VmHWM line of /proc/self/status: "VmHWM:   524288 kB"
// gives 524288, since std::stol skips the spaces and stops at " kB". Returns 0 when the file or
// the line is absent, as off Linux.
inline long PeakRssKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

// On Linux, writing 5 to clear_refs resets the VmHWM peak to the current resident size, so a later
// PeakRssKiB measures growth from here.
inline void ResetPeakRss() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The main of a benchmark program: an application of the given kind on the offscreen platform.
#define VANTREL_BENCHMARK_MAIN(Application)                                                                            \
    int main(int argc, char** argv) {                                                                                  \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                                                            \
            qputenv("QT_QPA_PLATFORM", "offscreen");                                                                   \
        Application app(argc, argv);                                                                                   \
        benchmark::Initialize(&argc, argv);                                                                            \
        benchmark::RunSpecifiedBenchmarks();                                                                           \
        benchmark::Shutdown();                                                                                         \
        return 0;                                                                                                      \
    }
