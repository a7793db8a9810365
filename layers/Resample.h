#pragma once
// Resampling and rotation of premultiplied ARGB bitmaps with pixman's filters.
#include "LayerTypes.h"

#include <QImage>

// The bitmap scaled to width x height with the filter (premultiplied ARGB in and out).
QImage ResampleImage(const QImage& source, int width, int height, TResampleFilter filter);

// The bitmap turned by degrees counter-clockwise on screen with a bicubic filter; the result is the
// bounding box of the turned bitmap (RotatedSize), transparent outside it. With a region, only
// that part of the bounding box is made.
QImage RotateImage(const QImage& source, double degrees, const QRect& region = QRect());
QSize RotatedSize(QSize size, double degrees);
