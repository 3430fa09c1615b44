#ifndef VIEWSHELL_OFDSEAL_H
#define VIEWSHELL_OFDSEAL_H

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace viewshell {

// What a signature value or a seal file (DER) says: the seal's name and picture, and for a
// signature the time, the signed data hash, the signer's certificate and the algorithm.
// Both the version 4 structures (GB/T 38540) and the version 1 ones (GM/T 0031) are read;
// every tag and length is checked, and a value that does not fit the structure is refused
// with the reason, never read past its end.
class OfdSeal
{
public:
    // A signature value (SES_Signature).
    static bool ReadSignature(const QByteArray &der, OfdSeal *out, QString *why);
    // A seal on its own (SES_Seal or SESeal), as separate seal files hold it.
    static bool ReadSeal(const QByteArray &der, OfdSeal *out, QString *why);

    // The subject common name of a DER X.509 certificate; empty when it has none.
    static QString CertificateName(const QByteArray &der);
    // The digest of `data` by an algorithm named as OFD names it (an OID or a name: SM3,
    // SHA-256, SHA-1, MD5); empty for an unknown algorithm.
    static QByteArray Digest(const QString &algorithm, const QByteArray &data);

    int m_Version = 0;
    QString m_SealId;
    QString m_SealName;
    QString m_PictureType; // lower case: "png", "jpg", "gif", "bmp" or "ofd"
    QByteArray m_Picture;
    int m_PictureWidth = 0; // as the seal states it, millimetres
    int m_PictureHeight = 0;
    QString m_Time;
    QByteArray m_DataHash;
    QByteArray m_SignerCertificate;
    QString m_SignatureAlgorithm; // dotted OID
};

} // namespace viewshell

#endif // VIEWSHELL_OFDSEAL_H
