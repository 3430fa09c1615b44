#ifndef APP_THREADPOOL_H
#define APP_THREADPOOL_H

// The pool maximum for `threads` default threads: twice as many, never fewer than 4.
int ThreadPoolMaximum(int threads);

// Applies ThreadPoolMaximum to Qt's global thread pool, for the plug-ins to use.
void SizeGlobalThreadPool();

#endif // APP_THREADPOOL_H
