#pragma once
// Picture-sized bitmaps. Touching freshly mapped memory page by page is slow on large pictures,
// so big buffers are allocated in huge pages where the system offers them.
#include <QImage>

// An uninitialised image; pixels must be written before they are read.
QImage NewLargeImage(int width, int height, QImage::Format format);

// The part of a picture within rect, as QImage::copy makes it, in huge pages and with the rows
// copied on every core (a crop of a big photo).
QImage CopyLargeRect(const QImage& source, const QRect& rect);
