/*
 * Exercises the rule that a user has one session at a time per program and database.
 * TUserSessionLock takes a lock, describes its holder in a row of uzytkownik_sesja and can leave a
 * logout request in that row for the holder to read. The lock decides who is logged in, and a row
 * can outlive it, so several tests plant leftover rows and check how they are treated. The
 * SessionLock tests use named locks beside a SQLite file, with other programs played by further
 * connections or real processes, while the SqlServerSessionLock tests check statements and answers
 * on a scripted connection. SessionLockLogin follows CheckLogin from the question to the user,
 * through the waiting, to takeover or refusal.
 */
#include "SessionHolder.h"
#include "UserTestSupport.h"
#include "support/TestSupport.h"
#include "support/database/FakeDbSession.h"

#include <database/uDbMigrations.h>
#include <framework/uAppDateText.h>
#include <framework/uDateUtils.h>
#include <platform/uNamedLock.h>
#include <platform/uPlatform.h>
#include <users/uUserSessionLock.h>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace {

// The program code in the form the lock keeps it, trimmed and in upper case. It goes into the lock
// name and into the produkt column of the session rows.
const QString Product = QStringLiteral("KOLVARINA_PRZYCHODOW");
// Local time; the 250 milliseconds show that the stored start is not rounded to whole seconds.
const QDateTime Noon(QDate(2024, 3, 15), QTime(12, 0, 0, 250));

// Gives each test a lock under test named KASA-2 and a lock folder of its own, so that locks
// cannot meet those of programs running on the same machine.
class SessionLock : public TUserDatabaseTest
{
protected:
    void SetUp() override
    {
        TUserDatabaseTest::SetUp();
        // The folder has to be set before the first lock is taken, or its file would be created in
        // the default place.
        TNamedLock::SetFolderForTests(FLocks.Path());
        FLock = std::make_unique<TUserSessionLock>(&FDb.Connection(), Product,
                                                   QStringLiteral("KASA-2"));
    }

    void TearDown() override
    {
        // The locks keep pointers to connections, so they go before the databases: first the lock
        // under test, then the others, and only then the connections the others use. The sleep
        // function and the folder are static settings that would otherwise carry over into the
        // next test.
        FLock.reset();
        FOthers.clear();
        FOtherDatabases.clear();
        TUserSessionLock::SetSleepForTests({});
        TNamedLock::SetFolderForTests(QString());
        TUserDatabaseTest::TearDown();
    }

    // A lock of another program on its own connection to the same file.
    TUserSessionLock &OtherLock(const QString &AComputer = QStringLiteral("KASA-1"))
    {
        // The database is stored first because the lock keeps a pointer to its connection. Both
        // vectors hold their objects through unique_ptr, so a reference returned earlier stays
        // valid when another lock is added.
        FOtherDatabases.push_back(OtherProgram());
        FOthers.push_back(std::make_unique<TUserSessionLock>(
            &FOtherDatabases.back()->UniConnection(), Product, AComputer));
        return *FOthers.back();
    }

    // Starts a real second program on the same database file and lock folder; both must match, or
    // the two programs would not compete for the same lock. In the tests below, "hold" keeps the
    // session and "watch" gives it up when asked.
    std::unique_ptr<TOtherProcess> OtherProcess(int AUserId, const QString &AMode)
    {
        return std::make_unique<TOtherProcess>(FDb.FileName(), FLocks.Path(), AUserId,
                                               QStringLiteral("KASA-1"), AMode);
    }

    // Reads the row past the lock object. The tests use the positions of this SELECT: 0 is the
    // holder's computer, 1 the start, and 2 to 4 the computer, time and administrator of a logout
    // request. An empty list means that there is no row.
    QVariantList SessionRow(int AUserId)
    {
        const TDbResultSet set = FDb.Connection().Query(
            QStringLiteral(
                "SELECT komputer, data_startu, przejecie_komputer, przejecie_data, przejecie_administrator FROM uzytkownik_sesja WHERE produkt = :p AND id_uzytkownik = :id"),
            {{QStringLiteral("p"), Product}, {QStringLiteral("id"), AUserId}});
        return set.IsEmpty() ? QVariantList() : set.Rows.first();
    }

    TTestFolder FLocks;
    std::unique_ptr<TUserSessionLock> FLock;
    // Declared before FOthers, because members are destroyed in reverse order and the locks must
    // go before the connections they point to.
    std::vector<std::unique_ptr<TdmDatabase>> FOtherDatabases;
    std::vector<std::unique_ptr<TUserSessionLock>> FOthers;
};

TEST_F(SessionLock, CreatedOnlyWithAConnectionAndAProduct)
{
    EXPECT_EQ(MessageOf([] { TUserSessionLock lock(nullptr, Product, QString()); }),
              QStringLiteral("Brak połączenia do blokady użytkownika."));
    EXPECT_EQ(MessageOf([&] {
                  TUserSessionLock lock(&FDb.Connection(), QStringLiteral(" \t"), QString());
              }),
              QStringLiteral("Nie podano kodu programu (produktu)."));

    // The name given to the constructor wins after trimming; if it is blank, COMPUTERNAME is used,
    // and without that the host name. The variable belongs to the whole process, so it is removed
    // first and again at the end.
    TPlatform::Overrides().HostName = QStringLiteral("stacja-linux");
    qunsetenv("COMPUTERNAME");
    EXPECT_EQ(TUserSessionLock(&FDb.Connection(), Product, QStringLiteral("  ")).ComputerName(),
              QStringLiteral("stacja-linux"));
    qputenv("COMPUTERNAME", "BIURO-3");
    EXPECT_EQ(TUserSessionLock(&FDb.Connection(), Product, QString()).ComputerName(),
              QStringLiteral("BIURO-3"));
    EXPECT_EQ(
        TUserSessionLock(&FDb.Connection(), Product, QStringLiteral(" KASA-9 ")).ComputerName(),
        QStringLiteral("KASA-9"));
    qunsetenv("COMPUTERNAME");
}

