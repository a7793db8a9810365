#pragma once
// One pixel budget for every picture the program reads or makes and for a whole document, checked
// before anything is allocated, so that no file can make the program take gigabytes or minutes.
//
// Why these figures: a picture of 256 megapixels (1 GiB at 32 bits) is larger than any camera's
// photo and most stitched panoramas a user annotates; a document may hold twice that in all its
// bitmaps together (a photo and some large image layers). With the flattened copy and the display
// caches, one open document then stays within a few GiB on an ordinary desktop machine.
#include <QString>
#include <QtGlobal>

namespace PixelBudget {

constexpr qint64 cPicturePixels = qint64(1) << 28;  // one bitmap, the flattened canvas, one rendered layer
constexpr qint64 cDocumentPixels = qint64(1) << 29; // every bitmap of one document together
constexpr int cMaxSide = 1 << 18;                   // one side of anything, in pixels

// Whether a picture of that size may be made.
bool PictureFits(qint64 width, qint64 height);
// Raises EVantrelError with a message that gives the size when it may not.
void CheckPicture(qint64 width, qint64 height, const QString& what);

// The bitmaps of one document, counted as they are read.
class TAccount {
public:
    // Counts a bitmap; raises EVantrelError when the picture or the document would exceed its budget.
    void Take(qint64 width, qint64 height);
    qint64 Used() const { return fUsed; }

private:
    qint64 fUsed = 0;
};

} // namespace PixelBudget
