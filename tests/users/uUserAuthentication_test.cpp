/*
 * Checks password logins, remembered logins by token and password changes in TUserRepository, with
 * a clock that the tests move. The fixture adds an active and an inactive account with the same
 * password; a test then calls the repository and reads the rows with its own SQL, so the
 * repository does not vouch for itself. A token consists of a selector that finds its row and a
 * secret kept only as a digest, and it is tied to a station and an end date. Several tests first
 * change rows by SQL to create states such as old hashes or a deactivated account.
 */
#include "UserTestSupport.h"
#include "support/database/FakeDbSession.h"

#include <framework/uDateUtils.h>

#include <QCryptographicHash>
#include <QRegularExpression>

namespace {

// Expected times are written as offsets from this moment, so the real clock plays no part in them.
const QDateTime Start(QDate(2024, 3, 1), QTime(8, 30, 0));

// Takes every column in a fixed order, so two snapshots are equal only when no field of any user
// has changed.
QList<QVariantList> UserRows(TDbConnection &AConnection)
{
    return AConnection.Query(QStringLiteral("SELECT * FROM uzytkownik ORDER BY id")).Rows;
}

bool IsLowerHex(const QString &AText, int ALength)
{
    // The \z matches only at the very end, whereas $ would also accept a line feed after the last
    // digit. The star lets an empty text match, so the length is left to the size comparison.
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]*\\z"));
    return AText.size() == ALength && hex.match(AText).hasMatch();
}

class Authentication : public TUserDatabaseTest
{
protected:
    void SetUp() override
    {
        TUserDatabaseTest::SetUp();
        // The clock is stopped before the accounts are added, so that adding them does not run on
        // the real time.
        SetNow(Start);
        FActive = AddUser(QStringLiteral("Kasjer"), false, true, QStringLiteral("Tajne hasło"));
        FInactive = AddUser(QStringLiteral("stary"), false, false, QStringLiteral("Tajne hasło"));
    }

    // Reads the column itself, so a test can compare the row with the record that the repository
    // hands out.
    QString StoredHash(int AId)
    {
        return ValueOf(QStringLiteral("SELECT skrot_hasla FROM uzytkownik WHERE id = :id"),
                       {{QStringLiteral("id"), AId}})
            .toString();
    }

    // Gives 1 while the token exists and 0 once it has been removed.
    int TokenRows(const QString &ASelector)
    {
        return Count(
            QStringLiteral("SELECT COUNT(*) FROM uzytkownik_zapamietanie WHERE selektor = :s"),
            {{QStringLiteral("s"), ASelector}});
    }

    TUser FActive;
    TUser FInactive;
};

TEST_F(Authentication, ResultsOfAPasswordLogin)
{
    // The login ignores case and surrounding white space, while the password must match exactly: a
    // trailing space or a small first letter fails. The inactive account answers lrInactive only
    // to the right password, so its state is not told to somebody who is guessing.
    const struct
    {
        const char *Login;
        const char *Password;
        TLoginResult Expected;
    } cases[] = {
        {"Kasjer", "Tajne hasło", lrSuccess},        {"  kASJER \t", "Tajne hasło", lrSuccess},
        {"Kasjer", "Tajne hasło ", lrWrongPassword}, {"Kasjer", "tajne hasło", lrWrongPassword},
        {"stary", "Tajne hasło", lrInactive},        {"stary", "złe", lrWrongPassword},
        {"nikt", "Tajne hasło", lrUnknownUser},
    };
    for (const auto &c : cases) {
        TUser user;
        // A value that no login returns: after a failure the id must have been reset to 0, not
        // merely left alone.
        user.Id = 77;
        const TLoginResult result =
            FUsers->Authenticate(QString::fromUtf8(c.Login), QString::fromUtf8(c.Password), user);
        EXPECT_EQ(result, c.Expected) << c.Login << " / " << c.Password;
        EXPECT_EQ(user.Id, result == lrSuccess ? FActive.Id : 0) << c.Login;
    }
}

TEST_F(Authentication, FailedLoginsChangeNothing)
{
    const QList<QVariantList> before = UserRows(FDb.Connection());
    // A day later, any time written by a failed login would differ from the snapshot.
    SetNow(Start.addDays(1));
    TUser user;
    EXPECT_EQ(FUsers->Authenticate(QStringLiteral("nikt"), QStringLiteral("x"), user),
              lrUnknownUser);
    EXPECT_EQ(FUsers->Authenticate(QStringLiteral("Kasjer"), QStringLiteral("x"), user),
              lrWrongPassword);
    EXPECT_EQ(FUsers->Authenticate(QStringLiteral("stary"), QStringLiteral("Tajne hasło"), user),
              lrInactive);
    EXPECT_EQ(UserRows(FDb.Connection()), before);
}

