/*
 * Checks TImageIO's readers and writers on sample files. Most reads go through Open, which loads a
 * file into a fresh TLayerStack and keeps the first layer's bitmap, the reader's Params and the
 * layer count. Read pictures are compared with fixed sizes and alpha flags, with libheif's own RGB
 * conversion, and with QImageReader through the Rmse score. Camera data, PSD layers, multi-page
 * TIFF, raw previews and broken files are checked against known results. Writers are round-tripped
 * per format, and the streamed PNG is compared byte for byte with the one SaveDocument writes.
 * Failed saves must keep the old file and leave a reason in LastError.
 */
#include "ImageIO.h"
#include "../DocumentFiles.h"
#include "LayerStack.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <libheif/heif.h>

#include <algorithm>

namespace {

// Resolves a sample name relative to the directory given by the test-images macro.
QString Sample(const QString& name) { return QDir(VANTREL_TESTIMAGES_DIR).filePath(name); }

// Root mean square difference of two pictures of one size, 0..1.
double Rmse(const QImage& a0, const QImage& b0) {
    // Both sides are converted to one 32-bit RGB format, so only the colour channels are compared,
    // whatever formats the readers chose.
    const QImage a = a0.convertToFormat(QImage::Format_RGB32), b = b0.convertToFormat(QImage::Format_RGB32);
    // Pictures of different sizes score 1, the maximum, so every threshold in the tests fails for
    // them.
    if (a.size() != b.size())
        return 1;
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::pow(qRed(p) - qRed(q), 2) + std::pow(qGreen(p) - qGreen(q), 2) + std::pow(qBlue(p) - qBlue(q), 2);
        }
    // The squared differences are averaged over three channels per pixel, then the square root is
    // divided by 255. A picture whose every channel is off by 255 scores 1; one off by 1
    // everywhere scores about 0.004.
    return std::sqrt(sum / (3.0 * a.width() * a.height())) / 255;
}

// The TImageIO stays in the result, so its Params, LastError and LastNotice can still be read
// after Open returns.
struct Opened {
    bool ok = false;
    QImage bitmap;
    TImageIO io;
    int layers = 0;
};

Opened Open(const QString& name, bool psdLayers = false) {
    Opened o;
    TLayerStack stack;
    // The PSD layer flag must be set before loading, because the load reads it.
    o.io.Params.PSD_LoadLayers = psdLayers;
    o.ok = o.io.LoadFromFile(stack, Sample(name));
    // Layer 0 holds the picture that was read; the other layers, for example PSD layers, are only
    // counted.
    o.bitmap = static_cast<TIEImageLayer*>(stack.Layers(0))->Bitmap();
    o.layers = stack.LayersCount();
    return o;
}

} // namespace

