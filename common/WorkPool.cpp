/*
 * Runs a numbered set of bands on a process-wide QThreadPool that is created on first use, and on
 * the calling thread. Threads claim bands through an atomic counter, so whichever thread comes
 * first takes the next unclaimed band. ForEachBand shares one heap TBands with every helper task
 * through a shared_ptr. It drains bands itself, then waits on the mutex until the done count
 * reaches the total, and rethrows the first stored exception. ForRowBands turns band numbers into
 * row ranges.
 */
#include "WorkPool.h"

#include <QMutex>
#include <QWaitCondition>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>

QThreadPool& WorkPool() {
    static QThreadPool pool;
    return pool;
}

namespace {

struct TBands {
    int Count = 0;
    const std::function<void(int)>* Work = nullptr; // valid while bands remain unclaimed
    std::atomic<int> Next{0};
    int Done = 0;
    std::exception_ptr Error;
    QMutex Lock;
    QWaitCondition Finished;
};

// Takes bands until none is left. A pool thread that starts after the last band was claimed
// touches nothing but the shared counters.
void Drain(TBands& bands) {
    for (;;) {
        const int band = bands.Next.fetch_add(1);
        if (band >= bands.Count)
            return;
        std::exception_ptr error;
        try {
            (*bands.Work)(band);
        } catch (...) {
            error = std::current_exception();
        }
        QMutexLocker locker(&bands.Lock);
        if (error && !bands.Error)
            bands.Error = error;
        if (++bands.Done == bands.Count)
            bands.Finished.wakeAll();
    }
}

} // namespace

void ForRowBands(int rows, int bands, const std::function<void(int first, int end)>& work) {
    // Bands are kept between 1 and the row count, and rows 0 gives one band of (0, 0). Example: 10
    // rows in 3 bands run (0, 3), (3, 6) and (6, 10).
    bands = std::clamp(bands, 1, std::max(1, rows));
    ForEachBand(bands, [&](int band) { work(band * rows / bands, (band + 1) * rows / bands); });
}

void ForEachBand(int count, const std::function<void(int)>& work) {
    if (count <= 0)
        return;
    auto bands = std::make_shared<TBands>();
    bands->Count = count;
    bands->Work = &work;
    // The caller drains bands too, so count - 1 helpers can cover all bands, and the pool's limit
    // caps them.
    const int helpers = std::min(count - 1, WorkPool().maxThreadCount());
    for (int i = 0; i < helpers; ++i)
        WorkPool().start([bands] { Drain(*bands); });
    Drain(*bands);
    QMutexLocker locker(&bands->Lock);
    while (bands->Done < bands->Count)
        bands->Finished.wait(&bands->Lock);
    if (bands->Error)
        std::rethrow_exception(bands->Error);
}
