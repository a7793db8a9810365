/*
 * Turns pointer and key input on the view into edits of the document's layer stack. Press picks
 * one action, checked in this order: a point of the current line or polyline, a grip, the layer
 * under the pointer, a new layer, or a selection frame. Begin captures the layers; Move applies
 * the action from the press state, and Release ends it through Finish, which may push one undo
 * step, or through AbandonDrawing. Polyline drawing is a separate mode kept in fPolyline across
 * presses. Layer 0 is the background: loops start at 1 and LayerAt never returns it.
 */
#include "ToolController.h"

#include <QtMath>
#include <algorithm>
#include <cmath>

TToolController::TToolController(TIEDocument& document, const TViewTransform& transform, QObject* parent)
    : QObject(parent), fDoc(document), fTransform(transform) {}

// Taking away polyline creation while one is being drawn finishes that polyline as it stands,
// unclosed.
void TToolController::SetMouseInteractLayers(TIEMouseInteractLayers value) {
    if (fPolyline >= 0 && !(value & Ml(mlClickCreatePolylineLayers)))
        FinishPolyline(false);
    fInteract = value;
}

// The stack's current layer; callers check the result for null.
TIELayer* TToolController::Current() const { return fDoc.Stack().Layers(fDoc.Stack().LayersCurrent()); }

void TToolController::Notify(int index, TIELayerEvent event) { emit LayerNotify(index, event); }

// The grips lie around the layer's frame in screen pixels; the rotation grip is offered only when
// both its option and rotation mode are on.
TGripSet TToolController::GripsOf(const TIELayer& layer) const {
    const QRectF frame = fTransform.PictureToScreen(QRectF(layer.PosX(), layer.PosY(), layer.Width(), layer.Height()));
    return TGripSet(frame, fGripSize, (fOptions & Lo(loShowRotationGrip)) && Has(mlRotateLayers));
}

namespace {
// A picture layer lets a click on its fully transparent pixels through to what lies beneath: a
// grid or a stamp covers the photo, but only its visible pixels belong to it.
bool OpaqueAt(const TIELayer& l, QPointF p) {
    // Anything but a picture with a size, a bitmap and an alpha channel counts as opaque
    // everywhere.
    if (l.Kind() != ielkImage || l.Width() <= 0 || l.Height() <= 0)
        return true;
    const QImage& b = static_cast<const TIEImageLayer&>(l).Bitmap();
    if (b.isNull() || !b.hasAlphaChannel())
        return true;
    // Maps the picture point to a bitmap pixel by the frame-to-bitmap scale: for a layer at x 100
    // that is 200 wide and shows a 400-pixel bitmap, x 150 maps to pixel 100. The clamp keeps a
    // point on the right or bottom edge inside the bitmap.
    int x = std::clamp(static_cast<int>((p.x() - l.PosX()) * b.width() / l.Width()), 0, b.width() - 1);
    int y = std::clamp(static_cast<int>((p.y() - l.PosY()) * b.height() / l.Height()), 0, b.height() - 1);
    if (l.Flip() == fdHorizontal)
        x = b.width() - 1 - x;
    else if (l.Flip() == fdVertical)
        y = b.height() - 1 - y;
    return qAlpha(b.pixel(x, y)) != 0;
}
} // namespace

// Searches from the topmost layer down and skips hidden and unselectable layers and those whose
// frame misses the point; returns -1 when none is hit.
int TToolController::LayerAt(QPointF p) const {
    const TLayerStack& s = fDoc.Stack();
    for (int i = s.LayersCount() - 1; i >= 1; --i) {
        const TIELayer* l = s.Layers(i);
        if (!l->Visible() || !l->Selectable() || !QRectF(l->PosX(), l->PosY(), l->Width(), l->Height()).contains(p))
            continue;
        // A picture only a few screen pixels across is taken by its frame: its opaque pixels would
        // be too small a target.
        const double onScreen = std::min(l->Width(), l->Height()) * fTransform.Scale();
        // With a grip size of 8 the limit is 24 screen pixels: a picture 10 units across, seen at
        // scale 2, covers 20 and is hit anywhere in its frame.
        if (onScreen < 3 * std::max(4, fGripSize) || OpaqueAt(*l, p))
            return i;
    }
    return -1;
}

// The point of a line or polyline near a screen position, or -1.
int TToolController::PointNear(const TIELayer& layer, QPointF screen) const {
    std::vector<QPointF> points;
    if (layer.Kind() == ielkLine) {
        const auto& l = static_cast<const TIELineLayer&>(layer);
        points = {l.LinePoint1D(), l.LinePoint2D()};
    } else if (layer.Kind() == ielkPolyline) {
        const auto& poly = static_cast<const TIEPolylineLayer&>(layer);
        points.assign(poly.Points().begin(), poly.Points().end());
    }
    const double reach = std::max(4, fGripSize);
    for (size_t i = 0; i < points.size(); ++i)
        if (QLineF(fTransform.PictureToScreen(points[i]), screen).length() <= reach)
            return static_cast<int>(i);
    return -1;
}

