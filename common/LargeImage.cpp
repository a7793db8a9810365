#include "LargeImage.h"

#include "Errors.h"
#include "PixelBudget.h"
#include "WorkPool.h"

#include <QColorSpace>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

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

namespace {
constexpr size_t cHugePage = 2 * 1024 * 1024;

struct TBuffer {
    void* Data = nullptr;
    size_t Size = 0; // a multiple of the huge page
};

#ifdef Q_OS_LINUX
// Anonymous mappings of their own, aligned to huge pages, so that a spare can be cut down or
// grown (its pages kept) to the size asked for.
void* MapAligned(size_t size, int protection) {
    const size_t span = size + cHugePage;
    // Memory that cannot be had fails here, as malloc would, not later when a page is touched.
    const int flags = MAP_PRIVATE | MAP_ANONYMOUS | (protection == PROT_NONE ? MAP_NORESERVE : 0);
    void* p = mmap(nullptr, span, protection, flags, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<uintptr_t>(p);
    const uintptr_t aligned = (start + cHugePage - 1) & ~(uintptr_t(cHugePage) - 1);
    if (aligned > start)
        munmap(p, aligned - start);
    if (const size_t tail = start + span - (aligned + size))
        munmap(reinterpret_cast<void*>(aligned + size), tail);
    return reinterpret_cast<void*>(aligned);
}

TBuffer Allocate(size_t size) {
    void* p = MapAligned(size, PROT_READ | PROT_WRITE);
    if (p)
        madvise(p, size, MADV_HUGEPAGE);
    return {p, p ? size : 0};
}

void Release(const TBuffer& b) { munmap(b.Data, b.Size); }

// The buffer at the new size with the pages it had (as many as fit); nothing when it cannot be.
TBuffer Resized(const TBuffer& b, size_t size) {
    if (size <= b.Size) {
        if (size < b.Size)
            munmap(static_cast<char*>(b.Data) + size, b.Size - size);
        return {b.Data, size};
    }
    void* p = mremap(b.Data, b.Size, size, 0); // grown in place
    if (p == MAP_FAILED) {
        // Moved to a reserved, aligned place (the move replaces the reservation).
        char* target = static_cast<char*>(MapAligned(size, PROT_NONE));
        if (!target)
            return {};
        p = mremap(b.Data, b.Size, size, MREMAP_MAYMOVE | MREMAP_FIXED, target);
        if (p == MAP_FAILED) {
            munmap(target, size);
            return {};
        }
    }
    madvise(p, size, MADV_HUGEPAGE);
    return {p, size};
}
#else
TBuffer Allocate(size_t size) {
    void* p = std::aligned_alloc(cHugePage, size);
    return {p, p ? size : 0};
}

void Release(const TBuffer& b) { std::free(b.Data); }

TBuffer Resized(const TBuffer& b, size_t size) { return size == b.Size ? b : TBuffer{}; }
#endif

// Buffers of pictures let go lately, kept for a few seconds: a picture command usually lets one go
// (the history's oldest picture) just before the next command wants one of about the same size,
// and pages that were never touched cost more to map and clear than the command's own work.
class TSpareBuffers {
public:
    static constexpr int cMax = 2;
    static constexpr qint64 cKeepMs = 3000;

    // A spare made size bytes, or nothing: the smallest that is big enough, else the biggest.
    TBuffer Take(size_t size) {
        TBuffer taken;
        std::vector<TBuffer> drop;
        {
            const std::lock_guard<std::mutex> lock(fLock);
            DropOld(drop);
            auto best = fSpares.end();
            for (auto it = fSpares.begin(); it != fSpares.end(); ++it) {
                if (best == fSpares.end()) {
                    best = it;
                    continue;
                }
                const size_t have = best->Buffer.Size, offer = it->Buffer.Size;
                if (have < size ? offer > have : offer >= size && offer < have)
                    best = it;
            }
            if (best != fSpares.end()) {
                taken = best->Buffer;
                fSpares.erase(best);
            }
        }
        for (const TBuffer& b : drop)
            Release(b);
        if (!taken.Data)
            return {};
        const TBuffer made = Resized(taken, size);
        if (!made.Data)
            Release(taken);
        return made;
    }

    void Give(const TBuffer& buffer) {
        std::vector<TBuffer> drop;
        {
            const std::lock_guard<std::mutex> lock(fLock);
            DropOld(drop);
            if (static_cast<int>(fSpares.size()) >= cMax) {
                drop.push_back(fSpares.front().Buffer);
                fSpares.erase(fSpares.begin());
            }
            fSpares.push_back({buffer, Now()});
        }
        for (const TBuffer& b : drop)
            Release(b);
        // Nothing may ask again: the spares are let go after their time all the same.
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [this] { QTimer::singleShot(cKeepMs + 100, [this] { Trim(); }); },
                                      Qt::QueuedConnection);
    }

    void Trim() {
        std::vector<TBuffer> drop;
        {
            const std::lock_guard<std::mutex> lock(fLock);
            DropOld(drop);
        }
        for (const TBuffer& b : drop)
            Release(b);
    }

private:
    struct TSpare {
        TBuffer Buffer;
        qint64 Since = 0;
    };

    static qint64 Now() {
        static const QElapsedTimer clock = [] {
            QElapsedTimer t;
            t.start();
            return t;
        }();
        return clock.elapsed();
    }

    void DropOld(std::vector<TBuffer>& drop) {
        const qint64 now = Now();
        for (auto it = fSpares.begin(); it != fSpares.end();) {
            if (now - it->Since < cKeepMs) {
                ++it;
                continue;
            }
            drop.push_back(it->Buffer);
            it = fSpares.erase(it);
        }
    }

    std::mutex fLock;
    std::vector<TSpare> fSpares;
};

TSpareBuffers& Spares() {
    // Never destroyed: a picture let go while the program ends still finds it.
    static auto* spares = new TSpareBuffers;
    return *spares;
}
} // namespace

