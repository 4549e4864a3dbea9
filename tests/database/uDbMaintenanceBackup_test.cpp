/*
 * Runs the backup, listing and restore methods of TDbMaintenance against a scripted SQL Server and
 * compares messages, results and recorded SQL. A test first registers answers or failures, keyed
 * by a fragment of the statement, then calls a static method, which reaches the fake server
 * without being handed it. For restores, TRestoreServer adds the answers of a healthy server
 * behind the test's own and takes over both clocks. The file name, path and compression helpers
 * are checked on their own, without a server.
 */
#include "support/TestSupport.h"
#include "support/database/FakeDbSession.h"
#include "support/database/TestDatabase.h"

#include <database/uDbMaintenance.h>

#include <gtest/gtest.h>

namespace {

QString Text(const char *AText)
{
    return QString::fromUtf8(AText);
}

TDbConnectionParams ServerParams()
{
    TDbConnectionParams params;
    params.Name = QStringLiteral("Serwer");
    params.Provider = QStringLiteral("SQL Server");
    params.Server = QStringLiteral("PC1\\QVR");
    params.Database = QStringLiteral("Kolvarina");
    params.UserName = QStringLiteral("sa");
    params.Password = QStringLiteral("Tajne!Haslo1");
    return params;
}

// The fixed present for restores: it turns into 20261214_175608 in the expected names of safety
// backups.
const QDateTime RestoreTime(QDate(2026, 12, 14), QTime(17, 56, 8));

// Returns the first parameter with exactly this name. For a name that is not bound the result is
// an invalid QVariant, which reads as an empty string or 0, so a comparison with the expected text
// or number fails rather than the test stopping.
QVariant ParamOf(const TFakeDbScript::TCall &ACall, const QString &AName)
{
    for (const TDbParam &param : ACall.Params) {
        if (param.Name == AName)
            return param.Value;
    }
    return QVariant();
}

QStringList ParamNames(const TFakeDbScript::TCall &ACall)
{
    QStringList names;
    for (const TDbParam &param : ACall.Params)
        names.append(param.Name);
    return names;
}

// A server on which the database exists, the backup file holds one backup of it made by a
// server of the same version, nobody else works on it and nothing fails: each test changes
// what it is about. Rules are tried in order, so a test's own rules go first.
class TRestoreServer
{
public:
    TRestoreServer()
    {
        TDbMaintenance::SetNowForTests([] { return RestoreTime; });
        // The hook is static and captures this, so the fixture must outlive every call that reads
        // the clock, and two fixtures must not be alive at once: the later one would take over the
        // clock and its destructor would clear it for both.
        TDbMaintenance::SetMonotonicClockForTests([this] { return FClockMs; });
    }
    ~TRestoreServer()
    {
        // Empty functions take the hooks out again; left in place, the clock hook would read
        // FClockMs of a destroyed object in a later test.
        TDbMaintenance::SetNowForTests({});
        TDbMaintenance::SetMonotonicClockForTests({});
    }

