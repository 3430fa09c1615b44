/*
 * Reads one signature description from a package and gathers what can be told about it: seal,
 * signer, time, stamp places, and whether stored digests still agree with the files. The seal and
 * signature value are loaded first, because the signer's name and the data hash check depend on
 * them. Once a seal is found the read succeeds, and later trouble is only added to the list of
 * problems. Both checks compare digests only.
 */
#include "ofdsignature.h"

#include "ofdpackage.h"
#include "ofdvalues.h"
#include "ofdxml.h"

namespace viewshell {

namespace {

// How a digest method reads to a user.
QString DigestName(const QString &method)
{
    // Accepts the same spellings as OfdSeal::Digest. A method added there but not here would be
    // shown as the file's raw text.
    const QString m = method.trimmed().toUpper().remove(QLatin1Char('-'));
    if (m == QLatin1String("SM3") || m == QLatin1String("1.2.156.10197.1.401"))
        return QStringLiteral("SM3");
    if (m == QLatin1String("SHA256") || m == QLatin1String("2.16.840.1.101.3.4.2.1"))
        return QStringLiteral("SHA-256");
    if (m == QLatin1String("SHA1") || m == QLatin1String("1.3.14.3.2.26"))
        return QStringLiteral("SHA-1");
    if (m == QLatin1String("MD5") || m == QLatin1String("1.2.840.113549.2.5"))
        return QStringLiteral("MD5");
    return method.left(64);
}

// The digest behind a signature algorithm; the references' method when it names none we know.
QString DataHashMethod(const QString &signatureAlgorithm, const QString &referencesMethod)
{
    if (signatureAlgorithm == QLatin1String("1.2.156.10197.1.501"))
        return QStringLiteral("SM3");
    if (signatureAlgorithm == QLatin1String("1.2.840.113549.1.1.11")
        || signatureAlgorithm == QLatin1String("1.2.840.10045.4.3.2"))
        return QStringLiteral("SHA-256");
    // Also reached with an empty algorithm, which is what an unreadable OID becomes.
    return referencesMethod;
}

} // namespace

bool OfdSignature::Read(
    const OfdPackage &package, const QString &member, OfdSignature *out, QString *why)
{
    *out = OfdSignature();
    // Kept as raw bytes because the data hash covers the file exactly as stored, not the parsed
    // tree.
    QByteArray signedBytes;
    if (!package.Read(member, OfdPackage::MaxXmlSize, &signedBytes, why))
        return false;
    const std::unique_ptr<XmlNode> root = XmlNode::Parse(signedBytes, OfdXmlLimits, why);
    if (!root)
        return false;
    if (root->m_Name != QLatin1String("Signature")) {
        *why = QStringLiteral("root element %1, expected Signature").arg(root->m_Name);
        return false;
    }
    const XmlNode *info = root->Child(QStringLiteral("SignedInfo"));
    if (!info) {
        *why = QStringLiteral("no SignedInfo");
        return false;
    }
    if (!out->ReadSeal(package, member, root.get(), info, why))
        return false;
    out->m_Info.sealName = out->m_Seal.m_SealName;
    // The name comes from the certificate in the signature value, so a seal file alone gives no
    // signer.
    out->m_Info.signer
        = out->m_HaveValue ? OfdSeal::CertificateName(out->m_Value.m_SignerCertificate) : QString();
    out->m_Info.time = out->m_HaveValue && !out->m_Value.m_Time.isEmpty()
        ? out->m_Value.m_Time
        : info->ChildText(QStringLiteral("SignatureDateTime"));
    out->CheckReferences(package, OfdPackage::FolderOf(member), info);
    // The MD5 default must stay the same as in CheckReferences, or the two checks would assume
    // different methods.
    const XmlNode *references = info->Child(QStringLiteral("References"));
    out->CheckDataHash(signedBytes,
        references ? references->Attribute(QStringLiteral("CheckMethod"), QStringLiteral("MD5"))
                   : QStringLiteral("MD5"));
    out->ReadStamps(info);
    return true;
}

// Tries the signature value, then the separate seal file. A failed value stays listed in
// m_Problems even when the seal file works; only when neither gives a seal does this return false,
// with all the problems joined in `why`.
bool OfdSignature::ReadSeal(const OfdPackage &package, const QString &member, const XmlNode *root,
    const XmlNode *info, QString *why)
{
    // The signature value, and in it the seal; a separate seal file stands in for the seal.
    const QString folder = OfdPackage::FolderOf(member);
    const QString valueFile
        = OfdPackage::Resolve(folder, root->ChildText(QStringLiteral("SignedValue")));
    QByteArray der;
    QString reason;
    if (valueFile == member) {
        m_Problems.append(QStringLiteral("the signature value names the signature itself"));
    } else if (!package.Read(valueFile, OfdPackage::MaxBinarySize, &der, &reason)
        || !OfdSeal::ReadSignature(der, &m_Value, &reason)) {
        m_Problems.append(QStringLiteral("signature value %1: %2").arg(valueFile, reason));
    } else {
        // Set only after a complete read: a failed one can leave m_Value partly filled, so its
        // fields are used only behind this flag.
        m_HaveValue = true;
        m_Seal = m_Value;
        return true;
    }
    const XmlNode *sealNode = info->Child(QStringLiteral("Seal"));
    const QString sealFile = sealNode
        ? OfdPackage::Resolve(folder, sealNode->ChildText(QStringLiteral("BaseLoc")))
        : QString();
    if (!sealFile.isEmpty()) {
        if (sealFile == member || sealFile == valueFile)
            m_Problems.append(
                QStringLiteral("seal file %1 names the signature itself").arg(sealFile));
        else if (!package.Read(sealFile, OfdPackage::MaxBinarySize, &der, &reason)
            || !OfdSeal::ReadSeal(der, &m_Seal, &reason))
            m_Problems.append(QStringLiteral("seal file %1: %2").arg(sealFile, reason));
        else
            return true;
    }
    *why = m_Problems.join(QStringLiteral("; "));
    return false;
}

void OfdSignature::CheckReferences(
    const OfdPackage &package, const QString &folder, const XmlNode *info)
{
    // Each referenced file against its check value.
    const XmlNode *references = info->Child(QStringLiteral("References"));
    const QString method = references
        ? references->Attribute(QStringLiteral("CheckMethod"), QStringLiteral("MD5"))
        : QStringLiteral("MD5");
    m_Info.method = DigestName(method);
    const QVector<const XmlNode *> refs = references
        ? references->ChildrenNamed(QStringLiteral("Reference"))
        : QVector<const XmlNode *>();
    // A signature without references has nothing to compare and must not count as checked.
    bool checked = !refs.isEmpty();
    bool match = true;
    for (const XmlNode *ref : refs) {
        const QString file = OfdPackage::Resolve(folder, ref->Attribute(QStringLiteral("FileRef")));
        // An empty check value decodes to no bytes and cannot match, since an empty digest never
        // reaches the comparison.
        const QByteArray stated
            = QByteArray::fromBase64(ref->ChildText(QStringLiteral("CheckValue")).toLatin1());
        QByteArray bytes;
        QString reason;
        if (!package.Read(file, OfdPackage::MaxBinarySize, &bytes, &reason)) {
            m_Problems.append(QStringLiteral("reference %1: %2").arg(file, reason));
            // An unreadable file concerns this reference alone, so the others are still examined.
            // An unknown method below would fail for each of them, so that case ends the loop.
            checked = false;
            continue;
        }
        const QByteArray digest = OfdSeal::Digest(method, bytes);
        if (digest.isEmpty()) {
            m_Problems.append(QStringLiteral("unknown check method %1").arg(method.left(64)));
            checked = false;
            break;
        }
        match = match && digest == stated;
    }
    m_Info.referencesChecked = checked;
    // `match` starts out true and is only lowered by a comparison. With two matching files and a
    // third unreadable, `match` is still true but `checked` is false, so no match is reported.
    m_Info.referencesMatch = checked && match;
}

void OfdSignature::CheckDataHash(const QByteArray &signedBytes, const QString &referencesMethod)
{
    // The signed data hash against the signature file's own bytes.
    if (!m_HaveValue || m_Value.m_DataHash.isEmpty())
        return;
    const QByteArray digest = OfdSeal::Digest(
        DataHashMethod(m_Value.m_SignatureAlgorithm, referencesMethod), signedBytes);
    // An empty digest means the hash could not be computed, which is reported as not checked
    // rather than as a mismatch.
    m_Info.dataHashChecked = !digest.isEmpty();
    m_Info.dataHashMatch = m_Info.dataHashChecked && digest == m_Value.m_DataHash;
    if (!m_Info.dataHashChecked)
        m_Problems.append(
            QStringLiteral("unknown signature algorithm %1").arg(m_Value.m_SignatureAlgorithm));
}

void OfdSignature::ReadStamps(const XmlNode *info)
{
    for (const XmlNode *stamp : info->ChildrenNamed(QStringLiteral("StampAnnot"))) {
        StampPlace place;
        place.pageId = OfdId(*stamp, QStringLiteral("PageRef"));
        if (!OfdValues::Box(stamp->Attribute(QStringLiteral("Boundary")), &place.boundary)) {
            m_Problems.append(QStringLiteral("a stamp has no boundary"));
            continue;
        }
        // The result is not tested: unlike the boundary, a clip is optional, and the stamp is kept
        // without one.
        OfdValues::Box(stamp->Attribute(QStringLiteral("Clip")), &place.clip);
        m_Stamps.append(place);
    }
}

} // namespace viewshell