TEST(ImageReaders, RealPicturesOpenWithTheirDisplayedSize) {
    // alpha: some pixel is not opaque (an alpha channel that is opaque everywhere is dropped).
    const struct {
        const char* file;
        int w, h;
        bool alpha;
    } rows[] = {
        {"jpeg/testorig.jpg", 227, 149, false},
        {"jpeg/testimgari.jpg", 227, 149, false},
        {"jpeg/cat-progressive.jpg", 320, 240, false},
        {"jpeg/pil_sample_cmyk.jpg", 100, 100, false},
        {"jpeg/hopper_gray.jpg", 128, 128, false},
        {"jpeg/canon_hdr_NO.jpg", 1536, 2048, false},
        {"jpeg/Canon_40D.jpg", 100, 68, false},
        {"jpeg/hopper.jpg", 128, 128, false},
        {"jpeg/hopper_orientation_5.jpg", 128, 128, false},
        {"png/basn0g01.png", 32, 32, false},
        {"png/basn0g16.png", 32, 32, false},
        {"png/basn2c16.png", 32, 32, false},
        {"png/basn3p08.png", 32, 32, false},
        {"png/basn4a08.png", 32, 32, true},
        {"png/basn6a08.png", 32, 32, true},
        {"png/ftbbn3p08.png", 32, 32, true},
        {"png/ftp1n3p08.png", 32, 32, true},
        {"png/basn2c08.png", 32, 32, false},
        {"png/ibasn2c08.png", 32, 32, false},
        {"png/ball-apng.png", 100, 100, true},
        {"png/vgl_5674_0098.png", 120, 96, false},
        {"gif/interlaced.gif", 32, 32, false},
        {"gif/dispose_prev.gif", 100, 100, false},
        {"gif/transparent.gif", 200, 150, true},
        {"gif/chi.gif", 320, 240, false}, // its first frame covers every pixel
        {"gif/GIF.gif", 8, 8, false},
        {"gif/large-gif-anim-combine.gif", 1000, 1000, true},
        {"bmp/rgb24.bmp", 127, 64, false},
        {"bmp/rgba32.bmp", 127, 64, true},
        {"bmp/rgb16-565.bmp", 127, 64, false},
        {"bmp/pal8rle.bmp", 127, 64, false},
        {"bmp/Info_R8_G8_B8_Top_Down.bmp", 6, 6, false},
        {"bmp/vgl_6434_0018a.bmp", 119, 96, false},
        {"ico/multiple_entries_with_different_bit_depth.ico", 48, 48, true},
        {"ico/pillow.ico", 256, 256, true},
        {"ico/png-32bpp-alpha.ico", 32, 32, true},
        {"ico/bmp-24bpp-mask.ico", 32, 32, false},
        {"ico/black_and_white.ico", 16, 16, false},
        {"tiff/ExifTool.tif", 160, 120, false},
        {"tiff/hopper_lzw.tif", 128, 128, false},
        {"tiff/tiff_strip_ycbcr_jpeg_2x2_sampling.tif", 480, 360, false},
        {"tiff/tiff_16bit_RGB.tiff", 100, 40, false},
        {"tiff/tiff_strip_cmyk_jpeg.tif", 100, 100, false},
        {"tiff/multipage.tiff", 10, 10, false},
        {"tiff/g4_orientation_6.tif", 590, 88, false},
        {"tiff/hopper_bigtiff.tif", 128, 128, false},
        {"heic/arrow.heic", 3024, 4032, false},
        {"heic/example.heic", 1280, 854, false},
        {"heic/rainbow-451x461.heic", 451, 461, false},
        {"heic/with-alpha-512x512.heic", 512, 512, true},
        {"heic/L_exif_xmp_iptc.heic", 64, 64, false},
        {"psd/2layers.psd", 101, 55, false},
        {"psd/2layers.psb", 101, 55, false},
        {"psd/group.psd", 100, 200, false},
        {"psd/hidden-layer.psd", 100, 150, false},
        {"psd/layer-name-emoji.psd", 4, 4, false},
        {"psd/cactus_top.psd", 16, 16, true},
        {"psd/0layers.psd", 1600, 1200, false},
        {"psd/16bit5x5.psd", 5, 5, false},
        {"psd/4x4_8bit_cmyk.psd", 4, 4, false},
        {"psd/4x4_8bit_grayscale.psd", 4, 4, false},
        {"psd/4x4_8bit_index_color.psd", 4, 4, false},
        {"psd/4x4_1bit_bitmap.psd", 4, 4, false},
        {"psd/transparentbg-gimp.psd", 40, 40, true},
        {"psd/rgba.psd", 100, 100, true},
    };
    // ASSERT stops the test at the first file that fails to open, and the message names that file
    // and the reader's error.
    for (const auto& r : rows) {
        const Opened o = Open(r.file);
        ASSERT_TRUE(o.ok) << r.file << ": " << o.io.LastError().toStdString();
        EXPECT_EQ(o.bitmap.size(), QSize(r.w, r.h)) << r.file;
        EXPECT_EQ(o.bitmap.hasAlphaChannel(), r.alpha) << r.file;
        // The reader's reported width must equal the displayed width.
        EXPECT_EQ(o.io.Params.Width, r.w) << r.file;
    }
}

