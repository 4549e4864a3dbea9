#include <shell/uLicenseSignature.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>
#include <memory>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <support/TestSupport.h>

namespace {

template <typename Body> QString MessageOf(Body ABody)
{
    try {
        ABody();
    } catch (const EAppError &e) {
        return e.Message();
    }
    return QString();
}

QString Url(const QByteArray &AData)
{
    return TLicenseSignature::Base64UrlEncode(AData);
}

struct TKeys
{
    QByteArray Private;
    QByteArray Public;
};

TKeys NewKeys()
{
    TKeys keys;
    TLicenseSignature::GenerateKeyPair(keys.Private, keys.Public);
    return keys;
}

// A token of the given header text and payload, signed with the key.
QString TokenWithHeader(const QByteArray &AHeader, const QByteArray &APayload,
                        const QByteArray &APrivateKey)
{
    const QString input = Url(AHeader) + QLatin1Char('.') + Url(APayload);
    return input + QLatin1Char('.') + Url(TLicenseSignature::Sign(input.toLatin1(), APrivateKey));
}

QByteArray DerToRaw(const QByteArray &ADer)
{
    const unsigned char *read = reinterpret_cast<const unsigned char *>(ADer.constData());
    std::unique_ptr<ECDSA_SIG, void (*)(ECDSA_SIG *)> sig(
        d2i_ECDSA_SIG(nullptr, &read, static_cast<long>(ADer.size())), ECDSA_SIG_free);
    if (!sig)
        return {};
    QByteArray raw(64, '\0');
    BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), reinterpret_cast<unsigned char *>(raw.data()), 32);
    BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), reinterpret_cast<unsigned char *>(raw.data()) + 32,
                 32);
    return raw;
}

QByteArray RawToDer(const QByteArray &ARaw)
{
    ECDSA_SIG *sig = ECDSA_SIG_new();
    const auto *bytes = reinterpret_cast<const unsigned char *>(ARaw.constData());
    ECDSA_SIG_set0(sig, BN_bin2bn(bytes, 32, nullptr), BN_bin2bn(bytes + 32, 32, nullptr));
    unsigned char *der = nullptr;
    const int size = i2d_ECDSA_SIG(sig, &der);
    QByteArray result(reinterpret_cast<const char *>(der), size);
    OPENSSL_free(der);
    ECDSA_SIG_free(sig);
    return result;
}

bool WriteFile(const QString &AName, const QByteArray &AData)
{
    QFile file(AName);
    return file.open(QIODevice::WriteOnly) && file.write(AData) == AData.size();
}

