/*
 * Builds seal structures and signs OFD packages held in an OfdWriter. SealSections() turns a
 * SealOrder into configuration text, Der() encodes it, Digest() hashes the page and the signature
 * XML, and Sign() stores the results as parts under Doc_0/Signs. The hashes are computed from the
 * real bytes while the signature bits are fixed values, so the page content has to be final before
 * Sign() runs. SealDocument() goes through the same Sign() when the package meant as a picture
 * needs a seal of its own. The certificate from the constructor is shared by all signatures of one
 * fixture.
 */
#include "sealfixture.h"

#include "ofdwriter.h"

#include <QtCore/QFile>

namespace {

// Lower-case hex for the FORMAT:HEX fields of the configuration text: the bytes 0A FF become
// "0aff".
QString Hex(const QByteArray &data)
{
    return QString::fromLatin1(data.toHex());
}

} // namespace

SealFixture::SealFixture()
{
    // On this early return m_Certificate stays empty, which is what makes IsValid() false.
    if (!m_Dir.isValid()) {
        m_Error = QStringLiteral("no temporary folder");
        return;
    }
    m_Certificate = NewCertificate();
}

QByteArray SealFixture::SealPicture(const QColor &colour, const char *format)
{
    // The same 40 x 40 that the [picture] section states as width and height.
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(colour);
    return OfdWriter::encode(image, format);
}