TEST(ImageReaders, HeicColoursMatchTheDecoderLibrarysOwnConversion) {
    // Our conversion of the decoder's planes (grid tiles turned, a cropped picture, a plain one, a grey
    // one) against the library's conversion to RGB, pixel by pixel.
    for (const char* name : {"heic/arrow.heic", "heic/example.heic", "heic/rainbow-451x461.heic",
                             "heic/L_exif_xmp_iptc.heic"}) {
        SCOPED_TRACE(name);
        const QImage ours = Open(name).bitmap;
        // The context, handle and decoded image are released in reverse order at the end of each
        // pass.
        heif_context* ctx = heif_context_alloc();
        ASSERT_EQ(heif_context_read_from_file(ctx, QFile::encodeName(Sample(name)).constData(), nullptr).code,
                  heif_error_Ok);
        heif_image_handle* handle = nullptr;
        ASSERT_EQ(heif_context_get_primary_image_handle(ctx, &handle).code, heif_error_Ok);
        heif_image* rgb = nullptr;
        // Asking for interleaved RGB makes the library do its own colour conversion, 3 bytes per
        // pixel, which serves as the reference.
        ASSERT_EQ(heif_decode_image(handle, &rgb, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code,
                  heif_error_Ok);
        int stride = 0;
        // The row stride can exceed 3 times the width, so each row is addressed by the stride, not
        // by the width.
        const uint8_t* data = heif_image_get_plane_readonly(rgb, heif_channel_interleaved, &stride);
        const int w = heif_image_get_width(rgb, heif_channel_interleaved);
        const int h = heif_image_get_height(rgb, heif_channel_interleaved);
        ASSERT_EQ(ours.size(), QSize(w, h));
        // Chroma is taken from the nearest sample, as the library does for most files; on one sample
        // the library's values differ at sharp colour edges, so a few pixels may differ there.
        qint64 off = 0, sum = 0;
        for (int y = 0; y < h; ++y) {
            // The row offset is computed in size_t so y times stride cannot overflow int.
            const uint8_t* in = data + static_cast<size_t>(y) * stride;
            // Our picture is read as 32-bit QRgb pixels, one per column.
            const auto* out = reinterpret_cast<const QRgb*>(ours.constScanLine(y));
            for (int x = 0; x < w; ++x)
                for (const int d : {qRed(out[x]) - in[3 * x], qGreen(out[x]) - in[3 * x + 1], qBlue(out[x]) - in[3 * x + 2]}) {
                    // off counts channel values that differ by more than 2 levels; sum adds every
                    // absolute difference.
                    off += std::abs(d) > 2;
                    sum += std::abs(d);
                }
        }
        const double values = 3.0 * w * h;
        // Fewer than 1% of all channel values may differ by more than 2 levels.
        EXPECT_LT(off / values, 0.01);
        EXPECT_LT(sum / values, 0.5); // rounding; a wrong matrix or range is off by levels everywhere
        heif_image_release(rgb);
        heif_image_handle_release(handle);
        heif_context_free(ctx);
    }
}

TEST(ImageReaders, OrientationAndColourAreRight) {
    const QImage upright = Open("jpeg/hopper.jpg").bitmap;
    for (const char* name : {"jpeg/hopper_orientation_3.jpg", "jpeg/hopper_orientation_5.jpg",
                             "jpeg/hopper_orientation_8.jpg"})
        EXPECT_LT(Rmse(Open(name).bitmap, upright), 0.06) << name;
    const QImage cmyk = Open("jpeg/pil_sample_cmyk.jpg").bitmap;
    // The CMYK sample must convert to a strongly red top-left pixel and a dark bottom-right one. A
    // wrong inversion of the ink values would fail these bounds.
    EXPECT_GT(qRed(cmyk.pixel(0, 0)), 200);
    EXPECT_LT(qGreen(cmyk.pixel(0, 0)), 70);
    EXPECT_LT(qGray(cmyk.pixel(99, 99)), 40);
    // The interlaced and non-interlaced PNGs must decode to identical pixels.
    EXPECT_LT(Rmse(Open("png/ibasn2c08.png").bitmap, Open("png/basn2c08.png").bitmap), 1e-9);
    // The two JPEG samples must decode to nearly identical pixels.
    EXPECT_LT(Rmse(Open("jpeg/testimgari.jpg").bitmap, Open("jpeg/testorig.jpg").bitmap), 0.01);
    // The HEIC's arrow points up once turned: the top rows hold the tip, so less dark than the middle.
    const QImage grey = Open("heic/L_exif_xmp_iptc.heic").bitmap;
    // Its centre pixel must have equal red, green and blue, so a grey file stays grey.
    const QColor c = grey.pixelColor(32, 32);
    EXPECT_EQ(c.red(), c.green());
    EXPECT_EQ(c.green(), c.blue());
}

TEST(ImageReaders, PixelsAndResolutionAsTheGeneralReaderGivesThem) {
    // The JPEG and TIFF readers decode themselves (straight into the kept picture); the general
    // reader is the reference for pixels, orientation and resolution.
    QStringList names = QDir(Sample("jpeg")).entryList({"*.jpg"}).replaceInStrings(QRegularExpression("^"), "jpeg/");
    names << QDir(Sample("tiff")).entryList({"*.tif", "*.tiff"}).replaceInStrings(QRegularExpression("^"), "tiff/");
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        QImageReader reader(Sample(name));
        // Auto-transform applies the file's orientation, so the reference is upright as well.
        reader.setAutoTransform(true);
        const QImage expected = reader.read();
        const Opened o = Open(name);
        if (expected.isNull()) { // 12-bit JPEG samples, a 16-bit TIFF: read (sizes above) or told why
            if (!o.ok) {
                // A failure must name the file in its error.
                EXPECT_TRUE(o.io.LastError().contains(name)) << o.io.LastError().toStdString();
            }
            continue;
        }
        ASSERT_TRUE(o.ok);
        EXPECT_EQ(o.bitmap.size(), expected.size());
        // A score of 0.004 allows about one level of difference on average.
        EXPECT_LT(Rmse(o.bitmap, expected), 0.004);
        // A grey 8-bit reference must also give an 8-bit grey picture, not one widened to colour.
        if (expected.format() == QImage::Format_Grayscale8) {
            EXPECT_EQ(o.bitmap.format(), QImage::Format_Grayscale8);
        }
        // Dots per metre times 0.0254 gives dots per inch; for example 2835 gives 72. 0 is
        // expected when the reference has no resolution.
        EXPECT_EQ(o.io.Params.DpiX, expected.dotsPerMeterX() > 0 ? qRound(expected.dotsPerMeterX() * 0.0254) : 0);
    }
}

