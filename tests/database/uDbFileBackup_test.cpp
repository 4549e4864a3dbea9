/*
 * Tests backing up a SQLite database file into a ZIP archive and restoring it, against real files,
 * real archives and separate worker processes. The helpers make databases with known rows, build
 * archives by hand, and read back rows, digests, folder contents and file modes. A typical test
 * makes a database, backs it up or restores it, then checks the message, the data and what is left
 * in the folders. The fixture replaces the clock, so file names with a time in them are
 * predictable. Tests of sudden death start a worker that is killed at a named step, then look at
 * what it left behind.
 */
#include "BackupWorker.h"
#include "support/TestSupport.h"
#include "support/database/HandMadeZip.h"
#include "support/database/TestDatabase.h"

#include <database/uDbArchive.h>
#include <database/uDbConnectionFactory.h>
#include <database/uDbFileBackup.h>
#include <database/uDbMigrations.h>
#include <database/uDbWriteTurn.h>
#include <database/uSqlitePolish.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <zip.h>

namespace {

// Decodes the literal as UTF-8, which the Polish letters in names and expected messages need.
QString Text(const char *AText)
{
    return QString::fromUtf8(AText);
}

// Shows up in archive names as 20261214_175608.
const QDateTime BackupTime(QDate(2026, 12, 14), QTime(17, 56, 8));

// A register of its own in a fresh file: names sorted by a Polish index, so an image made
// without the Polish collations could not be rebuilt.
void MakeDatabase(const QString &AFileName, int AFirst, int ACount)
{
    const auto connection = TDbConnectionFactory::NewConnection(SqliteParams(AFileName, true));
    // The IF NOT EXISTS clauses let the function be called again on the same file to add rows. The
    // id is a primary key, so a second call needs a range that does not overlap the first, such as
    // 1 to 5 and then 6 to 10.
    connection->Exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS wpis (id INTEGER PRIMARY KEY, nazwa TEXT COLLATE POLISH, kwota INTEGER)"));
    connection->Exec(QStringLiteral("CREATE INDEX IF NOT EXISTS wpis_nazwa ON wpis (nazwa)"));
    MarkAsProgramDatabase(*connection);
    // All the rows go in as one transaction, so a failed insert leaves none of them behind, and
    // the file is not synced to disk once per row.
    TDbTransaction transaction(*connection);
    for (int i = AFirst; i < AFirst + ACount; ++i)
        connection->Exec(QStringLiteral("INSERT INTO wpis VALUES (:id, :nazwa, :kwota)"),
                         {{QStringLiteral("id"), i},
                          {QStringLiteral("nazwa"), Text("Łódź żółć %1").arg(i)},
                          {QStringLiteral("kwota"), i * 100}});
    transaction.Commit();
}

// Gives each row as one string, such as "1|Łódź żółć 1|100", in the order of the Polish collation.
// The connection is local and closes on return, which matters because a restore refuses to replace
// a database that is still open.
QStringList Rows(const QString &AFileName)
{
    const auto connection = TDbConnectionFactory::NewConnection(SqliteParams(AFileName));
    QStringList rows;
    const TDbResultSet set =
        connection->Query(QStringLiteral("SELECT id, nazwa, kwota FROM wpis ORDER BY nazwa"));
    for (const QVariantList &row : set.Rows)
        rows.append(row.value(0).toString() + QLatin1Char('|') + row.value(1).toString()
                    + QLatin1Char('|') + row.value(2).toString());
    return rows;
}

// An empty result means the check found nothing wrong.
QString QuickCheckOf(const QString &AFileName)
{
    const auto connection = TDbFileBackup::OpenConnection(SqliteParams(AFileName), AFileName);
    return TDbFileBackup::QuickCheck(*connection);
}

// A file that cannot be read gives an empty array, which differs from the 32 bytes of a real
// digest.
QByteArray Digest(const QString &AFileName)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// What a backup or a restore left in the folder; the writers' lock file stays beside a
// database for good and is not counted.
QStringList FolderEntries(const QString &AFolder)
{
    // Hidden entries are listed too, so a leftover whose name begins with a dot would also make a
    // comparison fail.
    QStringList entries =
        QDir(AFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    entries.removeIf(
        [](const QString &AName) { return AName.endsWith(TDbWriteTurn::LockFileName(QString())); });
    return entries;
}

void WriteFile(const QString &AFileName, const QByteArray &AData)
{
    QFile file(AFileName);
    // ASSERT_TRUE leaves the function it stands in, which is why the helpers that use it return
    // void.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(AData);
}

// An archive made by hand: entries given by name and bytes; a name ending in "/" is a folder.
void MakeArchive(const QString &AZipFile, const QList<QPair<QString, QByteArray>> &AEntries)
{
    int code = 0;
    zip_t *archive =
        zip_open(QFile::encodeName(AZipFile).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(archive, nullptr);
    // The sources only borrow their bytes, and libzip reads them as late as zip_close. This list
    // holds the byte arrays until then; growing it moves the QByteArray objects but not the data
    // they point to, so pointers handed out earlier stay valid.
    QList<QByteArray> keep;
    for (const auto &entry : AEntries) {
        if (entry.first.endsWith(QLatin1Char('/'))) {
            zip_dir_add(archive, entry.first.toUtf8().constData(), ZIP_FL_ENC_UTF_8);
            continue;
        }
        keep.append(entry.second);
        // The last argument, 0, tells libzip not to free the buffer, as it belongs to the byte
        // array.
        zip_source_t *source = zip_source_buffer(archive, keep.last().constData(),
                                                 static_cast<zip_uint64_t>(keep.last().size()), 0);
        zip_file_add(archive, entry.first.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
    }
    // The archive is written to disk only here; the calls above merely queue the entries.
    ASSERT_EQ(zip_close(archive), 0);
}

QByteArray FileBytes(const QString &AFileName)
{
    QFile file(AFileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Name and compression method of one archive entry, the method as libzip numbers it, with -1 for
// not read.
struct TEntryFacts
{
    QString Name;
    int Method = -1;
};

// An archive that cannot be opened gives an empty list, so callers check the size before they look
// at the first entry.
QList<TEntryFacts> EntriesOf(const QString &AZipFile)
{
    QList<TEntryFacts> facts;
    int code = 0;
    zip_t *archive = zip_open(QFile::encodeName(AZipFile).constData(), ZIP_RDONLY, &code);
    if (!archive)
        return facts;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat);
        facts.append({QString::fromUtf8(stat.name), stat.comp_method});
    }
    // Closes the archive without writing anything, which is all that reading needs.
    zip_discard(archive);
    return facts;
}

// What this process has read and written so far, by the kernel's count: work done, not time.
qint64 ProcessIo(const char *AField)
{
    // Linux keeps these counters as lines such as "rchar: 4096". The fields rchar and wchar count
    // the bytes passed through read and write calls, including those served from the page cache,
    // so the result does not hang on what the disk has cached.
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n')) {
        // The colon is part of the match, so a field is found by its whole name. For "wchar: 4096"
        // the name has 5 characters, mid(6) leaves " 4096", and trimming gives the number.
        if (line.startsWith(QByteArray(AField) + ':'))
            return line.mid(qsizetype(qstrlen(AField)) + 1).trimmed().toLongLong();
    }
    return -1;
}

// Permission bits and group number of a file; both are 0 when the file could not be examined.
struct TFileFacts
{
    unsigned Mode = 0;
    unsigned Group = 0;
};

TFileFacts FactsOf(const QString &AFileName)
{
    struct stat info = {};
    if (::stat(QFile::encodeName(AFileName).constData(), &info) != 0)
        return {};
    // The mask drops the file type and keeps the permissions together with the set-user-ID,
    // set-group-ID and sticky bits.
    return {unsigned(info.st_mode & 07777), unsigned(info.st_gid)};
}

// Gives each test a folder of its own with a path for the database, whose file does not exist
// until the test makes it. The clock, the step hook and the umask belong to the whole process, so
// TearDown must put them back or they would leak into the next test.
class FileBackup : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fixed umask makes the expected file modes independent of the shell that started the
        // tests. With 022 a plainly made file would be readable by others, so a mode of 0600 shows
        // that it was asked for.
        FUmask = ::umask(022);
        // The lambda reads FNow at each call, so a test moves the clock by assigning FNow. It
        // holds a pointer to the fixture and therefore has to be cleared before the fixture is
        // destroyed.
        TDbMaintenance::SetNowForTests([this] { return FNow; });
        FDatabase = FFolder.FilePath(QStringLiteral("Dane/Kolvarina.db"));
        QDir().mkpath(QFileInfo(FDatabase).path());
    }
    void TearDown() override
    {
        TDbMaintenance::SetNowForTests({});
        DbBackupStepHookForTests = nullptr;
        ::umask(FUmask);
    }

    TDbConnectionParams Params() const { return SqliteParams(FDatabase); }
    QString Folder() const { return QFileInfo(FDatabase).path(); }
    QString Kopie() const { return Folder() + QStringLiteral("/Kopie"); }

    TTestDataDirectory FData;
    TTestFolder FFolder;
    QString FDatabase;
    QDateTime FNow = BackupTime;
    mode_t FUmask = 022;
};

} // namespace

