#pragma once
// Pictures made smaller for the screen (the view at its zoom, the layer list's thumbnails).
#include <QImage>

// The picture at the given size for display. Going down by two or more, whole blocks of pixels are
// averaged first, on every core, so a 24-megapixel picture is not smoothed pixel by pixel on the
// window's thread; the rest is Qt's smooth scaling. Transparent pictures come back premultiplied.
QImage ScaledForDisplay(const QImage& source, QSize size);