// Counted rather than timed: every failure runs derivations of the same total length, so the
// time cannot tell a login nobody has from an account with an old hash.
TEST_F(Authentication, EveryFailedLoginDerivesAsMuchAsAnUnknownLogin)
{
    constexpr std::uint32_t Iterations = 3000;
    // Sets the cost of a login nobody has to 3000 iterations, the amount that the other failures
    // must match.
    SetDefaultPasswordIterationsForTests(Iterations);
    const QString password = QStringLiteral("Tajne hasło");
    // Each stored form needs a different amount of work to check. The hash with 1000 iterations,
    // for example, must be topped up with another 2000 to reach the common 3000, and the
    // unreadable one must cost the full amount although nothing can be compared with it.
    const struct
    {
        const char *Name;
        QString Stored;
    } cases[] = {
        {"current count", HashPassword(password, QByteArray(16, 's'), Iterations)},
        {"fewer iterations", HashPassword(password, QByteArray(16, 's'), 1000)},
        {"legacy digest", LegacyPasswordHash(password)},
        {"unreadable hash", QStringLiteral("pbkdf2-sha256$abc$$")},
    };
    // The counter keeps running, so only the difference around one call counts; the derivations
    // that built the cases above are left out.
    const auto derived = [&](const QString &ALogin, TLoginResult AExpected) {
        const std::uint64_t before = DerivedPasswordIterations();
        TUser user;
        EXPECT_EQ(FUsers->Authenticate(ALogin, QStringLiteral("złe"), user), AExpected)
            << ALogin.toStdString();
        return DerivedPasswordIterations() - before;
    };
    const std::uint64_t unknown = derived(QStringLiteral("nikt"), lrUnknownUser);
    EXPECT_EQ(unknown, Iterations);
    for (const auto &c : cases) {
        // Written by SQL so that the account holds exactly this text, including forms that are
        // outdated or cannot be read.
        FDb.Connection().Exec(
            QStringLiteral("UPDATE uzytkownik SET skrot_hasla = :h WHERE id = :id"),
            {{QStringLiteral("h"), c.Stored}, {QStringLiteral("id"), FActive.Id}});
        EXPECT_EQ(derived(QStringLiteral("Kasjer"), lrWrongPassword), unknown) << c.Name;
    }
}

TEST_F(Authentication, RecordsTheLoginTime)
{
    TUser user;
    SetNow(Start.addSecs(3600));
    ASSERT_EQ(FUsers->Authenticate(QStringLiteral("Kasjer"), QStringLiteral("Tajne hasło"), user),
              lrSuccess);
    // There was no login before this one, so the previous time is the zero date.
    EXPECT_TRUE(TDateUtils::IsZero(user.PreviousLoginAt));
    EXPECT_EQ(user.LastLoginAt, Start.addSecs(3600));

    SetNow(Start.addDays(1));
    ASSERT_EQ(FUsers->Authenticate(QStringLiteral("Kasjer"), QStringLiteral("Tajne hasło"), user),
              lrSuccess);
    // The second login moves the time of the first into PreviousLoginAt before setting its own.
    EXPECT_EQ(user.PreviousLoginAt, Start.addSecs(3600));
    EXPECT_EQ(user.LastLoginAt, Start.addDays(1));
    TUser stored;
    ASSERT_TRUE(FUsers->FindById(FActive.Id, stored));
    EXPECT_EQ(stored.LastLoginAt, Start.addDays(1));
    // The previous time is handed out only by the login itself; the same account read back from
    // the database does not carry it.
    EXPECT_TRUE(TDateUtils::IsZero(stored.PreviousLoginAt));
}

