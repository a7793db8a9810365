#include "LargeImage.h"

#include "Errors.h"
#include "PixelBudget.h"

#include <cstdlib>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#endif

namespace {
// A picture that could not be made is a failure the user is told of, never a null picture written to.
QImage Made(int width, int height, QImage::Format format) {
    QImage image(width, height, format);
    if (image.isNull() && width > 0 && height > 0)
        throw EVantrelError(
            QStringLiteral("Not enough memory for a picture of %1 x %2 pixels.").arg(width).arg(height));
    return image;
}
} // namespace

QImage NewLargeImage(int width, int height, QImage::Format format) {
    if (width > 0 && height > 0)
        PixelBudget::CheckPicture(width, height, QStringLiteral("A picture"));
    constexpr qsizetype cHugePage = 2 * 1024 * 1024;
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    const qsizetype bytesPerLine = ((static_cast<qsizetype>(width) * depth + 31) / 32) * 4;
    const qsizetype size = bytesPerLine * height;
    if (size < 2 * cHugePage || width <= 0 || height <= 0)
        return Made(width, height, format);
    const qsizetype rounded = (size + cHugePage - 1) / cHugePage * cHugePage;
    void* data = std::aligned_alloc(cHugePage, static_cast<size_t>(rounded));
    if (!data)
        return Made(width, height, format);
#ifdef Q_OS_LINUX
    madvise(data, static_cast<size_t>(rounded), MADV_HUGEPAGE);
#endif
    return QImage(static_cast<uchar*>(data), width, height, bytesPerLine, format, [](void* p) { std::free(p); }, data);
}
