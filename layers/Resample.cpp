/*
 * Scales and rotates bitmaps by viewing QImage pixels as pixman images and compositing through a
 * transform that maps destination pixels back to source pixels. Both public functions first
 * convert the bitmap to premultiplied ARGB and detach it. They then split the destination rows
 * into bands, and each band is composited with its own pair of pixman images over the same pixel
 * buffers. KernelOf and SetFilter turn the filter choice and the scale into a pixman filter, and
 * RotatedSize gives the bounding box that RotateImage fills.
 */
#include "Resample.h"

#include <pixman.h>

#include <QtMath>
#include <cmath>
#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Maps each filter choice onto one of four pixman kernels; a value not listed in the switch falls
// through to Lanczos3 below it.
pixman_kernel_t KernelOf(TResampleFilter filter) {
    switch (filter) {
    case rfNone:
    case rfNearest:
    case rfWICNearestNeighbor:
    case rfProjectBW:
    case rfProjectWB: return PIXMAN_KERNEL_IMPULSE;
    case rfTriangle:
    case rfLinear:
    case rfFastLinear:
    case rfBilinear:
    case rfWICLinear:
    case rfWICFant: return PIXMAN_KERNEL_LINEAR;
    case rfHermite:
    case rfBell:
    case rfBSpline:
    case rfMitchell:
    case rfBicubic:
    case rfWICCubic:
    case rfWICCubicHQ: return PIXMAN_KERNEL_CUBIC;
    case rfLanczos3: return PIXMAN_KERNEL_LANCZOS3;
    }
    return PIXMAN_KERNEL_LANCZOS3;
}

// Views a QImage's pixels as a pixman image without copying them, using the QImage's row stride,
// so it must not outlive that QImage. Copying is deleted so that each wrapper unrefs its image
// exactly once. pixman reads these pixels as premultiplied, which is why callers pass
// ARGB32_Premultiplied bitmaps.
struct TPixmanImage {
    pixman_image_t* image;
    explicit TPixmanImage(QImage& bits)
        : image(pixman_image_create_bits(PIXMAN_a8r8g8b8, bits.width(), bits.height(),
                                         reinterpret_cast<uint32_t*>(bits.bits()), static_cast<int>(bits.bytesPerLine()))) {}
    ~TPixmanImage() { pixman_image_unref(image); }
    TPixmanImage(const TPixmanImage&) = delete;
    TPixmanImage& operator=(const TPixmanImage&) = delete;
};

// A separable convolution filter for scale factors sx, sy (source pixels per destination pixel).
void SetFilter(pixman_image_t* image, pixman_kernel_t kernel, double sx, double sy) {
    // A nearest-neighbour kernel needs no averaging at a scale of one or more destination pixels
    // per source pixel, so the plain nearest filter is used.
    if (kernel == PIXMAN_KERNEL_IMPULSE && sx <= 1 && sy <= 1) {
        pixman_image_set_filter(image, PIXMAN_FILTER_NEAREST, nullptr, 0);
        return;
    }
    // Enlarging: the kernel reconstructs; reducing: it also averages over the footprint.
    const pixman_kernel_t reconstructX = sx > 1 ? PIXMAN_KERNEL_IMPULSE : kernel;
    const pixman_kernel_t sampleX = sx > 1 ? kernel : PIXMAN_KERNEL_IMPULSE;
    const pixman_kernel_t reconstructY = sy > 1 ? PIXMAN_KERNEL_IMPULSE : kernel;
    const pixman_kernel_t sampleY = sy > 1 ? kernel : PIXMAN_KERNEL_IMPULSE;
    // The subsample bits (4, 4) set how finely pixman tabulates the filter between pixel
    // positions; pixman allocates the parameter array and it is freed here once set_filter has
    // taken its copy.
    int n = 0;
    pixman_fixed_t* params = pixman_filter_create_separable_convolution(
        &n, pixman_double_to_fixed(std::max(1.0, sx)), pixman_double_to_fixed(std::max(1.0, sy)), reconstructX,
        reconstructY, sampleX, sampleY, 4, 4);
    pixman_image_set_filter(image, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, n);
    free(params);
}

// Rows 0 .. height - 1 in bands of at least minRows rows, one band a core, the first on this thread.
template <class Band>
void InBands(int height, int minRows, const Band& band) {
    // Example: 300 rows with minRows 64 give 300 / 64 = 4 bands on 4 or more cores, covering rows
    // 0-75, 75-150, 150-225 and 225-300. Fewer than minRows rows give a single band on this
    // thread. hardware_concurrency may return 0, hence the max with 1.
    const int bands = std::clamp(height / minRows, 1, std::max(1, static_cast<int>(std::thread::hardware_concurrency())));
    std::vector<std::thread> threads;
    for (int b = 1; b < bands; ++b)
        threads.emplace_back(band, b * height / bands, (b + 1) * height / bands);
    band(0, height / bands);
    for (std::thread& th : threads)
        th.join();
}

