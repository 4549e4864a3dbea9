/*
 * Checks how the CEIDG token and the switch for checking exchange rates are kept as program
 * parameters in a test database. The token is encrypted on saving and decrypted on loading, while
 * the switch is stored as plain text. Saving throws when it cannot proceed; loading falls back to
 * an empty token or to off, and reports a damaged token through its error argument. The fixture
 * migrates the database before it creates the parameters that every test works through.
 */
#include <database/uDbMigrations.h>
#include <database/uProgramParameters.h>
#include <shell/uCeidgSettings.h>
#include <shell/uExchangeRateSettings.h>

#include <gtest/gtest.h>
#include <support/database/TestDatabase.h>

namespace {

// Only EProgramParameterError is caught, so the tests also fix the type of the error; an empty
// result means that nothing was thrown.
template <typename Body> QString MessageOf(Body ABody)
{
    try {
        ABody();
    } catch (const EProgramParameterError &e) {
        return e.Message();
    }
    return QString();
}

class SecretAndFlagStore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The migrator is shared by the whole process, while SetUp runs for each test, so a module
        // is registered only if an earlier test has not done it.
        TDbMigrator &migrator = TDbMigrator::Global();
        if (!migrator.HasModule(QStringLiteral("Log")))
            RegisterLogMigrations(migrator);
        if (!migrator.HasModule(QStringLiteral("ParametryProgramu")))
            RegisterProgramParameterMigrations(migrator);
        QString error;
        ASSERT_TRUE(migrator.Migrate(&FDb.Connection(), error)) << error.toStdString();
        FParameters = std::make_unique<TProgramParameters>(&FDb.Connection());
    }

    TTestEnvironment FEnvironment;
    // Declared before the parameters, which use its connection, so it is destroyed after them.
    TTestSqliteDatabase FDb;
    std::unique_ptr<TProgramParameters> FParameters;
};

} // namespace

TEST_F(SecretAndFlagStore, CeidgTokenIsStoredEncryptedAndTrimmed)
{
    // Exactly the longest token allowed. With the spaces added below, 2003 characters are passed
    // in, so the limit applies after trimming.
    const QString token = QString(2000, QLatin1Char('t'));
    SaveCeidgToken(FParameters.get(), QStringLiteral("  ") + token + QStringLiteral(" "));
    const QString stored = FParameters->GetString(QStringLiteral("ceidg_token"));
    // The stored text is base64 of a ciphertext, where a short run of one letter turns up by
    // chance (three in a row about once in a hundred runs); sixteen never do.
    const QString tokenPiece = token.left(16);
    EXPECT_FALSE(stored.contains(tokenPiece));
    EXPECT_FALSE(stored.contains(QLatin1Char('\n')));
    QString error;
    EXPECT_EQ(LoadCeidgToken(FParameters.get(), error), token);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_FALSE(FDb.LogText().contains(tokenPiece));

    EXPECT_EQ(MessageOf([&] { SaveCeidgToken(FParameters.get(), token + QStringLiteral("x")); }),
              QStringLiteral("Token CEIDG może mieć najwyżej 2000 znaków."));
    // The token of 2001 characters was refused before anything was written, so the earlier value
    // is still there.
    EXPECT_EQ(FParameters->GetString(QStringLiteral("ceidg_token")), stored);
    EXPECT_EQ(MessageOf([&] { SaveCeidgToken(nullptr, token); }),
              QStringLiteral("Parametry programu: brak połączenia z bazą danych."));

    // Saving a blank token deletes the parameter, and doing it again when there is none is no
    // error.
    SaveCeidgToken(FParameters.get(), QStringLiteral("   "));
    EXPECT_FALSE(FParameters->Exists(QStringLiteral("ceidg_token")));
    SaveCeidgToken(FParameters.get(), QString());
    EXPECT_EQ(LoadCeidgToken(FParameters.get(), error), QString());
    EXPECT_EQ(LoadCeidgToken(nullptr, error), QString());
}

TEST_F(SecretAndFlagStore, DamagedCeidgTokenLoadsEmptyWithTheReason)
{
    const QString damaged = QStringLiteral(
        "Nie można odczytać zapisanego tokenu CEIDG (dane uszkodzone lub zapisane innym programem) - wpisz token ponownie w „Parametrach programu”. ");
    // The first value fails as base64. The second decodes, but its bytes are not an encrypted
    // token, so the later step has to refuse it.
    const QString values[] = {
        QStringLiteral("to nie jest base64!"),
        QString::fromLatin1(QByteArrayLiteral("QVRE-not-a-container").toBase64())};
    for (const QString &value : values) {
        FParameters->SetString(QStringLiteral("ceidg_token"), value);
        QString error;
        EXPECT_EQ(LoadCeidgToken(FParameters.get(), error), QString());
        EXPECT_TRUE(error.startsWith(damaged)) << error.toStdString();
        // The fixed text is followed by the particular reason, so the message has to be longer.
        EXPECT_GT(error.size(), damaged.size());
    }
    // Called directly, decryption throws the message that loading returns through its argument.
    EXPECT_EQ(MessageOf([] { DecryptCeidgToken(QStringLiteral("@@")); }).left(damaged.size()),
              damaged);
    EXPECT_EQ(DecryptCeidgToken(QStringLiteral("  ")), QString());
    EXPECT_EQ(EncryptCeidgToken(QString()), QString());
}

TEST_F(SecretAndFlagStore, ExchangeRateCheckIsOffUntilSaved)
{
    // Off is the answer both without parameters and when nothing has been saved yet.
    EXPECT_FALSE(LoadExchangeRateBackgroundCheck(nullptr));
    EXPECT_FALSE(LoadExchangeRateBackgroundCheck(FParameters.get()));
    SaveExchangeRateBackgroundCheck(FParameters.get(), true);
    EXPECT_EQ(FParameters->GetString(QStringLiteral("kursy_sprawdzanie_w_tle")),
              QStringLiteral("1"));
    EXPECT_TRUE(LoadExchangeRateBackgroundCheck(FParameters.get()));
    SaveExchangeRateBackgroundCheck(FParameters.get(), false);
    EXPECT_FALSE(LoadExchangeRateBackgroundCheck(FParameters.get()));
    // Without parameters loading quietly says off, but saving must throw, or the user's choice
    // would be lost unnoticed.
    EXPECT_EQ(MessageOf([] { SaveExchangeRateBackgroundCheck(nullptr, true); }),
              QStringLiteral("Ustawienia kursów walut: brak parametrów programu."));
}
