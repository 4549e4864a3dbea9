/*
 * Checks the SQL Server Compact layer without Windows: finding the runtime folder, activating it,
 * creating a database file and connecting. The fixture puts a fake in place of the system calls,
 * points the executable path into a temporary folder and resets the runtime state, which belongs
 * to the whole process, around each test. A test sets the fake's answers or creates runtime
 * folders, calls the real functions, and then compares the returned flag, the exact Polish message
 * and what the fake recorded.
 */
#include "support/TestSupport.h"
#include "support/database/FakeDbSession.h"

#include <database/uDatabase.h>
#include <database/uDbMigrations.h>
#include <database/uSqlCompactRuntime.h>
#include <database/uSqlCompactSetup.h>
#include <platform/uPlatform.h>
#include <platform/uSqlCompactSystem.h>

#include <QDir>
#include <QFile>

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

QString Text(const char *AText)
{
    return QString::fromUtf8(AText);
}

// Registered, ContextError, ProviderStarts, Code and WritesFile are answers a test sets in
// advance; Contexts, Activations, Manifest and Lcid record what the code under test asked for. The
// defaults describe a system without a registered provider on which each call succeeds.
class TFakeSqlCompactSystem final : public ISqlCompactSystem
{
public:
    bool IsProviderRegistered() override { return Registered; }

    bool CreateActivationContext(const QString &AManifest, const QString &,
                                 QString &ASystemText) override
    {
        ++Contexts;
        Manifest = AManifest;
        // One field gives both the text and the result, so an error text cannot come with a
        // success.
        ASystemText = ContextError;
        return ContextError.isEmpty();
    }

    bool ActivateContext(QString &ASystemText) override
    {
        ++Activations;
        ASystemText = QString();
        return true;
    }

    std::uint32_t CreateDataSource(const QString &AFullPath, int ALcid,
                                   bool &AProviderStarted) override
    {
        Lcid = ALcid;
        AProviderStarted = ProviderStarts;
        // Code 0 with WritesFile off plays a provider that reports success but leaves no file.
        // QFile does not create missing folders, so the folder of AFullPath must exist before this
        // call.
        if (Code == 0 && WritesFile) {
            QFile file(AFullPath);
            if (file.open(QIODevice::WriteOnly))
                file.write("sdf");
        }
        return Code;
    }

    bool Registered = false;
    QString ContextError;
    bool ProviderStarts = true;
    std::uint32_t Code = 0;
    bool WritesFile = true;
    // Atomic because one test activates from other threads as well as from its own.
    std::atomic<int> Contexts{0};
    std::atomic<int> Activations{0};
    QString Manifest;
    int Lcid = 0;
};

// Empty files are enough, as the search looks for names and the fake loads nothing. The function
// returns void because ASSERT macros need that; a failed one leaves this helper but not the
// calling test.
void MakeRuntime(const QString &AFolder, bool AWithManifest)
{
    ASSERT_TRUE(QDir().mkpath(AFolder));
    QFile library(QDir(AFolder).filePath(QStringLiteral("sqlceoledb40.dll")));
    ASSERT_TRUE(library.open(QIODevice::WriteOnly));
    if (AWithManifest) {
        QFile manifest(QDir(AFolder).filePath(QStringLiteral("QVR.SqlCompact40.manifest")));
        ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
    }
}

} // namespace

class SqlCompact : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The activation result is remembered for the process, so without the reset a test would
        // see the outcome of the one before it.
        ResetSqlCompactRuntimeForTests();
        ASSERT_TRUE(QDir().mkpath(FFolder.FilePath(QStringLiteral("Program/bin"))));
        // The search for SQLCompact/amd64 starts at the folder of this path; the program file
        // itself is not created.
        TPlatform::Overrides().ExecutablePath =
            FFolder.FilePath(QStringLiteral("Program/bin/Kolvarina"));
        ISqlCompactSystem::SetCurrentForTests(&FSystem);
    }

    void TearDown() override
    {
        // FSystem is destroyed after TearDown, so the global pointer to it has to be dropped
        // first.
        ISqlCompactSystem::SetCurrentForTests(nullptr);
        ResetSqlCompactRuntimeForTests();
    }

    TTestEnvironment FEnvironment;
    TTestFolder FFolder;
    TFakeSqlCompactSystem FSystem;
};

