#ifndef OFDWRITER_SEALFIXTURE_H
#define OFDWRITER_SEALFIXTURE_H

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QTemporaryDir>

class OfdWriter;

// Signs test OFD packages with seals made by the openssl command line tool: the DER comes from
// `openssl asn1parse -genconf` over the seal structures, the certificate from `openssl req`
// and the digests from `openssl dgst`, so the reader is checked against outside work.
class SealFixture
{
public:
    enum class Version { V4, V1 };
    enum class Placement { InSignature, SeparateFile };
    struct Spec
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

    // Adds Signs/Signatures.xml, one signature over the page content and, as the spec says,
    // the signature value or a separate seal file. False (with Error) when a tool fails.
    bool Sign(OfdWriter *writer, const Spec &spec);
    // DER from a genconf text; empty on failure.
    QByteArray Der(const QString &genconf);
    // The digest by `algorithm` ("sm3", "sha256") of `data`.
    QByteArray Digest(const QString &algorithm, const QByteArray &data);
    // The genconf sections of a seal (SES_SealInfo) with its picture, under section "seal".
    QString SealSections(const Spec &spec) const;

private:
    bool Run(const QStringList &arguments, const QByteArray &input, QByteArray *output);

    QTemporaryDir m_Dir;
    QByteArray m_Certificate;
    QString m_Error;
    int m_Count = 0;
};

#endif // OFDWRITER_SEALFIXTURE_H
