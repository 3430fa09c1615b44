#ifndef BENCH_STARTUPWATCH_H
#define BENCH_STARTUPWATCH_H

// Marks the moment a label first paints a non-empty picture (the document's first page):
// prints "first-page" on standard output and, unless told to stay, quits the application. The
// time is taken by whoever started the program, when it reads that line.

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtWidgets/QLabel>

#include <cstdio>

class FirstPageWatch : public QObject
{
public:
    explicit FirstPageWatch(bool quitAfter = true)
        : quitAfter(quitAfter)
    { }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!done && event->type() == QEvent::Paint) {
            const QLabel *label = qobject_cast<const QLabel *>(watched);
            const QPixmap *picture = label ? label->pixmap() : nullptr;
            if (picture && !picture->isNull()) {
                done = true;
                std::fputs("first-page\n", stdout);
                std::fflush(stdout);
                if (quitAfter)
                    QMetaObject::invokeMethod(
                        QCoreApplication::instance(), "quit", Qt::QueuedConnection);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool quitAfter;
    bool done = false;
};

#endif // BENCH_STARTUPWATCH_H