TEST_F(SqlCompact, IsUnavailableWithoutARuntimeOrARegisteredProvider)
{
    // Takes the fake away again, so the answers below come from the system the test runs on.
    ISqlCompactSystem::SetCurrentForTests(nullptr);
    EXPECT_FALSE(IsSqlCompactInstalled());
    EXPECT_FALSE(IsSqlCompactAvailable());
    EXPECT_FALSE(TdmDatabase::IsProviderAvailable(QStringLiteral("SQL Server Compact")));
    QString message;
    EXPECT_FALSE(ActivateSqlCompactRuntime(message));
    EXPECT_EQ(
        message,
        Text(
            "Brak bibliotek SQL Server Compact 4.0 (katalog SQLCompact/amd64 obok programu) i SQL Server Compact nie jest zainstalowany."));

    // Even a runtime folder beside the program cannot be used on this system.
    const QString runtime = FFolder.FilePath(QStringLiteral("Program/bin/SQLCompact/amd64"));
    MakeRuntime(runtime, true);
    // Availability asks only whether the files are there, so it is true although the activation
    // after it fails.
    EXPECT_TRUE(IsSqlCompactAvailable());
    EXPECT_FALSE(ActivateSqlCompactRuntime(message));
    EXPECT_EQ(
        message,
        Text(
            "Nie można przygotować bibliotek SQL Server Compact (%1/QVR.SqlCompact40.manifest): Konteksty aktywacji bibliotek systemu Windows nie istnieją w tym systemie.")
            .arg(runtime));
}

TEST_F(SqlCompact, FindsTheRuntimeBesideOrAboveTheProgram)
{
    EXPECT_TRUE(FindSqlCompactRuntimeFolder().isEmpty());
    // A folder with the library but no manifest does not count as a runtime.
    MakeRuntime(FFolder.FilePath(QStringLiteral("Program/bin/SQLCompact/amd64")), false);
    EXPECT_TRUE(FindSqlCompactRuntimeFolder().isEmpty());
    // Program/bin lies two levels below the folder that holds Base, so a hit here shows that the
    // search climbs from the program and looks into Base on the way.
    MakeRuntime(FFolder.FilePath(QStringLiteral("Base/SQLCompact/amd64")), true);
    EXPECT_EQ(FindSqlCompactRuntimeFolder(),
              FFolder.FilePath(QStringLiteral("Base/SQLCompact/amd64")));
    // Adds the missing manifest to the folder made earlier; the runtime nearest to the program now
    // wins over the one in Base.
    MakeRuntime(FFolder.FilePath(QStringLiteral("Program/bin/SQLCompact/amd64")), true);
    EXPECT_EQ(FindSqlCompactRuntimeFolder(),
              FFolder.FilePath(QStringLiteral("Program/bin/SQLCompact/amd64")));
}

TEST_F(SqlCompact, ActivatesTheContextOncePerProcessAndOncePerThread)
{
    QString message;
    // With a registered provider and no runtime folder, activation succeeds without making a
    // context.
    FSystem.Registered = true;
    EXPECT_TRUE(ActivateSqlCompactRuntime(message));
    EXPECT_EQ(FSystem.Contexts, 0);

    // Drops the remembered success. Registered stays true, so the single context counted below
    // also shows that a runtime folder is preferred to an installed provider.
    ResetSqlCompactRuntimeForTests();
    const QString runtime = FFolder.FilePath(QStringLiteral("Program/bin/SQLCompact/amd64"));
    MakeRuntime(runtime, true);
    EXPECT_TRUE(ActivateSqlCompactRuntime(message)) << message.toStdString();
    EXPECT_TRUE(ActivateSqlCompactRuntime(message));
    bool otherThread = false;
    // A Windows activation context applies to one thread. The second call on the test's thread
    // adds nothing and the worker adds one, which gives 1 context and 2 activations.
    std::thread worker([&otherThread] {
        QString workerMessage;
        otherThread = ActivateSqlCompactRuntime(workerMessage);
    });
    worker.join();
    EXPECT_TRUE(otherThread);
    EXPECT_EQ(FSystem.Contexts, 1);
    EXPECT_EQ(FSystem.Activations, 2);
    EXPECT_EQ(FSystem.Manifest, runtime + QStringLiteral("/QVR.SqlCompact40.manifest"));

    // The context cannot be made from another folder later in the same process.
    QDir(runtime).removeRecursively();
    MakeRuntime(FFolder.FilePath(QStringLiteral("Base/SQLCompact/amd64")), true);
    // A new thread has nothing active yet, so its call has to go back to the shared context and
    // notices the change of folder. The message is read only after the join.
    std::thread late([&message] { ActivateSqlCompactRuntime(message); });
    late.join();
    EXPECT_EQ(message,
              Text("Biblioteki SQL Server Compact są już używane z katalogu %1.").arg(runtime));
}