TEST_F(Authentication, RenewsOutdatedHashes)
{
    // This count is the measure of what is outdated: a hash with 1000 iterations is renewed, one
    // with 2000 is not.
    SetDefaultPasswordIterationsForTests(2000);
    const QString current = HashPassword(QStringLiteral("Tajne hasło"), QByteArray(16, 's'), 2000);
    // The legacy digest is stored in capitals, so the check must accept hexadecimal digits in
    // either case before it renews the hash.
    const struct
    {
        const char *Name;
        QString Stored;
        bool Renewed;
    } cases[] = {
        {"legacy digest", LegacyPasswordHash(QStringLiteral("Tajne hasło")).toUpper(), true},
        {"fewer iterations", HashPassword(QStringLiteral("Tajne hasło"), QByteArray(16, 's'), 1000),
         true},
        {"current count", current, false},
    };
    for (const auto &c : cases) {
        FDb.Connection().Exec(
            QStringLiteral("UPDATE uzytkownik SET skrot_hasla = :h WHERE id = :id"),
            {{QStringLiteral("h"), c.Stored}, {QStringLiteral("id"), FActive.Id}});
        TUser user;
        ASSERT_EQ(
            FUsers->Authenticate(QStringLiteral("kasjer"), QStringLiteral("Tajne hasło"), user),
            lrSuccess)
            << c.Name;
        const QString stored = StoredHash(FActive.Id);
        // The record returned must carry the hash now in the row, not the outdated one that the
        // password was checked against.
        EXPECT_EQ(user.PasswordHash, stored) << c.Name;
        if (c.Renewed) {
            TPasswordHashParts parts;
            ASSERT_TRUE(ParsePasswordHash(stored, parts)) << c.Name;
            EXPECT_EQ(parts.Iterations, 2000u) << c.Name;
            EXPECT_TRUE(VerifyPassword(QStringLiteral("Tajne hasło"), stored)) << c.Name;
        } else {
            // An up-to-date hash must stay identical to the letter; deriving it again with another
            // salt would show here.
            EXPECT_EQ(stored, c.Stored) << c.Name;
        }
    }
}

TEST_F(Authentication, ResultTexts)
{
    // One text for both failures, so the message does not tell whether the login exists.
    const QString wrong = QStringLiteral("Nieprawidłowy login lub hasło.");
    EXPECT_EQ(TUserRepository::LoginResultText(lrSuccess), QStringLiteral("Zalogowano."));
    EXPECT_EQ(TUserRepository::LoginResultText(lrUnknownUser), wrong);
    EXPECT_EQ(TUserRepository::LoginResultText(lrWrongPassword), wrong);
    EXPECT_EQ(
        TUserRepository::LoginResultText(lrInactive),
        QStringLiteral("Konto użytkownika jest nieaktywne. Skontaktuj się z administratorem."));
    EXPECT_EQ(
        TUserRepository::LoginResultText(lrRememberExpired),
        QStringLiteral(
            "Zapamiętane logowanie wygasło albo zostało cofnięte - zaloguj się loginem i hasłem."));
    // A number without a text of its own gives an empty string.
    EXPECT_TRUE(TUserRepository::LoginResultText(static_cast<TLoginResult>(5)).isEmpty());
}

TEST_F(Authentication, NewTokenKeepsOnlyTheDigestOfItsSecret)
{
    // Two spaces, 120 letters and a space must be stored as 100 letters, so the name is trimmed
    // before it is cut. Cutting to 100 first would keep the two spaces and leave only 98 letters
    // after trimming.
    const QString station =
        QStringLiteral("  ") + QString(120, QLatin1Char('K')) + QStringLiteral(" ");
    QString selector, secret;
    FUsers->CreateRememberToken(FActive.Id, station, selector, secret);
    // Two hexadecimal digits make a byte, so the selector holds 16 bytes and the secret 32.
    EXPECT_TRUE(IsLowerHex(selector, 32)) << selector.toStdString();
    EXPECT_TRUE(IsLowerHex(secret, 64)) << secret.toStdString();

    const TDbResultSet row = FDb.Connection().Query(QStringLiteral(
        "SELECT id_uzytkownik, selektor, skrot_klucza, stanowisko, utworzono, wazny_do, ostatnie_uzycie FROM uzytkownik_zapamietanie"));
    ASSERT_EQ(row.RowCount(), 1);
    EXPECT_EQ(TDbValue::ToInt(row.Value(0, QStringLiteral("id_uzytkownik"))), FActive.Id);
    EXPECT_EQ(TDbValue::ToString(row.Value(0, QStringLiteral("selektor"))), selector);
    // The digest is taken over the hexadecimal text of the secret, not over the bytes it stands
    // for. Changing that would invalidate every token already stored.
    EXPECT_EQ(TDbValue::ToString(row.Value(0, QStringLiteral("skrot_klucza"))),
              QString::fromLatin1(
                  QCryptographicHash::hash(secret.toUtf8(), QCryptographicHash::Sha256).toHex()));
    EXPECT_EQ(TDbValue::ToString(row.Value(0, QStringLiteral("stanowisko"))),
              QString(100, QLatin1Char('K')));
    EXPECT_EQ(TDbValue::ToDateTime(row.Value(0, QStringLiteral("utworzono"))), Start);
    EXPECT_EQ(TDbValue::ToDateTime(row.Value(0, QStringLiteral("wazny_do"))), Start.addDays(30));
    EXPECT_EQ(TDbValue::ToDateTime(row.Value(0, QStringLiteral("ostatnie_uzycie"))), Start);

    QString second, secondSecret;
    // A second token for the same user and station is added beside the first and does not replace
    // it.
    FUsers->CreateRememberToken(FActive.Id, station, second, secondSecret);
    EXPECT_NE(second, selector);
    EXPECT_NE(secondSecret, secret);
    EXPECT_EQ(FUsers->RememberTokenCount(FActive.Id), 2);
}

