/*
 * Tests the record that lets a SQLite file known to be sound be opened without repeating its
 * integrity check. An open with a matching record skips the check; a clean close after a sound
 * session writes the record anew, and while a session is open there is none. The tests build a
 * recorded file, change it or end a session badly, and then read the static counters of checks run
 * and skipped around the next open. Because those counters grow through the whole program, each
 * test compares them with values taken just before.
 */
#include "BackupWorker.h"
#include "support/FileRights.h"
#include "support/database/TestDatabase.h"

#include <database/uDbConnectionFactory.h>
#include <database/uDbSoundRecord.h>

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

namespace {

// A file that cannot be opened gives the same empty result as an empty one, so a missing record
// simply counts as no record.
QByteArray FileBytes(const QString &AFileName)
{
    QFile file(AFileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct stat StatOf(const QString &AFileName)
{
    struct stat state = {};
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a function
    // that returns one. On failure the zeroed structure goes back.
    EXPECT_EQ(::stat(QFile::encodeName(AFileName).constData(), &state), 0);
    return state;
}

// Gives the file the access and modification times of AState again; its inode's change time
// stays as the kernel set it.
void RestoreTimes(const QString &AFileName, const struct stat &AState)
{
    // The call expects the access time first and the modification time second.
    const timespec times[] = {AState.st_atim, AState.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(AFileName).constData(), times, 0), 0);
}

bool SameTimes(const timespec &AOne, const timespec &ATwo)
{
    // Compares down to the nanosecond, as two writes may fall within one second.
    return AOne.tv_sec == ATwo.tv_sec && AOne.tv_nsec == ATwo.tv_nsec;
}

TDbOpenOptions CheckedBeforeItReturns()
{
    // With the default options the check has finished when the open returns; the tests set this
    // against the background and the deferred kind.
    return TDbOpenOptions();
}

// A file of 400 rows in a data folder of its own, opened once with its whole check and
// closed, so that it holds the record of a sound file cleanly closed.
struct TRecordedFile
{
    TTestSqliteDatabase Database;
    QString File;
    QString Record;

    // ABeforeClose runs on the checked connection before it closes.
    explicit TRecordedFile(const std::function<void(TDbConnection &)> &ABeforeClose = {})
    {
        FillFourHundredRows(Database.Connection(), QStringLiteral("wpis"));
        // The connection that filled the table has to be gone first, so that the one below is
        // alone with the file when it closes.
        Database.Database().Disconnect();
        File = Database.FileName();
        Record = TDbSoundRecord::RecordFile(File);
        TDbConnection c;
        // This open runs the check, and the close at the end writes the record; both are needed
        // for what the tests start from.
        TDbConnectionFactory::Open(c, SqliteParams(File), CheckedBeforeItReturns());
        if (ABeforeClose)
            ABeforeClose(c);
        c.Close();
    }

    // What the open of the damaged file answers, as the open names it.
    QString Refusal() const
    {
        return QStringLiteral(
                   "Nie można otworzyć bazy danych %1: plik jest uszkodzony albo nie jest bazą danych programu - program go nie zmienia. Odtwórz bazę z kopii zapasowej albo wybierz inne połączenie.")
            .arg(File);
    }

    // Where the first page of the table's tree lies; a byte changed there breaks every read
    // of the table and the check finds it.
    qint64 TableRootOffset()
    {
        // Opens and closes the file itself, so it must be called before the file is damaged and
        // before its times are noted.
        TDbConnection c;
        TDbConnectionFactory::Open(c, SqliteParams(File), Deferred());
        const qint64 page = c.Value(QStringLiteral("PRAGMA page_size")).toLongLong();
        const qint64 root =
            c.Value(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = 'wpis'"))
                .toLongLong();
        c.Close();
        // SQLite numbers its pages from 1: with pages of 4096 bytes, a root on page 3 starts at
        // byte 8192.
        return (root - 1) * page;
    }
};

// Overwrites the byte at AOffset in place, as a disk or a tool may change a file.
void ChangeByte(const QString &AFileName, qint64 AOffset)
{
    QFile file(AFileName);
    // Opening for reading and writing keeps the content; opening for writing alone would empty the
    // file first.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek(AOffset));
    ASSERT_EQ(file.write(QByteArray(1, '\x5a')), 1);
}

// A record of a file's state, not the mark of damage or nothing.
bool HasRecord(const TRecordedFile &AFile)
{
    // The first line tells a record of a sound file from other content, so a file that merely
    // exists is not enough.
    return FileBytes(AFile.Record).startsWith("1\n");
}

int Rows(TDbConnection &AConnection)
{
    return AConnection.Value(QStringLiteral("SELECT COUNT(*) FROM wpis")).toInt();
}

} // namespace

TEST(SoundRecord, ASoundFileClosedCleanlyIsNotCheckedAgainAtItsNextOpen)
{
    // One file serves all three ways of opening, so each pass also relies on the record written by
    // the close of the pass before.
    TRecordedFile file;
    ASSERT_TRUE(QFileInfo::exists(file.Record));
    // The record is readable and writable by its owner alone.
    EXPECT_EQ(FileRights(file.Record).Mode, 0600u);
    const struct
    {
        const char *Name;
        TDbOpenOptions Options;
    } opens[] = {
        {"checked before the open returns", CheckedBeforeItReturns()},
        {"checked in the background", InBackground()},
        {"as the start opens it", Deferred()},
    };
    for (const auto &open : opens) {
        SCOPED_TRACE(open.Name);
        const int runs = TDbIntegrityCheck::Runs();
        const int skips = TDbIntegrityCheck::Skips();
        TDbConnection c;
        TDbConnectionFactory::Open(c, SqliteParams(file.File), open.Options);
        // Even the background and deferred kinds have nothing left to wait for, and the wait below
        // returns at once with no error.
        EXPECT_FALSE(c.Session().FileCheckPending());
        EXPECT_NO_THROW(c.Session().AwaitFileCheck());
        EXPECT_EQ(Rows(c), 400);
        // The session's own writes change the file; the clean close records it again.
        EXPECT_EQ(c.Exec(QStringLiteral("UPDATE wpis SET opis = 'b' WHERE id = 1")), 1);
        c.Close();
        EXPECT_EQ(TDbIntegrityCheck::Runs(), runs);
        // The open skipped one check, and neither the write nor the close started one.
        EXPECT_EQ(TDbIntegrityCheck::Skips(), skips + 1);
        EXPECT_TRUE(QFileInfo::exists(file.Record));
    }
    // A last open shows that the writes made without a check did reach the file.
    TDbConnection c;
    TDbConnectionFactory::Open(c, SqliteParams(file.File), CheckedBeforeItReturns());
    EXPECT_EQ(c.Value(QStringLiteral("SELECT opis FROM wpis WHERE id = 1")).toString(),
              QStringLiteral("b"));
}

TEST(SoundRecord, AnythingThatMayHaveChangedTheFileSinceBringsItsCheckBack)
{
    // BeforeClose runs while the recorded session is still open, Change after it has ended.
    // Damaged says whether the repeated check has to refuse the file; in the other cases the file
    // is sound and just no longer matches its record.
    const struct
    {
        const char *Name;
        std::function<void(TDbConnection &)> BeforeClose;
        std::function<void(TRecordedFile &)> Change;
        bool Damaged;
    } cases[] = {
        {"a byte changed in place, its times restored",
         {},
         [](TRecordedFile &AFile) {
             // Taken before the times are noted: finding the offset opens the file and closes it
             // cleanly, which may write the record again.
             const qint64 offset = AFile.TableRootOffset();
             const struct stat before = StatOf(AFile.File);
             ChangeByte(AFile.File, offset);
             RestoreTimes(AFile.File, before);
             const struct stat after = StatOf(AFile.File);
             // Size and modification time are as before, so neither can give the change away; the
             // inode's change time still can.
             ASSERT_TRUE(SameTimes(after.st_mtim, before.st_mtim));
             ASSERT_EQ(after.st_size, before.st_size);
         },
         true},
        {"replaced by a copy with the same times",
         {},
         [](TRecordedFile &AFile) {
             const struct stat before = StatOf(AFile.File);
             const QString copy = AFile.File + QStringLiteral(".kopia");
             ASSERT_TRUE(QFile::copy(AFile.File, copy));
             RestoreTimes(copy, before);
             // The rename puts the copy in the old place as another inode. Its content is the
             // same, so the check runs again and passes.
             ASSERT_EQ(::rename(QFile::encodeName(copy).constData(),
                                QFile::encodeName(AFile.File).constData()),
                       0);
             ASSERT_TRUE(SameTimes(StatOf(AFile.File).st_mtim, before.st_mtim));
         },
         false},
        {"a write-ahead log left with content",
         [](TDbConnection &c) { c.Value(QStringLiteral("PRAGMA journal_mode = WAL")); },
         [](TRecordedFile &AFile) {
             // Another program's write that stays in the log: the file itself is not touched.
             const struct stat before = StatOf(AFile.File);
             sqlite3 *db = nullptr;
             ASSERT_EQ(sqlite3_open(QFile::encodeName(AFile.File).constData(), &db), SQLITE_OK);
             // Without this setting the last connection to close would move the log into the file
             // and delete it, and there would be nothing left to test.
             sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
             EXPECT_EQ(
                 sqlite3_exec(db, "DELETE FROM wpis WHERE id = 400", nullptr, nullptr, nullptr),
                 SQLITE_OK);
             sqlite3_close(db);
             ASSERT_GT(QFileInfo(AFile.File + QStringLiteral("-wal")).size(), 0);
             const struct stat after = StatOf(AFile.File);
             // Modification and change times are both untouched, so a look at the main file alone
             // would find nothing new.
             ASSERT_TRUE(SameTimes(after.st_mtim, before.st_mtim));
             ASSERT_TRUE(SameTimes(after.st_ctim, before.st_ctim));
         },
         false},
        {"a record cut short",
         {},
         [](TRecordedFile &AFile) {
             const QByteArray text = FileBytes(AFile.Record);
             QFile record(AFile.Record);
             ASSERT_TRUE(record.open(QIODevice::WriteOnly | QIODevice::Truncate));
             // Four bytes are missing at the end while the first line is intact, so the record has
             // to be judged by its whole content.
             record.write(text.left(text.size() - 4));
         },
         false},
        {"no record",
         {},
         [](TRecordedFile &AFile) { ASSERT_TRUE(QFile::remove(AFile.Record)); },
         false},
    };
    for (const auto &change : cases) {
        SCOPED_TRACE(change.Name);
        TRecordedFile file(change.BeforeClose);
        ASSERT_TRUE(QFileInfo::exists(file.Record));
        change.Change(file);
        // Read after the change, so that the later comparison shows what the program did to the
        // file and not what the test did.
        const QByteArray bytes = FileBytes(file.File);
        const int runs = TDbIntegrityCheck::Runs();
        const int skips = TDbIntegrityCheck::Skips();
        TDbConnection c;
        TDbConnectionFactory::Open(c, SqliteParams(file.File), Deferred());
        // The check counts as run as soon as the open returns, though its answer is still pending.
        EXPECT_EQ(TDbIntegrityCheck::Runs(), runs + 1);
        EXPECT_EQ(TDbIntegrityCheck::Skips(), skips);
        EXPECT_TRUE(c.Session().FileCheckPending());
        if (change.Damaged) {
            try {
                // The deferred open itself did not fail; the first write waits for the answer and
                // is refused.
                c.Exec(QStringLiteral("UPDATE wpis SET opis = 'c' WHERE id = 2"));
                ADD_FAILURE() << "not refused";
            } catch (const EDbDamagedFile &e) {
                EXPECT_EQ(e.Message(), file.Refusal());
            }
            c.Close();
            // Not one byte differs, so neither the open, the refused write nor the close touched
            // the damaged file.
            EXPECT_EQ(FileBytes(file.File), bytes);
            EXPECT_FALSE(HasRecord(file));
        } else {
            EXPECT_NO_THROW(c.Session().AwaitFileCheck());
            // The deletion left in the write-ahead log takes one row of the 400; the other sound
            // cases keep them all.
            EXPECT_GE(Rows(c), 399);
        }
    }
}

TEST(SoundRecord, ASessionThatDoesNotEndSoundlyLeavesNoRecord)
{
    // Each session gets a recorded file of its own and ends in a way that must not leave it marked
    // as sound.
    const struct
    {
        const char *Name;
        std::function<void(TRecordedFile &)> Session;
    } sessions[] = {
        {"another program killed while it has the file open",
         [](TRecordedFile &AFile) {
             // The worker's data folder is the test's: its record is the one the test sees.
             qputenv("KOLVARINA_WORKER_DATA",
                     QFile::encodeName(QFileInfo(AFile.Record).absolutePath()));
             // The worker inherits the environment when it starts, so the variable is set just
             // before and removed right after, and later processes do not get it.
             TBackupWorker worker({QStringLiteral("hold"), AFile.File});
             qunsetenv("KOLVARINA_WORKER_DATA");
             // The worker writes this line once it has the file open; going on earlier could kill
             // it before it had done so.
             ASSERT_EQ(worker.ReadLine(), QStringLiteral("HELD"));
             // The record is gone as soon as the file is open, which is why a killed program
             // leaves none: it has no chance to remove anything.
             EXPECT_FALSE(QFileInfo::exists(AFile.Record));
             worker.KillHard();
             ASSERT_EQ(worker.Process().state(), QProcess::NotRunning);
         }},
        {"closed before its check answered",
         [](TRecordedFile &AFile) {
             // With the record left in place the open would skip the check and there would be no
             // answer to close ahead of.
             ASSERT_TRUE(QFile::remove(AFile.Record));
             TDbConnection c;
             TDbConnectionFactory::Open(c, SqliteParams(AFile.File), Deferred());
             EXPECT_TRUE(c.Session().FileCheckPending());
             c.Close();
         }},
        {"damage refused by the check",
         [](TRecordedFile &AFile) {
             // The offset is worked out before the byte is written, so the connection that finds
             // it still meets a sound file.
             ChangeByte(AFile.File, AFile.TableRootOffset());
             TDbConnection c;
             TDbConnectionFactory::Open(c, SqliteParams(AFile.File), Deferred());
             EXPECT_THROW(c.Session().AwaitFileCheck(), EDbDamagedFile);
             c.Close();
         }},
        {"damage found by another program while this one had the file open",
         [](TRecordedFile &AFile) {
             const qint64 offset = AFile.TableRootOffset();
             TDbConnection c;
             TDbConnectionFactory::Open(c, SqliteParams(AFile.File), Deferred());
             // This connection trusted the record and runs no check, so it has no finding of its
             // own about the damage that follows.
             EXPECT_FALSE(c.Session().FileCheckPending());
             ChangeByte(AFile.File, offset);
             qputenv("KOLVARINA_WORKER_DATA",
                     QFile::encodeName(QFileInfo(AFile.Record).absolutePath()));
             TBackupWorker worker({QStringLiteral("hold"), AFile.File});
             qunsetenv("KOLVARINA_WORKER_DATA");
             // The worker finds no record while the file is open here, so it checks the file and
             // reports the damage. The close below must respect that finding and not write a
             // record over it.
             EXPECT_TRUE(worker.ReadLine().startsWith(QStringLiteral("ERROR")));
             // This connection itself read nothing of the damaged page.
             c.Close();
         }},
        {"damage met by a read of a file known sound",
         [](TRecordedFile &AFile) {
             const qint64 offset = AFile.TableRootOffset();
             TDbConnection c;
             TDbConnectionFactory::Open(c, SqliteParams(AFile.File), Deferred());
             EXPECT_FALSE(c.Session().FileCheckPending());
             ChangeByte(AFile.File, offset);
             // The changed byte lies on the table's first page, so the count has to read it. The
             // session remembers the error, and its clean-looking close leaves no record.
             EXPECT_THROW(Rows(c), EDbDamagedFile);
             c.Close();
         }},
    };
    for (const auto &session : sessions) {
        SCOPED_TRACE(session.Name);
        TRecordedFile file;
        ASSERT_TRUE(QFileInfo::exists(file.Record));
        session.Session(file);
        // Asks for a record of a sound file and not for any file at all, since a mark of damage
        // may stay in its place.
        EXPECT_FALSE(HasRecord(file));
        const int runs = TDbIntegrityCheck::Runs();
        TDbConnection c;
        TDbConnectionFactory::Open(c, SqliteParams(file.File), Deferred());
        // What counts in the end is that the next open checks the file again, whatever the session
        // left behind.
        EXPECT_EQ(TDbIntegrityCheck::Runs(), runs + 1);
    }
}
