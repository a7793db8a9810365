#pragma once
// Layout of the text of a text layer: measuring, overflow, placement, and automatic sizing.
#include "Layers.h"

#include <QFont>
#include <QPainter>

// The font's height in the platform's logical units at 96 dots per inch (negative = pixels).
int FontHeightFromPoints(int points);
int FontPointsFromHeight(int height);

// A Qt font for a layer font drawn at a height of pixelHeight pixels.
QFont ToQFont(const TIEFont& font, int pixelHeight);

// The text size within a box (lines wrap at the box width when wrap is on, else only at line breaks).
QSize MeasureText(const QFont& font, const QString& text, int boxWidth, int boxHeight, bool wrap);

// The result of laying out a text layer in a box of width x height.
struct TTextLayoutResult {
    QString Text;       // what is drawn (after truncation, shrink or hide)
    int FontHeight = 0; // drawing font height, negative pixels
    int Inset = 0;      // border inset I
    int Padding = 0;    // padding p
    int OutlineWidth = 0;
    int NeededWidth = 0;  // Wt
    int NeededHeight = 0; // Ht
    double ExtentWidth = 0, ExtentHeight = 0; // Ew, Eh
    double Angle = 0;                          // text angle, degrees counter-clockwise
    QRectF Box;                                // the box (after aspect ratio)
    QRectF TextRect;                           // the text block's extents, text offset applied
};

// Paint-mode layout at width x height.
TTextLayoutResult LayoutTextLayer(const TIETextLayer& layer, int width, int height, bool fastOutput = false);

// Draws a text layer (box shape, then text) at width x height.
void PaintTextLayer(QPainter& painter, const TIETextLayer& layer, int width, int height, bool fastOutput);

// The size the layer needs for its text (resize mode), before the minimum of 10.
QSize TextNeededSize(const TIETextLayer& layer);

// The word-wrap width limit of the layer, or 0 for none.
int TextMaxWidthLimit(const TIETextLayer& layer);
