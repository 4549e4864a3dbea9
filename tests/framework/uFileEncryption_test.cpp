#include <framework/uFileEncryption.h>
#include <framework/uFormat.h>
#include <platform/uPlatform.h>

#include <QFile>

#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <openssl/evp.h>

namespace {

const QString NotEncryptedMessage =
    QStringLiteral("Dane nie są zaszyfrowane lub mają nieprawidłowy format.");
const QString BadHeaderMessage = QStringLiteral("Nieprawidłowy nagłówek danych zaszyfrowanych.");
const QString TagMismatchMessage = QStringLiteral(
    "Nie można odszyfrować danych: plik jest uszkodzony, został zmodyfikowany lub klucz jest nieprawidłowy.");
const QString EmptySecretMessage = QStringLiteral("Sekret szyfrowania nie może być pusty.");

QString VersionMessage(int AVersion)
{
    return Format(QStringLiteral("Nieobsługiwana wersja formatu szyfrowania: %d."), {AVersion});
}

// Built with Python 3 (hashlib.pbkdf2_hmac and cryptography's AESGCM), independently of this
// code: secret "Tajny klucz testowy", salt 00..0f, nonce a0..ab, 100 000 iterations (the
// smallest count a reader accepts), plaintext "Zażółć gęślą jaźń" in UTF-8; the container is
// header, tag, ciphertext.
const QByteArray KnownSecret = QByteArrayLiteral("Tajny klucz testowy");
const QByteArray KnownPlaintext = QStringLiteral("Zażółć gęślą jaźń").toUtf8();
const QByteArray KnownContainer =
    QByteArray::fromHex("5156524501a0860100000102030405060708090a0b0c0d0e0fa0a1a2a3a4a5a6a7a8a9aaab"
                        "b8707e22a14673f0a548325f48448eae"
                        "de1355ce6d5d49302402ea382213be6662af2ecfca0fb43e00d8");
// The same key, salt and nonce with an empty plaintext: header and tag only.
const QByteArray KnownEmptyContainer =
    QByteArray::fromHex("5156524501a0860100000102030405060708090a0b0c0d0e0fa0a1a2a3a4a5a6a7a8a9aaab"
                        "ffe957875fb76e473f2cd79dfd1295cb");

// The build's setting for the built-in secret, handed in by the test build.
QByteArray BuildSettingSecret()
{
    return QByteArray::fromHex(KOLVARINA_TEST_CONTAINER_SECRET);
}

QString ErrorOf(const std::function<void()> &AAction)
{
    try {
        AAction();
    } catch (const EFileEncryption &e) {
        return e.Message();
    }
    return QStringLiteral("(no error)");
}

QByteArray WithIterations(QByteArray AContainer, std::uint32_t AIterations)
{
    for (int i = 0; i < 4; ++i)
        AContainer[5 + i] = static_cast<char>((AIterations >> (8 * i)) & 0xFF);
    return AContainer;
}

std::uint32_t IterationsOf(const QByteArray &AContainer)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(AContainer.at(5 + i));
    return value;
}

struct Pbkdf2Case
{
    const char *secretHex;
    const char *saltHex;
    std::uint32_t iterations;
    const char *keyHex;
};

TEST(Pbkdf2Sha256, MatchesAnIndependentImplementation)
{
    // Keys from "openssl kdf ... PBKDF2" (OpenSSL 3.0 command line), cross-checked with
    // Python's hashlib.pbkdf2_hmac.
    const Pbkdf2Case cases[] = {
        // "hasło" in UTF-8, salt "sol", a key of exactly one block
        {"686173c5826f", "736f6c", 1000,
         "d05017c8f7ffffea7968ca144d7d4953fdf4541076286d1712dd61f1c70849dc"},
        // empty salt; 40 bytes need a second block, of which the first 8 bytes are kept
        {"736563726574", "", 1,
         "45db5730f0650077818d223e3f2aa164dc68203a0bfb08833ae41c76502413a808caa754f22d4a8f"},
        // binary secret with a zero byte, a key shorter than a block
        {"00ff", "000102030405060708090a0b0c0d0e0f", 2, "02a731ea8f"},
        // the widely published vector "password" / "salt" / 1
        {"70617373776f7264", "73616c74", 1,
         "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"},
    };
    for (const Pbkdf2Case &c : cases) {
        const QByteArray key = QByteArray::fromHex(c.keyHex);
        EXPECT_EQ(TFileEncryption::Pbkdf2Sha256(QByteArray::fromHex(c.secretHex),
                                                QByteArray::fromHex(c.saltHex), c.iterations,
                                                static_cast<int>(key.size()))
                      .toHex(),
                  key.toHex())
            << c.secretHex << " " << c.saltHex;
    }
}

