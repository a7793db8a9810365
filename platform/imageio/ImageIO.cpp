#include "ImageIO.h"

#include "Errors.h"
#include "FileStamp.h"
#include "Flatten.h"
#include "LargeImage.h"
#include "LayerCodecs.h"
#include "LayerStack.h"
#include "PsdReader.h"
#include "PixelBudget.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>
#include <QtEndian>

#include <exiv2/exiv2.hpp>
#include <gif_lib.h>
#include <libheif/heif.h>
#include <libimagequant.h>
#include <libraw/libraw.h>
#include <tiffio.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>
#include <memory>

namespace {

// Messages of the codec libraries, gathered while a picture is read so that they reach the error
// text instead of the terminal. Only the reading thread's messages are taken.
thread_local QStringList* gCodecMessages = nullptr;
QtMessageHandler gOtherHandler = nullptr;

void TakeQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (gCodecMessages && type != QtFatalMsg) {
        gCodecMessages->append(message.trimmed());
        return;
    }
    if (gOtherHandler)
        gOtherHandler(type, context, message);
}

void TakeTiffMessage(const char* module, const char* format, va_list args) {
    if (!gCodecMessages)
        return;
    char text[512];
    std::vsnprintf(text, sizeof(text), format, args);
    gCodecMessages->append(QStringLiteral("%1: %2").arg(QString::fromUtf8(module ? module : "TIFF"),
                                                        QString::fromUtf8(text).trimmed()));
}

void TakeRawMessage(void* data, const char* file, int offset) {
    if (gCodecMessages)
        gCodecMessages->append(QStringLiteral("%1: data error at byte %2").arg(QString::fromUtf8(file)).arg(offset));
    (void)data;
}

struct TCodecMessages {
    QStringList Messages;
    QStringList* fOuter;
    QtMessageHandler fPrevious;
    TCodecMessages() : fOuter(std::exchange(gCodecMessages, &Messages)) {
        fPrevious = qInstallMessageHandler(TakeQtMessage);
        if (fPrevious != TakeQtMessage)
            gOtherHandler = fPrevious;
    }
    ~TCodecMessages() {
        gCodecMessages = fOuter;
        if (fPrevious != TakeQtMessage)
            qInstallMessageHandler(fPrevious);
    }
    QString Text() const {
        QStringList unique = Messages;
        unique.removeDuplicates();
        unique.removeAll(QString());
        return unique.join(QStringLiteral("; ")).replace('\n', ' ');
    }
};

void QuietLibraries() {
    static const bool done = [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        QImageReader::setAllocationLimit(static_cast<int>(PixelBudget::cPicturePixels * 4 >> 20)); // MiB
        TIFFSetErrorHandler(TakeTiffMessage);
        TIFFSetWarningHandler(TakeTiffMessage);
        return true;
    }();
    (void)done;
}

QString TooLarge(const QString& fileName, qint64 width, qint64 height) {
    return QStringLiteral("The picture is too large: %1 x %2 pixels (at most %3 megapixels): %4")
        .arg(width)
        .arg(height)
        .arg(PixelBudget::cPicturePixels / 1000000)
        .arg(fileName);
}

QString Ext(const QString& fileName) { return QFileInfo(fileName).suffix().toLower(); }

// ---------------------------------------------------------------------------------------------
// Metadata (exiv2)

struct TMetadata {
    QByteArray Exif, Xmp, Iptc, Icc;
    bool HasExif = false;
    QDateTime DateTaken;
    QString Make, Model;
};

QDateTime ParseExifDate(const std::string& text) {
    const QDateTime t = QDateTime::fromString(QString::fromStdString(text).trimmed(), "yyyy:MM:dd HH:mm:ss");
    return t.isValid() ? t : QDateTime();
}

void TakeExif(TMetadata& m, const Exiv2::ExifData& exif) {
    if (exif.empty())
        return;
    m.HasExif = true;
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
    m.Exif = QByteArray(reinterpret_cast<const char*>(blob.data()), static_cast<qsizetype>(blob.size()));
    auto text = [&](const char* key) {
        const auto it = exif.findKey(Exiv2::ExifKey(key));
        return it != exif.end() ? it->toString() : std::string();
    };
    m.DateTaken = ParseExifDate(text("Exif.Photo.DateTimeOriginal"));
    m.Make = QString::fromStdString(text("Exif.Image.Make")).trimmed();
    m.Model = QString::fromStdString(text("Exif.Image.Model")).trimmed();
}

TMetadata ReadMetadata(const QString& fileName) {
    TMetadata m;
    try {
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(fileName).toStdString());
        image->readMetadata();
        TakeExif(m, image->exifData());
        if (!image->xmpPacket().empty())
            m.Xmp = QByteArray::fromStdString(image->xmpPacket());
        if (!image->iptcData().empty()) {
            // Captions, keywords and credits of news and archive workflows.
            const Exiv2::DataBuf iptc = Exiv2::IptcParser::encode(image->iptcData());
            m.Iptc = QByteArray(reinterpret_cast<const char*>(iptc.pData_), static_cast<qsizetype>(iptc.size_));
        }
        if (image->iccProfileDefined())
            m.Icc = QByteArray(reinterpret_cast<const char*>(image->iccProfile()->pData_),
                               static_cast<qsizetype>(image->iccProfile()->size_));
    } catch (...) {
        // Malformed metadata never stops the picture from opening.
    }
    return m;
}