TEST_F(Authentication, TokenFitsOnlyItsStationSecretAndTime)
{
    // Kept tells whether the row survives the attempt. A wrong station, a wrong secret or a passed
    // date not only refuses the login but also removes the token, so it cannot be tried again.
    const struct
    {
        const char *Name;
        const char *Station;
        int DaysLater;
        bool OtherSecret;
        TLoginResult Expected;
        bool Kept;
    } cases[] = {
        {"same station", "KASA-1", 0, false, lrSuccess, true},
        {"station in other case", " kasa-1 ", 0, false, lrSuccess, true},
        {"after 29 days", "KASA-1", 29, false, lrSuccess, true},
        {"other station", "KASA-2", 0, false, lrRememberExpired, false},
        {"other secret", "KASA-1", 0, true, lrRememberExpired, false},
        {"after 31 days", "KASA-1", 31, false, lrRememberExpired, false},
    };
    for (const auto &c : cases) {
        // The case before may have moved the clock by up to 31 days, and the validity of the new
        // token counts from its creation.
        SetNow(Start);
        QString selector, secret;
        FUsers->CreateRememberToken(FActive.Id, QStringLiteral("KASA-1"), selector, secret);
        const QDateTime use = Start.addDays(c.DaysLater);
        SetNow(use);
        TUser user;
        user.Id = 77;
        // The other secret is as long as a real one, so its length alone cannot explain the
        // refusal.
        const QString given = c.OtherSecret ? QString(64, QLatin1Char('0')) : secret;
        EXPECT_EQ(FUsers->AuthenticateToken(selector, given, QString::fromUtf8(c.Station), user),
                  c.Expected)
            << c.Name;
        EXPECT_EQ(TokenRows(selector), c.Kept ? 1 : 0) << c.Name;
        EXPECT_EQ(user.Id, c.Expected == lrSuccess ? FActive.Id : 0) << c.Name;
        if (c.Expected == lrSuccess) {
            EXPECT_EQ(user.LastLoginAt, use) << c.Name;
            // Each successful use starts the 30 days anew: a token used on day 29 is then valid
            // until day 59.
            EXPECT_EQ(TDbValue::ToDateTime(ValueOf(
                          QStringLiteral(
                              "SELECT wazny_do FROM uzytkownik_zapamietanie WHERE selektor = :s"),
                          {{QStringLiteral("s"), selector}})),
                      use.addDays(30))
                << c.Name;
            // A login by token is recorded in the account just like one by password.
            EXPECT_EQ(TDbValue::ToDateTime(ValueOf(
                          QStringLiteral(
                              "SELECT data_ostatniego_logowania FROM uzytkownik WHERE id = :id"),
                          {{QStringLiteral("id"), FActive.Id}})),
                      use)
                << c.Name;
        }
    }
}

TEST_F(Authentication, TokenOfAnInactiveOrUnknownSelector)
{
    QString selector, secret;
    FUsers->CreateRememberToken(FActive.Id, QStringLiteral("KASA-1"), selector, secret);
    TUser user;
    // The secret is genuine but the selector belongs to no row, so the existing token must not be
    // touched.
    EXPECT_EQ(FUsers->AuthenticateToken(QString(32, QLatin1Char('a')), secret,
                                        QStringLiteral("KASA-1"), user),
              lrRememberExpired);
    EXPECT_EQ(TokenRows(selector), 1);

    // Made inactive outside the program: refused, the token stays for when it is active again.
    FDb.Connection().Exec(QStringLiteral("UPDATE uzytkownik SET aktywny = 0"));
    EXPECT_EQ(FUsers->AuthenticateToken(selector, secret, QStringLiteral("KASA-1"), user),
              lrInactive);
    EXPECT_EQ(user.Id, 0);
    EXPECT_EQ(TokenRows(selector), 1);
}

