/*
 * Walks the DER of a signature value, or of a seal on its own, and copies out the fields that
 * describe it; separate helpers compute digests and read a certificate's common name. A reader is
 * a cursor over the content of one constructed element, and each nested SEQUENCE gets its own
 * reader, built from the element the outer one returned. A signature is read front to back, and
 * the type of its time field decides where the remaining fields are looked for. A failed walk
 * returns false up the chain with a reason in `why`, and the result may then be partly filled.
 */
#include "ofdseal.h"

#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <QtCore/QVector>

#include <climits>
#include <memory>

namespace viewshell {

namespace {

// One element of DER: its tag and class and where its content lies.
struct DerElement
{
    int tag = -1;
    int tagClass = -1;
    bool constructed = false;
    // Points into the buffer being read and owns nothing, so that buffer must outlive the element.
    const unsigned char *content = nullptr;
    long length = 0;
    const unsigned char *begin = nullptr; // the whole element, header included
    long total = 0;
};

// Reads the elements of one constructed content in order, refusing whatever does not fit.
class DerReader
{
public:
    DerReader(const unsigned char *data, long length)
        : m_At(data)
        , m_End(data + length)
    { }
    // Goes one level down: the end is that of the parent's content, so a child that overruns its
    // parent is refused even when the buffer itself goes on.
    explicit DerReader(const DerElement &parent)
        : DerReader(parent.content, parent.length)
    { }

    bool AtEnd() const { return m_At >= m_End; }

