#include "Codecs.h"

#include "LayerCodecs.h"
#include "PixelBudget.h"

#include <QFile>
#include <tiffio.h>

#include <cmath>
#include <memory>
#include <utility>

namespace ImageCodecs {

QImage ReadTiffPage(const QString& fileName, int page, bool autoTransform, QString& error) {
    const std::unique_ptr<TIFF, void (*)(TIFF*)> tif(TIFFOpen(QFile::encodeName(fileName).constData(), "rm"), TIFFClose);
    if (!tif || !TIFFSetDirectory(tif.get(), static_cast<tdir_t>(page)))
        return {};
    uint32_t w = 0, h = 0;
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ORIENTATION, &orientation);
    if (w == 0 || h == 0)
        return {};
    if (!PixelBudget::PictureFits(w, h)) {
        error = TooLarge(fileName, w, h);
        return {};
    }
    // libtiff gives 8-bit RGBA with the alpha multiplied in, whatever the samples are; asked for
    // the rows as stored, so that the turn below is the only one. The file is read, not mapped:
    // its mapped pages would count as a second copy.
    const int orient = orientation >= 1 && orientation <= 8 ? orientation : 1;
    // A buffer of its own (not in large pages): the conversions below are then made in place.
    QImage image(static_cast<int>(w), static_cast<int>(h), QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull())
        throw std::bad_alloc();
    if (!TIFFReadRGBAImageOriented(tif.get(), w, h, reinterpret_cast<uint32_t*>(image.bits()), orient, 0))
        return {};
    float xres = 0, yres = 0;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_RESOLUTIONUNIT, &unit);
    if (TIFFGetField(tif.get(), TIFFTAG_XRESOLUTION, &xres) && TIFFGetField(tif.get(), TIFFTAG_YRESOLUTION, &yres) &&
        xres > 0 && yres > 0 && xres < 1e6f && yres < 1e6f && unit != RESUNIT_NONE) {
        const double perMetre = unit == RESUNIT_CENTIMETER ? 100.0 : 1 / 0.0254;
        image.setDotsPerMeterX(static_cast<int>(std::lround(xres * perMetre)));
        image.setDotsPerMeterY(static_cast<int>(std::lround(yres * perMetre)));
    }
    // In place: the same 32 bits a pixel, reordered.
    image = std::move(image).convertToFormat(IsOpaque(image) ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    return autoTransform ? Upright(std::move(image), orient) : std::move(image);
}

} // namespace ImageCodecs