// Starts a drag action: it records the press point that every later Move is measured from and
// clears fMoved.
void TToolController::Begin(TAction action, const TPointerInput& in) {
    fAction = action;
    fPressPicture = in.Picture;
    fMoved = false;
    fBefore = fDoc.Capture(); // for the step, and for Esc to put the layers back
}

// The captured state becomes an undo step only when automatic undo is on, and it is dropped either
// way; then the stack is updated and a redraw asked for.
void TToolController::Finish(const QString& description) {
    if (fOptions & Lo(loAutoUndoChangesByUser))
        fDoc.PushStep(description, fBefore);
    fBefore = TLayersState{};
    fAction = aNone;
    fDoc.Stack().Update();
    emit Changed();
}

// Keeps the distance between the two points and rounds the direction to the nearest multiple of 45
// degrees: an offset of (10, 3) lies at about 16.7 degrees, rounds to 0 and becomes (10.44, 0).
QPointF TToolController::Snap45(QPointF from, QPointF to) const {
    const QPointF d = to - from;
    const double length = std::hypot(d.x(), d.y());
    const double angle = std::round(std::atan2(d.y(), d.x()) / (M_PI / 4)) * (M_PI / 4);
    return from + QPointF(std::cos(angle), std::sin(angle)) * length;
}

