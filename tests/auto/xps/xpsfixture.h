#ifndef TESTS_XPS_XPSFIXTURE_H
#define TESTS_XPS_XPSFIXTURE_H

#include <QtCore/QByteArray>
#include <QtCore/QPair>
#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtCore/QVector>

// Hand-made XPS packages for the reader's tests: one fixed document of the given pages, in
// either namespace, with any extra parts (fonts, images, dictionaries).
struct XpsFixture
{
    enum class Flavour { MicrosoftXps, OpenXps };

    struct Page
    {
        QString body; // the FixedPage's content, markup
        QSizeF size = QSizeF(816, 1056); // 1/96 inch
        bool sizeInPageList = true;
        QString pageAttributes; // extra attributes of FixedPage
    };

    Flavour flavour = Flavour::MicrosoftXps;
    QVector<Page> pages;
    QVector<QPair<QString, QByteArray>> extraParts; // names without the leading "/"
    bool contentTypes = true;
    bool packageRelationships = true;
    // Page parts written as this many ZIP pieces each ("[0].piece" ... "[n].last.piece").
    int pieces = 1;

    QString Namespace() const;
    // Adds a page with the given body at the default size.
    XpsFixture &AddPage(const QString &body);
    bool Write(const QString &path, QString *error = nullptr) const;
    QVector<QPair<QString, QByteArray>> Parts() const;

    // The TrueType test font (empty when the machine has none).
    static QByteArray TestFont();
    // `font` obfuscated for a part named by `guid` ("{...}" GUID text).
    static QByteArray Obfuscated(const QByteArray &font, const QString &guid);
    // A PNG of `size` pixels in horizontal bands of `colours`.
    static QByteArray BandedPng(
        const QSize &size, const QVector<quint32> &colours, const char *format = "PNG");
};

#endif // TESTS_XPS_XPSFIXTURE_H