// The camera data and metadata of a picture as read, for the picture written later.
void TakeMetadata(TIOParams& p, const TMetadata& meta) {
    p.HasEXIF = meta.HasExif;
    p.EXIF_DateTimeOriginal2 = meta.DateTaken;
    p.EXIF_Make = meta.Make;
    p.EXIF_Model = meta.Model;
    p.ExifData = meta.Exif;
    p.XmpData = meta.Xmp;
    p.IptcData = meta.Iptc;
    p.IccProfile = meta.Icc;
}

// Puts the carried metadata into an encoded picture, the orientation reset to upright (the pixels
// were turned upright when read). Returns the data unchanged where the format cannot carry it.
QByteArray WithMetadata(const QByteArray& encoded, const TIOParams& p) {
    if (p.ExifData.isEmpty() && p.XmpData.isEmpty() && p.IptcData.isEmpty() && p.IccProfile.isEmpty())
        return encoded;
    try {
        auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(encoded.constData()),
                                               static_cast<long>(encoded.size()));
        image->readMetadata();
        if (!p.ExifData.isEmpty()) {
            Exiv2::ExifData exif;
            Exiv2::ExifParser::decode(exif, reinterpret_cast<const Exiv2::byte*>(p.ExifData.constData()),
                                      static_cast<uint32_t>(p.ExifData.size()));
            exif["Exif.Image.Orientation"] = static_cast<uint16_t>(1);
            // The embedded preview shows the old pixels: drop it.
            Exiv2::ExifThumb(exif).erase();
            image->setExifData(exif);
        }
        if (!p.XmpData.isEmpty())
            image->setXmpPacket(p.XmpData.toStdString());
        if (!p.IptcData.isEmpty()) {
            Exiv2::IptcData iptc;
            if (Exiv2::IptcParser::decode(iptc, reinterpret_cast<const Exiv2::byte*>(p.IptcData.constData()),
                                          static_cast<uint32_t>(p.IptcData.size())) == 0)
                image->setIptcData(iptc);
        }
        if (!p.IccProfile.isEmpty()) {
            Exiv2::DataBuf icc(reinterpret_cast<const Exiv2::byte*>(p.IccProfile.constData()),
                               static_cast<long>(p.IccProfile.size()));
            image->setIccProfile(icc, false);
        }
        image->writeMetadata();
        Exiv2::BasicIo& io = image->io();
        io.open();
        const long size = static_cast<long>(io.size());
        Exiv2::DataBuf buffer = io.read(size);
        io.close();
        return QByteArray(reinterpret_cast<const char*>(buffer.pData_), buffer.size_);
    } catch (...) {
        return encoded; // the picture matters more than its metadata
    }
}

// ---------------------------------------------------------------------------------------------
// Readers

QImage ReadWithQt(const QString& fileName, const char* format, int index, bool autoTransform, int* pages = nullptr,
                  QString* error = nullptr) {
    QImageReader reader(fileName, format);
    reader.setAutoTransform(autoTransform);
    reader.setDecideFormatFromContent(format == nullptr);
    if (pages)
        *pages = std::max(1, reader.imageCount());
    if (index > 0 && !reader.jumpToImage(index))
        return {};
    // The header's size against the budget before any pixel is allocated.
    if (const QSize size = reader.size(); size.isValid() && !PixelBudget::PictureFits(size.width(), size.height())) {
        if (error)
            *error = TooLarge(fileName, size.width(), size.height());
        return {};
    }
    return reader.read();
}

// Any TIFF libtiff can read (16-bit, tiled, odd compressions): the page as 8-bit RGBA.
QImage ReadTiffPage(const QString& fileName, int page) {
    TIFFSetWarningHandler(nullptr);
    TIFF* tif = TIFFOpen(QFile::encodeName(fileName).constData(), "r");
    if (!tif)
        return {};
    QImage image;
    if (TIFFSetDirectory(tif, static_cast<tdir_t>(page))) {
        uint32_t w = 0, h = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
        if (w > 0 && h > 0 && PixelBudget::PictureFits(w, h)) {
            image = QImage(static_cast<int>(w), static_cast<int>(h), QImage::Format_RGBA8888);
            if (!image.isNull() &&
                !TIFFReadRGBAImageOriented(tif, w, h, reinterpret_cast<uint32_t*>(image.bits()), ORIENTATION_TOPLEFT, 0))
                image = QImage();
        }
    }
    TIFFClose(tif);
    if (!image.isNull() && IsOpaque(image))
        image = image.convertToFormat(QImage::Format_RGB32);
    return image;
}

// The largest entry of an icon.
QImage ReadIcon(const QString& fileName) {
    QImageReader reader(fileName, "ico");
    QImage best;
    const int count = std::max(1, reader.imageCount());
    for (int i = 0; i < count; ++i) {
        if (i > 0 && !reader.jumpToImage(i))
            break;
        const QImage image = reader.read();
        if (!image.isNull() && (best.isNull() || image.width() * image.height() > best.width() * best.height() ||
                                (image.width() * image.height() == best.width() * best.height() &&
                                 image.depth() > best.depth())))
            best = image;
    }
    return best;
}

