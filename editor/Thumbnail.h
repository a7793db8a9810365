#pragma once
#include <QColor>
#include <QImage>
#include <QPixmap>

// A stamp picture as a list thumbnail: side is the thumbnail's size in logical pixels, made at the
// screen's pixel ratio so it is sharp there; the picture keeps its proportions, centred on the
// background.
QPixmap ShoeboxThumbnail(const QImage& picture, QSize side, qreal pixelRatio, const QColor& background);
