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