QImage ReadHeif(const QString& fileName, TMetadata& meta, QString& error) {
    heif_context* ctx = heif_context_alloc();
    std::unique_ptr<heif_context, void (*)(heif_context*)> guard(ctx, heif_context_free);
    heif_error err = heif_context_read_from_file(ctx, QFile::encodeName(fileName).constData(), nullptr);
    if (err.code != heif_error_Ok) {
        error = QString::fromUtf8(err.message);
        return {};
    }
    heif_image_handle* handle = nullptr;
    err = heif_context_get_primary_image_handle(ctx, &handle);
    if (err.code != heif_error_Ok) {
        error = QString::fromUtf8(err.message);
        return {};
    }
    std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> handleGuard(handle, heif_image_handle_release);
    if (const int w = heif_image_handle_get_width(handle), h = heif_image_handle_get_height(handle);
        !PixelBudget::PictureFits(w, h)) {
        error = TooLarge(fileName, w, h);
        return {};
    }
    const bool alpha = heif_image_handle_has_alpha_channel(handle);
    heif_image* decoded = nullptr;
    // The decoder applies the rotation and mirroring of the file.
    err = heif_decode_image(handle, &decoded, heif_colorspace_RGB,
                            alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr);
    if (err.code != heif_error_Ok) {
        error = QString::fromUtf8(err.message);
        return {};
    }
    std::unique_ptr<heif_image, void (*)(const heif_image*)> imageGuard(decoded, heif_image_release);
    int stride = 0;
    const uint8_t* data = heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
    const int w = heif_image_get_width(decoded, heif_channel_interleaved);
    const int h = heif_image_get_height(decoded, heif_channel_interleaved);
    if (!data || w <= 0 || h <= 0) {
        error = QStringLiteral("no picture in the file");
        return {};
    }
    QImage view(data, w, h, stride, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    QImage image = view.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);

    // Camera data from the Exif block (a 4-byte offset to the TIFF header comes first).
    heif_item_id id = 0;
    if (heif_image_handle_get_list_of_metadata_block_IDs(handle, "Exif", &id, 1) == 1) {
        const size_t size = heif_image_handle_get_metadata_size(handle, id);
        QByteArray block(static_cast<qsizetype>(size), '\0');
        if (size > 4 && heif_image_handle_get_metadata(handle, id, block.data()).code == heif_error_Ok) {
            const quint32 offset = qFromBigEndian<quint32>(block.constData());
            if (offset < size - 4) {
                try {
                    Exiv2::ExifData exif;
                    Exiv2::ExifParser::decode(exif, reinterpret_cast<const Exiv2::byte*>(block.constData() + 4 + offset),
                                              static_cast<uint32_t>(size - 4 - offset));
                    TakeExif(meta, exif);
                } catch (...) {
                }
            }
        }
    }
    return image;
}

QImage FromLibRaw(libraw_processed_image_t* processed) {
    if (!processed)
        return {};
    QImage image;
    if (processed->type == LIBRAW_IMAGE_JPEG) {
        image = DecodeStoredImage(QByteArray(reinterpret_cast<const char*>(processed->data),
                                             static_cast<qsizetype>(processed->data_size)),
                                  3);
    } else if (processed->type == LIBRAW_IMAGE_BITMAP && processed->colors == 3 && processed->bits == 8) {
        QImage view(processed->data, processed->width, processed->height, processed->width * 3, QImage::Format_RGB888);
        image = view.convertToFormat(QImage::Format_RGB32);
    }
    LibRaw::dcraw_clear_mem(processed);
    return image;
}

QImage ReadRaw(const QString& fileName, TMetadata& meta, QString& error) {
    auto raw = std::make_unique<LibRaw>();
    raw->set_dataerror_handler(TakeRawMessage, nullptr);
    int result = raw->open_file(QFile::encodeName(fileName).constData());
    if (result != LIBRAW_SUCCESS) {
        error = QString::fromUtf8(libraw_strerror(result));
        return {};
    }
    const libraw_image_sizes_t& sizes = raw->imgdata.sizes;
    for (const auto& [w, h] : {std::pair<qint64, qint64>{sizes.raw_width, sizes.raw_height},
                               std::pair<qint64, qint64>{sizes.width, sizes.height},
                               std::pair<qint64, qint64>{raw->imgdata.thumbnail.twidth, raw->imgdata.thumbnail.theight}})
        if (!PixelBudget::PictureFits(w, h)) {
            error = TooLarge(fileName, w, h);
            return {};
        }
    meta.Make = QString::fromUtf8(raw->imgdata.idata.make).trimmed();
    meta.Model = QString::fromUtf8(raw->imgdata.idata.model).trimmed();
    if (raw->imgdata.other.timestamp > 0)
        meta.DateTaken = QDateTime::fromSecsSinceEpoch(raw->imgdata.other.timestamp);
    QImage image;
    // The developed picture; when the raw data cannot be developed, the largest preview.
    if (raw->unpack() == LIBRAW_SUCCESS) {
        raw->imgdata.params.use_camera_wb = 1;
        raw->imgdata.params.output_bps = 8;
        if (raw->dcraw_process() == LIBRAW_SUCCESS) {
            int err = 0;
            image = FromLibRaw(raw->dcraw_make_mem_image(&err));
        }
    }
    if (image.isNull() && raw->unpack_thumb() == LIBRAW_SUCCESS) {
        int err = 0;
        image = FromLibRaw(raw->dcraw_make_mem_thumb(&err));
    }
    if (image.isNull()) {
        // A DNG is a TIFF: its first directory may hold a picture of its own.
        image = ReadWithQt(fileName, "tiff", 0, true);
    }
    if (image.isNull())
        error = QStringLiteral("the raw data cannot be developed and the file holds no preview");
    return image;
}

// ---------------------------------------------------------------------------------------------
// Writers