QByteArray NewLargeBytes(qsizetype size) {
    QByteArray bytes(std::max<qsizetype>(0, size), Qt::Uninitialized);
#ifdef Q_OS_LINUX
    // The array's own pages are untouched yet: the whole huge pages within it are asked for.
    const auto start = reinterpret_cast<uintptr_t>(bytes.data());
    const uintptr_t first = (start + cHugePage - 1) & ~(uintptr_t(cHugePage) - 1);
    const uintptr_t end = (start + static_cast<uintptr_t>(bytes.size())) & ~(uintptr_t(cHugePage) - 1);
    if (end > first)
        madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#endif
    return bytes;
}

namespace {
// An image in huge pages when it is at least smallest bytes.
QImage NewImageInHugePages(int width, int height, QImage::Format format, qsizetype smallest) {
    if (width > 0 && height > 0)
        PixelBudget::CheckPicture(width, height, QStringLiteral("A picture"));
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    const qsizetype bytesPerLine = ((static_cast<qsizetype>(width) * depth + 31) / 32) * 4;
    const qsizetype size = bytesPerLine * height;
    if (size < smallest || width <= 0 || height <= 0)
        return Made(width, height, format);
    const size_t rounded = (static_cast<size_t>(size) + cHugePage - 1) / cHugePage * cHugePage;
    TBuffer buffer = Spares().Take(rounded);
    if (!buffer.Data)
        buffer = Allocate(rounded);
    if (!buffer.Data)
        return Made(width, height, format);
    auto* owned = new TBuffer(buffer);
    return QImage(
        static_cast<uchar*>(buffer.Data), width, height, bytesPerLine, format,
        [](void* p) {
            auto* b = static_cast<TBuffer*>(p);
            Spares().Give(*b);
            delete b;
        },
        owned);
}
} // namespace

QImage NewLargeImage(int width, int height, QImage::Format format) {
    return NewImageInHugePages(width, height, format, 2 * static_cast<qsizetype>(cHugePage));
}

QImage NewReusedImage(int width, int height, QImage::Format format) {
    return NewImageInHugePages(width, height, format, static_cast<qsizetype>(cHugePage));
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

QImage SharedLargeRect(const QImage& source, const QRect& rect) {
    if (rect == source.rect())
        return source;
    if (rect.isEmpty() || !source.rect().contains(rect) || source.depth() != 32)
        return CopyLargeRect(source, rect);
    // The read-only form of the constructor: writing detaches into a copy of the part.
    auto* keep = new QImage(source);
    const uchar* start = keep->constBits() + rect.top() * keep->bytesPerLine() + rect.left() * 4;
    QImage part(start, rect.width(), rect.height(), keep->bytesPerLine(), keep->format(),
                [](void* p) { delete static_cast<QImage*>(p); }, keep);
    part.setDotsPerMeterX(source.dotsPerMeterX());
    part.setDotsPerMeterY(source.dotsPerMeterY());
    part.setColorSpace(source.colorSpace());
    return part;
}
