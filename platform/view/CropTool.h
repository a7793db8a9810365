#pragma once
// The crop tool: a frame the user drags, resizes and turns over the picture; Enact crops the
// picture to it (turning the picture so the frame becomes upright) and keeps every annotation on
// the same spot of the picture.
#include "Document.h"
#include "GripSet.h"
#include "ViewTransform.h"

#include <QPointF>
#include <QRectF>

#include <functional>

class TCropTool {
public:
    explicit TCropTool(const TViewTransform& transform) : fTransform(transform) {}

    // -1.0 unlocked, else width / height, held while dragging and resizing.
    double LockAspectRatio() const { return fRatio; }
    void SetLockAspectRatio(double ratio);
    int GripSize() const { return fGripSize; }
    void SetGripSize(int size) { fGripSize = size; }
    bool RotationGrip() const { return fRotationGrip; } // the crop option iecoRotationGrip
    void SetRotationGrip(bool value) { fRotationGrip = value; }

    bool HasFrame() const { return !fFrame.isEmpty(); }
    QRectF Frame() const { return fFrame; }   // picture coordinates, before the turn
    double Angle() const { return fAngle; }   // degrees, counter-clockwise on screen
    void SetFrame(const QRectF& frame, double angle = 0);

    // Pointer input in picture and screen coordinates; bounds is the picture's rectangle.
    void Press(QPointF picture, QPointF screen, const QRectF& bounds);
    void Move(QPointF picture, const QRectF& bounds);
    void Release() { fAction = aNone; }
    void Cancel();

    // Crops the current picture of the document to the frame as one undo step. False without a frame.
    bool Enact(TIEDocument& document);
    // Runs the pixel work of Enact (cutting out, and turning, the kept part) and returns when it is
    // done: a window runs it on a worker and keeps repainting meanwhile; unset, it runs right here.
    std::function<void(const std::function<void()>&)> RunWork;

private:
    enum TAction { aNone, aCreate, aMove, aResize, aRotate };
    QRectF Normalised(QPointF a, QPointF b) const;
    QRectF Clamped(QRectF r, const QRectF& bounds) const;

    const TViewTransform& fTransform;
    double fRatio = -1.0;
    int fGripSize = 8;
    bool fRotationGrip = true;
    QRectF fFrame;
    double fAngle = 0;
    TAction fAction = aNone;
    TGrip fGrip = gNone;
    QPointF fPress;
    QRectF fStartFrame;
    double fStartAngle = 0, fPressAngle = 0;
};