QByteArray ReadFile(const QString &AName)
{
    QFile file(AName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs the openssl command in the folder; its standard output, or an empty text with AOk
// false.
QByteArray OpenSsl(const TTestFolder &AFolder, const QStringList &AArguments, bool &AOk)
{
    QProcess process;
    process.setWorkingDirectory(AFolder.Path());
    process.start(QStandardPaths::findExecutable(QStringLiteral("openssl")), AArguments);
    AOk = process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
          && process.exitCode() == 0;
    return process.readAllStandardOutput() + process.readAllStandardError();
}

TEST(LicenseSignature, ATokenMadeHereVerifiesAndGivesItsPayload)
{
    const TKeys keys = NewKeys();
    ASSERT_EQ(keys.Private.size(), 96);
    EXPECT_EQ(keys.Public, keys.Private.left(64));
    const QByteArray payload = QByteArrayLiteral("{\"product\":\"KOLVARINA\",\"since\":0}");
    const QString token = TLicenseSignature::CreateToken(payload, keys.Private, QString());
    QByteArray read;
    EXPECT_TRUE(TLicenseSignature::VerifyToken(token, keys.Public, read));
    EXPECT_EQ(read, payload);
    EXPECT_EQ(TLicenseSignature::Base64UrlDecode(token.section(QLatin1Char('.'), 0, 0)),
              QByteArrayLiteral("{\"alg\":\"ES256\"}"));

    // Another key pair does not verify it.
    EXPECT_FALSE(TLicenseSignature::VerifyToken(token, NewKeys().Public, read));
    EXPECT_TRUE(read.isEmpty());
}

TEST(LicenseSignature, TheHeaderNamesTheKeyWithEscapesButTheKeyIdSelectsNothing)
{
    const TKeys keys = NewKeys();
    const QString token = TLicenseSignature::CreateToken(QByteArrayLiteral("x"), keys.Private,
                                                         QStringLiteral("klucz-ż\n"));
    EXPECT_EQ(TLicenseSignature::Base64UrlDecode(token.section(QLatin1Char('.'), 0, 0)),
              QByteArrayLiteral("{\"alg\":\"ES256\",\"kid\":\"klucz-\\u017C\\u000A\"}"));
    EXPECT_EQ(TLicenseSignature::TokenKeyId(token), QStringLiteral("klucz-ż\n"));
    QByteArray payload;
    EXPECT_TRUE(TLicenseSignature::VerifyToken(token, keys.Public, payload));
    EXPECT_FALSE(TLicenseSignature::VerifyToken(token, NewKeys().Public, payload));
}

TEST(LicenseSignature, AcceptsWhatAroundTheTokenAndInItsHeaderDoesNotMatter)
{
    const TKeys keys = NewKeys();
    const QString token =
        TLicenseSignature::CreateToken(QByteArrayLiteral("dane"), keys.Private, QString());
    struct Case
    {
        const char *Name;
        QString Token;
        QByteArray Payload;
    };
    const Case cases[] = {
        {"spaces around", QStringLiteral("  ") + token + QStringLiteral(" "), "dane"},
        {"line break after", token + QStringLiteral("\r\n"), "dane"},
        {"type and key id in the header",
         TokenWithHeader(QByteArrayLiteral("{\"typ\":\"JWT\",\"alg\":\"ES256\",\"kid\":\"k1\"}"),
                         "dane", keys.Private),
         "dane"},
        {"empty payload", TLicenseSignature::CreateToken({}, keys.Private, QString()), ""},
    };
    for (const Case &c : cases) {
        QByteArray payload = QByteArrayLiteral("old");
        EXPECT_TRUE(TLicenseSignature::VerifyToken(c.Token, keys.Public, payload)) << c.Name;
        EXPECT_EQ(payload, c.Payload) << c.Name;
    }
}

TEST(LicenseSignature, RefusesAMalformedOrChangedTokenWithoutRaising)
{
    const TKeys keys = NewKeys();
    const QString token =
        TLicenseSignature::CreateToken(QByteArrayLiteral("{\"a\":1}"), keys.Private, QString());
    const QStringList pieces = token.split(QLatin1Char('.'));
    const QString header = pieces[0];
    const QString payload = pieces[1];
    const QString signature = pieces[2];
    const QByteArray rawSignature = TLicenseSignature::Base64UrlDecode(signature);
    const auto join = [](const QStringList &AParts) { return AParts.join(QLatin1Char('.')); };
    struct Case
    {
        const char *Name;
        QString Token;
    };
    const Case cases[] = {
        {"empty", QString()},
        {"two pieces", join({header, payload})},
        {"four pieces", join({header, payload, signature, signature})},
        {"empty signature", join({header, payload, QString()})},
        {"piece of 4n+1 characters", join({header, payload + QStringLiteral("AAAAA"), signature})},
        {"padding in a piece", join({header, payload, signature + QStringLiteral("=")})},
        {"plus in a piece",
         join({header, payload.left(payload.size() - 1) + QStringLiteral("+"), signature})},
        {"slash in a piece",
         join({header.left(header.size() - 1) + QStringLiteral("/"), payload, signature})},
        {"blank inside", join({header, payload + QStringLiteral(" "), signature})},
        {"algorithm in lower case",
         TokenWithHeader(QByteArrayLiteral("{\"alg\":\"es256\"}"), "{\"a\":1}", keys.Private)},
        {"another algorithm",
         TokenWithHeader(QByteArrayLiteral("{\"alg\":\"HS256\"}"), "{\"a\":1}", keys.Private)},
        {"no algorithm", TokenWithHeader(QByteArrayLiteral("{\"kid\":\"k\"}"), "x", keys.Private)},
        {"algorithm not a text",
         TokenWithHeader(QByteArrayLiteral("{\"alg\":256}"), "x", keys.Private)},
        {"header an array", TokenWithHeader(QByteArrayLiteral("[\"ES256\"]"), "x", keys.Private)},
        {"header not JSON", TokenWithHeader(QByteArrayLiteral("alg=ES256"), "x", keys.Private)},
        {"header not UTF-8",
         TokenWithHeader(QByteArrayLiteral("{\"alg\":\"ES256\",\"x\":\"\xff\"}"), "x",
                         keys.Private)},
        {"63-byte signature", join({header, payload, Url(rawSignature.left(63))})},
        {"65-byte signature", join({header, payload, Url(rawSignature + '\0')})},
        {"changed payload", join({header, Url(QByteArrayLiteral("{\"a\":2}")), signature})},
        {"signature of r zero",
         join({header, payload, Url(QByteArray(32, '\0') + rawSignature.mid(32))})},
        {"signature all ones", join({header, payload, Url(QByteArray(64, '\xff'))})},
        {"signature of the decoded pieces",
         join({header, payload,
               Url(TLicenseSignature::Sign(QByteArrayLiteral("{\"alg\":\"ES256\"}.{\"a\":1}"),
                                           keys.Private))})},
    };
    for (const Case &c : cases) {
        QByteArray read = QByteArrayLiteral("old");
        bool verified = true;
        EXPECT_NO_THROW(verified = TLicenseSignature::VerifyToken(c.Token, keys.Public, read))
            << c.Name;
        EXPECT_FALSE(verified) << c.Name;
        EXPECT_TRUE(read.isEmpty()) << c.Name;
    }
}

TEST(LicenseSignature, AKeyOfTheWrongSizeOrOffTheCurveRaises)
{
    const TKeys keys = NewKeys();
    QByteArray payload;
    EXPECT_EQ(
        MessageOf([&] { TLicenseSignature::VerifyToken(QString(), QByteArray(65, 'k'), payload); }),
        QStringLiteral("Nieprawidłowa długość klucza publicznego: 65 (oczekiwano 64 bajtów)."));
    EXPECT_EQ(
        MessageOf(
            [&] { TLicenseSignature::Verify("x", QByteArray(64, 's'), QByteArray(63, 'k')); }),
        QStringLiteral("Nieprawidłowa długość klucza publicznego: 63 (oczekiwano 64 bajtów)."));
    EXPECT_EQ(
        MessageOf([&] { TLicenseSignature::Sign("x", keys.Private.left(95)); }),
        QStringLiteral("Nieprawidłowa długość klucza prywatnego: 95 (oczekiwano 96 bajtów)."));
    EXPECT_EQ(
        MessageOf([&] { TLicenseSignature::PublicKeyOf(QByteArray(64, 'k')); }),
        QStringLiteral("Nieprawidłowa długość klucza prywatnego: 64 (oczekiwano 96 bajtów)."));

    // A signature of the wrong length is a False answer before the key is looked at.
    bool verified = true;
    EXPECT_NO_THROW(
        verified = TLicenseSignature::Verify("x", QByteArray(63, 's'), QByteArray(64, '\x01')));
    EXPECT_FALSE(verified);

    QByteArray offCurve = keys.Public;
    offCurve[63] = static_cast<char>(offCurve[63] ^ 1);
    const QString message =
        MessageOf([&] { TLicenseSignature::Verify("x", QByteArray(64, '\x01'), offCurve); });
    EXPECT_TRUE(message.startsWith(
        QStringLiteral("Nieprawidłowy klucz podpisu (punkt spoza krzywej P-256), kod 0x")))
        << message.toStdString();
}

TEST(LicenseSignature, Base64UrlRoundTripsEveryLengthWithoutPaddingOrPlusOrSlash)
{
    QByteArray data;
    for (int length = 0; length <= 130; ++length) {
        const QString text = TLicenseSignature::Base64UrlEncode(data);
        EXPECT_THAT(text, testing::Not(testing::AnyOf(Includes(QLatin1Char('=')),
                                                      Includes(QLatin1Char('+')),
                                                      Includes(QLatin1Char('/')))))
            << length;
        QByteArray back;
        EXPECT_TRUE(TLicenseSignature::TryBase64UrlDecode(text, back)) << length;
        EXPECT_EQ(back, data) << length;
        // Bytes that make "+" and "/" in standard Base64.
        data += static_cast<char>(0xFB + length % 5);
    }
    QByteArray bytes;
    EXPECT_TRUE(TLicenseSignature::TryBase64UrlDecode(QString(), bytes));
    EXPECT_TRUE(bytes.isEmpty());
    EXPECT_FALSE(TLicenseSignature::TryBase64UrlDecode(QStringLiteral("QUJD="), bytes));
    EXPECT_FALSE(TLicenseSignature::TryBase64UrlDecode(QStringLiteral("ż"), bytes));
    EXPECT_EQ(MessageOf([] { TLicenseSignature::Base64UrlDecode(QStringLiteral("A")); }),
              QStringLiteral("Nieprawidłowy tekst Base64url."));
}

TEST(LicenseSignature, TokenKeyIdReadsTheHeaderWithoutVerifying)
{
    const QByteArray key = NewKeys().Private;
    EXPECT_EQ(TLicenseSignature::TokenKeyId(
                  TLicenseSignature::CreateToken("x", key, QStringLiteral("2024-01"))),
              QStringLiteral("2024-01"));
    EXPECT_EQ(TLicenseSignature::TokenKeyId(TLicenseSignature::CreateToken("x", key, QString())),
              QString());
    EXPECT_EQ(TLicenseSignature::TokenKeyId(Url("{\"kid\":\"a\"}") + QStringLiteral(".x.")),
              QStringLiteral("a"));
    EXPECT_EQ(TLicenseSignature::TokenKeyId(Url("{\"kid\":\"a\"}") + QStringLiteral(".x")),
              QString());
    EXPECT_EQ(TLicenseSignature::TokenKeyId(Url("{\"kid\":7}") + QStringLiteral(".x.y")),
              QString());
    EXPECT_EQ(TLicenseSignature::TokenKeyId(QStringLiteral("!.x.y")), QString());
}

TEST(LicenseSignature, KeysRoundTripThroughPemInAnyLineForm)
{
    const TKeys keys = NewKeys();
    const QString privatePem = TLicenseSignature::PrivateKeyToPem(keys.Private);
    const QString publicPem = TLicenseSignature::PublicKeyToPem(keys.Public);
    EXPECT_TRUE(privatePem.startsWith(QStringLiteral("-----BEGIN EC PRIVATE KEY-----\n")));
    EXPECT_TRUE(privatePem.endsWith(QStringLiteral("-----END EC PRIVATE KEY-----\n")));
    EXPECT_TRUE(publicPem.startsWith(QStringLiteral("-----BEGIN PUBLIC KEY-----\n")));
    for (const QString &line : privatePem.split(QLatin1Char('\n')))
        EXPECT_LE(line.size(), 64);
    EXPECT_EQ(TLicenseSignature::PrivateKeyFromPem(privatePem), keys.Private);
    EXPECT_EQ(TLicenseSignature::PublicKeyFromPem(publicPem), keys.Public);

    QString crlf = privatePem;
    crlf.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    EXPECT_EQ(TLicenseSignature::PrivateKeyFromPem(crlf), keys.Private);
    const QStringList lines = publicPem.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QString oneLine = lines.first() + QStringLiteral("\n")
                            + lines.mid(1, lines.size() - 2).join(QString()) + QStringLiteral("\n")
                            + lines.last() + QStringLiteral("\n");
    EXPECT_EQ(TLicenseSignature::PublicKeyFromPem(QStringLiteral("text before\n") + oneLine),
              keys.Public);
}

TEST(LicenseSignature, RefusesPemTextsOfOtherShapes)
{
    const TKeys keys = NewKeys();
    const QString publicPem = TLicenseSignature::PublicKeyToPem(keys.Public);
    const QString privatePem = TLicenseSignature::PrivateKeyToPem(keys.Private);
    const QString noPublic = QStringLiteral("Nieprawidłowy plik PEM - brak sekcji \"PUBLIC KEY\".");
    const QString badBase64 = QStringLiteral("Nieprawidłowy plik PEM - błędne kodowanie Base64.");
    const QString badPublic =
        QStringLiteral("Nieobsługiwany klucz publiczny - wymagany klucz EC P-256.");
    const QString badPrivate = QStringLiteral(
        "Nieobsługiwany klucz prywatny - wymagany klucz EC P-256 (SEC1) z kluczem publicznym.");
    const auto derOf = [](const QString &APem) {
        return QByteArray::fromBase64(
            APem.section(QLatin1Char('\n'), 1, -3).remove(QLatin1Char('\n')).toLatin1());
    };
    const QString longerPublic = QStringLiteral("-----BEGIN PUBLIC KEY-----\n")
                                 + QString::fromLatin1((derOf(publicPem) + '\0').toBase64())
                                 + QStringLiteral("\n-----END PUBLIC KEY-----\n");
    QString changedCurve = privatePem;
    {
        QByteArray der = derOf(privatePem);
        der[50] = 0x22; // the last byte of the curve's name: another named curve
        changedCurve = QStringLiteral("-----BEGIN EC PRIVATE KEY-----\n")
                       + QString::fromLatin1(der.toBase64())
                       + QStringLiteral("\n-----END EC PRIVATE KEY-----\n");
    }
    struct Case
    {
        const char *Name;
        std::function<void()> Read;
        QString Message;
    };
    const Case cases[] = {
        {"no section", [&] { TLicenseSignature::PublicKeyFromPem(privatePem); }, noPublic},
        {"no end",
         [&] {
             TLicenseSignature::PublicKeyFromPem(
                 publicPem.section(QStringLiteral("-----END"), 0, 0));
         },
         noPublic},
        {"end before begin",
         [&] {
             TLicenseSignature::PublicKeyFromPem(
                 QStringLiteral("-----END PUBLIC KEY-----\n")
                 + publicPem.section(QStringLiteral("-----END"), 0, 0));
         },
         noPublic},
        {"bad Base64",
         [&] {
             TLicenseSignature::PublicKeyFromPem(
                 QStringLiteral("-----BEGIN PUBLIC KEY-----\nMF*k\n-----END PUBLIC KEY-----\n"));
         },
         badBase64},
        {"longer public DER", [&] { TLicenseSignature::PublicKeyFromPem(longerPublic); },
         badPublic},
        {"private key of another curve",
         [&] { TLicenseSignature::PrivateKeyFromPem(changedCurve); }, badPrivate},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MessageOf(c.Read), c.Message) << c.Name;
}

class LicenseSignatureOpenSsl : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
            GTEST_SKIP() << "the openssl command is not installed";
    }

    TTestFolder FFolder;
};

