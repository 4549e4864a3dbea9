/*
 * Tests how TLogger writes each entry to its file and, through an attached ILogDatabase, to the
 * dziennik table as well. The fixture attaches a TSqliteLog over a temporary database, and the
 * tests then compare the table, the file, the returned value and LastError. Rows logged on the
 * owner thread outside a transaction are written at once. Rows logged inside a transaction or on
 * another thread wait, until the outermost transaction ends, the owner thread processes events or
 * the sink is detached. A sink has to be detached before it is destroyed, which sets the order of
 * the closing steps in the tests.
 */
#include <framework/uAppDataDirectory.h>
#include <framework/uAppError.h>
#include <framework/uDateUtils.h>
#include <framework/uLogger.h>
#include <platform/uPlatform.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>

#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <support/TestSupport.h>
#include <thread>
#include <vector>

namespace {

// The UTF-8 byte order mark, three bytes that open the log file; its size is used to skip to the
// first stamp.
const QByteArray Bom("\xEF\xBB\xBF");

// A file that cannot be opened reads as empty, so a missing log shows up as a failed comparison in
// the caller.
QByteArray ReadAll(const QString &APath)
{
    QFile file(APath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The log's sink over a real SQLite file, as the data module offers it: its own transaction
// depth, FlushPending after the outermost transaction, and a count of every use from a
// thread that does not own the connection.
class TSqliteLog : public ILogDatabase
{
public:
    // Qt registers connections by name for the whole process, and adding a name again replaces the
    // earlier one. The random name lets several logs be open side by side, as some tests need. The
    // constructing thread becomes the owner.
    explicit TSqliteLog(const QString &AFile)
        : FName(QUuid::createUuid().toString())
        , FOwner(QThread::currentThread())
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), FName);
        db.setDatabaseName(AFile);
        db.open();
        Exec(QStringLiteral(
            "CREATE TABLE dziennik (id INTEGER PRIMARY KEY, czas TEXT NOT NULL, poziom TEXT NOT NULL, program TEXT NOT NULL, komputer TEXT NOT NULL, uzytkownik_windows TEXT NOT NULL, tresc TEXT NOT NULL)"));
        Exec(QStringLiteral("CREATE TABLE sprzedaz (id INTEGER PRIMARY KEY, opis TEXT)"));
    }

    ~TSqliteLog() override
    {
        // The handle returned by Db() is a temporary that is gone at the end of the statement, so
        // no copy is in use when the connection is removed.
        Db().close();
        QSqlDatabase::removeDatabase(FName);
    }

    bool IsConnected() const override
    {
        CheckThread();
        return Db().isOpen();
    }

    bool InTransaction() const override
    {
        CheckThread();
        return FDepth > 0;
    }

    // Not counted as a use of the connection: it only returns a pointer that is fixed at
    // construction.
    QThread *OwnerThread() const override { return FOwner; }

    // A failure to prepare or to execute is thrown with the database's own message, which the
    // logger reports after "Baza danych: ".
    void InsertLogRow(const TLogRow &ARow) override
    {
        CheckThread();
        QSqlQuery query(Db());
        if (!query.prepare(QStringLiteral(
                "INSERT INTO dziennik (czas, poziom, program, komputer, uzytkownik_windows, tresc) VALUES (:czas, :poziom, :program, :komputer, :uzytkownik_windows, :tresc)")))
            throw EAppError(query.lastError().text());
        query.bindValue(QStringLiteral(":czas"), TDateUtils::ToStorageText(ARow.Time));
        query.bindValue(QStringLiteral(":poziom"), ARow.Level);
        query.bindValue(QStringLiteral(":program"), ARow.Program);
        query.bindValue(QStringLiteral(":komputer"), ARow.Computer);
        query.bindValue(QStringLiteral(":uzytkownik_windows"), ARow.WindowsUser);
        query.bindValue(QStringLiteral(":tresc"), ARow.Text);
        if (!query.exec())
            throw EAppError(query.lastError().text());
    }

    void Begin()
    {
        // Tests the old depth: only the step from 0 to 1 opens a real transaction, deeper calls
        // just count.
        if (FDepth++ == 0)
            Db().transaction();
    }