TEST(Pbkdf2Sha256, RejectsInvalidArgumentsInOrder)
{
    struct Case
    {
        QByteArray secret;
        std::uint32_t iterations;
        int keySize;
        QString expected;
    };
    const QString iterationsMessage =
        QStringLiteral("Liczba iteracji PBKDF2 musi być większa od zera.");
    const QString keySizeMessage =
        QStringLiteral("Długość klucza PBKDF2 musi być większa od zera.");
    const Case cases[] = {
        {QByteArray(), 0, 0, EmptySecretMessage},
        {QByteArray(), 1000, 32, EmptySecretMessage},
        {QByteArrayLiteral("x"), 0, 0, iterationsMessage},
        {QByteArrayLiteral("x"), 0, 32, iterationsMessage},
        {QByteArrayLiteral("x"), 1, 0, keySizeMessage},
        {QByteArrayLiteral("x"), 1, -1, keySizeMessage},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ErrorOf([&] {
                      TFileEncryption::Pbkdf2Sha256(c.secret, QByteArrayLiteral("salt"),
                                                    c.iterations, c.keySize);
                  }),
                  c.expected)
            << c.iterations << " " << c.keySize;
}

TEST(RandomBytes, GivesTheRequestedCountOfFreshBytes)
{
    for (const int count : {0, -1, -1000})
        EXPECT_TRUE(TFileEncryption::RandomBytes(count).isEmpty()) << count;
    for (const int count : {1, 16, 4096})
        EXPECT_EQ(TFileEncryption::RandomBytes(count).size(), count);
    EXPECT_NE(TFileEncryption::RandomBytes(32), TFileEncryption::RandomBytes(32));
}

