/*
 * Encodes a picture as a single-frame GIF: libimagequant reduces it to at most 256 colours with
 * dithering, then giflib writes the palette, an optional transparency extension and the indexed
 * rows into a QByteArray through a callback. Each step runs only when the one before it succeeded,
 * and the quantizer objects created are freed on every path.
 */
#include "Codecs.h"

#include <gif_lib.h>
#include <libimagequant.h>

#include <cstring>
#include <vector>

namespace ImageCodecs {

bool WriteGif(const QImage& source, QByteArray& out) {
    const QImage rgba = source.convertToFormat(QImage::Format_RGBA8888);
    liq_attr* attr = liq_attr_create();
    // libimagequant reads the pixels through these row pointers into rgba, so rgba must stay alive
    // as long as image.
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
        // The first palette entry with alpha under 128 becomes the transparent index; every other
        // entry is drawn opaque.
        for (unsigned i = 0; i < palette->count; ++i) {
            colours[i] = {palette->entries[i].r, palette->entries[i].g, palette->entries[i].b};
            if (palette->entries[i].a < 128 && transparent < 0)
                transparent = static_cast<int>(i);
        }
        // A GIF colour table holds a power of two entries: for 200 colours bits reaches 8 and the
        // map gets 256 entries, the unused ones zero from colours{}.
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
                // Graphic control block: flag 0x01 marks a transparent colour, the delay is zero,
                // and the last byte is its index.
                const GifByteType control[4] = {0x01, 0, 0, static_cast<GifByteType>(transparent)};
                ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control) == GIF_OK;
            }
            ok = ok && EGifPutImageDesc(gif, 0, 0, rgba.width(), rgba.height(), false, nullptr) == GIF_OK;
            for (int y = 0; ok && y < rgba.height(); ++y)
                ok = EGifPutLine(gif, pixels.data() + static_cast<size_t>(y) * rgba.width(), rgba.width()) == GIF_OK;
            // The file is closed even after a failed write, and a failure to close also fails the
            // result.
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

} // namespace ImageCodecs