    // Called by Restore() after the test has registered its rules, so a default answers only what
    // the test left open. A second Restore() on one fixture appends the same rules again, which
    // changes nothing because the earlier copies match first.
    void ScriptDefaults()
    {
        TFakeDbScript &script = *Server.Script;
        script.AnswerValue(QStringLiteral("COUNT(*) FROM sys.databases"), 1);
        // The backup comes from version 15 and the server below reports 16, so the version check
        // passes. The check refuses the reverse: with the server at 14 the same backup counts as
        // too new.
        script.AnswerRows(QStringLiteral("RESTORE HEADERONLY"),
                          {QStringLiteral("BackupName"), QStringLiteral("Position"),
                           QStringLiteral("DatabaseName"), QStringLiteral("SoftwareVersionMajor")},
                          {{QStringLiteral("x"), 1, QStringLiteral("Kolvarina"), 15}});
        script.AnswerValue(QStringLiteral("ProductMajorVersion"), 16);
        script.AnswerValue(QStringLiteral("state_desc"), QStringLiteral("ONLINE"));
        script.AnswerRows(QStringLiteral("sys.dm_exec_sessions"),
                          {QStringLiteral("session_id"), QStringLiteral("login_name"),
                           QStringLiteral("host_name"), QStringLiteral("program_name")},
                          {});
        script.AnswerValue(QStringLiteral("InstanceDefaultBackupPath"),
                           QStringLiteral("D:\\Kopie"));
        // An empty folder leaves the plain safety backup name free; a file of that name in this
        // listing would lead to the suffix _2.
        script.AnswerRows(
            QStringLiteral("xp_dirtree"),
            {QStringLiteral("subdirectory"), QStringLiteral("depth"), QStringLiteral("file")}, {});
        script.AnswerRows(
            QStringLiteral("SERVERPROPERTY('ComputerNamePhysicalNetBIOS')"),
            {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")},
            {{QStringLiteral("PC1"), 3, QStringLiteral("Enterprise Edition"),
              QStringLiteral("16.0.1000.6")}});
        script.AnswerRows(QStringLiteral("FROM sys.master_files WHERE database_id = DB_ID"),
                          {QStringLiteral("type"), QStringLiteral("physical_name")},
                          {{0, QStringLiteral("E:\\Dane\\Kolvarina.mdf")},
                           {1, QStringLiteral("E:\\Dane\\Kolvarina_log.ldf")}});
        // Files of the backup are paired with the current ones by kind and order: Dane goes to
        // Kolvarina.mdf and Dziennik to Kolvarina_log.ldf. Dane2 is a second data file with no
        // counterpart, so the expected statement has no MOVE for it.
        script.AnswerRows(
            QStringLiteral("RESTORE FILELISTONLY"),
            {QStringLiteral("LogicalName"), QStringLiteral("PhysicalName"), QStringLiteral("Type")},
            {{QStringLiteral("Dane"), QStringLiteral("C:\\Stare\\a.mdf"), QStringLiteral("D")},
             {QStringLiteral("Dziennik"), QStringLiteral("C:\\Stare\\a.ldf"), QStringLiteral("L")},
             {QStringLiteral("Dane2"), QStringLiteral("C:\\Stare\\b.ndf"), QStringLiteral("D")}});
    }

    // Registers the defaults last and collects the progress texts. With no ASafetyDirectory given,
    // the safety backup is expected in D:\Kopie, the default folder scripted above. Repeated calls
    // keep adding to Progress and to the recorded statements.
    TDbRestoreResult Restore(const TDbRestoreOptions &AOptions = {},
                             const QString &ASafetyDirectory = QString())
    {
        ScriptDefaults();
        return TDbMaintenance::Restore(
            ServerParams(), QStringLiteral("D:\\Kopie\\Kolvarina_20261201_080000.bak"),
            ASafetyDirectory, [this](const QString &AText) { Progress.append(AText); }, AOptions);
    }

    TFakeSqlServer Server;
    QStringList Progress;
    // Milliseconds the fake monotonic clock shows. It stands still unless a test moves it, so no
    // operation seems to take any time.
    qint64 FClockMs = 0;
};

} // namespace

TEST(DbBackupNames, MapTheDatabaseNameIntoOneFolder)
{
    struct Case
    {
        const char *Directory;
        const char *Database;
        const char *Suffix;
        const char *Expected;
    };
    const QDateTime time(QDate(2026, 12, 14), QTime(17, 56, 8));
    // The name is the folder, the cleaned database name, the time and an optional suffix. A folder
    // starting with / is joined with /, the others here with a backslash, and a separator already
    // at the end is not doubled. Cleaning drops dots, separators and spaces and turns Polish
    // letters into plain ones: "Przychody łódź 2026" becomes Przychodylodz2026. When nothing is
    // left, as with "../..", the result is empty instead of a file named by the time alone.
    const Case cases[] = {
        {"D:\\Kopie", "Kolvarinaprzychodow", "auto",
         "D:\\Kopie\\Kolvarinaprzychodow_20261214_175608_auto.bak"},
        {"D:\\Kopie\\", "Kolvarina", "", "D:\\Kopie\\Kolvarina_20261214_175608.bak"},
        {"/var/opt/mssql/data", "Kolvarina", "przed_odtworzeniem",
         "/var/opt/mssql/data/Kolvarina_20261214_175608_przed_odtworzeniem.bak"},
        {"/kopie/", "Kolvarina", "", "/kopie/Kolvarina_20261214_175608.bak"},
        // Names that differ only after a dot stay apart; nothing leads out of the folder.
        {"D:\\Kopie", "K.a", "", "D:\\Kopie\\Ka_20261214_175608.bak"},
        {"D:\\Kopie", "K.b", "", "D:\\Kopie\\Kb_20261214_175608.bak"},
        {"D:\\Kopie", "..\\..\\Windows\\x", "", "D:\\Kopie\\Windowsx_20261214_175608.bak"},
        {"D:\\Kopie", "Przychody łódź 2026", "",
         "D:\\Kopie\\Przychodylodz2026_20261214_175608.bak"},
        {"D:\\Kopie", "../..", "", ""},
        {"D:\\Kopie", "", "", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BackupFileName(Text(c.Directory), Text(c.Database), time, Text(c.Suffix)),
                  Text(c.Expected))
            << c.Database;
}

TEST(DbBackupNames, ServerPathsUseEitherSeparator)
{
    EXPECT_EQ(TDbServerPath::FolderOf(QStringLiteral("D:\\Kopie\\a.bak")),
              QStringLiteral("D:\\Kopie"));
    EXPECT_EQ(TDbServerPath::FolderOf(QStringLiteral("/var/opt/a.bak")),
              QStringLiteral("/var/opt"));
    EXPECT_EQ(TDbServerPath::FolderOf(QStringLiteral("a.bak")), QString());
    // The last separator of either kind ends the folder, so a path that mixes them still gives
    // a.BAK, in its own case.
    EXPECT_EQ(TDbServerPath::FileNameOf(QStringLiteral("D:\\Kopie/x\\a.BAK")),
              QStringLiteral("a.BAK"));
    // The dot belongs to the folder k.opie, not to the file, so there is no extension; in the next
    // case only the part after the last dot counts.
    EXPECT_EQ(TDbServerPath::ExtensionOf(QStringLiteral("D:\\k.opie\\a")), QString());
    EXPECT_EQ(TDbServerPath::ExtensionOf(QStringLiteral("kopia.BAK.zip")), QStringLiteral(".zip"));
    // Outer spaces, letter case, the kind of separator and a trailing one make no difference, yet
    // a shared beginning is not enough: C:\Kopie2 is another folder.
    EXPECT_TRUE(
        TDbServerPath::SameFolder(QStringLiteral(" C:\\Kopie\\ "), QStringLiteral("c:/kopie")));
    EXPECT_FALSE(
        TDbServerPath::SameFolder(QStringLiteral("C:\\Kopie"), QStringLiteral("C:\\Kopie2")));
}

TEST(DbBackupCompression, FollowsTheVersionAndTheEdition)
{
    struct Case
    {
        const char *Version;
        int Engine;
        const char *Edition;
        bool Expected;
    };
    // Compression needs version 10.50 or later and an edition that is neither Web, however it is
    // capitalised, nor engine 4. Version 10.0 falls below the limit by its minor number, and a
    // version without a minor number or with a non-numeric part counts as unsupported.
    const Case cases[] = {
        {"10.50.1600.1", 3, "Enterprise Edition", true},
        {"10.50.1600.1", 2, "Standard Edition", true},
        {"10.0.5500.0", 3, "Enterprise Edition", false},
        {"16.0.1000.6", 2, "Web Edition (64-bit)", false},
        {"16.0.1000.6", 2, "WEB edition", false},
        {"16.0.1000.6", 4, "Express Edition", false},
        {"16", 3, "Enterprise Edition", false},
        {"x.50", 3, "Enterprise Edition", false},
    };
    for (const Case &c : cases) {
        TDbServerInfo info;
        info.ProductVersion = Text(c.Version);
        info.EngineEdition = c.Engine;
        info.Edition = Text(c.Edition);
        EXPECT_EQ(SupportsBackupCompression(info), c.Expected) << c.Version << " " << c.Edition;
    }
}

TEST(DbServerBackup, MakesAVerifiedCopyOnlyBackupWithinItsTimeLimit)
{
    struct Case
    {
        int Engine;
        bool Compress;
        const char *Statement;
    };
    // The database is Kol]varina: inside brackets a ] has to be doubled, or it would end the name
    // early. COMPRESSION appears only when the caller asks for it and the engine allows it; the
    // second case lacks it because of engine 4, the third because it was not requested.
    const Case cases[] = {
        {3, true,
         "BACKUP DATABASE [Kol]]varina] TO DISK = :plik WITH COPY_ONLY, INIT, CHECKSUM, COMPRESSION, NAME = :opis"},
        {4, true,
         "BACKUP DATABASE [Kol]]varina] TO DISK = :plik WITH COPY_ONLY, INIT, CHECKSUM, NAME = :opis"},
        {3, false,
         "BACKUP DATABASE [Kol]]varina] TO DISK = :plik WITH COPY_ONLY, INIT, CHECKSUM, NAME = :opis"},
    };
    // A new server for each case, because the counts of calls and requests below start from zero
    // and rules of an earlier case would match first.
    for (const Case &c : cases) {
        TFakeSqlServer server;
        server.Script->AnswerValue(QStringLiteral("COUNT(*) FROM sys.databases"), 1);
        server.Script->AnswerRows(
            QStringLiteral("ComputerNamePhysicalNetBIOS"),
            {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")},
            {{QStringLiteral("PC1"), c.Engine, QStringLiteral("Edition"),
              QStringLiteral("16.0.1")}});
        TDbConnectionParams params = ServerParams();
        params.Database = QStringLiteral("Kol]varina");
        QString error;
        ASSERT_TRUE(
            TDbMaintenance::Backup(params, QStringLiteral("D:\\Kopie\\k.bak"), error, c.Compress))
            << error.toStdString();
        const auto backups = server.Script->CallsWith(QStringLiteral("BACKUP DATABASE"));
        ASSERT_EQ(backups.size(), 1);
        EXPECT_EQ(backups.first().Sql, Text(c.Statement));
        EXPECT_EQ(ParamOf(backups.first(), QStringLiteral("plik")).toString(),
                  QStringLiteral("D:\\Kopie\\k.bak"));
        EXPECT_EQ(ParamOf(backups.first(), QStringLiteral("opis")).toString(),
                  Text("Kol]varina - kopia pełna (QVR Software)"));
        const QStringList statements = server.Script->Statements();
        EXPECT_EQ(statements.last(),
                  QStringLiteral("RESTORE VERIFYONLY FROM DISK = :plik WITH CHECKSUM"));
        // Backup and verification share one connection. It carries the long limit for statements
        // and a separate one for logging in, which must be above zero.
        ASSERT_EQ(server.Requests.size(), 1);
        EXPECT_EQ(server.Requests.first().QueryTimeoutSeconds,
                  TDbMaintenance::BackupQueryTimeoutSeconds);
        EXPECT_GT(server.Requests.first().LoginTimeoutSeconds, 0);
    }
}

TEST(DbServerBackup, RefusesMissingInputsAndAMissingDatabase)
{
    TFakeSqlServer server;
    QString error;
    TDbConnectionParams params = ServerParams();
    params.Database = QStringLiteral("  ");
    EXPECT_FALSE(TDbMaintenance::Backup(params, QStringLiteral("k.bak"), error, false));
    EXPECT_EQ(error, Text("Kopia bazy danych: wybierz bazę."));
    EXPECT_FALSE(TDbMaintenance::Backup(ServerParams(), QStringLiteral(" "), error, false));
    EXPECT_EQ(error, Text("Kopia bazy danych: podaj plik kopii."));
    EXPECT_TRUE(server.Requests.isEmpty());

    // The rule is added only now, as the calls above never reach the server. A count of 0 ends the
    // call after the lookup, with no BACKUP sent.
    server.Script->AnswerValue(QStringLiteral("COUNT(*) FROM sys.databases"), 0);
    EXPECT_FALSE(TDbMaintenance::Backup(ServerParams(), QStringLiteral("k.bak"), error, false));
    EXPECT_EQ(error, Text("Kopia bazy danych: baza Kolvarina nie istnieje na serwerze"));
    EXPECT_TRUE(server.Script->CallsWith(QStringLiteral("BACKUP")).isEmpty());
}

TEST(DbServerBackup, DeletesABackupThatFailsItsVerification)
{
    TFakeSqlServer server;
    server.Script->AnswerValue(QStringLiteral("COUNT(*) FROM sys.databases"), 1);
    // The backup statement itself succeeds here, so a file exists when verification fails. It has
    // to be removed, or a damaged copy would stay in the folder looking like a usable one.
    server.Script->Fail(QStringLiteral("RESTORE VERIFYONLY"),
                        QStringLiteral("The backup set on file 1 is not valid."));
    QString error;
    EXPECT_FALSE(TDbMaintenance::Backup(ServerParams(), QStringLiteral("D:\\k.bak"), error, false));
    EXPECT_EQ(error, QStringLiteral("Kopia bazy danych: The backup set on file 1 is not valid."));
    const auto deletes = server.Script->CallsWith(QStringLiteral("xp_delete_file"));
    ASSERT_EQ(deletes.size(), 1);
    EXPECT_EQ(deletes.first().Sql, QStringLiteral("EXEC master.dbo.xp_delete_file 0, :plik"));
    EXPECT_EQ(ParamOf(deletes.first(), QStringLiteral("plik")).toString(),
              QStringLiteral("D:\\k.bak"));
}

TEST(DbServerBackup, SaysSoWhenTheServerDidNotFinishInTime)
{
    // Used for its clock alone: Restore() is not called, so no defaults are added and the two
    // rules below are the whole script.
    TRestoreServer fixture;
    TFakeDbScript &script = *fixture.Server.Script;
    script.AnswerValue(QStringLiteral("COUNT(*) FROM sys.databases"), 1);
    script.AnswerWith(
        QStringLiteral("BACKUP DATABASE"), [&fixture](const TDbStatement &) -> TDbResult {
            // The clock jumps by the whole limit, 3600 s or 3,600,000 ms, while the statement
            // runs. The elapsed time is then as long as the limit, and the error is reported as a
            // timeout with the driver's text in brackets. LL keeps the product in 64 bits.
            fixture.FClockMs += TDbMaintenance::BackupQueryTimeoutSeconds * 1000LL;
            throw EDbError(QStringLiteral("[FreeTDS][SQL Server]Query timeout expired"));
        });
    QString error;
    EXPECT_FALSE(TDbMaintenance::Backup(ServerParams(), QStringLiteral("D:\\k.bak"), error, false));
    EXPECT_EQ(
        error,
        Text(
            "Kopia bazy danych: serwer nie zakończył operacji w ciągu 3600 s - przerwano ją ([FreeTDS][SQL Server]Query timeout expired)"));
}

TEST(DbServerBackup, ReadsTheDefaultFolderAndTheHistory)
{
    TFakeSqlServer server;
    // The last argument limits how many times a rule answers. The null default path is given
    // twice, once for each call below, and each call then falls back to the folder of master.mdf.
    // The two single-use rules give a Windows path first and a Linux path second.
    server.Script->AnswerValue(QStringLiteral("InstanceDefaultBackupPath"), QString(), 2);
    server.Script->AnswerValue(QStringLiteral("database_id = 1 AND file_id = 1"),
                               QStringLiteral("C:\\SQL\\DATA\\master.mdf"), 1);
    server.Script->AnswerValue(QStringLiteral("database_id = 1 AND file_id = 1"),
                               QStringLiteral("/var/opt/mssql/data/master.mdf"), 1);
    QString directory;
    QString error;
    ASSERT_TRUE(TDbMaintenance::DefaultBackupDirectory(ServerParams(), directory, error));
    EXPECT_EQ(directory, QStringLiteral("C:\\SQL\\DATA"));
    ASSERT_TRUE(TDbMaintenance::DefaultBackupDirectory(ServerParams(), directory, error));
    EXPECT_EQ(directory, QStringLiteral("/var/opt/mssql/data"));

    const QStringList columns = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                                 QStringLiteral("d"), QStringLiteral("e"), QStringLiteral("f")};
    // The size arrives as text with a fraction: 1048576.6 is rounded to 1048577, not cut to
    // 1048576. The rule answers once, and the next query gets the empty rows registered after it.
    server.Script->AnswerRows(
        QStringLiteral("msdb.dbo.backupset"), columns,
        {{QStringLiteral("D:\\k2.bak"), QStringLiteral("Kolvarina"),
          QDateTime(QDate(2026, 12, 14), QTime(17, 56, 8)), QStringLiteral("1048576.6"),
          QStringLiteral("Pełna"), 2},
         {QStringLiteral("D:\\k1.bak"), QStringLiteral("Kolvarina"),
          QDateTime(QDate(2026, 12, 1), QTime(8, 0)), QStringLiteral("512"), QString(), 1}},
        1);
    server.Script->AnswerRows(QStringLiteral("msdb.dbo.backupset"), columns, {}, 1);
    TDbBackupList list;
    ASSERT_TRUE(TDbMaintenance::GetBackupHistory(ServerParams(), list, error));
    ASSERT_EQ(BackupInfoCount(list), 2);
    EXPECT_EQ(list.at(0).FileName, QStringLiteral("D:\\k2.bak"));
    EXPECT_EQ(list.at(0).SizeBytes, 1048577);
    EXPECT_EQ(list.at(0).Position, 2);
    EXPECT_EQ(list.at(0).Description, Text("Pełna"));
    EXPECT_EQ(list.at(1).FinishedAt, QDateTime(QDate(2026, 12, 1), QTime(8, 0)));
    const auto history = server.Script->CallsWith(QStringLiteral("msdb.dbo.backupset"));
    EXPECT_THAT(history.first().Sql,
                Includes(QStringLiteral("COALESCE(bs.compressed_backup_size, bs.backup_size)")));
    EXPECT_TRUE(history.first().Sql.startsWith(QStringLiteral("SELECT TOP 100 ")));
    EXPECT_EQ(ParamOf(history.first(), QStringLiteral("baza")).toString(),
              QStringLiteral("Kolvarina"));
    // The list still holds two entries from the call before; a successful read of no rows has to
    // clear it, not leave or extend it.
    ASSERT_TRUE(TDbMaintenance::GetBackupHistory(ServerParams(), list, error));
    EXPECT_EQ(BackupInfoCount(list), 0);

    // Both history rules are used up by now, so the query falls through to this failure.
    server.Script->Fail(QStringLiteral("msdb"), QStringLiteral("SELECT permission denied."));
    EXPECT_FALSE(TDbMaintenance::GetBackupHistory(ServerParams(), list, error));
    EXPECT_EQ(error, QStringLiteral("Odczyt historii kopii: SELECT permission denied."));
}

TEST(DbServerBackup, ListsAndDeletesOnlyBackupFiles)
{
    TFakeSqlServer server;
    // The third column tells files (1) from folders (0). Of these rows katalog.bak is dropped as a
    // folder and kopia.BAK.zip for its last extension, while KOPIA.BAK stays because case is
    // ignored.
    server.Script->AnswerRows(
        QStringLiteral("xp_dirtree"),
        {QStringLiteral("subdirectory"), QStringLiteral("depth"), QStringLiteral("file")},
        {{QStringLiteral("Stare"), 1, 0},
         {QStringLiteral("kopia.BAK.zip"), 1, 1},
         {QStringLiteral("KOPIA.BAK"), 1, 1},
         {QStringLiteral("katalog.bak"), 1, 0},
         {QStringLiteral("b.bak"), 1, 1}});
    QStringList files;
    QString error;
    EXPECT_FALSE(
        TDbMaintenance::ListBackupFiles(ServerParams(), QStringLiteral(" "), files, error));
    EXPECT_EQ(error, QStringLiteral("Lista kopii: podaj katalog."));
    EXPECT_TRUE(server.Requests.isEmpty());
    ASSERT_TRUE(
        TDbMaintenance::ListBackupFiles(ServerParams(), QStringLiteral("D:\\Kopie"), files, error));
    EXPECT_EQ(files, (QStringList{QStringLiteral("KOPIA.BAK"), QStringLiteral("b.bak")}));
    const auto listing = server.Script->CallsWith(QStringLiteral("xp_dirtree"));
    EXPECT_EQ(listing.first().Sql, QStringLiteral("EXEC master.sys.xp_dirtree :katalog, 1, 1"));
    EXPECT_EQ(ParamOf(listing.first(), QStringLiteral("katalog")).toString(),
              QStringLiteral("D:\\Kopie"));

    EXPECT_FALSE(
        TDbMaintenance::DeleteBackupFile(ServerParams(), QStringLiteral("D:\\kopia.zip"), error));
    EXPECT_EQ(error, Text("Usunięcie kopii: plik D:\\kopia.zip nie jest plikiem kopii (.bak)."));
    // Still the one request made by the listing: the .zip was refused from its name alone, before
    // connecting.
    EXPECT_EQ(server.Requests.size(), 1);
    EXPECT_TRUE(
        TDbMaintenance::DeleteBackupFile(ServerParams(), QStringLiteral("D:\\K.BAK"), error));
    EXPECT_EQ(ParamOf(server.Script->CallsWith(QStringLiteral("xp_delete_file")).first(),
                      QStringLiteral("plik"))
                  .toString(),
              QStringLiteral("D:\\K.BAK"));
}

TEST(DbServerRestore, BacksUpThenRestoresTheChosenSetInOneBatch)
{
    TRestoreServer fixture;
    // A safety backup of this second exists already: it is kept, the new one gets "_2".
    fixture.Server.Script->AnswerRows(
        QStringLiteral("xp_dirtree"),
        {QStringLiteral("subdirectory"), QStringLiteral("depth"), QStringLiteral("file")},
        {{QStringLiteral("Kolvarina_20261214_175608_przed_odtworzeniem.bak"), 1, 1}});
    const TDbRestoreResult result = fixture.Restore();
    ASSERT_TRUE(result.Success) << result.Message.toStdString();
    const QString safety =
        QStringLiteral("D:\\Kopie\\Kolvarina_20261214_175608_przed_odtworzeniem_2.bak");
    EXPECT_EQ(result.SafetyBackupFile, safety);
    EXPECT_EQ(
        result.Message,
        Text(
            "Odtworzono bazę Kolvarina z kopii D:\\Kopie\\Kolvarina_20261201_080000.bak. Kopia bazy sprzed odtworzenia: %1.")
            .arg(safety));
    EXPECT_EQ(result.Question, TDbRestoreQuestion::None);
    EXPECT_EQ(fixture.Progress,
              (QStringList{
                  Text("Sprawdzanie pliku kopii..."), Text("Kopia bezpieczeństwa bieżącej bazy..."),
                  Text("Odtwarzanie bazy - pozostali użytkownicy zostaną rozłączeni...")}));

    TFakeDbScript &script = *fixture.Server.Script;
    const QStringList statements = script.Statements();
    const auto indexOf = [&statements](const QString &AFragment) {
        for (qsizetype i = 0; i < statements.size(); ++i) {
            if (statements.at(i).contains(AFragment))
                return i;
        }
        return qsizetype(-1);
    };
    // The chosen file is checked before the current database is backed up, and that before
    // anything is replaced, so a bad file or a failed backup leaves the data as they were. WITH
    // FILE sets this check apart from the WITH CHECKSUM verification that Backup() runs.
    EXPECT_LT(indexOf(QStringLiteral("RESTORE VERIFYONLY FROM DISK = :plik WITH FILE")),
              indexOf(QStringLiteral("BACKUP DATABASE")));
    EXPECT_LT(indexOf(QStringLiteral("BACKUP DATABASE")),
              indexOf(QStringLiteral("RESTORE DATABASE")));
    EXPECT_EQ(
        ParamOf(script.CallsWith(QStringLiteral("BACKUP DATABASE")).first(), QStringLiteral("plik"))
            .toString(),
        safety);

    // Single-user mode and the restore go out as one batch, so no other session can take the only
    // connection between them. ROLLBACK IMMEDIATE ends open transactions without waiting for them.
    const auto batch = script.CallsWith(QStringLiteral("RESTORE DATABASE"));
    ASSERT_EQ(batch.size(), 1);
    EXPECT_EQ(
        batch.first().Sql,
        QStringLiteral(
            "ALTER DATABASE [Kolvarina] SET SINGLE_USER WITH ROLLBACK IMMEDIATE; RESTORE DATABASE [Kolvarina] FROM DISK = :plik WITH FILE = :pozycja, REPLACE, RECOVERY, MOVE :logiczny2 TO :fizyczny2, MOVE :logiczny4 TO :fizyczny4"));
    // The number in a MOVE name is the count of parameters bound before its pair: plik and pozycja
    // make 2, and the first pair raises it to 4. The names must match those in the statement
    // above.
    EXPECT_EQ(ParamNames(batch.first()),
              (QStringList{QStringLiteral("plik"), QStringLiteral("pozycja"),
                           QStringLiteral("logiczny2"), QStringLiteral("fizyczny2"),
                           QStringLiteral("logiczny4"), QStringLiteral("fizyczny4")}));
    EXPECT_EQ(ParamOf(batch.first(), QStringLiteral("pozycja")).toInt(), 1);
    EXPECT_EQ(ParamOf(batch.first(), QStringLiteral("logiczny2")).toString(),
              QStringLiteral("Dane"));
    EXPECT_EQ(ParamOf(batch.first(), QStringLiteral("fizyczny2")).toString(),
              QStringLiteral("E:\\Dane\\Kolvarina.mdf"));
    EXPECT_EQ(ParamOf(batch.first(), QStringLiteral("logiczny4")).toString(),
              QStringLiteral("Dziennik"));
    EXPECT_EQ(ParamOf(batch.first(), QStringLiteral("fizyczny4")).toString(),
              QStringLiteral("E:\\Dane\\Kolvarina_log.ldf"));
    // Access for other users has to be given back after the restore, so this is the last
    // statement.
    EXPECT_EQ(statements.last(), QStringLiteral("ALTER DATABASE [Kolvarina] SET MULTI_USER"));
    EXPECT_EQ(fixture.Server.Requests.first().QueryTimeoutSeconds,
              TDbMaintenance::BackupQueryTimeoutSeconds);
}

TEST(DbServerRestore, RestoresTheSetChosenFromAFileOfSeveral)
{
    TRestoreServer fixture;
    // Registered before Restore() adds its single-set header, so the file seems to hold two
    // backups. Without a Position the restore refuses to pick one; with Position 2 it goes on.
    fixture.Server.Script->AnswerRows(
        QStringLiteral("RESTORE HEADERONLY"),
        {QStringLiteral("Position"), QStringLiteral("DatabaseName"),
         QStringLiteral("SoftwareVersionMajor")},
        {{1, QStringLiteral("Kolvarina"), 15}, {2, QStringLiteral("Kolvarina"), 15}});
    TDbRestoreResult result = fixture.Restore();
    EXPECT_FALSE(result.Success);
    EXPECT_EQ(
        result.Message,
        Text(
            "Odtworzenie nie zostało rozpoczęte - dane bez zmian (etap: sprawdzenie pliku kopii). Odtworzenie bazy danych: plik kopii zawiera 2 kopie bazy - wybierz kopię z historii kopii"));
    EXPECT_TRUE(fixture.Server.Script->CallsWith(QStringLiteral("RESTORE DATABASE")).isEmpty());

    TDbRestoreOptions options;
    options.Position = 2;
    result = fixture.Restore(options);
    ASSERT_TRUE(result.Success) << result.Message.toStdString();
    // The position has to reach each of these steps, or one set would be checked and another
    // restored. The last call is read, as the fixture has recorded the refused attempt too.
    for (const char *fragment : {"RESTORE VERIFYONLY FROM DISK = :plik WITH FILE",
                                 "RESTORE FILELISTONLY", "RESTORE DATABASE"}) {
        const auto calls = fixture.Server.Script->CallsWith(Text(fragment));
        ASSERT_FALSE(calls.isEmpty()) << fragment;
        EXPECT_EQ(ParamOf(calls.last(), QStringLiteral("pozycja")).toInt(), 2) << fragment;
    }

    options.Position = 3;
    result = fixture.Restore(options);
    EXPECT_EQ(
        result.Message,
        Text(
            "Odtworzenie nie zostało rozpoczęte - dane bez zmian (etap: sprawdzenie pliku kopii). Odtworzenie bazy danych: w pliku kopii nie ma kopii numer 3"));
}

// The count of backups in a file is said in the form Polish gives it.
TEST(DbServerRestore, SaysHowManyBackupsAFileHoldsInPolish)
{
    // Numbers ending in 2 to 4 take kopie, so 4 and 22 do; 5 takes kopii. 12 is the exception: it
    // ends in 2 but takes kopii, as 12 to 14 do, so a rule based on the last digit alone would
    // fail here.
    const std::pair<int, const char *> counts[] = {
        {4, "4 kopie"}, {5, "5 kopii"}, {12, "12 kopii"}, {22, "22 kopie"}};
    for (const auto &[count, text] : counts) {
        // A fresh fixture for each count: on a shared one the header rule of the first count would
        // answer for the later ones.
        TRestoreServer several;
        QList<QVariantList> sets;
        for (int position = 1; position <= count; ++position)
            sets.append({position, QStringLiteral("Kolvarina"), 15});
        several.Server.Script->AnswerRows(QStringLiteral("RESTORE HEADERONLY"),
                                          {QStringLiteral("Position"),
                                           QStringLiteral("DatabaseName"),
                                           QStringLiteral("SoftwareVersionMajor")},
                                          sets);
        EXPECT_THAT(several.Restore().Message,
                    Includes(Text("plik kopii zawiera %1 bazy - wybierz").arg(Text(text))));
    }
}

TEST(DbServerRestore, AsksBeforeItChangesAnything)
{
    struct Case
    {
        const char *Name;
        std::function<void(TFakeDbScript &)> Script;
        TDbRestoreQuestion Question;
        const char *Message;
        // Sets the one option that gives the consent asked for by Question.
        std::function<void(TDbRestoreOptions &)> Answer;
    };
    const Case cases[] = {
        {"another database",
         [](TFakeDbScript &AScript) {
             AScript.AnswerRows(QStringLiteral("RESTORE HEADERONLY"),
                                {QStringLiteral("Position"), QStringLiteral("DatabaseName"),
                                 QStringLiteral("SoftwareVersionMajor")},
                                {{1, QStringLiteral("Inna"), 15}});
         },
         TDbRestoreQuestion::OtherDatabase,
         "Plik kopii D:\\Kopie\\Kolvarina_20261201_080000.bak zawiera kopię bazy Inna, a odtwarzana jest baza Kolvarina. Zastąpić dane bazy Kolvarina danymi bazy Inna?",
         [](TDbRestoreOptions &AOptions) { AOptions.AllowOtherDatabase = true; }},
        {"other sessions",
         [](TFakeDbScript &AScript) {
             // ewa has neither a host nor a program name, so the message lists the login alone,
             // without empty brackets or "na komputerze".
             AScript.AnswerRows(
                 QStringLiteral("sys.dm_exec_sessions"),
                 {QStringLiteral("session_id"), QStringLiteral("login_name"),
                  QStringLiteral("host_name"), QStringLiteral("program_name")},
                 {{51, QStringLiteral("jan"), QStringLiteral("PC2"), QStringLiteral("Kolvarina")},
                  {52, QStringLiteral("ewa"), QString(), QString()}});
         },
         TDbRestoreQuestion::EndSessions,
         "Z bazą Kolvarina pracują inne sesje: 2 (jan na komputerze PC2 (Kolvarina), ewa). Odtworzenie zakończy je, a ich niezapisane zmiany zostaną wycofane. Kontynuować?",
         [](TDbRestoreOptions &AOptions) { AOptions.EndSessions = true; }},
        {"not online",
         [](TFakeDbScript &AScript) {
             AScript.AnswerValue(QStringLiteral("state_desc"), QStringLiteral("RESTORING"));
         },
         TDbRestoreQuestion::SkipSafetyBackup,
         "Baza Kolvarina jest w stanie RESTORING - nie można wykonać jej kopii bezpieczeństwa przed odtworzeniem. Odtworzyć bazę bez kopii bezpieczeństwa?",
         [](TDbRestoreOptions &AOptions) { AOptions.SkipSafetyBackup = true; }},
    };
    for (const Case &c : cases) {
        TRestoreServer fixture;
        c.Script(*fixture.Server.Script);
        TDbRestoreResult result = fixture.Restore();
        EXPECT_FALSE(result.Success) << c.Name;
        EXPECT_EQ(result.Question, c.Question) << c.Name;
        EXPECT_EQ(result.Message, Text(c.Message)) << c.Name;
        EXPECT_TRUE(result.SafetyBackupFile.isEmpty()) << c.Name;
        for (const char *fragment : {"BACKUP DATABASE", "ALTER DATABASE", "RESTORE DATABASE"})
            EXPECT_TRUE(fixture.Server.Script->CallsWith(Text(fragment)).isEmpty())
                << c.Name << ": " << fragment;

        TDbRestoreOptions options;
        c.Answer(options);
        // The server state is unchanged, as the case's rule still comes first, so only the option
        // can account for the success.
        result = fixture.Restore(options);
        EXPECT_TRUE(result.Success) << c.Name << ": " << result.Message.toStdString();
        EXPECT_EQ(result.Question, TDbRestoreQuestion::None) << c.Name;
    }
}

TEST(DbServerRestore, RestoresADatabaseThatIsNotOnlineWithoutASafetyBackup)
{
    TRestoreServer fixture;
    fixture.Server.Script->AnswerValue(QStringLiteral("state_desc"), QStringLiteral("SUSPECT"));
    TDbRestoreOptions options;
    options.SkipSafetyBackup = true;
    const TDbRestoreResult result = fixture.Restore(options);
    ASSERT_TRUE(result.Success) << result.Message.toStdString();
    EXPECT_TRUE(result.SafetyBackupFile.isEmpty());
    EXPECT_EQ(
        result.Message,
        Text(
            "Odtworzono bazę Kolvarina z kopii D:\\Kopie\\Kolvarina_20261201_080000.bak. Kopii bezpieczeństwa nie wykonano (baza była w stanie SUSPECT)."));
    EXPECT_TRUE(fixture.Server.Script->CallsWith(QStringLiteral("BACKUP DATABASE")).isEmpty());
    // Neither a backup nor SINGLE_USER is sent for this database, which is not online, so the
    // batch begins straight with RESTORE DATABASE.
    const auto batch = fixture.Server.Script->CallsWith(QStringLiteral("RESTORE DATABASE"));
    ASSERT_EQ(batch.size(), 1);
    EXPECT_TRUE(batch.first().Sql.startsWith(QStringLiteral("RESTORE DATABASE [Kolvarina]")));
    EXPECT_TRUE(fixture.Server.Script->CallsWith(QStringLiteral("SINGLE_USER")).isEmpty());
}

TEST(DbServerRestore, NamesTheStageAndTheWayBackWhenItFails)
{
    struct Case
    {
        const char *Name;
        std::function<void(TFakeDbScript &)> Script;
        const char *Message;
        // True once the name of the safety backup has been chosen, which includes the case where
        // writing that backup fails.
        bool SafetyNamed;
        // True when the restore statement was sent, even though it failed.
        bool Replaced;
    };
    const Case cases[] = {
        {"missing database",
         [](TFakeDbScript &AScript) {
             AScript.AnswerValue(QStringLiteral("COUNT(*) FROM sys.databases"), 0);
         },
         "Odtworzenie nie zostało rozpoczęte - dane bez zmian (etap: sprawdzenie pliku kopii). Odtworzenie bazy danych: baza Kolvarina nie istnieje - utwórz ją, a potem odtwórz kopię",
         false, false},
        {"newer server",
         [](TFakeDbScript &AScript) {
             AScript.AnswerValue(QStringLiteral("ProductMajorVersion"), 14);
         },
         "Odtworzenie nie zostało rozpoczęte - dane bez zmian (etap: sprawdzenie pliku kopii). Odtworzenie bazy danych: kopia pochodzi z nowszej wersji SQL Server (15) niż serwer (14)",
         false, false},
        {"damaged backup",
         [](TFakeDbScript &AScript) {
             // The longer fragment hits only the check of the chosen file and not the WITH
             // CHECKSUM verification.
             AScript.Fail(QStringLiteral("RESTORE VERIFYONLY FROM DISK = :plik WITH FILE"),
                          QStringLiteral("Checksum mismatch."));
         },
         "Odtworzenie nie zostało rozpoczęte - dane bez zmian (etap: sprawdzenie pliku kopii). Odtworzenie bazy danych: Checksum mismatch.",
         false, false},
        {"safety backup",
         [](TFakeDbScript &AScript) {
             AScript.Fail(QStringLiteral("BACKUP DATABASE"), QStringLiteral("Disk full."));
         },
         "Odtworzenie nie zostało rozpoczęte - dane bez zmian (etap: kopia bezpieczeństwa bieżącej bazy). Odtworzenie bazy danych: Disk full.",
         true, false},
        {"restore",
         [](TFakeDbScript &AScript) {
             // This failure comes after the replacing began, so the message no longer promises
             // unchanged data. It points to the safety backup as the way back.
             AScript.Fail(QStringLiteral("RESTORE DATABASE"),
                          QStringLiteral("RESTORE DATABASE is terminating abnormally."));
         },
         "Odtworzenie nie powiodło się: Odtworzenie bazy danych: RESTORE DATABASE is terminating abnormally.. Bieżące dane zapisano w kopii D:\\Kopie\\Kolvarina_20261214_175608_przed_odtworzeniem.bak - można ją odtworzyć.",
         true, true},
    };
    for (const Case &c : cases) {
        TRestoreServer fixture;
        c.Script(*fixture.Server.Script);
        const TDbRestoreResult result = fixture.Restore();
        EXPECT_FALSE(result.Success) << c.Name;
        EXPECT_EQ(result.Message, Text(c.Message)) << c.Name;
        EXPECT_EQ(result.SafetyBackupFile,
                  c.SafetyNamed ? QStringLiteral(
                      "D:\\Kopie\\Kolvarina_20261214_175608_przed_odtworzeniem.bak")
                                : QString())
            << c.Name;
        // The batch that fails has already asked for single-user mode, so MULTI_USER must be sent
        // once even then; the earlier failures never changed the mode and must not send it.
        EXPECT_EQ(fixture.Server.Script->CallsWith(QStringLiteral("SET MULTI_USER")).size(),
                  c.Replaced ? 1 : 0)
            << c.Name;
    }
}

TEST(DbServerRestore, ReportsADatabaseLeftInSingleUserMode)
{
    // Supplies the directory whose log is read at the end; set up before the restore so that its
    // entry lands there.
    TTestDataDirectory data;
    TRestoreServer fixture;
    // Only the last step fails, after the data have been restored. The result therefore stays a
    // success, and the warning is added to the message and written to the log so that someone can
    // open the database to users again.
    fixture.Server.Script->Fail(QStringLiteral("SET MULTI_USER"),
                                QStringLiteral("Database is in use."));
    const TDbRestoreResult result = fixture.Restore();
    EXPECT_TRUE(result.Success);
    EXPECT_TRUE(result.Message.endsWith(
        Text(" Baza pozostała w trybie jednego użytkownika: Database is in use.")))
        << result.Message.toStdString();
    EXPECT_THAT(
        data.LogText(),
        Includes(Text(
            "Odtworzenie bazy danych: baza Kolvarina pozostała w trybie jednego użytkownika: Database is in use.")))
        << data.LogText().toStdString();
}

TEST(DbServerRestore, RefusesMissingInputsBeforeConnecting)
{
    TFakeSqlServer server;
    TDbConnectionParams params = ServerParams();
    params.Database = QStringLiteral(" ");
    EXPECT_EQ(TDbMaintenance::Restore(params, QStringLiteral("k.bak"), QString(), {}).Message,
              Text("Odtworzenie bazy danych: wybierz bazę."));
    EXPECT_EQ(TDbMaintenance::Restore(ServerParams(), QStringLiteral(" "), QString(), {}).Message,
              Text("Odtworzenie bazy danych: wybierz plik kopii."));
    server.OpenError = QStringLiteral("Login failed.");
    EXPECT_EQ(
        TDbMaintenance::Restore(ServerParams(), QStringLiteral("k.bak"), QString(), {}).Message,
        Text(
            "Odtworzenie nie zostało rozpoczęte - dane bez zmian (etap: ). Odtworzenie bazy danych: Login failed."));
    // Only the failed login counts as a request; the two refusals above made none.
    EXPECT_EQ(server.Requests.size(), 1);
}