// The suite has a name of its own because GoogleTest does not let TEST and TEST_F share one suite.
TEST(FileBackupNames, FollowTheDatabaseFile)
{
    EXPECT_EQ(ZipBackupFileName(QStringLiteral("/srv/Dane/Kopie"),
                                QStringLiteral("/srv/Dane/Kolvarina.db"), BackupTime,
                                QStringLiteral("auto")),
              QStringLiteral("/srv/Dane/Kopie/Kolvarina_20261214_175608_auto.zip"));
    // Only the last extension is cut off, so "a.b.db" gives "a.b", and a folder that already ends
    // with a slash does not get a second one.
    EXPECT_EQ(ZipBackupFileName(QStringLiteral("/k/"), QStringLiteral("a.b.db"), BackupTime),
              QStringLiteral("/k/a.b_20261214_175608.zip"));
    EXPECT_EQ(TDbFileBackup::DatabaseName(QStringLiteral("/srv/Dane/Kolvarina.db")),
              QStringLiteral("Kolvarina"));
    EXPECT_EQ(TDbFileBackup::DatabaseName(QStringLiteral("/srv/Dane/Kolvarina")),
              QStringLiteral("Kolvarina"));
    EXPECT_EQ(TDbFileBackup::DefaultDirectory(QStringLiteral("/srv/Dane/../Dane/Kolvarina.db")),
              QStringLiteral("/srv/Dane/Kopie"));
    // The configured folder is trimmed before use; a blank one falls back to Kopie beside the
    // database.
    EXPECT_EQ(
        TDbFileBackup::BackupDirectory(QStringLiteral("  /kopie "), QStringLiteral("/a/b.db")),
        QStringLiteral("/kopie"));
    EXPECT_EQ(TDbFileBackup::BackupDirectory(QStringLiteral("  "), QStringLiteral("/a/b.db")),
              QStringLiteral("/a/Kopie"));
    EXPECT_TRUE(TDbFileBackup::IsSupportedProvider(QStringLiteral("sqlite")));
    EXPECT_FALSE(TDbFileBackup::IsSupportedProvider(QStringLiteral("SQL Server")));
}

TEST_F(FileBackup, ListsOnlyTheArchivesOfItsOwnDatabase)
{
    QDir().mkpath(Kopie());
    // Puts an archive with one small entry into the backup folder. The entry's name is chosen
    // apart from the archive's, because the listing looks at both.
    const auto archive = [this](const char *AName, const char *AEntry) {
        MakeArchive(Kopie() + QLatin1Char('/') + Text(AName), {{Text(AEntry), QByteArray("x")}});
    };
    // The first three belong to the database, whatever the letter case of the name or the
    // extension. Of the others, 20261399 is no date as it has month 13 and day 99, Kolvarina2 is a
    // different name, and .zip.bak is a different extension.
    archive("Kolvarina_20261214_175608.zip", "Kolvarina.db");
    archive("kolvarina_20261214_175608_auto.ZIP", "Kolvarina.db");
    archive("Kolvarina_20261213_080000_przed_odtworzeniem_2.zip", "Kolvarina.db");
    archive("Kolvarina_20261399_101010.zip", "Kolvarina.db");
    archive("Kolvarina2_20261214_175608.zip", "Kolvarina2.db");
    archive("Kolvarina_20261214_175608.zip.bak", "Kolvarina.db");
    // The same name before the dot: another database's archive, told apart by its content.
    archive("Kolvarina_20261215_090000.zip", "Kolvarina.sqlite");
    // By its name this would be the newest backup, but it is no archive and so must not appear,
    // nor count as the last backup time.
    WriteFile(Kopie() + QStringLiteral("/Kolvarina_20261216_090000.zip"), "no archive");

    const TDbBackupList list = TDbFileBackup::GetBackupHistory(Kopie(), FDatabase);
    QStringList names;
    for (const TDbBackupInfo &info : list)
        names.append(QFileInfo(info.FileName).fileName());
    // Newest first. Two archives carry the same second, and there the one marked auto comes ahead
    // of the plain one.
    EXPECT_EQ(names,
              (QStringList{QStringLiteral("kolvarina_20261214_175608_auto.ZIP"),
                           QStringLiteral("Kolvarina_20261214_175608.zip"),
                           QStringLiteral("Kolvarina_20261213_080000_przed_odtworzeniem_2.zip")}));
    ASSERT_EQ(list.size(), 3);
    // The time comes from the file name: the file itself was written only a moment ago, during the
    // test.
    EXPECT_EQ(list.first().FinishedAt, BackupTime);
    EXPECT_EQ(list.first().DatabaseName, QStringLiteral("Kolvarina"));
    EXPECT_EQ(list.first().SizeBytes, QFileInfo(list.first().FileName).size());
    EXPECT_EQ(TDbFileBackup::LastBackupTime(Kopie(), FDatabase), BackupTime);

    const TDbBackupList other =
        TDbFileBackup::GetBackupHistory(Kopie(), Folder() + QStringLiteral("/Kolvarina.sqlite"));
    ASSERT_EQ(other.size(), 1);
    EXPECT_EQ(QFileInfo(other.first().FileName).fileName(),
              QStringLiteral("Kolvarina_20261215_090000.zip"));

    // Both archives hold firma(1).db, so only the name can tell them apart. The brackets must be
    // taken literally: read as a pattern, "firma(1)" would match "firma1" as well and the count
    // would be 2.
    archive("firma(1)_20261214_175608.zip", "firma(1).db");
    archive("firma1_20261214_175608.zip", "firma(1).db");
    EXPECT_EQ(TDbFileBackup::GetBackupHistory(Kopie(), QStringLiteral("/x/firma(1).db")).size(), 1);
    EXPECT_TRUE(
        TDbFileBackup::GetBackupHistory(Folder() + QStringLiteral("/Brak"), FDatabase).isEmpty());
    // A blank folder gives an empty list and an invalid time rather than an error or a search of
    // the current directory.
    EXPECT_TRUE(TDbFileBackup::GetBackupHistory(QStringLiteral(" "), FDatabase).isEmpty());
    EXPECT_FALSE(TDbFileBackup::LastBackupTime(QStringLiteral(" "), FDatabase).isValid());
}