TEST_F(LicenseSignatureOpenSsl, ATokenSignedByTheOpenSslCommandVerifies)
{
    bool ok = false;
    const QByteArray output =
        OpenSsl(FFolder,
                {QStringLiteral("ecparam"), QStringLiteral("-name"), QStringLiteral("prime256v1"),
                 QStringLiteral("-genkey"), QStringLiteral("-out"), QStringLiteral("key.pem")},
                ok);
    ASSERT_TRUE(ok) << output.toStdString();
    // The command writes the curve's parameters before the key; the key's section is found.
    const QString pem = QString::fromLatin1(ReadFile(FFolder.FilePath(QStringLiteral("key.pem"))));
    ASSERT_THAT(pem, Includes(QStringLiteral("EC PARAMETERS")));
    const QByteArray privateKey = TLicenseSignature::PrivateKeyFromPem(pem);
    const QByteArray publicKey = TLicenseSignature::PublicKeyOf(privateKey);

    const QByteArray payload = QByteArrayLiteral("{\"product\":\"KOLVARINA_PRZYCHODOW\"}");
    const QString input =
        Url("{\"alg\":\"ES256\",\"kid\":\"openssl\"}") + QLatin1Char('.') + Url(payload);
    ASSERT_TRUE(WriteFile(FFolder.FilePath(QStringLiteral("input.txt")), input.toLatin1()));
    OpenSsl(FFolder,
            {QStringLiteral("dgst"), QStringLiteral("-sha256"), QStringLiteral("-sign"),
             QStringLiteral("key.pem"), QStringLiteral("-out"), QStringLiteral("sig.der"),
             QStringLiteral("input.txt")},
            ok);
    ASSERT_TRUE(ok);
    const QByteArray raw = DerToRaw(ReadFile(FFolder.FilePath(QStringLiteral("sig.der"))));
    ASSERT_EQ(raw.size(), 64);
    QByteArray read;
    EXPECT_TRUE(
        TLicenseSignature::VerifyToken(input + QLatin1Char('.') + Url(raw), publicKey, read));
    EXPECT_EQ(read, payload);
    EXPECT_FALSE(TLicenseSignature::VerifyToken(
        input + QLatin1Char('x') + QLatin1Char('.') + Url(raw), publicKey, read));
}