// Takes the standard package, swaps in a page with one filled square, and goes through a file in
// m_Dir because OfdWriter writes to a path only. The bytes returned can serve as the picture of
// another SealOrder.
QByteArray SealFixture::SealDocument(const QColor &colour, bool withOwnSeal)
{
    OfdWriter writer = OfdWriter::standard(QStringLiteral("Content_paths.xml"));
    const QString page = QStringLiteral("Doc_0/Pages/Page_0/Content.xml");
    writer.setFile(page,
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<ofd:Page xmlns:ofd=\"http://www.ofdspec.org/2016\"><ofd:Content>"
                       "<ofd:Layer ID=\"60\"><ofd:PathObject ID=\"61\" Boundary=\"0 0 40 40\" "
                       "Stroke=\"false\" Fill=\"true\"><ofd:FillColor Value=\"%1 %2 %3\"/>"
                       "<ofd:AbbreviatedData>M 0 0 L 40 0 L 40 40 L 0 40 C"
                       "</ofd:AbbreviatedData></ofd:PathObject></ofd:Layer></ofd:Content>"
                       "</ofd:Page>\n")
            .arg(colour.red())
            .arg(colour.green())
            .arg(colour.blue())
            .toUtf8());
    // Shrinks the area from 100 x 60 to the 40 x 40 of the square drawn above, so that the colour
    // reaches every edge.
    writer.edit(QStringLiteral("Doc_0/Document.xml"), QStringLiteral("0 0 100 60"),
        QStringLiteral("0 0 40 40"));
    // Has to follow the page replacement, because Sign() digests the page bytes as they are at
    // that moment. The inner order keeps the default version, placement and "png" type, which fits
    // the PNG picture.
    if (withOwnSeal) {
        SealOrder inner;
        inner.picture = SealPicture(Qt::green, "PNG");
        inner.boundary = QStringLiteral("0 0 40 40");
        if (!Sign(&writer, inner))
            return QByteArray();
    }
    // The counter keeps file names apart. It may be shared with Der(): where that counts too, a
    // first document with its own seal uses 1 for the seal and becomes sealdocument2.ofd.
    const QString path = m_Dir.filePath(QStringLiteral("sealdocument%1.ofd").arg(++m_Count));
    QFile file(path);
    if (!writer.write(path, &m_Error) || !file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// Sections refer to each other by name, so their order in the text is free, but the order of lines
// inside a section becomes the order of fields in the DER. The "asn1" entry is left to the caller,
// who must put it before this text, since it belongs to the default section ahead of any header.
QString SealFixture::SealSections(const SealOrder &order) const
{
    const bool v4 = order.version == Version::V4;
    QString conf;
    // V4 keeps certificate, algorithm and value directly in the seal; V1 wraps the three in a
    // nested sequence of their own.
    if (v4) {
        conf += QStringLiteral("[seal]\ninfo=SEQUENCE:sealinfo\n"
                               "cert=FORMAT:HEX,OCTETSTRING:%1\n"
                               "alg=OID:1.2.156.10197.1.501\n"
                               "value=FORMAT:HEX,BITSTRING:00112233\n")
                    .arg(Hex(m_Certificate));
    } else {
        conf += QStringLiteral("[seal]\ninfo=SEQUENCE:sealinfo\nsign=SEQUENCE:signinfo\n"
                               "[signinfo]\ncert=FORMAT:HEX,OCTETSTRING:%1\n"
                               "alg=OID:1.2.156.10197.1.501\n"
                               "value=FORMAT:HEX,BITSTRING:00112233\n")
                    .arg(Hex(m_Certificate));
    }
    // V1 writes times with a two-digit year and V4 with four digits, so type and text must be
    // switched together.
    const QString time = v4 ? QStringLiteral("GENERALIZEDTIME") : QStringLiteral("UTCTIME");
    const QString stamp = v4 ? QStringLiteral("20261201000000Z") : QStringLiteral("261201000000Z");
    conf += QStringLiteral("[sealinfo]\nheader=SEQUENCE:header\nesid=IA5STRING:NV-0001\n"
                           "property=SEQUENCE:property\npicture=SEQUENCE:picture\n"
                           "[header]\nid=IA5STRING:ES\nversion=INTEGER:%1\nvid=IA5STRING:NV\n")
                .arg(v4 ? 4 : 1);
    conf += QStringLiteral("[property]\ntype=INTEGER:1\nname=UTF8String:%1\n").arg(order.sealName);
    // Only V4 has this field, and it must stay between name and certs because line order is field
    // order.
    if (v4)
        conf += QStringLiteral("certlisttype=INTEGER:1\n");
    // Each marker is replaced wherever it occurs, so created, start and end get the same type and
    // value.
    conf += QStringLiteral("certs=SEQUENCE:certs\ncreated=%1:%2\nstart=%1:%2\nend=%1:%2\n"
                           "[certs]\ncert=FORMAT:HEX,OCTETSTRING:%3\n")
                .arg(time, stamp, Hex(m_Certificate));
    conf += QStringLiteral("[picture]\ntype=IA5STRING:%1\ndata=FORMAT:HEX,OCTETSTRING:%2\n"
                           "width=INTEGER:40\nheight=INTEGER:40\n")
                .arg(order.pictureType, Hex(order.picture));
    return conf;
}

// The steps form a chain: the page digest goes into the signature XML, the digest of that XML goes
// into the signature value. A later change to the page or the XML breaks the match. Digests and
// DER are made before the parts that depend on them are set, so a tool failure leaves no
// half-built signature listed in OFD.xml.
bool SealFixture::Sign(OfdWriter *writer, const SealOrder &order)
{
    const QString folder = QStringLiteral("Doc_0/Signs/Sign_0/");
    const QString page = QStringLiteral("Doc_0/Pages/Page_0/Content.xml");
    // Chooses the digest that fits the method text: the default 1.2.156.10197.1.401 contains
    // "10197" and gives sm3, as does the plain name "SM3"; other texts give sha256. The text
    // itself goes into CheckMethod unchanged.
    const bool sm3 = order.checkMethod.contains(QLatin1String("10197"))
        || order.checkMethod == QLatin1String("SM3");
    const QByteArray check
        = Digest(sm3 ? QStringLiteral("sm3") : QStringLiteral("sha256"), writer->file(page));
    if (check.isEmpty())
        return false;
    const bool separate = order.placement == Placement::SeparateFile;
    // The page path gets a leading slash to make it absolute in the package. An empty clip leaves
    // out the whole Clip attribute instead of writing an empty one.
    QString signature
        = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<ofd:Signature xmlns:ofd=\"http://www.ofdspec.org/2016\">\n"
                         "  <ofd:SignedInfo>\n"
                         "    <ofd:Provider ProviderName=\"Norvale Test\" Version=\"1.0\"/>\n"
                         "    <ofd:SignatureMethod>1.2.156.10197.1.501</ofd:SignatureMethod>\n"
                         "    <ofd:SignatureDateTime>20261218100000Z</ofd:SignatureDateTime>\n"
                         "    <ofd:References CheckMethod=\"%1\">\n"
                         "      <ofd:Reference FileRef=\"/%2\">\n"
                         "        <ofd:CheckValue>%3</ofd:CheckValue>\n"
                         "      </ofd:Reference>\n"
                         "    </ofd:References>\n"
                         "    <ofd:StampAnnot ID=\"1\" PageRef=\"1\" Boundary=\"%4\"%5/>\n")
              .arg(order.checkMethod, page, QString::fromLatin1(check.toBase64()), order.boundary,
                  order.clip.isEmpty() ? QString()
                                       : QStringLiteral(" Clip=\"%1\"").arg(order.clip));
    if (separate)
        signature
            += QStringLiteral("    <ofd:Seal><ofd:BaseLoc>Seal.esl</ofd:BaseLoc></ofd:Seal>\n");
    signature += QStringLiteral("  </ofd:SignedInfo>\n"
                                "  <ofd:SignedValue>SignedValue.dat</ofd:SignedValue>\n"
                                "</ofd:Signature>\n");
    // These exact bytes are both hashed and stored as Signature.xml, so nothing may be added to
    // the XML after this point.
    const QByteArray signatureBytes = signature.toUtf8();
    // This hash is SM3 whatever checkMethod says; that setting governs only the page digest.
    const QByteArray dataHash = Digest(QStringLiteral("sm3"), signatureBytes);
    if (dataHash.isEmpty())
        return false;

    QByteArray value;
    const bool v4 = order.version == Version::V4;
    const QString sections = SealSections(order);
    if (separate) {
        // The seal file holds the seal; the signature value carries only what is signed.
        const QByteArray seal = Der(QStringLiteral("asn1=SEQUENCE:seal\n") + sections);
        if (seal.isEmpty())
            return false;
        writer->setFile(folder + QStringLiteral("Seal.esl"), seal);
        // Plain text instead of DER, so the seal can come only from Seal.esl.
        value = QByteArray("not a seal signature");
    } else {
        QString conf = QStringLiteral("asn1=SEQUENCE:signature\n[signature]\ntbs=SEQUENCE:tbs\n");
        // V4 puts certificate and algorithm beside the signed part; V1 has them inside it, added
        // further down.
        if (v4)
            conf += QStringLiteral("cert=FORMAT:HEX,OCTETSTRING:%1\nalg=OID:1.2.156.10197.1.501\n"
                                   "sig=FORMAT:HEX,BITSTRING:0102030405\n")
                        .arg(Hex(m_Certificate));
        else
            conf += QStringLiteral("sig=FORMAT:HEX,BITSTRING:0102030405\n");
        conf += QStringLiteral("[tbs]\nversion=INTEGER:%1\neseal=SEQUENCE:seal\n").arg(v4 ? 4 : 1);
        // V1 stores the time as a bit string of its ASCII characters, so the leading "20" becomes
        // 3230.
        conf += v4 ? QStringLiteral("time=GENERALIZEDTIME:20261218100000Z\n")
                   : QStringLiteral("time=FORMAT:HEX,BITSTRING:%1\n")
                         .arg(Hex(QByteArray("20261218100000Z")));
        conf += QStringLiteral("hash=FORMAT:HEX,BITSTRING:%1\n"
                               "property=IA5STRING:/%2Signature.xml\n")
                    .arg(Hex(dataHash), folder);
        // [tbs] is still the open section, so these lines become its last fields. The seal
        // sections start with their own header and must therefore be joined after them.
        if (!v4)
            conf += QStringLiteral("cert=FORMAT:HEX,OCTETSTRING:%1\nalg=OID:1.2.156.10197.1.501\n")
                        .arg(Hex(m_Certificate));
        value = Der(conf + sections);
        if (value.isEmpty())
            return false;
    }
    writer->setFile(folder + QStringLiteral("Signature.xml"), signatureBytes);
    writer->setFile(folder + QStringLiteral("SignedValue.dat"), value);
    writer->setFile(QStringLiteral("Doc_0/Signs/Signatures.xml"),
        QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<ofd:Signatures xmlns:ofd=\"http://www.ofdspec.org/2016\">\n"
                   "  <ofd:MaxSignId>1</ofd:MaxSignId>\n"
                   "  <ofd:Signature ID=\"1\" Type=\"Seal\" BaseLoc=\"Sign_0/Signature.xml\"/>\n"
                   "</ofd:Signatures>\n"));
    // Puts the closing tag back and adds the list's location behind it. The result is false when
    // OFD.xml has no such tag.
    return writer->edit(QStringLiteral("OFD.xml"), QStringLiteral("</ofd:DocRoot>"),
        QStringLiteral("</ofd:DocRoot>\n    <ofd:Signatures>Doc_0/Signs/Signatures.xml"
                       "</ofd:Signatures>"));
}
