#pragma once
#include <QColor>
#include <QImage>
#include <QString>

// A stamp picture as a list thumbnail: side is the thumbnail's size in logical pixels, made at the
// screen's pixel ratio so it is sharp there; the picture keeps its proportions, centred on the
// background. Safe on any thread.
QImage ShoeboxThumbnail(const QImage& picture, QSize side, qreal pixelRatio, const QColor& background);

// Reads a shoebox file (regular files only, never waiting on one) and makes its thumbnail; a null
// picture when it cannot be read. Safe on any thread.
QImage ReadShoeboxThumbnail(const QString& path, QSize side, qreal pixelRatio, const QColor& background);