TEST_F(SessionLock, LockNameCarriesTheProductAndTheDatabaseFile)
{
    // The scope is the first 16 hex digits of the SHA-256 of the lower-cased absolute path. It is
    // worked out here independently, because programs that derive it differently would no longer
    // exclude each other.
    const QString path = QFileInfo(FDb.FileName()).absoluteFilePath().toLower();
    const QString scope =
        QString::fromLatin1(
            QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex())
            .left(16);
    // Lower case and blanks in the product must lead to the same lock name, or two spellings of
    // one program would not see each other.
    TUserSessionLock lock(&FDb.Connection(), QStringLiteral(" kolvarina_przychodow "), QString());
    EXPECT_EQ(lock.Product(), Product);
    EXPECT_EQ(lock.Scope(), scope);
    EXPECT_EQ(lock.LockName(7), QStringLiteral("QVR_KOLVARINA_PRZYCHODOW_") + scope
                                    + QStringLiteral("_Uzytkownik_7"));
    // On Windows the Global prefix makes a mutex visible to all logon sessions of the machine, not
    // just the one that created it.
    EXPECT_EQ(TMachineUserLock::MutexName(lock.LockName(7)),
              QStringLiteral("Global\\") + lock.LockName(7));

    // An application lock on SQL Server already belongs to one database, so the name needs no
    // scope there.
    auto script = std::make_shared<TFakeDbScript>();
    TDbConnection server;
    OpenFakeConnection(server, script);
    TUserSessionLock onServer(&server, Product, QString());
    EXPECT_TRUE(onServer.Scope().isEmpty());
    EXPECT_EQ(onServer.LockName(7), QStringLiteral("QVR_KOLVARINA_PRZYCHODOW_Uzytkownik_7"));
}

TEST_F(SessionLock, SchemaStepsOfTheSessionTable)
{
    // In the result of table_info, column 1 is the name of the column. The order is checked too,
    // and the recorded version must be that of the last step, so a new step for this table changes
    // both expectations.
    const TDbResultSet columns =
        FDb.Connection().Query(QStringLiteral("PRAGMA table_info(uzytkownik_sesja)"));
    QStringList names;
    for (const QVariantList &row : columns.Rows)
        names.append(row.value(1).toString());
    EXPECT_EQ(
        names,
        QStringLiteral(
            "produkt id_uzytkownik komputer data_startu przejecie_komputer przejecie_data przejecie_administrator")
            .split(QLatin1Char(' ')));
    EXPECT_EQ(Count(QStringLiteral(
                  "SELECT MAX(wersja) FROM wersja_bazy WHERE modul = 'UzytkownicySesje'")),
              3);
}

TEST_F(SessionLock, TextsForTheUser)
{
    // Times in the session info are UTC, while the message shows them as local time. That is why
    // the expected text formats Noon itself.
    TUserSessionInfo info{QStringLiteral("KASA-1"), Noon.toUTC(), QString()};
    EXPECT_EQ(
        TUserSessionLock::BusyMessage(QStringLiteral("kasjer"), info),
        QStringLiteral("Użytkownik kasjer jest już zalogowany w programie na komputerze KASA-1 od ")
            + TAppDateText::FormatDateTime(Noon)
            + QStringLiteral(". Zamknij tamten program albo zaloguj się jako inny użytkownik."));
    // Without a valid start the part with the time is left out; with an empty info the computer is
    // left out as well.
    info.StartedAt = QDateTime();
    EXPECT_EQ(
        TUserSessionLock::TakeoverQuestion(QStringLiteral("Jan Nowak (jan)"), info),
        QStringLiteral(
            "Użytkownik Jan Nowak (jan) jest już zalogowany w programie na komputerze KASA-1.\r\n\r\nWylogować tamtą sesję i zalogować się tutaj? Zmiany niezapisane w oknach otwartych w tamtym programie mogą zostać utracone."));
    EXPECT_EQ(
        TUserSessionLock::BusyMessage(QStringLiteral("kasjer"), TUserSessionInfo()),
        QStringLiteral(
            "Użytkownik kasjer jest już zalogowany w programie. Zamknij tamten program albo zaloguj się jako inny użytkownik."));
}

TEST_F(SessionLock, SecondProgramOfTheUserIsRefused)
{
    SetNow(Noon);
    TUserSessionInfo info;
    TUserSessionLock &first = OtherLock();
    ASSERT_TRUE(first.Acquire(1, info));
    EXPECT_EQ(first.UserId(), 1);
    // The start is kept in UTC: noon in Warsaw in March is 11:00 UTC.
    EXPECT_EQ(TDbValue::ToString(SessionRow(1).value(1)),
              QStringLiteral("2024-03-15 11:00:00.250"));
    EXPECT_EQ(TDbValue::ToString(SessionRow(1).value(0)), QStringLiteral("KASA-1"));

    // A stale value shows that a refused Acquire fills the record with the details of the actual
    // holder.
    info.ComputerName = QStringLiteral("stare");
    EXPECT_FALSE(FLock->Acquire(1, info));
    EXPECT_EQ(FLock->UserId(), 0);
    EXPECT_EQ(info.ComputerName, QStringLiteral("KASA-1"));
    EXPECT_EQ(info.StartedAt, Noon);
    // QDateTime compares moments, so the equality above would hold for a local time as well; the
    // time zone needs a check of its own.
    EXPECT_EQ(info.StartedAt.timeSpec(), Qt::UTC);
    EXPECT_TRUE(FLock->IsActive(1));
    EXPECT_FALSE(FLock->IsActive(2));

    // Releasing removes the row and frees the lock, after which the refused program can take the
    // user.
    first.Release();
    EXPECT_EQ(first.UserId(), 0);
    EXPECT_TRUE(SessionRow(1).isEmpty());
    EXPECT_FALSE(FLock->IsActive(1));
    EXPECT_TRUE(FLock->Acquire(1, info));
    EXPECT_EQ(TDbValue::ToString(SessionRow(1).value(0)), QStringLiteral("KASA-2"));
}

