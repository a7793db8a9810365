#pragma once
// What the mouse and keys do to the layers: select, move, resize, rotate, create shapes, lines
// and polylines, edit points. Works on plain input structs, so it is tested without a window.
#include "Document.h"
#include "GripSet.h"
#include "ViewTransform.h"
#include "ViewTypes.h"

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <optional>

struct TPointerInput {
    QPointF Screen;
    QPointF Picture;
    Qt::MouseButton Button = Qt::LeftButton;
    Qt::KeyboardModifiers Modifiers;
};

// The polyline's points with points[index] replaced by a curve from its two neighbours that
// passes through `through`, sampled as plain points (closed polylines wrap around). An end
// point of an open polyline just moves.
QVector<QPointF> BendPoint(const QVector<QPointF>& points, int index, QPointF through, bool closed, int curveQuality);

class TToolController : public QObject {
    Q_OBJECT
public:
    TToolController(TIEDocument& document, const TViewTransform& transform, QObject* parent = nullptr);

    TIEMouseInteractLayers MouseInteractLayers() const { return fInteract; }
    void SetMouseInteractLayers(TIEMouseInteractLayers value);
    TIEShiftKeyLock ShiftKeyLock() const { return fKeyLock; }
    void SetShiftKeyLock(TIEShiftKeyLock value) { fKeyLock = value; }
    TIELayerOptions LayerOptions() const { return fOptions; }
    void SetLayerOptions(TIELayerOptions value) { fOptions = value; }
    int GripSize() const { return fGripSize; }
    void SetGripSize(int value) { fGripSize = value; }
    // What the rotation grip turns on a text layer: its text (the default), its box, or both.
    TIETextRotateMode TextRotateMode() const { return fTextRotateMode; }
    void SetTextRotateMode(TIETextRotateMode value) { fTextRotateMode = value; }
    TIEAutoCloseMode LayersAutoClosePolylines() const { return fAutoClose; }
    void SetLayersAutoClosePolylines(TIEAutoCloseMode value) { fAutoClose = value; }

    void Press(const TPointerInput& in);
    void Move(const TPointerInput& in);
    void Release(const TPointerInput& in);
    void DoubleClick(const TPointerInput& in);
    // True when the key was used.
    bool Key(int key, Qt::KeyboardModifiers modifiers);
    // Makes the next (or previous) selectable layer above the background the only selected and
    // current one; false at either end of the stack, where nothing changes.
    bool StepLayer(bool forward);

    bool IsDragging() const { return fAction != aNone; }
    bool IsDrawingPolyline() const { return fPolyline >= 0; }
    // The rubber band of a drag selection, in picture coordinates.
    std::optional<QRectF> RubberBand() const { return fRubberBand; }
    // The grips of a layer on the screen.
    TGripSet GripsOf(const TIELayer& layer) const;
    // The topmost selectable layer under a picture point (not the background), or -1.
    int LayerAt(QPointF picture) const;

signals:
    void LayerNotify(int LayerIndex, int Event);
    void Changed(); // repaint
    // A layer being drawn was abandoned (Esc): the document is as it was before it began.
    void Abandoned();

private:
    enum TAction { aNone, aMove, aResize, aRotate, aCreateShape, aCreateLine, aMovePoint, aRubberBand };

    bool Has(TIEMouseInteractLayersItem item) const { return fInteract & Ml(item); }
    bool Locked(TIEShiftKeyLockItem item, Qt::KeyboardModifiers m, Qt::KeyboardModifier key) const {
        return (fKeyLock & Lock(item)) || (m & key);
    }
    TIELayer* Current() const;
    void Notify(int index, TIELayerEvent event);
    void Begin(TAction action, const TPointerInput& in);
    void Finish(const QString& description);
    void ApplyResize(QPointF picture, bool keepRatio);
    void ApplyRotate(QPointF picture);
    int PointNear(const TIELayer& layer, QPointF screen) const;
    // Takes back the layer being drawn (index), leaving the document as before the drawing.
    void AbandonDrawing(int index);
    void FinishPolyline(bool close);
    QPointF Snap45(QPointF from, QPointF to) const;

    TIEDocument& fDoc;
    const TViewTransform& fTransform;
    TIEMouseInteractLayers fInteract = Ml(mlMoveLayers) | Ml(mlResizeLayers) | Ml(mlCreateShapeLayers);
    TIEShiftKeyLock fKeyLock = 0;
    TIELayerOptions fOptions = Lo(loAllowMultiSelect) | Lo(loAutoUndoChangesByUser) | Lo(loKeyboardShortcuts) |
                               Lo(loResizeOnRotate) | Lo(loDragSelection) | Lo(loShowRotationGrip);
    int fGripSize = 5;
    TIEAutoCloseMode fAutoClose = iecmOnNearFinish;
    TIETextRotateMode fTextRotateMode = iermTextOnly;
    double fStartBorderRotate = 0;

    TAction fAction = aNone;
    int fLayer = -1;
    TGrip fGrip = gNone;
    int fPoint = -1;
    QVector<QPointF> fStartPoints; // a polyline's points when a point drag began
    QPointF fPressPicture;
    QRectF fStartRect;
    double fStartRotate = 0;
    double fStartAngle = 0;
    std::vector<std::pair<int, QPointF>> fStartPositions; // selected layers when a move began
    TLayersState fBefore;
    bool fMoved = false;
    int fPolyline = -1;
    int fHover = -1;
    std::optional<QRectF> fRubberBand;
    // Arrow-key moves in a row of the same layers make one undo step: the layers moved, the
    // series of their step, and where the history stood after it.
    std::vector<QUuid> fNudged;
    int fNudgeSeries = 0;
    int fNudgeIndex = -1;
    int fNudgeCount = -1;
};
