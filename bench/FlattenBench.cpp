// Flattening a photo-sized stack of 50 annotations, against decoding a JPEG of the same picture.
// Run: build/bench/flatten_bench  (QT_QPA_PLATFORM=offscreen is set when missing)
#include "BenchPhoto.h"
#include "Flatten.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImageReader>
#include <QImageWriter>
#include <benchmark/benchmark.h>

#include <fstream>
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

} // namespace

BENCHMARK(BM_DecodeJpeg)->Arg(6000)->Arg(12000)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Flatten)->Arg(6000)->Arg(12000)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The 12000 x 8000 picture is past Qt's default image allocation limit.
static const bool cNoLimit = [] {
    QImageReader::setAllocationLimit(0);
    return true;
}();

VANTREL_BENCHMARK_MAIN(QGuiApplication)
