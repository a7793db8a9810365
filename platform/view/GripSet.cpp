#include "GripSet.h"

QRectF TGripSet::GripRect(TGrip grip) const {
    const QRectF f = fFrame;
    QPointF c;
    switch (grip) {
    case gNone: return {};
    case gTopLeft: c = f.topLeft(); break;
    case gTop: c = QPointF(f.center().x(), f.top()); break;
    case gTopRight: c = f.topRight(); break;
    case gRight: c = QPointF(f.right(), f.center().y()); break;
    case gBottomRight: c = f.bottomRight(); break;
    case gBottom: c = QPointF(f.center().x(), f.bottom()); break;
    case gBottomLeft: c = f.bottomLeft(); break;
    case gLeft: c = QPointF(f.left(), f.center().y()); break;
    case gRotate: c = QPointF(f.center().x(), f.top() - cRotationGripDistance); break;
    }
    const double h = fSize / 2.0;
    // On a frame too small to hold its grips, they would cover all of it and the layer could only
    // be resized: the grips then stand outside the frame on that axis, so its inside moves it.
    const double reach = h + cSlack;
    if (f.width() < 3 * 2 * reach) {
        if (MovesLeft(grip))
            c.rx() -= reach;
        else if (MovesRight(grip))
            c.rx() += reach;
    }
    if (f.height() < 3 * 2 * reach) {
        if (MovesTop(grip))
            c.ry() -= reach;
        else if (MovesBottom(grip))
            c.ry() += reach;
    }
    return QRectF(c.x() - h, c.y() - h, fSize, fSize);
}

TGrip TGripSet::HitTest(QPointF screen) const {
    const double slack = cSlack;
    auto hits = [&](TGrip g) { return GripRect(g).adjusted(-slack, -slack, slack, slack).contains(screen); };
    if (fRotation && hits(gRotate))
        return gRotate;
    for (TGrip g : {gTopLeft, gTopRight, gBottomRight, gBottomLeft, gTop, gRight, gBottom, gLeft})
        if (hits(g))
            return g;
    return gNone;
}
