#include "LargeImage.h"

#include "Errors.h"
#include "PixelBudget.h"
#include "WorkPool.h"

#include <QColorSpace>

#include <algorithm>
#include <cstdlib>
#include <cstring>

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

QImage CopyLargeRect(const QImage& source, const QRect& rect) {
    const QRect inside = rect & source.rect();
    if (source.isNull() || rect.isEmpty() || inside.isEmpty() || source.depth() % 8 != 0)
        return source.copy(rect);
    QImage out = NewLargeImage(rect.width(), rect.height(), source.format());
    // A part reaching out of the picture gets zero bytes there, as QImage::copy gives.
    const qsizetype pixel = source.depth() / 8, bytes = inside.width() * pixel;
    const qsizetype before = (inside.left() - rect.left()) * pixel;
    const qsizetype after = (rect.right() - inside.right()) * pixel;
    const int firstRow = inside.top() - rect.top(), endRow = inside.bottom() + 1 - rect.top();
    // Row addresses from the two pictures' bits taken once: the threads never ask the pictures.
    uchar* const to = out.bits();
    const uchar* const from = source.constBits() + inside.top() * source.bytesPerLine() + inside.left() * pixel;
    const qsizetype toLine = out.bytesPerLine(), fromLine = source.bytesPerLine();
    const size_t wholeRow = static_cast<size_t>(rect.width() * pixel);
    ForRowBands(rect.height(), std::min(rect.height() / 64, 16), [&](int first, int end) {
        for (int y = first; y < end; ++y) {
            uchar* row = to + y * toLine;
            if (y < firstRow || y >= endRow) {
                std::memset(row, 0, wholeRow);
                continue;
            }
            std::memset(row, 0, static_cast<size_t>(before));
            std::memcpy(row + before, from + (y - firstRow) * fromLine, static_cast<size_t>(bytes));
            std::memset(row + before + bytes, 0, static_cast<size_t>(after));
        }
    });
    out.setDotsPerMeterX(source.dotsPerMeterX());
    out.setDotsPerMeterY(source.dotsPerMeterY());
    out.setColorSpace(source.colorSpace());
    if (source.format() == QImage::Format_Indexed8 || source.format() == QImage::Format_Mono ||
        source.format() == QImage::Format_MonoLSB)
        out.setColorTable(source.colorTable());
    return out;
}
