// The reference for the launcher's first start: a bare Qt program that renders the first page
// of a PDF with poppler at the reader's 96 dpi and shows it in a QLabel.
// Usage: bench_labelpage FILE.pdf

#include "startupwatch.h"

#include <QtWidgets/QApplication>

#include <poppler-qt5.h>

#include <memory>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    std::unique_ptr<Poppler::Document> document(
        Poppler::Document::load(QString::fromLocal8Bit(argv[1])));
    if (!document || document->isLocked() || document->numPages() < 1)
        return 1;
    std::unique_ptr<Poppler::Page> page(document->page(0));
    QLabel label;
    label.setPixmap(QPixmap::fromImage(page->renderToImage(96.0, 96.0)));
    FirstPageWatch watch;
    app.installEventFilter(&watch);
    label.show();
    return app.exec();
}
