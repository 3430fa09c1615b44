#ifndef OFDWRITER_SEALFIXTURE_H
#define OFDWRITER_SEALFIXTURE_H

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QTemporaryDir>
#include <QtGui/QColor>

class OfdWriter;

// Signs test OFD packages with seals made by the openssl command line tool: the DER comes from
// `openssl asn1parse -genconf` over the seal structures, the certificate from `openssl req`
// and the digests from `openssl dgst`, so the reader is checked against outside work. Under
// Wine the tool cannot be started: there the same OpenSSL code runs through libcrypto
// (ASN1_generate_nconf over the same texts, a self-signed certificate, EVP digests).
class SealFixture
{
public:
    enum class Version { V4, V1 };
    enum class Placement { InSignature, SeparateFile };
    struct SealOrder
    {
        Version version = Version::V4;
        Placement placement = Placement::InSignature;
        QString pictureType = QStringLiteral("png");
        QByteArray picture;
        QString boundary = QStringLiteral("60 10 30 30");
        QString clip; // empty: none
        QString checkMethod = QStringLiteral("1.2.156.10197.1.401"); // SM3
        QString sealName = QStringLiteral("Norvale Test Seal");
    };

    SealFixture();
    // Empty when the tools are missing or failed; then `Error` says why.
    bool IsValid() const { return !m_Certificate.isEmpty(); }
    QString Error() const { return m_Error; }
    QString SignerName() const { return QStringLiteral("Norvale Signer"); }

    // Adds Signs/Signatures.xml, one signature over the page content and, as the order says,
    // the signature value or a separate seal file. False (with Error) when a tool fails.
    bool Sign(OfdWriter *writer, const SealOrder &order);
    // DER from a genconf text; empty on failure.
    QByteArray Der(const QString &genconf);
    // The digest by `algorithm` ("sm3", "sha256") of `data`.
    QByteArray Digest(const QString &algorithm, const QByteArray &data);
    // The genconf sections of a seal (SES_SealInfo) with its picture, under section "seal".
    QString SealSections(const SealOrder &order) const;

    // A 40 x 40 pixel picture of one colour, encoded in `format` ("PNG", "JPEG").
    static QByteArray SealPicture(const QColor &colour, const char *format);
    // A 40 x 40 mm OFD package whose page is filled with `colour`, to be a seal's picture;
    // `withOwnSeal` signs it too, with a green stamp over its whole page. Empty on failure.
    QByteArray SealDocument(const QColor &colour, bool withOwnSeal);

private:
    // A self-signed certificate (DER) for SignerName(); empty with Error on failure.
    QByteArray NewCertificate();

    QTemporaryDir m_Dir;
    QByteArray m_Certificate;
    QString m_Error;
    int m_Count = 0;
};

#endif // OFDWRITER_SEALFIXTURE_H