QImage Premultiplied(const QImage& source) {
    return source.format() == QImage::Format_ARGB32_Premultiplied
               ? source
               : source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

QImage ResampleImage(const QImage& source0, int width, int height, TResampleFilter filter) {
    // A same-size request returns the premultiplied bitmap without resampling, and a zero or
    // negative target size becomes 1 pixel.
    QImage source = Premultiplied(source0);
    if (source.size() == QSize(width, height))
        return source;
    QImage out(std::max(1, width), std::max(1, height), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    // Detaching here means the later bits() calls inside the bands do not each detach a shared
    // buffer at the same time.
    source.detach();
    // Scale factors are source pixels per destination pixel: 200 to 100 wide gives sx 2, so
    // destination column 10 samples around source column 20.
    const double sx = static_cast<double>(source.width()) / out.width();
    const double sy = static_cast<double>(source.height()) / out.height();
    pixman_transform_t t;
    pixman_transform_init_scale(&t, pixman_double_to_fixed(sx), pixman_double_to_fixed(sy));
    // Each output pixel is worked out on its own, so bands of rows give the same pixels as one pass:
    // a stamp reduced with a wide filter no longer holds up one core for a tenth of a second.
    InBands(out.height(), 64, [&](int top, int bottom) {
        TPixmanImage src(source), dst(out);
        pixman_image_set_transform(src.image, &t);
        // PAD repeat extends the edge pixels, so filter taps that fall past the border do not
        // blend in transparency.
        pixman_image_set_repeat(src.image, PIXMAN_REPEAT_PAD);
        SetFilter(src.image, KernelOf(filter), sx, sy);
        pixman_image_composite32(PIXMAN_OP_SRC, src.image, nullptr, dst.image, 0, top, 0, 0, 0, top, out.width(),
                                 bottom - top);
    });
    return out;
}

// Bounding box of a w x h rectangle turned by the angle. The 1e-6 keeps rounding noise from adding
// a pixel: at 90 degrees, cos is about 6e-17, so a 100 x 50 size gives nw slightly above 50, which
// ceil alone would make 51.
QSize RotatedSize(QSize size, double degrees) {
    const double a = qDegreesToRadians(degrees), c = std::cos(a), s = std::sin(a);
    const double w = size.width(), h = size.height();
    const double nw = std::abs(w * c) + std::abs(h * s), nh = std::abs(w * s) + std::abs(h * c);
    return QSize(std::max(1, static_cast<int>(std::ceil(nw - 1e-6))), std::max(1, static_cast<int>(std::ceil(nh - 1e-6))));
}

QImage RotateImage(const QImage& source0, double degrees, const QRect& region) {
    QImage source = Premultiplied(source0);
    const double a = qDegreesToRadians(degrees), c = std::cos(a), s = std::sin(a);
    const double w = source.width(), h = source.height();
    const QSize canvas = RotatedSize(source.size(), degrees);
    // An empty region means the whole bounding box; otherwise only the region's pixels are
    // produced, taken at the region's offset within the box.
    const QRect part = region.isEmpty() ? QRect(QPoint(0, 0), canvas) : region;
    QImage out(part.size(), QImage::Format_ARGB32_Premultiplied);
    source.detach();
    // Destination to source: turn back about the centres (counter-clockwise on screen forwards).
    const double dcx = canvas.width() / 2.0, dcy = canvas.height() / 2.0, scx = w / 2, scy = h / 2;
    // Rotation plus a translation chosen so that the destination centre lands on the source
    // centre: x maps to c*dcx - s*dcy + scx - (c*dcx - s*dcy) = scx.
    pixman_transform_t t;
    t.matrix[0][0] = pixman_double_to_fixed(c);
    t.matrix[0][1] = pixman_double_to_fixed(-s);
    t.matrix[0][2] = pixman_double_to_fixed(scx - (c * dcx - s * dcy));
    t.matrix[1][0] = pixman_double_to_fixed(s);
    t.matrix[1][1] = pixman_double_to_fixed(c);
    t.matrix[1][2] = pixman_double_to_fixed(scy - (s * dcx + c * dcy));
    t.matrix[2][0] = 0;
    t.matrix[2][1] = 0;
    t.matrix[2][2] = pixman_fixed_1;
    // Bands of rows on their own threads, each with its own pixman images over the shared pixels.
    auto band = [&](int top, int bottom) {
        TPixmanImage src(source), dst(out);
        pixman_image_set_transform(src.image, &t);
        // With REPEAT_NONE, pixels whose source falls outside the bitmap come out transparent, and
        // the SRC operator writes every pixel of out, so out needs no fill first.
        pixman_image_set_repeat(src.image, PIXMAN_REPEAT_NONE);
        // Scale 1 in both directions makes SetFilter use the cubic kernel for reconstruction and
        // add no averaging.
        SetFilter(src.image, PIXMAN_KERNEL_CUBIC, 1, 1);
        // The source origin is offset by the region's corner, so each band's rows map to the right
        // part of the bounding box.
        pixman_image_composite32(PIXMAN_OP_SRC, src.image, nullptr, dst.image, part.x(), part.y() + top, 0, 0, 0,
                                 top, out.width(), bottom - top);
    };
    InBands(out.height(), 256, band);
    return out;
}
