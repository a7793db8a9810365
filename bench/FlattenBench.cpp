// Flattening a photo-sized stack of 50 annotations, against decoding a JPEG of the same picture; and
// the band-by-band flatten into a JPEG of three documents over the 6000 x 4000 photo: 50 annotations,
// the 50 with a full-size grid and a stamp, and 1000 annotations. In one process the figures do not
// include reading the document, so they show the flatten's own share.
// Run: build/bench/flatten_bench  (QT_QPA_PLATFORM=offscreen is set when missing)
#include "BenchPhoto.h"
#include "Flatten.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImageReader>
#include <QImageWriter>
#include <benchmark/benchmark.h>

#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>

namespace {

struct Fixture {
    QImage photo;
    QByteArray jpeg;
    std::unique_ptr<TLayerStack> stack;
};

Fixture& Get(int w) {
    static std::map<int, Fixture> fixtures;
    Fixture& f = fixtures[w];
    if (f.photo.isNull()) {
        const int h = w * 2 / 3;
        f.photo = MakePhoto(w, h);
        QBuffer buffer(&f.jpeg);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(85);
        writer.write(f.photo);
        f.stack = std::make_unique<TLayerStack>();
        static_cast<TIEImageLayer*>(f.stack->Layers(0))->SetBitmap(f.photo);
        AddAnnotations(*f.stack, w, h);
    }
    return f;
}

void BM_DecodeJpeg(benchmark::State& state) {
    Fixture& f = Get(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        QImage decoded = QImage::fromData(f.jpeg, "JPEG");
        if (decoded.isNull())
            state.SkipWithError("the JPEG did not decode");
        benchmark::DoNotOptimize(decoded.constBits());
    }
}

void BM_Flatten(benchmark::State& state) {
    Fixture& f = Get(static_cast<int>(state.range(0)));
    const double decodedMiB = f.photo.sizeInBytes() / 1048576.0;
    ResetPeakRss();
    const long before = PeakRssKiB();
    for (auto _ : state) {
        TMergeResult result = MergeLayers(*f.stack);
        benchmark::DoNotOptimize(result.Bitmap.constBits());
    }
    state.counters["picture_MiB"] = decodedMiB;
    state.counters["peak_growth_MiB"] = (PeakRssKiB() - before) / 1024.0;
    state.counters["peak_total_over_picture"] = PeakRssKiB() / 1024.0 / decodedMiB;
}

// The streamed flatten of a document kind: 0 = 50 annotations, 1 = the 50 with a grid and a stamp,
// 2 = 1000 annotations.
void BM_FlattenToJpeg(benchmark::State& state) {
    static std::map<int, std::unique_ptr<TLayerStack>> documents;
    const int kind = static_cast<int>(state.range(0));
    Fixture& f = Get(6000);
    std::unique_ptr<TLayerStack>& stack = documents[kind];
    if (!stack) {
        stack = std::make_unique<TLayerStack>();
        stack->Globals().ThumbnailSize = 0;
        static_cast<TIEImageLayer*>(stack->Layers(0))->SetBitmap(f.photo);
        AddAnnotations(*stack, f.photo.width(), f.photo.height(), kind == 2 ? 1000 : 50);
        if (kind == 1)
            AddGridAndStamp(*stack, f.photo.width(), f.photo.height());
        stack->Update();
    }
    const double decodedMiB = f.photo.sizeInBytes() / 1048576.0;
    ResetPeakRss();
    const long before = PeakRssKiB();
    for (auto _ : state) {
        QByteArray jpeg;
        if (!FlattenToJpeg(*stack, 90, jpeg))
            state.SkipWithError("the flatten failed");
        benchmark::DoNotOptimize(jpeg.constData());
    }
    state.counters["peak_growth_over_picture"] = (PeakRssKiB() - before) / 1024.0 / decodedMiB;
}

} // namespace

BENCHMARK(BM_FlattenToJpeg)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_DecodeJpeg)->Arg(6000)->Arg(12000)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Flatten)->Arg(6000)->Arg(12000)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The 12000 x 8000 picture is past Qt's default image allocation limit.
static const bool cNoLimit = [] {
    QImageReader::setAllocationLimit(0);
    return true;
}();

VANTREL_BENCHMARK_MAIN(QGuiApplication)
