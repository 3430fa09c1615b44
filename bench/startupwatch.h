#ifndef BENCH_STARTUPWATCH_H
#define BENCH_STARTUPWATCH_H

// Marks the moment the document's first page shows: prints "first-page" on standard output
// and, unless told to stay, quits the application. The time is taken by whoever started the
// program, when it reads that line.

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtWidgets/QLabel>

#include <cstdio>

class FirstPageWatch : public QObject
{
    Q_OBJECT
public:
    explicit FirstPageWatch(bool quitAfter = true)
        : quitAfter(quitAfter)
    { }

    // The reader's window says when a document's first page shows with its pixels; a plain
    // label shows its page when it first paints its picture.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (done)
            return false;
        if (!hooked
            && watched->metaObject()->indexOfSignal("FirstPageShown(QString,qint64)") >= 0) {
            hooked = connect(
                watched, SIGNAL(FirstPageShown(QString, qint64)), this, SLOT(firstPageShown()));
        }
        if (!hooked && event->type() == QEvent::Paint) {
            const QLabel *label = qobject_cast<const QLabel *>(watched);
            const QPixmap *picture = label ? label->pixmap() : nullptr;
            if (picture && !picture->isNull())
                firstPageShown();
        }
        return false;
    }

public Q_SLOTS:
    void firstPageShown()
    {
        if (done)
            return;
        done = true;
        std::fputs("first-page\n", stdout);
        std::fflush(stdout);
        if (quitAfter)
            QMetaObject::invokeMethod(QCoreApplication::instance(), "quit", Qt::QueuedConnection);
    }

private:
    bool quitAfter;
    bool hooked = false;
    bool done = false;
};

#endif // BENCH_STARTUPWATCH_H
