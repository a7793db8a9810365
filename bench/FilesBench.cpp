// Opening and saving a photo-sized document: the JPEG, the layered file (10008) and the flattened
// JPEG, each against libjpeg-turbo's own decode or encode of the same picture in the same run.
#include "BenchPhoto.h"
#include "ImageIO.h"
#include "LayerCodecs.h"
#include "LayeredFile.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// The temporary folder holds photo.jpg, photo.ien and out.jpg and is removed at exit. jpegBytes is
// the photo's JPEG at quality 85, kept in memory so that the decode benchmark reads no file.
struct Fixture {
    QTemporaryDir dir;
    QString jpeg, ien, out;
    QByteArray jpegBytes;
    QImage photo;
};

// Builds the fixture on first use only, with a null photo marking it as not yet built. Each
// benchmark calls Get before its loop, so the 6000 x 4000 generation stays outside the timing.
Fixture& Get() {
    static Fixture f;
    if (f.photo.isNull()) {
        f.photo = MakePhoto(6000, 4000);
        f.jpegBytes = EncodeJpeg(f.photo, 85);
        f.jpeg = f.dir.filePath("photo.jpg");
        f.ien = f.dir.filePath("photo.ien");
        f.out = f.dir.filePath("out.jpg");
        QFile file(f.jpeg);
        file.open(QIODevice::WriteOnly);
        file.write(f.jpegBytes);
    }
    return f;
}

void BM_TurboDecode(benchmark::State& state) {
    Fixture& f = Get();
    for (auto _ : state)
        benchmark::DoNotOptimize(DecodeJpeg(f.jpegBytes).constBits());
}

void BM_TurboEncode(benchmark::State& state) {
    Fixture& f = Get();
    for (auto _ : state)
        benchmark::DoNotOptimize(EncodeJpeg(f.photo, 80).size());
}

void BM_OpenJpeg(benchmark::State& state) {
    Fixture& f = Get();
    // A new stack and TImageIO are made each iteration, so their setup and teardown count along
    // with the file read and decode.
    for (auto _ : state) {
        TLayerStack stack;
        TImageIO io;
        if (!io.LoadFromFile(stack, f.jpeg))
            state.SkipWithError("open failed");
    }
}

// A document as the editor holds it after opening the JPEG and annotating it.
std::unique_ptr<TLayerStack> Annotated(TImageIO& io) {
    Fixture& f = Get();
    auto stack = std::make_unique<TLayerStack>();
    stack->Globals().ThumbnailSize = 0;
    io.LoadFromFile(*stack, f.jpeg);
    AddAnnotations(*stack, 6000, 4000);
    return stack;
}

// Writes photo.ien, which BM_ReopenLayered and BM_SaveLayeredAgainUnchanged read later. Both
// depend on running after this one; run alone through a filter, the reopen reports "reopen
// failed".
void BM_SaveLayered(benchmark::State& state) {
    Fixture& f = Get();
    TImageIO io;
    auto stack = Annotated(io);
    for (auto _ : state) {
        // Paused so that only the save is measured, not the marking.
        state.PauseTiming();
        static_cast<TIEImageLayer*>(stack->Layers(0))->BitmapChanged(); // a first save: nothing kept yet
        state.ResumeTiming();
        TIENParams params;
        if (!SaveToFileIEN(*stack, f.ien, false, params))
            state.SkipWithError("save failed");
    }
}

// The same save into memory: the encoding work without the file system's share.
void BM_SaveLayeredToMemory(benchmark::State& state) {
    TImageIO io;
    auto stack = Annotated(io);
    for (auto _ : state) {
        state.PauseTiming();
        static_cast<TIEImageLayer*>(stack->Layers(0))->BitmapChanged();
        // A fresh buffer is built each iteration outside the timing, so earlier saves' data
        // doesn't carry over.
        QByteArray data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        state.ResumeTiming();
        LayersSaveToStream(*stack, buffer, 10008, false, false, false, false);
        benchmark::DoNotOptimize(data.size());
    }
}

void BM_ReopenLayered(benchmark::State& state) {
    Fixture& f = Get();
    for (auto _ : state) {
        TLayerStack stack;
        TIENParams params;
        if (!LoadFromFileIEN(stack, f.ien, false, params))
            state.SkipWithError("reopen failed");
    }
}

// The document is loaded once, outside the loop, and never changed, so each timed save is of an
// unchanged reopened document, unlike BM_SaveLayered. It writes again.ien, leaving photo.ien as it
// was.
void BM_SaveLayeredAgainUnchanged(benchmark::State& state) {
    Fixture& f = Get();
    TLayerStack stack;
    stack.Globals().ThumbnailSize = 0;
    TIENParams params;
    LoadFromFileIEN(stack, f.ien, false, params);
    const QString again = f.dir.filePath("again.ien");
    for (auto _ : state)
        if (!SaveToFileIEN(stack, again, false, params))
            state.SkipWithError("save failed");
}

void BM_SaveFlattenedJpeg(benchmark::State& state) {
    Fixture& f = Get();
    TImageIO io;
    auto stack = Annotated(io);
    // The annotated stack is built once; each iteration flattens it and overwrites out.jpg.
    for (auto _ : state)
        if (!io.LayersSaveMergedTo(*stack, f.out))
            state.SkipWithError("save failed");
}

} // namespace

// Each benchmark runs for at least a second and reports milliseconds. They run in this order, so
// the layered save precedes the reads of its file.
BENCHMARK(BM_TurboDecode)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_TurboEncode)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_OpenJpeg)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_SaveLayered)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_SaveLayeredToMemory)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ReopenLayered)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_SaveLayeredAgainUnchanged)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_SaveFlattenedJpeg)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// A QGuiApplication, because the text layers use fonts, which require one.
VANTREL_BENCHMARK_MAIN(QGuiApplication)