TEST_F(SessionLock, HeldUserNeedsNoDatabase)
{
    TUserSessionInfo info;
    EXPECT_EQ(MessageOf([&] { FLock->Acquire(0, info); }),
              QStringLiteral("Nieprawidłowy identyfikator użytkownika: 0."));
    ASSERT_TRUE(FLock->Acquire(3, info));
    // Asking again for the user already held succeeds without a connection. Another user needs the
    // database, and that failure must leave the lock on user 3 in place.
    FDb.Database().Disconnect();
    EXPECT_TRUE(FLock->Acquire(3, info));
    EXPECT_EQ(MessageOf([&] { FLock->Acquire(4, info); }),
              QStringLiteral("Brak połączenia do blokady użytkownika."));
    EXPECT_EQ(FLock->UserId(), 3);
    // Without the connection the row stays behind; the lock itself is given up.
    FLock->Release();
    EXPECT_EQ(FLock->UserId(), 0);
    // Looks at the named lock itself, so a lock object that merely forgot its user would not pass.
    EXPECT_FALSE(TNamedLock::IsLocked(TMachineUserLock::MutexName(FLock->LockName(3))));
}

TEST_F(SessionLock, SwitchingUsersKeepsALockThroughout)
{
    TUserSessionInfo info;
    ASSERT_TRUE(FLock->Acquire(1, info));
    // The new user's lock is won before the old one is given up. This order is what lets the
    // refused switch further down keep user 2.
    ASSERT_TRUE(FLock->Acquire(2, info));
    EXPECT_EQ(FLock->UserId(), 2);
    EXPECT_TRUE(SessionRow(1).isEmpty());
    EXPECT_FALSE(SessionRow(2).isEmpty());
    TUserSessionLock &other = OtherLock();
    EXPECT_FALSE(other.IsActive(1));
    EXPECT_TRUE(other.IsActive(2));

    // A refused switch leaves the session as it was.
    ASSERT_TRUE(other.Acquire(3, info));
    EXPECT_FALSE(FLock->Acquire(3, info));
    EXPECT_EQ(FLock->UserId(), 2);
    EXPECT_TRUE(other.IsActive(2));
}

TEST_F(SessionLock, OtherDatabaseFileHasItsOwnLocks)
{
    TTestSqliteDatabase otherFile;
    QString error;
    ASSERT_TRUE(TDbMigrator::Global().Migrate(&otherFile.Connection(), error))
        << error.toStdString();
    TUserSessionLock elsewhere(&otherFile.Connection(), Product, QStringLiteral("KASA-1"));
    TUserSessionInfo info;
    // Product and user are the same, but the other path gives another scope, so both sessions can
    // be held at once.
    EXPECT_NE(elsewhere.Scope(), FLock->Scope());
    EXPECT_TRUE(elsewhere.Acquire(1, info));
    EXPECT_TRUE(FLock->Acquire(1, info));
}

TEST_F(SessionLock, LogoutRequests)
{
    SetNow(Noon);
    TUserSessionInfo info;
    // Without a held session there is nothing to be asked about, and a request for a user with no
    // session reports false.
    EXPECT_FALSE(FLock->TakeoverRequested(info));
    EXPECT_FALSE(FLock->RequestLogout(1, QStringLiteral("Admin")));

    TUserSessionLock &holder = OtherLock();
    ASSERT_TRUE(holder.Acquire(1, info));
    EXPECT_FALSE(holder.TakeoverRequested(info));
    // Two blanks and 120 letters must end up as exactly 100 letters. The name is therefore trimmed
    // before it is cut; the other way round, only 98 letters would be left.
    const QString longName = QStringLiteral("  ") + QString(120, QLatin1Char('A'));
    EXPECT_TRUE(FLock->RequestLogout(1, longName));
    const QVariantList row = SessionRow(1);
    EXPECT_EQ(TDbValue::ToString(row.value(2)), QStringLiteral("KASA-2"));
    EXPECT_EQ(TDbValue::ToString(row.value(3)), QStringLiteral("2024-03-15 11:00:00.250"));
    EXPECT_EQ(TDbValue::ToString(row.value(4)), QString(100, QLatin1Char('A')));

    // For a request, the info record describes the one who asks: the computer, the time of the
    // request in StartedAt and the administrator's name.
    ASSERT_TRUE(holder.TakeoverRequested(info));
    EXPECT_EQ(info.ComputerName, QStringLiteral("KASA-2"));
    EXPECT_EQ(info.StartedAt, Noon);
    EXPECT_EQ(info.RequestedBy, QString(100, QLatin1Char('A')));

    // A takeover by the user replaces the earlier request and sets the administrator to null. The
    // holder can tell the two kinds apart by the empty RequestedBy.
    EXPECT_TRUE(FLock->RequestTakeover(1));
    EXPECT_TRUE(SessionRow(1).value(4).isNull());
    ASSERT_TRUE(holder.TakeoverRequested(info));
    EXPECT_TRUE(info.RequestedBy.isEmpty());
}

