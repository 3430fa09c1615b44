// The reader's page view on a long document: how soon page 1 shows, how much memory scrolling
// through every page costs, and how long the GUI thread is kept from its events meanwhile.
// Reference in the same run: poppler rendering page 1 at the same scale directly.
//
// bench_reader [pages]   (default 1000; run on the offscreen platform)

#include "documentview.h"

#include <viewshell.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtGui/QPdfWriter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

#include <cstdio>

namespace {

// Resident memory in MiB (Linux /proc; 0 elsewhere).
double ResidentMiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toDouble() * 4096 / (1024 * 1024) : 0;
}

bool WritePdf(const QString &path, int pages)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(72);
    QPainter painter(&writer);
    if (!painter.isActive())
        return false;
    QFont font = painter.font();
    font.setPointSize(28);
    painter.setFont(font);
    for (int page = 0; page < pages; ++page) {
        if (page > 0)
            writer.newPage();
        painter.fillRect(QRect(60, 60, 300, 120), QColor(30, 90, 200));
        painter.drawText(QPoint(72, 260), QStringLiteral("Page %1").arg(page + 1));
        for (int line = 0; line < 30; ++line)
            painter.drawText(QRect(72, 300 + line * 16, 450, 16), QStringLiteral("Lorem ipsum dolor sit amet %1").arg(line));
    }
    return true;
}

void WaitIdle(DocumentView &view)
{
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    } while (view.Renderer()->Pending() > 0);
    QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int pages = argc > 1 ? QByteArray(argv[1]).toInt() : 1000;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.pdf"));
    if (!WritePdf(path, pages)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }
    G_Application::Create(nullptr);
    const double startRss = ResidentMiB();

    // Reference: the framework renders page 1 at the view's scale once, directly.
    {
        G_OpenError error = G_OpenError::None;
        QElapsedTimer reference;
        reference.start();
        IG_Document *document = GQ_OpenDocument(path, nullptr, &error);
        if (!document)
            return 1;
        GQ_DocumentReader(document)->RenderRegion(0, 1.6, QRect(0, 0, 960, 1024));
        std::printf("reference: open + render page 1 directly: %lld ms\n", reference.elapsed());
        G_Application::Instance()->CloseDocument(document);
    }

    QElapsedTimer opened;
    opened.start();
    G_OpenError error = G_OpenError::None;
    IG_Document *document = GQ_OpenDocument(path, nullptr, &error);
    if (!document)
        return 1;
    qint64 firstShown = -1;
    DocumentView view(GQ_DocumentReader(document), document->PageCount());
    QObject::connect(&view, &DocumentView::FirstPageShown, [&] { firstShown = opened.elapsed(); });
    view.resize(1000, 800);
    view.show();
    while (firstShown < 0 && opened.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::printf("page 1 of %d shown after %lld ms (open, layout, render, paint)\n", pages, firstShown);

    // The first ten pages, each rendered before moving on.
    while (view.CurrentPage() < 9) {
        view.verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
        view.viewport()->repaint();
        WaitIdle(view);
    }
    const double rss10 = ResidentMiB();

    // Then every page at a fast scroll (a screen each 20 ms), timing the GUI thread: a 5 ms
    // timer shows how late the event loop comes back to it.
    qint64 longestStall = 0;
    qint64 longestPaint = 0;
    QElapsedTimer tick;
    tick.start();
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        longestStall = qMax(longestStall, tick.restart() - 5);
    });
    QTimer scroll;
    scroll.setInterval(20);
    QEventLoop loop;
    QObject::connect(&scroll, &QTimer::timeout, [&] {
        QScrollBar *bar = view.verticalScrollBar();
        if (bar->value() >= bar->maximum()) {
            loop.quit();
            return;
        }
        QElapsedTimer paint;
        paint.start();
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        view.viewport()->repaint();
        longestPaint = qMax(longestPaint, paint.elapsed());
    });
    QElapsedTimer scrolling;
    scrolling.start();
    tick.restart();
    watch.start();
    scroll.start();
    loop.exec();
    watch.stop();
    scroll.stop();
    WaitIdle(view);
    const double rssAll = ResidentMiB();
    std::printf("scrolled through %d pages in %lld ms; current page %d\n", pages, scrolling.elapsed(),
        view.CurrentPage() + 1);
    std::printf("longest GUI stall while scrolling: %lld ms (longest scroll step with paint: %lld ms)\n",
        longestStall, longestPaint);
    std::printf("page cache: %.1f MiB held, bound %.1f MiB (hard bound 256 MiB)\n",
        view.Renderer()->CacheBytes() / 1048576.0, view.Renderer()->CacheLimit() / 1048576.0);
    std::printf("resident memory: %.1f MiB before, %.1f MiB after 10 pages, %.1f MiB after all %d: "
                "ratio %.2f\n",
        startRss, rss10, rssAll, pages, rss10 > 0 ? rssAll / rss10 : 0.0);
    G_Application::Instance()->CloseDocument(document);
    return 0;
}
