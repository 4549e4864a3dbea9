/*
 * Checks the password and validation functions of the user module without a window or database.
 * Hashes are compared with known answers, hash texts are parsed in good and broken forms, and
 * tables of input run through the validators, each row with its expected field and message. The
 * tests share one piece of state, the default iteration count: the PasswordHashes fixture lowers
 * it and puts it back, and the test of real cost depends on that.
 */
#include <users/uUser.h>

#include <functional>
#include <gtest/gtest.h>

namespace {

// Known answers computed independently (Python's hashlib.pbkdf2_hmac and hashlib.md5).
const QByteArray Salt16 = QByteArray::fromHex("0102030405060708090a0b0c0d0e0f10");
// A stored hash has four parts between dollar signs: scheme, iteration count, salt and derived
// key, the last two in Base64. The salt part here is Salt16.
const QString KnownHash = QStringLiteral(
    "pbkdf2-sha256$1000$AQIDBAUGBwgJCgsMDQ4PEA==$iWmYbqGFvIp7UYS3t67QTIHjzDjK1hro/UBM9yVSo3E=");
const QString KnownEmptyHash = QStringLiteral(
    "pbkdf2-sha256$1000$AQIDBAUGBwgJCgsMDQ4PEA==$LeLuBIBuOMsBRAcMgiiONRHfozBTjnoH9rPXqkIg7FI=");
const QString KnownLegacyHash = QStringLiteral("f1607cd9abc293d131af748f41dc9556"); // "Zażółć"

// Returns the text of an EAppError or of a class derived from it. An empty result means that
// nothing was thrown; an exception of another kind passes through and fails the test.
QString MessageOf(const std::function<void()> &AAction)
{
    try {
        AAction();
    } catch (const EAppError &e) {
        return e.Message();
    }
    return QString();
}

// Joins the parts without checking them, so that broken texts can be built as well. The count is a
// text for the same reason: "+1000" could not be passed as a number.
QString HashText(const QString &AIterations, const QByteArray &ASalt, const QByteArray &AKey)
{
    return QStringLiteral("pbkdf2-sha256$") + AIterations + QLatin1Char('$')
           + QString::fromLatin1(ASalt.toBase64()) + QLatin1Char('$')
           + QString::fromLatin1(AKey.toBase64());
}

class PasswordHashes : public testing::Test
{
protected:
    // New hashes in these tests take 1000 rounds, the lowest count accepted, instead of 600000.
    // The setting is global, so TearDown has to restore it for tests outside the fixture.
    void SetUp() override { SetDefaultPasswordIterationsForTests(1000); }
    void TearDown() override { SetDefaultPasswordIterationsForTests(600000); }
};

TEST_F(PasswordHashes, HashMatchesTheStandardDerivation)
{
    EXPECT_EQ(HashPassword(QStringLiteral("Hasło1"), Salt16, 1000), KnownHash);
    EXPECT_TRUE(VerifyPassword(QStringLiteral("Hasło1"), KnownHash));
    // Passwords are compared exactly: a blank at the end or a small first letter makes another
    // password.
    EXPECT_FALSE(VerifyPassword(QStringLiteral("Hasło1 "), KnownHash));
    EXPECT_FALSE(VerifyPassword(QStringLiteral("hasło1"), KnownHash));

    // The empty password is derived from the single byte 0xFF.
    EXPECT_EQ(HashPassword(QString(), Salt16, 1000), KnownEmptyHash);
    EXPECT_TRUE(VerifyPassword(QString(), KnownEmptyHash));
    EXPECT_FALSE(VerifyPassword(QStringLiteral(" "), KnownEmptyHash));
    // In UTF-8 the character U+00FF is the two bytes C3 BF. The single byte FF does not occur in
    // valid UTF-8, so no typed password can be taken for the empty one.
    EXPECT_FALSE(VerifyPassword(QStringLiteral("\u00FF"), KnownEmptyHash));
}

// Stands outside the fixture on purpose of its first check, since it needs the real default count.
TEST(PasswordHashAtRealCost, NewHashHasTheStoredForm)
{
    ASSERT_EQ(DefaultPasswordIterations(), 600000u);
    const QString hash = NewPasswordHash(QStringLiteral("tajne"));
    const QStringList parts = hash.split(QLatin1Char('$'));
    ASSERT_EQ(parts.size(), 4);
    EXPECT_EQ(parts.at(0), QStringLiteral("pbkdf2-sha256"));
    EXPECT_EQ(parts.at(1), QStringLiteral("600000"));
    // Base64 turns 16 bytes of salt into 24 characters and 32 bytes of key into 44. With 13 for
    // the scheme, 6 for the count and 3 dollar signs the text has 13 + 6 + 24 + 44 + 3 = 90.
    EXPECT_EQ(parts.at(2).size(), 24);
    EXPECT_EQ(parts.at(3).size(), 44);
    EXPECT_EQ(hash.size(), 90);
    EXPECT_FALSE(PasswordNeedsRehash(hash));
    EXPECT_TRUE(VerifyPassword(QStringLiteral("tajne"), hash));
}

TEST_F(PasswordHashes, NewHashesOfOnePasswordDiffer)
{
    const QString first = NewPasswordHash(QStringLiteral("tajne"));
    const QString second = NewPasswordHash(QStringLiteral("tajne"));
    // The random salt makes the texts differ, so a password can be checked just by deriving it
    // again with the salt of the stored text, not by comparing two new hashes.
    EXPECT_NE(first, second);
    EXPECT_TRUE(VerifyPassword(QStringLiteral("tajne"), second));
}

TEST_F(PasswordHashes, ReadsOnlyWellFormedHashTexts)
{
    // A filler key that belongs to no password: parsing looks at the form alone.
    const QByteArray key32(32, 'k');
    const QString salt = QString::fromLatin1(Salt16.toBase64());
    const QString key = QString::fromLatin1(key32.toBase64());
    // The rows sit on both sides of each limit: a count of 1000 to 10000000 in plain digits, a
    // salt of at least 8 bytes, a key of exactly 32, strict padded Base64 and four parts. Blanks
    // are accepted around the whole text but not inside it. The count "$3E8" brings its own dollar
    // sign and so makes five parts. The row with padding inside the key keeps the right length, so
    // the misplaced sign alone must give it away.
    const struct
    {
        const char *Name;
        QString Text;
        bool Readable;
    } cases[] = {
        {"written form", HashText(QStringLiteral("1000"), Salt16, key32), true},
        {"blanks around",
         QStringLiteral(" \t") + HashText(QStringLiteral("1000"), Salt16, key32)
             + QStringLiteral(" \r\n"),
         true},
        {"highest count", HashText(QStringLiteral("10000000"), Salt16, key32), true},
        {"8-byte salt", HashText(QStringLiteral("1000"), QByteArray(8, 's'), key32), true},
        {"scheme in upper case",
         QStringLiteral("PBKDF2-SHA256$1000$") + salt + QLatin1Char('$') + key, false},
        {"count 999", HashText(QStringLiteral("999"), Salt16, key32), false},
        {"count 10000001", HashText(QStringLiteral("10000001"), Salt16, key32), false},
        {"signed count", HashText(QStringLiteral("+1000"), Salt16, key32), false},
        {"count with blank", HashText(QStringLiteral(" 1000"), Salt16, key32), false},
        {"hexadecimal count", HashText(QStringLiteral("$3E8"), Salt16, key32), false},
        {"huge count", HashText(QStringLiteral("99999999999999999999999"), Salt16, key32), false},
        {"7-byte salt", HashText(QStringLiteral("1000"), QByteArray(7, 's'), key32), false},
        {"31-byte key", HashText(QStringLiteral("1000"), Salt16, QByteArray(31, 'k')), false},
        {"33-byte key", HashText(QStringLiteral("1000"), Salt16, QByteArray(33, 'k')), false},
        {"unpadded salt", QStringLiteral("pbkdf2-sha256$1000$AQIDBAUGBwgJCgsMDQ4PEA$") + key,
         false},
        {"foreign character in salt",
         QStringLiteral("pbkdf2-sha256$1000$AQID*AUGBwgJCgsMDQ4PEA==$") + key, false},
        {"blank inside salt", QStringLiteral("pbkdf2-sha256$1000$AQID AUGBwgJCgsMDQ4PEA==$") + key,
         false},
        {"padding inside key",
         QStringLiteral("pbkdf2-sha256$1000$") + salt + QStringLiteral("$a2tra2=rr") + key.mid(9),
         false},
        {"URL alphabet",
         QStringLiteral("pbkdf2-sha256$1000$AQIDBAUGBwgJCgsMDQ4PEA==$-_") + key.mid(2), false},
        {"five parts", HashText(QStringLiteral("1000"), Salt16, key32) + QStringLiteral("$x"),
         false},
        {"three parts", QStringLiteral("pbkdf2-sha256$1000$") + salt, false},
        {"empty", QString(), false},
    };
    for (const auto &c : cases) {
        TPasswordHashParts parts;
        EXPECT_EQ(ParsePasswordHash(c.Text, parts), c.Readable) << c.Name;
        EXPECT_EQ(IsKnownPasswordHash(c.Text), c.Readable) << c.Name;
        // An unreadable text must not raise an error: it matches no password and asks for renewal.
        // Readable rows skip the verification, which would take ten million rounds for the highest
        // count.
        if (!c.Readable) {
            EXPECT_TRUE(PasswordNeedsRehash(c.Text)) << c.Name;
            EXPECT_FALSE(VerifyPassword(QStringLiteral("x"), c.Text)) << c.Name;
        }
    }

    TPasswordHashParts parts;
    ASSERT_TRUE(ParsePasswordHash(KnownHash, parts));
    EXPECT_EQ(parts.Iterations, 1000u);
    EXPECT_EQ(parts.Salt, Salt16);
    EXPECT_EQ(parts.Key.size(), 32);
}

TEST_F(PasswordHashes, RenewalFollowsTheDefaultCount)
{
    // The fixture's default is 1000, so 100000 rounds are more than enough at first. Once the
    // default rises to 600000 the same text is due for renewal, yet it still verifies, because the
    // count is read from the text and not from the default.
    const QString weaker = HashPassword(QStringLiteral("tajne"), Salt16, 100000);
    EXPECT_FALSE(PasswordNeedsRehash(weaker));
    SetDefaultPasswordIterationsForTests(600000);
    EXPECT_TRUE(PasswordNeedsRehash(weaker));
    EXPECT_TRUE(VerifyPassword(QStringLiteral("tajne"), weaker));
    // A count equal to the default needs no renewal.
    EXPECT_FALSE(
        PasswordNeedsRehash(HashText(QStringLiteral("600000"), Salt16, QByteArray(32, 'k'))));
    EXPECT_TRUE(PasswordNeedsRehash(KnownLegacyHash));
}

TEST_F(PasswordHashes, LegacyDigests)
{
    EXPECT_EQ(LegacyPasswordHash(QStringLiteral("Zażółć")), KnownLegacyHash);
    // The old form is exactly 32 hexadecimal digits in either case, with blanks allowed around it.
    // One digit less, one more or a letter beyond F makes the text unknown.
    const struct
    {
        const char *Name;
        QString Text;
        bool Legacy;
    } cases[] = {
        {"lower case", KnownLegacyHash, true},
        {"upper case", KnownLegacyHash.toUpper(), true},
        {"blanks around", QStringLiteral("  ") + KnownLegacyHash + QStringLiteral("\t"), true},
        {"31 digits", KnownLegacyHash.left(31), false},
        {"33 digits", KnownLegacyHash + QLatin1Char('0'), false},
        {"letter beyond F", KnownLegacyHash.left(31) + QLatin1Char('g'), false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(IsLegacyPasswordHash(c.Text), c.Legacy) << c.Name;
        EXPECT_EQ(IsKnownPasswordHash(c.Text), c.Legacy) << c.Name;
        EXPECT_EQ(VerifyPassword(QStringLiteral("Zażółć"), c.Text), c.Legacy) << c.Name;
        // Renewal is due in each row, but for two reasons: the old digests still verify and should
        // be replaced, while the others cannot be read at all.
        EXPECT_TRUE(PasswordNeedsRehash(c.Text)) << c.Name;
    }
    EXPECT_FALSE(VerifyPassword(QStringLiteral("zażółć"), KnownLegacyHash));
}

TEST_F(PasswordHashes, RefusesWeakParameters)
{
    const QString range =
        QStringLiteral("Liczba iteracji PBKDF2 musi być w zakresie 1000..10000000.");
    // 999 and 10000001 lie one step outside the range, which includes both of its ends.
    EXPECT_EQ(MessageOf([] { HashPassword(QStringLiteral("x"), Salt16, 999); }), range);
    EXPECT_EQ(MessageOf([] { HashPassword(QStringLiteral("x"), Salt16, 10000001); }), range);
    EXPECT_EQ(MessageOf([] { HashPassword(QStringLiteral("x"), QByteArray(4, 's'), 1000); }),
              QStringLiteral("Sól hasła musi mieć co najmniej 8 bajtów."));
    // The two refusals differ in type: a bad count is out of range, a short salt a general
    // argument error. Callers that catch the narrower type would miss the second.
    EXPECT_THROW(HashPassword(QStringLiteral("x"), Salt16, 999), EArgumentOutOfRange);
    EXPECT_THROW(HashPassword(QStringLiteral("x"), QByteArray(7, 's'), 1000), EArgumentError);
    EXPECT_NO_THROW(HashPassword(QStringLiteral("x"), QByteArray(8, 's'), 1000));
}

// The differing byte is last in one pair and first in another, and one array is the beginning of
// the other in a third. Two empty arrays are equal.
TEST(PasswordBytes, SameBytesComparesWholeArrays)
{
    EXPECT_TRUE(SameBytes(QByteArray(), QByteArray()));
    EXPECT_TRUE(SameBytes(QByteArrayLiteral("abc"), QByteArrayLiteral("abc")));
    EXPECT_FALSE(SameBytes(QByteArrayLiteral("abc"), QByteArrayLiteral("abd")));
    EXPECT_FALSE(SameBytes(QByteArrayLiteral("xbc"), QByteArrayLiteral("abc")));
    EXPECT_FALSE(SameBytes(QByteArrayLiteral("abc"), QByteArrayLiteral("abcd")));
    EXPECT_FALSE(SameBytes(QByteArray(), QByteArrayLiteral("a")));
}

TEST_F(PasswordHashes, SettingAUsersPassword)
{
    TUser user;
    ClearUser(user);
    // No password and an empty password are different states. A cleared user has no hash; setting
    // the empty password stores one, which then accepts the empty text and refuses "a".
    EXPECT_FALSE(UserHasPassword(user));
    SetUserPassword(user, QString());
    EXPECT_TRUE(UserHasPassword(user));
    EXPECT_TRUE(VerifyUserPassword(user, QString()));
    EXPECT_FALSE(VerifyUserPassword(user, QStringLiteral("a")));
    // The old text shows that a passed check clears the message and does not leave it as it was.
    QString message = QStringLiteral("stare");
    EXPECT_TRUE(CheckPasswordRule(QString(), message));
    EXPECT_TRUE(message.isEmpty());
}

TEST(UserValidation, Logins)
{
    // Length is measured after trimming: two blanks, 50 letters and one blank make 53 characters
    // and still pass. Inside the login a tab and a no-break space count as blanks like an ordinary
    // one.
    const struct
    {
        QString Login;
        QString Message;
    } cases[] = {
        {QStringLiteral("   "), QStringLiteral("Podaj login użytkownika.")},
        {QString(50, QLatin1Char('l')), QString()},
        {QStringLiteral("  ") + QString(50, QLatin1Char('l')) + QStringLiteral(" "), QString()},
        {QString(51, QLatin1Char('l')), QStringLiteral("Login może mieć najwyżej 50 znaków.")},
        {QStringLiteral("jan\tkowalski"), QStringLiteral("Login nie może zawierać spacji.")},
        {QStringLiteral("jan kowalski"), QStringLiteral("Login nie może zawierać spacji.")},
        {QStringLiteral("jan\u00A0kowalski"), QStringLiteral("Login nie może zawierać spacji.")},
        {QStringLiteral(" żaneta "), QString()},
    };
    for (const auto &c : cases) {
        const TUserValidationResult result = ValidateLogin(c.Login);
        EXPECT_EQ(result.Message, c.Message) << c.Login.toStdString();
        // Field and message go together: without a message the field is ufNone, so a caller may
        // test either.
        EXPECT_EQ(result.Field, c.Message.isEmpty() ? ufNone : ufLogin) << c.Login.toStdString();
        EXPECT_EQ(HasValidationError(result), !c.Message.isEmpty());
    }
}

TEST(UserValidation, PasswordPairs)
{
    // Two empty boxes are a valid pair. That a new account needs a password is found by
    // ValidateUser, from the missing hash.
    EXPECT_FALSE(HasValidationError(ValidatePassword(QString(), QString())));
    EXPECT_FALSE(
        HasValidationError(ValidatePassword(QStringLiteral(" Ab "), QStringLiteral(" Ab "))));
    // A wrong case, an added blank and an empty repetition are all reported on the repetition, not
    // on the password.
    for (const QString &confirm : {QStringLiteral("hasło"), QStringLiteral("Hasło "), QString()}) {
        const TUserValidationResult result = ValidatePassword(QStringLiteral("Hasło"), confirm);
        EXPECT_EQ(result.Field, ufPasswordConfirm);
        EXPECT_EQ(result.Message, QStringLiteral("Powtórzone hasło różni się od hasła."));
    }
}

TEST(UserValidation, UserFieldsInOrder)
{
    const QString longCode(51, QLatin1Char('K'));
    // Each row changes a valid user. The row with a bad login and a long full name reports the
    // login, as the first error ends the check. A hash that cannot be read counts as no password,
    // while a legacy one is accepted. An e-mail needs something on both sides of its first at
    // sign; a later one is not examined, so "a@b@" passes. The long function code is given in
    // small letters and reported in capitals.
    const struct
    {
        const char *Name;
        std::function<void(TUser &)> Change;
        TUserField Field;
        QString Message;
    } cases[] = {
        {"valid", [](TUser &) {}, ufNone, QString()},
        {"login before full name",
         [](TUser &u) {
             u.Login = QStringLiteral("a b");
             u.FullName = QString(101, QLatin1Char('n'));
         },
         ufLogin, QStringLiteral("Login nie może zawierać spacji.")},
        {"no hash", [](TUser &u) { u.PasswordHash.clear(); }, ufPassword,
         QStringLiteral("Ustaw hasło użytkownika.")},
        {"scheme in upper case",
         [](TUser &u) {
             u.PasswordHash.replace(QStringLiteral("pbkdf2-sha256"),
                                    QStringLiteral("PBKDF2-SHA256"));
         },
         ufPassword, QStringLiteral("Ustaw hasło użytkownika.")},
        {"legacy hash", [](TUser &u) { u.PasswordHash = KnownLegacyHash; }, ufNone, QString()},
        {"full name of 100 after squeezing",
         [](TUser &u) { u.FullName = QStringLiteral("  ") + QString(100, QLatin1Char('n')); },
         ufNone, QString()},
        {"full name of 101", [](TUser &u) { u.FullName = QString(101, QLatin1Char('n')); },
         ufFullName, QStringLiteral("Imię i nazwisko może mieć najwyżej 100 znaków.")},
        {"e-mail of 101",
         [](TUser &u) { u.Email = QString(97, QLatin1Char('e')) + QStringLiteral("@x.pl"); },
         ufEmail, QStringLiteral("Adres e-mail może mieć najwyżej 100 znaków.")},
        {"e-mail begins with at", [](TUser &u) { u.Email = QStringLiteral("@firma.pl"); }, ufEmail,
         QStringLiteral("Nieprawidłowy adres e-mail.")},
        {"e-mail ends with its first at", [](TUser &u) { u.Email = QStringLiteral("jan@"); },
         ufEmail, QStringLiteral("Nieprawidłowy adres e-mail.")},
        {"e-mail without at", [](TUser &u) { u.Email = QStringLiteral("jan.firma.pl"); }, ufEmail,
         QStringLiteral("Nieprawidłowy adres e-mail.")},
        {"e-mail with blank", [](TUser &u) { u.Email = QStringLiteral("jan kowal@firma.pl"); },
         ufEmail, QStringLiteral("Nieprawidłowy adres e-mail.")},
        {"short e-mail", [](TUser &u) { u.Email = QStringLiteral(" a@b "); }, ufNone, QString()},
        {"second at after a valid first", [](TUser &u) { u.Email = QStringLiteral("a@b@"); },
         ufNone, QString()},
        {"empty e-mail", [](TUser &u) { u.Email = QStringLiteral("  "); }, ufNone, QString()},
        {"notes of 1001", [](TUser &u) { u.Notes = QString(1001, QLatin1Char('u')); }, ufNotes,
         QStringLiteral("Uwagi mogą mieć najwyżej 1000 znaków.")},
        {"long function code",
         [longCode](TUser &u) {
             u.Permissions = {{longCode.toLower(), {upView}}};
         },
         ufPermissions,
         QStringLiteral("Kod funkcji \"%1\" jest dłuższy niż 50 znaków.").arg(longCode)},
    };
    for (const auto &c : cases) {
        TUser user;
        ClearUser(user);
        // Login and a readable hash are the least a valid user needs. They are set before the
        // change, so that a row can spoil them.
        user.Login = QStringLiteral("jan");
        user.PasswordHash = KnownHash;
        c.Change(user);
        const TUserValidationResult result = ValidateUser(user);
        EXPECT_EQ(result.Field, c.Field) << c.Name;
        EXPECT_EQ(result.Message, c.Message) << c.Name;
    }
}

} // namespace
