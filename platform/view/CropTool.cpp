#include "CropTool.h"

#include "ImageProc.h"
#include "LargeImage.h"
#include "Rendering.h"
#include "Resample.h"

#include <QPolygonF>
#include <QTransform>
#include <QtMath>
#include <algorithm>
#include <cmath>

void TCropTool::SetLockAspectRatio(double ratio) {
    fRatio = ratio > 0 ? ratio : -1.0;
    if (fRatio > 0 && HasFrame()) {
        const QPointF c = fFrame.center();
        const double w = fFrame.width(), h = w / fRatio;
        fFrame = QRectF(c.x() - w / 2, c.y() - h / 2, w, h);
    }
}

void TCropTool::SetFrame(const QRectF& frame, double angle) {
    fFrame = frame.normalized();
    fAngle = angle;
}

void TCropTool::Cancel() {
    fFrame = QRectF();
    fAngle = 0;
    fAction = aNone;
}

// The rectangle from a fixed corner a to the pointer b, held to the ratio when one is locked.
QRectF TCropTool::Normalised(QPointF a, QPointF b) const {
    double w = b.x() - a.x(), h = b.y() - a.y();
    if (fRatio > 0) {
        // The larger of the two sizes leads.
        if (std::abs(w) / fRatio >= std::abs(h))
            h = std::copysign(std::abs(w) / fRatio, h == 0 ? 1.0 : h);
        else
            w = std::copysign(std::abs(h) * fRatio, w == 0 ? 1.0 : w);
    }
    return QRectF(a, QSizeF(w, h)).normalized();
}

QRectF TCropTool::Clamped(QRectF r, const QRectF& bounds) const {
    if (fAngle != 0 || bounds.isEmpty())
        return r;
    // Inside the picture; with a ratio the frame shrinks about its anchor rather than distort.
    const QRectF inside = r.intersected(bounds);
    if (fRatio <= 0 || inside == r)
        return inside;
    const QSizeF fit = FitAspectRatio(inside, fRatio).size();
    const double w = fit.width(), h = fit.height();
    const double x = r.left() < bounds.left() ? bounds.left() : std::min(r.left(), bounds.right() - w);
    const double y = r.top() < bounds.top() ? bounds.top() : std::min(r.top(), bounds.bottom() - h);
    return QRectF(x, y, w, h);
}

void TCropTool::Press(QPointF picture, QPointF screen, const QRectF& bounds) {
    (void)bounds;
    fPress = picture;
    fStartFrame = fFrame;
    fStartAngle = fAngle;
    if (HasFrame()) {
        const TGripSet grips(fTransform.PictureToScreen(fFrame), fGripSize, fRotationGrip);
        fGrip = fAngle == 0 ? grips.HitTest(screen) : (grips.HitTest(screen) == gRotate ? gRotate : gNone);
        if (fGrip == gRotate) {
            fAction = aRotate;
            const QPointF c = fFrame.center();
            fPressAngle = qRadiansToDegrees(std::atan2(-(picture.y() - c.y()), picture.x() - c.x()));
            return;
        }
        if (fGrip != gNone) {
            fAction = aResize;
            return;
        }
        if (fFrame.contains(picture)) {
            fAction = aMove;
            return;
        }
    }
    fAction = aCreate;
    fAngle = 0;
    fFrame = QRectF(picture, QSizeF(0, 0));
}

void TCropTool::Move(QPointF picture, const QRectF& bounds) {
    switch (fAction) {
    case aNone: return;
    case aCreate: fFrame = Clamped(Normalised(fPress, picture), bounds); break;
    case aMove: {
        QRectF r = fStartFrame.translated(picture - fPress);
        if (fAngle == 0 && !bounds.isEmpty()) {
            r.moveLeft(std::clamp(r.left(), bounds.left(), std::max(bounds.left(), bounds.right() - r.width())));
            r.moveTop(std::clamp(r.top(), bounds.top(), std::max(bounds.top(), bounds.bottom() - r.height())));
        }
        fFrame = r;
        break;
    }
    case aResize: {
        // The corner or edge opposite the grip stays.
        const QRectF s = fStartFrame;
        const double ax = TGripSet::MovesLeft(fGrip) ? s.right() : s.left();
        const double ay = TGripSet::MovesTop(fGrip) ? s.bottom() : s.top();
        double bx = TGripSet::MovesLeft(fGrip) || TGripSet::MovesRight(fGrip) ? picture.x() : s.right();
        double by = TGripSet::MovesTop(fGrip) || TGripSet::MovesBottom(fGrip) ? picture.y() : s.bottom();
        if (fRatio > 0 && (fGrip == gTop || fGrip == gBottom))
            bx = ax + (by - ay) * fRatio * (TGripSet::MovesLeft(fGrip) ? -1 : 1);
        fFrame = Clamped(Normalised(QPointF(ax, ay), QPointF(bx, by)), bounds);
        break;
    }
    case aRotate: {
        const QPointF c = fStartFrame.center();
        const double a = qRadiansToDegrees(std::atan2(-(picture.y() - c.y()), picture.x() - c.x()));
        fAngle = fStartAngle + std::remainder(a - fPressAngle, 360.0);
        break;
    }
    }
}

