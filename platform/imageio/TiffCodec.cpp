#include "Codecs.h"

#include "LayerCodecs.h"
#include "PixelBudget.h"

#include <QFile>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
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

namespace {

// libtiff's file calls on a byte array: the file is written where the other writers put theirs.
struct TTiffMemory {
    QByteArray& Data;
    qint64 Pos = 0;
};
tmsize_t TiffRead(thandle_t h, void* buf, tmsize_t size) {
    auto* m = static_cast<TTiffMemory*>(h);
    const qint64 n = std::max<qint64>(0, std::min<qint64>(size, m->Data.size() - m->Pos));
    if (n > 0)
        std::memcpy(buf, m->Data.constData() + m->Pos, static_cast<size_t>(n));
    m->Pos += n;
    return static_cast<tmsize_t>(n);
}
tmsize_t TiffWrite(thandle_t h, void* buf, tmsize_t size) {
    auto* m = static_cast<TTiffMemory*>(h);
    if (m->Pos + size > m->Data.size())
        m->Data.resize(static_cast<qsizetype>(m->Pos + size));
    std::memcpy(m->Data.data() + m->Pos, buf, static_cast<size_t>(size));
    m->Pos += size;
    return size;
}
toff_t TiffSeek(thandle_t h, toff_t off, int whence) {
    auto* m = static_cast<TTiffMemory*>(h);
    const qint64 base = whence == SEEK_CUR ? m->Pos : whence == SEEK_END ? m->Data.size() : 0;
    const qint64 pos = base + static_cast<qint64>(off);
    if (pos < 0)
        return static_cast<toff_t>(-1);
    m->Pos = pos;
    return static_cast<toff_t>(pos);
}
int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t h) { return static_cast<toff_t>(static_cast<TTiffMemory*>(h)->Data.size()); }
int TiffMap(thandle_t, void**, toff_t*) { return 0; }
void TiffUnmap(thandle_t, void*, toff_t) {}

} // namespace

bool WriteTiffRows(int width, int height, bool alpha, const std::function<const uchar*(int y)>& row, QByteArray& out) {
    out.clear();
    TTiffMemory memory{out};
    TIFF* tif = TIFFClientOpen("picture", "w", &memory, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize, TiffMap,
                               TiffUnmap);
    if (!tif)
        return false;
    // The tags, strips and compression the general writer gives a 32-bit picture: LZW, 96 dots an
    // inch, 8-bit RGB, with unassociated alpha when the picture has alpha.
    const QImage defaults(1, 1, QImage::Format_RGB32);
    const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width) && TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height) &&
              TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW) &&
              TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) &&
              TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(defaults.logicalDpiX())) &&
              TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(defaults.logicalDpiY())) &&
              TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
              TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
              TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, alpha ? 4 : 3) && TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8) &&
              (!alpha || TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra)) &&
              TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // Strips of about 4 MiB.
    const qint64 rowsPerStrip = std::clamp<qint64>((4 << 20) / std::max<qint64>(1, TIFFScanlineSize64(tif)), 1, UINT32_MAX);
    ok = ok && TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, static_cast<uint32_t>(rowsPerStrip)));
    for (int y = 0; ok && y < height; ++y)
        ok = TIFFWriteScanline(tif, const_cast<uchar*>(row(y)), static_cast<uint32_t>(y)) == 1;
    TIFFClose(tif);
    if (!ok)
        out.clear();
    return ok;
}

} // namespace ImageCodecs
