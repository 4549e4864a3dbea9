#include "BackupWorker.h"
#include "support/FileRights.h"
#include "support/database/TestDatabase.h"

#include <database/uDatabase.h>
#include <database/uDbConnectionFactory.h>
#include <database/uDbSoundRecord.h>
#include <database/uDbWriteTurn.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <dlfcn.h>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

QByteArray FileBytes(const QString &AFileName)
{
    QFile file(AFileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteBytes(const QString &AFileName, const QByteArray &ABytes)
{
    QFile file(AFileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(ABytes), ABytes.size());
}

QString OpenError(const QString &AFileName)
{
    try {
        TDbConnectionFactory::NewConnection(SqliteParams(AFileName));
    } catch (const EDbError &e) {
        return e.Message();
    }
    return QString();
}

// Makes a new database in AFolder as the program does and checks the rights of the database
// and of every file the engine and the program put beside it while a save is open, in the
// rollback journal's mode and in the write-ahead log's.
void ExpectPrivateDatabaseFiles(const QString &AFolder, mode_t AMode, gid_t AGroup)
{
    const TTestUmask umask(022);
    const QString file = QDir(AFolder).filePath(QStringLiteral("Kolvarina.db"));
    ASSERT_TRUE(TDbConnectionFactory::CreateSqliteDatabase(file));
    const auto expect = [&](const QString &APath) {
        SCOPED_TRACE(APath.toStdString());
        const TFileRights rights = FileRights(APath);
        EXPECT_EQ(rights.Mode, AMode);
        EXPECT_EQ(rights.Group, AGroup);
    };
    expect(file);
    const auto connection = TDbConnectionFactory::NewConnection(SqliteParams(file));
    connection->Exec(QStringLiteral("CREATE TABLE wpis (opis TEXT)"));
    for (const char *mode : {"DELETE", "WAL"}) {
        SCOPED_TRACE(mode);
        connection->Value(QStringLiteral("PRAGMA journal_mode = %1").arg(QLatin1String(mode)));
        TDbTransaction transaction(*connection);
        connection->Exec(QStringLiteral("INSERT INTO wpis VALUES ('x')"));
        const QStringList companions =
            QString::fromLatin1(mode) == QLatin1String("WAL")
                ? QStringList({QStringLiteral("-wal"), QStringLiteral("-shm")})
                : QStringList({QStringLiteral("-journal")});
        for (const QString &suffix : companions)
            expect(file + suffix);
        expect(TDbWriteTurn::LockFileName(file));
        transaction.Commit();
    }
}

} // namespace

TEST(SqliteFile, ANewDatabaseAndItsFilesInAPlainFolderAreTheOwnersAlone)
{
    TTestFolder folder;
    ExpectPrivateDatabaseFiles(folder.Path(), 0600, ::getegid());
}

TEST(SqliteFile, ANewDatabaseAndItsFilesInAGroupFolderAreSharedWithItsGroupOnly)
{
    TTestGroupFolder folder;
    if (!folder.IsValid())
        GTEST_SKIP() << "no group of this account can be given to a folder";
    ExpectPrivateDatabaseFiles(folder.Path(), 0660, folder.Group());
}

namespace {

// Looks at the file's state taken by path: the busy handling's only look at the file.
std::atomic<int> WatchedStats{0};
std::string WatchedPath;

} // namespace

extern "C" int stat(const char *__restrict APath, struct stat *__restrict AState) noexcept
{
    using TStat = int (*)(const char *, struct stat *);
    static const auto real = reinterpret_cast<TStat>(dlsym(RTLD_NEXT, "stat"));
    if (!WatchedPath.empty() && WatchedPath == APath)
        ++WatchedStats;
    return real(APath, AState);
}

TEST(SqliteFile, ADamagedFileIsNamedInPolishAndLeftAsItIs)
{
    TTestSqliteDatabase database;
    FillFourHundredRows(database.Connection(), QStringLiteral("wpis"));
    database.Database().Disconnect();
    const QByteArray good = FileBytes(database.FileName());
    ASSERT_GT(good.size(), 8 * 4096);

    // A page in the middle overwritten: the schema on the first page still reads.
    QByteArray page = good;
    page.replace(5 * 4096, 4096, QByteArray(4096, '\x5a'));
    // The header cut off the file's end.
    QByteArray cut = good.left(good.size() / 2);
    const struct
    {
        const char *Name;
        QByteArray Bytes;
    } cases[] = {
        {"damaged page", page},
        {"cut short", cut},
        {"no database", QByteArray(3 * 4096, '\x13')},
    };
    for (const auto &damage : cases) {
        SCOPED_TRACE(damage.Name);
        const QString file = database.Folder().FilePath(QStringLiteral("uszkodzona.db"));
        WriteBytes(file, damage.Bytes);
        EXPECT_EQ(
            OpenError(file),
            QStringLiteral(
                "Nie można otworzyć bazy danych %1: plik jest uszkodzony albo nie jest bazą danych programu - program go nie zmienia. Odtwórz bazę z kopii zapasowej albo wybierz inne połączenie.")
                .arg(file));
        EXPECT_EQ(FileBytes(file), damage.Bytes);
        EXPECT_TRUE(database.LogText().contains(
            QStringLiteral("[BŁĄD] Plik bazy danych %1 jest uszkodzony: ").arg(file)));
    }
    WriteBytes(database.FileName(), good);
    EXPECT_EQ(OpenError(database.FileName()), QString());
}

namespace {

// A file of 400 rows, sound or with one page in the middle overwritten, and the error the
// open that checks before it returns gives for it.
struct TCheckedFile
{
    TTestSqliteDatabase Database;
    QString Sound;
    QString Damaged;
    QString Refusal;

    TCheckedFile()
    {
        FillFourHundredRows(Database.Connection(), QStringLiteral("wpis"));
        Database.Database().Disconnect();
        Sound = Database.FileName();
        Damaged = Database.Folder().FilePath(QStringLiteral("uszkodzona.db"));
        QByteArray bytes = FileBytes(Sound);
        bytes.replace(5 * 4096, 4096, QByteArray(4096, '\x5a'));
        WriteBytes(Damaged, bytes);
        Refusal = OpenError(Damaged);
        // The sound file was closed cleanly after its check; without the record of that
        // close its next open checks it again.
        QFile::remove(TDbSoundRecord::RecordFile(Sound));
    }
};

// Waits for what the check's thread brings about; false when it never came.
bool Eventually(const std::function<bool()> &ACondition)
{
    QDeadlineTimer deadline(TestPatienceMs);
    while (!ACondition()) {
        if (deadline.hasExpired())
            return false;
        std::this_thread::yield();
    }
    return true;
}

} // namespace

TEST(SqliteFile, ACheckInTheBackgroundRefusesADamagedFileAtItsFirstWriteAsTheOpenDoes)
{
    TCheckedFile files;
    ASSERT_FALSE(files.Refusal.isEmpty());
    const QByteArray bytes = FileBytes(files.Damaged);
    const struct
    {
        const char *Name;
        std::function<void(TDbConnection &)> Use;
    } uses[] = {
        {"a write", [](TDbConnection &c) { c.Exec(QStringLiteral("CREATE TABLE nowa (a)")); }},
        {"a write in a transaction",
         [](TDbConnection &c) {
             c.StartTransaction();
             c.Exec(QStringLiteral("INSERT INTO wpis (opis) VALUES ('x')"));
         }},
        {"a read of the damaged page",
         [](TDbConnection &c) { c.Value(QStringLiteral("SELECT SUM(LENGTH(opis)) FROM wpis")); }},
        {"the wait for the check", [](TDbConnection &c) { c.Session().AwaitFileCheck(); }},
    };
    for (const auto &use : uses) {
        SCOPED_TRACE(use.Name);
        const int runs = TDbIntegrityCheck::Runs();
        TDbConnection c;
        TDbConnectionFactory::Open(c, SqliteParams(files.Damaged), InBackground());
        try {
            use.Use(c);
            ADD_FAILURE() << "not refused";
        } catch (const EDbDamagedFile &e) {
            EXPECT_EQ(e.Message(), files.Refusal);
        }
        EXPECT_FALSE(c.Session().FileCheckPending());
        // Refused from then on, reads of sound pages included.
        EXPECT_THROW(c.Value(QStringLiteral("SELECT COUNT(*) FROM sqlite_master")), EDbDamagedFile);
        c.Close();
        EXPECT_EQ(TDbIntegrityCheck::Runs(), runs + 1);
        EXPECT_EQ(FileBytes(files.Damaged), bytes);
    }
    EXPECT_EQ(
        files.Database.LogText().count(
            QStringLiteral("[BŁĄD] Plik bazy danych %1 jest uszkodzony: ").arg(files.Damaged)),
        1 + static_cast<int>(std::size(uses)));

    // A sound file is written to once its check has answered.
    TDbConnection c;
    TDbConnectionFactory::Open(c, SqliteParams(files.Sound), InBackground());
    EXPECT_EQ(c.Exec(QStringLiteral("UPDATE wpis SET opis = 'b' WHERE id = 1")), 1);
    EXPECT_FALSE(c.Session().FileCheckPending());
}

TEST(SqliteFile, ReadsGoOnWhileTheCheckRunsAndAConnectionClosedMeanwhileStopsIt)
{
    TCheckedFile files;
    const THeldIntegrityChecks held;
    {
        TDbConnection c;
        TDbConnectionFactory::Open(c, SqliteParams(files.Sound), InBackground());
        EXPECT_EQ(c.Value(QStringLiteral("SELECT COUNT(*) FROM wpis")).toInt(), 400);
        EXPECT_TRUE(c.Session().FileCheckPending());
        // Nobody waits for the held check: the close alone has to end it.
        c.Close();
    }
    {
        TDbConnection c;
        TDbConnectionFactory::Open(c, SqliteParams(files.Sound), InBackground());
        EXPECT_TRUE(c.Session().FileCheckPending());
        EXPECT_EQ(c.Exec(QStringLiteral("DELETE FROM wpis WHERE id = 1")), 1);
        EXPECT_FALSE(c.Session().FileCheckPending());
    }
    // The other opens check before they return; the clean close above recorded the file.
    ASSERT_TRUE(QFile::remove(TDbSoundRecord::RecordFile(files.Sound)));
    const int runs = TDbIntegrityCheck::Runs();
    TDbConnection c;
    TDbConnectionFactory::Open(c, SqliteParams(files.Sound));
    EXPECT_FALSE(c.Session().FileCheckPending());
    EXPECT_EQ(TDbIntegrityCheck::Runs(), runs + 1);
}

TEST(SqliteFile, ADeferredCheckReadsNothingUntilItIsBegunOrItsAnswerIsNeeded)
{
    TCheckedFile files;
    const struct
    {
        const char *Name;
        std::function<void(TDbConnection &)> Use;
    } answers[] = {
        {"begun, nobody waiting",
         [](TDbConnection &c) {
             c.Session().BeginFileCheck();
             ASSERT_TRUE(Eventually([&c] { return !c.Session().FileCheckPending(); }));
             c.Value(QStringLiteral("SELECT COUNT(*) FROM sqlite_master"));
         }},
        {"awaited", [](TDbConnection &c) { c.Session().AwaitFileCheck(); }},
        {"a write", [](TDbConnection &c) { c.Exec(QStringLiteral("CREATE TABLE nowa (a)")); }},
    };
    for (const auto &answer : answers) {
        SCOPED_TRACE(answer.Name);
        TDbConnection c;
        TDbConnectionFactory::Open(c, SqliteParams(files.Damaged), Deferred());
        // The check's thread waits before it opens the file, and reads go on meanwhile.
        ASSERT_TRUE(Eventually([] { return TDbIntegrityCheck::Deferred() == 1; }));
        EXPECT_NO_THROW(c.Value(QStringLiteral("SELECT COUNT(*) FROM sqlite_master")));
        EXPECT_TRUE(c.Session().FileCheckPending());
        try {
            answer.Use(c);
            ADD_FAILURE() << "not refused";
        } catch (const EDbDamagedFile &e) {
            EXPECT_EQ(e.Message(), files.Refusal);
        }
        EXPECT_EQ(TDbIntegrityCheck::Deferred(), 0);
    }

    // Closed before anybody began it: the check ends without reading, and finds nothing.
    const QString log = files.Database.LogText();
    {
        TDbConnection c;
        TDbConnectionFactory::Open(c, SqliteParams(files.Damaged), Deferred());
        ASSERT_TRUE(Eventually([] { return TDbIntegrityCheck::Deferred() == 1; }));
        c.Close();
    }
    EXPECT_EQ(TDbIntegrityCheck::Deferred(), 0);
    EXPECT_EQ(files.Database.LogText(), log);
}

TEST(SqliteFile, AMissingOrEmptyFileBecomesADatabaseOnlyWhenCreationIsAsked)
{
    TTestDataDirectory data;
    TTestFolder folder;
    // A connection as earlier versions stored it for the local database: its "create" option
    // no longer makes a connect build a new database in place of a lost one.
    TDbConnectionParams stored = SqliteParams(QString());
    stored.SpecificOptions =
        QStringLiteral("SQLite.Direct=True\r\nSQLite.ForceCreateDatabase=True");
    const QString missing = folder.FilePath(QStringLiteral("zniknela/Kolvarina.db"));
    const QString empty = folder.FilePath(QStringLiteral("pusta.db"));
    WriteBytes(empty, QByteArray());
    const struct
    {
        const char *Name;
        QString File;
        QString Error;
    } cases[] = {
        {"missing", missing, QStringLiteral("Nie znaleziono pliku bazy danych %1.").arg(missing)},
        {"empty", empty,
         QStringLiteral(
             "Plik bazy danych %1 jest pusty - program nie tworzy w nim nowej bazy. Odtwórz bazę z kopii zapasowej albo wybierz inne połączenie.")
             .arg(empty)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        stored.Database = c.File;
        TdmDatabase module;
        EXPECT_FALSE(module.Connect(stored));
        EXPECT_EQ(module.LastError(), c.Error);
        EXPECT_EQ(OpenError(c.File), c.Error);
        EXPECT_EQ(QFileInfo::exists(c.File), c.File == empty);
        EXPECT_EQ(QFileInfo(c.File).size(), 0);

        // Asked for, the file is a database at once, and the next plain connect keeps it.
        EXPECT_TRUE(TDbConnectionFactory::CreateSqliteDatabase(c.File));
        EXPECT_GT(QFileInfo(c.File).size(), 0);
        ASSERT_TRUE(module.Connect(stored)) << module.LastError().toStdString();
        module.UniConnection().Exec(QStringLiteral("CREATE TABLE wpis (id INTEGER)"));
        module.Disconnect();
        const QByteArray kept = FileBytes(c.File);
        EXPECT_FALSE(TDbConnectionFactory::CreateSqliteDatabase(c.File));
        EXPECT_EQ(FileBytes(c.File), kept);
    }
    EXPECT_TRUE(data.LogText().contains(
        QStringLiteral("[INFORMACJA] Utworzono plik bazy danych %1.").arg(missing)));
}

TEST(SqliteFile, SavesOfProgramsAtOnceAllArriveWhileOthersCommit)
{
    TTestSqliteDatabase database;
    database.Connection().Exec(QStringLiteral(
        "CREATE TABLE wpis (id INTEGER PRIMARY KEY, proces INTEGER, numer INTEGER)"));
    database.Database().Disconnect();

    // The engine's wait is cut to 5 ms, so writers that keep committing outrun it all the time.
    constexpr int Programs = 4;
    constexpr int Saves = 150;
    std::vector<std::unique_ptr<TBackupWorker>> workers;
    for (int i = 0; i < Programs; ++i)
        workers.push_back(std::make_unique<TBackupWorker>(
            QStringList({QStringLiteral("saves"), database.FileName(), QString::number(Saves),
                         QStringLiteral("5")})));
    for (const auto &worker : workers)
        EXPECT_EQ(worker->ReadLine(300000), QStringLiteral("DONE 0"));

    const auto check = TDbConnectionFactory::NewConnection(database.Params());
    EXPECT_EQ(check->Value(QStringLiteral("SELECT COUNT(*) FROM wpis")).toInt(), Programs * Saves);
}

TEST(SqliteFile, ProgramsSavingAtOnceSaveInTheOrderInWhichTheyAskedAndNoneFails)
{
    TTestSqliteDatabase database;
    TDbConnection &c = database.Connection();
    c.Exec(QStringLiteral(
        "CREATE TABLE wpis (id INTEGER PRIMARY KEY, proces INTEGER, numer INTEGER, bilet INTEGER)"));

    // This program's open save is first in line; the others join behind it, each waiting
    // for its turn, and then keep saving against each other. The engine's own wait is cut
    // to 5 ms, so a writer that were not queued would meet the others' locks all the time.
    constexpr int Programs = 4;
    constexpr int Saves = 100;
    std::vector<std::unique_ptr<TBackupWorker>> workers;
    {
        TDbTransaction transaction(c);
        c.Exec(QStringLiteral("INSERT INTO wpis (proces, bilet) VALUES (0, :b)"),
               {{QStringLiteral("b"), TDbWriteTurn::LastTicketForTests()}});
        const long long inLine = TDbWriteTurn::NextTicketForTests(database.FileName());
        for (int i = 0; i < Programs; ++i)
            workers.push_back(std::make_unique<TBackupWorker>(
                QStringList({QStringLiteral("queued"), database.FileName(), QString::number(Saves),
                             QStringLiteral("5")})));
        const QDeadlineTimer patience(TestPatienceMs);
        while (TDbWriteTurn::NextTicketForTests(database.FileName()) < inLine + Programs
               && !patience.hasExpired())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(TDbWriteTurn::NextTicketForTests(database.FileName()), inLine + Programs);
        transaction.Commit();
    }
    for (const auto &worker : workers) {
        const QStringList done = worker->ReadLine(300000).split(QLatin1Char(' '));
        ASSERT_GE(done.size(), 3) << done.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(done.at(0), QStringLiteral("DONE"));
        EXPECT_EQ(done.at(1), QStringLiteral("0")) << done.join(QLatin1Char(' ')).toStdString();
        EXPECT_GE(done.at(2).toInt(), 1);
    }

    // The rows were written in the order of the tickets: no writer overtook one ahead of it.
    const TDbResultSet rows = c.Query(QStringLiteral("SELECT bilet FROM wpis ORDER BY id"));
    ASSERT_EQ(rows.Rows.size(), 1 + Programs * Saves);
    int overtaken = 0;
    for (qsizetype i = 1; i < rows.Rows.size(); ++i)
        if (rows.Rows.at(i).at(0).toLongLong() <= rows.Rows.at(i - 1).at(0).toLongLong())
            ++overtaken;
    EXPECT_EQ(overtaken, 0);
}

TEST(SqliteFile, ASaveBehindAProgramThatHangsInItsSaveEndsInAPolishMessage)
{
    TTestSqliteDatabase database;
    database.Connection().Exec(QStringLiteral("CREATE TABLE wpis (id INTEGER PRIMARY KEY)"));
    TBackupWorker holder({QStringLiteral("hanging-save"), database.FileName()});
    ASSERT_EQ(holder.ReadLine(), QStringLiteral("SAVING"));
    try {
        TDbTransaction transaction(database.Connection());
        ADD_FAILURE() << "a save began beside another one";
    } catch (const EDbError &e) {
        EXPECT_EQ(e.Message(),
                  QStringLiteral(
                      "Baza danych jest zajęta przez inny program - spróbuj ponownie za chwilę."));
    }
    // Reading is not held up by the line of writers.
    EXPECT_EQ(database.Connection().Value(QStringLiteral("SELECT COUNT(*) FROM wpis")).toInt(), 0);
}

TEST(SqliteFile, AnOpenSaveLetsOtherProgramsReadUntilItCommits)
{
    TTestSqliteDatabase database;
    TDbConnection &c = database.Connection();
    c.Exec(QStringLiteral("CREATE TABLE wpis (id INTEGER PRIMARY KEY, opis TEXT)"));
    constexpr int Rows = 5000;
    {
        // More than the engine's page cache holds: were it written out before the commit, the
        // file would be locked against every reader from then on, and a reader's or another
        // writer's busy answer would come in the middle of the transaction.
        TDbTransaction transaction(c);
        for (int i = 0; i < Rows; ++i)
            c.Exec(QStringLiteral("INSERT INTO wpis (opis) VALUES (:o)"),
                   {{QStringLiteral("o"), QString(1000, QLatin1Char('a' + i % 26))}});
        ASSERT_GT(c.Value(QStringLiteral("PRAGMA page_count")).toLongLong() * 4096,
                  4 * 1024 * 1024);

        TBackupWorker reader({QStringLiteral("count"), database.FileName(), QStringLiteral("5")});
        EXPECT_EQ(reader.ReadLine(300000), QStringLiteral("COUNT 0"));
        transaction.Commit();
    }
    TBackupWorker reader({QStringLiteral("count"), database.FileName(), QStringLiteral("5")});
    EXPECT_EQ(reader.ReadLine(300000), QStringLiteral("COUNT %1").arg(Rows));
}

TEST(SqliteFile, ALockHeldWithoutProgressEndsInAPolishMessage)
{
    TTestSqliteDatabase database;
    database.Connection().Exec(QStringLiteral("CREATE TABLE wpis (id INTEGER PRIMARY KEY)"));
    TBackupWorker holder({QStringLiteral("lock"), database.FileName()});
    ASSERT_EQ(holder.ReadLine(), QStringLiteral("LOCKED"));

    const QString busy =
        QStringLiteral("Baza danych jest zajęta przez inny program - spróbuj ponownie za chwilę.");
    try {
        database.Connection().Exec(QStringLiteral("INSERT INTO wpis DEFAULT VALUES"));
        ADD_FAILURE() << "a save went through a held lock";
    } catch (const EDbError &e) {
        EXPECT_EQ(e.Message(), busy);
    }
    EXPECT_EQ(OpenError(database.FileName()),
              QStringLiteral("Nie można otworzyć bazy danych %1: ").arg(database.FileName())
                  + busy);
}

TEST(SqliteFile, StatementsLookAtTheFileOnlyWhenSomethingIsBusy)
{
    TTestSqliteDatabase database;
    TDbConnection &connection = database.Connection();
    connection.Exec(QStringLiteral("CREATE TABLE wpis (id INTEGER PRIMARY KEY)"));
    WatchedPath = QFile::encodeName(database.FileName()).toStdString();
    WatchedStats = 0;
    for (int i = 0; i < 10; ++i) {
        connection.Exec(QStringLiteral("INSERT INTO wpis DEFAULT VALUES"));
        connection.Value(QStringLiteral("SELECT COUNT(*) FROM wpis WHERE id > :id"),
                         {{QStringLiteral("id"), i}});
    }
    EXPECT_EQ(WatchedStats.load(), 0);

    // A held lock is watched for progress.
    TBackupWorker holder({QStringLiteral("lock"), database.FileName()});
    ASSERT_EQ(holder.ReadLine(), QStringLiteral("LOCKED"));
    EXPECT_THROW(connection.Exec(QStringLiteral("INSERT INTO wpis DEFAULT VALUES")), EDbError);
    EXPECT_GT(WatchedStats.load(), 0);
    WatchedPath.clear();
}