    // The next element, which must carry `tag` in `tagClass`; `what` names it for the reason.
    bool Next(int tag, int tagClass, const char *what, DerElement *out, QString *why)
    {
        if (!Peek(out)) {
            *why = QStringLiteral("%1: %2").arg(QLatin1String(what),
                AtEnd() ? QStringLiteral("missing") : QStringLiteral("malformed length or tag"));
            return false;
        }
        // Number and class must both agree: a context-specific [2] has the number of an INTEGER
        // but is not one. On a mismatch the cursor stays put and `out` holds the element that was
        // found.
        if (out->tag != tag || out->tagClass != tagClass) {
            *why = QStringLiteral("%1: tag %2, expected %3")
                       .arg(QLatin1String(what))
                       .arg(out->tag)
                       .arg(tag);
            return false;
        }
        m_At = out->content + out->length;
        return true;
    }
    // The next element whatever its tag, without moving on.
    bool Peek(DerElement *out) const
    {
        if (AtEnd())
            return false;
        // ASN1_get_object moves `p` past the header, so a copy is passed and m_At stays at the
        // element's start.
        const unsigned char *p = m_At;
        long length = 0;
        int tag = 0;
        int tagClass = 0;
        const long available = long(m_End - m_At);
        const int flags = ASN1_get_object(&p, &length, &tag, &tagClass, available);
        // 0x80: error (also a length beyond `available`); 0x21: indefinite length, not DER.
        if ((flags & 0x80) || flags == 0x21 || length < 0 || p > m_End || length > long(m_End - p))
            return false;
        out->tag = tag;
        out->tagClass = tagClass;
        out->constructed = (flags & V_ASN1_CONSTRUCTED) != 0;
        out->content = p;
        out->length = length;
        out->begin = m_At;
        // For the bytes 02 01 05 the header takes two bytes and `length` is 1, so `total` is 3.
        out->total = long(p - m_At) + length;
        return true;
    }
    void Skip(const DerElement &element) { m_At = element.content + element.length; }

private:
    const unsigned char *m_At;
    const unsigned char *m_End;
};

constexpr int Universal = V_ASN1_UNIVERSAL;

QByteArray Bytes(const DerElement &e)
{
    return QByteArray(reinterpret_cast<const char *>(e.content), int(e.length));
}

// A BIT STRING's bits as bytes (its leading count of unused bits dropped).
bool BitStringBytes(const DerElement &e, QByteArray *out)
{
    // The first content byte counts the unused low bits of the last one, so it must be there and
    // be at most 7. Content 00 AB CD yields AB CD; unused bits are not masked out.
    if (e.length < 1 || e.content[0] > 7)
        return false;
    *out = QByteArray(reinterpret_cast<const char *>(e.content + 1), int(e.length - 1));
    return true;
}

bool SmallInteger(const DerElement &e, int *out)
{
    // Non-negative and within int: picture sizes and versions, never more.
    if (e.length < 1 || e.length > 4 || (e.content[0] & 0x80))
        return false;
    long value = 0;
    // Big-endian: 01 2C gives 1 * 256 + 44 = 300. A leading zero byte counts towards the four
    // allowed.
    for (long i = 0; i < e.length; ++i)
        value = (value << 8) | e.content[i];
    if (value > INT_MAX)
        return false;
    *out = int(value);
    return true;
}

QString Oid(const DerElement &e)
{
    // d2i_ASN1_OBJECT parses tag and length itself, hence the whole element and not just its
    // content.
    const unsigned char *p = e.begin;
    std::unique_ptr<ASN1_OBJECT, decltype(&ASN1_OBJECT_free)> object(
        d2i_ASN1_OBJECT(nullptr, &p, e.total), ASN1_OBJECT_free);
    if (!object)
        return QString();
    char text[128];
    // The last argument asks for the dotted form instead of a registered name. The return value is
    // the length the full text needs, so an OID too long for the buffer gives an empty string, not
    // a cut one.
    const int n = OBJ_obj2txt(text, sizeof text, object.get(), 1);
    return n > 0 && n < int(sizeof text) ? QString::fromLatin1(text) : QString();
}

// A text in any of the string types producers use for names.
bool Text(const DerElement &e, QString *out)
{
    if (e.tagClass != Universal || e.constructed)
        return false;
    switch (e.tag) {
    case V_ASN1_UTF8STRING:
    case V_ASN1_IA5STRING:
    case V_ASN1_PRINTABLESTRING:
    case V_ASN1_VISIBLESTRING:
    case V_ASN1_UTCTIME:
    case V_ASN1_GENERALIZEDTIME:
        *out = QString::fromUtf8(Bytes(e));
        return true;
    case V_ASN1_BMPSTRING: {
        QString text;
        // Two bytes per character, high byte first: 53 70 becomes U+5370. An odd last byte is
        // dropped.
        for (long i = 0; i + 1 < e.length; i += 2)
            text.append(QChar(ushort((e.content[i] << 8) | e.content[i + 1])));
        *out = text;
        return true;
    }
    default:
        return false;
    }
}

// SES_SealInfo: header, esID, property, picture (extDatas ignored).
bool ReadSealInfo(const DerElement &info, OfdSeal *out, QString *why)
{
    DerReader r(info);
    DerElement header, element;
    if (!r.Next(V_ASN1_SEQUENCE, Universal, "seal header", &header, why))
        return false;
    DerReader h(header);
    QString id;
    if (!h.Next(V_ASN1_IA5STRING, Universal, "seal header ID", &element, why))
        return false;
    Text(element, &id);
    if (id != QLatin1String("ES")) {
        *why = QStringLiteral("seal header ID is \"%1\", not \"ES\"").arg(id.left(16));
        return false;
    }
    if (!h.Next(V_ASN1_INTEGER, Universal, "seal header version", &element, why))
        return false;
    if (!SmallInteger(element, &out->m_Version)) {
        *why = QStringLiteral("seal header version out of range");
        return false;
    }
    if (!r.Next(V_ASN1_IA5STRING, Universal, "seal ID", &element, why))
        return false;
    Text(element, &out->m_SealId);
    DerElement property;
    if (!r.Next(V_ASN1_SEQUENCE, Universal, "seal property", &property, why))
        return false;
    // The property's type comes first and the seal's name second, in both versions.
    DerReader p(property);
    // The name is optional: a failure here goes to `unread`, because `why` must stay empty for the
    // size check further down.
    QString unread;
    // Peek, since the name may be in any string type Text accepts; another type leaves the name
    // empty.
    if (p.Next(V_ASN1_INTEGER, Universal, "seal type", &element, &unread) && p.Peek(&element))
        Text(element, &out->m_SealName);
    DerElement picture;
    if (!r.Next(V_ASN1_SEQUENCE, Universal, "seal picture", &picture, why))
        return false;
    DerReader q(picture);
    if (!q.Next(V_ASN1_IA5STRING, Universal, "picture type", &element, why))
        return false;
    Text(element, &out->m_PictureType);
    out->m_PictureType = out->m_PictureType.trimmed().toLower();
    if (!q.Next(V_ASN1_OCTET_STRING, Universal, "picture data", &element, why))
        return false;
    out->m_Picture = Bytes(element);
    if (!q.Next(V_ASN1_INTEGER, Universal, "picture width", &element, why)
        || !SmallInteger(element, &out->m_PictureWidth)
        || !q.Next(V_ASN1_INTEGER, Universal, "picture height", &element, why)
        || !SmallInteger(element, &out->m_PictureHeight)) {
        // Next gives a reason but SmallInteger does not, so an empty `why` means a number was
        // refused. This relies on the public readers clearing `why` first and on successful steps
        // leaving it alone.
        if (why->isEmpty())
            *why = QStringLiteral("picture size out of range");
        return false;
    }
    if (out->m_PictureType.isEmpty() || out->m_Picture.isEmpty()) {
        *why = QStringLiteral("seal picture is empty");
        return false;
    }
    return true;
}

// SES_Seal (version 4) or SESeal (version 1): both begin with the seal information.
bool ReadSealElement(const DerElement &seal, OfdSeal *out, QString *why)
{
    // Only the first child is read; what follows it is neither required nor looked at.
    DerReader r(seal);
    DerElement info;
    if (!r.Next(V_ASN1_SEQUENCE, Universal, "seal information", &info, why))
        return false;
    return ReadSealInfo(info, out, why);
}

// The single top-level SEQUENCE of `der`, nothing after it.
bool TopSequence(const QByteArray &der, const char *what, DerElement *out, QString *why)
{
    DerReader top(reinterpret_cast<const unsigned char *>(der.constData()), long(der.size()));
    if (!top.Next(V_ASN1_SEQUENCE, Universal, what, out, why))
        return false;
    if (!top.AtEnd()) {
        *why = QStringLiteral("%1: data after its end").arg(QLatin1String(what));
        return false;
    }
    return true;
}

} // namespace

// `why` must not be null. Two cursors run here: `s` over the whole signature and `t` over its
// signed part. Version 1 keeps the certificate and algorithm inside the signed part, so they come
// from `t`; version 4 puts them after it, so they come from `s`.
bool OfdSeal::ReadSignature(const QByteArray &der, OfdSeal *out, QString *why)
{
    *out = OfdSeal();
    why->clear();
    DerElement signature, tbs, element;
    if (!TopSequence(der, "signature", &signature, why))
        return false;
    DerReader s(signature);
    if (!s.Next(V_ASN1_SEQUENCE, Universal, "signed part", &tbs, why))
        return false;
    DerReader t(tbs);
    int version = 0;
    if (!t.Next(V_ASN1_INTEGER, Universal, "signature version", &element, why))
        return false;
    // The number is checked for range and then dropped; it does not choose the layout.
    if (!SmallInteger(element, &version)) {
        *why = QStringLiteral("signature version out of range");
        return false;
    }
    DerElement seal;
    if (!t.Next(V_ASN1_SEQUENCE, Universal, "seal", &seal, why) || !ReadSealElement(seal, out, why))
        return false;
    // The time tells the versions apart: GeneralizedTime in version 4, BIT STRING in 1.
    if (!t.Peek(&element)) {
        *why = QStringLiteral("signature time: missing");
        return false;
    }
    const bool version1 = element.tag == V_ASN1_BIT_STRING && element.tagClass == Universal;
    if (version1) {
        // Peek did not move the cursor, so the time has to be stepped over before the hash is
        // read.
        t.Skip(element);
        QByteArray time;
        if (!BitStringBytes(element, &time)) {
            *why = QStringLiteral("signature time: malformed");
            return false;
        }
        out->m_Time = QString::fromUtf8(time);
    } else {
        if (!t.Next(V_ASN1_GENERALIZEDTIME, Universal, "signature time", &element, why))
            return false;
        Text(element, &out->m_Time);
    }
    if (!t.Next(V_ASN1_BIT_STRING, Universal, "data hash", &element, why))
        return false;
    if (!BitStringBytes(element, &out->m_DataHash)) {
        *why = QStringLiteral("data hash: malformed");
        return false;
    }
    if (!t.Next(V_ASN1_IA5STRING, Universal, "property information", &element, why))
        return false;
    if (version1) {
        if (!t.Next(V_ASN1_OCTET_STRING, Universal, "signer certificate", &element, why))
            return false;
        out->m_SignerCertificate = Bytes(element);
        if (!t.Next(V_ASN1_OBJECT, Universal, "signature algorithm", &element, why))
            return false;
        out->m_SignatureAlgorithm = Oid(element);
        // The version 1 signature follows as a BIT STRING; it is not verified here.
    } else {
        if (!s.Next(V_ASN1_OCTET_STRING, Universal, "signer certificate", &element, why))
            return false;
        out->m_SignerCertificate = Bytes(element);
        if (!s.Next(V_ASN1_OBJECT, Universal, "signature algorithm", &element, why))
            return false;
        out->m_SignatureAlgorithm = Oid(element);
        if (!s.Next(V_ASN1_BIT_STRING, Universal, "signature", &element, why))
            return false;
    }
    return true;
}

bool OfdSeal::ReadSeal(const QByteArray &der, OfdSeal *out, QString *why)
{
    *out = OfdSeal();
    why->clear();
    DerElement seal;
    return TopSequence(der, "seal", &seal, why) && ReadSealElement(seal, out, why);
}

QString OfdSeal::CertificateName(const QByteArray &der)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(der.constData());
    std::unique_ptr<X509, decltype(&X509_free)> certificate(
        d2i_X509(nullptr, &p, long(der.size())), X509_free);
    if (!certificate)
        return QString();
    X509_NAME *subject = X509_get_subject_name(certificate.get());
    // -1 starts the search before the first entry, so the first common name wins when there are
    // several.
    const int at = subject ? X509_NAME_get_index_by_NID(subject, NID_commonName, -1) : -1;
    ASN1_STRING *value
        = at < 0 ? nullptr : X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at));
    unsigned char *utf8 = nullptr;
    // Converts from whatever string type the certificate uses and allocates `utf8`, which has to
    // be freed here once the name is copied. A negative count covers both a missing name and a
    // failed conversion.
    const int n = value ? ASN1_STRING_to_UTF8(&utf8, value) : -1;
    if (n < 0)
        return QString();
    const QString name = QString::fromUtf8(reinterpret_cast<const char *>(utf8), n);
    OPENSSL_free(utf8);
    return name;
}

QByteArray OfdSeal::Digest(const QString &algorithm, const QByteArray &data)
{
    // " sha-256 " becomes "SHA256"; dotted OIDs hold no letters or hyphens and pass unchanged.
    const QString a = algorithm.trimmed().toUpper().remove(QLatin1Char('-'));
    const EVP_MD *md = nullptr;
    if (a == QLatin1String("SM3") || a == QLatin1String("1.2.156.10197.1.401"))
        md = EVP_sm3();
    else if (a == QLatin1String("SHA256") || a == QLatin1String("2.16.840.1.101.3.4.2.1"))
        md = EVP_sha256();
    else if (a == QLatin1String("SHA1") || a == QLatin1String("1.3.14.3.2.26"))
        md = EVP_sha1();
    else if (a == QLatin1String("MD5") || a == QLatin1String("1.2.840.113549.2.5"))
        md = EVP_md5();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // An unknown algorithm leaves `md` null and gives the same empty result as a failed
    // computation, so callers must test for empty before comparing.
    if (!md || !EVP_Digest(data.constData(), size_t(data.size()), digest, &length, md, nullptr))
        return QByteArray();
    return QByteArray(reinterpret_cast<const char *>(digest), int(length));
}

} // namespace viewshell
