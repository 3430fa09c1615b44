/*
 * Produces certificate, DER and digests in-process through libcrypto. Objects from the library are
 * held in Owned pointers, so every early return frees them, and failures are turned into an empty
 * result with the text from Failure() in m_Error. Encoded() is the common last step for the
 * certificate and for the structures Der() generates.
 */
#include "sealfixture.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/conf.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/x509.h>

#include <memory>

namespace {

// Makes a library free function part of the pointer type, so Owned needs no stored function
// pointer. unique_ptr skips the call for null.
template <typename T, void (*Free)(T *)> struct Deleter
{
    void operator()(T *p) const { Free(p); }
};
template <typename T, void (*Free)(T *)> using Owned = std::unique_ptr<T, Deleter<T, Free>>;

// The reason of the last OpenSSL failure, after `what`.
QString Failure(const char *what)
{
    char reason[256] = {};
    // Takes the oldest queued error, usually the root cause. The queue is then emptied so that a
    // later failure does not report a leftover reason.
    ERR_error_string_n(ERR_get_error(), reason, sizeof reason);
    ERR_clear_error();
    return QStringLiteral("%1 failed: %2").arg(QLatin1String(what), QLatin1String(reason));
}

// `object` in DER by its i2d function; empty on failure.
template <typename T, typename Encode> QByteArray Encoded(T *object, Encode encode)
{
    // i2d functions are called twice: with null they return only the size, then they write and
    // move `out` forward. That is why `out` is a separate pointer and `der` keeps its start.
    const int size = encode(object, nullptr);
    if (size <= 0)
        return QByteArray();
    QByteArray der(size, Qt::Uninitialized);
    unsigned char *out = reinterpret_cast<unsigned char *>(der.data());
    return encode(object, &out) == size ? der : QByteArray();
}

} // namespace

QByteArray SealFixture::NewCertificate()
{
    // What `openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -days 2` makes.
    const Owned<EVP_PKEY_CTX, EVP_PKEY_CTX_free> context(EVP_PKEY_CTX_new_id(EVP_PKEY_EC, nullptr));
    // A raw pointer only until key generation succeeds; `key` takes ownership right after the
    // check.
    EVP_PKEY *made = nullptr;
    if (!context || EVP_PKEY_keygen_init(context.get()) <= 0
        || EVP_PKEY_CTX_set_ec_paramgen_curve_nid(context.get(), NID_X9_62_prime256v1) <= 0
        || EVP_PKEY_keygen(context.get(), &made) <= 0) {
        m_Error = Failure("EC key generation");
        return QByteArray();
    }
    const Owned<EVP_PKEY, EVP_PKEY_free> key(made);
    const Owned<X509, X509_free> certificate(X509_new());
    const QByteArray signer = SignerName().toUtf8();
    // Points into the certificate, which keeps ownership, so adding the CN below changes the
    // subject in place.
    X509_NAME *name = certificate ? X509_get_subject_name(certificate.get()) : nullptr;
    // The chain stops at the first failing call, and its order matters. Version 2 means X.509 v3,
    // as the field counts from zero. The issuer is copied from the subject, so it comes after the
    // CN entry, and signing comes last because it covers all other fields. Validity runs for 2 *
    // 24 * 3600 = 172800 seconds from now.
    if (!name || X509_set_version(certificate.get(), 2) != 1
        || ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1) != 1
        || !X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0)
        || !X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 2 * 24 * 3600)
        || X509_set_pubkey(certificate.get(), key.get()) != 1
        || X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
               reinterpret_cast<const unsigned char *>(signer.constData()), -1, -1, 0)
            != 1
        || X509_set_issuer_name(certificate.get(), name) != 1
        || X509_sign(certificate.get(), key.get(), EVP_sha256()) <= 0) {
        m_Error = Failure("self-signed certificate");
        return QByteArray();
    }
    const QByteArray der = Encoded(certificate.get(), i2d_X509);
    if (der.isEmpty())
        m_Error = Failure("certificate encoding");
    return der;
}

QByteArray SealFixture::Der(const QString &genconf)
{
    // As `openssl asn1parse -genconf`: the value of "asn1" in the text's default section,
    // with the text's other sections.
    const QByteArray text = genconf.toUtf8();
    // The BIO reads `text` in place without copying, so `text` must outlive it.
    const Owned<BIO, BIO_free_all> input(BIO_new_mem_buf(text.constData(), text.size()));
    const Owned<CONF, NCONF_free> conf(NCONF_new(nullptr));
    long line = 0;
    if (!input || !conf || NCONF_load_bio(conf.get(), input.get(), &line) <= 0) {
        m_Error = Failure("reading the genconf text");
        return QByteArray();
    }
    // Entries before the first header land in "default": for "asn1=SEQUENCE:seal" this gives
    // "SEQUENCE:seal". The string belongs to `conf`.
    const char *top = NCONF_get_string(conf.get(), "default", "asn1");
    const Owned<ASN1_TYPE, ASN1_TYPE_free> type(
        top ? ASN1_generate_nconf(top, conf.get()) : nullptr);
    if (!type) {
        m_Error = Failure("ASN1_generate_nconf");
        return QByteArray();
    }
    const QByteArray der = Encoded(type.get(), i2d_ASN1_TYPE);
    if (der.isEmpty())
        m_Error = Failure("DER encoding");
    return der;
}

QByteArray SealFixture::Digest(const QString &algorithm, const QByteArray &data)
{
    // Null for a name the library does not know, which is tested before the digest runs.
    const EVP_MD *method = EVP_get_digestbyname(algorithm.toLatin1().constData());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!method
        || EVP_Digest(data.constData(), size_t(data.size()), digest, &size, method, nullptr) != 1) {
        m_Error = Failure("digest");
        return QByteArray();
    }
    // Copies only the `size` bytes that were filled, not the whole buffer.
    return QByteArray(reinterpret_cast<const char *>(digest), int(size));
}