    void Commit() { End(true); }
    void Rollback() { End(false); }
    void Close() { Db().close(); }
    // ASSERT_TRUE returns from this method only; the caller goes on after a failed statement, with
    // the failure recorded.
    void Exec(const QString &ASql)
    {
        QSqlQuery query(Db());
        ASSERT_TRUE(query.exec(ASql)) << query.lastError().text().toStdString();
    }

    QStringList Texts() const { return Column(QStringLiteral("tresc")); }

    // Rows come in the order they were inserted. A failed query gives an empty list, just like an
    // empty table. The column name is pasted into the SQL because a placeholder can stand only for
    // a value.
    QStringList Column(const QString &AName) const
    {
        QStringList values;
        QSqlQuery query(Db());
        if (query.exec(QStringLiteral("SELECT ") + AName
                       + QStringLiteral(" FROM dziennik ORDER BY id"))) {
            while (query.next())
                values << query.value(0).toString();
        }
        return values;
    }

    // A failed query gives -1, so it cannot pass for an empty table.
    int Sales() const
    {
        QSqlQuery query(Db());
        return query.exec(QStringLiteral("SELECT COUNT(*) FROM sprzedaz")) && query.next()
                   ? query.value(0).toInt()
                   : -1;
    }

    int ForeignThreadCalls() const { return FForeignCalls; }

private:
    // The outermost call decides for all levels. With Begin, Begin, Commit, Rollback the commit
    // only lowers the depth from 2 to 1, and the rollback then undoes everything.
    void End(bool ACommit)
    {
        if (--FDepth > 0)
            return;
        if (ACommit)
            Db().commit();
        else
            Db().rollback();
        // Has to come last: the depth is 0 and the real transaction is over, so the waiting rows
        // are written on their own and no longer share its fate.
        TLogger::FlushPending();
    }

    // Only counts, so a wrong thread does not disturb the run; the tests expect zero at their end.
    void CheckThread() const
    {
        if (QThread::currentThread() != FOwner)
            ++FForeignCalls;
    }

    // Looked up by name at each use, since a handle kept as a member would still be in use when
    // the connection is removed. The false keeps the lookup from opening a closed connection
    // again, without which Close would have no lasting effect.
    QSqlDatabase Db() const { return QSqlDatabase::database(FName, false); }

    QString FName;
    QThread *FOwner = nullptr;
    int FDepth = 0;
    // Mutable because const methods count too, atomic because the calls it counts come from other
    // threads.
    mutable std::atomic<int> FForeignCalls{0};
};

