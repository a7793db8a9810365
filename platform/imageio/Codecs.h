#pragma once
// The readers and writers of each picture format, one file each behind TImageIO, and what they share.
#include "ImageIO.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>

namespace Exiv2 {
class ExifData;
}

namespace ImageCodecs {

// Messages of the codec libraries, gathered while a picture is read so that they reach the error
// text instead of the terminal. Only the reading thread's messages are taken.
struct TCodecMessages {
    QStringList Messages;
    TCodecMessages();
    ~TCodecMessages();
    TCodecMessages(const TCodecMessages&) = delete;
    TCodecMessages& operator=(const TCodecMessages&) = delete;
    QString Text() const {
        QStringList unique = Messages;
        unique.removeDuplicates();
        unique.removeAll(QString());
        return unique.join(QStringLiteral("; ")).replace('\n', ' ');
    }

private:
    QStringList* fOuter;
    QtMessageHandler fPrevious;
};
// A message of the raw decoder (its data-error callback).
void TakeRawMessage(void* data, const char* file, int offset);
// Sets the libraries' message handlers and limits once.
void QuietLibraries();
QString TooLarge(const QString& fileName, qint64 width, qint64 height);
QString Ext(const QString& fileName);
// A decoded picture turned upright as an EXIF or TIFF orientation (1 to 8) says.
QImage Upright(QImage image, int orientation);

// Metadata (exiv2)
struct TMetadata {
    QByteArray Exif, Xmp, Iptc, Icc;
    bool HasExif = false;
    QDateTime DateTaken;
    QString Make, Model;
    int Orientation = 1; // EXIF: 1 upright, 2 to 8 mirrored and turned
};
void TakeExif(TMetadata& m, const Exiv2::ExifData& exif);
TMetadata ReadMetadata(const QString& fileName);
void TakeMetadata(TIOParams& p, const TMetadata& meta);
QByteArray WithMetadata(const QByteArray& encoded, const TIOParams& p);
// Raw camera data (a TIFF block) with the orientation reset to upright and no preview; empty when
// it cannot be read.
QByteArray UprightExif(const QByteArray& raw);

// Through the Qt image plug-ins (JPEG, BMP, GIF, TIFF).
QImage ReadWithQt(const QString& fileName, const char* format, int index, bool autoTransform, int* pages = nullptr,
                  QString* error = nullptr);
// TIFF: any page libtiff can read (16-bit, tiled, CMYK, odd compressions) as 8-bit, straight into
// the kept picture, upright when autoTransform; null with error when it cannot.
QImage ReadTiffPage(const QString& fileName, int page, bool autoTransform, QString& error);
// A TIFF written a row at a time, as the general writer writes a 32-bit picture: LZW strips of 8-bit
// RGB rows (RGBA, alpha not premultiplied, when alpha).
bool WriteTiffRows(int width, int height, bool alpha, const std::function<const uchar*(int y)>& row, QByteArray& out);
// BMP: a 24-bit file from 32-bit rows (alpha dropped), as the general writer writes one.
bool WriteBmpRows(int width, int height, const std::function<const uchar*(int y)>& row, QByteArray& out);
// ICO
QImage ReadIcon(const QString& fileName);
// HEIC
QImage ReadHeif(const QString& fileName, TMetadata& meta, QString& error);
// Its camera data, XMP packet and colour profile alone.
TMetadata ReadHeifMetadata(const QString& fileName);
// The carried camera data, XMP packet and colour profile go into the file too.
bool WriteHeif(const QImage& source, int quality, const TIOParams& p, QByteArray& out, QString& error);
// DNG
// notice: set when what was opened is not the developed picture (only a preview could be read).
QImage ReadRaw(const QString& fileName, TMetadata& meta, QString& error, QString* notice = nullptr);
// GIF
bool WriteGif(const QImage& source, QByteArray& out);
// JPEG: decoded into 32-bit pixels (8-bit grey stays grey), turned upright by orientation (1 for none).
// useGeneralReader when another reader should try (CMYK, a file that cannot be mapped).
QImage ReadJpeg(const QString& fileName, int orientation, QString& error, bool& useGeneralReader,
                QString* notice = nullptr);
void SetJfifDensity(QByteArray& jpeg, int dpiX, int dpiY);
void ReadJfifDensity(const QByteArray& jpeg, int& dpiX, int& dpiY);
// PNG
void SetPngDensity(QByteArray& png, int dpiX, int dpiY);
// The chunks (resolution, carried metadata) that SetPngDensity and WithMetadata put between the
// header and the pixels of a PNG, for a file written as it is encoded.
QByteArray PngChunksAfterHeader(bool alpha, const TIOParams& p);
void ReadPngDensity(const QByteArray& png, int& dpiX, int& dpiY);

} // namespace ImageCodecs
