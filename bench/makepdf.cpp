// Writes the benchmarks' input: an A4 PDF of N pages, each with text (searchable, embedded
// font) and vector graphics (curves, filled shapes, thin lines), through QPdfWriter.
// Usage: bench_makepdf OUTPUT.pdf PAGES

#include <QtCore/QtMath>
#include <QtGui/QGuiApplication>
#include <QtGui/QPageSize>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPdfWriter>

#include <cstdio>

namespace {

// Draws with absolute positions in millimetres, scaled by `unit`, so the layout fits an A4 page of
// any resolution. `index` counts from 0 and varies the page numbers, curve colours and star
// rotation.
void PaintPage(QPainter *painter, int index, const QRectF &page)
{
    // At 600 dpi an A4 page is about 4960 units wide, so `unit` is about 23.6 and the 8 mm title
    // comes to about 188 pixels.
    const double unit = page.width() / 210.0; // device units per millimetre
    // The painter keeps its state from page to page; without this the text of the second page
    // would take the gray pen left by the grid.
    painter->setPen(Qt::black);
    QFont title(QStringLiteral("DejaVu Sans"));
    title.setPixelSize(int(8 * unit));
    painter->setFont(title);
    painter->drawText(QPointF(20 * unit, 25 * unit), QStringLiteral("Page %1").arg(index + 1));

    QFont body(QStringLiteral("DejaVu Serif"));
    body.setPixelSize(int(3.5 * unit));
    painter->setFont(body);
    // Baselines run from 40 mm down to 40 + 29 * 5 = 185 mm, which leaves the space below for the
    // graphics.
    for (int line = 0; line < 30; ++line) {
        painter->drawText(QPointF(20 * unit, (40 + line * 5) * unit),
            QStringLiteral("Line %1 of page %2: the quick brown fox jumps over the lazy dog, "
                           "fixed layout documents print as they look.")
                .arg(line + 1)
                .arg(index + 1));
    }

    // Vector art: a curve family, filled polygons and a grid of hairlines.
    painter->setRenderHint(QPainter::Antialiasing);
    for (int curve = 0; curve < 12; ++curve) {
        QPainterPath path(QPointF(20 * unit, (200 + curve * 2) * unit));
        path.cubicTo(QPointF(70 * unit, (180 + curve * 5) * unit),
            QPointF(140 * unit, (260 - curve * 4) * unit),
            QPointF(190 * unit, (210 + curve) * unit));
        // The modulo keeps the hue within the 0 to 359 that fromHsv accepts: curve 11 on index 5
        // gives 330 + 35 = 365, so hue 5.
        painter->setPen(
            QPen(QColor::fromHsv((curve * 30 + index * 7) % 360, 200, 200), 0.4 * unit));
        painter->drawPath(path);
    }
    for (int shape = 0; shape < 8; ++shape) {
        QPolygonF star;
        const QPointF centre((30 + shape * 22) * unit, 265 * unit);
        // Ten corners 36 degrees apart, alternating between radius 9 mm and 4 mm, make a
        // five-pointed star. Y grows downwards, so the minus before the cosine puts corner 0 at
        // the top on the first page.
        for (int point = 0; point < 10; ++point) {
            const double radius = (point % 2 ? 4.0 : 9.0) * unit;
            const double angle = point * M_PI / 5 + index * 0.1;
            star << centre + QPointF(radius * qSin(angle), -radius * qCos(angle));
        }
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor::fromHsv((shape * 45) % 360, 180, 230));
        painter->drawPolygon(star);
    }
    painter->setPen(QPen(Qt::gray, 0.1 * unit));
    for (int x = 0; x <= 40; ++x)
        painter->drawLine(QPointF((20 + x * 4.25) * unit, 280 * unit),
            QPointF((20 + x * 4.25) * unit, 290 * unit));
}

} // namespace

int main(int argc, char **argv)
{
    // The platform plug-in is chosen while QGuiApplication is constructed, so this has to come
    // first. A platform set by the user is kept.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    // Checked after the application is constructed, because Qt removes the options it recognises
    // from argc and argv.
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_makepdf OUTPUT.pdf PAGES\n");
        return 2;
    }
    // Text that is not a number gives 0, which the `pages < 1` test below turns into an error.
    const int pages = QByteArray(argv[2]).toInt();
    QPdfWriter writer(QString::fromLocal8Bit(argv[1]));
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(600);
    QPainter painter;
    if (pages < 1 || !painter.begin(&writer)) {
        std::fprintf(stderr, "bench_makepdf: cannot write %s\n", argv[1]);
        return 1;
    }
    // Read after size, margins and resolution are set, since the writer's width and height depend
    // on all three.
    const QRectF page(0, 0, writer.width(), writer.height());
    for (int i = 0; i < pages; ++i) {
        // Beginning to paint already opens the first page, so a break goes only before later ones.
        if (i > 0)
            writer.newPage();
        PaintPage(&painter, i, page);
    }
    // Ends painting explicitly so that its result can decide the exit status.
    return painter.end() ? 0 : 1;
}
