#include "Codecs.h"

#include "LayerCodecs.h"
#include "PixelBudget.h"

#include <QFile>
#include <tiffio.h>

#include <utility>
#include <vector>

namespace ImageCodecs {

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
        image = std::move(image).convertToFormat(QImage::Format_RGB32); // in place
    return image;
}

// The largest entry of an icon.

} // namespace ImageCodecs