bool WriteGif(const QImage& source, QByteArray& out) {
    const QImage rgba = source.convertToFormat(QImage::Format_RGBA8888);
    liq_attr* attr = liq_attr_create();
    std::vector<unsigned char*> rows(static_cast<size_t>(rgba.height()));
    for (int y = 0; y < rgba.height(); ++y)
        rows[static_cast<size_t>(y)] = const_cast<unsigned char*>(rgba.constScanLine(y));
    liq_image* image = liq_image_create_rgba_rows(attr, reinterpret_cast<void**>(rows.data()), rgba.width(),
                                                  rgba.height(), 0);
    liq_result* result = nullptr;
    bool ok = image && liq_image_quantize(image, attr, &result) == LIQ_OK;
    std::vector<unsigned char> pixels(static_cast<size_t>(rgba.width()) * rgba.height());
    const liq_palette* palette = nullptr;
    if (ok) {
        liq_set_dithering_level(result, 1.0);
        ok = liq_write_remapped_image(result, image, pixels.data(), pixels.size()) == LIQ_OK;
        palette = liq_get_palette(result);
    }
    if (ok) {
        int transparent = -1;
        std::array<GifColorType, 256> colours{};
        for (unsigned i = 0; i < palette->count; ++i) {
            colours[i] = {palette->entries[i].r, palette->entries[i].g, palette->entries[i].b};
            if (palette->entries[i].a < 128 && transparent < 0)
                transparent = static_cast<int>(i);
        }
        int bits = 1;
        while ((1u << bits) < palette->count)
            ++bits;
        ColorMapObject* map = GifMakeMapObject(1 << bits, colours.data());
        int error = 0;
        GifFileType* gif = EGifOpen(&out, [](GifFileType* g, const GifByteType* data, int n) {
            static_cast<QByteArray*>(g->UserData)->append(reinterpret_cast<const char*>(data), n);
            return n;
        }, &error);
        ok = gif && map;
        if (ok) {
            EGifSetGifVersion(gif, true);
            ok = EGifPutScreenDesc(gif, rgba.width(), rgba.height(), bits, 0, map) == GIF_OK;
            if (ok && transparent >= 0) {
                const GifByteType control[4] = {0x01, 0, 0, static_cast<GifByteType>(transparent)};
                ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control) == GIF_OK;
            }
            ok = ok && EGifPutImageDesc(gif, 0, 0, rgba.width(), rgba.height(), false, nullptr) == GIF_OK;
            for (int y = 0; ok && y < rgba.height(); ++y)
                ok = EGifPutLine(gif, pixels.data() + static_cast<size_t>(y) * rgba.width(), rgba.width()) == GIF_OK;
            ok = (EGifCloseFile(gif, &error) == GIF_OK) && ok;
        }
        GifFreeMapObject(map);
    }
    if (result)
        liq_result_destroy(result);
    if (image)
        liq_image_destroy(image);
    liq_attr_destroy(attr);
    return ok;
}

heif_error HeifWrite(heif_context*, const void* data, size_t size, void* userdata) {
    static_cast<QByteArray*>(userdata)->append(static_cast<const char*>(data), static_cast<qsizetype>(size));
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

bool WriteHeif(const QImage& source, int quality, QByteArray& out, QString& error) {
    const bool alpha = !IsOpaque(source);
    const QImage rgb = source.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    heif_context* ctx = heif_context_alloc();
    std::unique_ptr<heif_context, void (*)(heif_context*)> guard(ctx, heif_context_free);
    heif_encoder* encoder = nullptr;
    heif_error err = heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder);
    if (err.code != heif_error_Ok) {
        error = QString::fromUtf8(err.message);
        return false;
    }
    heif_encoder_set_lossy_quality(encoder, quality);
    heif_image* image = nullptr;
    heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB,
                      alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &image);
    heif_image_add_plane(image, heif_channel_interleaved, rgb.width(), rgb.height(), 8);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    const int rowBytes = rgb.width() * (alpha ? 4 : 3);
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(plane + static_cast<size_t>(y) * stride, rgb.constScanLine(y), static_cast<size_t>(rowBytes));
    err = heif_context_encode_image(ctx, image, encoder, nullptr, nullptr);
    heif_image_release(image);
    heif_encoder_release(encoder);
    if (err.code != heif_error_Ok) {
        error = QString::fromUtf8(err.message);
        return false;
    }
    heif_writer writer{1, HeifWrite};
    err = heif_context_write(ctx, &writer, &out);
    if (err.code != heif_error_Ok) {
        error = QString::fromUtf8(err.message);
        return false;
    }
    return true;
}

// The resolution in the JFIF header that the JPEG encoder writes first (APP0 at offset 2).
void SetJfifDensity(QByteArray& jpeg, int dpiX, int dpiY) {
    if (dpiX <= 0 || dpiY <= 0 || dpiX > 65535 || dpiY > 65535 || jpeg.size() < 20 ||
        std::memcmp(jpeg.constData() + 2, "\xFF\xE0", 2) != 0 || std::memcmp(jpeg.constData() + 6, "JFIF\0", 5) != 0)
        return;
    auto* d = reinterpret_cast<uchar*>(jpeg.data());
    d[13] = 1; // dots per inch
    qToBigEndian<quint16>(static_cast<quint16>(dpiX), d + 14);
    qToBigEndian<quint16>(static_cast<quint16>(dpiY), d + 16);
}

void ReadJfifDensity(const QByteArray& jpeg, int& dpiX, int& dpiY) {
    if (jpeg.size() < 20 || std::memcmp(jpeg.constData() + 2, "\xFF\xE0", 2) != 0 ||
        std::memcmp(jpeg.constData() + 6, "JFIF\0", 5) != 0)
        return;
    const auto* d = reinterpret_cast<const uchar*>(jpeg.constData());
    const int x = qFromBigEndian<quint16>(d + 14), y = qFromBigEndian<quint16>(d + 16);
    if (d[13] == 1)
        dpiX = x, dpiY = y;
    else if (d[13] == 2)
        dpiX = static_cast<int>(std::lround(x * 2.54)), dpiY = static_cast<int>(std::lround(y * 2.54));
}