TEST_F(LicenseSignatureOpenSsl, TheOpenSslCommandReadsOurKeysAndVerifiesOurSignature)
{
    const TKeys keys = NewKeys();
    ASSERT_TRUE(WriteFile(FFolder.FilePath(QStringLiteral("pub.pem")),
                          TLicenseSignature::PublicKeyToPem(keys.Public).toLatin1()));
    ASSERT_TRUE(WriteFile(FFolder.FilePath(QStringLiteral("priv.pem")),
                          TLicenseSignature::PrivateKeyToPem(keys.Private).toLatin1()));
    bool ok = false;
    const QByteArray text =
        OpenSsl(FFolder,
                {QStringLiteral("ec"), QStringLiteral("-pubin"), QStringLiteral("-in"),
                 QStringLiteral("pub.pem"), QStringLiteral("-text"), QStringLiteral("-noout")},
                ok);
    ASSERT_TRUE(ok) << text.toStdString();
    // The point as the command prints it: "04:" and X, Y in hexadecimal pairs.
    QByteArray printed = text.mid(text.indexOf("pub:") + 4);
    printed = printed.left(printed.indexOf("ASN1 OID"));
    printed.replace(':', "").replace(' ', "").replace('\n', "");
    EXPECT_EQ(printed, "04" + keys.Public.toHex());
    EXPECT_THAT(text, Includes("prime256v1"));

    const QByteArray privateText =
        OpenSsl(FFolder,
                {QStringLiteral("ec"), QStringLiteral("-in"), QStringLiteral("priv.pem"),
                 QStringLiteral("-check"), QStringLiteral("-noout")},
                ok);
    EXPECT_TRUE(ok) << privateText.toStdString();

    const QByteArray data = QByteArrayLiteral("dane do podpisu");
    ASSERT_TRUE(WriteFile(FFolder.FilePath(QStringLiteral("data.txt")), data));
    ASSERT_TRUE(WriteFile(FFolder.FilePath(QStringLiteral("sig.der")),
                          RawToDer(TLicenseSignature::Sign(data, keys.Private))));
    const QByteArray verified =
        OpenSsl(FFolder,
                {QStringLiteral("dgst"), QStringLiteral("-sha256"), QStringLiteral("-verify"),
                 QStringLiteral("pub.pem"), QStringLiteral("-signature"), QStringLiteral("sig.der"),
                 QStringLiteral("data.txt")},
                ok);
    EXPECT_TRUE(ok) << verified.toStdString();
    EXPECT_THAT(verified, Includes("Verified OK"));
}