TEST(TokenLogin, EmptySelectorOrSecretNeverReachesTheDatabase)
{
    // The script is shared with the fake connection and records what is sent to it, so an empty
    // list at the end proves that both calls returned before any query. Spaces and a tab count as
    // empty.
    auto script = std::make_shared<TFakeDbScript>();
    TDbConnection connection;
    OpenFakeConnection(connection, script);
    TUserRepository users(&connection);
    TUser user;
    EXPECT_EQ(users.AuthenticateToken(QStringLiteral("  "), QStringLiteral("sekret"),
                                      QStringLiteral("KASA"), user),
              lrRememberExpired);
    EXPECT_EQ(users.AuthenticateToken(QStringLiteral("abc"), QStringLiteral("\t"),
                                      QStringLiteral("KASA"), user),
              lrRememberExpired);
    EXPECT_TRUE(script->Statements().isEmpty());
}

TEST_F(Authentication, ChangingThePasswordEndsRememberedLogins)
{
    QString mine, secret, others, otherSecret;
    FUsers->CreateRememberToken(FActive.Id, QStringLiteral("KASA-1"), mine, secret);
    // The other account has a token for the same station, which shows that the removal goes by
    // user and not by station.
    FUsers->CreateRememberToken(FInactive.Id, QStringLiteral("KASA-1"), others, otherSecret);
    // Sets the flag for both accounts; changing the password has to clear it for the active one.
    FDb.Connection().Exec(QStringLiteral("UPDATE uzytkownik SET wymagana_zmiana_hasla = 1"));
    SetNow(Start.addDays(3));

    FUsers->ChangePassword(FActive.Id, QStringLiteral("Nowe hasło"));
    TUser stored;
    ASSERT_TRUE(FUsers->FindById(FActive.Id, stored));
    EXPECT_FALSE(stored.MustChangePassword);
    EXPECT_EQ(stored.ModifiedAt, Start.addDays(3));
    EXPECT_TRUE(VerifyUserPassword(stored, QStringLiteral("Nowe hasło")));
    EXPECT_EQ(TokenRows(mine), 0);
    EXPECT_EQ(TokenRows(others), 1);

    // The two accounts of the fixture do not reach id 42, so this change finds no user and raises
    // an error.
    EXPECT_EQ(MessageOf([&] { FUsers->ChangePassword(42, QStringLiteral("x")); }),
              QStringLiteral("Użytkownik o identyfikatorze 42 nie istnieje."));
    EXPECT_EQ(TokenRows(others), 1);
    // A transaction left open by the error would take in whatever is written next on this
    // connection.
    EXPECT_FALSE(FDb.Connection().InTransaction());
}

TEST_F(Authentication, PasswordChangeAndTokenRemovalAreOneChange)
{
    QString selector, secret;
    FUsers->CreateRememberToken(FActive.Id, QStringLiteral("KASA-1"), selector, secret);
    const QString before = StoredHash(FActive.Id);
    // Here the caller owns the transaction. ChangePassword must work inside it without committing,
    // or the rollback could not bring back both the old hash and the token.
    FDb.Connection().StartTransaction();
    FUsers->ChangePassword(FActive.Id, QStringLiteral("Nowe hasło"));
    FDb.Connection().Rollback();
    EXPECT_EQ(StoredHash(FActive.Id), before);
    EXPECT_EQ(TokenRows(selector), 1);

    // The token removal fails: the new password is not kept either.
    FDb.Connection().Exec(QStringLiteral(
        "CREATE TRIGGER odmowa BEFORE DELETE ON uzytkownik_zapamietanie BEGIN SELECT RAISE(ABORT, 'odmowa'); END"));
    // The trigger fires for each row deleted, so this step needs the token that the rollback above
    // restored; without a row to delete, the change would succeed and nothing would be thrown.
    EXPECT_THROW(FUsers->ChangePassword(FActive.Id, QStringLiteral("Nowe hasło")), EDbError);
    EXPECT_EQ(StoredHash(FActive.Id), before);
}

} // namespace
