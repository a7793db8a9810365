/*
 * Clamps zoom to 1–6400 percent, computes a fitting zoom, and sets the picture origin in the view;
 * Place reads Scale(), so set the zoom before placing.
 */
#include "ViewTransform.h"

#include <algorithm>

void TViewTransform::SetZoom(double percent) { fZoom = std::clamp(percent, 1.0, 6400.0); }

double TViewTransform::FitZoom(QSize picture, QSize view, bool stretch, bool shrink) {
    if (picture.isEmpty() || view.isEmpty())
        return 100;
    const double fit = std::min(100.0 * view.width() / picture.width(), 100.0 * view.height() / picture.height());
    if ((fit > 100 && stretch) || (fit < 100 && shrink))
        return fit;
    return 100;
}

void TViewTransform::Place(QSize picture, QSize view, QPointF scroll) {
    const double w = picture.width() * Scale(), h = picture.height() * Scale();
    // Example: width 400 at scale 1 in a 600 view gives x = 100; wider pictures clamp scroll into
    // [0, w − view width].
    const double x = w < view.width() ? (view.width() - w) / 2 : -std::clamp(scroll.x(), 0.0, w - view.width());
    const double y = h < view.height() ? (view.height() - h) / 2 : -std::clamp(scroll.y(), 0.0, h - view.height());
    fOrigin = QPointF(x, y);
}
