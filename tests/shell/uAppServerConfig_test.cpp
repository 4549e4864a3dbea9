/*
 * Checks the server settings built into the program against the configuration files in the source
 * tree, and the storage of the access token among the program parameters. The token tests run on a
 * migrated SQLite database and follow one token through saving, reading, damage and removal.
 */
#include "support/TestSupport.h"

#include <database/uDbMigrations.h>
#include <database/uProgramParameters.h>
#include <shell/uAppServerConfig.h>

#include <QFile>

#include <gtest/gtest.h>
#include <support/database/TestDatabase.h>

namespace {

TEST(ServerConfig, TheAddressAndTheKeyAreThoseOfTheBuild)
{
    QFile key(SourcePath(QStringLiteral("config/server-public-key.hex")));
    ASSERT_TRUE(key.open(QIODevice::ReadOnly));
    // The file is trimmed and lowered because toHex gives lower-case digits without a line end.
    EXPECT_EQ(TAppServerConfig::PublicKey().toHex(), key.readAll().trimmed().toLower());
    QFile url(SourcePath(QStringLiteral("config/server-url.txt")));
    ASSERT_TRUE(url.open(QIODevice::ReadOnly));
    EXPECT_EQ(TAppServerConfig::BaseUrl(), QString::fromUtf8(url.readAll().trimmed()));
}

class ServerAccessToken : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TDbMigrator &migrator = TDbMigrator::Global();
        // The migrator is shared by the whole process, and SetUp runs before each test, so modules
        // are registered only if no earlier test did it.
        if (!migrator.HasModule(QStringLiteral("Log")))
            RegisterLogMigrations(migrator);
        if (!migrator.HasModule(QStringLiteral("ParametryProgramu")))
            RegisterProgramParameterMigrations(migrator);
        QString error;
        ASSERT_TRUE(migrator.Migrate(&FDb.Connection(), error)) << error.toStdString();
        FParameters = std::make_unique<TProgramParameters>(&FDb.Connection());
    }

    TTestSqliteDatabase FDb;
    std::unique_ptr<TProgramParameters> FParameters;
};

TEST_F(ServerAccessToken, IsStoredEncryptedAndReadBack)
{
    // The old text is there to show that a load without a stored token clears the error instead of
    // leaving it.
    QString error = QStringLiteral("stary");
    EXPECT_EQ(TAppServerConfig::LoadAccessToken(nullptr, error), QString());
    EXPECT_EQ(TAppServerConfig::LoadAccessToken(FParameters.get(), error), QString());
    EXPECT_EQ(error, QString());

    // Surrounding spaces are dropped before storing: "  żeton-123 " is read back as "żeton-123".
    TAppServerConfig::SaveAccessToken(*FParameters, QStringLiteral("  żeton-123 "));
    const QString stored = FParameters->GetString(QStringLiteral("serwer_qvr_token"));
    EXPECT_THAT(stored, testing::Not(Includes(QStringLiteral("123"))));
    EXPECT_EQ(TAppServerConfig::LoadAccessToken(FParameters.get(), error),
              QString::fromUtf8("żeton-123"));
    EXPECT_EQ(error, QString());

    // Cutting eight characters off the stored value makes it unreadable; the load then returns an
    // empty token and explains why in the error, without throwing.
    FParameters->SetString(QStringLiteral("serwer_qvr_token"), stored.left(stored.size() - 8));
    EXPECT_EQ(TAppServerConfig::LoadAccessToken(FParameters.get(), error), QString());
    EXPECT_TRUE(error.startsWith(QStringLiteral(
        "Nie można odczytać zapisanego tokenu dostępu do serwera QVR (dane uszkodzone lub "
        "zapisane innym programem): ")))
        << error.toStdString();

    // A token of nothing but spaces removes the parameter, so an empty value is never left behind.
    TAppServerConfig::SaveAccessToken(*FParameters, QStringLiteral(" "));
    EXPECT_FALSE(FParameters->Exists(QStringLiteral("serwer_qvr_token")));
    try {
        // One character above the limit of 2000 is refused with an exception.
        TAppServerConfig::SaveAccessToken(*FParameters, QString(2001, QLatin1Char('t')));
        ADD_FAILURE() << "a token of 2001 characters was stored";
    } catch (const EProgramParameterError &e) {
        EXPECT_EQ(e.Message(),
                  QStringLiteral("Token dostępu do serwera QVR może mieć najwyżej 2000 znaków."));
    }
}

} // namespace