// Follows the data through a whole round: backup under an open connection, loss of rows, restore,
// and a look into the safety archive made on the way.
TEST_F(FileBackup, BacksUpDeletesAndRestoresTheDataExactly)
{
    MakeDatabase(FDatabase, 1, 300);
    const QStringList before = Rows(FDatabase);
    // The program keeps its own connection open while it backs up.
    TdmDatabase program;
    ASSERT_TRUE(program.Connect(Params()));
    const QString archive = ZipBackupFileName(Kopie(), FDatabase, BackupTime);
    QString error;
    ASSERT_TRUE(TDbFileBackup::Backup(Params(), archive, error)) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    const QList<TEntryFacts> entries = EntriesOf(archive);
    ASSERT_EQ(entries.size(), 1);
    // The entry carries the bare file name, without the folders that lead to it.
    EXPECT_EQ(entries.first().Name, QStringLiteral("Kolvarina.db"));
    EXPECT_EQ(entries.first().Method, ZIP_CM_DEFLATE);
    EXPECT_EQ(FolderEntries(Kopie()), QStringList{QFileInfo(archive).fileName()});
    struct stat folder = {};
    ASSERT_EQ(::stat(QFile::encodeName(Kopie()).constData(), &folder), 0);
    // Backup made this folder itself. Under the umask of 022 an ordinary new folder would have
    // 0755, so 0700 has to come from the backup.
    EXPECT_EQ(folder.st_mode & 07777, 0700u);

    // Leaves 10 of the 300 rows, so the state before the restore can be told from both the archive
    // and the result.
    program.UniConnection().Exec(QStringLiteral("DELETE FROM wpis WHERE id > 10"));
    EXPECT_EQ(Rows(FDatabase).size(), 10);
    // The program has to let go of the file first, because a restore under an open connection is
    // refused.
    program.Disconnect();

    // One minute on, from 17:56:08 to 17:57:08, gives the safety archive a name different from
    // that of the archive being restored.
    FNow = BackupTime.addSecs(60);
    QStringList progress;
    const TDbRestoreResult result =
        TDbFileBackup::Restore(Params(), archive, QString(),
                               [&progress](const QString &AText) { progress.append(AText); });
    ASSERT_TRUE(result.Success) << result.Message.toStdString();
    const QString safety =
        Kopie() + QStringLiteral("/Kolvarina_20261214_175708_przed_odtworzeniem.zip");
    EXPECT_EQ(result.SafetyBackupFile, safety);
    EXPECT_EQ(result.Message,
              Text("Odtworzono bazę danych z kopii %1. Kopia bezpieczeństwa poprzedniej bazy: %2.")
                  .arg(archive, safety));
    // The order matters: the copy is unpacked and checked before the safety archive is made, and
    // the current file is replaced last. A bad copy is thus found while the current database is
    // still untouched.
    EXPECT_EQ(progress,
              (QStringList{Text("Rozpakowanie kopii %1...").arg(archive),
                           Text("Sprawdzanie bazy z kopii..."),
                           Text("Kopia bezpieczeństwa bieżącej bazy do pliku %1...").arg(safety),
                           Text("Podmiana pliku bazy danych...")}));
    EXPECT_EQ(Rows(FDatabase), before);
    // No temporary copy and no SQLite companion file stays beside the database.
    EXPECT_EQ(FolderEntries(Folder()),
              (QStringList{QStringLiteral("Kolvarina.db"), QStringLiteral("Kopie")}));
    // The safety archive holds the data from before the restore.
    const QString unpacked = FFolder.FilePath(QStringLiteral("przed.db"));
    ASSERT_TRUE(TDbFileBackup::ExtractDatabase(safety, FDatabase, unpacked, error));
    EXPECT_EQ(Rows(unpacked).size(), 10);
}

// An open database must not be swapped, whether the connection is in the same process or in
// another one. Each holder lives in a block of its own, so the first is gone before the second is
// tried.
TEST_F(FileBackup, RefusesToRestoreUnderAnOpenConnection)
{
    MakeDatabase(FDatabase, 1, 20);
    const QString archive = ZipBackupFileName(Kopie(), FDatabase, BackupTime);
    QString error;
    ASSERT_TRUE(TDbFileBackup::Backup(Params(), archive, error));
    const QByteArray digest = Digest(FDatabase);
    const QString refused = Text(
        "Nie można podmienić pliku bazy - baza jest otwarta (zamknij program i połączenia z bazą, a następnie spróbuj ponownie).");
    {
        TdmDatabase program;
        ASSERT_TRUE(program.Connect(Params()));
        const TDbRestoreResult result = TDbFileBackup::Restore(Params(), archive, QString(), {});
        EXPECT_FALSE(result.Success);
        EXPECT_EQ(result.Message, refused);
    }
    {
        TBackupWorker other({QStringLiteral("hold"), FDatabase});
        // Waits until the other process reports that it holds the database; without this the
        // restore could run before the file was open.
        ASSERT_EQ(other.ReadLine(), QStringLiteral("HELD"));
        EXPECT_EQ(TDbFileBackup::Restore(Params(), archive, QString(), {}).Message, refused);
    }
    // The refusal leaves the database byte for byte as it was, and the folders below show that no
    // safety archive or temporary file was left either.
    EXPECT_EQ(Digest(FDatabase), digest);
    EXPECT_EQ(FolderEntries(Folder()),
              (QStringList{QStringLiteral("Kolvarina.db"), QStringLiteral("Kopie")}));
    EXPECT_EQ(FolderEntries(Kopie()), QStringList{QFileInfo(archive).fileName()});
}

TEST_F(FileBackup, ReportsWhatIsWrongBeforeABackup)
{
    const QString archive = Kopie() + QStringLiteral("/k.zip");
    QString error;
    TDbConnectionParams params = Params();
    params.Provider = QStringLiteral("SQL Server");
    EXPECT_FALSE(TDbFileBackup::Backup(params, archive, error));
    EXPECT_EQ(error,
              Text("Kopia pliku bazy: obsługiwana tylko dla bazy SQLite (wybrano: SQL Server)."));
    // The database has not been made yet. The attempt must report that and not create the file,
    // which opening a missing file with SQLite's default flags would do.
    EXPECT_FALSE(TDbFileBackup::Backup(Params(), archive, error));
    EXPECT_EQ(error, Text("Nie znaleziono pliku bazy danych %1.").arg(FDatabase));
    EXPECT_FALSE(QFileInfo::exists(FDatabase));
    MakeDatabase(FDatabase, 1, 1);
    EXPECT_FALSE(TDbFileBackup::Backup(Params(), QStringLiteral(" "), error));
    EXPECT_EQ(error, Text("Nie podano pliku kopii bazy danych."));

    // A folder that cannot be made is named, so the user knows which setting to mend.
    const QString file = FFolder.FilePath(QStringLiteral("plik"));
    // An ordinary file stands where a parent folder is needed, so making the folder fails for
    // every account, including one that ignores permissions.
    QFile(file).open(QIODevice::WriteOnly);
    const QString folder = file + QStringLiteral("/Kopie");
    EXPECT_FALSE(TDbFileBackup::Backup(Params(), folder + QStringLiteral("/k.zip"), error));
    // Only the start is compared, because the bracket goes on with a reason that the test does not
    // fix.
    EXPECT_TRUE(error.startsWith(
        Text("Nie można wykonać kopii bazy danych: nie można założyć katalogu %1 (").arg(folder)))
        << error.toStdString();
}

