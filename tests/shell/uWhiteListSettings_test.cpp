/*
 * Checks how the white list settings are validated, probed on disk and stored as program
 * parameters. Validation and folder probing report through a bool and a message, while saving
 * reports by throwing EProgramParameterError, which MessageOf turns back into text for comparison.
 * The storage test runs on a fixture that migrates a test SQLite database before opening the
 * parameters on it. The other tests need no database, and the probing ones work in a test folder.
 */
#include <database/uDbMigrations.h>
#include <database/uProgramParameters.h>
#include <shell/uWhiteListSettings.h>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>
#include <support/database/TestDatabase.h>

namespace {

// Runs the body and hands back the message of an EProgramParameterError. An empty result means
// nothing was thrown, so comparing with a non-empty text also proves that the throw happened.
// Other exception types pass through.
template <typename Body> QString MessageOf(Body ABody)
{
    try {
        ABody();
    } catch (const EProgramParameterError &e) {
        return e.Message();
    }
    return QString();
}

const QString FullPathText = QStringLiteral(
    "Podaj pełną ścieżkę katalogu danych białej listy (np. \\\\SERWER\\QVR\\BialaLista lub D:\\QVR\\BialaLista).");

class WhiteListStore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The migrator is global and outlives each fixture, so a module is registered only if an
        // earlier SetUp or another test has not done it already.
        TDbMigrator &migrator = TDbMigrator::Global();
        if (!migrator.HasModule(QStringLiteral("Log")))
            RegisterLogMigrations(migrator);
        if (!migrator.HasModule(QStringLiteral("ParametryProgramu")))
            RegisterProgramParameterMigrations(migrator);
        QString error;
        ASSERT_TRUE(migrator.Migrate(&FDb.Connection(), error)) << error.toStdString();
        FParameters = std::make_unique<TProgramParameters>(&FDb.Connection());
    }

    // Members are destroyed in reverse order, so FParameters goes before the database whose
    // connection it was given. Keep it declared after FDb.
    TTestEnvironment FEnvironment;
    TTestSqliteDatabase FDb;
    std::unique_ptr<TProgramParameters> FParameters;
};

} // namespace

TEST(WhiteListSettings, ValidatesTheFolder)
{
    struct Case
    {
        QString Directory;
        QString Message;
    };
    const QString tooLong =
        QStringLiteral("Katalog danych białej listy może mieć najwyżej 240 znaków.");
    const QString badChars =
        QStringLiteral("Katalog danych białej listy zawiera niedozwolone znaki.");
    // Blank text is valid and means no folder is set. The length limit is inclusive: a slash plus
    // 239 letters makes 240 characters and passes, one letter more makes 241 and fails. A single
    // leading backslash is enough to count as a full path.
    const Case cases[] = {
        {QString(), QString()},
        {QStringLiteral("   "), QString()},
        {QStringLiteral("/") + QString(239, QLatin1Char('a')), QString()},
        {QStringLiteral("/") + QString(240, QLatin1Char('a')), tooLong},
        {QStringLiteral("  /srv/qvr/lista  "), QString()},
        {QStringLiteral("\\\\SERWER\\QVR\\BialaLista"), QString()},
        {QStringLiteral("D:\\QVR\\BialaLista"), QString()},
        {QStringLiteral("\\QVR"), QString()},
        {QStringLiteral("BialaLista"), FullPathText},
        {QStringLiteral("QVR/BialaLista"), FullPathText},
        {QStringLiteral("/srv/qvr?"), badChars},
        {QStringLiteral("/srv/*"), badChars},
        {QStringLiteral("/srv/a|b"), badChars},
        {QStringLiteral("/srv/a\tb"), badChars},
    };
    for (const Case &c : cases) {
        TWhiteListSettings settings;
        settings.DataDirectory = c.Directory;
        // Starts non-empty so that the valid cases prove the validator clears the message on
        // success.
        QString message = QStringLiteral("stale");
        EXPECT_EQ(ValidateWhiteListSettings(settings, message), c.Message.isEmpty())
            << c.Directory.toStdString();
        EXPECT_EQ(message, c.Message) << c.Directory.toStdString();
    }
}

