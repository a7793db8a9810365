#pragma once
// The layered ".ien" file: the whole layer stack, every property and the pixels of image layers.
#include <QByteArray>
#include <QIODevice>
#include <QImage>
#include <QString>
#include <functional>
#include <vector>

class TLayerStack;
class TIEImageLayer;
class QSaveFile;

constexpr char IELayers_File_Magic[13] = {0x49, 0x4D, 0x41, 0x47, 0x45, 0x45, 0x4E,
                                          0x4C, 0x41, 0x59, 0x45, 0x52, 0x53}; // no terminator
constexpr int IELayers_File_Version = 13600;
constexpr int Minimum_IELayers_File_Version = 9010;
constexpr int IELayers_Thumbnail_Format = 9030; // JPEG thumbnails from this version on
constexpr int IERAW_VERSION = 13610;
constexpr int IEN_Native_Compressed = -1;
constexpr int IEN_Native_Uncompressed = -2;

// The I/O parameters the layered file reads and writes.
struct TIENParams {
    int IEN_Compression = 10008;  // storage code requested when saving; the header's after reading
    int IEN_SaveAsVersion = -1;   // >= 9010: write that version
    bool IEN_StoreBackground = true;
    QString IEN_Description;
    // After a read:
    int IEN_Version = 0;
    int IEN_LayerCount = 0;
    int Width = 0;
    int Height = 0;
    int ImageCount = 0;
    bool ContainsLayer0 = true;
    bool HasThumbnail = false;
    bool Aborted = false; // the last save failed
    QString ErrorText;    // why, when it failed
};

using TIENProgress = std::function<void(int percent)>;

// Writes the stack. Errors raise EVantrelError. A Thumbnail given is written as the file's
// thumbnail (with SaveThumbnail) in place of one made from the stack.
void LayersSaveToStream(const TLayerStack& stack, QIODevice& stream, int CompressionFormat, bool SelectedOnly,
                        bool ExcludeLayer0, bool ExcludeImageLayers, bool SaveThumbnail,
                        const TIENProgress& Progress = {}, int IENVersion = -1, const QString& Description = {},
                        const QImage& Thumbnail = QImage());

// A picture layer's stored picture as its header gives it: size, and whether it decodes with alpha.
using TPictureHeaders = std::function<void(const TIEImageLayer& layer, QSize size, bool alpha)>;

// Reads a layered file into the stack. False for a stream that is not a layered file (the stack
// is unchanged); errors in the records raise EVantrelError with the reader's message. With
// headersOnly, no picture is kept: each picture layer is described to it and keeps a 1 x 1
// placeholder (a look at the file, not a document to edit).
bool LayersLoadFromStream(TLayerStack& stack, QIODevice& stream, bool Append, const TIENProgress& Progress = {},
                          TIENParams* params = nullptr, const TPictureHeaders& headersOnly = {});

// The bitmap as the zlib-compressed raw block that storage code -1 keeps. A layer whose stored
// encoding is such a block (code -1) is written with it, without compressing again.
QByteArray CompressedRawBlock(const QImage& bitmap);

// Reads only the headers of a layered file (version, count, size, description, whether it holds
// layer 0) and, when asked, its thumbnail: a quick look without reading the layers. False for a
// stream that is not a layered file; a damaged header raises EVantrelError.
bool ReadIENInfo(QIODevice& stream, TIENParams& params, QImage* thumbnail = nullptr);

// Whether the stream starts like a layered file; its position is left unchanged.
bool IETryIEN(QIODevice& stream);

// The file forms: save reports failure through params.Aborted (and the return value) and never
// leaves a half-written file; load reports a bad file through the raised error.
bool SaveToFileIEN(const TLayerStack& stack, const QString& FileName, bool SelectedOnly, TIENParams& params,
                   const TIENProgress& Progress = {});
// Writes the layered file into a save file that is left uncommitted, so that a caller can replace
// several files together; false with params.ErrorText on failure (the save file is then cancelled).
bool WriteIEN(const TLayerStack& stack, QSaveFile& file, bool SelectedOnly, TIENParams& params,
              const TIENProgress& Progress = {});
bool LoadFromFileIEN(TLayerStack& stack, const QString& FileName, bool Append, TIENParams& params,
                     const TIENProgress& Progress = {});

// A layer picture a load left undecoded: its layer's bitmap stays empty until the caller gives it
// one (or composites the picture's rows as they are decoded).
struct TDeferredPicture {
    TIEImageLayer* Layer = nullptr;
    QByteArray Data; // the stored picture
    int Code = 8;    // its storage code: 3 JPEG, 8 PNG
    QSize Size;      // as its header declares
};
// LoadFromFileIEN, leaving PNG pictures of at least minPixels (held by one layer) undecoded, and
// the background's picture when it is a JPEG of that size.
bool LoadFromFileIENDeferring(TLayerStack& stack, const QString& FileName, TIENParams& params, qint64 minPixels,
                              std::vector<TDeferredPicture>& deferred);
// Gives a deferred picture's layer its decoded bitmap, as the load would have; raises EVantrelError
// when it does not decode.
void DecodeDeferred(const TDeferredPicture& picture);
// Just the header of a layered file (version, storage code, layer count, size, description), without
// its layers. False when the file cannot be read or is no layered file.
bool ReadHeaderIEN(const QString& FileName, TIENParams& params);