// A press on a layer first sends a right-click event for the right button or a left-click event
// for any other, but not while a polyline is being drawn; only the left button goes on to start
// anything.
void TToolController::Press(const TPointerInput& in) {
    TLayerStack& s = fDoc.Stack();
    if (const int under = LayerAt(in.Picture); under > 0 && fPolyline < 0)
        Notify(under, in.Button == Qt::RightButton ? ielRightClicked : ielLeftClicked);
    if (in.Button != Qt::LeftButton)
        return;

    // Drawing a polyline: each click adds a point.
    if (fPolyline >= 0) {
        // The last point follows the pointer; a click fixes it where it is and appends a new
        // follower.
        auto* poly = static_cast<TIEPolylineLayer*>(s.Layers(fPolyline));
        QVector<QPointF> points = poly->Points();
        const QPointF first = points.first();
        const double distance = QLineF(fTransform.PictureToScreen(first), in.Screen).length();
        // Three points mean two fixed ones plus the follower. With auto-close on near finish, a
        // click within PolygonAutoCloseDistance screen pixels of the first point closes the
        // polyline instead of adding a point.
        if (points.size() >= 3 && fAutoClose == iecmOnNearFinish &&
            distance <= s.Globals().PolygonAutoCloseDistance) {
            FinishPolyline(true);
            return;
        }
        // With the line lock, the fixed point snaps to 45 degrees around the point before it.
        points.last() = Locked(iessShift_LineLock, in.Modifiers, Qt::ShiftModifier)
                            ? Snap45(points[points.size() - 2], in.Picture)
                            : in.Picture;
        points.append(points.last());
        poly->SetPoints(points);
        Notify(fPolyline, ielAddedPoint);
        emit Changed();
        return;
    }

    TIELayer* current = Current();
    // Points of the current line or polyline.
    if (Has(mlEditLayerPoints) && current && (current->Kind() == ielkLine || current->Kind() == ielkPolyline) &&
        current->Selected()) {
        const int point = PointNear(*current, in.Screen);
        if (point >= 0) {
            // A Ctrl-click removes the point as a step of its own, only while more than two points
            // remain; the press ends there either way.
            if (current->Kind() == ielkPolyline && Locked(iessCtrl_DelPoint, in.Modifiers, Qt::ControlModifier)) {
                auto* poly = static_cast<TIEPolylineLayer*>(current);
                if (poly->PointCount() > 2) {
                    Begin(aMovePoint, in);
                    QVector<QPointF> points = poly->Points();
                    points.remove(point);
                    poly->SetPoints(points);
                    Notify(s.LayersCurrent(), ielEditedPoints);
                    Finish(tr("Edit Points"));
                }
                return;
            }
            // A press on a point starts dragging it; a polyline's points are copied so that every
            // Move works from them.
            Begin(aMovePoint, in);
            fLayer = s.LayersCurrent();
            fPoint = point;
            if (current->Kind() == ielkPolyline)
                fStartPoints = static_cast<TIEPolylineLayer*>(current)->Points();
            return;
        }
        if (current->Kind() == ielkPolyline) {
            // A click on a segment adds a point there.
            auto* poly = static_cast<TIEPolylineLayer*>(current);
            const QVector<QPointF>& pts = poly->Points();
            // Tests each segment, including the closing one from the last point back to the first
            // when the polyline is closed. The pointer is projected onto the segment with t
            // clamped to its ends, and a segment within half a grip, at least 3 screen pixels,
            // takes the click.
            for (int i = 0; i + 1 < pts.size() || (poly->PolylineClosed() && i < pts.size()); ++i) {
                const QPointF a = fTransform.PictureToScreen(pts[i]);
                const QPointF b = fTransform.PictureToScreen(pts[(i + 1) % pts.size()]);
                const QPointF ab = b - a;
                const double len2 = QPointF::dotProduct(ab, ab);
                const double t = len2 > 0 ? std::clamp(QPointF::dotProduct(in.Screen - a, ab) / len2, 0.0, 1.0) : 0;
                if (QLineF(a + t * ab, in.Screen).length() <= std::max(3, fGripSize / 2)) {
                    // Begin captures the layers before the insertion, so the new point and the
                    // drag that follows undo as one step.
                    Begin(aMovePoint, in);
                    QVector<QPointF> points = pts;
                    points.insert(i + 1, in.Picture);
                    poly->SetPoints(points);
                    fLayer = s.LayersCurrent();
                    fPoint = i + 1;
                    fStartPoints = points;
                    Notify(fLayer, ielAddedPoint);
                    return;
                }
            }
        }
    }

    // Grips of the current layer.
    if (current && s.LayersCurrent() > 0 && current->Selected() && !current->Locked() &&
        (Has(mlResizeLayers) || Has(mlRotateLayers))) {
        // Grips count only on a selected, unlocked layer above the background; the rotation grip
        // needs rotation mode and every other grip needs resize mode.
        const TGrip grip = GripsOf(*current).HitTest(in.Screen);
        if ((grip == gRotate && Has(mlRotateLayers)) || (grip != gNone && grip != gRotate && Has(mlResizeLayers))) {
            Begin(grip == gRotate ? aRotate : aResize, in);
            fLayer = s.LayersCurrent();
            fGrip = grip;
            fStartRect = QRectF(current->PosX(), current->PosY(), current->Width(), current->Height());
            fStartRotate = current->Rotate();
            // A text's frame rotation is kept apart from its content rotation, since ApplyRotate
            // may turn either one.
            fStartBorderRotate =
                current->Kind() == ielkText ? static_cast<const TIETextLayer*>(current)->BorderRotate() : 0;
            const QPointF c = fStartRect.center();
            // The press angle around the frame's centre, with y negated; ApplyRotate measures the
            // pointer the same way and turns by the difference.
            fStartAngle = qRadiansToDegrees(std::atan2(-(in.Picture.y() - c.y()), in.Picture.x() - c.x()));
            Notify(fLayer, grip == gRotate ? ielBeginRotating : ielBeginResizing);
            return;
        }
    }

    // A layer under the pointer: select it and start moving.
    const int hit = LayerAt(in.Picture);
    // In a creation mode without move mode, a click over a layer draws a new layer instead of
    // selecting it.
    const bool creating = Has(mlCreateShapeLayers) || Has(mlClickCreateLineLayers) || Has(mlClickCreatePolylineLayers);
    if (hit > 0 && (Has(mlMoveLayers) || !creating)) {
        // Shift adds to the selection only when multi-select is allowed; a press on an already
        // selected layer keeps the selection, so a group can be dragged together.
        const bool add = (fOptions & Lo(loAllowMultiSelect)) &&
                         Locked(iessShift_AddToSel, in.Modifiers, Qt::ShiftModifier);
        if (!add && !s.Layers(hit)->Selected())
            s.UnSelectAll();
        if (hit != s.LayersCurrent() || !s.Layers(hit)->Selected()) {
            s.SetLayersCurrent(hit);
            Notify(hit, ielSelected);
        }
        if (Has(mlMoveLayers) && !s.Layers(hit)->Locked()) {
            Begin(aMove, in);
            fLayer = hit;
            fStartPositions.clear();
            // Every selected, unlocked layer moves with the pressed one, each from its own start
            // position.
            for (int i = 1; i < s.LayersCount(); ++i)
                if (s.Layers(i)->Selected() && !s.Layers(i)->Locked())
                    fStartPositions.push_back({i, QPointF(s.Layers(i)->PosX(), s.Layers(i)->PosY())});
            Notify(hit, ielBeginMoving);
        }
        emit Changed();
        return;
    }

    // Creating layers.
    if (Has(mlCreateShapeLayers)) {
        // The shape starts 1 by 1 at the press point and grows with the drag.
        Begin(aCreateShape, in);
        fLayer = s.LayersAdd(ielkShape, in.Picture.x(), in.Picture.y(), 1, 1);
        Notify(fLayer, ielBeginCreating);
        return;
    }
    if (Has(mlClickCreateLineLayers)) {
        Begin(aCreateLine, in);
        fLayer = s.LayersAdd(ielkLine, 0, 0);
        static_cast<TIELineLayer*>(s.Layers(fLayer))->SetPoints(in.Picture.x(), in.Picture.y(), in.Picture.x(),
                                                                 in.Picture.y());
        Notify(fLayer, ielBeginCreating);
        return;
    }
    if (Has(mlClickCreatePolylineLayers)) {
        // A polyline is not a drag action: fAction stays aNone, the layers are captured here for
        // the final step or for Esc, and fPolyline holds the mode across presses.
        fBefore = fDoc.Capture();
        fPolyline = s.LayersAdd(ielkPolyline, 0, 0);
        static_cast<TIEPolylineLayer*>(s.Layers(fPolyline))->SetPoints({in.Picture, in.Picture});
        Notify(fPolyline, ielBeginCreating);
        emit Changed();
        return;
    }

    // Empty space: clear the selection and draw a rubber band.
    if (s.LayersCurrent() != 0 || hit < 0) {
        // Clears the selection and makes the background current, sending a deselect event for each
        // layer that was selected.
        for (int i = 1; i < s.LayersCount(); ++i)
            if (s.Layers(i)->Selected())
                Notify(i, ielDeselected);
        s.UnSelectAll();
        s.SetLayersCurrent(0);
        s.Layers(0)->SetSelected(false);
        emit Changed();
    }
    // The selection frame calls no Begin: it changes no layers and pushes no step.
    if (fOptions & Lo(loDragSelection)) {
        fAction = aRubberBand;
        fPressPicture = in.Picture;
        fRubberBand = QRectF(in.Picture, in.Picture);
    }
}

