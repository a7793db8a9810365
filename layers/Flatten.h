#pragma once
// Flattening: compositing every layer of a stack into one bitmap, without changing the stack.
#include "LayerTypes.h"

#include <QHash>
#include <QImage>
#include <QByteArray>
#include <QPoint>
#include <functional>

class TIELayer;
class TLayerStack;

// A picture as a layered file stores it: its bytes and storage code (3 JPEG, 8 PNG).
struct TStoredPicture {
    QByteArray Data;
    int Code = 8;
};

struct TMergeOptions {
    TResampleFilter MergeFilter = rfLanczos3; // layers whose bitmap size differs from their displayed size
    bool FastOutput = false;
    int ShadowAlphaThreshold = 50; // alpha below this does not cast a soft shadow
    std::function<void(int)> Progress; // percent, while layer i of n is merged
    // Picture layers whose bitmaps are left empty: their stored picture is decoded a band of rows
    // at a time as the bands are composited (unturned, at the picture's own size, without effects;
    // the background also at full opacity and at the origin).
    QHash<const TIELayer*, TStoredPicture> StreamedPictures;
};

struct TMergeResult {
    QImage Bitmap;  // ARGB32 (not premultiplied) when some pixel is not opaque, else RGB32
    QPoint Origin;  // its top-left in picture coordinates
};

// Composites every layer, bottom to top, with the layer's opacity, shadows and rotation.
TMergeResult MergeLayers(const TLayerStack& stack, const TMergeOptions& options = {});

// Flatten straight into a JPEG or a PNG, band by band, with the same pixels as MergeLayers but
// without a picture-sized canvas: the next band is composited on a worker while the last one is
// encoded. Raise EVantrelError when the picture is too large; false when the encoder failed.
bool FlattenToJpeg(const TLayerStack& stack, int quality, QByteArray& out, const TMergeOptions& options = {});
bool FlattenToPng(const TLayerStack& stack, int level, QByteArray& out, const TMergeOptions& options = {});

// The same band by band into any encoder that takes rows: encode(width, height, alpha, row) writes the
// picture, row(y) giving row y in formats.Alpha when alpha, else in formats.Opaque (Format_Invalid:
// the finished 32-bit rows as they are, RGB32 or ARGB32 not premultiplied). Alpha is asked for when
// the canvas may hold transparency; when every pixel turned out opaque, encode is called once more
// without (unless both formats are the same). Returns what encode returned.
struct TRowFormats {
    QImage::Format Opaque = QImage::Format_RGB888, Alpha = QImage::Format_RGBA8888;
    bool OverBackground = false; // a file without alpha: see OverBackground
};

// A flattened picture (straight alpha) for a file that keeps no alpha: each partly transparent
// pixel as it shows over the background colour, not its colour as if it were opaque (a fully
// transparent one carries that colour already). The same picture when every pixel is opaque.
QImage OverBackground(QImage picture, QRgb background);
using TRowEncoder = std::function<bool(int width, int height, bool alpha, const std::function<const uchar*(int y)>& row)>;
bool FlattenToRows(const TLayerStack& stack, const TRowFormats& formats, const TRowEncoder& encode,
                   const TMergeOptions& options = {});

// Soft shadow of a premultiplied bitmap: the bitmap grown by G on each axis (centred) with the
// shadow under it. Returns the grown bitmap in the format asked for (premultiplied or straight
// alpha); growth receives G.
QImage AddSoftShadowTo(const QImage& premultiplied, double radius, int offsetX, int offsetY, int intensity,
                       QRgb colour, int alphaThreshold, int& growth,
                       QImage::Format format = QImage::Format_ARGB32_Premultiplied);

// Whether a picture layer whose stored picture has this size is composited as it is stored
// (visible, unturned, at that size, its pixels not edited): it may then come from its stored rows.
bool DrawnAsStored(const TIELayer& layer, QSize stored, bool background);

// Blurs an 8-bit plane in place with three box passes (close to a Gaussian of the radius).
void BlurAlpha(std::vector<quint8>& plane, int width, int height, double radius);
