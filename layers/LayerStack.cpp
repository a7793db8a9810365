/*
 * Keeps the document's layers as an ordered list of owned layers, with layer 0 always an image
 * layer that serves as the background, and fCurrent as the index of the current layer. Inserting,
 * removing and reordering all keep that background at the bottom and keep a mask layer directly
 * above the layer it belongs to, which is why each step after them looks the current layer up
 * again. Update brings every layer up to date and emits ImageChange once if a layer change is
 * pending. The merged picture can be taken into an image or written to a file.
 * MapLayersWithPicture moves, turns and mirrors every layer above the background along with the
 * picture.
 */
#include "LayerStack.h"

#include "Errors.h"
#include "Flatten.h"

#include <QImageWriter>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <span>

namespace {
// The index a reordering target names for layers spanning lowest..highest. The photo stays the
// bottom layer: "to the back" means just above it.
int ArrangeTarget(int target, int lowest, int highest, int count) {
    // A target is either one of the four IEN_ codes or a plain index passed through. Examples:
    // with lowest 3, Send_Backward gives 2; with count 6, Bring_To_Front gives 5. Callers raise
    // the result to at least 1.
    switch (target) {
    case IEN_Send_To_Back: return 1;
    case IEN_Send_Backward: return lowest - 1;
    case IEN_Bring_Forward: return highest + 1;
    case IEN_Bring_To_Front: return count - 1;
    default: return target;
    }
}
} // namespace

// The stack is never without layer 0 from here on, and other methods cast it to an image layer on
// that basis.
TLayerStack::TLayerStack(QObject* parent) : QObject(parent) {
    // The document starts with an empty background.
    fLayers.push_back(std::make_unique<TIEImageLayer>(this));
    fCurrent = 0;
}

TLayerStack::~TLayerStack() = default;

// Out-of-range indices give null rather than throwing, and CurrentBitmapSize and SetLayersCurrent
// rely on that.
TIELayer* TLayerStack::Layers(int index) const {
    return (index >= 0 && index < LayersCount()) ? fLayers[static_cast<size_t>(index)].get() : nullptr;
}

// A linear search by pointer, with -1 for a layer not in the list; it is used to find the current
// layer again after a reorder has shifted the indices.
int TLayerStack::IndexOf(const TIELayer* layer) const {
    for (int i = 0; i < LayersCount(); ++i)
        if (fLayers[static_cast<size_t>(i)].get() == layer)
            return i;
    return -1;
}

// Throws when fCurrent is out of range, for example while it is -1 in RemoveOne.
TIELayer* TLayerStack::CurrentLayer() const {
    TIELayer* layer = Layers(fCurrent);
    if (!layer)
        throw EVantrelError(QStringLiteral("No current layer"));
    return layer;
}

// An invalid index is ignored without a signal. Otherwise it walks down to the nearest selectable
// layer but stops at 0 even if that one is not selectable. Example: if layer 4 is not selectable
// and layer 3 is, layer 3 becomes current. The signal is emitted even when nothing ends up
// selected.
void TLayerStack::SetLayersCurrent(int index) {
    if (index < 0 || index >= LayersCount())
        return;
    while (index > 0 && !Layers(index)->Selectable())
        --index;
    fCurrent = index;
    TIELayer* layer = Layers(index);
    if (!fAllowMultiSelect)
        UnSelectAll();
    if (layer->Selectable()) {
        layer->SetSelected(true);
        if (fAllowMultiSelect && layer->GroupIndex() != 0)
            for (const auto& other : fLayers)
                if (other->GroupIndex() == layer->GroupIndex() && other->Selectable())
                    other->SetSelected(true);
    }
    emit LayerSelectionChange();
}

// Emits no signal; callers emit one when they are done.
void TLayerStack::UnSelectAll() {
    for (const auto& layer : fLayers)
        layer->SetSelected(false);
}

// Uses the current layer if it is an image layer, else the background, and gives at least 1x1 so a
// new bitmap is never empty.
QSize TLayerStack::CurrentBitmapSize() const {
    const TIELayer* current = Layers(fCurrent);
    const TIELayer* source = (current && current->Kind() == ielkImage) ? current : Layers(0);
    QSize size = source ? static_cast<const TIEImageLayer*>(source)->Bitmap().size() : QSize();
    return size.expandedTo(QSize(1, 1));
}

