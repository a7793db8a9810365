#include "Codecs.h"

#include "LayerCodecs.h"
#include "PixelBudget.h"

#include <QFile>
#include <QFileInfo>
#include <libraw/libraw.h>

#include <cstring>
#include <memory>

namespace ImageCodecs {

namespace {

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

// Whether the file holds the raw data its tags promise: a file whose raw data was stripped keeps the
// tags, and the developer then makes a picture of the promised size out of nothing (black, or
// whatever memory held). Even the most compressed raw takes far more than a bit per 64 pixels.
bool RawDataMissing(LibRaw& raw, qint64 fileSize) {
    const unpacker_data_t& d = raw.get_internal_data_pointer()->unpacker_data;
    const qint64 pixels = static_cast<qint64>(raw.imgdata.sizes.raw_width) * raw.imgdata.sizes.raw_height;
    if (d.data_offset >= fileSize)
        return true;
    return d.data_size > 0 && static_cast<qint64>(d.data_size) * 8 * 64 < pixels;
}

} // namespace

QImage ReadRaw(const QString& fileName, TMetadata& meta, QString& error, QString* notice) {
    auto raw = std::make_unique<LibRaw>();
    raw->set_dataerror_handler(TakeRawMessage, nullptr);
    const auto previewOnly = [&](const QImage& image) {
        if (notice && !image.isNull())
            *notice = QStringLiteral("The raw data of \"%1\" cannot be developed: opened is the preview it holds, "
                                     "%2 x %3 pixels.")
                          .arg(fileName)
                          .arg(image.width())
                          .arg(image.height());
        return image;
    };
    int result = raw->open_file(QFile::encodeName(fileName).constData());
    if (result != LIBRAW_SUCCESS) {
        error = QString::fromUtf8(libraw_strerror(result));
        // A raw the developer does not know (a newer compression): a DNG is a TIFF, and its first
        // directory may hold a preview.
        return previewOnly(ReadWithQt(fileName, "tiff", 0, true));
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
    if (!RawDataMissing(*raw, QFileInfo(fileName).size()) && raw->unpack() == LIBRAW_SUCCESS) {
        raw->imgdata.params.use_camera_wb = 1;
        raw->imgdata.params.output_bps = 8;
        if (raw->dcraw_process() == LIBRAW_SUCCESS) {
            int err = 0;
            image = FromLibRaw(raw->dcraw_make_mem_image(&err));
        }
    }
    const bool developed = !image.isNull();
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
    return developed ? image : previewOnly(image);
}

} // namespace ImageCodecs
