/*
 * Gets certificate, DER and digests by running the openssl command line tool. Each SealFixture
 * method here builds an argument list and hands it to RunOpenssl(), which feeds standard input,
 * waits, and turns a failed run into false with a message in m_Error. Digests come back on
 * standard output, while certificates and DER pass through files in m_Dir.
 */
#include "sealfixture.h"

#include <QtCore/QFile>
#include <QtCore/QProcess>

namespace {

// Runs `openssl arguments` with `input` on its standard input; false with `error` set when it
// cannot start or fails.
bool RunOpenssl(
    const QStringList &arguments, const QByteArray &input, QByteArray *output, QString *error)
{
    QProcess tool;
    tool.start(QStringLiteral("openssl"), arguments);
    if (!tool.waitForStarted(10000)) {
        *error = QStringLiteral("openssl cannot be started: %1").arg(tool.errorString());
        return false;
    }
    tool.write(input);
    // Signals the end of input; without it `openssl dgst` would keep waiting for data until the
    // timeout.
    tool.closeWriteChannel();
    // The exit code means something only after a normal exit, so timeout and crash are tested
    // first.
    if (!tool.waitForFinished(30000) || tool.exitStatus() != QProcess::NormalExit
        || tool.exitCode() != 0) {
        *error = QStringLiteral("openssl %1 failed: %2")
                     .arg(arguments.first(), QString::fromLocal8Bit(tool.readAllStandardError()));
        return false;
    }
    *output = tool.readAllStandardOutput();
    return true;
}

} // namespace

QByteArray SealFixture::NewCertificate()
{
    const QString key = m_Dir.filePath(QStringLiteral("key.pem"));
    const QString certificate = m_Dir.filePath(QStringLiteral("cert.der"));
    QByteArray output;
    // The arguments go to the tool without a shell, so the space in the signer name needs no
    // quoting. -nodes leaves the key unencrypted, which avoids a passphrase prompt.
    if (!RunOpenssl({ QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                        QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                        QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                        QStringLiteral("-keyout"), key, QStringLiteral("-subj"),
                        QStringLiteral("/CN=%1").arg(SignerName()), QStringLiteral("-days"),
                        QStringLiteral("2"), QStringLiteral("-outform"), QStringLiteral("DER"),
                        QStringLiteral("-out"), certificate },
            QByteArray(), &output, &m_Error))
        return QByteArray();
    QFile file(certificate);
    const QByteArray der = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    if (der.isEmpty())
        m_Error = QStringLiteral("openssl req made no certificate");
    return der;
}

QByteArray SealFixture::Der(const QString &genconf)
{
    // Counts once and uses the number for both names, such as seal1.conf and seal1.der.
    const QString conf = m_Dir.filePath(QStringLiteral("seal%1.conf").arg(++m_Count));
    const QString der = m_Dir.filePath(QStringLiteral("seal%1.der").arg(m_Count));
    QFile file(conf);
    if (!file.open(QIODevice::WriteOnly))
        return QByteArray();
    file.write(genconf.toUtf8());
    // Flushes the text to disk before the tool opens the file.
    file.close();
    QByteArray output;
    // -noout drops the readable dump; the DER arrives through the -out file.
    if (!RunOpenssl({ QStringLiteral("asn1parse"), QStringLiteral("-genconf"), conf,
                        QStringLiteral("-out"), der, QStringLiteral("-noout") },
            QByteArray(), &output, &m_Error))
        return QByteArray();
    QFile result(der);
    return result.open(QIODevice::ReadOnly) ? result.readAll() : QByteArray();
}

// With -binary the result is the raw digest, 32 bytes for sm3 and sha256 alike, not hex text.
QByteArray SealFixture::Digest(const QString &algorithm, const QByteArray &data)
{
    QByteArray output;
    if (!RunOpenssl(
            { QStringLiteral("dgst"), QLatin1Char('-') + algorithm, QStringLiteral("-binary") },
            data, &output, &m_Error))
        return QByteArray();
    return output;
}