// Returns the origin when the layer plus a 90-pixel margin does not fit the visible area.
// Otherwise each call steps the offset by 40 and wraps back to 40 before the layer would come
// within 50 pixels of the far edge. Example: with an 800x600 area and a 200x100 layer, the offsets
// run 40, 80 … 440; the next, 480, gives 630 > 600 and falls back to 40.
QPointF TLayerStack::CascadePosition(const TIELayer& layer) {
    const double w = layer.IntWidth(), h = layer.IntHeight();
    const double cw = fVisibleArea.width(), ch = fVisibleArea.height();
    if (w + 90 > cw || h + 90 > ch)
        return QPointF(0, 0);
    fCascadeOffset += 40;
    if (w + fCascadeOffset + 50 > cw || h + fCascadeOffset + 50 > ch)
        fCascadeOffset = 40;
    return QPointF(fVisibleArea.left() + fCascadeOffset, fVisibleArea.top() + fCascadeOffset);
}

int TLayerStack::LayersInsert(int index, int kind, double PosX, double PosY, double Width, double Height,
                              const QImage* source, bool raiseNewLayer) {
    if (kind < 0 || kind >= cLayerKindCount)
        throw EVantrelError(QStringLiteral("Layer insertion error - Invalid Type: ") + QString::number(kind));

    // If pos lands on a mask, it steps down one so the new layer does not come between a layer and
    // its mask. Only an image layer may take position 0, where it becomes the new background.
    int pos = std::clamp(index, 0, LayersCount());
    if (pos < LayersCount() && fLayers[static_cast<size_t>(pos)]->IsMask())
        --pos;
    if (pos <= 0 && kind != ielkImage)
        pos = 1;
    // Keeps pos within 0..count after the adjustments above.
    pos = std::clamp(pos, 0, LayersCount());

    std::unique_ptr<TIELayer> layer = CreateLayer(kind, this);
    layer->BeginUpdate();
    if (kind == ielkImage) {
        auto* image = static_cast<TIEImageLayer*>(layer.get());
        if (source) {
            image->SetBitmap(*source);
        } else {
            // Both sides must be positive to be used; they are then rounded, so 99.6 by 50 gives
            // 100x50. Otherwise the size of the current bitmap is used.
            const QSize size = (Width > 0 && Height > 0)
                                   ? QSize(static_cast<int>(Round(Width)), static_cast<int>(Round(Height)))
                                   : CurrentBitmapSize();
            QImage bitmap(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
            // A new bitmap is filled with the stack's background colour.
            bitmap.fill(TColorToQColor(fBackgroundColor));
            image->SetBitmap(bitmap);
        }
        // A new bitmap of the requested size needs no stored size; a given bitmap is shown at it.
        if (source && Width > 0)
            layer->SetWidth(Width);
        if (source && Height > 0)
            layer->SetHeight(Height);
    } else {
        // A side that is not positive leaves the layer's default size on that side.
        if (Width > 0)
            layer->SetWidth(Width);
        if (Height > 0)
            layer->SetHeight(Height);
    }
    layer->EndUpdate();

    const TIELayerKind layerKind = layer->Kind();
    TIELayer* raw = layer.get();
    fLayers.insert(fLayers.begin() + pos, std::move(layer));
    // A -1 in either coordinate cascades both of them.
    if (PosX == -1 || PosY == -1) {
        const QPointF p = CascadePosition(*raw);
        raw->BeginUpdate();
        raw->SetPos(p.x(), p.y());
        raw->EndUpdate();
    } else {
        raw->BeginUpdate();
        raw->SetPos(PosX, PosY);
        raw->EndUpdate();
    }

    const int newIndex = pos; // where it was inserted: no search through a long list
    // Clearing the selection first leaves only the new layer selected, along with its group when
    // multi-select is on.
    UnSelectAll();
    SetLayersCurrent(newIndex);
    MarkLayerChange();
    if (raiseNewLayer)
        emit NewLayer(newIndex, layerKind);
    return newIndex;
}

// Appends at the top with no position, selection, current layer, change mark or signal, and
// without LayersInsert's rule about where a non-image layer may go.
TIELayer* TLayerStack::AppendForReading(int kind, const QImage& bitmap) {
    if (kind < 0 || kind >= cLayerKindCount)
        throw EVantrelError(QStringLiteral("Layer insertion error - Invalid Type: ") + QString::number(kind));
    std::unique_ptr<TIELayer> layer = CreateLayer(kind, this);
    if (kind == ielkImage) {
        layer->BeginUpdate();
        static_cast<TIEImageLayer*>(layer.get())->SetBitmap(bitmap);
        layer->EndUpdate();
    }
    fLayers.push_back(std::move(layer));
    return fLayers.back().get();
}

int TLayerStack::LayersAdd(TIELayerKind kind, double PosX, double PosY, double Width, double Height) {
    return LayersInsert(LayersCount(), kind, PosX, PosY, Width, Height);
}

// The default shape is changed only for this one insertion and is restored on both the normal and
// the exception path.
int TLayerStack::LayersAdd(TIEShape shape, double PosX, double PosY, double Width, double Height) {
    const TIEShape saved = fGlobals.DefaultLayerShape;
    fGlobals.DefaultLayerShape = shape; // the new layer takes its shape before the new-layer event
    try {
        const int index = LayersInsert(LayersCount(), ielkShape, PosX, PosY, Width, Height);
        fGlobals.DefaultLayerShape = saved;
        return index;
    } catch (...) {
        fGlobals.DefaultLayerShape = saved;
        throw;
    }
}

// Width and height of 0 make the layer take the bitmap's own size.
int TLayerStack::LayersAddBitmap(const QImage& bitmap, double PosX, double PosY) {
    return LayersInsert(LayersCount(), ielkImage, PosX, PosY, 0, 0, &bitmap);
}

// A mask directly above is removed first; since it lies above, index still names the same layer
// afterwards.
void TLayerStack::RemoveOne(int index) {
    if (index < 0 || index >= LayersCount())
        return;
    if (index + 1 < LayersCount() && Layers(index + 1)->IsMask())
        RemoveOne(index + 1);
    // The mask above has already been removed by the time the background is cleared instead of
    // erased.
    if (index == 0 && (LayersCount() == 1 || Layers(1)->Kind() != ielkImage)) {
        // The background cannot go: a non-image layer may never become layer 0.
        static_cast<TIEImageLayer*>(Layers(0))->ClearBitmap(clWhite);
        return;
    }
    fLayers.erase(fLayers.begin() + index);
    // Example: with 5 layers and current 4, removing 4 leaves 4 layers, so SetLayersCurrent(3)
    // picks a new current layer and emits the selection signal. Removing a layer below the current
    // one only shifts fCurrent down.
    if (fCurrent == index || fCurrent >= LayersCount()) {
        const int old = fCurrent;
        fCurrent = -1;
        SetLayersCurrent(std::clamp(old, 0, LayersCount() - 1));
    } else if (fCurrent > index) {
        --fCurrent;
    }
}

void TLayerStack::LayersRemove(int index) {
    if (index == LYR_SELECTED_LAYERS || index == LYR_ALL_LAYERS) {
        // The layers chosen when asked, and only those: removing the current layer makes another
        // one current, and so selected.
        std::vector<const TIELayer*> chosen;
        // Layers are gathered as pointers, from the top down, because each removal shifts the
        // indices above it. With all layers chosen, the background ends up cleared rather than
        // removed.
        for (int i = LayersCount() - 1; i >= 0; --i)
            if (index == LYR_ALL_LAYERS || Layers(i)->Selected())
                chosen.push_back(Layers(i));
        for (const TIELayer* layer : chosen)
            if (const int at = IndexOf(layer); at >= 0) // a mask goes with its layer
                RemoveOne(at);
    } else {
        // An invalid single index returns with no change mark and no signal.
        if (index < 0 || index >= LayersCount())
            return;
        RemoveOne(index);
    }
    // Repairs a current index left out of range by the removals.
    if (fCurrent < 0 || fCurrent >= LayersCount())
        SetLayersCurrent(std::clamp(fCurrent, 0, LayersCount() - 1));
    MarkLayerChange();
    emit LayerSelectionChange();
}

void TLayerStack::LayersClear() { LayersRemove(LYR_ALL_LAYERS); }

// The selected case is handed to ArrangeSelected with the same target codes.
void TLayerStack::LayersArrange(int CurIndex, int NewIndex) {
    if (CurIndex == LYR_SELECTED_LAYERS) {
        ArrangeSelected(NewIndex);
        return;
    }
    // The background never moves and nothing goes below it.
    if (CurIndex < 1 || CurIndex >= LayersCount())
        return;
    // Example: with 5 layers, CurIndex 2 and Bring_To_Front, the target is 4. A target at or past
    // the end, or one equal to CurIndex, changes nothing.
    int target = std::max(1, ArrangeTarget(NewIndex, CurIndex, CurIndex, LayersCount()));
    if (target >= LayersCount() || target == CurIndex)
        return;

    const TIELayer* current = Layers(fCurrent);
    // A mask directly above the layer moves with it, as a block of two.
    const int block = (CurIndex + 1 < LayersCount() && Layers(CurIndex + 1)->IsMask()) ? 2 : 1;
    std::vector<std::unique_ptr<TIELayer>> moved;
    for (int i = 0; i < block; ++i)
        moved.push_back(std::move(fLayers[static_cast<size_t>(CurIndex + i)]));
    fLayers.erase(fLayers.begin() + CurIndex, fLayers.begin() + CurIndex + block);
    // The target is clamped against the shortened list. Example: with 6 layers, CurIndex 2 with
    // its mask at 3, and Bring_To_Front, the target is 5; after the erase 4 layers remain, so the
    // pair goes in at 4 and ends up on top at 4 and 5.
    const int at = std::clamp(target, 1, LayersCount());
    fLayers.insert(fLayers.begin() + at, std::make_move_iterator(moved.begin()),
                   std::make_move_iterator(moved.end()));
    // Found again by pointer, since the move shifts indices.
    fCurrent = IndexOf(current);
    MarkLayerChange();
}

void TLayerStack::ArrangeSelected(int target) {
    // The background is never counted. Indices are taken in ascending order, so front is the
    // lowest and back the highest.
    std::vector<int> selected;
    for (int i = 1; i < LayersCount(); ++i)
        if (Layers(i)->Selected())
            selected.push_back(i);
    if (selected.empty())
        return;
    const int lowest = selected.front(), highest = selected.back();
    const int t = std::max(1, ArrangeTarget(target, lowest, highest, LayersCount()));
    if (t >= LayersCount())
        return;

    const TIELayer* current = Layers(fCurrent);
    std::vector<std::unique_ptr<TIELayer>> group, rest;
    // Splits the list into the selected layers and the rest, each keeping its own order.
    for (int i = 0; i < LayersCount(); ++i) {
        auto& layer = fLayers[static_cast<size_t>(i)];
        (i > 0 && layer->Selected() ? group : rest).push_back(std::move(layer));
    }
    // Where the group goes among the others: forward moves its top layer to the target,
    // every other target puts its bottom layer there.
    const int size = static_cast<int>(group.size());
    // Example: layers 0..5 with 2 and 3 selected. Bring_Forward gives t = 4 and at = 3, so the
    // order becomes 0,1,4,2,3,5. Send_Backward gives t = 1, so it becomes 0,2,3,1,4,5.
    int at = (target == IEN_Bring_Forward) ? t + 1 - size : t;
    // The clamp keeps the background first and at no larger than the number of remaining layers.
    at = std::clamp(at, 1, static_cast<int>(rest.size()));

    std::vector<std::unique_ptr<TIELayer>> result;
    result.reserve(fLayers.size());
    for (int i = 0; i < at; ++i)
        result.push_back(std::move(rest[static_cast<size_t>(i)]));
    for (auto& layer : group)
        result.push_back(std::move(layer));
    for (size_t i = static_cast<size_t>(at); i < rest.size(); ++i)
        result.push_back(std::move(rest[i]));

    fLayers = std::move(result);
    fCurrent = IndexOf(current);
    MarkLayerChange();
}

// Locked layers are skipped. Nothing here marks a change or emits a signal.
void TLayerStack::LayersRepositionAll(int MoveX, int MoveY, bool SelectedOnly, bool Sizing,
                                      bool MaintainRelativePos) {
    std::vector<TIELayer*> affected;
    for (const auto& layer : fLayers)
        if (!layer->Locked() && (!SelectedOnly || layer->Selected()))
            affected.push_back(layer.get());
    if (affected.empty())
        return;

    // In sizing mode the moves are added to width and height, each kept at least 1, and the other
    // flags are ignored.
    if (Sizing) {
        for (TIELayer* layer : affected) {
            layer->SetWidth(std::max(1.0, layer->Width() + MoveX));
            layer->SetHeight(std::max(1.0, layer->Height() + MoveY));
        }
        return;
    }

    // Values that IsSpecialPos accepts are resolved with ResolveSpecialPos against layer 0 rather
    // than added as offsets.
    const bool specialX = IsSpecialPos(MoveX), specialY = IsSpecialPos(MoveY);
    if (MaintainRelativePos && (specialX || specialY)) {
        // One displacement for the whole group, from its bounding rectangle.
        double left = affected[0]->PosX(), top = affected[0]->PosY();
        double right = left + affected[0]->Width(), bottom = top + affected[0]->Height();
        for (const TIELayer* layer : affected) {
            left = std::min(left, layer->PosX());
            top = std::min(top, layer->PosY());
            right = std::max(right, layer->PosX() + layer->Width());
            bottom = std::max(bottom, layer->PosY() + layer->Height());
        }
        const TIELayer* l0 = Layers(0);
        // The group's size is rounded and kept at least 1 before it is resolved.
        const int w = static_cast<int>(std::max<std::int64_t>(1, Round(right - left)));
        const int h = static_cast<int>(std::max<std::int64_t>(1, Round(bottom - top)));
        const double dx =
            specialX ? ResolveSpecialPos(MoveX, left, l0->PosX(), l0->IntWidth(), w) - left : MoveX;
        const double dy =
            specialY ? ResolveSpecialPos(MoveY, top, l0->PosY(), l0->IntHeight(), h) - top : MoveY;
        for (TIELayer* layer : affected)
            layer->SetPos(layer->PosX() + dx, layer->PosY() + dy);
        return;
    }

    // Without MaintainRelativePos, a special value is passed to SetPos unchanged; an ordinary
    // value is added to each layer's own position.
    for (TIELayer* layer : affected) {
        const double x = specialX ? MoveX : layer->PosX() + MoveX;
        const double y = specialY ? MoveY : layer->PosY() + MoveY;
        layer->SetPos(x, y);
    }
}

// When the swap is refused (null layer, bad index, or a non-image layer at 0), the given layer is
// returned unchanged. On success the old layer is returned, and the current index stays as it was.
std::unique_ptr<TIELayer> TLayerStack::ReplaceLayer(int index, std::unique_ptr<TIELayer> layer) {
    if (!layer || index < 0 || index >= LayersCount() || (index == 0 && layer->Kind() != ielkImage))
        return layer;
    layer->SetOwner(this);
    std::swap(fLayers[static_cast<size_t>(index)], layer);
    MarkLayerChange();
    return layer;
}

// An empty list, or one whose first layer is not an image, is refused silently.
void TLayerStack::ReplaceAllLayers(std::vector<std::unique_ptr<TIELayer>> layers, int current) {
    if (layers.empty() || layers.front()->Kind() != ielkImage)
        return;
    for (auto& layer : layers)
        layer->SetOwner(this);
    fLayers = std::move(layers);
    fCurrent = std::clamp(current, 0, LayersCount() - 1);
    MarkLayerChange();
    emit LayerSelectionChange();
}

// The pending flag is cleared before the signal so ImageChange fires once per batch of changes.
void TLayerStack::Update() {
    for (const auto& layer : fLayers)
        layer->Update();
    if (fPendingLayerChange) {
        fPendingLayerChange = false;
        emit ImageChange();
    }
}

// FinishWork is emitted even when the merge gives a null image.
bool TLayerStack::LayersSaveMergedTo(QImage& Bitmap, bool FastOutput) {
    Update(); // derived geometry (line margins, queued rotations) must be current
    TMergeOptions options;
    options.MergeFilter = fLayersMergeFilter;
    options.FastOutput = FastOutput;
    options.Progress = [this](int percent) { emit Progress(percent); };
    Bitmap = MergeLayers(*this, options).Bitmap;
    emit FinishWork();
    return !Bitmap.isNull();
}

bool TLayerStack::LayersSaveMergedTo(const QString& FileName, bool FastOutput) {
    QImage bitmap;
    try {
        if (!LayersSaveMergedTo(bitmap, FastOutput))
            return false;
    } catch (const std::exception&) {
        return false; // too large to flatten
    }
    QSaveFile file(FileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The format comes from the file suffix, so "out.png" is written as png. QSaveFile replaces
    // the target only on commit, and cancelWriting leaves any existing file as it was.
    QImageWriter writer(&file, QFileInfo(FileName).suffix().toLatin1());
    if (!writer.write(bitmap)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

namespace {

// The arrow shape that points the way the given one points after the picture is turned by a
// quarter turn counter-clockwise (quarters 1..3) or mirrored; any other shape stays.
TIEShape TurnedArrow(TIEShape shape, int quarters) {
    // Each row lists one family in counter-clockwise order.
    static const TIEShape families[][4] = {
        {iesArrowRight, iesArrowUp, iesArrowLeft, iesArrowDown},
        {iesFatArrowRight, iesFatArrowUp, iesFatArrowLeft, iesFatArrowDown},
        {iesArrowNE, iesArrowNW, iesArrowSW, iesArrowSE},
        {iesShootingArrowNE, iesShootingArrowNW, iesShootingArrowSW, iesShootingArrowSE},
        {iesArrowLeftRight, iesArrowUpDown, iesArrowLeftRight, iesArrowUpDown},
    };
    // Example: ArrowRight with quarters 1 gives ArrowUp, and with quarters 3 gives ArrowDown. The
    // repeated left-right row makes one quarter turn swap LeftRight and UpDown, while two quarter
    // turns leave them unchanged.
    for (const auto& family : families)
        for (int i = 0; i < 4; ++i)
            if (family[i] == shape)
                return family[(i + quarters) % 4];
    return shape;
}

TIEShape MirroredArrow(TIEShape shape, TFlipDir mirror) {
    static const std::pair<TIEShape, TIEShape> horizontal[] = {
        {iesArrowLeft, iesArrowRight},   {iesFatArrowLeft, iesFatArrowRight},   {iesArrowNW, iesArrowNE},
        {iesArrowSW, iesArrowSE},        {iesShootingArrowNW, iesShootingArrowNE},
        {iesShootingArrowSW, iesShootingArrowSE}, {iesLightningLeft, iesLightningRight},
    };
    static const std::pair<TIEShape, TIEShape> vertical[] = {
        {iesArrowUp, iesArrowDown},      {iesFatArrowUp, iesFatArrowDown},      {iesArrowNW, iesArrowSW},
        {iesArrowNE, iesArrowSE},        {iesShootingArrowNW, iesShootingArrowSW},
        {iesShootingArrowNE, iesShootingArrowSE},
    };
    // Each pair swaps in both directions; a diagonal arrow appears in both lists, swapping only
    // the half the mirror affects.
    for (const auto& [a, b] : mirror == fdHorizontal ? std::span<const std::pair<TIEShape, TIEShape>>(horizontal)
                                                       : std::span<const std::pair<TIEShape, TIEShape>>(vertical)) {
        if (shape == a)
            return b;
        if (shape == b)
            return a;
    }
    return shape;
}

// Shapes that look the same with width and height swapped as turned by a quarter turn.
bool TurnsBySwapping(TIEShape shape) {
    // This covers any shape found in the turning families.
    return shape == iesEllipse || shape == iesRectangle || shape == iesRoundRect || TurnedArrow(shape, 1) != shape;
}

} // namespace

void MapLayersWithPicture(TLayerStack& s, const std::function<QPointF(QPointF)>& map, double turn, TFlipDir mirror) {
    // Turn is in degrees; quarters is 0..3 only when turn is a multiple of 90 within 1e-9, else
    // -1. Example: -90 gives lround(-1) = -1, and (-1 % 4 + 4) % 4 = 3; 45 gives -1.
    const double quarter = std::remainder(turn, 90.0);
    const int quarters = std::abs(quarter) < 1e-9 ? (static_cast<int>(std::lround(turn / 90.0)) % 4 + 4) % 4 : -1;
    // The background, layer 0, is left to the picture itself.
    for (int i = 1; i < s.LayersCount(); ++i) {
        TIELayer* l = s.Layers(i);
        // Lines are carried only by their end points; size and rotation are left alone.
        if (l->Kind() == ielkLine) {
            auto* line = static_cast<TIELineLayer*>(l);
            const QPointF p1 = map(line->LinePoint1D()), p2 = map(line->LinePoint2D());
            line->SetPoints(p1.x(), p1.y(), p2.x(), p2.y());
            continue;
        }
        // AutoSize is forced on while the points are set so the frame follows the mapped points,
        // then restored. Empty polylines fall through to the frame handling below.
        if (l->Kind() == ielkPolyline && static_cast<TIEPolylineLayer*>(l)->PointCount() > 0) {
            auto* poly = static_cast<TIEPolylineLayer*>(l);
            QVector<QPointF> points;
            for (const QPointF& p : poly->Points())
                points.append(map(p));
            const bool autoSize = poly->AutoSize();
            poly->SetAutoSize(true);
            poly->SetPoints(points);
            poly->SetAutoSize(autoSize);
            continue;
        }
        // Angle points are mapped and rounded to whole pixels, and the angle layer then also gets
        // its frame moved below.
        if (l->Kind() == ielkAngle) {
            auto* angle = static_cast<TIEAngleLayer*>(l);
            angle->SetAnglePoint1(map(angle->AnglePoint1()).toPoint());
            angle->SetAnglePoint2(map(angle->AnglePoint2()).toPoint());
            angle->SetAnglePoint3(map(angle->AnglePoint3()).toPoint());
        }
        double w = l->Width(), h = l->Height();
        // The frame's centre is mapped, and the frame is rebuilt around it at the end.
        const QPointF middle = map(QPointF(l->PosX() + w / 2, l->PosY() + h / 2));
        double rotate = l->StoredRotate();
        auto* shape = l->Kind() == ielkShape ? static_cast<TIEShapeLayer*>(l) : nullptr;
        // Example: ArrowRight 100x40 with quarters 1 becomes ArrowUp 40x100 with no rotation
        // added.
        if (quarters > 0 && shape && TurnsBySwapping(shape->Shape())) {
            // Kept upright with the sides swapped: the shape stays as easy to edit as it was drawn.
            if (quarters % 2 == 1)
                std::swap(w, h);
            shape->SetShape(TurnedArrow(shape->Shape(), quarters));
        } else {
            rotate += turn;
            // A shape or text is drawn turned and stretched to fill its frame: the frame turns with
            // it, or a quarter turn would squeeze the content into the old proportions.
            if (quarters % 2 == 1 && (shape || l->Kind() == ielkText))
                std::swap(w, h);
        }
        // Mirroring negates the rotation, including any turn just added, and swaps the arrow's
        // direction.
        if (mirror != fdNone) {
            rotate = -rotate;
            if (shape)
                shape->SetShape(MirroredArrow(shape->Shape(), mirror));
        }
        if (w != l->Width() || h != l->Height()) {
            l->SetWidth(w);
            l->SetHeight(h);
        }
        l->SetPos(middle.x() - w / 2, middle.y() - h / 2);
        // The new rotation is reduced into -180..180, so 350 is stored as -10.
        if (rotate != l->StoredRotate())
            l->SetRotate(std::remainder(rotate, 360.0));
    }
}
