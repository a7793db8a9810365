#pragma once
// The list of a view's layers: a thumbnail per layer, the top layer first, with its name above and
// its size and position below; selection in step with the view, drag to reorder, drop outside
// the list to delete.
#include <QHash>
#include <QIcon>
#include <QListWidget>

#include <map>
#include <tuple>

class TImageView;

class TLayerListView : public QListWidget {
    Q_OBJECT
public:
    explicit TLayerListView(QWidget* parent = nullptr);

    void SetImageView(TImageView* view);
    TImageView* ImageView() const { return fView; }
    // Rebuilds the list from the layers.
    void Refresh();
    int ThumbnailSize() const { return fThumbnail; }
    // Whether a large picture's thumbnail is still being made (the row keeps its old one meanwhile).
    bool ThumbnailsPending() const;
    // Whether the row shows its layer's thumbnail (not the blank that stands in for one).
    bool HasThumbnail(int row) const {
        return item(row) && !item(row)->icon().isNull() && item(row)->icon().cacheKey() != fBlank.cacheKey();
    }
    void SetThumbnailSize(int pixels);

    // The layer index of a row, and the row of a layer.
    int LayerOfRow(int row) const;
    int RowOfLayer(int layer) const;

    // Moves a layer to another place in the stack (as a drag in the list does).
    void MoveLayer(int from, int to);
    // Deletes a layer (as a drop outside the list does), one undo step.
    void DeleteLayer(int layer);

signals:
    // The user changes the selection in the list (not raised when the list follows the view).
    void SelectionChanging();
    void SelectionChanged();

protected:
    void dropEvent(QDropEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    void ViewSelectionChanged();
    void ListSelectionChanged();
    QImage Thumbnail(int layer) const;
    // Gives the rows in sight their thumbnails: a document of thousands of layers would otherwise
    // hold thousands of thumbnails nobody sees.
    void UpdateVisibleIcons();

    struct TThumb {
        quint64 Change = 0;
        QIcon Icon;
    };
    QHash<const void*, TThumb> fThumbs;
    // Thumbnails of the last pictures by their pixels (an undo brings an earlier picture back).
    std::map<std::tuple<qint64, int, int, int>, QIcon> fPictureThumbs;
    // Null while a large picture's thumbnail is made on a worker.
    QIcon ThumbnailIcon(int layer);
    class TDisplayJobs* fJobs = nullptr;
    TImageView* fView = nullptr;
    int fThumbnail = 64;
    // Stands in for a thumbnail not made yet (or let go): every row keeps the thumbnail's height,
    // also the one the list measures all rows by.
    QIcon fBlank;
    const QIcon& Blank();
    bool fSyncing = false;
};