TEST_F(FileBackup, AFailedBackupLeavesTheOlderArchiveAndNothingElse)
{
    MakeDatabase(FDatabase, 1, 5);
    const QString archive = ZipBackupFileName(Kopie(), FDatabase, BackupTime);
    QString error;
    ASSERT_TRUE(TDbFileBackup::Backup(Params(), archive, error));
    const QByteArray older = Digest(archive);
    // Adds rows 6 to 10, so that an archive made from now on differs from the older one.
    MakeDatabase(FDatabase, 6, 5);

    // The archive cannot be written: its temporary name is taken by a folder.
    QDir().mkpath(TDbArchive::PartialName(archive));
    // A folder in the way blocks the write even for an account that permissions do not stop.
    EXPECT_FALSE(TDbFileBackup::Backup(Params(), archive, error));
    EXPECT_TRUE(error.startsWith(Text("Nie można wykonać kopii bazy danych: ")))
        << error.toStdString();
    EXPECT_EQ(Digest(archive), older);
    // The unpacked image of the database is cleared away as well when packing fails.
    EXPECT_FALSE(QFileInfo::exists(archive + QStringLiteral(".tmp")));
    QDir(TDbArchive::PartialName(archive)).removeRecursively();

    // Once it can, the same name is replaced by the new archive.
    ASSERT_TRUE(TDbFileBackup::Backup(Params(), archive, error)) << error.toStdString();
    EXPECT_NE(Digest(archive), older);
    EXPECT_EQ(FolderEntries(Kopie()), QStringList{QFileInfo(archive).fileName()});
    ASSERT_TRUE(TDbFileBackup::ExtractDatabase(archive, FDatabase,
                                               FFolder.FilePath(QStringLiteral("x.db")), error));
    // The 5 rows from the start and the 5 added later: the new archive holds the current state.
    EXPECT_EQ(Rows(FFolder.FilePath(QStringLiteral("x.db"))).size(), 10);
}

// Begins with two restores that succeed and then runs through sources that must be refused, each
// with its own message and without a change to the database or its folder.
TEST_F(FileBackup, RestoresFromArchivesAndPlainFilesOrSaysWhyNot)
{
    const QString source = FFolder.FilePath(QStringLiteral("Zrodlo.db"));
    MakeDatabase(source, 1, 7);
    const QByteArray sourceBytes = FileBytes(source);
    const QString other = FFolder.FilePath(QStringLiteral("inna.zip"));
    // The database entry lies in a folder, has another name than the target file and stands beside
    // a text, yet it has to be found.
    MakeArchive(other, {{QStringLiteral("opis.txt"), "tekst"},
                        {QStringLiteral("dane/inna.db"), sourceBytes}});
    const QString folderOnly = FFolder.FilePath(QStringLiteral("folder.zip"));
    MakeArchive(folderOnly,
                {{QStringLiteral("dane/"), QByteArray()}, {QStringLiteral("opis.txt"), "tekst"}});
    const QString plain = FFolder.FilePath(QStringLiteral("Kolvarina.db.bak"));
    QFile::copy(source, plain);
    const QString text = FFolder.FilePath(QStringLiteral("opis.bak"));
    WriteFile(text, "to nie jest baza");
    const QString broken = FFolder.FilePath(QStringLiteral("zepsuta.zip"));
    // Starts with the two letters that open a ZIP file, but nothing after them forms an archive.
    WriteFile(broken, "PK to nie jest archiwum");
    // A database whose pages no longer hold what its index says.
    const QString damaged = FFolder.FilePath(QStringLiteral("uszkodzona.bak"));
    {
        MakeDatabase(damaged, 1, 200);
        QByteArray bytes = FileBytes(damaged);
        // Overwrites 2000 bytes, from 3000 to 1000 before the end. The header at the start stays
        // intact, so the file still looks like a SQLite database and only a check of its contents
        // shows the damage.
        for (qsizetype i = bytes.size() - 3000; i < bytes.size() - 1000; ++i)
            bytes[i] = char(0x5A);
        WriteFile(damaged, bytes);
    }

    // Onto a file that does not exist yet: no safety archive, one sentence.
    TDbRestoreResult result = TDbFileBackup::Restore(Params(), other, QString(), {});
    ASSERT_TRUE(result.Success) << result.Message.toStdString();
    EXPECT_EQ(result.Message, Text("Odtworzono bazę danych z kopii %1.").arg(other));
    EXPECT_TRUE(result.SafetyBackupFile.isEmpty());
    EXPECT_EQ(Rows(FDatabase).size(), 7);

    result = TDbFileBackup::Restore(Params(), plain, QString(), {});
    ASSERT_TRUE(result.Success) << result.Message.toStdString();
    // This time a database was already in place, so the restore had to make a safety archive of
    // it.
    EXPECT_FALSE(result.SafetyBackupFile.isEmpty());

    // The state after the two good restores; each refused one below must leave exactly this.
    const QByteArray digest = Digest(FDatabase);
    struct Case
    {
        QString File;
        QString Message;
    };
    // In the last case the path runs through ".." back to the current database. Comparing the
    // paths as plain text would miss that they name the same file.
    const Case cases[] = {
        {folderOnly, Text("W archiwum kopii nie ma pliku bazy danych SQLite.")},
        {text, Text("Plik kopii nie zawiera bazy danych SQLite.")},
        {broken, Text("Plik kopii nie jest poprawnym archiwum ZIP: ")},
        {damaged, Text("Baza z kopii jest uszkodzona - odtworzenie przerwane: ")},
        {FFolder.FilePath(QStringLiteral("brak.zip")),
         Text("Nie znaleziono pliku kopii %1.").arg(FFolder.FilePath(QStringLiteral("brak.zip")))},
        {Folder() + QStringLiteral("/../Dane/Kolvarina.db"),
         Text("Wskazany plik kopii jest bieżącym plikiem bazy danych.")},
    };
    for (const Case &c : cases) {
        result = TDbFileBackup::Restore(Params(), c.File, QString(), {});
        EXPECT_FALSE(result.Success) << c.File.toStdString();
        // Some messages end with details of the fault, so the table gives only how they begin.
        EXPECT_TRUE(result.Message.startsWith(c.Message)) << result.Message.toStdString();
        // Each of these sources is refused before a safety archive is reported, so there is
        // nothing to point the user to.
        EXPECT_TRUE(result.SafetyBackupFile.isEmpty()) << c.File.toStdString();
        EXPECT_EQ(Digest(FDatabase), digest) << c.File.toStdString();
        EXPECT_EQ(FolderEntries(Folder()),
                  (QStringList{QStringLiteral("Kolvarina.db"), QStringLiteral("Kopie")}))
            << c.File.toStdString();
    }

    TDbConnectionParams params = Params();
    params.Provider = QStringLiteral("SQL Server");
    EXPECT_EQ(
        TDbFileBackup::Restore(params, plain, QString(), {}).Message,
        Text("Odtworzenie pliku bazy: obsługiwane tylko dla bazy SQLite (wybrano: SQL Server)."));
    params = Params();
    // A blank path is treated as no path at all.
    params.Database = QStringLiteral(" ");
    EXPECT_EQ(TDbFileBackup::Restore(params, plain, QString(), {}).Message,
              Text("Nie podano pliku bazy danych do odtworzenia."));
}