TEST_F(SessionLock, LongComputerNamesAreCut)
{
    // The 140 characters are cut to 128 both in the session's own column and in the one for the
    // requesting computer. The lock sends the request to itself here only to fill the second
    // column.
    TUserSessionLock lock(&FDb.Connection(), Product, QString(140, QLatin1Char('K')));
    TUserSessionInfo info;
    ASSERT_TRUE(lock.Acquire(1, info));
    EXPECT_EQ(TDbValue::ToString(SessionRow(1).value(0)), QString(128, QLatin1Char('K')));
    EXPECT_TRUE(lock.RequestLogout(1, QString()));
    EXPECT_EQ(TDbValue::ToString(SessionRow(1).value(2)), QString(128, QLatin1Char('K')));
}

TEST(SessionLockRequests, NoRequestIsReadWithoutAHeldLock)
{
    auto script = std::make_shared<TFakeDbScript>();
    TDbConnection connection;
    OpenFakeConnection(connection, script);
    TUserSessionLock lock(&connection, Product, QStringLiteral("KASA"));
    TUserSessionInfo info;
    info.ComputerName = QStringLiteral("stare");
    // With no lock held, the call clears the stale record and returns without sending a statement.
    EXPECT_FALSE(lock.TakeoverRequested(info));
    EXPECT_TRUE(info.ComputerName.isEmpty());
    EXPECT_TRUE(script->Statements().isEmpty());
}

TEST_F(SessionLock, ListsLiveSessionsOnly)
{
    TUser zofia = AddUser(QStringLiteral("zofia"));
    zofia.FullName = QStringLiteral("  Zofia Nowak ");
    FUsers->Save(zofia);
    const TUser adam = AddUser(QStringLiteral("adam"));
    TUserSessionInfo info;
    ASSERT_TRUE(FLock->Acquire(adam.Id, info));
    ASSERT_TRUE(OtherLock(QStringLiteral("KASA-1")).Acquire(zofia.Id, info));
    // User 9 never gets an account, so the list has to make up a name from the id and leave the
    // login empty. User 4 gets an account below with a blank full name and is shown by login.
    ASSERT_TRUE(OtherLock(QStringLiteral("KASA-3")).Acquire(9, info));
    ASSERT_TRUE(OtherLock(QStringLiteral("KASA-4")).Acquire(4, info));
    ASSERT_TRUE(FLock->RequestLogout(9, QString()));
    FDb.Connection().Exec(QStringLiteral(
        "INSERT INTO uzytkownik (id, login, imie_nazwisko, skrot_hasla) VALUES (4, 'beata', '', 'x')"));
    // A program that ended without releasing left this row.
    FDb.Connection().Exec(QStringLiteral(
        "INSERT INTO uzytkownik_sesja (produkt, id_uzytkownik, komputer) VALUES ('KOLVARINA_PRZYCHODOW', 5, 'STARY')"));
    // A row of another program, which the list for this product must leave out.
    FDb.Connection().Exec(QStringLiteral(
        "INSERT INTO uzytkownik_sesja (produkt, id_uzytkownik, komputer) VALUES ('INNY_PROGRAM', 6, 'INNY')"));

    const TUserSessionEntries sessions = FLock->Sessions();
    // Each entry becomes one string: id, shown name, login, computer, logout requested, current
    // session. Comparing the strings checks the order as well, which follows the shown name and
    // not the id.
    QStringList seen;
    for (const TUserSessionEntry &entry : sessions)
        seen.append(QStringLiteral("%1:%2:%3:%4:%5:%6")
                        .arg(entry.UserId)
                        .arg(entry.UserName, entry.Login, entry.ComputerName)
                        .arg(entry.LogoutRequested)
                        .arg(entry.IsCurrent));
    EXPECT_EQ(seen, (QStringList{QStringLiteral("2:adam:adam:KASA-2:0:1"),
                                 QStringLiteral("4:beata:beata:KASA-4:0:0"),
                                 QStringLiteral("9:Użytkownik 9::KASA-3:1:0"),
                                 QStringLiteral("1:Zofia Nowak:zofia:KASA-1:0:0")}));
    ASSERT_FALSE(sessions.isEmpty());
    EXPECT_EQ(sessions.first().StartedAt.timeSpec(), Qt::UTC);

    // A crashed program's row is replaced by the next session of its user.
    ASSERT_TRUE(OtherLock(QStringLiteral("KASA-5")).Acquire(5, info));
    EXPECT_EQ(TDbValue::ToString(SessionRow(5).value(0)), QStringLiteral("KASA-5"));
}