// A pHYs chunk after the PNG header chunk.
void SetPngDensity(QByteArray& png, int dpiX, int dpiY) {
    if (dpiX <= 0 || dpiY <= 0 || png.size() < 33)
        return;
    QByteArray chunk(4 + 4 + 9 + 4, '\0');
    auto* c = reinterpret_cast<uchar*>(chunk.data());
    qToBigEndian<quint32>(9, c);
    std::memcpy(c + 4, "pHYs", 4);
    qToBigEndian<quint32>(static_cast<quint32>(std::lround(dpiX / 0.0254)), c + 8);
    qToBigEndian<quint32>(static_cast<quint32>(std::lround(dpiY / 0.0254)), c + 12);
    c[16] = 1; // metres
    qToBigEndian<quint32>(static_cast<quint32>(crc32(0, c + 4, 13)), c + 17);
    png.insert(33, chunk); // signature 8 + IHDR 25
}

void ReadPngDensity(const QByteArray& png, int& dpiX, int& dpiY) {
    const auto* d = reinterpret_cast<const uchar*>(png.constData());
    for (qint64 at = 8; at + 8 <= png.size();) {
        const quint32 length = qFromBigEndian<quint32>(d + at);
        if (std::memcmp(d + at + 4, "IDAT", 4) == 0 || length > quint32(png.size()))
            return; // the resolution comes before the pixels
        if (std::memcmp(d + at + 4, "pHYs", 4) == 0) {
            if (length < 9 || at + 17 > png.size() || d[at + 16] != 1)
                return;
            dpiX = static_cast<int>(std::lround(qFromBigEndian<quint32>(d + at + 8) * 0.0254));
            dpiY = static_cast<int>(std::lround(qFromBigEndian<quint32>(d + at + 12) * 0.0254));
            return;
        }
        at += 12 + qint64(length);
    }
}

} // namespace

