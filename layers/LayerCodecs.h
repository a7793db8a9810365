#pragma once
// Encoders and decoders for the pixels kept inside the layered file.
#include <QByteArray>
#include <QImage>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QIODevice;

// JPEG with libjpeg-turbo: baseline, 4:2:0 (grey stays grey), no smoothing.
QByteArray EncodeJpeg(const QImage& image, int quality);
QImage DecodeJpeg(const QByteArray& data);

// A progressive JPEG can hold any number of scans, and every scan is a pass over the whole picture:
// a small file of many thousand scans keeps a decoder busy for minutes. Pictures with more scans
// than this are refused, as web browsers do (cameras and editors write at most a few dozen).
constexpr int cMaxJpegScans = 1000;
// The number of scans of a JPEG, counted up to limit + 1 (a walk over its markers).
int JpegScanCount(const char* data, qsizetype size, int limit = cMaxJpegScans);

// PNG with libpng: 8 bits a channel, ARGB32 with transparency, else RGB32; no gamma applied (as the
// picture is stored). A null image with the reason in error when it cannot be read. From a device, the
// file is read as the decoder goes, never held whole.
QImage DecodePng(const QByteArray& data, QString* error = nullptr);
QImage DecodePng(QIODevice& device, QString* error = nullptr);

// The rows of a stored picture one after another, as its whole decoder gives them, without the
// whole picture: for pictures composited a band at a time. Valid() is false when the picture cannot
// be read so (an interlaced PNG, a JPEG in a colour space of its own); a fault found in the rows
// makes ReadRow false.
class TPictureRows {
public:
    TPictureRows() = default;
    virtual ~TPictureRows() = default;
    TPictureRows(const TPictureRows&) = delete;
    TPictureRows& operator=(const TPictureRows&) = delete;
    bool Valid() const { return fValid; }
    QSize Size() const { return fSize; }
    QImage::Format Format() const { return fFormat; }
    // Asks, before the first row, for rows with alpha premultiplied; true when the reader gives
    // them so (Format() then says it).
    virtual bool Premultiply() { return false; }
    virtual bool ReadRow(uchar* into) = 0;

protected:
    bool fValid = false;
    QSize fSize;
    QImage::Format fFormat = QImage::Format_RGB32;
};

// A PNG's rows as DecodePng gives them (ARGB32 or RGB32).
class TPngRows : public TPictureRows {
public:
    explicit TPngRows(const QByteArray& data);
    ~TPngRows() override;
    bool Premultiply() override;
    bool ReadRow(uchar* into) override;

private:
    struct TState;
    TState* fState = nullptr;
};

// A JPEG's rows as DecodeJpeg gives them (RGB32, or grey).
class TJpegRows : public TPictureRows {
public:
    explicit TJpegRows(const QByteArray& data);
    ~TJpegRows() override;
    bool ReadRow(uchar* into) override;

private:
    struct TState;
    TState* fState = nullptr;
};

// The rows of a picture of a storage code (3 JPEG, 8 PNG); null for other codes.
std::unique_ptr<TPictureRows> StoredPictureRows(const QByteArray& data, int storageCode);

// PNG with libpng at a compression level, without row filters; alpha and 1/8-bit grey are kept.
QByteArray EncodePng(const QImage& image, int level);
// The same, the rows given one at a time in order (RGB888, or RGBA8888 with alpha): no whole picture.
QByteArray EncodePngRows(int width, int height, bool alpha, int level, const std::function<const uchar*(int y)>& row);
// The same written to device as it is made, afterHeader (whole chunks) right after the header chunk.
// False when the device did not take it all.
bool WritePngRows(QIODevice& device, int width, int height, bool alpha, int level, const QByteArray& afterHeader,
                  const std::function<const uchar*(int y)>& row);

// Any of the picture formats of a storage code (1 TIFF, 2 GIF, 3 JPEG, 5 BMP, 8 PNG); a null image
// when the data do not decode.
QImage DecodeStoredImage(const QByteArray& data, int storageCode);
QByteArray EncodeStoredImage(const QImage& image, int storageCode);
// The size an encoded picture declares in its header, without decoding it; empty when it says none.
// The data of the first chunk of a type (four letters) before a PNG's pixels, its length in length;
// null when there is none. pixelsReached tells whether the walk came to the pixels.
const uchar* PngChunkBeforePixels(const QByteArray& png, const char* type, quint32* length,
                                  bool* pixelsReached = nullptr);

// Whether the picture of a storage code decodes with an alpha channel, from its header alone (JPEG
// and PNG); nothing when only decoding can tell.
std::optional<bool> StoredImageAlpha(const QByteArray& data, int storageCode);
QSize StoredImageSize(const QByteArray& data, int storageCode);

// Whether every pixel is opaque (an image without alpha channel is).
bool IsOpaque(const QImage& image);