// What a refused restore tells about who has the database open.
TEST_F(SessionLock, NamesWhoWorksOnTheDatabase)
{
    EXPECT_TRUE(TUserSessionLock::DatabaseHolders(FDb.Connection()).isEmpty());
    // The rows need the real name of this computer, because only for rows that carry it can a free
    // lock prove that the program has ended.
    const QString here = TPlatform::ComputerName();
    TUser zofia = AddUser(QStringLiteral("zofia"));
    zofia.FullName = QStringLiteral("Zofia Nowak");
    FUsers->Save(zofia);
    const TUser adam = AddUser(QStringLiteral("adam"));
    TUserSessionInfo info;
    ASSERT_TRUE(FLock->Acquire(adam.Id, info));
    ASSERT_TRUE(OtherLock(here).Acquire(zofia.Id, info));
    // Left by programs of this computer that ended without releasing: their locks are free.
    FDb.Connection().Exec(
        QStringLiteral("INSERT INTO uzytkownik_sesja (produkt, id_uzytkownik, komputer) VALUES "
                       "('KOLVARINA_PRZYCHODOW', 5, :k), ('INNY_PROGRAM', 7, :k)"),
        {{QStringLiteral("k"), here}});
    // The lock of a SQLite file is one of its computer: another computer's row stands.
    FDb.Connection().Exec(QStringLiteral(
        "INSERT INTO uzytkownik_sesja (produkt, id_uzytkownik, komputer) VALUES ('INNY_PROGRAM', 6, 'BIURO')"));

    // Rows of all products count here, unlike in Sessions. Users 5 and 7 are dropped because their
    // locks on this computer are free, while user 6 stays because a lock on BIURO cannot be tested
    // from here.
    EXPECT_EQ(TUserSessionLock::DatabaseHolders(FDb.Connection()),
              (QStringList{QStringLiteral("adam na komputerze KASA-2"),
                           QString::fromUtf8("Użytkownik 6 na komputerze BIURO"),
                           QStringLiteral("Zofia Nowak na komputerze ") + here}));
}

// Starts each test with jan logged in at KASA-1, while the lock under test tries to log him in at
// KASA-2. FWaits counts the calls of WaitProc during the waiting.
class SessionLockLogin : public SessionLock
{
protected:
    void SetUp() override
    {
        SessionLock::SetUp();
        FUser = AddUser(QStringLiteral("jan"));
        FUser.FullName = QStringLiteral("Jan Nowak");
        TUserSessionInfo info;
        ASSERT_TRUE(OtherLock().Acquire(FUser.Id, info));
        FLock->WaitProc = [this] { ++FWaits; };
    }

    TUser FUser;
    int FWaits = 0;
};

TEST_F(SessionLockLogin, RefusedWhenTheUserDoesNotTakeOver)
{
    // The first round has no function to ask with, which counts as a refusal; the second asks and
    // gets a no. Both must give the same message.
    for (const bool haveQuestion : {false, true}) {
        QString question;
        if (haveQuestion)
            FLock->ConfirmTakeoverFunc = [&](const QString &AQuestion) {
                question = AQuestion;
                return false;
            };
        QString message;
        EXPECT_FALSE(FLock->CheckLogin(FUser, message));
        const TUserSessionInfo info = FLock->SessionInfo(FUser.Id);
        EXPECT_EQ(message, TUserSessionLock::BusyMessage(QStringLiteral("Jan Nowak (jan)"), info));
        if (haveQuestion) {
            EXPECT_EQ(question,
                      TUserSessionLock::TakeoverQuestion(QStringLiteral("Jan Nowak (jan)"), info));
        }
    }
    // A refused takeover must leave no request in the row, or the other program would log the user
    // out anyway. No waiting takes place either.
    EXPECT_TRUE(SessionRow(FUser.Id).value(3).isNull());
    EXPECT_EQ(FWaits, 0);
    EXPECT_THAT(
        FDb.LogText(),
        Includes(QStringLiteral(
            "[OSTRZEŻENIE] Odmowa logowania - użytkownik jan jest już zalogowany (komputer KASA-1).")));
}

TEST_F(SessionLockLogin, TakesOverWhenTheOtherProgramLetsGo)
{
    FLock->ConfirmTakeoverFunc = [](const QString &) { return true; };
    int sleeps = 0;
    // Stands in for the real pause. On the third one the other program reads the request and lets
    // go, so the takeover succeeds after three rounds without any time passing.
    TUserSessionLock::SetSleepForTests([&](int AMilliseconds) {
        EXPECT_EQ(AMilliseconds, 250);
        if (++sleeps == 3) {
            TUserSessionInfo request;
            EXPECT_TRUE(FOthers.front()->TakeoverRequested(request));
            FOthers.front()->Release();
        }
    });
    QString message = QStringLiteral("stare");
    EXPECT_TRUE(FLock->CheckLogin(FUser, message));
    // A successful login clears whatever text the caller's variable held before.
    EXPECT_TRUE(message.isEmpty());
    EXPECT_EQ(FWaits, 3);
    EXPECT_EQ(FLock->UserId(), FUser.Id);
    // The row now belongs to the new session and must not carry the old request, which would tell
    // the new holder to log out.
    EXPECT_TRUE(SessionRow(FUser.Id).value(3).isNull());
    const QString log = FDb.LogText();
    EXPECT_THAT(log,
                Includes(QStringLiteral(
                    "Żądanie wylogowania użytkownika jan z innego programu (komputer KASA-1).")));
    EXPECT_THAT(log, Includes(QStringLiteral("Przejęto sesję użytkownika jan (komputer KASA-1).")));
}

