/*
 * Keeps a document's undo history as snapshots of its layer stack. PushStep captures the stack
 * after a change, compares it with the state taken before, and records a TStateCommand holding
 * both; undo and redo pass one of them to Restore, which keeps each layer object whose revision
 * still matches. To save memory a step keeps no pixels for a layer turned or flipped by a
 * reversible operation, which is run again, nor for pixels marked remakeable, which RemakePixels
 * draws again. After each push KeepWithinBudget sums the pixel bytes only the history holds and,
 * when over budget, records the newest steps that fit again as copies.
 */
#include "Document.h"

#include "LayeredFile.h"

#include <QBuffer>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace {

// A picture layer of a state without its pixels (they are made again from the operation).
TLayersState WithoutPixels(const TLayersState& state, const QUuid& layer) {
    // Only the matching layer is cloned and replaced; every other layer pointer stays shared with
    // the input state, as the layers are const.
    TLayersState out = state;
    for (auto& l : out.Layers)
        if (l->Guid() == layer && l->Kind() == ielkImage) {
            std::unique_ptr<TIELayer> copy = l->Clone();
            static_cast<TIEImageLayer*>(copy.get())->MutableBitmap() = QImage();
            l = std::shared_ptr<const TIELayer>(std::move(copy));
        }
    return out;
}

// A state without the pixels that can be drawn again; remade: the layers that lost them.
TLayersState WithoutRemakeable(const TIEDocument& document, const TLayersState& state, QSet<QUuid>& remade) {
    // Same as above for every picture layer whose bitmap the document marks remakeable; remade
    // collects their identities so that Put knows which layers to draw again.
    TLayersState out = state;
    for (auto& l : out.Layers)
        if (l->Kind() == ielkImage && document.Remakeable(static_cast<const TIEImageLayer&>(*l).Bitmap())) {
            std::unique_ptr<TIELayer> copy = l->Clone();
            static_cast<TIEImageLayer*>(copy.get())->MutableBitmap() = QImage();
            remade.insert(copy->Guid());
            l = std::shared_ptr<const TIELayer>(std::move(copy));
        }
    return out;
}

// Keyed by the pixel block's address, so a bitmap shared by both states or several steps counts
// its bytes once; null bitmaps add nothing.
void CollectStatePixels(const TLayersState& state, QHash<const void*, qint64>& pixels) {
    for (const auto& l : state.Layers)
        if (l->Kind() == ielkImage) {
            const QImage& bitmap = static_cast<const TIEImageLayer&>(*l).Bitmap();
            if (!bitmap.isNull())
                pixels.insert(bitmap.constBits(), bitmap.sizeInBytes());
        }
}

