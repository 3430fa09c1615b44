#include "sealfixture.h"

#include "ofdwriter.h"

#include <QtCore/QFile>
#include <QtCore/QProcess>

namespace {

QString Hex(const QByteArray &data)
{
    return QString::fromLatin1(data.toHex());
}

} // namespace

SealFixture::SealFixture()
{
    if (!m_Dir.isValid()) {
        m_Error = QStringLiteral("no temporary folder");
        return;
    }
    const QString key = m_Dir.filePath(QStringLiteral("key.pem"));
    const QString certificate = m_Dir.filePath(QStringLiteral("cert.der"));
    QByteArray output;
    if (!Run({ QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                 QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                 QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                 QStringLiteral("-keyout"), key, QStringLiteral("-subj"),
                 QStringLiteral("/CN=%1").arg(SignerName()), QStringLiteral("-days"),
                 QStringLiteral("2"), QStringLiteral("-outform"), QStringLiteral("DER"),
                 QStringLiteral("-out"), certificate },
            QByteArray(), &output))
        return;
    QFile file(certificate);
    if (file.open(QIODevice::ReadOnly))
        m_Certificate = file.readAll();
    if (m_Certificate.isEmpty())
        m_Error = QStringLiteral("openssl req made no certificate");
}

bool SealFixture::Run(const QStringList &arguments, const QByteArray &input, QByteArray *output)
{
    QProcess tool;
    tool.start(QStringLiteral("openssl"), arguments);
    if (!tool.waitForStarted(10000)) {
        m_Error = QStringLiteral("openssl cannot be started: %1").arg(tool.errorString());
        return false;
    }
    tool.write(input);
    tool.closeWriteChannel();
    if (!tool.waitForFinished(30000) || tool.exitStatus() != QProcess::NormalExit
        || tool.exitCode() != 0) {
        m_Error = QStringLiteral("openssl %1 failed: %2")
                      .arg(arguments.first(), QString::fromLocal8Bit(tool.readAllStandardError()));
        return false;
    }
    *output = tool.readAllStandardOutput();
    return true;
}

QByteArray SealFixture::Der(const QString &genconf)
{
    const QString conf = m_Dir.filePath(QStringLiteral("seal%1.conf").arg(++m_Count));
    const QString der = m_Dir.filePath(QStringLiteral("seal%1.der").arg(m_Count));
    QFile file(conf);
    if (!file.open(QIODevice::WriteOnly))
        return QByteArray();
    file.write(genconf.toUtf8());
    file.close();
    QByteArray output;
    if (!Run({ QStringLiteral("asn1parse"), QStringLiteral("-genconf"), conf,
                 QStringLiteral("-out"), der, QStringLiteral("-noout") },
            QByteArray(), &output))
        return QByteArray();
    QFile result(der);
    return result.open(QIODevice::ReadOnly) ? result.readAll() : QByteArray();
}

QByteArray SealFixture::Digest(const QString &algorithm, const QByteArray &data)
{
    QByteArray output;
    if (!Run({ QStringLiteral("dgst"), QLatin1Char('-') + algorithm, QStringLiteral("-binary") },
            data, &output))
        return QByteArray();
    return output;
}

QString SealFixture::SealSections(const Spec &spec) const
{
    const bool v4 = spec.version == Version::V4;
    QString conf;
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
    const QString time = v4 ? QStringLiteral("GENERALIZEDTIME") : QStringLiteral("UTCTIME");
    const QString stamp = v4 ? QStringLiteral("20261201000000Z") : QStringLiteral("261201000000Z");
    conf += QStringLiteral("[sealinfo]\nheader=SEQUENCE:header\nesid=IA5STRING:NV-0001\n"
                           "property=SEQUENCE:property\npicture=SEQUENCE:picture\n"
                           "[header]\nid=IA5STRING:ES\nversion=INTEGER:%1\nvid=IA5STRING:NV\n")
                .arg(v4 ? 4 : 1);
    conf += QStringLiteral("[property]\ntype=INTEGER:1\nname=UTF8String:%1\n").arg(spec.sealName);
    if (v4)
        conf += QStringLiteral("certlisttype=INTEGER:1\n");
    conf += QStringLiteral("certs=SEQUENCE:certs\ncreated=%1:%2\nstart=%1:%2\nend=%1:%2\n"
                           "[certs]\ncert=FORMAT:HEX,OCTETSTRING:%3\n")
                .arg(time, stamp, Hex(m_Certificate));
    conf += QStringLiteral("[picture]\ntype=IA5STRING:%1\ndata=FORMAT:HEX,OCTETSTRING:%2\n"
                           "width=INTEGER:40\nheight=INTEGER:40\n")
                .arg(spec.pictureType, Hex(spec.picture));
    return conf;
}