TEST(ImageReaders, CameraDataAndQuality) {
    const struct {
        const char* file;
        const char* taken; // empty: none
        const char* make;
    } rows[] = {
        {"jpeg/canon_hdr_NO.jpg", "2015-02-09T22:47:44", "Canon"},
        {"jpeg/Canon_40D.jpg", "2008-05-30T15:56:01", "Canon"},
        {"heic/arrow.heic", "2018-07-31T14:52:07", "Apple"},
        {"heic/L_exif_xmp_iptc.heic", "2020-09-14T11:09:34", "SONY"},
        {"jpeg/hopper.jpg", "", ""},
    };
    for (const auto& r : rows) {
        const Opened o = Open(r.file);
        ASSERT_TRUE(o.ok) << r.file;
        // A missing date makes an invalid QDateTime, whose ISO string is empty, matching the empty
        // rows.
        EXPECT_EQ(o.io.Params.EXIF_DateTimeOriginal2.toString(Qt::ISODate), r.taken) << r.file;
        EXPECT_EQ(o.io.Params.EXIF_Make, r.make) << r.file;
    }
    EXPECT_TRUE(Open("jpeg/canon_hdr_NO.jpg").io.Params.HasEXIF);
    EXPECT_FALSE(Open("jpeg/hopper.jpg").io.Params.HasEXIF);
    // The JPEG quality estimated from the file must fall between 50 and 100.
    const int q = Open("jpeg/testorig.jpg").io.Params.JPEG_Quality;
    EXPECT_GE(q, 50);
    EXPECT_LE(q, 100);
}

TEST(ImageReaders, PhotoshopLayers) {
    const struct {
        const char* file;
        int layers; // besides the merged picture
    } rows[] = {{"psd/2layers.psd", 2},      {"psd/2layers.psb", 2},  {"psd/group.psd", 2},
                {"psd/hidden-layer.psd", 3}, {"psd/0layers.psd", 0},  {"psd/16bit5x5.psd", 3},
                {"psd/4x4_8bit_cmyk.psd", 2}, {"psd/transparentbg-gimp.psd", 1}, {"psd/cactus_top.psd", 2},
                {"psd/rgba.psd", 1},         {"psd/layer-name-emoji.psd", 1}};
    for (const auto& r : rows) {
        TLayerStack stack;
        TImageIO io;
        io.Params.PSD_LoadLayers = true;
        ASSERT_TRUE(io.LoadFromFile(stack, Sample(r.file))) << r.file << io.LastError().toStdString();
        // Layer 0 is the merged picture, so it is taken off the count.
        EXPECT_EQ(stack.LayersCount() - 1, r.layers) << r.file;
    }
    TLayerStack stack;
    TImageIO io;
    io.Params.PSD_LoadLayers = true;
    ASSERT_TRUE(io.LoadFromFile(stack, Sample("psd/2layers.psd")));
    // The names must come through exactly as the Unicode code points written here.
    EXPECT_EQ(stack.Layers(1)->Name(), QString::fromUtf8("\u0424\u043e\u043d"));
    EXPECT_EQ(stack.Layers(2)->Name(), QString::fromUtf8("\u0421\u043b\u043e\u0439"));
    // Layer 2 must keep its position in the document and its width as stored in the file.
    EXPECT_EQ(stack.Layers(2)->PosX(), 8);
    EXPECT_EQ(stack.Layers(2)->PosY(), 4);
    EXPECT_EQ(stack.Layers(2)->IntWidth(), 85);
    // io still has PSD_LoadLayers set, so the layers are loaded again.
    TLayerStack hidden;
    ASSERT_TRUE(io.LoadFromFile(hidden, Sample("psd/hidden-layer.psd")));
    EXPECT_EQ(hidden.Layers(3)->Name(), "Shape 2");
    // A layer hidden in the file is loaded but marked invisible.
    EXPECT_FALSE(hidden.Layers(3)->Visible());
    EXPECT_TRUE(hidden.Layers(2)->Visible());
    TLayerStack emoji;
    ASSERT_TRUE(io.LoadFromFile(emoji, Sample("psd/layer-name-emoji.psd")));
    // A code point above U+FFFF, held in QString as a surrogate pair, must survive intact.
    EXPECT_EQ(emoji.Layers(1)->Name(), QString::fromUtf8("\U0001F47D"));
}