class TStateCommand : public TDocumentStep {
public:
    TStateCommand(TIEDocument& document, const QString& text, TLayersState before, TLayersState after, int series,
                  std::shared_ptr<const TReversiblePixels> reversible)
        : TDocumentStep(text), fDocument(document), fBefore(std::move(before)), fAfter(std::move(after)),
          fSeries(series), fReversible(std::move(reversible)) {
        // The reversible layer is stripped first: its bitmap is then null, which Remakeable
        // rejects, so it never lands in the remade sets as well.
        if (fReversible) {
            fBefore = WithoutPixels(fBefore, fReversible->Layer);
            fAfter = WithoutPixels(fAfter, fReversible->Layer);
        }
        fBefore = WithoutRemakeable(fDocument, fBefore, fRemadeBefore);
        fAfter = WithoutRemakeable(fDocument, fAfter, fRemadeAfter);
    }
    // QUndoStack tries mergeWith only between commands of equal non-negative id, so -1 keeps every
    // step outside a series apart.
    int id() const override { return fSeries != 0 ? 0x5E000000 : -1; }
    // A later step of the same series takes this step's place: one step from before the first.
    bool mergeWith(const QUndoCommand* other) override {
        // A merged step keeps a single fReversible, so steps with an operation stay apart; while
        // rebuilding, the copied steps must stay one each.
        const auto* next = dynamic_cast<const TStateCommand*>(other);
        if (!next || next->fSeries != fSeries || next->text() != text() || fReversible || next->fReversible ||
            fDocument.Rebuilding())
            return false;
        // The step keeps its own before and takes the newer after: slider moves A to B, B to C, C
        // to D become one step from A to D.
        fAfter = next->fAfter;
        fRemadeAfter = next->fRemadeAfter;
        return true;
    }
    void undo() override { Put(fBefore, false); }
    void redo() override {
        // QUndoStack::push calls redo at once. A Copy also starts with fFirst true, so pushing
        // copies in KeepWithinBudget changes nothing.
        if (fFirst) {
            fFirst = false; // the change is already there when the step is recorded
            return;
        }
        Put(fAfter, true);
    }
    TDocumentStep* Copy() const override {
        // nullptr keeps the constructor from stripping again; the stripped states and remade sets
        // are copied over as they are.
        auto* copy = new TStateCommand(fDocument, text(), fBefore, fAfter, fSeries, nullptr);
        copy->fReversible = fReversible;
        copy->fRemadeBefore = fRemadeBefore;
        copy->fRemadeAfter = fRemadeAfter;
        return copy;
    }
    void CollectPixels(QHash<const void*, qint64>& pixels) const override {
        CollectStatePixels(fBefore, pixels);
        CollectStatePixels(fAfter, pixels);
    }

private:
    // Works from the stack as it stands: for an undo that is this step's after-state, for a redo
    // its before-state, so the reversible layer's bitmap there is the input to Backward or
    // Forward.
    void Put(const TLayersState& state, bool forward) {
        QHash<QUuid, QImage> pixels;
        if (fReversible) {
            // The layer holds the pixels on the other side of the operation now.
            for (int i = 0; i < fDocument.Stack().LayersCount(); ++i) {
                const TIELayer* l = fDocument.Stack().Layers(i);
                if (l->Guid() == fReversible->Layer && l->Kind() == ielkImage) {
                    const QImage now = static_cast<const TIEImageLayer*>(l)->Bitmap(); // shares the pixels
                    QImage made;
                    const auto work = [&] { made = forward ? fReversible->Forward(now) : fReversible->Backward(now); };
                    // When set, RunWork returns only after the work is done, so made is filled
                    // before it is inserted below.
                    if (fDocument.RunWork)
                        fDocument.RunWork((forward ? QObject::tr("Redo %1") : QObject::tr("Undo %1")).arg(text()), work);
                    else
                        work();
                    pixels.insert(l->Guid(), made);
                    break;
                }
            }
        }
        // Pixels kept without their layer's drawing: drawn again, unless the layer is there as it was.
        const QSet<QUuid>& remade = forward ? fRemadeAfter : fRemadeBefore;
        // A remade layer is drawn only when the stack lacks it or holds another revision; with an
        // equal revision Restore keeps the existing object and the drawing would go unused.
        QHash<QUuid, quint64> revisions;
        for (int i = 0; i < fDocument.Stack().LayersCount(); ++i)
            revisions.insert(fDocument.Stack().Layers(i)->Guid(), fDocument.Stack().Layers(i)->Revision());
        std::vector<const TIELayer*> draw;
        for (const auto& l : state.Layers)
            if (remade.contains(l->Guid()) && !pixels.contains(l->Guid()) &&
                !(revisions.contains(l->Guid()) && revisions.value(l->Guid()) == l->Revision()))
                draw.push_back(l.get());
        if (!draw.empty()) {
            std::vector<QImage> made(draw.size());
            const auto work = [&] {
                for (size_t i = 0; i < draw.size(); ++i)
                    made[i] = fDocument.RemakePixels(*draw[i]);
            };
            if (fDocument.RunWork)
                fDocument.RunWork((forward ? QObject::tr("Redo %1") : QObject::tr("Undo %1")).arg(text()), work);
            else
                work();
            for (size_t i = 0; i < draw.size(); ++i) {
                // The new bitmap is marked so that a later step capturing it strips it again.
                fDocument.MarkRemakeable(made[i]);
                pixels.insert(draw[i]->Guid(), made[i]);
            }
        }
        fDocument.Restore(state, pixels);
    }
    TIEDocument& fDocument;
    TLayersState fBefore, fAfter;
    QSet<QUuid> fRemadeBefore, fRemadeAfter; // the layers of each state kept without their pixels
    bool fFirst = true;
    int fSeries = 0;
    std::shared_ptr<const TReversiblePixels> fReversible;
};

} // namespace

