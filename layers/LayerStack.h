#pragma once
// The ordered stack of layers of one document. Index 0, the background, is always an image layer.
#include "Layers.h"

#include <QObject>
#include <QRectF>

#include <functional>
#include <memory>
#include <vector>

// Settings shared by every layer of a stack.
struct TIEGlobalLayerSettings {
    TIEShape DefaultLayerShape = iesEllipse;
    QString DefaultLayerText;
    bool DefaultEnableFormatting = false;
    int PolygonAutoCloseDistance = 10; // pixels: a polyline being drawn closes this near its first point
    int LayerCurveQuality = 4;         // degrees between the points of a curve
    int ThumbnailSize = 250;           // the layered file carries a thumbnail only when >= 1
    TIEUnits DefaultMeasureUnit = ieuPixels;
};

class TLayerStack : public QObject {
    Q_OBJECT
public:
    explicit TLayerStack(QObject* parent = nullptr);
    ~TLayerStack() override;

    int LayersCount() const { return static_cast<int>(fLayers.size()); }
    // The layer at an index, or nullptr outside the list.
    TIELayer* Layers(int index) const;
    int IndexOf(const TIELayer* layer) const;

    int LayersCurrent() const { return fCurrent; }
    // Makes the layer current and selected (walking down past layers that are not selectable).
    void SetLayersCurrent(int index);
    // The current layer; raises an error when none is current.
    TIELayer* CurrentLayer() const;

    // Adds a layer on top and makes it current. Position -1 cascades; a size <= 0 keeps the default.
    int LayersAdd(TIELayerKind kind, double PosX = -1, double PosY = -1, double Width = 0, double Height = 0);
    int LayersAdd(TIEShape shape, double PosX = -1, double PosY = -1, double Width = 0, double Height = 0);
    // Adds an image layer holding a copy of a bitmap.
    int LayersAddBitmap(const QImage& bitmap, double PosX = -1, double PosY = -1);
    // The insertion every add goes through; kind is a number so that a bad one read from a file is refused.
    int LayersInsert(int index, int kind, double PosX, double PosY, double Width, double Height,
                     const QImage* source = nullptr, bool raiseNewLayer = true);

    // Appends a layer for a reader to fill in: no placement, selection or signal, so that reading
    // n layers takes n steps. An image layer starts with the given bitmap.
    TIELayer* AppendForReading(int kind, const QImage& bitmap);

    // One index, LYR_SELECTED_LAYERS or LYR_ALL_LAYERS.
    void LayersRemove(int index);
    // Removes every layer; one white background remains.
    void LayersClear();
    // Moves a layer (or LYR_SELECTED_LAYERS) to an index or one of the IEN_ targets.
    void LayersArrange(int CurIndex, int NewIndex);
    void LayersRepositionAll(int MoveX, int MoveY, bool SelectedOnly, bool Sizing, bool MaintainRelativePos);
    void UnSelectAll();
    // Puts a layer in the place of another and hands the old one back. Layer 0 takes image layers only.
    std::unique_ptr<TIELayer> ReplaceLayer(int index, std::unique_ptr<TIELayer> layer);
    // Puts a whole set of layers in place (undo and redo); the first must be an image layer.
    void ReplaceAllLayers(std::vector<std::unique_ptr<TIELayer>> layers, int current);
    // Hands the layers over for a ReplaceAllLayers that follows at once (which may keep some).
    std::vector<std::unique_ptr<TIELayer>> TakeAllLayers() { return std::move(fLayers); }

    // The step before each repaint: applies queued layer updates and raises ImageChange once if
    // anything changed since the last call.
    void Update();
    void MarkLayerChange() { fPendingLayerChange = true; }
    bool PendingLayerChange() const { return fPendingLayerChange; }

    TIEGlobalLayerSettings& Globals() { return fGlobals; }
    const TIEGlobalLayerSettings& Globals() const { return fGlobals; }

    // Fill of image layers created without pixels.
    TColor BackgroundColor() const { return fBackgroundColor; }
    void SetBackgroundColor(TColor value) { fBackgroundColor = value; }
    bool AllowMultiSelect() const { return fAllowMultiSelect; }
    void SetAllowMultiSelect(bool value) { fAllowMultiSelect = value; }
    // The part of the picture the view shows, in picture pixels (for cascade placement).
    void SetVisibleArea(const QRectF& area) { fVisibleArea = area; }
    QRectF VisibleArea() const { return fVisibleArea; }
    // Filter for layers shown at another size than their bitmap's when flattening.
    TResampleFilter LayersMergeFilter() const { return fLayersMergeFilter; }
    void SetLayersMergeFilter(TResampleFilter value) { fLayersMergeFilter = value; }

    // Flattens every layer into one bitmap; the stack itself is not changed.
    bool LayersSaveMergedTo(QImage& Bitmap, bool FastOutput = false);
    // Flattens and writes the picture in the format of the file name's extension.
    bool LayersSaveMergedTo(const QString& FileName, bool FastOutput = false);

signals:
    void ImageChange();
    void NewLayer(int LayerIndex, TIELayerKind LayerKind);
    void LayerSelectionChange();
    void Progress(int Percent);
    void FinishWork();

private:
    void RemoveOne(int index);
    void ArrangeSelected(int target);
    QSize CurrentBitmapSize() const;
    QPointF CascadePosition(const TIELayer& layer);

    std::vector<std::unique_ptr<TIELayer>> fLayers;
    int fCurrent = 0;
    bool fPendingLayerChange = false;
    TIEGlobalLayerSettings fGlobals;
    TColor fBackgroundColor = clWhite;
    bool fAllowMultiSelect = true;
    QRectF fVisibleArea;
    int fCascadeOffset = 0;
    TResampleFilter fLayersMergeFilter = rfLanczos3;
};

// Keeps every layer above the background on its spot of the background's pixels after these were
// changed: map takes a point of the old picture (document pixels) to the new one; turn is the
// picture's counter-clockwise turn in degrees and mirror its flip. Line end points, polyline and
// angle points go through map; other layers keep their size about their mapped centre and turn or
// mirror with the picture (arrow shapes point the new way on quarter turns and mirrors).
void MapLayersWithPicture(TLayerStack& stack, const std::function<QPointF(QPointF)>& map, double turn = 0,
                          TFlipDir mirror = fdNone);
