#include "WorkPool.h"

QThreadPool& WorkPool() {
    static QThreadPool pool;
    return pool;
}