// Resizes from the frame at the press, so the whole travel of the pointer counts and nothing
// accumulates. Each side the grip moves follows the pointer but stops at the layer's minimum size:
// with the right side at 100 and a minimum width of 5, dragging the left grip to 120 puts the left
// side at 95.
void TToolController::ApplyResize(QPointF p, bool keepRatio) {
    TIELayer* l = fDoc.Stack().Layers(fLayer);
    QRectF r = fStartRect;
    const double minW = l->MinWidth(), minH = l->MinHeight();
    if (TGripSet::MovesLeft(fGrip))
        r.setLeft(std::min(p.x(), r.right() - minW));
    if (TGripSet::MovesRight(fGrip))
        r.setRight(std::max(p.x(), r.left() + minW));
    if (TGripSet::MovesTop(fGrip))
        r.setTop(std::min(p.y(), r.bottom() - minH));
    if (TGripSet::MovesBottom(fGrip))
        r.setBottom(std::max(p.y(), r.top() + minH));
    // To keep the ratio, an edge grip derives the other dimension and a corner enlarges the
    // smaller one. A 200 by 100 frame dragged to 300 by 100 gives 3, above the ratio of 2, so its
    // height becomes 150.
    if (keepRatio && fStartRect.height() > 0) {
        const double ratio = fStartRect.width() / fStartRect.height();
        const bool horizontal = fGrip == gLeft || fGrip == gRight;
        const bool vertical = fGrip == gTop || fGrip == gBottom;
        double w = r.width(), h = r.height();
        if (horizontal)
            h = w / ratio;
        else if (vertical)
            w = h * ratio;
        else if (w / h > ratio)
            h = w / ratio;
        else
            w = h * ratio;
        // Anchor the opposite side (edges: keep the middle of the other axis).
        const double left = TGripSet::MovesLeft(fGrip) ? r.right() - w
                            : vertical                 ? fStartRect.center().x() - w / 2
                                                       : r.left();
        const double top = TGripSet::MovesTop(fGrip) ? r.bottom() - h
                           : horizontal              ? fStartRect.center().y() - h / 2
                                                     : r.top();
        r = QRectF(left, top, w, h);
    }
    l->SetWidth(r.width());
    l->SetHeight(r.height());
    l->SetPos(r.left(), r.top());
}

