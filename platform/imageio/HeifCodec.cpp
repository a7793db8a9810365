/*
 * Reads HEIF pictures and their metadata through libheif and writes HEVC-coded HEIF files.
 * ReadHeif checks the size against the pixel budget first; for a picture without alpha and with
 * 8-bit samples it parses the file's boxes itself to learn the declared chroma format, asks the
 * decoder for planes in that format and converts them with ConvertYCbCr, and otherwise, or when
 * that conversion gives a null picture, lets the library convert to interleaved RGB or RGBA.
 * TakeHeifMetadata then fills in the camera data, colour profile and XMP packet. WriteHeif encodes
 * an 8-bit copy with the profile, then adds Exif and XMP without letting them stop the write.
 */
#include "Codecs.h"

#include "LayerCodecs.h"
#include "PixelBudget.h"

#include <QFile>
#include <QtEndian>
#include <exiv2/exiv2.hpp>
#include <libheif/heif.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>

namespace ImageCodecs {

namespace {

// Appends each chunk to the QByteArray passed as userdata and always reports success.
heif_error HeifWrite(heif_context*, const void* data, size_t size, void* userdata) {
    static_cast<QByteArray*>(userdata)->append(static_cast<const char*>(data), static_cast<qsizetype>(size));
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// The decoder's own planes (Y, Cb, Cr at any subsampling, or grey) made into 32-bit RGB; a null
// picture for anything else. Chroma is taken from the nearest sample, as the library does.
QImage ConvertYCbCr(const heif_image* decoded, const heif_color_profile_nclx* nclx) {
    const heif_colorspace space = heif_image_get_colorspace(decoded);
    const heif_chroma chroma = heif_image_get_chroma_format(decoded);
    const int w = heif_image_get_width(decoded, heif_channel_Y);
    const int h = heif_image_get_height(decoded, heif_channel_Y);
    int yStride = 0;
    const uint8_t* yPlane = heif_image_get_plane_readonly(decoded, heif_channel_Y, &yStride);
    // Only 8-bit luma is converted here; a null result makes ReadHeif fall back to the library's
    // own conversion.
    if (!yPlane || w <= 0 || h <= 0 || heif_image_get_bits_per_pixel_range(decoded, heif_channel_Y) != 8)
        return {};
    // The decoded planes' size is checked against the budget in its own right.
    if (!PixelBudget::PictureFits(w, h))
        return {};
    QImage image(w, h, QImage::Format_RGB32);
    // A picture within budget that still cannot be allocated counts as out of memory, not as a
    // format this code cannot convert.
    if (image.isNull())
        throw std::bad_alloc();
    if (space == heif_colorspace_monochrome) {
        for (int y = 0; y < h; ++y) {
            const uint8_t* in = yPlane + static_cast<size_t>(y) * yStride;
            auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < w; ++x)
                out[x] = 0xff000000u | (in[x] * 0x010101u);
        }
        return image;
    }
    if (space != heif_colorspace_YCbCr)
        return {};
    int sx = 0, sy = 0; // the chroma planes' subsampling, as shifts
    switch (chroma) {
    case heif_chroma_420: sx = sy = 1; break;
    case heif_chroma_422: sx = 1; break;
    case heif_chroma_444: break;
    default: return {};
    }
    int cbStride = 0, crStride = 0;
    const uint8_t* cbPlane = heif_image_get_plane_readonly(decoded, heif_channel_Cb, &cbStride);
    const uint8_t* crPlane = heif_image_get_plane_readonly(decoded, heif_channel_Cr, &crStride);
    // Each chroma plane must cover the picture rounded up: for a width of 5 at 4:2:0, (5 + 1) >> 1
    // = 3 samples per row.
    if (!cbPlane || !crPlane || heif_image_get_bits_per_pixel_range(decoded, heif_channel_Cb) != 8 ||
        heif_image_get_bits_per_pixel_range(decoded, heif_channel_Cr) != 8 ||
        heif_image_get_width(decoded, heif_channel_Cb) < (w + sx) >> sx ||
        heif_image_get_height(decoded, heif_channel_Cb) < (h + sy) >> sy ||
        heif_image_get_width(decoded, heif_channel_Cr) < (w + sx) >> sx ||
        heif_image_get_height(decoded, heif_channel_Cr) < (h + sy) >> sy)
        return {};
    // The matrix the file names; without one, the library's default (BT.601, full range).
    double kr = 0.299, kb = 0.114;
    bool fullRange = true;
    // A profile decides the range and the matrix; without one the BT.601 full-range values above
    // stand.
    if (nclx) {
        fullRange = nclx->full_range_flag != 0;
        switch (nclx->matrix_coefficients) {
        case heif_matrix_coefficients_ITU_R_BT_709_5: kr = 0.2126; kb = 0.0722; break;
        case heif_matrix_coefficients_ITU_R_BT_470_6_System_B_G:
        case heif_matrix_coefficients_ITU_R_BT_601_6:
        case heif_matrix_coefficients_unspecified: break;
        case heif_matrix_coefficients_SMPTE_240M: kr = 0.212; kb = 0.087; break;
        case heif_matrix_coefficients_ITU_R_BT_2020_2_non_constant_luminance: kr = 0.2627; kb = 0.0593; break;
        case heif_matrix_coefficients_US_FCC_T47: kr = 0.30; kb = 0.11; break;
        default: return {}; // RGB stored as is, derived matrices: the library's conversion
        }
    }
    // The green weight follows from the other two, e.g. 1 - 0.299 - 0.114 = 0.587 for BT.601.
    const double kg = 1.0 - kr - kb;
    // Tables in 1/256ths, so a pixel costs a few additions.
    const double yScale = fullRange ? 1.0 : 255.0 / 219.0, cScale = fullRange ? 1.0 : 255.0 / 224.0;
    std::array<int, 256> yT{}, rCr{}, gCb{}, gCr{}, bCb{};
    for (int v = 0; v < 256; ++v) {
        const double c = (v - 128) * cScale;
        // The added 128 is half of 256, so the shift by 8 in clip rounds every sum to the nearest
        // byte instead of down.
        yT[v] = static_cast<int>(std::lround((fullRange ? v : v - 16) * yScale * 256 + 128));
        // Red is Y + 2(1 - kr)Cr: for BT.601 full range and Cr = 255, 1.402 x 127 x 256 gives
        // about 45582, some 178 in byte units.
        rCr[v] = static_cast<int>(std::lround(2 * (1 - kr) * c * 256));
        bCb[v] = static_cast<int>(std::lround(2 * (1 - kb) * c * 256));
        // Green takes away a share of each chroma term, scaled by kb(1 - kb)/kg and kr(1 - kr)/kg.
        gCb[v] = static_cast<int>(std::lround(-2 * kb * (1 - kb) / kg * c * 256));
        gCr[v] = static_cast<int>(std::lround(-2 * kr * (1 - kr) / kg * c * 256));
    }
    // Turns the 1/256ths back into a byte and clamps to 0..255, since YCbCr values outside the RGB
    // cube overshoot.
    const auto clip = [](int v) { return static_cast<quint32>(std::clamp(v >> 8, 0, 255)); };
    for (int y = 0; y < h; ++y) {
        const uint8_t* yr = yPlane + static_cast<size_t>(y) * yStride;
        // The chroma row and column come from shifting the luma position, the nearest sample: at
        // 4:2:0, luma pixel (5, 3) reads chroma sample (2, 1).
        const uint8_t* cbr = cbPlane + static_cast<size_t>(y >> sy) * cbStride;
        const uint8_t* crr = crPlane + static_cast<size_t>(y >> sy) * crStride;
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int l = yT[yr[x]], cb = cbr[x >> sx], cr = crr[x >> sx];
            out[x] = 0xff000000u | clip(l + rCr[cr]) << 16 | clip(l + gCb[cb] + gCr[cr]) << 8 | clip(l + bCb[cb]);
        }
    }
    return image;
}

// A box's header at data (available bytes of it readable), in a container with toEnd bytes left
// from there: a 32-bit size (1: a 64-bit size follows, 0: to the container's end) and a four-letter
// type. False when it does not fit.
bool ReadBoxHeader(const char* data, qint64 available, qint64 toEnd, QByteArray& type, qint64& header, qint64& size) {
    // The 8-byte basic header must be readable; a 64-bit size needs the next 8 bytes as well.
    if (available < 8)
        return false;
    size = qFromBigEndian<quint32>(data);
    header = 8;
    if (size == 1) {
        if (available < 16)
            return false;
        size = static_cast<qint64>(qFromBigEndian<quint64>(data + 8));
        header = 16;
    } else if (size == 0) {
        size = toEnd;
    }
    type = QByteArray(data + 4, 4);
    // A box must at least hold its own header and not run past the container, so a declared size
    // of 4 fails.
    return size >= header && size <= toEnd;
}

// The chroma format every HEVC configuration in the file declares (0 grey, 1 for 4:2:0, 2 for 4:2:2,
// 3 for 4:4:4), or -1 when they differ or cannot be read. The library converts to 4:4:4 unless told
// the format, and it does not tell it.
int DeclaredChromaFormat(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    struct TBox {
        QByteArray Type;
        qint64 Begin = 0, End = 0; // the payload
    };
    // Lists the boxes in [begin, end) of bytes and stops at the first header that does not fit;
    // each accepted box is at least 8 bytes, so the walk always advances.
    const auto children = [](const QByteArray& bytes, qint64 begin, qint64 end) {
        std::vector<TBox> boxes;
        QByteArray type;
        qint64 header = 0, size = 0;
        while (ReadBoxHeader(bytes.constData() + begin, end - begin, end - begin, type, header, size)) {
            boxes.push_back({type, begin + header, begin + size});
            begin += size;
        }
        return boxes;
    };
    // The meta box comes near the start of every still-picture file; its size is bounded here.
    QByteArray meta;
    // Walks the top-level boxes from the start of the file until meta is found; a header that does
    // not fit ends the search with -1.
    for (qint64 at = 0; at + 8 <= file.size() && meta.isEmpty();) {
        file.seek(at);
        const QByteArray head = file.read(16);
        QByteArray type;
        qint64 header = 0, size = 0;
        if (!ReadBoxHeader(head.constData(), head.size(), file.size() - at, type, header, size))
            return -1;
        if (type == "meta") {
            // A meta box over 16 MiB is refused instead of being read into memory.
            if (size > (16 << 20))
                return -1;
            file.seek(at + header);
            meta = file.read(size - header);
            // A short read means a truncated file, and the format counts as unknown.
            if (meta.size() != size - header)
                return -1;
        }
        at += size;
    }
    if (meta.size() < 4)
        return -1;
    int format = -1;
    // The path runs meta, iprp, ipco, then each hvcC property; meta's payload opens with four
    // bytes of version and flags, so its children start at offset 4.
    for (const TBox& iprp : children(meta, 4, meta.size())) // after the full box's version and flags
        if (iprp.Type == "iprp")
            for (const TBox& ipco : children(meta, iprp.Begin, iprp.End))
                if (ipco.Type == "ipco")
                    for (const TBox& property : children(meta, ipco.Begin, ipco.End))
                        if (property.Type == "hvcC") {
                            // The chroma format lies in the low two bits of byte 16 of the hvcC
                            // payload, so a shorter record cannot be read.
                            if (property.End - property.Begin < 17)
                                return -1;
                            const int declared = static_cast<quint8>(meta[property.Begin + 16]) & 3;
                            // Two hvcC properties with different formats give -1, so the decoder
                            // is only asked for a format that holds for every one.
                            if (format >= 0 && declared != format)
                                return -1;
                            format = declared;
                        }
    return format;
}

} // namespace