int EstimateJpegQuality(const QByteArray& jpeg) {
    static const int cLuminance[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                       14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                       18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                       49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
    const auto* d = reinterpret_cast<const uchar*>(jpeg.constData());
    const qint64 n = jpeg.size();
    if (n < 4 || d[0] != 0xFF || d[1] != 0xD8)
        return 0;
    qint64 i = 2;
    while (i + 4 <= n) {
        if (d[i] != 0xFF)
            return 0;
        const int marker = d[i + 1];
        if (marker == 0xD9 || marker == 0xDA)
            break;
        const int length = (d[i + 2] << 8) | d[i + 3];
        if (length < 2 || i + 2 + length > n)
            return 0;
        if (marker == 0xDB) {
            qint64 p = i + 4;
            const qint64 end = i + 2 + length;
            while (p < end) {
                const int pq = d[p] >> 4, tq = d[p] & 0x0F;
                const qint64 size = pq ? 128 : 64;
                if (p + 1 + size > end)
                    return 0;
                if (tq == 0) {
                    long sum = 0;
                    for (int k = 0; k < 64; ++k)
                        sum += pq ? (d[p + 1 + 2 * k] << 8 | d[p + 2 + 2 * k]) : d[p + 1 + k];
                    // The IJG quality whose table comes closest.
                    int best = 0;
                    long bestDiff = -1;
                    for (int q = 1; q <= 100; ++q) {
                        const int scale = q < 50 ? 5000 / q : 200 - 2 * q;
                        long s = 0;
                        for (int k = 0; k < 64; ++k)
                            s += std::clamp((cLuminance[k] * scale + 50) / 100, 1, 255);
                        const long diff = std::abs(s - sum);
                        if (bestDiff < 0 || diff < bestDiff)
                            bestDiff = diff, best = q;
                    }
                    return best;
                }
                p += 1 + size;
            }
        }
        i += 2 + length;
    }
    return 0;
}

TIOFileType TImageIO::FileTypeOfName(const QString& FileName) {
    const QString e = Ext(FileName);
    if (e == "jpg" || e == "jpeg" || e == "jpe" || e == "jif" || e == "jfif")
        return ioJPEG;
    if (e == "png")
        return ioPNG;
    if (e == "bmp" || e == "dib")
        return ioBMP;
    if (e == "ico")
        return ioICO;
    if (e == "gif")
        return ioGIF;
    if (e == "tif" || e == "tiff")
        return ioTIFF;
    if (e == "psd" || e == "psb")
        return ioPSD;
    if (e == "heic" || e == "heif")
        return ioHEIC;
    if (e == "dng")
        return ioDNG;
    if (e == "ien")
        return ioIEN;
    return ioUnknown;
}

TIOFileType TImageIO::FileTypeOfContent(const QByteArray& h) {
    auto starts = [&](const char* s, int at = 0) {
        return h.size() >= at + static_cast<int>(std::strlen(s)) && std::memcmp(h.constData() + at, s, std::strlen(s)) == 0;
    };
    if (starts("\xFF\xD8\xFF"))
        return ioJPEG;
    if (starts("\x89PNG"))
        return ioPNG;
    if (starts("GIF8"))
        return ioGIF;
    if (starts("BM"))
        return ioBMP;
    if (IsPsd(h))
        return ioPSD;
    if (h.size() >= 13 && std::memcmp(h.constData(), IELayers_File_Magic, 13) == 0)
        return ioIEN;
    if (starts("ftyp", 4))
        return ioHEIC;
    if (starts("II*\0") || starts("MM\0*") || starts("II+\0") || starts("MM\0+"))
        return ioTIFF;
    if (h.size() >= 4 && h[0] == 0 && h[1] == 0 && h[2] == 1 && h[3] == 0)
        return ioICO;
    return ioUnknown;
}

QStringList TImageIO::WritableExtensions() {
    return {"jpg", "jpeg", "png", "bmp", "tif", "tiff", "gif", "ico", "heic"};
}

bool TImageIO::Fail(const QString& message) {
    fLastError = message;
    return false;
}

QImage TImageIO::Read(const QString& FileName, TIOFileType type, TLayerStack* stack) {
    QuietLibraries();
    TCodecMessages codec;
    TMetadata meta;
    QString error;
    QImage image;
    switch (type) {
    case ioPNG: {
        QFile file(FileName);
        if (!file.open(QIODevice::ReadOnly)) {
            error = file.errorString();
            break;
        }
        QString why;
        image = DecodePng(file.readAll(), &why);
        if (image.isNull())
            error = QStringLiteral("The picture cannot be read: %1 (%2)").arg(FileName, why);
        else
            meta = ReadMetadata(FileName);
        break;
    }
    case ioJPEG:
    case ioBMP:
    case ioGIF:
    case ioTIFF: {
        if (type == ioJPEG) {
            QFile file(FileName);
            const uchar* bytes = file.open(QIODevice::ReadOnly) ? file.map(0, file.size()) : nullptr;
            if (bytes && JpegScanCount(reinterpret_cast<const char*>(bytes), file.size()) > cMaxJpegScans) {
                error = QStringLiteral("The picture cannot be read: %1 is a progressive JPEG of more than %2 scans.")
                            .arg(FileName)
                            .arg(cMaxJpegScans);
                break;
            }
        }
        static const char* const formats[] = {nullptr, "tiff", "gif", "jpeg", nullptr, "bmp", nullptr, nullptr, "png"};
        image = ReadWithQt(FileName, formats[type], type == ioTIFF ? Params.ImageIndex : 0,
                           Params.EnableAdjustOrientation, nullptr, &error);
        if (image.isNull() && type == ioTIFF && error.isEmpty())
            image = ReadTiffPage(FileName, Params.ImageIndex);
        if (type == ioJPEG || type == ioTIFF)
            meta = ReadMetadata(FileName);
        if (type == ioJPEG) {
            QFile file(FileName);
            if (file.open(QIODevice::ReadOnly))
                Params.JPEG_Quality = EstimateJpegQuality(file.read(1 << 20));
        }
        break;
    }
    case ioICO: image = ReadIcon(FileName); break;
    case ioHEIC: image = ReadHeif(FileName, meta, error); break;
    case ioDNG: image = ReadRaw(FileName, meta, error); break;
    case ioPSD: {
        QFile file(FileName);
        if (!file.open(QIODevice::ReadOnly)) {
            error = file.errorString();
            break;
        }
        try {
            const TPsdDocument psd = ReadPsd(file.readAll(), Params.PSD_LoadLayers && stack);
            image = psd.Composite;
            meta.Icc = psd.IccProfile;
            if (stack && Params.PSD_LoadLayers && !psd.Layers.empty()) {
                // One image layer per pixel layer, above the merged picture.
                for (const TPsdLayer& l : psd.Layers) {
                    TIELayer* layer = stack->AppendForReading(ielkImage, l.Pixels);
                    layer->SetPos(l.Rect.x(), l.Rect.y());
                    layer->SetName(l.Name);
                    layer->SetVisible(l.Visible);
                    layer->SetOpacity(l.Opacity / 255.0);
                }
                stack->SetLayersCurrent(stack->LayersCount() - 1);
                stack->MarkLayerChange();
            }
        } catch (const EVantrelError& e) {
            error = e.Message();
        }
        break;
    }
    case ioIEN:
    case ioUnknown: break;
    }
    if (image.isNull()) {
        fLastError = error.isEmpty() ? QStringLiteral("The picture cannot be read: ") + FileName : error;
        if (const QString said = codec.Text(); !said.isEmpty() && !fLastError.contains(said))
            fLastError += QStringLiteral(" (%1)").arg(said);
        fLastError.replace('\n', ' ');
        return {};
    }
    Params.DpiX = image.dotsPerMeterX() > 0 ? static_cast<int>(std::lround(image.dotsPerMeterX() * 0.0254)) : 0;
    Params.DpiY = image.dotsPerMeterY() > 0 ? static_cast<int>(std::lround(image.dotsPerMeterY() * 0.0254)) : 0;
    TakeMetadata(Params, meta);
    if (image.format() == QImage::Format_Indexed8 || image.format() == QImage::Format_Mono ||
        image.format() == QImage::Format_MonoLSB || image.depth() > 32 || image.format() == QImage::Format_RGB888 ||
        image.format() == QImage::Format_Grayscale16)
        image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.format() == QImage::Format_ARGB32_Premultiplied || image.format() == QImage::Format_RGBA8888)
        image = image.convertToFormat(QImage::Format_ARGB32);
    // An alpha channel that is opaque everywhere is no alpha channel.
    if (image.hasAlphaChannel() && IsOpaque(image))
        image = image.convertToFormat(QImage::Format_RGB32);
    return image;
}

QImage TImageIO::ReadChecked(const QString& FileName, TIOFileType& type, TLayerStack* stack, bool contentCheck) {
    QImage image = Read(FileName, type, stack);
    if (image.isNull() && contentCheck) {
        // The extension lied: try what the content says.
        QFile file(FileName);
        if (file.open(QIODevice::ReadOnly)) {
            const TIOFileType byContent = FileTypeOfContent(file.read(64));
            if (byContent != type && byContent != ioUnknown) {
                type = byContent;
                image = Read(FileName, type, stack);
            }
        }
    }
    return image;
}