TEST(WhiteListSettings, TestsAFolderByWritingInIt)
{
    TTestFolder folder;
    QString message;

    EXPECT_TRUE(TestWhiteListDirectory(QStringLiteral("  "), message));
    EXPECT_TRUE(message.isEmpty());

    // None of a, b or BialaLista is created here beforehand, so the probe has to build the whole
    // chain, after trimming the spaces around the path.
    const QString created = folder.FilePath(QStringLiteral("a/b/BialaLista"));
    EXPECT_TRUE(
        TestWhiteListDirectory(QStringLiteral(" ") + created + QStringLiteral(" "), message))
        << message.toStdString();
    EXPECT_TRUE(QDir(created).exists());
    // Hidden entries are listed too, so a probe file left behind under a dot name would fail this.
    EXPECT_TRUE(
        QDir(created).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());

    EXPECT_FALSE(TestWhiteListDirectory(QStringLiteral("BialaLista"), message));
    EXPECT_EQ(message, FullPathText);
}

TEST(WhiteListSettings, RefusesFoldersThisComputerCannotReach)
{
    TTestFolder folder;
    QFile file(folder.FilePath(QStringLiteral("plik")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QString prefix = QStringLiteral("Katalog danych białej listy ");
    const QString unavailable = QStringLiteral(" jest niedostępny z tego komputera: ");
    // Where a backslash is an ordinary file name character, these paths are relative names, and
    // creating them would succeed inside the working folder instead of failing.
    const QString windowsPaths[] = {QStringLiteral("Q:\\QVR\\BialaLista"),
                                    QStringLiteral("\\\\SERWER\\QVR")};
    const QString before = QDir::current().path();
    for (const QString &path : windowsPaths) {
        QString message;
        EXPECT_FALSE(TestWhiteListDirectory(path, message));
        // Only the start is compared, because the text after the colon is not fixed here.
        EXPECT_TRUE(message.startsWith(prefix + path + unavailable)) << message.toStdString();
        // Nothing of that name may appear in the working folder.
        EXPECT_FALSE(QFileInfo::exists(path));
    }
    EXPECT_EQ(QDir::current().path(), before);

    QString message;
    // The parent is a regular file, so the directory cannot be created on any platform.
    const QString underAFile = folder.FilePath(QStringLiteral("plik/lista"));
    EXPECT_FALSE(TestWhiteListDirectory(underAFile, message));
    EXPECT_TRUE(message.startsWith(prefix + underAFile + unavailable)) << message.toStdString();
}

TEST_F(WhiteListStore, WhiteListSettingsLoadWithDefaultsAndSave)
{
    // A null store is allowed when loading and yields the defaults: no folder and automatic
    // download on. Saving to null throws, as checked below.
    TWhiteListSettings loaded = LoadWhiteListSettings(nullptr);
    EXPECT_TRUE(loaded.DataDirectory.isEmpty());
    EXPECT_TRUE(loaded.AutoDownload);
    loaded = LoadWhiteListSettings(FParameters.get());
    EXPECT_TRUE(loaded.AutoDownload);

    FParameters->SetString(QStringLiteral("biala_lista_pobieranie_automatyczne"),
                           QStringLiteral("tak"));
    EXPECT_TRUE(LoadWhiteListSettings(FParameters.get()).AutoDownload);

    // Saving trims the folder and writes false as "0"; the raw parameters are read first, then the
    // same values through the loader.
    TWhiteListSettings settings;
    settings.DataDirectory = QStringLiteral("  /srv/qvr  ");
    settings.AutoDownload = false;
    SaveWhiteListSettings(FParameters.get(), settings);
    EXPECT_EQ(FParameters->GetString(QStringLiteral("biala_lista_katalog")),
              QStringLiteral("/srv/qvr"));
    EXPECT_EQ(FParameters->GetString(QStringLiteral("biala_lista_pobieranie_automatyczne")),
              QStringLiteral("0"));
    loaded = LoadWhiteListSettings(FParameters.get());
    EXPECT_EQ(loaded.DataDirectory, QStringLiteral("/srv/qvr"));
    EXPECT_FALSE(loaded.AutoDownload);

    // AutoDownload is flipped to true along with the bad folder so that a partial save would show.
    settings.DataDirectory = QStringLiteral("wzgledny");
    settings.AutoDownload = true;
    EXPECT_EQ(MessageOf([&] { SaveWhiteListSettings(FParameters.get(), settings); }), FullPathText);
    EXPECT_EQ(MessageOf([&] { SaveWhiteListSettings(nullptr, settings); }),
              QStringLiteral("Ustawienia białej listy: brak parametrów programu."));
    // Still false from the earlier save, so the rejected one did not write the flag before
    // throwing.
    EXPECT_FALSE(LoadWhiteListSettings(FParameters.get()).AutoDownload);
}