namespace {
// The camera data, colour profile and XMP packet of a HEIF picture.
void TakeHeifMetadata(const heif_image_handle* handle, TMetadata& meta) {
    // Camera data from the Exif block (a 4-byte offset to the TIFF header comes first).
    heif_item_id id = 0;
    // Only the first Exif block is taken.
    if (heif_image_handle_get_list_of_metadata_block_IDs(handle, "Exif", &id, 1) == 1) {
        const size_t size = heif_image_handle_get_metadata_size(handle, id);
        QByteArray block(static_cast<qsizetype>(size), '\0');
        if (size > 4 && heif_image_handle_get_metadata(handle, id, block.data()).code == heif_error_Ok) {
            // The first four bytes give the offset from their end to the TIFF header; the offset
            // must leave at least one byte to parse.
            const quint32 offset = qFromBigEndian<quint32>(block.constData());
            if (offset < size - 4) {
                // Camera data Exiv2 cannot parse are left out; the picture is still read.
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
    // The colour profile and the XMP packet, carried to the picture written.
    if (const size_t size = heif_image_handle_get_raw_color_profile_size(handle); size > 0 && size < (64u << 20)) {
        // Reached only for a profile of at least one byte and under 64 MiB; on a failed read
        // meta.Icc keeps what it had.
        QByteArray icc(static_cast<qsizetype>(size), '\0');
        if (heif_image_handle_get_raw_color_profile(handle, icc.data()).code == heif_error_Ok)
            meta.Icc = icc;
    }
    // At most eight mime blocks are looked at; the first typed application/rdf+xml, under 16 MiB
    // and read without error becomes the XMP packet.
    heif_item_id ids[8];
    const int blocks = heif_image_handle_get_list_of_metadata_block_IDs(handle, "mime", ids, 8);
    for (int i = 0; i < blocks && meta.Xmp.isEmpty(); ++i) {
        const char* type = heif_image_handle_get_metadata_content_type(handle, ids[i]);
        const size_t size = heif_image_handle_get_metadata_size(handle, ids[i]);
        if (type && std::strcmp(type, "application/rdf+xml") == 0 && size > 0 && size < (16u << 20)) {
            QByteArray xmp(static_cast<qsizetype>(size), '\0');
            if (heif_image_handle_get_metadata(handle, ids[i], xmp.data()).code == heif_error_Ok)
                meta.Xmp = xmp;
        }
    }
}
} // namespace

QImage ReadHeif(const QString& fileName, TMetadata& meta, QString& error) {
    heif_context* ctx = heif_context_alloc();
    // The guards release the context, and below the handle and each decoded image, on every
    // return.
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
    // The handle's size is checked before any decoding, so a picture over the budget takes no
    // pixel memory.
    if (const int w = heif_image_handle_get_width(handle), h = heif_image_handle_get_height(handle);
        !PixelBudget::PictureFits(w, h)) {
        error = TooLarge(fileName, w, h);
        return {};
    }
    const bool alpha = heif_image_handle_has_alpha_channel(handle);
    QImage image;
    // An 8-bit picture without alpha (every camera's) is taken as the decoder gives it and converted
    // once, straight into the picture we keep: the library's own conversion holds two more copies.
    const int declared = alpha ? -1 : DeclaredChromaFormat(fileName);
    // Decoding to the declared chroma keeps the library from converting to 4:4:4 first; the
    // shortcut needs a declared format of 0 to 3 and 8-bit luma and chroma, and a picture with
    // alpha never takes it.
    if (declared >= 0 && heif_image_handle_get_luma_bits_per_pixel(handle) == 8 &&
        heif_image_handle_get_chroma_bits_per_pixel(handle) == 8) {
        static constexpr std::array<heif_chroma, 4> chromas = {heif_chroma_monochrome, heif_chroma_420, heif_chroma_422,
                                                                heif_chroma_444};
        heif_image* decoded = nullptr;
        // Format 0 asks for the monochrome space; 1 to 3 ask for YCbCr at 4:2:0, 4:2:2 or 4:4:4.
        err = heif_decode_image(handle, &decoded, declared == 0 ? heif_colorspace_monochrome : heif_colorspace_YCbCr,
                                chromas[static_cast<size_t>(declared)], nullptr);
        if (err.code != heif_error_Ok) {
            error = QString::fromUtf8(err.message);
            return {};
        }
        std::unique_ptr<heif_image, void (*)(const heif_image*)> imageGuard(decoded, heif_image_release);
        heif_color_profile_nclx* nclx = nullptr;
        // The profile of the decoded image comes first, then the handle's; with no profile,
        // ConvertYCbCr keeps its BT.601 full-range values.
        if (heif_image_get_nclx_color_profile(decoded, &nclx).code != heif_error_Ok)
            heif_image_handle_get_nclx_color_profile(handle, &nclx);
        image = ConvertYCbCr(decoded, nclx);
        // Freed only after the conversion, which reads the matrix and range from it.
        heif_nclx_color_profile_free(nclx);
    }
    // Reached when the shortcut was not taken or ConvertYCbCr could not handle the planes; a
    // failed decode above has already returned.
    if (image.isNull()) {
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
        // view wraps the decoder's buffer without copying it; convertToFormat makes the kept
        // 32-bit copy before imageGuard releases that buffer.
        const QImage view(data, w, h, stride, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
        image = view.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    }

    // The metadata are taken only once the picture has decoded.
    TakeHeifMetadata(handle, meta);
    return image;
}

TMetadata ReadHeifMetadata(const QString& fileName) {
    TMetadata meta;
    heif_context* ctx = heif_context_alloc();
    std::unique_ptr<heif_context, void (*)(heif_context*)> guard(ctx, heif_context_free);
    heif_image_handle* handle = nullptr;
    if (heif_context_read_from_file(ctx, QFile::encodeName(fileName).constData(), nullptr).code == heif_error_Ok &&
        heif_context_get_primary_image_handle(ctx, &handle).code == heif_error_Ok) {
        TakeHeifMetadata(handle, meta);
        // Released by hand, as no guard holds this handle.
        heif_image_handle_release(handle);
    }
    return meta;
}

bool WriteHeif(const QImage& source, int quality, const TIOParams& p, QByteArray& out, QString& error) {
    // Alpha is kept only when some pixel is not opaque, which decides between four bytes per pixel
    // and three.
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
    // Only the pixel bytes of each row are copied, since the Qt and libheif strides may differ.
    const int rowBytes = rgb.width() * (alpha ? 4 : 3);
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(plane + static_cast<size_t>(y) * stride, rgb.constScanLine(y), static_cast<size_t>(rowBytes));
    if (!p.IccProfile.isEmpty())
        heif_image_set_raw_color_profile(image, "prof", p.IccProfile.constData(), static_cast<size_t>(p.IccProfile.size()));
    heif_image_handle* handle = nullptr;
    err = heif_context_encode_image(ctx, image, encoder, nullptr, &handle);
    // The image and encoder can go once encoded; the handle stays until the metadata are attached
    // to it.
    heif_image_release(image);
    heif_encoder_release(encoder);
    if (err.code != heif_error_Ok) {
        error = QString::fromUtf8(err.message);
        return false;
    }
    // The metadata are worth less than the picture: one that cannot be added is left out.
    if (const QByteArray exif = UprightExif(p.ExifData); !exif.isEmpty())
        heif_context_add_exif_metadata(ctx, handle, exif.constData(), static_cast<int>(exif.size()));
    if (!p.XmpData.isEmpty())
        heif_context_add_XMP_metadata(ctx, handle, p.XmpData.constData(), static_cast<int>(p.XmpData.size()));
    heif_image_handle_release(handle);
    // Version 1 of the writer interface; HeifWrite appends the whole file to out.
    heif_writer writer{1, HeifWrite};
    err = heif_context_write(ctx, &writer, &out);
    if (err.code != heif_error_Ok) {
        error = QString::fromUtf8(err.message);
        return false;
    }
    return true;
}

} // namespace ImageCodecs
