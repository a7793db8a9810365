// A recovery copy of a 6000 x 4000 photo with 50 annotations: the time the window's thread spends
// on it (taking the layers, which share their pixels) and the time the worker then spends writing
// it, with the picture as read (left out of the copy) and with the picture changed (held by it).
// Run: build/bench/recovery_bench  (QT_QPA_PLATFORM=offscreen is set when missing)
#include "BenchPhoto.h"
#include "Classes.RecoveryCopy.h"

#include <QApplication>
#include <QFileInfo>
#include <QImageWriter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

struct TFixture {
    QTemporaryDir dir;
    std::unique_ptr<TLayerStack> stack;
    std::unique_ptr<TRecoveryWriter> writer;
};

TFixture& Get(bool changed) {
    static TFixture fixtures[2];
    TFixture& f = fixtures[changed ? 1 : 0];
    if (!f.stack) {
        const int w = 6000, h = 4000;
        const QImage photo = MakePhoto(w, h);
        const QString picture = f.dir.filePath("photo.jpg");
        QImageWriter jpeg(picture, "jpeg");
        jpeg.setQuality(85);
        jpeg.write(photo);
        f.stack = std::make_unique<TLayerStack>();
        static_cast<TIEImageLayer*>(f.stack->Layers(0))->SetBitmap(photo);
        AddAnnotations(*f.stack, w, h);
        f.writer = std::make_unique<TRecoveryWriter>(*f.stack);
        f.writer->SetFolder(f.dir.filePath("Recovery"));
        f.writer->SetDocument(picture, picture);
        f.writer->WaitForIdle(); // the picture's hash
        if (changed) {
            // A brush stroke on the picture: its pixels are no longer those read.
            auto* l0 = static_cast<TIEImageLayer*>(f.stack->Layers(0));
            l0->MutableBitmap().setPixel(10, 10, qRgb(255, 0, 0));
            l0->BitmapChanged();
        }
    }
    return f;
}

// What the window's thread does for one copy.
void BM_CopyWindowThread(benchmark::State& state) {
    TFixture& f = Get(state.range(0) != 0);
    for (auto _ : state) {
        std::shared_ptr<TRecoveryWriter::TSnapshot> snapshot = f.writer->TakeSnapshot();
        benchmark::DoNotOptimize(snapshot.get());
        state.PauseTiming();
        snapshot.reset(); // the worker frees it
        state.ResumeTiming();
    }
    state.SetLabel(state.range(0) ? "picture changed" : "picture as read");
}
BENCHMARK(BM_CopyWindowThread)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// What the worker does for one copy: serialise, preview, write, rename. Argument 2: the picture
// changes before every copy (brush strokes), so its compressed block is made anew each time.
void BM_CopyWorker(benchmark::State& state) {
    TFixture& f = Get(state.range(0) != 0);
    qint64 bytes = 0;
    for (auto _ : state) {
        if (state.range(0) == 2) {
            state.PauseTiming();
            auto* l0 = static_cast<TIEImageLayer*>(f.stack->Layers(0));
            l0->MutableBitmap().setPixel(20, 20, qRgb(0, 0, state.iterations() % 256));
            l0->BitmapChanged();
            state.ResumeTiming();
        }
        std::shared_ptr<TRecoveryWriter::TSnapshot> snapshot = f.writer->TakeSnapshot();
        bool written = false;
        const QString error = f.writer->WriteSnapshot(*snapshot, &written);
        if (!written)
            state.SkipWithError(error.toUtf8().constData());
        bytes = QFileInfo(f.writer->CopyFile()).size();
    }
    state.counters["copy_KiB"] = static_cast<double>(bytes) / 1024;
    state.SetLabel(state.range(0) == 0   ? "picture as read"
                   : state.range(0) == 1 ? "picture changed once"
                                         : "picture changed before each copy");
}
BENCHMARK(BM_CopyWorker)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

VANTREL_BENCHMARK_MAIN(QApplication)
