/*
 * Keeps a list widget in step with the layer stack of a TImageView, with the top layer in row 0
 * and the bottom layer in the last row. Refresh rebuilds the rows' text and selection from the
 * stack. UpdateVisibleIcons makes thumbnails only for the rows in sight and caches them by layer
 * pointer. Large pictures are thumbnailed on fJobs, whose Ready signal runs UpdateVisibleIcons
 * again. Selection flows both ways, and fSyncing stops each direction from echoing back. Dragging
 * a row reorders layers through the stack as one undo step, and dropping it outside the list
 * deletes that layer.
 */
#include "LayerListView.h"

#include "DisplayScale.h"
#include "ImageView.h"
#include "Rendering.h"

#include <QCursor>
#include <QDrag>
#include <QDropEvent>
#include <QPainter>
#include <QSet>

namespace {
// A picture in the middle of a square thumbnail, at the size it takes there.
QImage PictureThumbnail(const QImage& bitmap, QSize content, int side) {
    QImage thumb(side, side, QImage::Format_ARGB32_Premultiplied);
    thumb.fill(Qt::transparent);
    QPainter p(&thumb);
    // The picture is centred in the square: with side 64 and content 64x32 it is drawn at (0, 16),
    // leaving transparent bands above and below.
    p.drawImage((side - content.width()) / 2, (side - content.height()) / 2, ScaledForDisplay(bitmap, content));
    return thumb;
}
} // namespace

// When a worker finishes a thumbnail, Ready shows it in the visible rows. The drag-and-drop
// settings only start drags, because dropEvent does the reordering itself.
TLayerListView::TLayerListView(QWidget* parent) : QListWidget(parent) {
    fJobs = new TDisplayJobs(this);
    connect(fJobs, &TDisplayJobs::Ready, this, &TLayerListView::UpdateVisibleIcons);
    setViewMode(QListView::ListMode);
    setIconSize(QSize(fThumbnail, fThumbnail));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragDropMode(QAbstractItemView::InternalMove);
    setDefaultDropAction(Qt::MoveAction);
    setUniformItemSizes(true);
    connect(this, &QListWidget::itemSelectionChanged, this, &TLayerListView::ListSelectionChanged);
}

void TLayerListView::SetImageView(TImageView* view) {
    // All connections from the previous view to this list are dropped, so an old view can no
    // longer trigger Refresh.
    if (fView)
        disconnect(fView, nullptr, this, nullptr);
    fView = view;
    if (fView) {
        connect(fView, &TImageView::LayerSelectionChange, this, &TLayerListView::ViewSelectionChanged);
        connect(fView, &TImageView::ImageChange, this, &TLayerListView::Refresh);
        connect(fView, &TImageView::NewLayer, this, &TLayerListView::Refresh);
    }
    Refresh();
}

const QIcon& TLayerListView::Blank() {
    // The placeholder is remade when the thumbnail size no longer matches the size it was made at.
    // An icon with no sizes gives an empty QSize, which never matches.
    if (fBlank.isNull() || fBlank.availableSizes().value(0) != QSize(fThumbnail, fThumbnail)) {
        QPixmap blank(fThumbnail, fThumbnail);
        blank.fill(Qt::transparent);
        fBlank = QIcon(blank);
    }
    return fBlank;
}

void TLayerListView::SetThumbnailSize(int pixels) {
    fThumbnail = pixels;
    // Every row goes blank and fThumbs is emptied, so the visible rows get new thumbnails. Picture
    // icons already in fPictureThumbs are keyed by the old side, so they no longer match.
    for (int row = 0; row < count(); ++row)
        item(row)->setIcon(Blank()); // the thumbnails are made again at the new size
    fThumbs.clear();
    setIconSize(QSize(pixels, pixels));
    Refresh();
}

// The same formula maps both ways. With 5 layers, row 0 is layer 4 and row 4 is layer 0. Both give
// -1 when there is no view.
int TLayerListView::LayerOfRow(int row) const { return fView ? fView->Stack().LayersCount() - 1 - row : -1; }
int TLayerListView::RowOfLayer(int layer) const { return fView ? fView->Stack().LayersCount() - 1 - layer : -1; }

QSize ThumbnailContentSize(const TIELayer& layer, int side) {
    // The layer is scaled to fit the square while keeping its shape. A 200x100 layer with side 64
    // gives k = min(0.32, 0.64) = 0.32, so 64x32. The max calls keep zero sizes from dividing by
    // zero or giving an empty image.
    const double k = std::min(double(side) / std::max(1.0, layer.Width()), double(side) / std::max(1.0, layer.Height()));
    return QSize(std::max(1, static_cast<int>(layer.Width() * k)), std::max(1, static_cast<int>(layer.Height() * k)));
}

