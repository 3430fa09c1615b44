/*
 * Enlarges Qt's global thread pool; a second call would double the already enlarged maximum.
 */
#include "threadpool.h"

#include <QtCore/QThreadPool>

int ThreadPoolMaximum(int threads)
{
    const int doubled = 2 * threads;
    // 1 thread gives 4, 8 threads give 16.
    return doubled > 4 ? doubled : 4;
}

void SizeGlobalThreadPool()
{
    QThreadPool *pool = QThreadPool::globalInstance();
    pool->setMaxThreadCount(ThreadPoolMaximum(pool->maxThreadCount()));
}