// The clock stands still here, so both restores ask for a safety archive with the same second in
// its name. The second must take a new name and not overwrite the first.
TEST_F(FileBackup, NeverReplacesTheOnlyCopyOfTheDataFromBeforeARestore)
{
    MakeDatabase(FDatabase, 1, 3);
    const QString archive = FFolder.FilePath(QStringLiteral("k.zip"));
    QString error;
    ASSERT_TRUE(TDbFileBackup::Backup(Params(), archive, error));
    const QString folder = FFolder.FilePath(QStringLiteral("Bezpieczne"));
    const TDbRestoreResult first = TDbFileBackup::Restore(Params(), archive, folder, {});
    ASSERT_TRUE(first.Success) << first.Message.toStdString();
    // Adds rows 4 to 6 to the 3 just restored, so the second safety archive holds 6 rows and
    // cannot be mistaken for the first.
    MakeDatabase(FDatabase, 4, 3);
    const QByteArray firstSafety = Digest(first.SafetyBackupFile);
    const TDbRestoreResult second = TDbFileBackup::Restore(Params(), archive, folder, {});
    ASSERT_TRUE(second.Success) << second.Message.toStdString();
    EXPECT_EQ(QFileInfo(first.SafetyBackupFile).fileName(),
              QStringLiteral("Kolvarina_20261214_175608_przed_odtworzeniem.zip"));
    EXPECT_EQ(QFileInfo(second.SafetyBackupFile).fileName(),
              QStringLiteral("Kolvarina_20261214_175608_przed_odtworzeniem_2.zip"));
    EXPECT_EQ(Digest(first.SafetyBackupFile), firstSafety);
    ASSERT_TRUE(TDbFileBackup::ExtractDatabase(second.SafetyBackupFile, FDatabase,
                                               FFolder.FilePath(QStringLiteral("x.db")), error));
    EXPECT_EQ(Rows(FFolder.FilePath(QStringLiteral("x.db"))).size(), 6);
    // The name ending in _2 is recognised as a backup of this database too, so both are listed.
    EXPECT_EQ(TDbFileBackup::GetBackupHistory(folder, FDatabase).size(), 2);
}

TEST_F(FileBackup, TheSafetyArchiveKeepsWhatACrashLeftInTheLog)
{
    MakeDatabase(FDatabase, 1, 2);
    const QString archive = FFolder.FilePath(QStringLiteral("k.zip"));
    QString error;
    ASSERT_TRUE(TDbFileBackup::Backup(Params(), archive, error));
    // A program wrote in write-ahead mode and died before the log was checkpointed: copies of
    // the file and its log as they were are what it leaves.
    const QString crashed = FFolder.FilePath(QStringLiteral("crash/Kolvarina.db"));
    QDir().mkpath(QFileInfo(crashed).path());
    {
        sqlite3 *handle = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(FDatabase).constData(), &handle), SQLITE_OK);
        // The insert below also updates the index on nazwa, which sorts by the Polish collation; a
        // bare SQLite handle does not know it until it is registered.
        TSqlitePolish::RegisterCollations(handle);
        sqlite3_exec(handle, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        // Turns off the automatic checkpoint, so the new row stays in the log and does not reach
        // the main file.
        sqlite3_exec(handle, "PRAGMA wal_autocheckpoint=0", nullptr, nullptr, nullptr);
        sqlite3_exec(handle, "INSERT INTO wpis VALUES (100, 'z logu', 1)", nullptr, nullptr,
                     nullptr);
        ASSERT_TRUE(QFileInfo::exists(FDatabase + QStringLiteral("-wal")));
        // Both files are copied while the handle is open. Closing the last connection would write
        // the log into the database and delete it, and the crash could no longer be imitated.
        ASSERT_TRUE(QFile::copy(FDatabase, crashed));
        ASSERT_TRUE(
            QFile::copy(FDatabase + QStringLiteral("-wal"), crashed + QStringLiteral("-wal")));
        sqlite3_close(handle);
    }
    const TDbRestoreResult result =
        TDbFileBackup::Restore(SqliteParams(crashed), archive, QString(), {});
    ASSERT_TRUE(result.Success) << result.Message.toStdString();
    // The log is gone as well. If it stayed, it would lie beside a database it does not belong to.
    EXPECT_EQ(FolderEntries(QFileInfo(crashed).path()),
              (QStringList{QStringLiteral("Kolvarina.db"), QStringLiteral("Kopie")}));
    // The restored archive was made before the insert and has 2 rows; the safety archive below has
    // 3, with the one from the log.
    EXPECT_EQ(Rows(crashed).size(), 2);
    // The database entry alone brings back the row that was only in the log.
    const QString unpacked = FFolder.FilePath(QStringLiteral("przed.db"));
    ASSERT_TRUE(TDbFileBackup::ExtractDatabase(result.SafetyBackupFile, crashed, unpacked, error));
    EXPECT_EQ(Rows(unpacked).size(), 3);
}

// The worker is stopped at four points of a backup. Up to the last one the old archive must still
// be there unchanged; after it, the new one must be complete.
TEST_F(FileBackup, AProcessKilledDuringABackupLeavesTheOlderArchiveOrAWholeNewOne)
{
    MakeDatabase(FDatabase, 1, 50);
    const QString archive = ZipBackupFileName(Kopie(), FDatabase, BackupTime);
    QString error;
    ASSERT_TRUE(TDbFileBackup::Backup(Params(), archive, error));
    const QByteArray older = Digest(archive);
    MakeDatabase(FDatabase, 51, 50);
    const QByteArray database = Digest(FDatabase);
    for (const char *step : {"image", "written", "verified", "archive"}) {
        TBackupWorker worker({QStringLiteral("backup"), FDatabase, archive, Text(step)});
        ASSERT_TRUE(worker.WaitForEnd()) << step;
        // CrashExit shows that the worker really died at the step and did not run on to a normal
        // end.
        EXPECT_EQ(worker.Process().exitStatus(), QProcess::CrashExit) << step;
        EXPECT_EQ(Digest(FDatabase), database) << step;
        const QString unpacked = FFolder.FilePath(QStringLiteral("k.db"));
        // Removes the database unpacked in the previous round, so each round reads what it
        // extracted itself.
        QFile::remove(unpacked);
        ASSERT_TRUE(TDbFileBackup::ExtractDatabase(archive, FDatabase, unpacked, error)) << step;
        const int rows = static_cast<int>(Rows(unpacked).size());
        // Only at "archive" has the new file taken over the name, with 50 + 50 rows; at the
        // earlier steps the name still leads to the old one with 50.
        EXPECT_EQ(rows, Text(step) == QLatin1String("archive") ? 100 : 50) << step;
        if (Text(step) != QLatin1String("archive")) {
            EXPECT_EQ(Digest(archive), older) << step;
        }
        // The remains of the killed run lie in the same folder but must not be listed as a backup.
        EXPECT_EQ(TDbFileBackup::GetBackupHistory(Kopie(), FDatabase).size(), 1) << step;
    }
    // The next backup clears what the dead ones left.
    ASSERT_TRUE(TDbFileBackup::Backup(Params(), archive, error)) << error.toStdString();
    EXPECT_EQ(FolderEntries(Kopie()), QStringList{QFileInfo(archive).fileName()});
}