// Turns by the angle the pointer swept around the frame's centre since the press, added to the
// rotation at the press.
void TToolController::ApplyRotate(QPointF p) {
    TIELayer* l = fDoc.Stack().Layers(fLayer);
    const QPointF c = fStartRect.center();
    const double angle = qRadiansToDegrees(std::atan2(-(p.y() - c.y()), p.x() - c.x()));
    const double turn = std::remainder(angle - fStartAngle, 360.0); // -180..180: no jump at the back
    const double rotate = fStartRotate + turn;
    // For text, the frame turns in every mode but text-only, and in both mode the content turns
    // too; every other case turns the layer itself.
    if (l->Kind() == ielkText && fTextRotateMode != iermTextOnly) {
        static_cast<TIETextLayer*>(l)->SetBorderRotate(fStartBorderRotate + turn);
        if (fTextRotateMode == iermBoth)
            l->SetRotate(rotate);
    } else {
        l->SetRotate(rotate);
    }
    l->Update();
    // Aspect-locked shapes, polylines and text keep their proportions: the frame becomes the box
    // of the unturned size at the new angle.
    const bool resize = (fOptions & Lo(loResizeOnRotate)) && l->AspectRatioLocked() &&
                        (l->Kind() == ielkShape || l->Kind() == ielkPolyline || l->Kind() == ielkText);
    // Recovers the unturned size from the start frame, whose width is R times the unturned height
    // times |cos| plus that height times |sin|. With R of 2, a start angle of 0 and a width of
    // 200, the unturned size is 200 by 100. At 90 degrees the frame becomes 100 by 200, centred on
    // the start frame's centre.
    if (resize && l->OriginalAspectRatio() > 0) {
        const double R = l->OriginalAspectRatio();
        const double a0 = qDegreesToRadians(fStartRotate), a1 = qDegreesToRadians(l->Rotate());
        const double h0 = fStartRect.width() / (R * std::abs(std::cos(a0)) + std::abs(std::sin(a0)));
        const double w0 = R * h0;
        const double w = std::abs(w0 * std::cos(a1)) + std::abs(h0 * std::sin(a1));
        const double h = std::abs(w0 * std::sin(a1)) + std::abs(h0 * std::cos(a1));
        l->SetWidth(w);
        l->SetHeight(h);
        l->SetPos(c.x() - w / 2, c.y() - h / 2);
    }
}

// Replaces one polyline point with points along a curve through through, keeping its neighbours a
// and b. The end of an open polyline, or any point of a closed one with at most two points, has no
// pair of neighbours and is only moved. An index outside the points returns them unchanged.
QVector<QPointF> BendPoint(const QVector<QPointF>& points, int index, QPointF through, bool closed, int curveQuality) {
    const int n = points.size();
    const bool hasPrev = index > 0 || (closed && n > 2);
    const bool hasNext = index + 1 < n || (closed && n > 2);
    if (index < 0 || index >= n || !hasPrev || !hasNext) {
        QVector<QPointF> out = points;
        if (index >= 0 && index < n)
            out[index] = through;
        return out;
    }
    // The control point below makes the curve's point at t = 0.5, which is (a + 2 control + b) /
    // 4, equal to through.
    const QPointF a = points[(index + n - 1) % n];
    const QPointF b = points[(index + 1) % n];
    // The quadratic curve from a to b that passes through the pointer half-way along.
    const QPointF control = 2 * through - (a + b) / 2;
    // As many points as a circle drawn at the curve quality would give over the bend's turn.
    const QLineF in(a, control), out(control, b);
    // The turn between the two legs of the control polygon, folded into 0 to 180 degrees.
    const double turn = std::abs(in.angleTo(out) > 180 ? 360 - in.angleTo(out) : in.angleTo(out));
    // One step per curveQuality degrees of turn, plus one, kept between 2 and 90, with a quality
    // below 1 taken as 1: a 90-degree turn at quality 10 gives 10 steps.
    const int steps = std::clamp(static_cast<int>(std::ceil(turn / std::max(1, curveQuality))) + 1, 2, 90);
    QVector<QPointF> curve;
    // Only the inner points, t = 1/steps to (steps-1)/steps, are made, since a and b stay in the
    // list: 10 steps give 9 points.
    for (int k = 1; k < steps; ++k) {
        const double t = static_cast<double>(k) / steps;
        curve.append((1 - t) * (1 - t) * a + 2 * (1 - t) * t * control + t * t * b);
    }
    // The bent point's slot takes all the curve points, so every later index shifts by their count
    // minus one.
    QVector<QPointF> result = points;
    result.remove(index);
    result.insert(index, curve.size(), QPointF());
    std::copy(curve.begin(), curve.end(), result.begin() + index);
    return result;
}

