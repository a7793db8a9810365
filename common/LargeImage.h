#pragma once
// Picture-sized bitmaps. Touching freshly mapped memory page by page is slow on large pictures,
// so big buffers are allocated in huge pages where the system offers them.
#include <QByteArray>
#include <QImage>

// An uninitialised array of size bytes (a file read whole), its pages huge ones where they can be.
QByteArray NewLargeBytes(qsizetype size);

// An uninitialised image; pixels must be written before they are read.
QImage NewLargeImage(int width, int height, QImage::Format format);

// The same from one huge page on (rounded up to whole ones): for a buffer filled again and again,
// such as a chunk of a picture's rows decoded band after band.
QImage NewReusedImage(int width, int height, QImage::Format format);

// The part of a picture within rect, as QImage::copy makes it, in huge pages and with the rows
// copied on every core (a crop of a big photo).
QImage CopyLargeRect(const QImage& source, const QRect& rect);

// The part of a picture within rect as a picture that reads the source's own pixels (its rows keep
// the source's stride); the first change to it copies them, as QImage's sharing does. A part that
// reaches out, or pixels not 32 bits wide, are copied at once.
QImage SharedLargeRect(const QImage& source, const QRect& rect);