TEST_F(FileBackup, AProcessKilledDuringARestoreLeavesTheOldOrTheNewDatabaseWhole)
{
    const QString source = FFolder.FilePath(QStringLiteral("Zrodlo/Kolvarina.db"));
    QDir().mkpath(QFileInfo(source).path());
    // Ids from 1000 up cannot be confused with the 1 to 30 of the database being replaced, so the
    // rows tell which of the two is in place.
    MakeDatabase(source, 1000, 40);
    const QStringList restoredRows = Rows(source);
    const QString archive = FFolder.FilePath(QStringLiteral("nowa.zip"));
    QString error;
    ASSERT_TRUE(TDbFileBackup::Backup(SqliteParams(source), archive, error));
    const QByteArray archiveDigest = Digest(archive);

    for (const char *step : {"extracted", "checked", "packing", "written", "verified", "safety",
                             "companions", "swapped"}) {
        // Each round starts from the same state: a new database of 30 rows and one older archive,
        // with nothing from the round before.
        QFile::remove(FDatabase);
        QDir(Kopie()).removeRecursively();
        MakeDatabase(FDatabase, 1, 30);
        const QStringList oldRows = Rows(FDatabase);
        // Named after the day before, so that neither the killed restore nor the next one has a
        // reason to write to this name.
        const QString older = ZipBackupFileName(Kopie(), FDatabase, BackupTime.addDays(-1));
        ASSERT_TRUE(TDbFileBackup::Backup(Params(), older, error));
        const QByteArray olderDigest = Digest(older);

        TBackupWorker worker({QStringLiteral("restore"), FDatabase, archive, Text(step)});
        ASSERT_TRUE(worker.WaitForEnd()) << step;
        EXPECT_EQ(worker.Process().exitStatus(), QProcess::CrashExit) << step;
        EXPECT_EQ(QuickCheckOf(FDatabase), QString()) << step;
        const QStringList rows = Rows(FDatabase);
        // A mixture of old and new rows is not allowed at any step.
        EXPECT_TRUE(rows == oldRows || rows == restoredRows) << step;
        // The old database stays in place through all the steps up to "companions"; only after
        // "swapped" is the new one there.
        EXPECT_EQ(rows == restoredRows, Text(step) == QLatin1String("swapped")) << step;
        EXPECT_EQ(Digest(older), olderDigest) << step;
        EXPECT_EQ(Digest(archive), archiveDigest) << step;
        // What it left holds the data and is private.
        const QStringList left = FolderEntries(Folder()) + FolderEntries(Kopie());
        for (const QString &name : left) {
            // The listing has names without folders. Those that begin with "Kolvarina.db" lie
            // beside the database; archives begin with "Kolvarina_" and lie in Kopie.
            const QString file =
                (name.startsWith(QStringLiteral("Kolvarina.db")) ? Folder() : Kopie())
                + QLatin1Char('/') + name;
            // These endings mark the unpacked database and the half-written archive. Both contain
            // the user's data, so they must be closed to others even when no one is left to remove
            // them.
            if (name.endsWith(QStringLiteral(".odtwarzana"))
                || name.contains(QStringLiteral(".zapisywany"))) {
                EXPECT_EQ(FactsOf(file).Mode, 0600u) << step << " " << name.toStdString();
            }
        }

        // The next restore takes what the dead one left away and goes through.
        const TDbRestoreResult result = TDbFileBackup::Restore(Params(), archive, QString(), {});
        ASSERT_TRUE(result.Success) << step << ": " << result.Message.toStdString();
        EXPECT_EQ(Rows(FDatabase), restoredRows) << step;
        EXPECT_EQ(FolderEntries(Folder()),
                  (QStringList{QStringLiteral("Kolvarina.db"), QStringLiteral("Kopie")}))
            << step;
        for (const QString &name : FolderEntries(Kopie())) {
            EXPECT_FALSE(name.contains(QStringLiteral(".zapisywany")))
                << step << " " << name.toStdString();
        }
    }
}