// Malformed input of every kind: the answer is False, never a crash, and the work grows with
// the input only.
TEST(LicenseSignature, MalformedInputOfAnySizeIsRefused)
{
    const TKeys keys = NewKeys();
    const QString token = TLicenseSignature::CreateToken(QByteArrayLiteral("{\"a\":[1,2,3]}"),
                                                         keys.Private, QStringLiteral("k"));
    QStringList inputs;
    for (qsizetype length = 1; length < token.size(); ++length)
        inputs << token.left(length) << token.mid(length);
    const QString megabyte(1 << 20, QLatin1Char('A'));
    const QString nested = Url(QByteArray(100000, '[') + QByteArray(100000, ']'));
    const QString nestedObject = Url(QByteArray("{\"alg\":\"ES256\",\"x\":") + QByteArray(5000, '[')
                                     + QByteArray(5000, ']') + "}");
    inputs << megabyte << megabyte + QStringLiteral(".") + megabyte + QStringLiteral(".") + megabyte
           << nested + QStringLiteral(".e30.") + token.section(QLatin1Char('.'), 2)
           << nestedObject + QStringLiteral(".e30.") + token.section(QLatin1Char('.'), 2)
           << QString(1 << 20, QLatin1Char('.')) << QStringLiteral("A.A.A")
           << QStringLiteral("==.==.==") << QStringLiteral("..") << QString(1 << 20, QChar(0x17C));
    for (const QString &input : std::as_const(inputs)) {
        QByteArray read;
        bool verified = true;
        EXPECT_NO_THROW(verified = TLicenseSignature::VerifyToken(input, keys.Public, read));
        EXPECT_FALSE(verified) << input.left(80).toStdString();
        EXPECT_NO_THROW(TLicenseSignature::TokenKeyId(input));
    }
}

} // namespace