// While a polyline is drawn only its follower moves, snapped to 45 degrees around the previous
// point when the line lock is on.
void TToolController::Move(const TPointerInput& in) {
    TLayerStack& s = fDoc.Stack();
    if (fPolyline >= 0) {
        auto* poly = static_cast<TIEPolylineLayer*>(s.Layers(fPolyline));
        QVector<QPointF> points = poly->Points();
        points.last() = Locked(iessShift_LineLock, in.Modifiers, Qt::ShiftModifier)
                            ? Snap45(points[points.size() - 2], in.Picture)
                            : in.Picture;
        poly->SetPoints(points);
        emit Changed();
        return;
    }
    if (fAction == aNone) {
        // Hovering: the layer under the pointer is announced once as the pointer comes over it.
        const int hover = LayerAt(in.Picture);
        // fHover follows every result, -1 included, so a layer the pointer leaves and comes back
        // to is announced again.
        if (hover != fHover && hover > 0)
            Notify(hover, ielMouseOver);
        fHover = hover;
        return;
    }
    // fMoved stays true once the pointer has left the press point, even if it comes back.
    fMoved = fMoved || in.Picture != fPressPicture;
    // Every action works from its press state plus this offset, so repeated moves do not add up.
    const QPointF d = in.Picture - fPressPicture;
    switch (fAction) {
    case aNone: break;
    case aMove:
        for (const auto& [index, start] : fStartPositions)
            s.Layers(index)->SetPos(start.x() + d.x(), start.y() + d.y());
        Notify(fLayer, ielMoving);
        break;
    case aResize:
        // The ratio is kept while Alt is held, or always when the layer itself is aspect-locked.
        ApplyResize(in.Picture, Locked(iessAlt_MaintainAR, in.Modifiers, Qt::AltModifier) ||
                                    s.Layers(fLayer)->AspectRatioLocked());
        Notify(fLayer, ielResizing);
        break;
    case aRotate:
        ApplyRotate(in.Picture);
        Notify(fLayer, ielRotating);
        break;
    case aCreateShape: {
        const QRectF r = QRectF(fPressPicture, in.Picture).normalized();
        TIELayer* l = s.Layers(fLayer);
        l->SetWidth(std::max(1.0, r.width()));
        l->SetHeight(std::max(1.0, r.height()));
        l->SetPos(r.left(), r.top());
        Notify(fLayer, ielCreating);
        break;
    }
    case aCreateLine: {
        auto* line = static_cast<TIELineLayer*>(s.Layers(fLayer));
        const QPointF end = Locked(iessShift_LineLock, in.Modifiers, Qt::ShiftModifier)
                                ? Snap45(fPressPicture, in.Picture)
                                : in.Picture;
        line->SetPoints(fPressPicture.x(), fPressPicture.y(), end.x(), end.y());
        Notify(fLayer, ielCreating);
        break;
    }
    case aMovePoint: {
        TIELayer* l = s.Layers(fLayer);
        if (l->Kind() == ielkLine) {
            auto* line = static_cast<TIELineLayer*>(l);
            const QPointF other = fPoint == 0 ? line->LinePoint2D() : line->LinePoint1D();
            const QPointF p = Locked(iessShift_LineLock, in.Modifiers, Qt::ShiftModifier) ? Snap45(other, in.Picture)
                                                                                            : in.Picture;
            if (fPoint == 0)
                line->SetPoints(p.x(), p.y(), other.x(), other.y());
            else
                line->SetPoints(other.x(), other.y(), p.x(), p.y());
        } else {
            auto* poly = static_cast<TIEPolylineLayer*>(l);
            // Always from the points of the press, so a curve can be bent back and forth.
            QVector<QPointF> points = fStartPoints;
            // With Alt, the dragged point bends into a curve through the pointer, starting each
            // time from the press points.
            if (Locked(iessAlt_Curve, in.Modifiers, Qt::AltModifier))
                points = BendPoint(points, fPoint, in.Picture, poly->PolylineClosed(),
                                   s.Globals().LayerCurveQuality);
            else
                points[fPoint] = in.Picture;
            poly->SetPoints(points);
        }
        Notify(fLayer, ielMovedPoint);
        break;
    }
    case aRubberBand: fRubberBand = QRectF(fPressPicture, in.Picture).normalized(); break;
    }
    emit Changed();
}

// Ends the drag action and then resets the layer, grip and point; without an action it returns at
// once.
void TToolController::Release(const TPointerInput& in) {
    (void)in;
    TLayerStack& s = fDoc.Stack();
    switch (fAction) {
    case aNone: return;
    case aMove:
        if (fMoved)
            Notify(fLayer, ielMoved);
        Finish(tr("Move"));
        break;
    case aResize:
        Notify(fLayer, ielResized);
        Finish(tr("Resize"));
        break;
    case aRotate:
        Notify(fLayer, ielRotated);
        Finish(tr("Rotate"));
        break;
    case aCreateShape:
    case aCreateLine: {
        // A drawn layer below 3 units in both width and height also counts as not drawn.
        const TIELayer* l = s.Layers(fLayer);
        // A click without a drag makes no layer: nothing was drawn, as after Esc.
        if (!fMoved || (l->Width() < 3 && l->Height() < 3)) {
            AbandonDrawing(fLayer);
            return;
        }
        Notify(fLayer, ielCreated);
        Finish(tr("New Layer"));
        break;
    }
    case aMovePoint:
        Notify(fLayer, ielEditedPoints);
        Finish(tr("Edit Points"));
        break;
    case aRubberBand: {
        // A frame of 1 or less in either direction selects nothing. Layers whose frames overlap it
        // are added to the selection, and the topmost of them becomes current.
        if (fRubberBand && fRubberBand->width() > 1 && fRubberBand->height() > 1) {
            int last = -1;
            for (int i = 1; i < s.LayersCount(); ++i) {
                TIELayer* l = s.Layers(i);
                if (l->Selectable() && fRubberBand->intersects(QRectF(l->PosX(), l->PosY(), l->Width(), l->Height()))) {
                    l->SetSelected(true);
                    last = i;
                }
            }
            if (last > 0) {
                s.SetLayersCurrent(last);
                Notify(last, ielSelected);
            }
        }
        fRubberBand.reset();
        fAction = aNone;
        emit Changed();
        break;
    }
    }
    fLayer = -1;
    fGrip = gNone;
    fPoint = -1;
}