QImage TImageIO::ReadPicture(const QString& FileName, bool contentCheck) {
    TIOFileType type = FileTypeOfName(FileName);
    const QImage image = ReadChecked(FileName, type, nullptr, contentCheck);
    if (!image.isNull())
        Params.FileType = type;
    return image;
}

bool TImageIO::LoadFromFile(TLayerStack& stack, const QString& FileName, bool contentCheck) {
    fLastError.clear();
    if (!QFileInfo(FileName).isFile())
        return Fail(QStringLiteral("The file does not exist: ") + FileName);
    TIOFileType type = FileTypeOfName(FileName);
    if (type == ioUnknown && contentCheck) {
        QFile file(FileName);
        if (file.open(QIODevice::ReadOnly))
            type = FileTypeOfContent(file.read(64));
    }
    if (type == ioIEN) {
        try {
            if (!LoadFromFileIEN(stack, FileName, false, Params))
                return Fail(QStringLiteral("Not a layered file: ") + FileName);
        } catch (const EVantrelError& e) {
            return Fail(e.Message());
        }
        Params.FileType = ioIEN;
        Params.FileName = FileName;
        return true;
    }
    // The picture goes into the current image layer (the background when the current one is not).
    TIELayer* current = stack.Layers(stack.LayersCurrent());
    auto* target = static_cast<TIEImageLayer*>(current && current->Kind() == ielkImage ? current : stack.Layers(0));
    const int targetIndex = target->GetLayerIndex();
    const QImage image = ReadChecked(FileName, type, &stack, contentCheck);
    if (image.isNull())
        return false;
    target = static_cast<TIEImageLayer*>(stack.Layers(targetIndex));
    target->SetBitmap(image, image.hasAlphaChannel() ? ie32RGB : ie24RGB);
    target->SetWidth(0);
    target->SetHeight(0);
    target->SetBitmapModified(false);
    Params.FileType = type;
    Params.FileName = FileName;
    Params.Width = image.width();
    Params.Height = image.height();
    Params.ImageCount = 1;
    return true;
}

int TImageIO::LoadFromFileTIFF(TLayerStack& stack, const QString& FileName) {
    int pages = 0;
    QuietLibraries();
    const QImage image = ReadWithQt(FileName, "tiff", Params.ImageIndex, Params.EnableAdjustOrientation, &pages);
    if (image.isNull()) {
        fLastError = QStringLiteral("The picture cannot be read: ") + FileName;
        return 0;
    }
    auto* target = static_cast<TIEImageLayer*>(stack.Layers(0));
    target->SetBitmap(image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32));
    target->SetBitmapModified(false);
    Params.FileType = ioTIFF;
    Params.FileName = FileName;
    Params.Width = image.width();
    Params.Height = image.height();
    Params.ImageCount = pages;
    return pages;
}

bool TImageIO::SaveToFile(const QImage& image, const QString& FileName) {
    QByteArray data;
    return Encode(image, FileName, data) && WriteWhole(FileName, data);
}

bool TImageIO::WriteWhole(const QString& FileName, const QByteArray& data) {
    QSaveFile file(FileName);
    if (!file.open(QIODevice::WriteOnly))
        return Fail(QStringLiteral("Cannot create file \"%1\". %2").arg(FileName, file.errorString()));
    if (file.write(data) != data.size() || !file.commit()) {
        const QString why = file.errorString();
        file.cancelWriting();
        return Fail(QStringLiteral("Could not write \"%1\". %2").arg(FileName, why));
    }
    return true;
}

bool TImageIO::Encode(const QImage& image, const QString& FileName, QByteArray& data) {
    QuietLibraries();
    fLastError.clear();
    data.clear();
    const TIOFileType type = FileTypeOfName(FileName);
    if (type == ioPSD || type == ioDNG)
        return Fail(QStringLiteral("This program cannot write %1 files: ").arg(Ext(FileName).toUpper()) + FileName);
    if (!WritableExtensions().contains(Ext(FileName)))
        return Fail(QStringLiteral("Unsupported file format: ") + FileName);
    if (image.isNull())
        return Fail(QStringLiteral("There is no picture to write."));
    QString error;
    switch (type) {
    case ioJPEG: {
        if (image.width() > 65500 || image.height() > 65500)
            return Fail(QStringLiteral("The picture is %1 x %2 pixels; a JPEG file holds at most 65500 pixels a "
                                       "side. Save it as PNG or TIFF instead: %3")
                            .arg(image.width())
                            .arg(image.height())
                            .arg(FileName));
        const int quality = Params.JPEG_Quality > 0 ? Params.JPEG_Quality : 80;
        data = EncodeJpeg(image.hasAlphaChannel() ? image.convertToFormat(QImage::Format_RGB32) : image, quality);
        SetJfifDensity(data, Params.DpiX, Params.DpiY);
        data = WithMetadata(data, Params);
        break;
    }
    case ioPNG:
        data = EncodePng(image, 6);
        SetPngDensity(data, Params.DpiX, Params.DpiY);
        data = WithMetadata(data, Params);
        break;
    case ioGIF:
        if (!WriteGif(image, data))
            data.clear();
        break;
    case ioHEIC:
        if (!WriteHeif(image, Params.JPEG_Quality > 0 ? Params.JPEG_Quality : 80, data, error))
            data.clear();
        break;
    case ioBMP:
    case ioTIFF:
    case ioICO: {
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, type == ioBMP ? "bmp" : type == ioTIFF ? "tiff" : "ico");
        if (type == ioTIFF)
            writer.setCompression(1); // LZW
        const QImage out = type == ioBMP && !image.hasAlphaChannel() ? image.convertToFormat(QImage::Format_RGB888) : image;
        if (!writer.write(out)) {
            error = writer.errorString();
            data.clear();
        } else if (type == ioTIFF) {
            data = WithMetadata(data, Params);
        }
        break;
    }
    case ioUnknown:
    case ioPSD:
    case ioDNG:
    case ioIEN: break;
    }
    if (data.isEmpty())
        return Fail(QStringLiteral("The picture could not be encoded for %1%2").arg(FileName, error.isEmpty() ? "" : ": " + error));
    return true;
}