TEST_F(SessionLockLogin, GivesUpWhenTheOtherProgramDoesNotAnswer)
{
    FLock->ConfirmTakeoverFunc = [](const QString &) { return true; };
    int sleeps = 0;
    TUserSessionLock::SetSleepForTests([&](int) { ++sleeps; });
    QString message;
    EXPECT_FALSE(FLock->CheckLogin(FUser, message));
    EXPECT_EQ(
        message,
        QStringLiteral(
            "Tamten program nie odpowiada (np. trwa w nim długa operacja). Wyloguje się, gdy tylko odpowie - spróbuj zalogować się ponownie za chwilę."));
    // 60 pauses of 250 ms make the 15 s named in the log. WaitProc runs once for each pause.
    EXPECT_EQ(sleeps, 60);
    EXPECT_EQ(FWaits, 60);
    EXPECT_EQ(FLock->UserId(), 0);
    // The request stays for when the other program answers.
    EXPECT_FALSE(SessionRow(FUser.Id).value(3).isNull());
    EXPECT_THAT(
        FDb.LogText(),
        Includes(QStringLiteral(
            "[OSTRZEŻENIE] Odmowa logowania - sesja użytkownika jan (komputer KASA-1) nie została zwolniona w ciągu 15 s.")));
}

TEST_F(SessionLockLogin, FailedCheckLetsTheLoginThrough)
{
    // An error thrown while asking must not escape from CheckLogin. It is logged, and the login
    // goes on with an empty message, although the rule of one session was not checked.
    FLock->ConfirmTakeoverFunc = [](const QString &) -> bool {
        throw EUserError(QStringLiteral("okno zamknięte"));
    };
    QString message;
    EXPECT_TRUE(FLock->CheckLogin(FUser, message));
    EXPECT_TRUE(message.isEmpty());
    EXPECT_THAT(
        FDb.LogText(),
        Includes(QStringLiteral(
            "[BŁĄD] Nie udało się sprawdzić, czy użytkownik jan jest już zalogowany: okno zamknięte")));

    // A lost connection ends the same way: the login is let through and the log holds the lock's
    // own error text.
    FDb.Database().Disconnect();
    TUser other = FUser;
    other.Id = 8;
    EXPECT_TRUE(FLock->CheckLogin(other, message));
    EXPECT_THAT(
        FDb.LogText(),
        Includes(QStringLiteral(
            "Nie udało się sprawdzić, czy użytkownik jan jest już zalogowany: Brak połączenia do blokady użytkownika.")));
}

// A lock file another account of the computer made in the lock folder could hold the user's
// lock for ever; it is refused, the log names it, and the login goes on without the rule.
TEST_F(SessionLock, ALockFileOfAnotherOwnerIsRefusedAndLogged)
{
    const TUser user = AddUser(QStringLiteral("ewa"));
    const QString file =
        TNamedLock::FileName(TMachineUserLock::MutexName(FLock->LockName(user.Id)));
    // Creates the file under the very name the lock will use, before the lock does, and then gives
    // it to another owner. Changing the owner takes root rights, so the test has to run with them.
    QFile planted(file);
    ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
    planted.close();
    ASSERT_EQ(::chown(QFile::encodeName(file).constData(), 65534, 65534), 0);

    QString message;
    EXPECT_TRUE(FLock->CheckLogin(user, message));
    EXPECT_TRUE(message.isEmpty());
    // The login is allowed, but no lock is held for the user.
    EXPECT_EQ(FLock->UserId(), 0);
    EXPECT_THAT(
        FDb.LogText(),
        Includes(
            QStringLiteral(
                "Nie udało się sprawdzić, czy użytkownik ewa jest już zalogowany: Plik blokady %1 należy do innego użytkownika komputera - odmowa użycia.")
                .arg(file)))
        << FDb.LogText().toStdString();
}

// SQL Server: the statements and what their answers mean, against a scripted session.
class SqlServerSessionLock : public testing::Test
{
protected:
    void SetUp() override
    {
        RegisterProgramModules();
        // Reports all three schema steps of the session table as done, so that Acquire has nothing
        // to migrate and only the lock's own statements follow. The script must hold this answer
        // before the lock is first used.
        FScript->AnswerRows(QStringLiteral("SELECT modul, wersja FROM wersja_bazy"),
                            {QStringLiteral("modul"), QStringLiteral("wersja")},
                            {{QStringLiteral("UzytkownicySesje"), 1},
                             {QStringLiteral("UzytkownicySesje"), 2},
                             {QStringLiteral("UzytkownicySesje"), 3}});
        OpenFakeConnection(FConnection, FScript);
        FLock = std::make_unique<TUserSessionLock>(&FConnection, Product, QStringLiteral("KASA-2"));
    }

    TTestDataDirectory FData;
    std::shared_ptr<TFakeDbScript> FScript = std::make_shared<TFakeDbScript>();
    // Declared before FLock, which points to it and must therefore be destroyed first.
    TDbConnection FConnection;
    std::unique_ptr<TUserSessionLock> FLock;
};