QByteArray LayerPropertiesSignature(const TIELayer& layer) {
    // One pixel, made once and never changed, handed to LayersInsert only to make the slot a
    // non-picture layer is put in.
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

// A history of at most 20 steps until SetUndoLimit changes it.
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
    // QUndoStack takes a new undo limit only while it is empty, hence the clear first.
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

void TIEDocument::Restore(const TLayersState& state, const QHash<QUuid, QImage>& pixels) {
    // A layer that has not changed since the state was taken stays the object it is: its
    // renderings, thumbnail and caches stay valid, and an undo of one edit costs one layer.
    if (state.Layers.empty() || state.Layers.front()->Kind() != ielkImage)
        return;
    // The layers are taken out so that unchanged ones can be moved back instead of cloned; byGuid
    // maps each identity to its place in now.
    std::vector<std::unique_ptr<TIELayer>> now = fStack.TakeAllLayers();
    QHash<QUuid, size_t> byGuid;
    for (size_t i = 0; i < now.size(); ++i)
        byGuid.insert(now[i]->Guid(), i);
    std::vector<std::unique_ptr<TIELayer>> layers;
    for (const auto& l : state.Layers) {
        const auto found = byGuid.constFind(l->Guid());
        // The null check covers an identity the state holds twice: its object has already been
        // moved out.
        if (found != byGuid.constEnd() && now[*found] && now[*found]->Revision() == l->Revision()) {
            std::unique_ptr<TIELayer> kept = std::move(now[*found]);
            // The selection is taken from the state, since a kept object can differ there.
            kept->SetSelected(l->Selected());
            layers.push_back(std::move(kept));
        } else {
            layers.push_back(l->Clone());
            if (l->Kind() == ielkImage && pixels.contains(l->Guid())) {
                // The same pixels the state was taken with: the layer's revision stays right.
                const QImage& made = pixels.value(l->Guid());
                // Size and format are compared first as a cheap test; when every pixel equals
                // fKeptPicture, that image is used so the layer keeps its identity.
                const bool kept = !fKeptPicture.isNull() && fKeptPicture.size() == made.size() &&
                                  fKeptPicture.format() == made.format() && fKeptPicture == made;
                static_cast<TIEImageLayer*>(layers.back().get())->MutableBitmap() = kept ? fKeptPicture : made;
            }
        }
    }
    // Layers of now that were not kept are freed when now leaves scope.
    fStack.ReplaceAllLayers(std::move(layers), state.Current);
}

// Layers are compared place by place, so a reordering counts as a change.
bool SameState(const TLayersState& a, const TLayersState& b) {
    if (a.Layers.size() != b.Layers.size())
        return false;
    for (size_t i = 0; i < a.Layers.size(); ++i) {
        const TIELayer& x = *a.Layers[i];
        const TIELayer& y = *b.Layers[i];
        if (x.Kind() != y.Kind() || x.Guid() != y.Guid())
            return false;
        if (x.Revision() == y.Revision())
            continue; // unchanged since one was copied from the other
        if (x.Kind() == ielkImage) {
            const QImage& p = static_cast<const TIEImageLayer&>(x).Bitmap();
            const QImage& q = static_cast<const TIEImageLayer&>(y).Bitmap();
            // Equal cache keys mean the same pixel data, so the pixel comparison is skipped.
            if (p.cacheKey() != q.cacheKey() && p != q)
                return false;
        }
        if (LayerPropertiesSignature(x) != LayerPropertiesSignature(y))
            return false;
    }
    return true;
}

void TIEDocument::PushStep(const QString& description, const TLayersState& before, int series,
                           const TReversiblePixels* reversible) {
    TLayersState after = Capture();
    // Nothing is pushed for a change that changed nothing, so such an edit leaves the redo steps
    // alone.
    if (SameState(before, after))
        return;
    std::shared_ptr<const TReversiblePixels> op;
    if (reversible)
        op = std::make_shared<const TReversiblePixels>(*reversible);
    // fLargestPicture only grows, until ClearAllUndo, so a crop does not lower the budget its own
    // undo step is judged by.
    if (!before.Layers.empty() && before.Layers.front()->Kind() == ielkImage)
        fLargestPicture = std::max(fLargestPicture,
                                   static_cast<const TIEImageLayer&>(*before.Layers.front()).Bitmap().sizeInBytes());
    fUndo.push(new TStateCommand(*this, description, before, std::move(after), series, std::move(op)));
    KeepWithinBudget();
}

void TIEDocument::PushCommand(TDocumentStep* step) {
    fUndo.push(step);
    KeepWithinBudget();
}

// Example: a 4000 x 3000 ARGB32 picture is 48,000,000 bytes, budget 144,000,000; a 1000 x 1000 one
// (4,000,000 bytes) falls under the 8 MiB floor, giving 25,165,824.
qint64 TIEDocument::HistoryBudget() const {
    const auto* l0 = static_cast<const TIEImageLayer*>(fStack.Layers(0));
    const qint64 picture = std::max(l0 ? l0->Bitmap().sizeInBytes() : 0, fLargestPicture);
    // Small pictures keep their whole history: their copies cost little.
    return 3 * std::max<qint64>(picture, 8 << 20);
}

namespace {
// The pixel blocks the stack shows now: history bytes that share them cost nothing extra.
QSet<const void*> DocumentPixels(const TLayerStack& stack) {
    QSet<const void*> pixels;
    for (int i = 0; i < stack.LayersCount(); ++i)
        if (stack.Layers(i)->Kind() == ielkImage)
            pixels.insert(static_cast<const TIEImageLayer*>(stack.Layers(i))->Bitmap().constBits());
    return pixels;
}

qint64 BytesBeyond(const QHash<const void*, qint64>& pixels, const QSet<const void*>& document) {
    qint64 bytes = 0;
    for (auto it = pixels.constBegin(); it != pixels.constEnd(); ++it)
        if (!document.contains(it.key()))
            bytes += it.value();
    return bytes;
}
} // namespace

// Counts every command in the stack, redo steps included; a command that is not a TDocumentStep
// adds nothing.
qint64 TIEDocument::HistoryPixelBytes() const {
    QHash<const void*, qint64> pixels;
    for (int i = 0; i < fUndo.count(); ++i)
        if (const auto* step = dynamic_cast<const TDocumentStep*>(fUndo.command(i)))
            step->CollectPixels(pixels);
    return BytesBeyond(pixels, DocumentPixels(fStack));
}

void TIEDocument::KeepWithinBudget() {
    const qint64 budget = HistoryBudget();
    const int count = fUndo.count();
    // Only when at the top of a history of two steps or more, so no redo step is ever dropped.
    if (count < 2 || fUndo.index() != count || HistoryPixelBytes() <= budget)
        return;
    // The newest steps that fit (always the last one), counted from the newest end.
    const QSet<const void*> document = DocumentPixels(fStack);
    QHash<const void*, qint64> pixels;
    int first = count;
    // Walks from the newest step back; with no blocks shared, steps keeping 10, 15 and 12 MB
    // against a 30 MB budget keep the newest two, as the third would make 37.
    while (first > 0) {
        const auto* step = dynamic_cast<const TDocumentStep*>(fUndo.command(first - 1));
        // A command that is not a TDocumentStep ends the walk, so it and all older steps are
        // dropped.
        if (!step)
            break;
        QHash<const void*, qint64> more = pixels;
        step->CollectPixels(more);
        if (first < count && BytesBeyond(more, document) > budget)
            break;
        pixels = std::move(more);
        --first;
    }
    if (first == 0)
        return;
    // The history is recorded again from the first step kept: each copy is already done.
    std::vector<TDocumentStep*> kept;
    for (int i = first; i < count; ++i)
        kept.push_back(static_cast<const TDocumentStep*>(fUndo.command(i))->Copy());
    // While set, mergeWith refuses, so the copies of one series stay separate steps.
    fRebuilding = true;
    // Clearing deletes the old commands; the copies share their states' layers, so the pixels kept
    // stay alive.
    fUndo.clear();
    for (TDocumentStep* step : kept)
        fUndo.push(step);
    fRebuilding = false;
}
