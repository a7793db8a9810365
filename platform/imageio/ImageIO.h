#pragma once
// Reading and writing pictures by format, with the parameters of the picture as read (quality,
// camera data, metadata) carried to the file written.
#include "Flatten.h"
#include "LayeredFile.h"

#include <QByteArray>
#include <QHash>
#include <QDateTime>
#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>

class TLayerStack;
struct TDocumentStamps;

// File types as the layered file numbers them (1 TIFF, 2 GIF, 3 JPEG, 5 BMP, 8 PNG) and ours.
enum TIOFileType : int {
    ioUnknown = 0,
    ioTIFF = 1,
    ioGIF = 2,
    ioJPEG = 3,
    ioBMP = 5,
    ioPNG = 8,
    ioICO = 20,
    ioPSD = 30,
    ioHEIC = 40,
    ioDNG = 50,
    ioIEN = 100,
};

struct TIOParams : TIENParams {
    bool PSD_LoadLayers = false;
    int ImageIndex = 0;    // page of a multi-page file (TIFF, GIF, ICO)
    int TIFF_SubIndex = 0; // sub-image of a TIFF page (not used by the editor)
    bool EnableAdjustOrientation = true;
    TIOFileType FileType = ioUnknown;
    QString FileName;
    int JPEG_Quality = 0; // of the picture as read; 0 when unknown
    // Camera data of the picture as read.
    bool HasEXIF = false;
    QDateTime EXIF_DateTimeOriginal2;
    QString EXIF_Make, EXIF_Model;
    // Metadata carried to the written file.
    QByteArray ExifData, XmpData, IptcData, IccProfile;
    int DpiX = 0, DpiY = 0; // resolution of the picture as read; 0 when it gives none
};

class TImageIO {
public:
    TIOParams Params;
    // Picture layers left undecoded (their stored pictures by layer): a flatten into JPEG, PNG, TIFF
    // or BMP composites their rows as they are decoded; other formats cannot take them.
    QHash<const TIELayer*, TStoredPicture> StreamedPictures;

    // Reads a picture into the current layer of the stack (with PSD_LoadLayers, the PSD's layers
    // are added on top). The extension decides; when that fails and contentCheck is on, the
    // content does. False with LastError() set when the file cannot be read.
    bool LoadFromFile(TLayerStack& stack, const QString& FileName, bool contentCheck = true);
    // The page Params.ImageIndex of a TIFF into the current layer; the number of pages, 0 on failure.
    int LoadFromFileTIFF(TLayerStack& stack, const QString& FileName);
    // The parameters of a picture (camera data, metadata, resolution, JPEG quality) without
    // decoding its pixels: for a document opened from its layered file, whose picture is then
    // written with them. False when the file cannot be opened.
    bool ReadParams(const QString& FileName);
    // Just the picture (for the shoebox and tools).
    QImage ReadPicture(const QString& FileName, bool contentCheck = true);

    // Writes a picture in the format of the file name's extension through a temporary file that
    // replaces the target only when complete. False with LastError() set on failure; the old file
    // is then untouched. Sources that cannot be written back (PSD, PSB, DNG) are refused.
    bool SaveToFile(const QImage& image, const QString& FileName);

    // The encoded file SaveToFile would write, without writing it.
    bool Encode(const QImage& image, const QString& FileName, QByteArray& data);

    // Flattens the stack and writes it with SaveToFile.
    bool LayersSaveMergedTo(TLayerStack& stack, const QString& FileName, bool FastOutput = false);

    // Saves a document as its two files, the flattened picture (none when Picture is empty) and
    // the layered file: both are made completely first, and the old files are replaced only when
    // both are ready, the layered file first. The layered file records the picture written (its
    // size, modification time and content hash) in its description. False with LastError() naming
    // the file that failed. Written receives the stamps of the files as they are on disk afterwards
    // (left as given when nothing was replaced).
    bool SaveDocument(TLayerStack& stack, const QString& Picture, const QString& Layers, TIENParams& params,
                      const TIENProgress& Progress = {}, TDocumentStamps* Written = nullptr);

    QString LastError() const { return fLastError; }
    // What the user should know of the last picture read though it was read: empty when it is the
    // whole picture the file holds.
    QString LastNotice() const { return fLastNotice; }

    // Runs between the replacement of the first and the second file of SaveDocument. Only tests
    // set it: to look at the folder at that moment, or to stop a saving process there.
    static inline std::function<void()> BetweenReplacementsHook;

    static TIOFileType FileTypeOfName(const QString& FileName);
    // How many pictures a file holds (the pages of a TIFF, the frames of a GIF, the sizes of an
    // icon); 1 for every other file.
    static int ImagesIn(const QString& FileName);
    static TIOFileType FileTypeOfContent(const QByteArray& head);
    // The extensions that can be written.
    static QStringList WritableExtensions();

private:
    QImage Read(const QString& FileName, TIOFileType type, TLayerStack* stack);
    QImage ReadChecked(const QString& FileName, TIOFileType& type, TLayerStack* stack, bool contentCheck);
    bool Fail(const QString& message);
    bool Merge(TLayerStack& stack, QImage& bitmap, bool FastOutput);
    // Writes a whole file through a temporary file that replaces the target only when complete.
    bool WriteWhole(const QString& FileName, const QByteArray& data);
    // The flattened stack encoded for the file name's format (without writing it).
    bool EncodeMerged(TLayerStack& stack, const QString& FileName, QByteArray& data, bool FastOutput = false);
    // Runs a band-by-band flatten with the stack's merge options; a picture too large or memory
    // running out become LastError().
    bool FlattenStreamed(TLayerStack& stack, const QString& FileName, bool FastOutput,
                         const std::function<bool(const TMergeOptions&)>& flatten);
    // The flattened stack as a PNG written to the file as it is encoded.
    bool WriteMergedPng(TLayerStack& stack, const QString& FileName, bool FastOutput);
    QString fLastError;
    QString fLastNotice;
};

// The quality a JPEG was written with, estimated from its luminance quantisation table; 0 if none.
int EstimateJpegQuality(const QByteArray& jpeg);
