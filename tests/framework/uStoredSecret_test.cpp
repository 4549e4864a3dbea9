/*
 * Checks the text form of stored secrets: a container encrypted with the built-in secret and
 * written as Base64. One test decrypts fixed values to prove that the stored format remains
 * readable; the other encrypts a fresh value, damages it in several ways and compares the result
 * and the reason. Decrypt reports through both its return value and the reason argument, so the
 * two are checked together.
 */
#include <framework/uFileEncryption.h>
#include <framework/uStoredSecret.h>

#include <QByteArray>

#include <gtest/gtest.h>

namespace {

// Decrypt takes this message from its caller and gives it back when the text is not Base64; the
// other reasons are its own.
const QString NotBase64 = QStringLiteral("Zapisana wartość nie jest tekstem Base64.");

// The build's default built-in secret, with which the stored values below were written.
const char *const DefaultSecretHex =
    "f30aa798e5ab6e3413c6d34b9b2592d3457c9f609836b78e70b3e19b8045b37c";

} // namespace

TEST(StoredSecret, ReadsBackWhatEarlierVersionsStored)
{
    // The fixed values open only under the secret they were written with, so a build configured
    // with another one skips them rather than failing.
    if (QByteArray(KOLVARINA_TEST_CONTAINER_SECRET) != DefaultSecretHex)
        GTEST_SKIP() << "the values were stored by builds with the default built-in secret";
    // A mail password, a registry token and a server token as the program stored them before
    // they shared this routine; blanks around a stored value were always allowed.
    const struct
    {
        const char *Stored;
        const char *Secret;
    } cases[] = {
        {"UVZSRQHAJwkAfBYqnVgsXVwtxM+0/oRtHOFdffwnTO8CFRdd+lBC1O/U4M6dQNuZ9MQnBiGcLTrK6hHyC3grFS9SruU=",
         "Hasło poczty 1"},
        {"UVZSRQHAJwkAAKRlDyT1mc53JgrcnV8A5TElsdDF62UI22i6fAw4NV/xkGD9J+hR7yebYQkBflXEYYI1qItfHvfvgQWgkSWyfRVq",
         "token-CEIDG-zażółć"},
        {"  UVZSRQHAJwkAATrJlsQi4NVrHetcx3gslWHpkzpai7MC5pNQbfgHbcvcpCND2yNjTxs/C19qPtFw8U1nf4OEPBTi\r\n",
         "tok3n serwera"},
    };
    for (const auto &c : cases) {
        // The filler shows that a successful call clears the reason; an empty start would pass
        // even if Decrypt never touched it.
        QString reason = QStringLiteral("(nie wyczyszczono)");
        EXPECT_EQ(TStoredSecret::Decrypt(QString::fromLatin1(c.Stored), reason, NotBase64),
                  QString::fromUtf8(c.Secret));
        EXPECT_EQ(reason, QString()) << c.Secret;
    }
}

TEST(StoredSecret, ADamagedValueGivesNothingAndItsReason)
{
    const QString stored = TStoredSecret::Encrypt(QStringLiteral("Zażółć"));
    EXPECT_FALSE(stored.contains(QStringLiteral("Zażółć")));
    EXPECT_TRUE(TFileEncryption::IsEncrypted(QByteArray::fromBase64(stored.toLatin1())));
    QByteArray tampered = QByteArray::fromBase64(stored.toLatin1());
    // Flipping one bit of the last byte leaves the container recognisable and the Base64 well
    // formed, so the row reaches the integrity check.
    tampered[tampered.size() - 1] = static_cast<char>(tampered[tampered.size() - 1] ^ 1);

    // A blank value counts as nothing stored and gives an empty secret without a reason. An empty
    // secret alone therefore does not mean failure; callers have to look at the reason.
    const struct
    {
        const char *Name;
        QString Stored;
        QString Secret;
        QString Reason;
    } cases[] = {
        {"read", stored, QStringLiteral("Zażółć"), QString()},
        {"blank", QStringLiteral(" \t"), QString(), QString()},
        {"no Base64", QStringLiteral("to nie*Base64"), QString(), NotBase64},
        {"outside Latin-1", QStringLiteral("YWJ€"), QString(), NotBase64},
        {"no container", QStringLiteral("YWJj"), QString(),
         QStringLiteral("Dane nie są zaszyfrowane lub mają nieprawidłowy format.")},
        {"tampered", QString::fromLatin1(tampered.toBase64()), QString(),
         QStringLiteral(
             "Nie można odszyfrować danych: plik jest uszkodzony, został zmodyfikowany lub klucz jest nieprawidłowy.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        QString reason = QStringLiteral("(nie wyczyszczono)");
        EXPECT_EQ(TStoredSecret::Decrypt(c.Stored, reason, NotBase64), c.Secret);
        EXPECT_EQ(reason, c.Reason);
    }
    // The counterpart of the blank row: an empty secret is stored as empty text, not as a
    // container.
    EXPECT_EQ(TStoredSecret::Encrypt(QString()), QString());
}