// Archives written byte by byte, each wrong in one way: a restore takes only a whole database
// of this program and says what is wrong with anything else, before anything is swapped and
// without unpacking more than the entry declares.
TEST_F(FileBackup, RestoresOnlyAWholeDatabaseOfThisProgram)
{
    MakeDatabase(FDatabase, 1, 3);
    const QByteArray digest = Digest(FDatabase);
    const QString source = FFolder.FilePath(QStringLiteral("Zrodlo/Kolvarina.db"));
    QDir().mkpath(QFileInfo(source).path());
    MakeDatabase(source, 1, 300);
    const QByteArray data = FileBytes(source);
    const quint64 size = quint64(data.size());
    // One changed digit of a description: every page stays sound.
    QByteArray changed = data;
    // The search is done in UTF-8 bytes, the way SQLite stores the text in this file. If the text
    // were not found, the index would be -1 and the line that changes the byte would write outside
    // its place.
    const qsizetype at = changed.indexOf(Text("żółć 142").toUtf8());
    ASSERT_GT(at, 0);
    // Turns the last digit of "142" into 7. The length stays the same, so the checksum is what
    // gives the change away.
    changed[at + Text("żółć 142").toUtf8().size() - 1] = '7';
    const QByteArray deflated = RawDeflate(data);
    // More than it declares: a database followed by many zeros, packed small.
    const QByteArray longer = data + QByteArray(32 * 1024 * 1024, '\0');

    const QString other = FFolder.FilePath(QStringLiteral("inna.db"));
    {
        // A sound SQLite database made without the program's mark or tables.
        sqlite3 *handle = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(other).constData(), &handle), SQLITE_OK);
        sqlite3_exec(handle, "CREATE TABLE konto (nazwa TEXT); INSERT INTO konto VALUES ('x')",
                     nullptr, nullptr, nullptr);
        sqlite3_close(handle);
    }
    const QString foreignModule = FFolder.FilePath(QStringLiteral("obca.db"));
    MakeDatabase(foreignModule, 1, 3);
    {
        const auto connection = TDbConnectionFactory::NewConnection(SqliteParams(foreignModule));
        // This one does carry the program's mark and tables. The added row names another module,
        // and that alone has to be enough for a refusal.
        connection->Exec(QStringLiteral("INSERT INTO wersja_bazy VALUES ('KsiegaInna', 1)"));
    }
    const QByteArray name("Kolvarina.db");
    const QString damaged = Text("Archiwum kopii jest uszkodzone - odtworzenie przerwane: ");
    const QString foreign =
        Text("Plik kopii zawiera bazę danych innego programu - odtworzenie przerwane.");
    struct TCase
    {
        const char *What;
        QByteArray Zip;
        QString Message;
    };
    // Each entry gives a name, packed bytes, a checksum and a declared size, which HandMadeZip is
    // handed as they are, even where they contradict each other. The fourth case declares 8192
    // bytes but unpacks to over 32 MiB, and its checksum fits the first 8192, so only the surplus
    // betrays it. The size of 1 << 50 bytes is a pebibyte, more than the disk has free, and has to
    // be refused on the declaration alone.
    const TCase cases[] = {
        {"one changed byte, the original CRC",
         HandMadeZip({{name, RawDeflate(changed), Crc(data), size}}),
         damaged + Text("suma kontrolna kopii w archiwum się nie zgadza")},
        {"deflate stream cut short",
         HandMadeZip({{name, deflated.left(deflated.size() / 2), Crc(data), size}}), damaged},
        {"declared size beyond the data", HandMadeZip({{name, deflated, Crc(data), size + 65536}}),
         damaged},
        {"more data than declared",
         HandMadeZip({{name, RawDeflate(longer), Crc(data.left(8192)), 8192}}), damaged},
        {"damaged deflate stream",
         HandMadeZip({{name, QByteArray(4096, char(0xFF)), Crc(data), size}}), damaged},
        {"a damaged entry beside a text",
         HandMadeZip({{"opis.txt", RawDeflate("opis kopii"), Crc("opis kopii"), 10},
                      {name, QByteArray(4096, char(0xFF)), Crc(data), size}}),
         damaged},
        {"larger than the free disk", HandMadeZip({{name, deflated, Crc(data), quint64(1) << 50}}),
         Text("Baza z kopii zajmuje ")},
        {"another program's database",
         HandMadeZip({{name, RawDeflate(FileBytes(other)), Crc(FileBytes(other)),
                       quint64(FileBytes(other).size())}}),
         foreign},
        {"a module of another program",
         HandMadeZip({{name, RawDeflate(FileBytes(foreignModule)), Crc(FileBytes(foreignModule)),
                       quint64(FileBytes(foreignModule).size())}}),
         foreign},
    };
    const QString archive = FFolder.FilePath(QStringLiteral("kopia.zip"));
    for (const TCase &c : cases) {
        WriteFile(archive, c.Zip);
        // Taken after the archive is written, so the test's own output is not counted.
        const qint64 written = ProcessIo("wchar");
        const TDbRestoreResult result = TDbFileBackup::Restore(Params(), archive, QString(), {});
        // Unpacking the long entry to its end would write over 32 MiB; staying under 4 MiB shows
        // that the restore stopped at the declared size.
        EXPECT_LT(ProcessIo("wchar") - written, 4 * 1024 * 1024) << c.What;
        EXPECT_FALSE(result.Success) << c.What;
        EXPECT_TRUE(result.Message.startsWith(c.Message))
            << c.What << ": " << result.Message.toStdString();
        EXPECT_EQ(Digest(FDatabase), digest) << c.What;
        // Not even the Kopie folder has appeared, so the refusal came before the safety archive
        // was begun.
        EXPECT_EQ(FolderEntries(Folder()), QStringList{QStringLiteral("Kolvarina.db")}) << c.What;
    }

    // The same bytes whole: taken.
    WriteFile(archive, HandMadeZip({{name, deflated, Crc(data), size}}));
    const TDbRestoreResult result = TDbFileBackup::Restore(Params(), archive, QString(), {});
    ASSERT_TRUE(result.Success) << result.Message.toStdString();
    EXPECT_EQ(Rows(FDatabase), Rows(source));
}

// Every candidate entry is looked at in one opening of the archive: reopening it for each
// reads its whole directory again, as many times as it has entries.
TEST_F(FileBackup, ReadsAnArchiveOfManyEntriesOnce)
{
    const QString source = FFolder.FilePath(QStringLiteral("Zrodlo/baza.db"));
    QDir().mkpath(QFileInfo(source).path());
    MakeDatabase(source, 1, 5);
    QList<QPair<QString, QByteArray>> entries;
    for (int i = 0; i < 3000; ++i)
        entries.append({QStringLiteral("notatki/plik%1.txt").arg(i), QByteArray("x")});
    // The database is the last of 3001 entries, so a search from the front passes all the others
    // before it finds it.
    entries.append({QStringLiteral("dane/baza.db"), FileBytes(source)});
    const QString archive = FFolder.FilePath(QStringLiteral("wiele.zip"));
    MakeArchive(archive, entries);

    const qint64 before = ProcessIo("rchar");
    const TDbRestoreResult result = TDbFileBackup::Restore(Params(), archive, QString(), {});
    const qint64 read = ProcessIo("rchar") - before;
    ASSERT_TRUE(result.Success) << result.Message.toStdString();
    EXPECT_EQ(Rows(FDatabase).size(), 5);
    // A ZIP directory takes 46 bytes plus the name for each entry, here about 200 KB in all.
    // Reading it again for each of 3000 entries would come to some 600 MB, far above this limit,
    // while a few passes stay well below it.
    EXPECT_LT(read, 20 * QFileInfo(archive).size() + 10 * 1024 * 1024);
}

// Runs of backups killed at their steps, each under the name of its own second: what they
// left was private from its first byte, and the next backup of the same database removes it,
// but neither another database's files nor those of a run still in progress.
TEST_F(FileBackup, TheNextBackupRemovesWhatKilledRunsLeft)
{
    MakeDatabase(FDatabase, 1, 50);
    QDir().mkpath(Kopie());
    int second = 0;
    for (const char *step : {"image", "packing", "written", "verified"}) {
        // The seconds go up from 17:56:09, so each run has a different archive name. The remains
        // must therefore be found by database and not by the exact name.
        const QString archive = ZipBackupFileName(Kopie(), FDatabase, BackupTime.addSecs(++second));
        TBackupWorker worker({QStringLiteral("backup"), FDatabase, archive, Text(step)});
        ASSERT_TRUE(worker.WaitForEnd()) << step;
        EXPECT_EQ(worker.Process().exitStatus(), QProcess::CrashExit) << step;
        // What the run left, private from its first byte; the run before it left nothing.
        const QStringList left = FolderEntries(Kopie());
        const QString name = QFileInfo(archive).fileName();
        // At "image" only the unpacked copy of the database exists; from "packing" on, the
        // unfinished archive lies beside it.
        const QStringList expected =
            Text(step) == QLatin1String("image")
                ? QStringList{name + QStringLiteral(".tmp")}
                : QStringList{name + QStringLiteral(".tmp"), name + QStringLiteral(".zapisywany")};
        // An exact match also proves the clearing: files of the run before would show up here as
        // extra names.
        EXPECT_EQ(left, expected) << step;
        for (const QString &file : left)
            EXPECT_EQ(FactsOf(Kopie() + QLatin1Char('/') + file).Mode, 0600u) << file.toStdString();
    }

    const QString otherDatabase = Kopie() + QStringLiteral("/Inna_20261214_175608.zip.tmp");
    WriteFile(otherDatabase, "obraz innej bazy");
    // An unfinished archive from an earlier hour, with extra characters after the usual ending; it
    // has to be recognised and removed too.
    const QString olderTemporary =
        Kopie() + QStringLiteral("/Kolvarina_20261214_170000.zip.zapisywany.Ab12Cd");
    WriteFile(olderTemporary, "PK");
    const QString running = ZipBackupFileName(Kopie(), FDatabase, BackupTime.addSecs(100));
    // This worker stops at the step but stays alive, so its files are still in use.
    TBackupWorker worker(
        {QStringLiteral("backup"), FDatabase, running, QStringLiteral("pause:written")});
    // Waits until the worker has reached the step, so that its two files are there when the next
    // backup clears the folder.
    ASSERT_EQ(worker.ReadLine(), QStringLiteral("PAUSED"));

    const QString archive = ZipBackupFileName(Kopie(), FDatabase, BackupTime.addSecs(200));
    QString error;
    ASSERT_TRUE(TDbFileBackup::Backup(Params(), archive, error)) << error.toStdString();
    const QStringList kept = {QFileInfo(otherDatabase).fileName(),
                              QFileInfo(running).fileName() + QStringLiteral(".tmp"),
                              QFileInfo(running).fileName() + QStringLiteral(".zapisywany"),
                              QFileInfo(archive).fileName()};
    QStringList expected = kept;
    // FolderEntries lists by name, so the expected names have to be in that order as well.
    expected.sort();
    EXPECT_EQ(FolderEntries(Kopie()), expected);

    // With the worker dead, the same two files no longer belong to a run in progress, and the next
    // backup takes them away. The file of the other database still stays.
    worker.KillHard();
    ASSERT_TRUE(TDbFileBackup::Backup(Params(), archive, error)) << error.toStdString();
    EXPECT_EQ(FolderEntries(Kopie()),
              (QStringList{QFileInfo(otherDatabase).fileName(), QFileInfo(archive).fileName()}));
}