// Puts the stack back as it was before the drawing when a state was captured, or else only removes
// the drawn layer; no step is pushed either way.
void TToolController::AbandonDrawing(int index) {
    TLayerStack& s = fDoc.Stack();
    fPolyline = -1;
    fAction = aNone;
    fLayer = -1;
    // As it was before the drawing began, the selection and the current layer too.
    if (!fBefore.Layers.empty())
        fDoc.Restore(fBefore);
    else
        s.LayersRemove(index);
    fBefore = TLayersState{};
    s.Update();
    emit Changed();
    emit Abandoned();
}

void TToolController::FinishPolyline(bool close) {
    TLayerStack& s = fDoc.Stack();
    auto* poly = static_cast<TIEPolylineLayer*>(s.Layers(fPolyline));
    QVector<QPointF> points = poly->Points();
    points.removeLast(); // the point that followed the pointer
    const int index = fPolyline;
    fPolyline = -1;
    // A polyline with fewer than two fixed points is abandoned.
    if (points.size() < 2) {
        AbandonDrawing(index);
        return;
    }
    poly->SetPoints(points);
    poly->SetPolylineClosed(close || fAutoClose == iecmAlways);
    Notify(index, ielCreated);
    Finish(tr("New Layer"));
}

void TToolController::DoubleClick(const TPointerInput& in) {
    if (fPolyline >= 0) {
        // The double-click's first press placed the last point; finishing drops only the point
        // that follows the pointer.
        const QVector<QPointF> points = static_cast<TIEPolylineLayer*>(fDoc.Stack().Layers(fPolyline))->Points();
        const bool near = QLineF(fTransform.PictureToScreen(points.first()), in.Screen).length() <=
                          fDoc.Stack().Globals().PolygonAutoCloseDistance;
        // More than three points here means at least three fixed points besides the follower, the
        // fewest a closed shape needs.
        FinishPolyline(fAutoClose == iecmOnNearFinish && near && points.size() > 3);
        return;
    }
    const int hit = LayerAt(in.Picture);
    if (hit > 0)
        Notify(hit, ielDblClicked);
}

// Makes the next or previous selectable layer the only selected and current one. It returns false
// during an action or a polyline, and at either end of the stack, since it does not wrap.
bool TToolController::StepLayer(bool forward) {
    TLayerStack& s = fDoc.Stack();
    if (fAction != aNone || fPolyline >= 0)
        return false;
    // From the current layer when it is selected, else from the end the step comes from.
    const int current = s.Layers(s.LayersCurrent()) && s.Layers(s.LayersCurrent())->Selected() ? s.LayersCurrent()
                        : forward                                                                ? 0
                                                                                                 : s.LayersCount();
    // Starting from 0 forward, or from the count backward, the first step reaches the lowest or
    // the topmost selectable layer.
    for (int i = forward ? current + 1 : current - 1; i >= 1 && i < s.LayersCount(); i += forward ? 1 : -1) {
        if (!s.Layers(i)->Selectable())
            continue;
        for (int j = 1; j < s.LayersCount(); ++j)
            if (j != i && s.Layers(j)->Selected())
                Notify(j, ielDeselected);
        s.UnSelectAll();
        s.SetLayersCurrent(i);
        s.Layers(i)->SetSelected(true);
        Notify(i, ielSelected);
        emit Changed();
        return true;
    }
    return false;
}

