/*
 * Checks AppendArc by geometry instead of by the curves it emits. Each row gives the arc's input
 * together with the ellipse it must lie on and its length; the test appends the arc to a path,
 * then compares the end point, the length and 65 sampled points with them. A zero radius is tested
 * apart, since it leaves no ellipse to compare with.
 */
#include "arcpath.h"

#include <QtGui/QPainterPath>
#include <QtTest/QtTest>

#include <cmath>

using viewshell::AppendArc;

// Elliptical arcs in the endpoint form, checked against the ellipse each one must lie on.
class tst_ArcPath : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void liesOnItsEllipse_data();
    void liesOnItsEllipse();
    void degenerateArcIsALine();
};

void tst_ArcPath::liesOnItsEllipse_data()
{
    QTest::addColumn<QPointF>("start");
    QTest::addColumn<QPointF>("end");
    QTest::addColumn<QSizeF>("radii");
    QTest::addColumn<double>("rotation");
    QTest::addColumn<bool>("largeArc");
    QTest::addColumn<bool>("sweep");
    // The ellipse the arc is on: centre and radii (after scaling up), and the arc's length.
    QTest::addColumn<QPointF>("centre");
    QTest::addColumn<QSizeF>("onRadii");
    QTest::addColumn<double>("length");
    const double quarter = M_PI / 2 * 50;
    // Two circles of radius 50 pass through (0,0) and (50,50), with centres (0,50) and (50,0).
    // Differing flags lead to the first and equal flags to the second, so these four rows cover
    // each choice.
    QTest::newRow("small arc, sweep")
        << QPointF(0, 0) << QPointF(50, 50) << QSizeF(50, 50) << 0.0 << false << true
        << QPointF(0, 50) << QSizeF(50, 50) << quarter;
    QTest::newRow("large arc, sweep")
        << QPointF(0, 0) << QPointF(50, 50) << QSizeF(50, 50) << 0.0 << true << true
        << QPointF(50, 0) << QSizeF(50, 50) << 3 * quarter;
    QTest::newRow("small arc, no sweep")
        << QPointF(0, 0) << QPointF(50, 50) << QSizeF(50, 50) << 0.0 << false << false
        << QPointF(50, 0) << QSizeF(50, 50) << quarter;
    QTest::newRow("large arc, no sweep")
        << QPointF(0, 0) << QPointF(50, 50) << QSizeF(50, 50) << 0.0 << true << false
        << QPointF(0, 50) << QSizeF(50, 50) << 3 * quarter;
    // The ends are 100 apart, too far for radius 10, so the radii grow by 5 to 50 and the arc
    // becomes half a circle.
    QTest::newRow("radii too small are scaled up")
        << QPointF(0, 0) << QPointF(100, 0) << QSizeF(10, 10) << 0.0 << false << true
        << QPointF(50, 0) << QSizeF(50, 50) << 2 * quarter;
    // Half an ellipse of radii 50 and 25 (Ramanujan's perimeter), its x axis turned onto y.
    const double halfEllipse = M_PI * (3 * 75 - std::sqrt(175.0 * 125.0)) / 2;
    QTest::newRow("rotated ellipse")
        << QPointF(0, 0) << QPointF(0, 100) << QSizeF(50, 25) << 90.0 << false << true
        << QPointF(0, 50) << QSizeF(50, 25) << halfEllipse;
    QTest::newRow("negative radii as their size")
        << QPointF(0, 0) << QPointF(50, 50) << QSizeF(-50, -50) << 0.0 << false << true
        << QPointF(0, 50) << QSizeF(50, 50) << quarter;
}

void tst_ArcPath::liesOnItsEllipse()
{
    QFETCH(QPointF, start);
    QFETCH(QPointF, end);
    QFETCH(QSizeF, radii);
    QFETCH(double, rotation);
    QFETCH(bool, largeArc);
    QFETCH(bool, sweep);
    QFETCH(QPointF, centre);
    QFETCH(QSizeF, onRadii);
    QFETCH(double, length);

    QPainterPath path(start);
    AppendArc(&path, radii.width(), radii.height(), rotation, largeArc, sweep, end);
    // The last curve ends exactly at the end point, so that a figure closes without a gap.
    QCOMPARE(path.currentPosition(), end);
    // The length tells the short way from the long one, 78.5 against 235.6, which the sampled
    // points cannot do when both lie on the same circle.
    QVERIFY2(std::fabs(path.length() - length) < 0.5,
        qPrintable(QStringLiteral("length %1, expected %2").arg(path.length()).arg(length)));
    const double phi = rotation * M_PI / 180;
    for (int i = 0; i <= 64; ++i) {
        const QPointF p = path.pointAtPercent(i / 64.0) - centre;
        // Turned back by the rotation and divided by the radii, a point of the ellipse lands on
        // the unit circle. With 90 degrees, (0,50) from the centre gives x = 50 / 50 = 1 and y =
        // 0.
        const double x = (std::cos(phi) * p.x() + std::sin(phi) * p.y()) / onRadii.width();
        const double y = (-std::sin(phi) * p.x() + std::cos(phi) * p.y()) / onRadii.height();
        // The slack covers Bezier curves, which only approximate an ellipse: 0.05 units at radius
        // 50.
        QVERIFY2(std::fabs(std::hypot(x, y) - 1) < 1e-3,
            qPrintable(QStringLiteral("point %1,%2 off the ellipse").arg(p.x()).arg(p.y())));
    }
}

void tst_ArcPath::degenerateArcIsALine()
{
    QPainterPath path(QPointF(10, 10));
    AppendArc(&path, 0, 30, 0, false, true, QPointF(40, 10));
    QCOMPARE(path.elementCount(), 2);
    QVERIFY(path.elementAt(1).isLineTo());
    QCOMPARE(path.currentPosition(), QPointF(40, 10));
}

QTEST_GUILESS_MAIN(tst_ArcPath)
#include "tst_arcpath.moc"