TEST_F(SqlServerSessionLock, TakesTheApplicationLockWithoutWaiting)
{
    // Zero and above mean that the lock was granted; -1, -2 and -3 mean that it was not, and are
    // treated as a busy user rather than an error.
    const struct
    {
        int Answer;
        bool Taken;
    } cases[] = {{0, true}, {1, true}, {-1, false}, {-2, false}, {-3, false}};
    for (const auto &c : cases) {
        // Calls pile up in the script, so they are cleared for the count of one in each round to
        // hold.
        FScript->Calls.clear();
        FScript->AnswerRows(QStringLiteral("sp_getapplock"), {QStringLiteral("wynik")},
                            {{c.Answer}}, 1);
        FScript->AnswerRows(
            QStringLiteral("SELECT komputer, data_startu FROM uzytkownik_sesja"),
            {QStringLiteral("komputer"), QStringLiteral("data_startu")},
            {{QStringLiteral("KASA-1"), QDateTime(QDate(2024, 3, 15), QTime(11, 0))}}, 1);
        TUserSessionInfo info;
        EXPECT_EQ(FLock->Acquire(7, info), c.Taken) << c.Answer;
        const QList<TFakeDbScript::TCall> calls =
            FScript->CallsWith(QStringLiteral("sp_getapplock"));
        ASSERT_EQ(calls.size(), 1);
        // The full text matters: a timeout of 0 makes a busy lock answer at once, and the Session
        // owner keeps the lock beyond the end of a transaction.
        EXPECT_EQ(
            calls.first().Sql,
            QStringLiteral(
                "SET NOCOUNT ON; DECLARE @wynik INT; EXEC @wynik = sp_getapplock @Resource = :zasob, @LockMode = 'Exclusive', @LockOwner = 'Session', @LockTimeout = 0; SELECT @wynik AS wynik"));
        ASSERT_EQ(calls.first().Params.size(), 1);
        EXPECT_EQ(calls.first().Params.first().Value.toString(),
                  QStringLiteral("QVR_KOLVARINA_PRZYCHODOW_Uzytkownik_7"));
        if (c.Taken) {
            EXPECT_EQ(FScript->CallsWith(QStringLiteral("INSERT INTO uzytkownik_sesja")).size(), 1);
            // Without this release the next round would find user 7 already held and return true
            // without asking the server.
            FLock->Release();
        } else {
            EXPECT_EQ(info.ComputerName, QStringLiteral("KASA-1"));
            // The server's value comes without a time zone and must be read as UTC, not shifted as
            // local time.
            EXPECT_EQ(info.StartedAt, QDateTime(QDate(2024, 3, 15), QTime(11, 0), Qt::UTC));
            EXPECT_TRUE(
                FScript->CallsWith(QStringLiteral("INSERT INTO uzytkownik_sesja")).isEmpty());
        }
    }

    // This answer means a faulty call, not a busy lock, so it must raise an error instead of
    // telling the user that somebody is logged in.
    FScript->AnswerRows(QStringLiteral("sp_getapplock"), {QStringLiteral("wynik")}, {{-999}}, 1);
    TUserSessionInfo info;
    EXPECT_EQ(MessageOf([&] { FLock->Acquire(7, info); }),
              QStringLiteral("Błąd blokady użytkownika na serwerze SQL (sp_getapplock)."));
    // The value would mean success, but the expected column is missing; the result must not be
    // taken for a granted lock.
    FScript->AnswerRows(QStringLiteral("sp_getapplock"), {QStringLiteral("inna")}, {{0}}, 1);
    EXPECT_EQ(MessageOf([&] { FLock->Acquire(7, info); }),
              QStringLiteral("Błąd blokady użytkownika na serwerze SQL (sp_getapplock)."));
    EXPECT_EQ(FLock->UserId(), 0);
}

TEST_F(SqlServerSessionLock, ReleasesOnlyAHeldLockAndOnlyWhileConnected)
{
    // Set without a limit on its use, because the test acquires the lock twice.
    FScript->AnswerRows(QStringLiteral("sp_getapplock"), {QStringLiteral("wynik")}, {{0}});
    TUserSessionInfo info;
    ASSERT_TRUE(FLock->Acquire(7, info));
    FLock->Release();
    const QList<TFakeDbScript::TCall> releases =
        FScript->CallsWith(QStringLiteral("sp_releaseapplock"));
    ASSERT_EQ(releases.size(), 1);
    // Releasing a lock that the session does not hold is an error on SQL Server, so the statement
    // first checks that it is held. The name is passed as two parameters, and both must carry the
    // same value.
    EXPECT_EQ(
        releases.first().Sql,
        QStringLiteral(
            "IF APPLOCK_MODE('public', :zasob, 'Session') <> 'NoLock' EXEC sp_releaseapplock @Resource = :zasob_zwalniany, @LockOwner = 'Session'"));
    ASSERT_EQ(releases.first().Params.size(), 2);
    for (const TDbParam &param : releases.first().Params)
        EXPECT_EQ(param.Value.toString(), QStringLiteral("QVR_KOLVARINA_PRZYCHODOW_Uzytkownik_7"));
    // Taking the session clears an old row before writing the new one, and releasing removes it
    // again, which makes two.
    EXPECT_EQ(FScript->CallsWith(QStringLiteral("DELETE FROM uzytkownik_sesja")).size(), 2);

    ASSERT_TRUE(FLock->Acquire(7, info));
    // Closing the connection ends the server session and with it the lock, so Release sends
    // nothing more and only forgets the user. The count of releases stays at one.
    FConnection.Close();
    FLock->Release();
    EXPECT_EQ(FScript->CallsWith(QStringLiteral("sp_releaseapplock")).size(), 1);
    EXPECT_EQ(FLock->UserId(), 0);
}

TEST_F(SqlServerSessionLock, TestsWhetherAnotherSessionHoldsTheLock)
{
    // The server is asked whether the lock could be granted: 0 means that another session holds
    // it, so the user is active, and 1 means that it is free.
    FScript->AnswerValue(QStringLiteral("APPLOCK_TEST"), 0, 1);
    EXPECT_TRUE(FLock->IsActive(3));
    FScript->AnswerValue(QStringLiteral("APPLOCK_TEST"), 1, 1);
    EXPECT_FALSE(FLock->IsActive(3));
    const QList<TFakeDbScript::TCall> tests = FScript->CallsWith(QStringLiteral("APPLOCK_TEST"));
    ASSERT_EQ(tests.size(), 2);
    EXPECT_EQ(
        tests.first().Sql,
        QStringLiteral("SELECT APPLOCK_TEST('public', :zasob, 'Exclusive', 'Session') AS wolny"));
    EXPECT_EQ(tests.first().Params.first().Value.toString(),
              QStringLiteral("QVR_KOLVARINA_PRZYCHODOW_Uzytkownik_3"));
}