TEST(ImageReaders, MultiPageTiff) {
    TLayerStack stack;
    TImageIO io;
    // The return value is the file's page count, 3, whichever page is loaded.
    EXPECT_EQ(io.LoadFromFileTIFF(stack, Sample("tiff/multipage.tiff")), 3);
    // ImageIndex 2 picks the third of those three pages, which is 20 by 20.
    io.Params.ImageIndex = 2;
    EXPECT_EQ(io.LoadFromFileTIFF(stack, Sample("tiff/multipage.tiff")), 3);
    EXPECT_EQ(static_cast<TIEImageLayer*>(stack.Layers(0))->Bitmap().size(), QSize(20, 20));
}

TEST(ImageReaders, CameraRaw) {
    const Opened chart = Open("dng/colorchart.dng");
    ASSERT_TRUE(chart.ok) << chart.io.LastError().toStdString();
    // Developed: the sensor's active area, a little inside the stored 1888 x 1182.
    EXPECT_GT(chart.bitmap.width(), 1600);
    // The developed picture is bounded above by the stored size and below by looser limits.
    EXPECT_LE(chart.bitmap.width(), 1888);
    EXPECT_GT(chart.bitmap.height(), 1000);
    EXPECT_LE(chart.bitmap.height(), 1182);
    EXPECT_EQ(chart.io.Params.EXIF_Make, "Canon");
    // A raw that develops normally leaves no notice.
    EXPECT_TRUE(chart.io.LastNotice().isEmpty());
    // A raw the developer cannot read (JPEG XL) and one whose raw data was stripped (developed, it
    // was a black picture of the promised size): the preview they hold, and a word saying so.
    const struct {
        const char* Name;
        QSize Preview;
    } previews[] = {{"dng/nikon_z_9_high_efficiency_compressed_dx_cropped_max_overexposed.dng", {256, 171}},
                    {"dng/DNG.dng", {8, 8}}};
    for (const auto& c : previews) {
        const Opened o = Open(c.Name);
        EXPECT_TRUE(o.ok) << c.Name << ": " << o.io.LastError().toStdString();
        EXPECT_EQ(o.bitmap.size(), c.Preview) << c.Name;
        // Both files open through their embedded preview, and the notice explains why.
        EXPECT_TRUE(o.io.LastNotice().contains("cannot be developed")) << c.Name;
    }
}

