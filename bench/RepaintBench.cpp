// One drag step over a photo-sized document at fit zoom in a 1600 x 1000 view: the repaint the
// view asks for (the moved layer's old and new places) against one plain drawImage of the whole
// cached viewport, in the same run.
#include "BenchPhoto.h"
#include "ImageView.h"

#include <QApplication>
#include <QPainter>
#include <benchmark/benchmark.h>

namespace {

struct Fixture {
    std::unique_ptr<TImageView> view;
    QImage target{1600, 1000, QImage::Format_ARGB32_Premultiplied};
    QImage cached{1600, 1000, QImage::Format_ARGB32_Premultiplied};
    int step = 0;
};

Fixture& Get(int width) {
    static std::map<int, Fixture> fixtures;
    Fixture& f = fixtures[width];
    if (!f.view) {
        f.view = std::make_unique<TImageView>();
        f.view->resize(1600, 1000);
        const int height = width * 2 / 3;
        static_cast<TIEImageLayer*>(f.view->Stack().Layers(0))->SetBitmap(MakePhoto(width, height));
        AddAnnotations(f.view->Stack(), width, height);
        f.view->SetAutoShrink(true);
        f.view->show();
        f.view->Update();
        f.view->viewport()->render(&f.target); // builds the display caches once
        f.cached = f.target.copy();
    }
    return f;
}

void BM_PlainDrawImage(benchmark::State& state) {
    Fixture& f = Get(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        QPainter p(&f.target);
        p.drawImage(0, 0, f.cached);
    }
}

void BM_DragStepRepaint(benchmark::State& state) {
    Fixture& f = Get(static_cast<int>(state.range(0)));
    // The user drags the layer they selected.
    f.view->Stack().UnSelectAll();
    f.view->Stack().SetLayersCurrent(7);
    TIELayer* layer = f.view->Stack().Layers(7);
    f.view->viewport()->render(&f.target);
    f.view->ScheduleRepaint();
    for (auto _ : state) {
        layer->SetPos(layer->PosX() + ((f.step++ % 2) ? 4 : -4), layer->PosY());
        // What the widget repaints for this step: the layer's old and new places.
        const QRect dirty = f.view->ScheduleRepaint();
        f.view->viewport()->render(&f.target, dirty.topLeft(), QRegion(dirty));
    }
}

} // namespace

BENCHMARK(BM_PlainDrawImage)->Arg(6000)->Arg(12000)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_DragStepRepaint)->Arg(6000)->Arg(12000)->Unit(benchmark::kMillisecond)->MinTime(1.0);

VANTREL_BENCHMARK_MAIN(QApplication)