QImage TLayerListView::Thumbnail(int index) const {
    const TIELayer* layer = fView->Stack().Layers(index);
    const QSize content = ThumbnailContentSize(*layer, fThumbnail);
    if (layer->Kind() == ielkImage)
        return PictureThumbnail(static_cast<const TIEImageLayer*>(layer)->Bitmap(), content, fThumbnail);
    QImage thumb(fThumbnail, fThumbnail, QImage::Format_ARGB32_Premultiplied);
    thumb.fill(Qt::transparent);
    QPainter p(&thumb);
    p.drawImage((fThumbnail - content.width()) / 2, (fThumbnail - content.height()) / 2,
                RenderLayerContent(*layer, content.width(), content.height(), true));
    return thumb;
}

bool TLayerListView::ThumbnailsPending() const { return fJobs->Pending(); }

// Non-picture layers are rendered fresh on each call. Picture layers are cached by pixel cache
// key, layer size and thumbnail side, so layers sharing the same pixels and size share one icon.
QIcon TLayerListView::ThumbnailIcon(int index) {
    const TIELayer* layer = fView->Stack().Layers(index);
    if (layer->Kind() != ielkImage)
        return QIcon(QPixmap::fromImage(Thumbnail(index)));
    const QImage bitmap = static_cast<const TIEImageLayer*>(layer)->Bitmap();
    const auto key = std::make_tuple(bitmap.cacheKey(), layer->IntWidth(), layer->IntHeight(), fThumbnail);
    if (const auto found = fPictureThumbs.find(key); found != fPictureThumbs.end())
        return found->second;
    QImage thumb;
    if (LargeForDisplay(bitmap)) {
        // Made on a worker: the row keeps its old thumbnail for the moment it takes.
        const QSize content = ThumbnailContentSize(*layer, fThumbnail);
        // An empty result means the worker has not finished yet. The empty icon returned tells
        // UpdateVisibleIcons to keep the row's current icon.
        thumb = fJobs->Take(layer, {bitmap.cacheKey(), content.width(), content.height(), fThumbnail},
                            [bitmap, content, side = fThumbnail] { return PictureThumbnail(bitmap, content, side); });
        if (thumb.isNull())
            return {};
    } else {
        thumb = Thumbnail(index);
    }
    // The cache is emptied whole rather than evicting one entry, which keeps it at no more than 16
    // icons.
    if (fPictureThumbs.size() >= 16)
        fPictureThumbs.clear();
    const QIcon icon(QPixmap::fromImage(thumb));
    fPictureThumbs.emplace(key, icon);
    return icon;
}

void TLayerListView::Refresh() {
    if (!fView)
        return;
    // fSyncing stops the setSelected calls below from running ListSelectionChanged, which would
    // write the list's state back into the stack.
    fSyncing = true;
    const TLayerStack& s = fView->Stack();
    QHash<const void*, TThumb> alive;
    // Only thumbnails of layers still in the stack are kept, and pending jobs for layers that are
    // gone are forgotten.
    for (int i = 0; i < s.LayersCount(); ++i)
        if (fThumbs.contains(s.Layers(i)))
            alive.insert(s.Layers(i), fThumbs.value(s.Layers(i)));
    fThumbs = alive;
    fJobs->Forget([&alive](const void* owner) { return !alive.contains(owner); });
    while (count() > s.LayersCount())
        delete takeItem(count() - 1);
    while (count() < s.LayersCount())
        addItem(new QListWidgetItem(Blank(), QString()));
    for (int row = 0; row < count(); ++row) {
        const int index = LayerOfRow(row);
        const TIELayer* l = s.Layers(index);
        QListWidgetItem* it = item(row);
        const QString name = l->Name().isEmpty() ? l->GetDefaultName() : l->Name();
        // For example, "Layer 1\n200 x 100 at 10, 20".
        it->setText(QStringLiteral("%1\n%2 x %3 at %4, %5")
                        .arg(name)
                        .arg(l->IntWidth())
                        .arg(l->IntHeight())
                        .arg(l->IntPosX())
                        .arg(l->IntPosY()));
        it->setData(Qt::UserRole, index);
        // The current layer is shown selected even when its Selected flag is off.
        it->setSelected(l->Selected() || index == s.LayersCurrent());
    }
    UpdateVisibleIcons();
    fSyncing = false;
}

void TLayerListView::UpdateVisibleIcons() {
    if (!fView || count() == 0)
        return;
    const TLayerStack& s = fView->Stack();
    const QModelIndex first = indexAt(QPoint(0, 0));
    const QModelIndex last = indexAt(QPoint(0, viewport()->height() - 1));
    // The rows in sight are widened by two on each side, so rows 10 to 20 in sight cover rows 8 to
    // 22. When no item lies at the viewport's bottom, the last row is estimated as height / 16
    // rows below the top.
    const int top = std::max(0, (first.isValid() ? first.row() : 0) - 2);
    const int bottom = std::min(count() - 1, (last.isValid() ? last.row() : top + viewport()->height() / 16) + 2);
    QSet<const void*> seen;
    for (int row = top; row <= bottom; ++row) {
        const int index = LayerOfRow(row);
        const TIELayer* l = s.Layers(index);
        if (!l)
            continue;
        seen.insert(l);
        TThumb& thumb = fThumbs[l];
        // A move leaves the thumbnail as it is.
        if (thumb.Icon.isNull() || thumb.Change != l->ContentChangeCount() + 1) {
            const QIcon icon = ThumbnailIcon(index);
            if (icon.isNull())
                continue; // on its way: the row shows what it showed
            thumb.Icon = icon;
            thumb.Change = l->ContentChangeCount() + 1;
        }
        item(row)->setIcon(thumb.Icon);
    }
    // Rows out of sight let their thumbnails go once many are kept.
    if (fThumbs.size() > 4 * (bottom - top + 1) + 64)
        for (int row = 0; row < count(); ++row)
            if (const TIELayer* l = s.Layers(LayerOfRow(row)); l && !seen.contains(l) && fThumbs.remove(l))
                item(row)->setIcon(Blank());
}

