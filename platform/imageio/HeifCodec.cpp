#include "Codecs.h"

#include "LayerCodecs.h"
#include "PixelBudget.h"

#include <QFile>
#include <QtEndian>
#include <exiv2/exiv2.hpp>
#include <libheif/heif.h>

#include <cstring>
#include <memory>

namespace ImageCodecs {

namespace {

heif_error HeifWrite(heif_context*, const void* data, size_t size, void* userdata) {
    static_cast<QByteArray*>(userdata)->append(static_cast<const char*>(data), static_cast<qsizetype>(size));
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

} // namespace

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

} // namespace ImageCodecs
