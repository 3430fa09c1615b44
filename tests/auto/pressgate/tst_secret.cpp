/*
 * Checks the key that Secret returns for requests given as JSON, byte for byte against the UTF-8
 * form of the password, and the type and layer it reports afterwards. The tests each build their
 * own Secret, hand it an empty JSON object and, except in the last one, a password before calling
 * GetSecretKey, so nothing carries over between them.
 */
#include "secret.h"

#include <QtCore/QByteArray>
#include <QtTest/QtTest>

// The key provider answers every key request with the request's password as UTF-8 bytes and
// records the type and layer of the latest request.
class tst_Secret : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void answersPassword_data();
    void answersPassword();
    void twoRequestsInARow();
    void requestWithoutTypeOrLayer();
    void noPasswordGivesEmptyKey();

private:
    static NRSharedPtr<NRJson> Json(const char *text)
    {
        return NRJsonFactory::ParseJsonString(text, static_cast<unsigned>(-1), nullptr);
    }
    static void Prepare(Secret &secret) { secret.SetJson(Json("{}")); }
};

void tst_Secret::answersPassword_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("ascii") << QStringLiteral("s3cret") << QByteArray("s3cret");
    // The umlaut takes two bytes, so 8 characters become 9 bytes. The escape \xa4 ends at the s
    // because that is no hex digit.
    QTest::newRow("umlauts") << QString::fromUtf8("P\xc3\xa4sswort")
                             << QByteArray("P\xc3\xa4sswort");
    // Two characters of three bytes and one of four make 10 bytes; in the QString the emoji is a
    // surrogate pair.
    QTest::newRow("cjk and emoji") << QString::fromUtf8("\xe5\xaf\x86\xe7\xa0\x81\xf0\x9f\x94\x91")
                                   << QByteArray("\xe5\xaf\x86\xe7\xa0\x81\xf0\x9f\x94\x91");
    QTest::newRow("spaces and quotes") << QStringLiteral(" a \"b\" ") << QByteArray(" a \"b\" ");
}

void tst_Secret::answersPassword()
{
    QFETCH(QString, password);
    QFETCH(QByteArray, bytes);
    Secret secret;
    Prepare(secret);
    secret.SetPassword(password);
    const CCA_String key = secret.GetSecretKey(
        Json("{\"SecretKeyType\":\"Password\",\"SecretKeyLayer\":\"Document\"}"));
    // Using the key's own length makes surplus bytes at the end count as a difference.
    QCOMPARE(QByteArray(key.c_str(), key.GetLength()), bytes);
    QCOMPARE(secret.KeyType(), QStringLiteral("Password"));
    QCOMPARE(secret.KeyLayer(), QStringLiteral("Document"));
}

void tst_Secret::twoRequestsInARow()
{
    Secret secret;
    Prepare(secret);
    secret.SetPassword(QString::fromUtf8("\xc3\xbc"));
    // Kept in a variable so that its use count can be read after both requests.
    NRSharedPtr<NRJson> first
        = Json("{\"SecretKeyType\":\"Password\",\"SecretKeyLayer\":\"Document\"}");
    const CCA_String one = secret.GetSecretKey(first);
    const CCA_String two = secret.GetSecretKey(
        Json("{\"SecretKeyType\":\"Certificate\",\"SecretKeyLayer\":\"Page\"}"));
    QCOMPARE(QByteArray(one.c_str()), QByteArray("\xc3\xbc"));
    QCOMPARE(QByteArray(two.c_str()), QByteArray("\xc3\xbc"));
    QCOMPARE(secret.KeyType(), QStringLiteral("Certificate"));
    QCOMPARE(secret.KeyLayer(), QStringLiteral("Page"));
    // The provider keeps no share of a key request.
    QCOMPARE(first.UseCount(), 1L);
}

void tst_Secret::requestWithoutTypeOrLayer()
{
    Secret secret;
    Prepare(secret);
    secret.SetPassword(QStringLiteral("pw"));
    // Sets type and layer first, so the empty values below prove that the next request cleared
    // them.
    secret.GetSecretKey(Json("{\"SecretKeyType\":\"Password\",\"SecretKeyLayer\":\"Document\"}"));
    const CCA_String key = secret.GetSecretKey(Json("{\"Other\":1}"));
    QCOMPARE(QByteArray(key.c_str()), QByteArray("pw"));
    QVERIFY(secret.KeyType().isEmpty());
    QVERIFY(secret.KeyLayer().isEmpty());
}

void tst_Secret::noPasswordGivesEmptyKey()
{
    Secret secret;
    Prepare(secret);
    const CCA_String key = secret.GetSecretKey(Json("{\"SecretKeyType\":\"Password\"}"));
    QVERIFY(key.IsEmpty());
}

QTEST_GUILESS_MAIN(tst_Secret)
#include "tst_secret.moc"