// Polls the event loop of the owner thread until AReady holds or the patience runs out.
template <typename Ready> bool ProcessEventsUntil(Ready AReady)
{
    QElapsedTimer timer;
    timer.start();
    // processEvents returns early when nothing is pending, so the short sleep keeps the loop from
    // spinning.
    while (!AReady() && timer.elapsed() < TestPatienceMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    // Asked once more, so that a condition that came true in the last pass is not taken for a
    // timeout.
    return AReady();
}

// Joins before returning, so the body may capture the caller's locals by reference. While the
// owner thread sits in the join it processes no events, so rows logged by the body are still
// waiting afterwards.
void RunOnThread(const std::function<void()> &ABody)
{
    std::thread thread(ABody);
    thread.join();
}

class LoggerDatabase : public ::testing::Test
{
protected:
    // The names have to be set before the first entry, because the logger reads them once and
    // keeps them. The zero delay lets a failing file write go through its retries without waiting.
    void SetUp() override
    {
        setenv("COMPUTERNAME", "BIURO-7", 1);
        setenv("USERNAME", "ksiegowa", 1);
        TAppDataDirectory::SetDataDirectoryOverride(FFolder.Path());
        TLogger::ResetForTests();
        TLogger::SetRetryDelayForTests(0);
        FDb = std::make_unique<TSqliteLog>(FFolder.FilePath(QStringLiteral("Kolvarina.db")));
        TLogger::SetConnection(FDb.get());
    }

    void TearDown() override
    {
        // Comes before the sink is destroyed, while the pointer given to the logger is still
        // valid.
        TLogger::ResetForTests();
        FDb.reset();
        TAppDataDirectory::SetDataDirectoryOverride(QString());
        unsetenv("COMPUTERNAME");
        unsetenv("USERNAME");
    }

    QByteArray LogFile() const { return ReadAll(TLogger::FileName()); }

    // Puts the data directory below a regular file. Such a directory cannot be created whatever
    // the user's rights are, so the file sink fails for root as well.
    void BlockTheFile()
    {
        QFile blocker(FFolder.FilePath(QStringLiteral("plik")));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        TAppDataDirectory::SetDataDirectoryOverride(FFolder.FilePath(QStringLiteral("plik/dane")));
    }

    TTestEnvironment FEnv;
    TTestFolder FFolder;
    std::unique_ptr<TSqliteLog> FDb;
};

TEST_F(LoggerDatabase, RowRepeatsTheFileLineAtTheSameInstant)
{
    // A clock that moves on at every reading shows whether the time is read once per entry.
    std::atomic<int> readings{0};
    // The first reading gives 07:08:09.012 and the second 07:08:10.012, so a row with a time of
    // its own would not match the stamp in the file.
    TDateUtils::SetClockForTests([&readings] {
        return QDateTime(QDate(2026, 3, 5), QTime(7, 8, 9, 12)).addSecs(readings++);
    });
    EXPECT_TRUE(TLogger::Warning(QStringLiteral("Sprzedaż nr 12\r\nzapisana")));
    EXPECT_EQ(TLogger::LastError(), QString());

    const QByteArray file = LogFile();
    ASSERT_TRUE(file.startsWith(Bom));
    // 23 is the length of a stamp such as "2026-03-05 07:08:09.012".
    const QString stamp = QString::fromUtf8(file.mid(Bom.size(), 23));
    EXPECT_EQ(FDb->Column(QStringLiteral("czas")), QStringList{stamp});
    EXPECT_EQ(FDb->Column(QStringLiteral("poziom")), QStringList{QStringLiteral("OSTRZEŻENIE")});
    EXPECT_EQ(FDb->Column(QStringLiteral("program")),
              QStringList{QFileInfo(TLogger::FileName()).completeBaseName()});
    EXPECT_EQ(FDb->Column(QStringLiteral("komputer")), QStringList{QStringLiteral("BIURO-7")});
    EXPECT_EQ(FDb->Column(QStringLiteral("uzytkownik_windows")),
              QStringList{QStringLiteral("ksiegowa")});
    EXPECT_EQ(FDb->Texts(), QStringList{QStringLiteral("Sprzedaż nr 12\r\nzapisana")});

    // The names are read once, at the first entry, not for every entry.
    setenv("COMPUTERNAME", "INNY-KOMPUTER", 1);
    setenv("USERNAME", "inny", 1);
    EXPECT_TRUE(TLogger::Info(QStringLiteral("drugi")));
    // The outer parentheses keep the macro from splitting the braced list at its comma.
    EXPECT_EQ(FDb->Column(QStringLiteral("komputer")),
              (QStringList{QStringLiteral("BIURO-7"), QStringLiteral("BIURO-7")}));
    EXPECT_EQ(FDb->Column(QStringLiteral("uzytkownik_windows")),
              (QStringList{QStringLiteral("ksiegowa"), QStringLiteral("ksiegowa")}));

    // With the table switched off the file alone decides the result, and the two earlier rows stay
    // the only ones.
    TLogger::SetToDatabase(false);
    EXPECT_TRUE(TLogger::Info(QStringLiteral("tylko do pliku")));
    EXPECT_EQ(FDb->Texts().size(), 2);
    EXPECT_TRUE(LogFile().endsWith("[INFORMACJA] tylko do pliku\r\n"));
    EXPECT_EQ(FDb->ForeignThreadCalls(), 0);
}

TEST_F(LoggerDatabase, SinksFailIndependentlyAndEachFailureIsReported)
{
    FDb->Close();
    EXPECT_FALSE(TLogger::Info(QStringLiteral("bez bazy")));
    EXPECT_EQ(TLogger::LastError(), QStringLiteral("Baza danych: brak połączenia."));
    EXPECT_TRUE(LogFile().endsWith("[INFORMACJA] bez bazy\r\n"));

    const QString blockedFile =
        FFolder.FilePath(QStringLiteral("plik/dane/")) + QFileInfo(TLogger::FileName()).fileName();
    BlockTheFile();
    EXPECT_FALSE(TLogger::Info(QStringLiteral("nigdzie")));
    // Both failures are reported in one text, the file first, separated by a line break.
    EXPECT_EQ(TLogger::LastError(),
              QStringLiteral("Plik logu \"") + blockedFile
                  + QStringLiteral(
                      "\": zapis przerwany po 5 powtórzeniach. Nie można utworzyć katalogu \"")
                  + FFolder.FilePath(QStringLiteral("plik/dane"))
                  + QStringLiteral("\".\r\nBaza danych: brak połączenia."));

    // A failed file write does not stop the row.
    TLogger::ResetForTests();
    TLogger::SetRetryDelayForTests(0);
    BlockTheFile();
    TSqliteLog open(FFolder.FilePath(QStringLiteral("druga.db")));
    TLogger::SetConnection(&open);
    EXPECT_FALSE(TLogger::Info(QStringLiteral("tylko do bazy")));
    EXPECT_TRUE(TLogger::LastError().startsWith(QStringLiteral("Plik logu \"")));
    EXPECT_THAT(TLogger::LastError(), testing::Not(Includes(QStringLiteral("Baza danych"))));
    EXPECT_EQ(open.Texts(), QStringList{QStringLiteral("tylko do bazy")});

    // A failed row does not undo the file line; the database's own message is passed on.
    TAppDataDirectory::SetDataDirectoryOverride(FFolder.Path());
    // The sink still counts as connected here, so the error comes from the failed insert and names
    // the missing table.
    open.Exec(QStringLiteral("DROP TABLE dziennik"));
    EXPECT_FALSE(TLogger::Info(QStringLiteral("bez tabeli")));
    EXPECT_TRUE(TLogger::LastError().startsWith(QStringLiteral("Baza danych: ")))
        << TLogger::LastError().toStdString();
    EXPECT_THAT(TLogger::LastError(), Includes(QStringLiteral("dziennik")))
        << TLogger::LastError().toStdString();
    EXPECT_TRUE(LogFile().endsWith("[INFORMACJA] bez tabeli\r\n"));

    // Every entry starts with a clean slate.
    TLogger::SetToDatabase(false);
    EXPECT_TRUE(TLogger::Info(QStringLiteral("znowu dobrze")));
    EXPECT_EQ(TLogger::LastError(), QString());
    // Detached before the local sink goes out of scope.
    TLogger::ClearConnection(&open);
}

// Written inside the caller's transaction, the rows would disappear with its rollback.
TEST_F(LoggerDatabase, RowsLoggedInATransactionOutliveItsRollback)
{
    FDb->Begin();
    FDb->Exec(QStringLiteral("INSERT INTO sprzedaz (opis) VALUES ('faktura')"));
    // True although the row only waits: its outcome is not known yet, and LastError stays empty.
    EXPECT_TRUE(TLogger::Info(QStringLiteral("A")));
    EXPECT_EQ(TLogger::LastError(), QString());
    FDb->Begin();
    EXPECT_TRUE(TLogger::Error(QStringLiteral("B")));
    FDb->Commit();
    // The inner commit has only brought the depth from 2 to 1, so both rows still wait.
    EXPECT_EQ(FDb->Texts(), QStringList());
    FDb->Rollback();

    // Shows that the rollback was real: the sale is gone while the log rows stay.
    EXPECT_EQ(FDb->Sales(), 0);
    EXPECT_EQ(FDb->Texts(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_EQ(FDb->Column(QStringLiteral("poziom")),
              (QStringList{QStringLiteral("INFORMACJA"), QStringLiteral("BŁĄD")}));
    // Outside a transaction again, so the row is written at once and lands after the two that
    // waited.
    EXPECT_TRUE(TLogger::Info(QStringLiteral("C")));
    EXPECT_EQ(FDb->Texts(),
              (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
    EXPECT_EQ(FDb->ForeignThreadCalls(), 0);
}

TEST_F(LoggerDatabase, RowsOfOtherThreadsAreWrittenByTheOwnerThread)
{
    constexpr int Threads = 4;
    constexpr int Entries = 25;
    std::atomic<int> refused{0};
    std::atomic<int> withError{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&, t] {
            for (int entry = 0; entry < Entries; ++entry) {
                if (!TLogger::InfoFmt(QStringLiteral("wątek %d wpis %d"), {t, entry}))
                    ++refused;
                if (!TLogger::LastError().isEmpty())
                    ++withError;
            }
        });
    }
    // The owner thread is blocked here and runs no events, which is why the table is still empty
    // after all 100 entries were accepted.
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(withError, 0);
    EXPECT_EQ(FDb->Texts(), QStringList());

    ASSERT_TRUE(ProcessEventsUntil([&] { return FDb->Texts().size() == Threads * Entries; }))
        << FDb->Texts().size();
    const QStringList texts = FDb->Texts();
    // Rows of different threads may mix, but each thread's own entries must come in order: next
    // runs from 0 to 24 and ends at 25, so a lost or doubled row shows as well.
    for (int t = 0; t < Threads; ++t) {
        int next = 0;
        for (const QString &text : texts) {
            if (text.startsWith(QStringLiteral("wątek %1 ").arg(t))) {
                EXPECT_EQ(text, QStringLiteral("wątek %1 wpis %2").arg(t).arg(next));
                ++next;
            }
        }
        EXPECT_EQ(next, Entries);
    }
    EXPECT_EQ(FDb->ForeignThreadCalls(), 0);
}

TEST_F(LoggerDatabase, LastErrorBelongsToTheCallingThread)
{
    FDb->Close();
    EXPECT_FALSE(TLogger::Info(QStringLiteral("wątek główny")));
    // Both start with values the test does not expect, so a body that failed to run would be
    // noticed.
    QString workerError = QStringLiteral("nie ustawiono");
    bool workerResult = false;
    RunOnThread([&] {
        workerResult = TLogger::Info(QStringLiteral("wątek roboczy"));
        workerError = TLogger::LastError();
    });
    // The worker only hands its row over and cannot learn that the connection is closed, so it
    // gets True. The owner thread's earlier error has to survive that success.
    EXPECT_TRUE(workerResult);
    EXPECT_EQ(workerError, QString());
    EXPECT_EQ(TLogger::LastError(), QStringLiteral("Baza danych: brak połączenia."));
    EXPECT_EQ(FDb->ForeignThreadCalls(), 0);
}

// The caller of a row handed to the owner thread has long returned True; a failure of that
// row can only be told in the file.
TEST_F(LoggerDatabase, LateFailureOfAHandedOverRowIsWrittenToTheFile)
{
    // Break damages the sink before the entry is logged; Reported is what the file must then hold
    // after the entry's own line.
    struct TCase
    {
        const char *Name;
        std::function<void(TSqliteLog &)> Break;
        QString Reported;
    };
    const TCase cases[] = {
        {"closed", [](TSqliteLog &ADb) { ADb.Close(); },
         QStringLiteral("[BŁĄD] Baza danych: brak połączenia.\r\n")},
        {"no table", [](TSqliteLog &ADb) { ADb.Exec(QStringLiteral("DROP TABLE dziennik")); },
         QStringLiteral("[BŁĄD] Baza danych: ")},
    };
    for (const TCase &c : cases) {
        c.Break(*FDb);
        RunOnThread([] { EXPECT_TRUE(TLogger::Info(QStringLiteral("z wątku"))); });
        const QString tail = QStringLiteral("[INFORMACJA] z wątku\r\n");
        // The file ends with the entry's own line until the owner thread tries the row and appends
        // its report.
        ASSERT_TRUE(ProcessEventsUntil([&] {
            return !QString::fromUtf8(LogFile()).endsWith(tail);
        })) << c.Name;
        const QString file = QString::fromUtf8(LogFile());
        // Only the text after the last such line is looked at, so the report from an earlier case
        // cannot satisfy this one.
        const qsizetype reported = file.lastIndexOf(tail) + tail.size();
        EXPECT_THAT(file.mid(reported), Includes(c.Reported))
            << c.Name << ": " << file.toStdString();
        EXPECT_TRUE(file.endsWith(QStringLiteral("\r\n"))) << c.Name;

        // The assignment below destroys the old sink, so it is detached first. The next case gets
        // a fresh database, since this one is broken.
        TLogger::ClearConnection(FDb.get());
        FDb = std::make_unique<TSqliteLog>(
            FFolder.FilePath(QString::fromUtf8(c.Name) + QStringLiteral(".db")));
        TLogger::SetConnection(FDb.get());
    }
    EXPECT_EQ(FDb->ForeignThreadCalls(), 0);
}

TEST_F(LoggerDatabase, DetachingWritesTheWaitingRowsFirst)
{
    RunOnThread([] {
        TLogger::Info(QStringLiteral("1"));
        TLogger::Info(QStringLiteral("2"));
    });
    TSqliteLog other(FFolder.FilePath(QStringLiteral("inna.db")));
    // Naming a sink that is not the attached one changes nothing: the connection stays and the
    // waiting rows are not written.
    TLogger::ClearConnection(&other);
    EXPECT_EQ(TLogger::Connection(), FDb.get());
    EXPECT_EQ(FDb->Texts(), QStringList());

    TLogger::ClearConnection(FDb.get());
    EXPECT_EQ(TLogger::Connection(), nullptr);
    EXPECT_EQ(FDb->Texts(), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    EXPECT_TRUE(TLogger::Info(QStringLiteral("3")));
    // Gives a write still queued from the handed-over rows its chance to run; it must neither
    // repeat rows 1 and 2 nor add the third entry.
    QCoreApplication::processEvents();
    EXPECT_EQ(FDb->Texts().size(), 2);

    // Rows that still wait for a transaction when the sink is detached are lost for the
    // table; the file says so.
    TLogger::SetConnection(FDb.get());
    FDb->Begin();
    TLogger::Info(QStringLiteral("4"));
    TLogger::ClearConnection(FDb.get());
    // Ends the transaction with no sink attached, so the flush it triggers has nowhere to write
    // and the table keeps its two rows.
    FDb->Rollback();
    EXPECT_EQ(FDb->Texts().size(), 2);
    EXPECT_TRUE(LogFile().endsWith(
        "[BŁĄD] Baza danych: połączenie zostało odłączone, liczba niezapisanych wpisów dziennika: 1.\r\n"));
    EXPECT_EQ(FDb->ForeignThreadCalls(), 0);
}

// The data module may log its own failures, also while it writes a log row.
class TSelfLoggingSink : public ILogDatabase
{
public:
    bool IsConnected() const override { return true; }
    bool InTransaction() const override { return false; }
    QThread *OwnerThread() const override { return FOwner; }
    // Calls the logger from inside the logger's own write and then fails, so the outer entry meets
    // a nested call and an exception together.
    void InsertLogRow(const TLogRow &) override
    {
        TLogger::Warning(QStringLiteral("zapytanie nieudane"));
        throw EAppError(QStringLiteral("awaria"));
    }

private:
    QThread *FOwner = QThread::currentThread();
};

TEST_F(LoggerDatabase, SinkThatLogsItselfNeitherDeadlocksNorHidesTheFailure)
{
    TSelfLoggingSink sink;
    TLogger::SetConnection(&sink);
    EXPECT_FALSE(TLogger::Info(QStringLiteral("wpis")));
    // The nested warning must not replace or clear the error of the outer entry.
    EXPECT_EQ(TLogger::LastError(), QStringLiteral("Baza danych: awaria"));
    const QByteArray file = LogFile();
    EXPECT_THAT(file, Includes("[INFORMACJA] wpis\r\n"));
    // The file line is written before the row is tried, so the nested warning follows the entry
    // that caused it.
    EXPECT_TRUE(file.endsWith("[OSTRZEŻENIE] zapytanie nieudane\r\n"));
    TLogger::ClearConnection(&sink);
}

} // namespace