// The restored database keeps the mode and group of the file it replaces; archives follow the
// folder: in a folder that hands its group on, the program's users of that group share them,
// elsewhere the owner alone has them.
TEST_F(FileBackup, FilesTakeTheModeTheirContentDeserves)
{
    MakeDatabase(FDatabase, 1, 5);
    // An owner of -1 leaves the owner as it is and changes only the group. Giving a file to group
    // 100 needs root or membership of that group, otherwise the test ends here.
    ASSERT_EQ(::chown(QFile::encodeName(FDatabase).constData(), uid_t(-1), 100), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(FDatabase).constData(), 0640), 0);
    const QString archive = ZipBackupFileName(Kopie(), FDatabase, BackupTime);
    QString error;
    ASSERT_TRUE(TDbFileBackup::Backup(Params(), archive, error)) << error.toStdString();
    // The archive does not copy the 0640 of the database; in a private folder it is the owner's
    // alone.
    EXPECT_EQ(FactsOf(archive).Mode, 0600u);
    EXPECT_EQ(FactsOf(archive).Group, unsigned(getegid()));

    const QString shared = FFolder.FilePath(QStringLiteral("Wspolne"));
    ASSERT_TRUE(QDir().mkpath(shared));
    ASSERT_EQ(::chown(QFile::encodeName(shared).constData(), uid_t(-1), 100), 0);
    // The leading 2 is the set-group-ID bit: new files in such a folder take the folder's group.
    // With 770 that group may also write there, so archives become 0660.
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 02770), 0);
    const QString sharedArchive = ZipBackupFileName(shared, FDatabase, BackupTime);
    ASSERT_TRUE(TDbFileBackup::Backup(Params(), sharedArchive, error)) << error.toStdString();
    EXPECT_EQ(FactsOf(sharedArchive).Mode, 0660u);
    EXPECT_EQ(FactsOf(sharedArchive).Group, 100u);
    // A folder whose group may not write in it shares nothing with that group.
    const QString readOnlyGroup = FFolder.FilePath(QStringLiteral("Odczyt"));
    ASSERT_TRUE(QDir().mkpath(readOnlyGroup));
    ASSERT_EQ(::chown(QFile::encodeName(readOnlyGroup).constData(), uid_t(-1), 100), 0);
    // Here the set-group-ID bit is present, but 750 gives the group no right to write, so the bit
    // alone does not make the archive shared.
    ASSERT_EQ(::chmod(QFile::encodeName(readOnlyGroup).constData(), 02750), 0);
    const QString ownArchive = ZipBackupFileName(readOnlyGroup, FDatabase, BackupTime);
    ASSERT_TRUE(TDbFileBackup::Backup(Params(), ownArchive, error)) << error.toStdString();
    EXPECT_EQ(FactsOf(ownArchive).Mode, 0600u);

    // Database and safety archive follow different rules in one call: the first keeps its own 0640
    // and group 100, the second takes 0660 from the shared folder.
    TDbRestoreResult result = TDbFileBackup::Restore(Params(), archive, shared, {});
    ASSERT_TRUE(result.Success) << result.Message.toStdString();
    EXPECT_EQ(FactsOf(FDatabase).Mode, 0640u);
    EXPECT_EQ(FactsOf(FDatabase).Group, 100u);
    EXPECT_EQ(FactsOf(result.SafetyBackupFile).Mode, 0660u);
    EXPECT_EQ(FactsOf(result.SafetyBackupFile).Group, 100u);

    ASSERT_EQ(::chmod(QFile::encodeName(FDatabase).constData(), 0600), 0);
    // The source is the shared archive with mode 0660, yet the database keeps its 0600: the mode
    // comes from the file being replaced and not from the copy.
    result = TDbFileBackup::Restore(Params(), sharedArchive, QString(), {});
    ASSERT_TRUE(result.Success) << result.Message.toStdString();
    EXPECT_EQ(FactsOf(FDatabase).Mode, 0600u);
    EXPECT_EQ(FactsOf(result.SafetyBackupFile).Mode, 0600u);

    // A new database in the shared folder is the group's too.
    const QString fresh = shared + QStringLiteral("/Kolvarina.db");
    // There is no earlier file to take the mode from, so the folder decides, as it does for
    // archives.
    result = TDbFileBackup::Restore(SqliteParams(fresh), archive, QString(), {});
    ASSERT_TRUE(result.Success) << result.Message.toStdString();
    EXPECT_EQ(FactsOf(fresh).Mode, 0660u);
    EXPECT_EQ(FactsOf(fresh).Group, 100u);
}

// Another account of the computer, which may not read the archive, is told so.
TEST_F(FileBackup, AnArchiveTheAccountMayNotReadIsNamedSo)
{
    MakeDatabase(FDatabase, 1, 5);
    const QString archive = ZipBackupFileName(Kopie(), FDatabase, BackupTime);
    QString error;
    ASSERT_TRUE(TDbFileBackup::Backup(Params(), archive, error)) << error.toStdString();
    // The folders are opened to everyone, so the other account can reach the archive and only the
    // file's own mode of 0600 stops it. With closed folders the failure could have a different
    // cause.
    for (const QString &folder : {FFolder.Path(), Folder(), Kopie()})
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    qputenv("KOLVARINA_WORKER_UID", "65534");
    // Worker processes inherit the environment, so the variable is set before the start, and the
    // guard removes it however the test ends. Later workers would otherwise run under the other
    // account too.
    const auto unset = qScopeGuard([] { qunsetenv("KOLVARINA_WORKER_UID"); });
    EXPECT_EQ(RunBackupWorker({QStringLiteral("restore"), FDatabase, archive, QStringLiteral("-")}),
              Text("DONE Nie masz uprawnień do odczytu pliku kopii %1.").arg(archive));
}
