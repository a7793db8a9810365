/*
 * Opens one picture of a file through Qt's image reader, reporting at least one page and refusing
 * pictures whose header size exceeds the pixel budget.
 */
#include "Codecs.h"

#include "PixelBudget.h"

#include <QImageReader>

namespace ImageCodecs {

QImage ReadWithQt(const QString& fileName, const char* format, int index, bool autoTransform, int* pages,
                  QString* error) {
    QImageReader reader(fileName, format);
    reader.setAutoTransform(autoTransform);
    reader.setDecideFormatFromContent(format == nullptr);
    if (pages)
        *pages = std::max(1, reader.imageCount());
    // Page 0 needs no jump; a page that cannot be reached gives a null picture with no error set.
    if (index > 0 && !reader.jumpToImage(index))
        return {};
    // The header's size against the budget before any pixel is allocated.
    if (const QSize size = reader.size(); size.isValid() && !PixelBudget::PictureFits(size.width(), size.height())) {
        if (error)
            *error = TooLarge(fileName, size.width(), size.height());
        return {};
    }
    return reader.read();
}

} // namespace ImageCodecs
