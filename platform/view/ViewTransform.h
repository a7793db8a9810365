#pragma once
// Zoom and scroll: picture coordinates to the view's and back. Pure, so it is tested alone.
#include <QPointF>
#include <QRectF>
#include <QSize>

class TViewTransform {
public:
    double Zoom() const { return fZoom; } // percent
    void SetZoom(double percent);
    double Scale() const { return fZoom / 100.0; }
    // Where picture (0, 0) lies in view coordinates.
    QPointF Origin() const { return fOrigin; }
    void SetOrigin(QPointF origin) { fOrigin = origin; }

    QPointF PictureToScreen(QPointF p) const { return fOrigin + p * Scale(); }
    QPointF ScreenToPicture(QPointF s) const { return (s - fOrigin) / Scale(); }
    QRectF PictureToScreen(const QRectF& r) const {
        return QRectF(PictureToScreen(r.topLeft()), r.size() * Scale());
    }

    // The zoom that fits a picture into a view: stretch enlarges small pictures, shrink reduces big
    // ones; neither leaves 100 %.
    static double FitZoom(QSize picture, QSize view, bool stretch, bool shrink);
    // Centres the picture in the view where it is smaller, else keeps the scroll position in range.
    void Place(QSize picture, QSize view, QPointF scroll);

private:
    double fZoom = 100;
    QPointF fOrigin;
};
