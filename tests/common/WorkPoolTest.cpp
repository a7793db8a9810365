#include "LargeImage.h"
#include "WorkPool.h"

#include <QElapsedTimer>
#include <QSemaphore>
#include <atomic>
#include <gtest/gtest.h>
#include <stdexcept>
#include <vector>

TEST(WorkPool, BandsRunOnceEachAndTheCallerNeverWaitsForABusyPool) {
    // Every thread of the pool is held by a long job, as when a big picture is scaled for the screen.
    QSemaphore release, started;
    const int threads = WorkPool().maxThreadCount();
    for (int i = 0; i < threads; ++i)
        WorkPool().start([&] {
            started.release();
            release.acquire();
        });
    ASSERT_TRUE(started.tryAcquire(threads, 5000));
    std::vector<std::atomic<int>> runs(50);
    QElapsedTimer timer;
    timer.start();
    ForEachBand(50, [&](int band) { ++runs[static_cast<size_t>(band)]; });
    EXPECT_LT(timer.elapsed(), 2000); // done on the calling thread alone
    for (const auto& r : runs)
        EXPECT_EQ(r.load(), 1);
    release.release(threads);
    WorkPool().waitForDone();

    // With the pool free, the bands are shared, and a band's failure reaches the caller after the
    // others ended.
    std::atomic<int> done{0};
    EXPECT_THROW(ForEachBand(40, [&](int band) {
                     if (band == 7)
                         throw std::runtime_error("band 7");
                     ++done;
                 }),
                 std::runtime_error);
    EXPECT_EQ(done.load(), 39);
    ForEachBand(0, [](int) { FAIL(); });
}

TEST(LargeImage, ACopiedPartIsWhatQImageCopyGives) {
    // Big enough for huge pages and several bands; formats of 8, 24 and 32 bits a pixel.
    QImage photo(1500, 1100, QImage::Format_ARGB32);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixel(x, y, qRgba(x % 256, y % 256, (x + y) % 256, (x * y) % 256));
    photo.setDotsPerMeterX(5000);
    for (const QImage::Format format : {QImage::Format_ARGB32, QImage::Format_RGB32, QImage::Format_RGB888,
                                        QImage::Format_Indexed8}) {
        const QImage source = photo.convertToFormat(format);
        for (const QRect part : {QRect(0, 0, 1500, 1100), QRect(3, 7, 1201, 999), QRect(1499, 1099, 1, 1),
                                 QRect(-5, 10, 100, 100), QRect(1400, -30, 300, 1200),
                                 QRect(-10, -10, 1600, 1200)}) { // the last three reach out: as QImage::copy does
            const QImage copied = CopyLargeRect(source, part);
            EXPECT_EQ(copied, source.copy(part)) << format << " " << part.x() << "," << part.y();
            EXPECT_EQ(copied.dotsPerMeterX(), 5000);
        }
    }
}

TEST(LargeImage, APictureLetGoLendsItsPagesToTheNext) {
    // The same size, a smaller one (cut down) and a bigger one (grown, perhaps moved): each takes
    // the pages the picture before it let go, and every pixel of it can be written and read.
    const QSize sizes[] = {{2000, 1500}, {2000, 1500}, {1200, 1000}, {3000, 2600}};
    const uchar* before = nullptr;
    for (const QSize size : sizes) {
        QImage image = NewLargeImage(size.width(), size.height(), QImage::Format_ARGB32);
        if (before && size.width() <= 2000) {
            EXPECT_EQ(image.constBits(), before) << size.width();
        }
        image.fill(qRgba(1, 2, 3, 4));
        EXPECT_EQ(image.pixel(size.width() - 1, size.height() - 1), qRgba(1, 2, 3, 4));
        EXPECT_EQ(image.pixel(0, 0), qRgba(1, 2, 3, 4));
        before = image.constBits();
    }
    // A buffer lent once is not lent twice.
    QImage a = NewLargeImage(2000, 1500, QImage::Format_RGB32), b = NewLargeImage(2000, 1500, QImage::Format_RGB32);
    EXPECT_NE(a.constBits(), b.constBits());
}

TEST(LargeImage, ASharedPartReadsTheSourceUntilItIsChanged) {
    QImage source(300, 200, QImage::Format_ARGB32);
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x)
            source.setPixel(x, y, qRgba(x % 256, y, (x + y) % 256, 200));
    source.setDotsPerMeterX(4000);
    const QImage before = source.copy();
    const QRect rect(40, 30, 200, 170); // down to the last row
    QImage part = SharedLargeRect(source, rect);
    EXPECT_EQ(part, source.copy(rect));
    EXPECT_EQ(part.dotsPerMeterX(), 4000);
    EXPECT_EQ(part.constBits(), source.constBits() + 30 * source.bytesPerLine() + 40 * 4); // no copy
    source = QImage(); // the part keeps the pixels alive
    EXPECT_EQ(part.pixel(0, 0), before.pixel(40, 30));
    const QImage kept = part;
    part.setPixel(0, 0, qRgba(1, 2, 3, 4)); // a change copies
    EXPECT_EQ(part.pixel(0, 0), qRgba(1, 2, 3, 4));
    EXPECT_EQ(kept.pixel(0, 0), before.pixel(40, 30));
    // Parts that cannot share are copied: 24-bit pixels, a part reaching out.
    const QImage rgb = before.convertToFormat(QImage::Format_RGB888);
    EXPECT_EQ(SharedLargeRect(rgb, rect), rgb.copy(rect));
    EXPECT_EQ(SharedLargeRect(before, QRect(250, 150, 100, 100)), before.copy(QRect(250, 150, 100, 100)));
}