TEST_F(SqlServerSessionLock, SchemaFailureIsTheLocksError)
{
    auto script = std::make_shared<TFakeDbScript>();
    // This script reports no finished schema steps, so the first use tries to create the version
    // table and fails there.
    script->Fail(QStringLiteral("CREATE TABLE wersja_bazy"), QStringLiteral("brak uprawnień"));
    TDbConnection connection;
    OpenFakeConnection(connection, script);
    TUserSessionLock lock(&connection, Product, QString());
    TUserSessionInfo info;
    EXPECT_EQ(MessageOf([&] { lock.Acquire(1, info); }),
              QStringLiteral("Nie można utworzyć tabeli wersji bazy danych: brak uprawnień"));
    // The failure arrives as the lock's own exception type, so callers need to catch only that
    // one. The second attempt fails as well, which shows that the first was not remembered as
    // done.
    EXPECT_THROW(lock.Acquire(1, info), EUserSessionLock);
}

// Real programs in processes of their own, as users meet them.
TEST_F(SessionLock, TwoProgramsCannotHoldOneUsersSession)
{
    auto first = OtherProcess(1, QStringLiteral("hold"));
    // Waiting for this line makes sure that the first program has the lock before the second
    // starts; otherwise either of them could win.
    ASSERT_EQ(first->ReadLine(), QStringLiteral("HELD"));
    auto second = OtherProcess(1, QStringLiteral("hold"));
    // Both processes call themselves KASA-1, so the refusal also applies to two programs on one
    // computer.
    EXPECT_EQ(second->ReadLine(), QStringLiteral("BUSY KASA-1"));

    TUserSessionInfo info;
    EXPECT_FALSE(FLock->Acquire(1, info));
    EXPECT_EQ(info.ComputerName, QStringLiteral("KASA-1"));
    // The start comes from the other process's real clock, so it is only checked to lie within a
    // minute of now.
    EXPECT_LE(qAbs(info.StartedAt.secsTo(QDateTime::currentDateTimeUtc())), 60);
    EXPECT_TRUE(FLock->IsActive(1));
    ASSERT_EQ(FLock->Sessions().size(), 1);
    EXPECT_FALSE(FLock->Sessions().first().IsCurrent);
    EXPECT_TRUE(FLock->Acquire(2, info));
}

TEST_F(SessionLock, KilledProgramLeavesNoLock)
{
    auto other = OtherProcess(1, QStringLiteral("hold"));
    ASSERT_EQ(other->ReadLine(), QStringLiteral("HELD"));
    // The killed process gets no chance to clean up: the system frees its lock, but its row stays.
    // The checks below need both facts, a row that exists and a session that no longer counts.
    other->KillHard();
    EXPECT_EQ(other->Process().exitStatus(), QProcess::CrashExit);

    EXPECT_FALSE(SessionRow(1).isEmpty());
    EXPECT_TRUE(FLock->Sessions().isEmpty());
    EXPECT_FALSE(FLock->IsActive(1));
    TUserSessionInfo info;
    EXPECT_TRUE(FLock->Acquire(1, info));
    EXPECT_EQ(TDbValue::ToString(SessionRow(1).value(0)), QStringLiteral("KASA-2"));
}

TEST_F(SessionLock, WatchingProgramHandsItsSessionOver)
{
    TUser user = AddUser(QStringLiteral("jan"));
    auto other = OtherProcess(user.Id, QStringLiteral("watch"));
    ASSERT_EQ(other->ReadLine(), QStringLiteral("HELD"));
    FLock->ConfirmTakeoverFunc = [](const QString &) { return true; };
    QString message;
    // The pauses are real in this test, because the other process needs time to notice the request
    // and let go.
    EXPECT_TRUE(FLock->CheckLogin(user, message));
    EXPECT_EQ(FLock->UserId(), user.Id);
    EXPECT_EQ(other->ReadLine(), QStringLiteral("REQUESTED KASA-2|"));
    EXPECT_EQ(other->ReadLine(), QStringLiteral("RELEASED"));
    // The other program must end by itself with code 0 after handing over, not be stopped from
    // outside.
    ASSERT_TRUE(other->Process().waitForFinished(TestPatienceMs));
    EXPECT_EQ(other->Process().exitCode(), 0);
}

TEST_F(SessionLock, UnresponsiveProgramKeepsItsSession)
{
    TUser user = AddUser(QStringLiteral("jan"));
    auto other = OtherProcess(user.Id, QStringLiteral("hold"));
    ASSERT_EQ(other->ReadLine(), QStringLiteral("HELD"));
    FLock->ConfirmTakeoverFunc = [](const QString &) { return true; };
    // With 1000 ms and pauses of 250 ms there are four rounds of waiting, which is the count
    // checked below.
    FLock->SetTakeoverWaitMs(1000);
    int waits = 0;
    FLock->WaitProc = [&] { ++waits; };
    QString message;
    EXPECT_FALSE(FLock->CheckLogin(user, message));
    EXPECT_EQ(waits, 4);
    EXPECT_EQ(
        message,
        QStringLiteral(
            "Tamten program nie odpowiada (np. trwa w nim długa operacja). Wyloguje się, gdy tylko odpowie - spróbuj zalogować się ponownie za chwilę."));
    // Giving up leaves the other program running with its session; the request does not end it by
    // force.
    EXPECT_EQ(other->Process().state(), QProcess::Running);
}

} // namespace
