// Each processing operation on the generated 6000 x 4000 photo.
#include "BenchPhoto.h"
#include "ImageProc.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>

namespace {

// Made on the first call and reused. A benchmark run alone through a filter pays for the
// generation in its first timed iteration; BM_CopyPicture is the exception, since it calls this
// before timing.
const QImage& Photo() {
    static const QImage photo = MakePhoto(6000, 4000);
    return photo;
}

void BM_Rotate90(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(RotateBitmap(Photo(), 90, true, Qt::white).constBits());
}
// A non-right angle next to BM_Rotate90, with the same other arguments.
void BM_Rotate30(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(RotateBitmap(Photo(), 30, true, Qt::white).constBits());
}
// The yardstick: one copy of the picture into a fresh buffer, as any operation that makes a new
// picture must at least do.
void BM_CopyPicture(benchmark::State& state) {
    benchmark::DoNotOptimize(Photo().constBits()); // made before the timing
    for (auto _ : state) {
        // copy() forces a deep copy; assigning a QImage would only share its data.
        QImage copy = Photo().copy();
        benchmark::DoNotOptimize(copy.constBits());
    }
}
void BM_Flip(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(FlipBitmap(Photo(), fdHorizontal).constBits());
}
void BM_BrightnessContrastSaturation(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(AdjustBrightnessContrastSaturation(Photo(), 20, 15, 30).constBits());
}
void BM_ResizeCanvas(benchmark::State& state) {
    // A canvas 10 pixels larger each way, 6010 x 4010, close to the picture's size, for comparison
    // with BM_CopyPicture.
    for (auto _ : state)
        benchmark::DoNotOptimize(ResizeCanvas(Photo(), 6010, 4010, 1, 1, 255, Qt::black).constBits());
}
void BM_SoftShadow(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(AddSoftShadowBitmap(Photo(), 10, 10, 10, true, Qt::black, 50, 50).constBits());
}
void BM_TransparentColors(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(SetTransparentColors(Photo(), QColor(200, 200, 200), Qt::white, 0).constBits());
}

} // namespace

// BM_CopyPicture is registered first, so the shared photo exists before any other benchmark's
// timed loop.
BENCHMARK(BM_CopyPicture)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Rotate90)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Rotate30)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Flip)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_BrightnessContrastSaturation)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ResizeCanvas)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_SoftShadow)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_TransparentColors)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// A QGuiApplication on the offscreen platform, so the image operations run without a display.
VANTREL_BENCHMARK_MAIN(QGuiApplication)
