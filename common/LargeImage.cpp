#include "LargeImage.h"

#include <cstdlib>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#endif

QImage NewLargeImage(int width, int height, QImage::Format format) {
    constexpr qsizetype cHugePage = 2 * 1024 * 1024;
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    const qsizetype bytesPerLine = ((static_cast<qsizetype>(width) * depth + 31) / 32) * 4;
    const qsizetype size = bytesPerLine * height;
    if (size < 2 * cHugePage || width <= 0 || height <= 0)
        return QImage(width, height, format);
    const qsizetype rounded = (size + cHugePage - 1) / cHugePage * cHugePage;
    void* data = std::aligned_alloc(cHugePage, static_cast<size_t>(rounded));
    if (!data)
        return QImage(width, height, format);
#ifdef Q_OS_LINUX
    madvise(data, static_cast<size_t>(rounded), MADV_HUGEPAGE);
#endif
    return QImage(static_cast<uchar*>(data), width, height, bytesPerLine, format, [](void* p) { std::free(p); }, data);
}