// Scrolling and resizing change which rows are in sight.
void TLayerListView::scrollContentsBy(int dx, int dy) {
    QListWidget::scrollContentsBy(dx, dy);
    UpdateVisibleIcons();
}

void TLayerListView::resizeEvent(QResizeEvent* event) {
    QListWidget::resizeEvent(event);
    UpdateVisibleIcons();
}

void TLayerListView::ViewSelectionChanged() {
    if (fSyncing || !fView)
        return;
    fSyncing = true;
    const TLayerStack& s = fView->Stack();
    // Both counts bound the loop, since the rows may not yet match the stack before the next
    // Refresh.
    for (int row = 0; row < count() && row < s.LayersCount(); ++row) {
        const int index = LayerOfRow(row);
        item(row)->setSelected(s.Layers(index)->Selected() || index == s.LayersCurrent());
    }
    // The current layer stays in sight.
    if (const int row = RowOfLayer(s.LayersCurrent()); row >= 0 && row < count())
        scrollToItem(item(row));
    fSyncing = false;
}

// SelectionChanging is emitted before the stack changes. The stack's selection is then rebuilt
// from the list's selected rows.
void TLayerListView::ListSelectionChanged() {
    if (fSyncing || !fView)
        return;
    emit SelectionChanging();
    fSyncing = true;
    TLayerStack& s = fView->Stack();
    s.UnSelectAll();
    int current = -1;
    for (int row = 0; row < count(); ++row)
        if (item(row)->isSelected()) {
            const int index = LayerOfRow(row);
            s.Layers(index)->SetSelected(true);
            // The current layer is the topmost selected row, unless the list's current row is
            // selected, which then wins. When nothing is selected, the stack's current layer stays
            // as it was.
            if (current < 0 || row == currentRow())
                current = index;
        }
    if (current >= 0)
        s.SetLayersCurrent(current);
    fSyncing = false;
    fView->viewport()->update();
    emit SelectionChanged();
}

void TLayerListView::MoveLayer(int from, int to) {
    if (!fView || from == to)
        return;
    TIEDocument& doc = fView->Document();
    // The state is captured before the change, so PushStep records the whole rearrangement as a
    // single "Arrange" undo step.
    const TLayersState before = doc.Capture();
    doc.Stack().LayersArrange(from, to);
    doc.PushStep(tr("Arrange"), before);
    doc.Stack().Update();
    emit fView->LayerNotify(doc.Stack().LayersCurrent(), ielArranged);
    Refresh();
    fView->viewport()->update();
}

void TLayerListView::DeleteLayer(int layer) {
    // Layer 0, the bottom layer, is never deleted. A negative index, such as -1 from LayerOfRow
    // without a view, is also ignored.
    if (!fView || layer <= 0)
        return;
    TIEDocument& doc = fView->Document();
    const TLayersState before = doc.Capture();
    // Listeners hear of the removal before and after LayersRemove, and the undo step is pushed
    // last.
    emit fView->LayerNotify(layer, ielBeforeRemove);
    doc.Stack().LayersRemove(layer);
    emit fView->LayerNotify(layer, ielRemoved);
    doc.PushStep(tr("Delete Layer"), before);
    doc.Stack().Update();
    Refresh();
    fView->viewport()->update();
}

void TLayerListView::dropEvent(QDropEvent* event) {
    // Reorder through the stack (so its rules hold) instead of moving list items.
    const int from = currentRow();
    QListWidgetItem* target = itemAt(event->position().toPoint());
    // A drop below the last item moves the layer to the last row, which is the bottom layer.
    const int to = target ? row(target) : count() - 1;
    // IgnoreAction keeps QListWidget from moving the items itself. Accepting marks the drop as
    // handled.
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
    if (from >= 0 && to >= 0 && from != to)
        MoveLayer(LayerOfRow(from), LayerOfRow(to));
}

void TLayerListView::startDrag(Qt::DropActions supportedActions) {
    // The row is read before the drag runs, because the drop may call Refresh and change the
    // current row. startDrag returns only when the drag ends, so the cursor position afterwards
    // shows where it was released.
    const int row = currentRow();
    QListWidget::startDrag(supportedActions);
    // Dropped outside the list: the layer goes.
    if (row >= 0 && !rect().contains(mapFromGlobal(QCursor::pos())))
        DeleteLayer(LayerOfRow(row));
}