bool TCropTool::Enact(TIEDocument& document) {
    if (!HasFrame() || fFrame.width() < 1 || fFrame.height() < 1)
        return false;
    TLayerStack& s = document.Stack();
    auto* picture = static_cast<TIEImageLayer*>(s.Layers(0));
    if (picture->Bitmap().isNull())
        return false;
    const TLayersState before = document.Capture();
    const QImage& bitmap = picture->Bitmap();
    const QPointF pictureOrigin(picture->PosX(), picture->PosY());

    // Picture point -> point of the cropped picture: turn by -angle about the picture's centre into
    // the canvas that holds the turned picture, then take the frame's corner off.
    const double a = qDegreesToRadians(-fAngle), ca = std::cos(a), sa = std::sin(a);
    const QPointF c(bitmap.width() / 2.0, bitmap.height() / 2.0);
    const QSize canvas = fAngle != 0 ? RotatedSize(bitmap.size(), -fAngle) : bitmap.size();
    const QPointF canvasCentre(canvas.width() / 2.0, canvas.height() / 2.0);
    auto map = [&](QPointF p) {
        const QPointF d = p - pictureOrigin - c;
        return canvasCentre + QPointF(d.x() * ca + d.y() * sa, -d.x() * sa + d.y() * ca);
    };
    const QPointF centre = map(fFrame.center());
    const QRect keep = QRectF(centre.x() - fFrame.width() / 2, centre.y() - fFrame.height() / 2, fFrame.width(),
                              fFrame.height())
                           .toAlignedRect();
    // Only the kept part of the turned picture is made (bicubic).
    QImage cropped;
    const double angle = fAngle;
    const auto work = [&] {
        cropped = angle != 0 ? RotateImage(bitmap, -angle, keep) : SharedLargeRect(bitmap, keep);
        if (angle != 0 && !bitmap.hasAlphaChannel())
            cropped = cropped.convertToFormat(QImage::Format_RGB32);
    };
    if (RunWork)
        RunWork(work);
    else
        work();
    picture->SetBitmap(cropped, picture->PixelFormat());
    picture->SetWidth(0);
    picture->SetHeight(0);
    picture->SetPos(0, 0);

    // Every annotation stays on its spot of the picture (turned with it).
    MapLayersWithPicture(s, [&](QPointF p) { return map(p) - QPointF(keep.topLeft()); }, -fAngle);
    // Annotations wholly outside the kept picture would only widen the saved picture with empty
    // margins: they go with the crop (the same undo step brings them back).
    const QRectF kept(0, 0, keep.width(), keep.height());
    for (int i = s.LayersCount() - 1; i >= 1; --i) {
        const TIELayer* l = s.Layers(i);
        if (l->IsMask())
            continue; // goes with the layer beneath it
        QRectF footprint;
        if (l->Kind() == ielkLine) {
            const auto* line = static_cast<const TIELineLayer*>(l);
            footprint = QRectF(line->LinePoint1D(), line->LinePoint2D()).normalized();
        } else if (l->Kind() == ielkPolyline) {
            footprint = QPolygonF(static_cast<const TIEPolylineLayer*>(l)->Points()).boundingRect();
        } else {
            const QRectF box(l->PosX(), l->PosY(), l->Width(), l->Height());
            QTransform turn;
            turn.translate(box.center().x(), box.center().y());
            turn.rotate(-l->Rotate());
            turn.translate(-box.center().x(), -box.center().y());
            footprint = turn.mapRect(box);
        }
        // A straight line along an edge has no area: grow it by a pixel to test it.
        if (!footprint.adjusted(-1, -1, 1, 1).intersects(kept))
            s.LayersRemove(i);
    }
    // A grid covers the picture it was drawn for: it is cut with the picture, so that the saved
    // picture has the cropped size, not the old one with margins. A grid the picture's quarter turns
    // have turned is cut too, and turned upright.
    for (int i = 1; i < s.LayersCount(); ++i) {
        auto* grid = static_cast<TIEImageLayer*>(s.Layers(i));
        if (grid->Kind() != ielkImage || grid->Tag() != TIELayer::cGridTag || grid->Bitmap().isNull() ||
            grid->Width() <= 0 || grid->Height() <= 0 || std::abs(std::remainder(grid->Rotate(), 90.0)) > 1e-9)
            continue;
        const QRectF box(grid->PosX(), grid->PosY(), grid->Width(), grid->Height());
        const QPointF c =
            box.topLeft() + QPointF(grid->RotateCenterX() * box.width(), grid->RotateCenterY() * box.height());
        QTransform turn;
        turn.translate(c.x(), c.y());
        turn.rotate(-grid->Rotate());
        turn.translate(-c.x(), -c.y());
        const QRectF footprint = turn.mapRect(box);
        const QRectF insideTurned = footprint & kept;
        if (insideTurned == footprint || insideTurned.isEmpty())
            continue;
        const QRectF inside = turn.inverted().mapRect(insideTurned) & box;
        const double kx = grid->Bitmap().width() / box.width(), ky = grid->Bitmap().height() / box.height();
        const QRect pixels = QRectF((inside.left() - box.left()) * kx, (inside.top() - box.top()) * ky,
                                    inside.width() * kx, inside.height() * ky)
                                 .toAlignedRect()
                                 .intersected(grid->Bitmap().rect());
        QImage part = SharedLargeRect(grid->Bitmap(), pixels);
        if (grid->Rotate() != 0) {
            // The turn goes into the pixels (a quarter turn moves them as they are): a turned frame
            // whose sides differ by an odd number sits half a pixel off the picture's pixels, and
            // the saved picture gained a row.
            const double by = grid->Rotate(); // counter-clockwise, as the layer shows it
            const auto turnPixels = [&] { part = RotateBitmap(part, by, false, QColor()); };
            if (RunWork)
                RunWork(turnPixels);
            else
                turnPixels();
            grid->SetRotate(0);
        }
        grid->SetBitmap(part, grid->PixelFormat());
        grid->SetPos(insideTurned.left(), insideTurned.top());
        grid->SetWidth(insideTurned.width());
        grid->SetHeight(insideTurned.height());
    }
    document.PushStep(QObject::tr("Crop"), before);
    s.Update();
    Cancel();
    return true;
}
