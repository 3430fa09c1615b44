/*
 * Wraps a style's standard icon in an icon engine that looks it up on first use. Painting, pixmaps
 * and size queries all go through Icon(), which asks the style once and then answers from the
 * stored icon.
 */
#include "styleicon.h"

#include <QtCore/QPointer>
#include <QtGui/QIconEngine>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

namespace {

class StyleIconEngine : public QIconEngine
{
public:
    StyleIconEngine(QWidget *widget, QStyle::StandardPixmap which)
        : m_Widget(widget)
        , m_Which(which)
    { }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        Icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return Icon().pixmap(size, mode, state);
    }

    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return Icon().actualSize(size, mode, state);
    }

    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) const override
    {
        return Icon().availableSizes(mode, state);
    }

    QIconEngine *clone() const override
    {
        auto *copy = new StyleIconEngine(m_Widget, m_Which);
        // The copy takes over the loaded icon too, so a copied QIcon does not ask the style again.
        copy->m_Icon = m_Icon;
        copy->m_Loaded = m_Loaded;
        return copy;
    }

    QString key() const override { return QStringLiteral("StyleIconEngine"); }

private:
    const QIcon &Icon() const
    {
        if (!m_Loaded) {
            // Set before the lookup, so the style is asked at most once per engine; if there is no
            // style, the icon stays empty.
            m_Loaded = true;
            QStyle *style = m_Widget ? m_Widget->style() : QApplication::style();
            if (style)
                m_Icon = style->standardIcon(m_Which, nullptr, m_Widget);
        }
        return m_Icon;
    }

    // Becomes null when the widget is destroyed, so an icon may outlive its widget.
    QPointer<QWidget> m_Widget;
    QStyle::StandardPixmap m_Which;
    mutable QIcon m_Icon;
    mutable bool m_Loaded = false;
};

} // namespace

QIcon StyleIcon(QWidget *widget, QStyle::StandardPixmap which)
{
    // The QIcon takes ownership of the engine.
    return QIcon(new StyleIconEngine(widget, which));
}
