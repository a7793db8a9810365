// Also: one brush step and a turned crop on the same photo.
// One drag step over a photo-sized document at fit zoom in a 1600 x 1000 view: the repaint the
// view asks for (the moved layer's old and new places) against one plain drawImage of the whole
// cached viewport, in the same run.
#include "BenchPhoto.h"
#include "ImageView.h"

#include <QApplication>
#include <QMouseEvent>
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

// Stamping an arrow on the photo as the editor does (the layer added centred, one undo step) and
// the repaint the view asks for; the layer is taken away again outside the timing.
void BM_StampRepaint(benchmark::State& state) {
    Fixture& f = Get(static_cast<int>(state.range(0)));
    TImageView& view = *f.view;
    view.viewport()->render(&f.target);
    view.ScheduleRepaint();
    for (auto _ : state) {
        const TLayersState before = view.Document().Capture();
        view.Stack().LayersAdd(iesArrowRight, IELayer_Pos_HCenter, IELayer_Pos_VCenter, 400, 200);
        view.Document().PushStep("Arrow Right", before);
        const QRect dirty = view.ScheduleRepaint();
        view.viewport()->render(&f.target, dirty.topLeft(), QRegion(dirty));
        state.PauseTiming();
        view.Stack().LayersRemove(view.Stack().LayersCount() - 1);
        view.Document().ClearAllUndo();
        view.viewport()->render(&f.target, QPoint(), QRegion(view.ScheduleRepaint()));
        state.ResumeTiming();
    }
}

// A fill colour chosen in the panel for the current layer (one undo step) and the repaint.
void BM_PanelColourRepaint(benchmark::State& state) {
    Fixture& f = Get(static_cast<int>(state.range(0)));
    TImageView& view = *f.view;
    view.Stack().UnSelectAll();
    view.Stack().SetLayersCurrent(7);
    TIELayer* layer = view.Stack().Layers(7);
    view.viewport()->render(&f.target);
    view.ScheduleRepaint();
    for (auto _ : state) {
        const TLayersState before = view.Document().Capture();
        layer->SetFillColor((f.step++ % 2) ? clRed : clBlue);
        view.Update();
        view.Document().PushStep("Fill Color", before);
        const QRect dirty = view.ScheduleRepaint();
        view.viewport()->render(&f.target, dirty.topLeft(), QRegion(dirty));
    }
}

// One mouse move of a brush stroke across the picture (the dabs, the display of the painted
// area) and the repaint of the whole viewport.
void BM_BrushStep(benchmark::State& state) {
    Fixture& f = Get(static_cast<int>(state.range(0)));
    TImageView& view = *f.view;
    view.Stack().UnSelectAll();
    view.SetMouseInteractGeneral(1u << miBrushTool);
    view.BrushTool().BrushSize = 40;
    view.viewport()->render(&f.target);
    const int width = static_cast<int>(state.range(0));
    auto send = [&](QEvent::Type type, double x, double y) {
        const QPointF at = view.PictureToScreen({x, y});
        QMouseEvent event(type, at, view.viewport()->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, {});
        QCoreApplication::sendEvent(view.viewport(), &event);
    };
    double x = width * 0.1;
    const double y = width * 0.3;
    send(QEvent::MouseButtonPress, x, y);
    for (auto _ : state) {
        x += width / 400.0;
        if (x > width * 0.9) {
            state.PauseTiming();
            send(QEvent::MouseButtonRelease, x, y);
            x = width * 0.1;
            send(QEvent::MouseButtonPress, x, y);
            view.viewport()->render(&f.target);
            state.ResumeTiming();
        }
        send(QEvent::MouseMove, x, y);
        view.viewport()->render(&f.target);
    }
    send(QEvent::MouseButtonRelease, x, y);
    view.SetMouseInteractGeneral(0);
}

// Cropping the photo to a frame turned by 12 degrees (the turn, the crop, the layers kept on
// their spots, the undo step).
void BM_CropEnactRotated(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0)), height = width * 2 / 3;
    const QImage photo = MakePhoto(width, height);
    for (auto _ : state) {
        state.PauseTiming();
        TIEDocument doc;
        static_cast<TIEImageLayer*>(doc.Stack().Layers(0))->SetBitmap(photo);
        AddAnnotations(doc.Stack(), width, height);
        TViewTransform transform;
        TCropTool crop(transform);
        crop.SetFrame(QRectF(width * 0.2, height * 0.2, width * 0.6, height * 0.6), 12);
        state.ResumeTiming();
        benchmark::DoNotOptimize(crop.Enact(doc));
    }
}

} // namespace

BENCHMARK(BM_BrushStep)->Arg(6000)->Arg(12000)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_CropEnactRotated)->Arg(6000)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PlainDrawImage)->Arg(6000)->Arg(12000)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_StampRepaint)->Arg(6000)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_PanelColourRepaint)->Arg(6000)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_DragStepRepaint)->Arg(6000)->Arg(12000)->Unit(benchmark::kMillisecond)->MinTime(1.0);

VANTREL_BENCHMARK_MAIN(QApplication)
