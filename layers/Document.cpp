#include "Document.h"

#include "LayeredFile.h"

#include <QBuffer>

namespace {

class TStateCommand : public QUndoCommand {
public:
    TStateCommand(TIEDocument& document, const QString& text, TLayersState before, TLayersState after, int series)
        : QUndoCommand(text), fDocument(document), fBefore(std::move(before)), fAfter(std::move(after)),
          fSeries(series) {}
    int id() const override { return fSeries != 0 ? 0x5E000000 : -1; }
    // A later step of the same series takes this step's place: one step from before the first.
    bool mergeWith(const QUndoCommand* other) override {
        const auto* next = dynamic_cast<const TStateCommand*>(other);
        if (!next || next->fSeries != fSeries || next->text() != text())
            return false;
        fAfter = next->fAfter;
        return true;
    }
    void undo() override { fDocument.Restore(fBefore); }
    void redo() override {
        if (fFirst) {
            fFirst = false; // the change is already there when the step is recorded
            return;
        }
        fDocument.Restore(fAfter);
    }

private:
    TIEDocument& fDocument;
    TLayersState fBefore, fAfter;
    bool fFirst = true;
    int fSeries = 0;
};

} // namespace

QByteArray LayerPropertiesSignature(const TIELayer& layer) {
    static const QImage placeholder(1, 1, QImage::Format_RGB32);
    TLayerStack one;
    one.Globals().ThumbnailSize = 0;
    std::unique_ptr<TIELayer> copy = layer.Clone();
    copy->SetModifiedDate(QDateTime()); // when it changed is no change
    copy->SetSelected(false);           // nor is picking a layer
    const bool image = copy->Kind() == ielkImage;
    if (image) {
        static_cast<TIEImageLayer*>(copy.get())->MutableBitmap() = QImage(); // pixels are compared apart
        one.ReplaceLayer(0, std::move(copy));
    } else {
        one.LayersInsert(1, copy->Kind(), 0, 0, 0, 0, &placeholder, false);
        one.ReplaceLayer(1, std::move(copy));
    }
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    // Not the helper background of a drawn layer: its identity is new each time.
    LayersSaveToStream(one, buffer, -2, false, !image, false, false);
    return data;
}

TIEDocument::TIEDocument(QObject* parent) : QObject(parent) { fUndo.setUndoLimit(20); }

void TIEDocument::ClearAllRedo() {
    if (!fUndo.canRedo())
        return;
    // A pushed command removes every step after the current one; an obsolete one then goes itself.
    auto* marker = new QUndoCommand();
    marker->setObsolete(true);
    fUndo.push(marker);
}

void TIEDocument::SetUndoLimit(int limit) {
    fUndo.clear();
    fUndo.setUndoLimit(limit);
}

TLayersState TIEDocument::Capture() const {
    TLayersState state;
    state.Current = fStack.LayersCurrent();
    for (int i = 0; i < fStack.LayersCount(); ++i)
        state.Layers.push_back(std::shared_ptr<const TIELayer>(fStack.Layers(i)->Clone()));
    return state;
}

void TIEDocument::Restore(const TLayersState& state) {
    std::vector<std::unique_ptr<TIELayer>> layers;
    for (const auto& l : state.Layers)
        layers.push_back(l->Clone());
    fStack.ReplaceAllLayers(std::move(layers), state.Current);
}

bool SameState(const TLayersState& a, const TLayersState& b) {
    if (a.Layers.size() != b.Layers.size())
        return false;
    for (size_t i = 0; i < a.Layers.size(); ++i) {
        const TIELayer& x = *a.Layers[i];
        const TIELayer& y = *b.Layers[i];
        if (x.Kind() != y.Kind() || x.Guid() != y.Guid())
            return false;
        if (x.Kind() == ielkImage) {
            const QImage& p = static_cast<const TIEImageLayer&>(x).Bitmap();
            const QImage& q = static_cast<const TIEImageLayer&>(y).Bitmap();
            if (p.cacheKey() != q.cacheKey() && p != q)
                return false;
        }
        if (LayerPropertiesSignature(x) != LayerPropertiesSignature(y))
            return false;
    }
    return true;
}

void TIEDocument::PushStep(const QString& description, const TLayersState& before, int series) {
    TLayersState after = Capture();
    if (SameState(before, after))
        return;
    fUndo.push(new TStateCommand(*this, description, before, std::move(after), series));
}