// Handles a key and returns whether it was used, so an unused key goes on to the window; Enter and
// the three Esc cases come first and work even with keyboard shortcuts off.
bool TToolController::Key(int key, Qt::KeyboardModifiers modifiers) {
    TLayerStack& s = fDoc.Stack();
    if (fPolyline >= 0 && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
        FinishPolyline(false);
        return true;
    }
    if (key == Qt::Key_Escape && fAction == aRubberBand) {
        // Esc drops the selection frame being dragged: it selects nothing, and the window is not
        // asked to close.
        fRubberBand.reset();
        fAction = aNone;
        emit Changed();
        return true;
    }
    if (key == Qt::Key_Escape && (fAction == aMove || fAction == aResize || fAction == aRotate || fAction == aMovePoint)) {
        // Esc takes back the move, resize, turn or point being dragged: the layers are as before
        // the press, and the rest of the drag does nothing.
        fDoc.Restore(fBefore);
        fBefore = TLayersState{};
        fAction = aNone;
        fLayer = -1;
        fGrip = gNone;
        fPoint = -1;
        s.Update();
        emit Changed();
        emit Abandoned();
        return true;
    }
    if (key == Qt::Key_Escape && (fPolyline >= 0 || fAction == aCreateShape || fAction == aCreateLine)) {
        // Esc abandons the layer being drawn: no layer and no step are left of it.
        AbandonDrawing(fPolyline >= 0 ? fPolyline : fLayer);
        return true;
    }
    if (!(fOptions & Lo(loKeyboardShortcuts)))
        return false;
    const bool undo = fOptions & Lo(loAutoUndoChangesByUser);
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down: {
        // Arrows nudge every selected, unlocked layer by 1 picture unit, or by 10 with Shift; the
        // key is not used when no such layer exists.
        const int step = (modifiers & Qt::ShiftModifier) ? 10 : 1;
        const int dx = key == Qt::Key_Left ? -step : key == Qt::Key_Right ? step : 0;
        const int dy = key == Qt::Key_Up ? -step : key == Qt::Key_Down ? step : 0;
        const TLayersState before = undo ? fDoc.Capture() : TLayersState{};
        std::vector<QUuid> moved;
        for (int i = 1; i < s.LayersCount(); ++i)
            if (s.Layers(i)->Selected() && !s.Layers(i)->Locked()) {
                s.Layers(i)->SetPos(s.Layers(i)->PosX() + dx, s.Layers(i)->PosY() + dy);
                Notify(i, ielMoved);
                moved.push_back(s.Layers(i)->Guid());
            }
        if (moved.empty())
            return false;
        if (undo) {
            // A key held down or pressed again moves the same layers on in the same step, so that
            // nudging does not push the earlier steps out of the history; anything recorded
            // between (or undone) starts a new one.
            QUndoStack& history = fDoc.UndoStack();
            // A new series starts when the moved layers, compared by id in stack order, differ
            // from the last nudge, or when the history's position or length has changed since it.
            if (moved != fNudged || history.index() != fNudgeIndex || history.count() != fNudgeCount)
                --fNudgeSeries; // below 0: never one of the panels' series
            fDoc.PushStep(tr("Move"), before, fNudgeSeries);
            fNudged = std::move(moved);
            fNudgeIndex = history.index();
            fNudgeCount = history.count();
        }
        s.Update();
        emit Changed();
        return true;
    }
    case Qt::Key_Delete: {
        bool any = false;
        for (int i = 1; i < s.LayersCount(); ++i)
            any = any || s.Layers(i)->Selected();
        if (!any)
            return false;
        const TLayersState before = undo ? fDoc.Capture() : TLayersState{};
        // Removal events go out from the top down before the selected layers are removed together,
        // and one removal event with index -1 follows.
        for (int i = s.LayersCount() - 1; i >= 1; --i)
            if (s.Layers(i)->Selected())
                Notify(i, ielBeforeRemove);
        s.Layers(0)->SetSelected(false); // the background stays
        s.LayersRemove(LYR_SELECTED_LAYERS);
        Notify(-1, ielRemoved);
        if (undo)
            fDoc.PushStep(tr("Delete Layer"), before);
        s.Update();
        emit Changed();
        return true;
    }
    case Qt::Key_A:
        if (!(modifiers & Qt::ControlModifier))
            return false;
        // Selects every selectable layer without changing the current layer, sending events or
        // recording a step.
        for (int i = 1; i < s.LayersCount(); ++i)
            if (s.Layers(i)->Selectable())
                s.Layers(i)->SetSelected(true);
        emit Changed();
        return true;
    case Qt::Key_Escape: {
        // Used only when there is a selection to clear; otherwise Esc goes on to the window.
        bool any = false;
        for (int i = 1; i < s.LayersCount(); ++i)
            if (s.Layers(i)->Selected()) {
                Notify(i, ielDeselected);
                any = true;
            }
        if (!any)
            return false;
        // As a click on empty space: the background becomes current, so the layer list, the
        // panels and the delete command show that nothing is selected, as the picture does.
        s.UnSelectAll();
        s.SetLayersCurrent(0);
        s.Layers(0)->SetSelected(false);
        emit Changed();
        return true;
    }
    default: return false;
    }
}