TEST(IsEncrypted, NeedsTheMagicAndRoomForHeaderAndTag)
{
    struct Case
    {
        QByteArray data;
        bool expected;
    };
    const QByteArray magic = QByteArrayLiteral("QVRE");
    const Case cases[] = {
        {QByteArray(), false},
        {magic, false},
        {magic + QByteArray(48, '\0'), false}, // 52 bytes: no room for a tag
        {magic + QByteArray(49, '\0'), true},  // 53 bytes: the smallest container
        {QByteArrayLiteral("QVRF") + QByteArray(49, '\0'), false},
        {QByteArrayLiteral("qvre") + QByteArray(49, '\0'), false},
        {QByteArray(1, '\0') + magic + QByteArray(49, '\0'), false},
        {KnownContainer, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TFileEncryption::IsEncrypted(c.data), c.expected) << c.data.toHex().constData();
}

TEST(Decrypt, OpensContainersMadeByAnotherImplementation)
{
    EXPECT_EQ(TFileEncryption::Decrypt(KnownContainer, KnownSecret), KnownPlaintext);
    const QByteArray empty = TFileEncryption::Decrypt(KnownEmptyContainer, KnownSecret);
    EXPECT_TRUE(empty.isEmpty());
}

TEST(Decrypt, RefusesAnotherSecret)
{
    struct Case
    {
        const char *name;
        std::function<QByteArray()> decrypt;
        QString expected;
    };
    const Case cases[] = {
        {"other secret",
         [] {
             return TFileEncryption::Decrypt(KnownContainer,
                                             QByteArrayLiteral("Tajny klucz testowY"));
         },
         TagMismatchMessage},
        {"built-in secret", [] { return TFileEncryption::Decrypt(KnownContainer); },
         TagMismatchMessage},
        {"empty secret", [] { return TFileEncryption::Decrypt(KnownContainer, QByteArray()); },
         EmptySecretMessage},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ErrorOf([&] { c.decrypt(); }), c.expected) << c.name;
}

// Every byte of a container is covered: flipping its lowest bit must never yield data.
// The header tests run first, so the magic, the version and an iteration count pushed out
// of range give their own messages; everything else is caught by authentication.
TEST(Decrypt, DetectsEveryChangedByte)
{
    for (int i = 0; i < KnownContainer.size(); ++i) {
        QByteArray changed = KnownContainer;
        changed[i] = static_cast<char>(changed.at(i) ^ 0x01);
        QString expected = TagMismatchMessage;
        if (i < 4)
            expected = NotEncryptedMessage;
        else if (i == 4)
            expected = VersionMessage(0);
        else if (i == 7 || i == 8) // 100 000 becomes 34 464 or 16 877 216
            expected = BadHeaderMessage;
        EXPECT_EQ(ErrorOf([&] { TFileEncryption::Decrypt(changed, KnownSecret); }), expected)
            << "byte " << i;
    }
}

TEST(Decrypt, ChecksTheHeaderBeforeTheKey)
{
    struct Case
    {
        const char *name;
        QByteArray data;
        QString expected;
    };
    QByteArray version2 = KnownContainer;
    version2[4] = 2;
    QByteArray version255 = KnownContainer;
    version255[4] = static_cast<char>(255);
    QByteArray version2BadIterations = WithIterations(KnownContainer, 0);
    version2BadIterations[4] = 2;
    const Case cases[] = {
        {"plain text",
         QByteArrayLiteral("[Polaczenia]\nDomyslne=Lokalna\nNazwa=Baza firmy Kowalski\n"),
         NotEncryptedMessage},
        {"empty", QByteArray(), NotEncryptedMessage},
        {"cut to 52 bytes", KnownContainer.left(52), NotEncryptedMessage},
        {"version 2", version2, VersionMessage(2)},
        {"version 255", version255, VersionMessage(255)},
        {"version before iterations", version2BadIterations, VersionMessage(2)},
        {"0 iterations", WithIterations(KnownContainer, 0), BadHeaderMessage},
        {"99 999 iterations", WithIterations(KnownContainer, 99999), BadHeaderMessage},
        {"10 000 001 iterations", WithIterations(KnownContainer, 10000001), BadHeaderMessage},
        {"largest count", WithIterations(KnownContainer, 0xFFFFFFFFu), BadHeaderMessage},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ErrorOf([&] { TFileEncryption::Decrypt(c.data, KnownSecret); }), c.expected)
            << c.name;
}

TEST(Decrypt, RefusesCutOrExtendedData)
{
    const QByteArray cases[] = {
        KnownContainer.chopped(1),
        KnownContainer.left(TFileEncryption::MinimumSize), // tag kept, ciphertext gone
        KnownContainer + '\0',
        KnownEmptyContainer + KnownContainer.mid(TFileEncryption::MinimumSize),
    };
    for (const QByteArray &data : cases)
        EXPECT_EQ(ErrorOf([&] { TFileEncryption::Decrypt(data, KnownSecret); }), TagMismatchMessage)
            << data.size();
}

// The count itself is authenticated, so a changed but accepted count ends at the tag check:
// reaching it proves the largest count passes the header test.
TEST(Decrypt, AcceptsTheLargestIterationCount)
{
    EXPECT_EQ(ErrorOf([] {
                  TFileEncryption::Decrypt(WithIterations(KnownContainer, 10000000), KnownSecret);
              }),
              TagMismatchMessage);
}

TEST(Encrypt, WritesVersionOneWithFreshSaltAndNonce)
{
    QByteArray plaintext;
    for (int i = 0; i < 1000; ++i)
        plaintext.append(static_cast<char>(i % 256));
    const QByteArray secret = QByteArrayLiteral("hasło do pliku");

    const QByteArray first = TFileEncryption::Encrypt(plaintext, secret);
    const QByteArray second = TFileEncryption::Encrypt(plaintext, secret);

    for (const QByteArray &container : {first, second}) {
        EXPECT_EQ(container.size(), TFileEncryption::MinimumSize + plaintext.size());
        EXPECT_TRUE(container.startsWith("QVRE\x01"));
        EXPECT_EQ(IterationsOf(container), 600000u);
        EXPECT_EQ(TFileEncryption::Decrypt(container, secret), plaintext);
    }
    EXPECT_NE(first.mid(9, 16), second.mid(9, 16));   // salt
    EXPECT_NE(first.mid(25, 12), second.mid(25, 12)); // nonce
    EXPECT_NE(first.mid(TFileEncryption::MinimumSize), second.mid(TFileEncryption::MinimumSize));
}

TEST(Encrypt, MakesTheSmallestContainerOfEmptyData)
{
    const QByteArray secret = QByteArrayLiteral("s");
    const QByteArray container = TFileEncryption::Encrypt(QByteArray(), secret);
    EXPECT_EQ(container.size(), TFileEncryption::MinimumSize);
    EXPECT_TRUE(TFileEncryption::IsEncrypted(container));
    const QByteArray plain = TFileEncryption::Decrypt(container, secret);
    EXPECT_TRUE(plain.isEmpty());
}

TEST(Encrypt, RefusesAnEmptySecret)
{
    EXPECT_EQ(ErrorOf([] { TFileEncryption::Encrypt(QByteArrayLiteral("dane"), QByteArray()); }),
              EmptySecretMessage);
}

// Files written by one build must open in every build with the same setting, so the secret
// put together from the compiled-in tables has to be exactly the configured value.
TEST(Encrypt, BuiltInSecretIsTheBuildSetting)
{
    const QByteArray plaintext = QByteArrayLiteral("[Polaczenia]\nHaslo=tajne\n");
    const QByteArray container = TFileEncryption::Encrypt(plaintext);
    EXPECT_EQ(TFileEncryption::Decrypt(container), plaintext);
    EXPECT_EQ(TFileEncryption::Decrypt(container, BuildSettingSecret()), plaintext);
}

// The tables exist so that the secret never stands in the program as it is: a search of the
// executable for any eight bytes of it in a row must find nothing.
TEST(Encrypt, BuiltInSecretNeverStandsInTheProgramInPlain)
{
    QFile program(TPlatform::ExecutablePath());
    ASSERT_TRUE(program.open(QIODevice::ReadOnly)) << program.fileName().toStdString();
    const QByteArray image = program.readAll();
    ASSERT_GT(image.size(), 0);
    const QByteArray secret = BuildSettingSecret();
    ASSERT_EQ(secret.size(), 32);
    for (int start = 0; start + 8 <= secret.size(); ++start)
        EXPECT_EQ(image.indexOf(secret.mid(start, 8)), -1)
            << "bytes " << start << " to " << start + 7;
}

// Makes every algorithm lookup of the library fail, as a broken or restricted installation
// would, and restores the lookups afterwards.
class TUnavailableAlgorithms
{
public:
    TUnavailableAlgorithms() { EVP_set_default_properties(nullptr, "provider=brak"); }
    ~TUnavailableAlgorithms() { EVP_set_default_properties(nullptr, ""); }
    TUnavailableAlgorithms(const TUnavailableAlgorithms &) = delete;
    TUnavailableAlgorithms &operator=(const TUnavailableAlgorithms &) = delete;
};

TEST(FileEncryption, ReportsLibraryFailuresWithStepAndCode)
{
    // The library's code for an algorithm that no provider offers
    // ("digital envelope routines::unsupported").
    const QString expected =
        Format(QStringLiteral("Błąd szyfrowania (%s), kod 0x%.8x."),
               {QStringLiteral("BCryptOpenAlgorithmProvider SHA256"), 0x0308010Cu});
    // The random generator, once running, needs no further lookups; start it first so that
    // encryption gets as far as the key derivation.
    TFileEncryption::RandomBytes(1);
    {
        const TUnavailableAlgorithms unavailable;
        EXPECT_EQ(ErrorOf([] {
                      TFileEncryption::Pbkdf2Sha256(QByteArrayLiteral("x"), QByteArray(), 1, 32);
                  }),
                  expected);
        EXPECT_EQ(ErrorOf([] { TFileEncryption::Decrypt(KnownContainer, KnownSecret); }), expected);
        EXPECT_EQ(ErrorOf([] { TFileEncryption::Encrypt(QByteArrayLiteral("dane")); }), expected);
    }
    EXPECT_EQ(TFileEncryption::Decrypt(KnownContainer, KnownSecret), KnownPlaintext);
}

} // namespace
