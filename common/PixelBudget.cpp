/*
 * Checks picture sizes against the fixed pixel limits and keeps a running total for one document.
 * PictureFits is the plain test, CheckPicture turns a failed test into an EVantrelError naming the
 * size, and TAccount::Take runs that check before adding a bitmap to the document's total.
 */
#include "PixelBudget.h"

#include "Errors.h"

namespace PixelBudget {

bool PictureFits(qint64 width, qint64 height) {
    // The side checks come first and short-circuit, so the product is only formed for sides up to
    // 2^18, at most 2^36, which fits in qint64.
    return width >= 0 && height >= 0 && width <= cMaxSide && height <= cMaxSide && width * height <= cPicturePixels;
}

void CheckPicture(qint64 width, qint64 height, const QString& what) {
    if (!PictureFits(width, height))
        throw EVantrelError(QStringLiteral("%1 is too large: %2 x %3 pixels (at most %4 megapixels, %5 pixels a side).")
                                .arg(what)
                                .arg(width)
                                .arg(height)
                                .arg(cPicturePixels / 1000000)
                                .arg(cMaxSide));
}

void TAccount::Take(qint64 width, qint64 height) {
    CheckPicture(width, height, QStringLiteral("A picture"));
    // The check above has already capped width * height at cPicturePixels, so this sum cannot
    // overflow.
    if (fUsed + width * height > cDocumentPixels)
        throw EVantrelError(QStringLiteral("The document is too large: its pictures hold more than %1 megapixels.")
                                .arg(cDocumentPixels / 1000000));
    // Counted only after both checks pass, so a rejected bitmap leaves fUsed as it was.
    fUsed += width * height;
}

} // namespace PixelBudget