bool SealFixture::Sign(OfdWriter *writer, const Spec &spec)
{
    const QString folder = QStringLiteral("Doc_0/Signs/Sign_0/");
    const QString page = QStringLiteral("Doc_0/Pages/Page_0/Content.xml");
    const bool sm3 = spec.checkMethod.contains(QLatin1String("10197"))
        || spec.checkMethod == QLatin1String("SM3");
    const QByteArray check
        = Digest(sm3 ? QStringLiteral("sm3") : QStringLiteral("sha256"), writer->file(page));
    if (check.isEmpty())
        return false;
    const bool separate = spec.placement == Placement::SeparateFile;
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
              .arg(spec.checkMethod, page, QString::fromLatin1(check.toBase64()), spec.boundary,
                  spec.clip.isEmpty() ? QString() : QStringLiteral(" Clip=\"%1\"").arg(spec.clip));
    if (separate)
        signature
            += QStringLiteral("    <ofd:Seal><ofd:BaseLoc>Seal.esl</ofd:BaseLoc></ofd:Seal>\n");
    signature += QStringLiteral("  </ofd:SignedInfo>\n"
                                "  <ofd:SignedValue>SignedValue.dat</ofd:SignedValue>\n"
                                "</ofd:Signature>\n");
    const QByteArray signatureBytes = signature.toUtf8();
    const QByteArray dataHash = Digest(QStringLiteral("sm3"), signatureBytes);
    if (dataHash.isEmpty())
        return false;

    QByteArray value;
    const bool v4 = spec.version == Version::V4;
    const QString sections = SealSections(spec);
    if (separate) {
        // The seal file holds the seal; the signature value carries only what is signed.
        const QByteArray seal = Der(QStringLiteral("asn1=SEQUENCE:seal\n") + sections);
        if (seal.isEmpty())
            return false;
        writer->setFile(folder + QStringLiteral("Seal.esl"), seal);
        value = QByteArray("not a seal signature");
    } else {
        QString conf = QStringLiteral("asn1=SEQUENCE:signature\n[signature]\ntbs=SEQUENCE:tbs\n");
        if (v4)
            conf += QStringLiteral("cert=FORMAT:HEX,OCTETSTRING:%1\nalg=OID:1.2.156.10197.1.501\n"
                                   "sig=FORMAT:HEX,BITSTRING:0102030405\n")
                        .arg(Hex(m_Certificate));
        else
            conf += QStringLiteral("sig=FORMAT:HEX,BITSTRING:0102030405\n");
        conf += QStringLiteral("[tbs]\nversion=INTEGER:%1\neseal=SEQUENCE:seal\n").arg(v4 ? 4 : 1);
        conf += v4 ? QStringLiteral("time=GENERALIZEDTIME:20261218100000Z\n")
                   : QStringLiteral("time=FORMAT:HEX,BITSTRING:%1\n")
                         .arg(Hex(QByteArray("20261218100000Z")));
        conf += QStringLiteral("hash=FORMAT:HEX,BITSTRING:%1\n"
                               "property=IA5STRING:/%2Signature.xml\n")
                    .arg(Hex(dataHash), folder);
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
    return writer->edit(QStringLiteral("OFD.xml"), QStringLiteral("</ofd:DocRoot>"),
        QStringLiteral("</ofd:DocRoot>\n    <ofd:Signatures>Doc_0/Signs/Signatures.xml"
                       "</ofd:Signatures>"));
}
