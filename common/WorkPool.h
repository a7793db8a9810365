#pragma once
// The program's own threads for long pixel work.
#include <QThreadPool>

// Qt's painting hands large fills and conversions to Qt's global thread pool and waits for them on
// the window's thread: pixel work that filled that pool would stop the window from drawing until it
// ended. Our work runs here instead, one thread a core.
QThreadPool& WorkPool();
