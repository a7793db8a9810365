#pragma once
// Processing operations on a layer's pixels, and their undoable forms on a document's current
// image layer.
#include "Colors.h"
#include "LayerTypes.h"

#include <QColor>
#include <QImage>
#include <QString>
#include <functional>
#include <utility>

class TIEDocument;

// Turned counter-clockwise by degrees: quarter turns exactly, other angles with a bicubic filter
// (or the nearest pixel without antialias) on a canvas that holds the whole picture; the new
// corners take the background colour (transparent when the picture has an alpha channel).
QImage RotateBitmap(const QImage& source, double degrees, bool antialias, QColor background);
QImage FlipBitmap(const QImage& source, TFlipDir direction);
// Each of brightness, contrast and saturation from -100 to 100; 0 leaves the pixels as they are.
QImage AdjustBrightnessContrastSaturation(const QImage& source, int brightness, int contrast, int saturation);
// A canvas of width x height with the picture placed by alignment (0 left/top, 1 centre, 2
// right/bottom), not scaled; new area in the background colour with alpha fillAlpha.
QImage ResizeCanvas(const QImage& source, int width, int height, int horizontalAlignment, int verticalAlignment,
                    int fillAlpha, QColor background);
// A soft shadow under the picture; adaptSize grows the canvas to hold it, else the size stays.
QImage AddSoftShadowBitmap(const QImage& source, int radius, int offsetX, int offsetY, bool adaptSize, QColor colour,
                           int intensity, int alphaThreshold);
// Pixels whose colour lies in the range from..to (per channel) get the alpha value.
QImage SetTransparentColors(const QImage& source, QColor from, QColor to, int alpha);

// The same as one undo step each on the current image layer (the background when the current
// layer is not an image layer). False when there is no image layer to work on.
class TImageProcessing {
public:
    // caption names the undo step (each operation's own name when empty).
    explicit TImageProcessing(TIEDocument& document, QString caption = {})
        : fDocument(document), fCaption(std::move(caption)) {}
    bool Rotate(double degrees, bool antialias, QColor background);
    bool Flip(TFlipDir direction);
    bool AdjustBrightnessContrastSaturation(int brightness, int contrast, int saturation);
    bool ImageResize(int width, int height, int horizontalAlignment, int verticalAlignment, int fillAlpha,
                     QColor background);
    bool AddSoftShadow(int radius, int offsetX, int offsetY, bool adaptSize, QColor colour, int intensity,
                       int alphaThreshold);
    bool SetTransparentColors(QColor from, QColor to, int alpha);
    bool EnableAlphaChannel();

    // Runs the pixel work of an operation and returns when it is done (a window runs it on a
    // worker and keeps repainting meanwhile); unset, the work runs right here. The document is not
    // touched until the work is done.
    std::function<void(const std::function<void()>&)> RunWork;

private:
    // turn and mirror: how the picture's content moves (the background's annotations follow it).
    template <typename F> bool Apply(const QString& description, F change, double turn = 0, TFlipDir mirror = fdNone);
    TIEDocument& fDocument;
    QString fCaption;
};