TEST_F(SqlCompact, CreatesDatabaseFilesThroughTheProvider)
{
    FSystem.Registered = true;
    QString message;
    const QString file = FFolder.FilePath(QStringLiteral("bazy/nowa.sdf"));
    EXPECT_TRUE(CreateSqlCompactDatabase(file, message)) << message.toStdString();
    // The fake starts with 0, so 1045 can only have come through the call.
    EXPECT_EQ(FSystem.Lcid, 1045);

    // The first call left a file on disk, and an existing database is refused rather than
    // overwritten.
    EXPECT_FALSE(CreateSqlCompactDatabase(file, message));
    EXPECT_EQ(message, Text("Plik bazy danych %1 już istnieje.").arg(file));
    EXPECT_FALSE(CreateSqlCompactDatabase(QStringLiteral(" "), message));
    EXPECT_EQ(message, Text("Podaj plik bazy danych SQL Server Compact."));

    const QString other = FFolder.FilePath(QStringLiteral("inna.sdf"));
    // Success reported by the provider is not enough: the file must exist afterwards.
    FSystem.WritesFile = false;
    EXPECT_FALSE(CreateSqlCompactDatabase(other, message));
    EXPECT_EQ(message, Text("Dostawca SQL Server Compact nie utworzył pliku %1.").arg(other));
    FSystem.Code = 0x80004005u;
    EXPECT_FALSE(CreateSqlCompactDatabase(other, message));
    EXPECT_EQ(message, Text("Nie można utworzyć bazy danych %1 (kod 0x80004005).").arg(other));
    // AProviderStarted separates two failures: while it is true the message blames the creation of
    // the file, and when false the start of the provider.
    FSystem.ProviderStarts = false;
    FSystem.Code = 0x80040154u;
    EXPECT_FALSE(CreateSqlCompactDatabase(other, message));
    EXPECT_EQ(message, Text("Nie można uruchomić dostawcy SQL Server Compact (kod 0x80040154)."));
}

TEST_F(SqlCompact, ConnectsThroughTheSqlServerProviderInCompactMode)
{
    FSystem.Registered = true;
    TFakeSqlServer server;
    TdmDatabase module;
    TDbConnectionParams params;
    params.Provider = QStringLiteral("SQL Server Compact");
    EXPECT_FALSE(module.Connect(params));
    EXPECT_EQ(module.LastError(), Text("Podaj plik bazy danych SQL Server Compact (.sdf)."));

    params.Database = FFolder.FilePath(QStringLiteral("Kolvarina.sdf"));
    EXPECT_FALSE(module.Connect(params));
    EXPECT_EQ(module.LastError(),
              Text("Nie znaleziono pliku bazy danych %1.").arg(params.Database));
    // Both failures above, no file name and a missing file, are found before a session is
    // requested.
    EXPECT_TRUE(server.Requests.isEmpty());

    // The spaces and the line end show that option values are trimmed before they are compared.
    params.SpecificOptions = QStringLiteral("ForceCreateDatabase= true \r\n");
    ASSERT_TRUE(module.Connect(params)) << module.LastError().toStdString();
    EXPECT_TRUE(QFile::exists(params.Database));
    ASSERT_EQ(server.Requests.size(), 1);
    EXPECT_EQ(server.Requests.first().Engine, TDbEngine::SqlServerCompact);
    EXPECT_EQ(SqlEngineName(module.UniConnection()), QStringLiteral("SQL Server Compact"));
    // ForceCreateDatabase is used up while connecting and is not passed on to the connection.
    EXPECT_THAT(module.UniConnection().SpecificOptions(),
                testing::Not(Includes(QStringLiteral("ForceCreateDatabase"))));

    // Names and values ignore case and outer spaces. The entry with the "SQL Server." prefix beats
    // the bare one in either order: prDirect then prefixed prCompact is compact, while prefixed
    // prDirect then bare prCompact is not.
    for (const char *options : {"SQL Server.Provider=prCompact", "Provider= PRCOMPACT ",
                                "Provider=prDirect\r\nSQL Server.Provider=prCompact"})
        EXPECT_TRUE(IsSqlCompactOptions(Text(options))) << options;
    for (const char *options :
         {"", "SQL Server.Provider=prDirect", "SQL Server.Provider=prDirect\r\nProvider=prCompact"})
        EXPECT_FALSE(IsSqlCompactOptions(Text(options))) << options;
}
