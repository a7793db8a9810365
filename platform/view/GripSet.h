#pragma once
// The grips around a selected layer and what a point on the screen hits. Pure geometry.
#include <QPointF>
#include <QRectF>

enum TGrip : int {
    gNone = 0,
    gTopLeft,
    gTop,
    gTopRight,
    gRight,
    gBottomRight,
    gBottom,
    gBottomLeft,
    gLeft,
    gRotate, // above the top edge
};

class TGripSet {
public:
    // frame: the layer's rectangle on the screen; size: the grip size in screen pixels.
    TGripSet(const QRectF& frame, int size, bool rotationGrip) : fFrame(frame), fSize(size), fRotation(rotationGrip) {}

    QRectF GripRect(TGrip grip) const;
    // The grip under a point, the rotation grip first, then corners, then edges.
    TGrip HitTest(QPointF screen) const;
    // Whether the grip moves the left, top, right or bottom edge.
    static bool MovesLeft(TGrip g) { return g == gTopLeft || g == gLeft || g == gBottomLeft; }
    static bool MovesRight(TGrip g) { return g == gTopRight || g == gRight || g == gBottomRight; }
    static bool MovesTop(TGrip g) { return g == gTopLeft || g == gTop || g == gTopRight; }
    static bool MovesBottom(TGrip g) { return g == gBottomLeft || g == gBottom || g == gBottomRight; }

    static constexpr int cRotationGripDistance = 20; // screen pixels above the frame
    static constexpr double cSlack = 2; // around each grip, so that small grips are easy to take

private:
    QRectF fFrame;
    int fSize;
    bool fRotation;
};