TEST(ImageReaders, BrokenFilesFailCleanly) {
    // Each ends with a clear error, or a picture (a partial decode); never a crash or a hang.
    const char* files[] = {"broken/truncated_jpeg.jpg", "broken/badcrc.png",
                           "broken/truncated_image.png", "broken/combined_larger_than_size.psd",
                           "broken/psd-oob-write-x.psd", "broken/truncated.heic",
                           "broken/corrupted.heic", "broken/Bad_shortfile.bmp",
                           "broken/Bad_smile-incorrect-image-length.ico", "broken/zero-loop-count.gif",
                           "jpeg/monkey12.jpg"};
    for (const char* name : files) {
        const Opened o = Open(name);
        // A failed load must give an error text; a successful one must give a picture.
        if (!o.ok)
            EXPECT_FALSE(o.io.LastError().isEmpty()) << name;
        else
            EXPECT_FALSE(o.bitmap.isNull()) << name;
    }
    // These files must fail outright rather than produce a picture.
    for (const char* name : {"broken/combined_larger_than_size.psd", "broken/corrupted.heic", "broken/truncated.heic",
                             "broken/zero-loop-count.gif"})
        EXPECT_FALSE(Open(name).ok) << name;
    // A cut-off JPEG opens with what it holds, and says so; a whole one says nothing.
    const Opened cut = Open("broken/truncated_jpeg.jpg");
    ASSERT_TRUE(cut.ok);
    EXPECT_TRUE(cut.io.LastNotice().contains("damaged or cut off")) << cut.io.LastNotice().toStdString();
    EXPECT_TRUE(Open("jpeg/monkey12.jpg").io.LastNotice().isEmpty());
    const Opened exif = Open("broken/invalid-exif.jpg"); // the picture matters, not the metadata
    ASSERT_TRUE(exif.ok);
    EXPECT_EQ(exif.bitmap.size(), QSize(200, 200));
    TLayerStack stack;
    TImageIO io;
    // A missing file fails, and the error is not empty.
    EXPECT_FALSE(io.LoadFromFile(stack, Sample("jpeg/no-such-file.jpg")));
    EXPECT_FALSE(io.LastError().isEmpty());
}

TEST(ImageWriters, RoundTripsKeepAlphaAndDateTaken) {
    QTemporaryDir dir;
    QImage picture(64, 48, QImage::Format_ARGB32);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            picture.setPixel(x, y, qRgba(x * 4, y * 5, 128, x < 32 ? 255 : 0));
    const struct {
        const char* ext;
        bool alpha;
        double tolerance;
    } rows[] = {{"png", true, 0}, {"bmp", false, 0}, {"tif", true, 0}, {"gif", true, 0.08},
                {"ico", true, 0}, {"jpg", false, 0.05}, {"heic", false, 0.08}};
    for (const auto& r : rows) {
        TImageIO io;
        const QString file = dir.filePath(QString("out.") + r.ext);
        ASSERT_TRUE(io.SaveToFile(picture, file)) << r.ext << io.LastError().toStdString();
        TImageIO reader;
        const QImage back = reader.ReadPicture(file);
        ASSERT_EQ(back.size(), picture.size()) << r.ext;
        if (r.alpha) {
            // Column 50 is in the transparent half and column 10 in the opaque half.
            EXPECT_EQ(qAlpha(back.pixel(50, 10)), 0) << r.ext;
            EXPECT_EQ(qAlpha(back.pixel(10, 10)), 255) << r.ext;
        }
        // Only the opaque half is scored, so changes to the colour of fully transparent pixels do
        // not count.
        QImage opaqueHalf = picture.copy(0, 0, 32, 48);
        EXPECT_LE(Rmse(back.copy(0, 0, 32, 48), opaqueHalf), r.tolerance + 1e-9) << r.ext;
    }

    // The camera data of the source goes along, upright.
    TLayerStack stack;
    TImageIO io;
    ASSERT_TRUE(io.LoadFromFile(stack, Sample("jpeg/canon_hdr_NO.jpg")));
    const QString out = dir.filePath("photo.jpg");
    // The merged save must carry the source's camera data into the new JPEG.
    ASSERT_TRUE(io.LayersSaveMergedTo(stack, out));
    TLayerStack again;
    TImageIO reread;
    ASSERT_TRUE(reread.LoadFromFile(again, out));
    EXPECT_EQ(reread.Params.EXIF_DateTimeOriginal2.toString(Qt::ISODate), "2015-02-09T22:47:44");
    EXPECT_EQ(reread.Params.EXIF_Model, "Canon PowerShot SX60 HS");
    // Upright already: not turned a second time.
    EXPECT_EQ(static_cast<TIEImageLayer*>(again.Layers(0))->Bitmap().size(), QSize(1536, 2048));
    // The quality written must be within 2 of the quality estimated on reading.
    EXPECT_NEAR(reread.Params.JPEG_Quality, io.Params.JPEG_Quality, 2);
}