bool TImageIO::SaveDocument(TLayerStack& stack, const QString& Picture, const QString& Layers, TIENParams& params,
                            const TIENProgress& Progress, TDocumentStamps* Written) {
    fLastError.clear();
    QByteArray picture;
    if (!Picture.isEmpty() && !EncodeMerged(stack, Picture, picture))
        return false;
    // The picture is made first, with the time it keeps: its size, that time and its hash go into
    // the layered file, so that an open can tell whether the picture beside it is this one.
    QSaveFile pictureFile(Picture);
    TFileStamp written;
    if (!Picture.isEmpty()) {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        written = TFileStamp::OfData(Picture, picture, now);
        if (!pictureFile.open(QIODevice::WriteOnly) || pictureFile.write(picture) != picture.size() ||
            !pictureFile.flush() || !pictureFile.setFileTime(now, QFileDevice::FileModificationTime)) {
            const QString why = pictureFile.errorString();
            pictureFile.cancelWriting();
            return Fail(QStringLiteral("The picture could not be written: \"%1\". %2").arg(Picture, why));
        }
        params.IEN_Description = written.Record();
    }
    QSaveFile layers(Layers);
    if (!WriteIEN(stack, layers, false, params, Progress)) {
        pictureFile.cancelWriting();
        return Fail(QStringLiteral("The layered file could not be written: ") + params.ErrorText);
    }
    // Both are complete. The layered file goes first: it is the document that stays editable, and it
    // holds the picture too, so whatever stops the save after it leaves the newest work editable.
    if (!layers.commit()) {
        pictureFile.cancelWriting();
        params.Aborted = true;
        return Fail(QStringLiteral("The layered file could not be written: \"%1\". %2")
                        .arg(Layers, layers.errorString()));
    }
    if (BetweenReplacementsHook)
        BetweenReplacementsHook();
    const bool pictureReplaced = Picture.isEmpty() || pictureFile.commit();
    if (Written) {
        Written->Layers = TFileStamp::Of(Layers);
        Written->Picture = pictureReplaced ? written : TFileStamp::Of(Picture); // the old one when it failed
    }
    if (!pictureReplaced)
        return Fail(QStringLiteral("The picture could not be written: \"%1\". %2\nThe layered file \"%3\" holds "
                                   "the new version; the next save writes the picture again.")
                        .arg(Picture, pictureFile.errorString(), Layers));
    return true;
}

bool TImageIO::ReadParams(const QString& FileName) {
    QuietLibraries();
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        return Fail(QStringLiteral("Cannot open file \"%1\". %2").arg(FileName, file.errorString()));
    const QByteArray head = file.read(1 << 20);
    file.close();
    TIOFileType type = FileTypeOfName(FileName);
    if (const TIOFileType byContent = FileTypeOfContent(head); byContent != ioUnknown)
        type = byContent;
    TakeMetadata(Params, ReadMetadata(FileName));
    Params.JPEG_Quality = type == ioJPEG ? EstimateJpegQuality(head) : 0;
    Params.DpiX = Params.DpiY = 0;
    if (type == ioJPEG)
        ReadJfifDensity(head, Params.DpiX, Params.DpiY);
    else if (type == ioPNG)
        ReadPngDensity(head, Params.DpiX, Params.DpiY);
    Params.FileType = type;
    Params.FileName = FileName;
    return true;
}

bool TImageIO::Merge(TLayerStack& stack, QImage& bitmap, bool FastOutput) {
    try {
        if (stack.LayersSaveMergedTo(bitmap, FastOutput))
            return true;
    } catch (const EVantrelError& e) {
        return Fail(e.Message()); // a canvas beyond the pixel budget says so
    }
    return Fail(QStringLiteral("The layers could not be merged."));
}

bool TImageIO::LayersSaveMergedTo(TLayerStack& stack, const QString& FileName, bool FastOutput) {
    QByteArray data;
    return EncodeMerged(stack, FileName, data, FastOutput) && WriteWhole(FileName, data);
}

bool TImageIO::EncodeMerged(TLayerStack& stack, const QString& FileName, QByteArray& data, bool FastOutput) {
    fLastError.clear();
    if (FileTypeOfName(FileName) == ioJPEG) {
        // The usual photo is flattened straight into the JPEG, band by band: no picture-sized copy.
        stack.Update();
        TMergeOptions options;
        options.MergeFilter = stack.LayersMergeFilter();
        options.FastOutput = FastOutput;
        bool streamed = false;
        try {
            streamed = FlattenToJpeg(stack, Params.JPEG_Quality > 0 ? Params.JPEG_Quality : 80, data, options);
        } catch (const EVantrelError& e) {
            return Fail(e.Message());
        }
        if (streamed) {
            SetJfifDensity(data, Params.DpiX, Params.DpiY);
            data = WithMetadata(data, Params);
            return true;
        }
    }
    QImage bitmap;
    return Merge(stack, bitmap, FastOutput) && Encode(bitmap, FileName, data);
}
