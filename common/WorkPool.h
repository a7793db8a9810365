#pragma once
// The program's own threads for long pixel work.
#include <QThreadPool>

#include <functional>

// Qt's painting hands large fills and conversions to Qt's global thread pool and waits for them on
// the window's thread: pixel work that filled that pool would stop the window from drawing until it
// ended. Our work runs here instead, one thread a core.
QThreadPool& WorkPool();

// Runs work(0) .. work(count - 1) on the calling thread and on the work pool's free threads, and
// returns when all are done. The caller takes bands itself and never waits for a pool thread to
// become free: a small job asked for by the window while the pool is busy with a long one is not
// queued behind it. The first exception thrown by a band is thrown again here.
void ForEachBand(int count, const std::function<void(int)>& work);

// Rows 0 .. rows - 1 cut into bands of nearly equal height, each run as work(first, end) as
// ForEachBand runs its bands.
void ForRowBands(int rows, int bands, const std::function<void(int first, int end)>& work);