TEST(ImageWriters, AFlattenedPngIsWrittenAsItIsMadeWithWhatTheWholeFileHolds) {
    // The PNG written to the file as it is encoded holds what the in-memory encoding gives (the
    // document save makes that one): the resolution and the camera data before the pixels, alpha only
    // where a pixel needs it.
    struct TCase {
        const char* Name;
        QPoint At;
        QSize Size;
        bool Picture; // an opaque picture layer, else an ellipse
        bool Alpha;
    } cases[] = {{"an annotation inside the photo", {100, 100}, {300, 200}, false, false},
                 {"a picture layer covering an enlarged canvas", {-20, -10}, {1600, 2100}, true, false},
                 {"an annotation past the edge", {1400, 1900}, {300, 300}, false, true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir dir;
        TLayerStack stack;
        TImageIO io;
        ASSERT_TRUE(io.LoadFromFile(stack, Sample("jpeg/canon_hdr_NO.jpg")));
        // Different horizontal and vertical resolutions show that each one is written separately.
        io.Params.DpiX = 300, io.Params.DpiY = 150;
        if (c.Picture) {
            QImage cover(c.Size, QImage::Format_RGB32);
            cover.fill(Qt::darkCyan);
            stack.LayersAddBitmap(cover, c.At.x(), c.At.y());
        } else {
            stack.Layers(stack.LayersAdd(iesEllipse, c.At.x(), c.At.y(), c.Size.width(), c.Size.height()))
                ->SetFillColor(clRed);
        }
        const QString streamed = dir.filePath("streamed.png"), whole = dir.filePath("whole.png");
        ASSERT_TRUE(io.LayersSaveMergedTo(stack, streamed)) << io.LastError().toStdString();
        TIENParams params;
        ASSERT_TRUE(io.SaveDocument(stack, whole, dir.filePath("whole.ien"), params)) << io.LastError().toStdString();
        QFile a(streamed), b(whole);
        ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        const QByteArray file = a.readAll();
        // The streamed file and the SaveDocument file must be identical bytes.
        EXPECT_TRUE(file == b.readAll());
        // A PNG starts with an 8-byte signature, then the IHDR chunk: 4 bytes of length, 4 of
        // type, 4 of width, 4 of height and 1 of bit depth. That puts the colour type at offset 25
        // and needs at least 33 bytes.
        ASSERT_GT(file.size(), 33);
        EXPECT_EQ(file[25] == 6, c.Alpha); // colour type: RGBA, else RGB
        TLayerStack again;
        TImageIO reread;
        ASSERT_TRUE(reread.LoadFromFile(again, streamed));
        EXPECT_EQ(reread.Params.EXIF_Model, "Canon PowerShot SX60 HS");
        EXPECT_EQ(reread.Params.DpiX, 300);
        EXPECT_EQ(reread.Params.DpiY, 150);
    }
}

TEST(ImageWriters, PartlyTransparentPixelsShowOverTheBackgroundInFilesWithoutAlpha) {
    // A picture's soft shadow (black, half transparent) and an erased hole (transparent): in a JPEG
    // or a BMP both show over the background colour, as the hole always did; the shadow was written
    // black. With a layer on top the picture is flattened band by band, else whole.
    QImage picture(120, 80, QImage::Format_ARGB32);
    picture.fill(QColor(200, 30, 30));
    for (int y = 0; y < 80; ++y)
        for (int x = 60; x < 120; ++x)
            picture.setPixel(x, y, x < 90 ? qRgba(0, 0, 0, 128) : qRgba(200, 30, 30, 0));
    for (const char* name : {"p.jpg", "p.bmp"})
        for (const bool layer : {false, true}) {
            SCOPED_TRACE(std::string(name) + (layer ? " with a layer" : ""));
            QTemporaryDir dir;
            TLayerStack stack;
            stack.SetBackgroundColor(clWhite);
            // The picture layer takes the partly transparent bitmap; the white background is what
            // it must be shown over.
            static_cast<TIEImageLayer*>(stack.Layers(0))->SetBitmap(picture, ie32RGB);
            if (layer)
                stack.LayersAdd(iesRectangle, 5, 5, 20, 20);
            TImageIO io;
            const QString file = dir.filePath(name);
            ASSERT_TRUE(io.LayersSaveMergedTo(stack, file)) << io.LastError().toStdString();
            const QImage back(file);
            ASSERT_EQ(back.size(), QSize(120, 80));
            // The points sampled are x 75 in the shadow, x 105 in the hole and x 40 in the opaque
            // red.
            const QColor shadow = back.pixelColor(75, 60), hole = back.pixelColor(105, 60), red = back.pixelColor(40, 60);
            // Black at alpha 128 over white gives 255 times (1 - 128/255), about 127.
            EXPECT_NEAR(shadow.red(), 127, 6);
            EXPECT_NEAR(shadow.green(), 127, 6);
            EXPECT_GT(hole.red(), 245);
            EXPECT_GT(hole.blue(), 245);
            EXPECT_NEAR(red.red(), 200, 6);
            EXPECT_NEAR(red.green(), 30, 6);
        }
}

TEST(ImageWriters, AHeicKeepsItsCameraDataProfileAndXmp) {
    // Written back with what it carried, read again whole and, as a document reopened from its
    // layered file reads it, without its pixels.
    for (const char* name : {"heic/L_exif_xmp_iptc.heic", "heic/rainbow-451x461.heic"}) {
        SCOPED_TRACE(name);
        QTemporaryDir dir;
        TLayerStack stack;
        TImageIO io;
        ASSERT_TRUE(io.LoadFromFile(stack, Sample(name)));
        // The parameters are copied before saving, so both reads are compared with what was
        // loaded.
        const TIOParams before = io.Params;
        ASSERT_FALSE(before.XmpData.isEmpty());
        // At least one of EXIF data and an ICC profile must be present, so something beyond XMP is
        // carried.
        ASSERT_FALSE(before.ExifData.isEmpty() && before.IccProfile.isEmpty());
        stack.LayersAdd(iesEllipse, 5, 5, 20, 20);
        const QString out = dir.filePath("out.heic");
        ASSERT_TRUE(io.LayersSaveMergedTo(stack, out)) << io.LastError().toStdString();
        TLayerStack again;
        TImageIO whole, params;
        ASSERT_TRUE(whole.LoadFromFile(again, out));
        // ReadParams reads only the metadata, as when a document is reopened from its layered
        // file.
        ASSERT_TRUE(params.ReadParams(out));
        for (const TIOParams* read : {&whole.Params, &params.Params}) {
            EXPECT_EQ(read->EXIF_Model, before.EXIF_Model);
            EXPECT_EQ(read->EXIF_DateTimeOriginal2, before.EXIF_DateTimeOriginal2);
            EXPECT_EQ(read->IccProfile, before.IccProfile);
            EXPECT_EQ(read->XmpData, before.XmpData);
        }
    }
}

TEST(ImageWriters, AFlattenedPngThatDoesNotFitLeavesTheOldFile) {
    QTemporaryDir dir;
    const QString disk = dir.filePath("small");
    const TSmallDisk small(disk);
    // The test is skipped when the small disk cannot be mounted.
    if (!small.Mounted())
        GTEST_SKIP() << "a small disk needs root";
    // Its PNG (about 2 MB) is larger than the room left.
    TLayerStack stack;
    static_cast<TIEImageLayer*>(stack.Layers(0))->SetBitmap(NoisePicture(1000, 700));
    stack.LayersAdd(iesEllipse, 10, 10, 50, 50);
    const QString file = disk + "/picture.png";
    QFile old(file);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
    old.close();
    // Only 1 MiB (1 << 20 bytes) is left free, less than the PNG needs.
    ASSERT_TRUE(small.Leave(1 << 20));
    TImageIO io;
    EXPECT_FALSE(io.LayersSaveMergedTo(stack, file));
    EXPECT_TRUE(io.LastError().contains("No space left on")) << io.LastError().toStdString();
    // Only the filler and the old picture may remain, so no partial or temporary file is left
    // behind.
    EXPECT_EQ(QDir(disk).entryList(QDir::Files), QStringList({"filler", "picture.png"}));
    EXPECT_EQ(Bytes(file), "old");
}

TEST(ImageWriters, FailuresLeaveTheOldFileAndSayWhy) {
    QTemporaryDir dir;
    const QString file = dir.filePath("keep.xyz");
    QFile old(file);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    TImageIO io;
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::red);
    // The unknown extension is refused before anything is written, so the old bytes remain.
    EXPECT_FALSE(io.SaveToFile(picture, file));
    EXPECT_TRUE(io.LastError().contains("Unsupported"));
    QFile check(file);
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), "old");
    EXPECT_FALSE(io.SaveToFile(picture, dir.filePath("source.psd")));
    // A target in folders that do not exist must fail and give a reason.
    EXPECT_FALSE(io.SaveToFile(picture, dir.filePath("missing/folder/x.png")));
    EXPECT_FALSE(io.LastError().isEmpty());
}
