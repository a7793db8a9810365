/*
 * Reads an icon file with Qt and keeps the largest frame it can decode.
 */
#include "Codecs.h"

#include <QImageReader>

namespace ImageCodecs {

QImage ReadIcon(const QString& fileName) {
    QImageReader reader(fileName, "ico");
    QImage best;
    const int count = std::max(1, reader.imageCount());
    for (int i = 0; i < count; ++i) {
        if (i > 0 && !reader.jumpToImage(i))
            break;
        const QImage image = reader.read();
        // Largest pixel area wins, and at equal area the greater bit depth wins. On a full tie the
        // frame read first stays.
        if (!image.isNull() && (best.isNull() || image.width() * image.height() > best.width() * best.height() ||
                                (image.width() * image.height() == best.width() * best.height() &&
                                 image.depth() > best.depth())))
            best = image;
    }
    return best;
}

} // namespace ImageCodecs
