/*
 * Follows the program's start from the connection file to a running session: reading and caching
 * connections, asking the user when the database cannot be reached, restarting, locking the user,
 * logging in, choosing a person and ending the session on request from another computer.
 * TAppStartup works through static functions and replaceable hooks, so tests put lambdas in place
 * of windows, server questions and process starts, and a dialog script supplies the answers and
 * records what was shown. The fixtures build on each other: plain files and log, then a migrated
 * database, then a second connection acting as another computer. Their teardown clears the static
 * state before it frees the objects that state refers to.
 */
#include "ShellTestSupport.h"

#include <database/uDatabase.h>
#include <database/uDbMigrations.h>
#include <framework/uAppScale.h>
#include <framework/uAppWindows.h>
#include <framework/uLogger.h>
#include <platform/uPlatform.h>
#include <register/uCompanyRepository.h>
#include <shell/uAppMdi.h>
#include <shell/uAppStartup.h>
#include <shell/uRevenueApp.h>
#include <users/uLoginForm.h>
#include <users/uUserRepository.h>
#include <users/uUserSessionLock.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <memory>
#include <sqlite3.h>
#include <support/TestSupport.h>
#include <support/database/TdsTestServer.h>
#include <support/database/TestDatabase.h>

namespace {

const QString Crlf = QStringLiteral("\r\n");

// Writes a complete connections file as another program would, going around TAppStartup, so its
// cached copy is not told of the change.
void WriteConnections(const QString &AFileName, const QList<TDbConnectionParams> &AConnections,
                      const QString &ADefault)
{
    TDbConnectionConfig config;
    for (const TDbConnectionParams &params : AConnections)
        config.AddOrUpdate(params);
    config.SetDefaultName(ADefault);
    config.SaveToFile(AFileName);
}

// Settings for a server that the tests do not expect to reach; what such a server would say is
// supplied through hooks.
TDbConnectionParams SqlServerParams(const QString &AServer, const QString &ADatabase)
{
    TDbConnectionParams params;
    params.Name = QStringLiteral("Serwer");
    params.Provider = QStringLiteral("SQL Server");
    params.Server = AServer;
    params.Port = 1;
    params.Database = ADatabase;
    params.UserName = QStringLiteral("sa");
    return params;
}

TEST(AppStartupTexts, ConnectionDescriptionNamesProviderServerAndDatabase)
{
    struct TCase
    {
        const char *Provider;
        const char *Server;
        const char *Database;
        const char *Text;
    };
    // The database follows the server after " / ", and an empty part takes its separator with it:
    // "serwer" alone gives "SQL Server: serwer", and with neither part only the provider remains.
    const TCase cases[] = {
        {"SQL Server", "serwer\\SQLEXPRESS", "Kolvarina",
         "SQL Server: serwer\\SQLEXPRESS / Kolvarina"},
        {"SQL Server", "serwer", "", "SQL Server: serwer"},
        {"SQLite", "", "/home/jan/Kolvarina.db", "SQLite: /home/jan/Kolvarina.db"},
        {"SQLite", "", "", "SQLite"},
    };
    for (const TCase &c : cases) {
        TDbConnectionParams params;
        params.Provider = QString::fromUtf8(c.Provider);
        params.Server = QString::fromUtf8(c.Server);
        params.Database = QString::fromUtf8(c.Database);
        EXPECT_EQ(TAppStartup::ConnectionDescription(params), QString::fromUtf8(c.Text));
    }
}

TEST(AppStartupTexts, ProgramVersionComesFromTheFilesVersionMarker)
{
    TTestFolder folder;
    // The macro is a string literal, so the compiler joins it with ".0" to give the expected
    // version its last part.
    const QString expected = QStringLiteral(KOLVARINA_VERSION ".0");
    EXPECT_EQ(TAppStartup::ProgramVersion(), expected);

    struct TCase
    {
        QByteArray Content;
        QString Version;
    };
    // A version counts only with four parts of acceptable size: "2.15" is too short and 99999 is
    // too large. The explicit length keeps the zero byte that ends the version inside the binary
    // sample, and the literal is split after \x7f because the E of ELF would otherwise be read as
    // another hexadecimal digit.
    const TCase cases[] = {
        {QByteArray("bez wersji"), QString()},
        {QByteArray("\x7f"
                    "ELF..KOLVARINA-VERSIONINFO:2.15.0.7\0..",
                    38),
         QStringLiteral("2.15.0.7")},
        {QByteArray("KOLVARINA-VERSIONINFO:2.15"), QString()},
        {QByteArray("KOLVARINA-VERSIONINFO:1.99999.0.0"), QString()},
        {QByteArray(), QString()},
    };
    int index = 0;
    for (const TCase &c : cases) {
        const QString file = folder.FilePath(QStringLiteral("plik%1").arg(index++));
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(c.Content);
        out.close();
        EXPECT_EQ(TAppStartup::ProgramVersion(file), c.Version) << c.Content.constData();
    }
    // A file that does not exist gives an empty version, just like one without a marker.
    EXPECT_EQ(TAppStartup::ProgramVersion(folder.FilePath(QStringLiteral("brak"))), QString());
}

class AppStartup : public testing::Test
{
protected:
    void TearDown() override
    {
        // The hooks are static and the tests' lambdas refer to local variables, so a hook left in
        // place would reach into a finished test.
        TAppStartup::OnConnectionWindow = nullptr;
        TAppStartup::OnDatabaseExists = nullptr;
        TAppStartup::OnCreateDatabase = nullptr;
        TAppStartup::OnSelectCompanyWindow = nullptr;
        TAppStartup::OnStartProgram = nullptr;
        // The watch works with a lock that the derived fixtures own, so it has to stop before they
        // free that lock.
        TAppStartup::StopTakeoverWatch();
        ForgetTheProgramsEnd();
        TAppScale::OnScaleStored = nullptr;
    }

    QStringList Log() const { return LogLines(FData.LogText()); }
    QString FileName(const QString &AName) const { return FFolder.FilePath(AName); }

    TTestEnvironment FEnvironment;
    TTestDataDirectory FData;
    TTestFolder FFolder;
};

TEST_F(AppStartup, UnhandledErrorIsLoggedAndShownExceptASilentAbort)
{
    // While the script exists it takes the place of real dialogs: nothing waits for a user, and
    // Shown keeps each dialog in order.
    TDialogScript dialogs;
    TAppStartup::Initialize(QStringLiteral("Kolvarina przychodów"));
    // This error takes the whole route through TAppGuard, while the next two are handed to
    // ShowException directly.
    TAppGuard::HandleUnhandled(
        std::make_exception_ptr(EDbError(QStringLiteral("Połączenie zerwane."))));
    TAppStartup::ShowException({QStringLiteral("std::runtime_error"), QStringLiteral("  ")});
    TAppStartup::ShowException({QStringLiteral("EAbort"), QStringLiteral("przerwano")});

    // Three errors give two dialogs, because EAbort means a silent stop; it is missing from the
    // log as well.
    ASSERT_EQ(dialogs.Shown.size(), 2);
    EXPECT_EQ(dialogs.Shown.at(0).Kind, dkError);
    EXPECT_EQ(dialogs.Shown.at(0).Title, QStringLiteral("Wystąpił błąd"));
    EXPECT_EQ(dialogs.Shown.at(0).Message, QStringLiteral("Połączenie zerwane."));
    EXPECT_EQ(dialogs.Shown.at(0).Details,
              QStringLiteral("Rodzaj błędu: EDbError\r\nBłąd zapisano w dzienniku programu."));
    // A message of spaces is replaced by a general text in the dialog, but the log below keeps the
    // original spaces.
    EXPECT_EQ(dialogs.Shown.at(1).Message, QStringLiteral("Wystąpił nieoczekiwany błąd."));
    const QStringList log = Log();
    EXPECT_EQ(
        log.at(0),
        QStringLiteral("[INFORMACJA] Uruchomiono program Kolvarina przychodów (katalog danych: ")
            + FData.Path() + QStringLiteral(")."));
    EXPECT_EQ(log.mid(1), Texts({"[BŁĄD] Nieobsłużony błąd (EDbError): Połączenie zerwane.",
                                 "[BŁĄD] Nieobsłużony błąd (std::runtime_error):   "}));
    // The handler is process-wide and would otherwise stay in force for the tests that follow.
    TAppGuard::UnhandledHandler = nullptr;
}

TEST_F(AppStartup, ConnectDefaultSaysWhyItCannotConnect)
{
    std::shared_ptr<TdmDatabase> database;
    TDbConnectionParams params;
    QString error;

    const QString damaged = FileName(QStringLiteral("Uszkodzony_Polaczenia.dat"));
    QFile file(damaged);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file exists and can be opened, but its contents are junk, which must be told apart from
    // a file that is missing.
    file.write(QByteArray("QVRE\x01") + QByteArray(200, 'x'));
    file.close();
    QString name = damaged;
    EXPECT_FALSE(TAppStartup::ConnectDefault(database, name, params, error));
    EXPECT_TRUE(
        error.startsWith(QStringLiteral("Nie można odczytać pliku połączeń z bazą danych: ")))
        << error.toStdString();
    // Even a failed attempt leaves a data module behind; the later calls in this test go on using
    // it.
    EXPECT_TRUE(database) << "the data module is made on first use";

    // Without a file the message names the path, so the user can see where the settings were
    // looked for.
    name = FileName(QStringLiteral("Brak_Polaczenia.dat"));
    EXPECT_FALSE(TAppStartup::ConnectDefault(database, name, params, error));
    EXPECT_EQ(error, QStringLiteral(
                         "Nie skonfigurowano połączenia z bazą danych.\r\nPlik ustawień połączeń: ")
                         + name);

    // The folder "brak" is not there, so SQLite cannot open a database in it, although the
    // connections file itself is valid.
    TDbConnectionParams missing = SqliteParams(FileName(QStringLiteral("brak/baza.db")));
    missing.Name = QStringLiteral("Lokalna");
    WriteConnections(name, {missing}, missing.Name);
    EXPECT_FALSE(TAppStartup::ConnectDefault(database, name, params, error));
    EXPECT_TRUE(
        error.startsWith(QStringLiteral("Nie można połączyć się z bazą danych \"Lokalna\": ")))
        << error.toStdString();

    TDbConnectionParams good = SqliteParams(FileName(QStringLiteral("baza.db")), true);
    good.Name = QStringLiteral("Dobra");
    // The failing connection comes first in the list and the good one is the default, so success
    // proves that the choice follows the default name and not the position.
    WriteConnections(name, {missing, good}, good.Name);
    EXPECT_TRUE(TAppStartup::ConnectDefault(database, name, params, error));
    EXPECT_TRUE(database->IsConnected());
    EXPECT_EQ(params, good);
    // The error still held the text of the previous failure; a successful connection has to clear
    // it.
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(Log().last(),
              QStringLiteral("[INFORMACJA] Połączono z bazą danych \"Dobra\" (SQLite: ")
                  + good.Database + QStringLiteral(")."));
}

TEST_F(AppStartup, ConnectionsFileIsDecryptedAgainOnlyWhenItChanged)
{
    const QString name = FileName(QStringLiteral("Kolvarina_Polaczenia.dat"));
    TDbConnectionParams first = SqliteParams(FileName(QStringLiteral("a.db")));
    first.Name = QStringLiteral("Pierwsza");
    WriteConnections(name, {first}, first.Name);
    // The counter is never reset here, so the test remembers its value and compares differences.
    const int reads = TAppStartup::ConnectionsFileReads();

    TDbConnectionConfig config;
    TAppStartup::LoadConnections(name, config);
    TAppStartup::LoadConnections(name, config);
    // Two loads cost one reading: the second is served from memory because the file has not
    // changed.
    EXPECT_EQ(TAppStartup::ConnectionsFileReads(), reads + 1);
    EXPECT_EQ(config.DefaultName(), QStringLiteral("Pierwsza"));

    // Another program (the connection window) writes the file: it is read again.
    TDbConnectionParams second = first;
    second.Name = QStringLiteral("Druga");
    WriteConnections(name, {first, second}, second.Name);
    TAppStartup::LoadConnections(name, config);
    EXPECT_EQ(config.DefaultName(), QStringLiteral("Druga"));
    EXPECT_EQ(TAppStartup::ConnectionsFileReads(), reads + 2);

    // What the program saves itself needs no second reading.
    config.SetDefaultName(QStringLiteral("Pierwsza"));
    // Saving also refreshes the copy in memory, which is why the load that follows leaves the
    // counter at two.
    TAppStartup::SaveConnections(name, config);
    TDbConnectionConfig again;
    TAppStartup::LoadConnections(name, again);
    EXPECT_EQ(again.DefaultName(), QStringLiteral("Pierwsza"));
    EXPECT_EQ(TAppStartup::ConnectionsFileReads(), reads + 2);
    // This reads the file directly, past the copy in memory, and so proves that the save reached
    // the disk with the same contents.
    TDbConnectionConfig direct;
    direct.LoadFromFile(name);
    EXPECT_EQ(direct.ToIniText(), again.ToIniText());
}

// A new process finds the file as the last one decrypted it and opens it without the key
// derivation; anything else about the file or its sealed copy means decrypting it again.
TEST_F(AppStartup, NextStartOpensAnUnchangedConnectionsFileWithoutDecryptingIt)
{
    const QString name = FileName(QStringLiteral("Kolvarina_Polaczenia.dat"));
    TDbConnectionParams first = SqliteParams(FileName(QStringLiteral("a.db")));
    first.Name = QStringLiteral("Pierwsza");
    first.Password = QStringLiteral("Tajne-haslo-bazy");
    WriteConnections(name, {first}, first.Name);
    // Imitates a new process: it forgets what is held in memory, loads the file and returns how
    // many times it had to be decrypted, so 1 means a full reading and 0 means the sealed copy was
    // enough.
    const auto load = [&name](QString &ADefault) {
        TAppStartup::ForgetConnectionsForTests();
        const int reads = TAppStartup::ConnectionsFileReads();
        TDbConnectionConfig config;
        TAppStartup::LoadConnections(name, config);
        ADefault = config.DefaultName();
        return TAppStartup::ConnectionsFileReads() - reads;
    };
    QString loaded;
    EXPECT_EQ(load(loaded), 1) << "the first start decrypts";
    EXPECT_EQ(load(loaded), 0) << "the next one opens the sealed copy";
    EXPECT_EQ(loaded, QStringLiteral("Pierwsza"));

    const QString sealed = TAppStartup::SealedConnectionsFileName(name);
    QFile copy(sealed);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    // The contents are kept because their length is needed later to write a damaged copy of equal
    // size.
    const QByteArray bytes = copy.readAll();
    copy.close();
    EXPECT_THAT(bytes, testing::Not(Includes("Tajne-haslo-bazy"))) << "the copy is not clear text";
    // The connection's name must not be readable either, so it is not just the password that is
    // hidden.
    EXPECT_THAT(bytes, testing::Not(Includes("Pierwsza")));
    // Neither the group nor others may read the copy; masking out just these two bits leaves the
    // owner's permissions out of the comparison.
    EXPECT_EQ(QFileInfo(sealed).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              QFileDevice::Permissions());

    // Another program changes the file: the copy no longer fits it.
    TDbConnectionParams second = first;
    second.Name = QStringLiteral("Druga");
    WriteConnections(name, {first, second}, second.Name);
    EXPECT_EQ(load(loaded), 1);
    EXPECT_EQ(loaded, QStringLiteral("Druga"));
    // The reading just before also renewed the sealed copy, so the next start is quick again.
    EXPECT_EQ(load(loaded), 0);

    // A damaged copy is not used, and the file's own reading replaces it.
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    // The junk has the length of the earlier copy, so a check of the size alone might not notice
    // it.
    copy.write(QByteArray(bytes.size(), 'x'));
    copy.close();
    EXPECT_EQ(load(loaded), 1);
    EXPECT_EQ(loaded, QStringLiteral("Druga"));
    EXPECT_EQ(load(loaded), 0);

    // The same bytes under another path are another file.
    const QString moved = FileName(QStringLiteral("inne/Kolvarina_Polaczenia.dat"));
    // QFile::copy does not create folders, so the target folder has to exist first.
    QDir().mkpath(QFileInfo(moved).absolutePath());
    ASSERT_TRUE(QFile::copy(name, moved));
    // With the memory emptied, only a sealed copy could save the reading, and the one made for the
    // first path must not be accepted here.
    TAppStartup::ForgetConnectionsForTests();
    const int reads = TAppStartup::ConnectionsFileReads();
    TDbConnectionConfig other;
    TAppStartup::LoadConnections(moved, other);
    EXPECT_EQ(TAppStartup::ConnectionsFileReads(), reads + 1);
    EXPECT_EQ(other.DefaultName(), QStringLiteral("Druga"));
}

TEST_F(AppStartup, ConnectionLoopOpensTheConnectionWindowUntilItConnects)
{
    TDialogScript dialogs;
    // One answer for each round: after the first the window closes without a result, so the
    // question is asked again; after the second the window writes a connection that works.
    dialogs.Answer({dbYes, dbYes});
    const QString name = FileName(QStringLiteral("Kolvarina_Polaczenia.dat"));
    int windows = 0;
    // Replaces the connection window. The result says whether settings were saved, so the first
    // visit returns false and the second true.
    TAppStartup::OnConnectionWindow = [&](const QString &AFileName) {
        EXPECT_EQ(AFileName, name);
        // The first visit saves nothing; the second a working connection.
        if (++windows == 2) {
            TDbConnectionParams good = SqliteParams(FileName(QStringLiteral("baza.db")), true);
            WriteConnections(AFileName, {good}, good.Name);
        }
        return windows == 2;
    };
    // This hook fails the test if it is called: the rounds here have either no connection at all
    // or an SQLite one, and neither may lead to a question about a missing database.
    TAppStartup::OnDatabaseExists = [](const TDbConnectionParams &, const QString &, bool &,
                                       QString &) -> bool {
        ADD_FAILURE() << "only a SQL Server connection may be missing its database";
        return false;
    };

    std::shared_ptr<TdmDatabase> database;
    QString fileName = name;
    TDbConnectionParams params;
    EXPECT_TRUE(TAppStartup::ConnectInteractive(database, fileName, params));
    EXPECT_EQ(windows, 2);
    ASSERT_EQ(dialogs.Shown.size(), 2);
    const TAppDialogOptions &question = dialogs.Shown.at(0);
    EXPECT_EQ(question.Kind, dkError);
    EXPECT_EQ(question.Title, QStringLiteral("Brak połączenia z bazą danych"));
    // The dialog joins the reason from ConnectDefault and the offer to open the settings with an
    // empty line between them.
    EXPECT_EQ(
        question.Message,
        QStringLiteral("Nie skonfigurowano połączenia z bazą danych.\r\nPlik ustawień połączeń: ")
            + name
            + QStringLiteral("\r\n\r\nCzy chcesz otworzyć ustawienia połączenia z bazą danych?"));
    EXPECT_EQ(question.Captions[dbYes], QStringLiteral("Ustawienia połączenia"));
    EXPECT_EQ(question.Captions[dbNo], QStringLiteral("Zakończ program"));
    EXPECT_EQ(question.DefaultButton, dbYes);
    // Yes and No carry the captions checked above, and there is no OK, so the user has to pick one
    // of the two ways on.
    EXPECT_TRUE(question.Buttons.Contains(dbNo) && !question.Buttons.Contains(dbOk));
    EXPECT_TRUE(database->IsConnected());
}

TEST_F(AppStartup, EndingTheProgramInTheConnectionLoopIsLogged)
{
    TDialogScript dialogs;
    // Declining the settings ends the loop at once, with a false result and no second dialog.
    dialogs.Answer({dbNo});
    std::shared_ptr<TdmDatabase> database;
    QString fileName = FileName(QStringLiteral("Kolvarina_Polaczenia.dat"));
    TDbConnectionParams params;
    EXPECT_FALSE(TAppStartup::ConnectInteractive(database, fileName, params));
    // The reason holds a line break, so a single error entry appears here as two lines, the second
    // without a level mark.
    EXPECT_EQ(
        Log(),
        (QStringList{
            QStringLiteral("[BŁĄD] Nie skonfigurowano połączenia z bazą danych."),
            QStringLiteral("Plik ustawień połączeń: ") + fileName,
            QStringLiteral("[INFORMACJA] Program zamknięty - brak połączenia z bazą danych.")}));
    EXPECT_EQ(Log().last(),
              QStringLiteral("[INFORMACJA] Program zamknięty - brak połączenia z bazą danych."));
    EXPECT_EQ(dialogs.Shown.size(), 1);
}

TEST_F(AppStartup, MissingSqlServerDatabaseIsOfferedAndCreated)
{
    const QString name = FileName(QStringLiteral("Kolvarina_Polaczenia.dat"));
    WriteConnections(name,
                     {SqlServerParams(QStringLiteral("127.0.0.1"), QStringLiteral("Kolvarina"))},
                     QStringLiteral("Serwer"));
    TDialogScript dialogs;
    dialogs.Answer({dbYes});
    QStringList asked;
    // Stands in for asking the server. It notes what was asked, then reports that the question
    // succeeded and the database is not there.
    TAppStartup::OnDatabaseExists = [&](const TDbConnectionParams &AParams, const QString &AName,
                                        bool &AExists, QString &) {
        asked << AParams.Server + QStringLiteral("/") + AName;
        // The flag starts as true, so a hook that leaves it alone means the database exists;
        // creation is offered only after an explicit false.
        EXPECT_TRUE(AExists) << "the flag is preset";
        AExists = false;
        return true;
    };
    // Creating is imitated by rewriting the connections file to point at an SQLite database.
    // ConnectInteractive therefore has to read the file again afterwards to connect.
    TAppStartup::OnCreateDatabase = [&](const TDbConnectionParams &, const QString &AName,
                                        QString &) {
        // Created; the default connection now reaches a database that exists.
        TDbConnectionParams created = SqliteParams(FileName(AName + QStringLiteral(".db")), true);
        WriteConnections(name, {created}, created.Name);
        return true;
    };
    TAppStartup::OnConnectionWindow = [](const QString &) {
        ADD_FAILURE() << "a created database needs no connection window";
        return false;
    };

    std::shared_ptr<TdmDatabase> database;
    QString fileName = name;
    TDbConnectionParams params;
    EXPECT_TRUE(TAppStartup::ConnectInteractive(database, fileName, params));
    // The server is asked once, with the server and database names from the default connection.
    EXPECT_EQ(asked, QStringList{QStringLiteral("127.0.0.1/Kolvarina")});
    ASSERT_EQ(dialogs.Shown.size(), 1);
    EXPECT_EQ(dialogs.Shown.at(0).Title, QStringLiteral("Brak bazy danych"));
    EXPECT_EQ(
        dialogs.Shown.at(0).Message,
        QStringLiteral(
            "Baza danych Kolvarina nie istnieje na serwerze 127.0.0.1.\r\n\r\nCzy utworzyć nową, pustą bazę danych programu?"));
    EXPECT_EQ(dialogs.Shown.at(0).Captions[dbYes], QStringLiteral("Utwórz bazę"));
    EXPECT_THAT(Log(), Includes(QStringLiteral(
                           "[INFORMACJA] Utworzono bazę danych Kolvarina na serwerze 127.0.0.1.")));
}

TEST_F(AppStartup, DatabaseQuestionOnlyForASqlServerThatAnswers)
{
    struct TCase
    {
        const char *Why;
        TDbConnectionParams Params;
        bool QueryWorks;
        bool Missing;
    };
    // Only the last case has all that is needed: SQL Server as provider, a server, a database name
    // and an answer from the server. Any doubt counts as not missing, so no creation is offered by
    // mistake.
    const TCase cases[] = {
        {"SQLite", SqliteParams(QStringLiteral("/brak/baza.db")), true, false},
        {"no database name", SqlServerParams(QStringLiteral("127.0.0.1"), QString()), true, false},
        {"no server", SqlServerParams(QString(), QStringLiteral("Kolvarina")), true, false},
        {"server cannot be asked",
         SqlServerParams(QStringLiteral("127.0.0.1"), QStringLiteral("Kolvarina")), false, false},
        {"missing", SqlServerParams(QStringLiteral("127.0.0.1"), QStringLiteral("Kolvarina")), true,
         true},
    };
    for (const TCase &c : cases) {
        const QString name = FileName(QStringLiteral("Polaczenia.dat"));
        TDbConnectionParams params = c.Params;
        params.Name = QStringLiteral("Baza");
        WriteConnections(name, {params}, params.Name);
        const bool works = c.QueryWorks;
        TAppStartup::OnDatabaseExists = [works](const TDbConnectionParams &, const QString &,
                                                bool &AExists, QString &) {
            // The hook says "not there" in each case, even when the question fails, so a false
            // result has to come from the settings or from the failed question.
            AExists = false;
            return works;
        };
        TDbConnectionParams found;
        EXPECT_EQ(TAppStartup::IsDatabaseMissing(name, found), c.Missing) << c.Why;
    }
}

TEST_F(AppStartup, TheServerItselfSaysWhetherTheDatabaseIsMissing)
{
    struct TCase
    {
        const char *Why;
        int Databases;
        bool RefuseLogin;
        bool Missing;
    };
    // Databases is the count the server returns: 0 means missing, 1 means the trouble lies
    // elsewhere. In the third case the count would also be 0, but the refused login prevents the
    // question, so nothing is claimed about the database.
    const TCase cases[] = {
        {"the server has no such database", 0, false, true},
        {"the database is there, the login failed otherwise", 1, false, false},
        {"the server refuses the question", 0, true, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Why);
        // No hook is set, so the real query goes out to a test server that speaks the protocol; a
        // new one for each case keeps the recorded logins separate.
        TTdsTestServer server;
        ASSERT_TRUE(server.IsRunning()) << server.Error().toStdString();
        // The server knows only master, since a login to the missing database could not be used to
        // ask about it.
        server.SetDatabases({QStringLiteral("master")});
        if (c.RefuseLogin)
            server.SetLoginError(QStringLiteral("Login failed for user 'kolvarina'."));
        // Matching on part of the statement is enough; the reply is one integer column with a
        // single row holding the count.
        server.AnswerContaining(
            QStringLiteral("SELECT COUNT(*) FROM sys.databases WHERE name"),
            {TTdsTestServer::Rows({{QString(), QStringLiteral("int")}}, {{c.Databases}})});
        const QString name = FileName(QStringLiteral("Polaczenia.dat"));
        const TDbConnectionParams stored = server.Params(QStringLiteral("Kolvarina"));
        WriteConnections(name, {stored}, stored.Name);

        TDbConnectionParams found;
        EXPECT_EQ(TAppStartup::IsDatabaseMissing(name, found), c.Missing);
        EXPECT_EQ(found.Database, QStringLiteral("Kolvarina"));
        const QList<QJsonObject> logins = server.Logins();
        // Exactly one login is expected, and it goes to master and not to the database from the
        // settings.
        ASSERT_EQ(logins.size(), 1);
        EXPECT_EQ(logins.at(0).value(QStringLiteral("database")).toString(),
                  QStringLiteral("master"));
        // The server also collects statements it has no answer for, so an extra query would be
        // noticed here.
        EXPECT_TRUE(server.Unexpected().isEmpty()) << server.Unexpected().join(u'\n').toStdString();
    }
}

TEST_F(AppStartup, FailedCreationIsShownAndTheConnectionQuestionFollows)
{
    const QString name = FileName(QStringLiteral("Kolvarina_Polaczenia.dat"));
    WriteConnections(name,
                     {SqlServerParams(QStringLiteral("127.0.0.1"), QStringLiteral("Kolvarina"))},
                     QStringLiteral("Serwer"));
    TDialogScript dialogs;
    // The answers in order: create the database, acknowledge the failure, then decline the
    // connection settings, which ends the loop.
    dialogs.Answer({dbYes, dbOk, dbNo});
    TAppStartup::OnDatabaseExists = [](const TDbConnectionParams &, const QString &, bool &AExists,
                                       QString &) {
        AExists = false;
        return true;
    };
    // The hook gives the reason in AError; the same text has to reach both the dialog and the log.
    TAppStartup::OnCreateDatabase = [](const TDbConnectionParams &, const QString &,
                                       QString &AError) {
        AError = QStringLiteral("Tworzenie bazy danych: brak uprawnień.");
        return false;
    };
    std::shared_ptr<TdmDatabase> database;
    QString fileName = name;
    TDbConnectionParams params;
    EXPECT_FALSE(TAppStartup::ConnectInteractive(database, fileName, params));
    EXPECT_EQ(dialogs.Titles(), Texts({"Brak bazy danych", "Nie utworzono bazy danych",
                                       "Brak połączenia z bazą danych"}));
    EXPECT_EQ(dialogs.Shown.at(1).Message,
              QStringLiteral("Tworzenie bazy danych: brak uprawnień."));
    EXPECT_THAT(Log(), Includes(QStringLiteral("[BŁĄD] Tworzenie bazy danych: brak uprawnień.")));
}

TEST_F(AppStartup, RestartStartsTheProgramsOwnFileInItsFolderWithItsArguments)
{
    QStringList started;
    QStringList arguments;
    bool works = true;
    // The lambda holds the variable "works" by reference, so the test can make the second start
    // fail without installing another hook.
    TAppStartup::OnStartProgram = [&](const QString &AProgram, const QStringList &AArguments,
                                      const QString &AFolder) {
        started << AProgram << AFolder;
        arguments = AArguments;
        return works;
    };
    EXPECT_TRUE(TAppStartup::Restart(QStringLiteral("Kolvarina przychodów")));
    const QString program = TPlatform::ExecutablePath();
    // Program and working folder are noted together: the executable's own path, then the folder it
    // lies in.
    EXPECT_EQ(started, (QStringList{program, QFileInfo(program).absolutePath()}));
    // All of them, also those the test framework and Qt took for themselves at the start.
    EXPECT_EQ(arguments, ProcessArguments());
    works = false;
    EXPECT_FALSE(TAppStartup::Restart(QStringLiteral("Kolvarina przychodów")));
    // The attempt is logged before the start is tried, so the failed one leaves its announcement
    // followed by the error.
    EXPECT_EQ(
        Log(),
        (QStringList{
            QStringLiteral("[INFORMACJA] Ponowne uruchomienie programu Kolvarina przychodów."),
            QStringLiteral("[INFORMACJA] Ponowne uruchomienie programu Kolvarina przychodów."),
            QStringLiteral("[BŁĄD] Nie udało się ponownie uruchomić programu ") + program
                + QStringLiteral(".")}));
}

// A migrated database with its repositories, as the prepared session has them.
class AppStartupDatabase : public AppStartup
{
protected:
    void SetUp() override
    {
        // Deriving a password key is slow by design, so the tests use few iterations; the number
        // has to be set before AddUser creates a password and is put back in TearDown.
        SetDefaultPasswordIterationsForTests(1000);
        // The modules must be registered before Migrate, which builds the tables the repositories
        // need.
        TRevenueApp::RegisterModules();
        FDatabase = std::make_shared<TdmDatabase>();
        FParams = SqliteParams(FileName(QStringLiteral("Kolvarina.db")), true);
        ASSERT_TRUE(FDatabase->Connect(FParams)) << FDatabase->LastError().toStdString();
        QString error;
        ASSERT_TRUE(TDbMigrator::Global().Migrate(&FDatabase->UniConnection(), error))
            << error.toStdString();
        FUsers = std::make_unique<TUserRepository>(&FDatabase->UniConnection());
        FCompanies = std::make_unique<TCompanyRepository>(&FDatabase->UniConnection());
    }
    void TearDown() override
    {
        // The base goes first because it stops the watch and clears the hooks, which may still use
        // the lock and the repositories freed below.
        AppStartup::TearDown();
        // Lock and repositories work on connections they do not own, so they are freed before the
        // database that holds the connection.
        FLock.reset();
        FStation.reset();
        FCompanies.reset();
        FUsers.reset();
        FDatabase.reset();
        SetDefaultPasswordIterationsForTests(600000);
    }

    // Saves an active account with the password "haslo" and returns it with the id given by the
    // repository. The full name is built from the login: "kasia" becomes "kasia Nowak", which the
    // message tests rely on.
    TUser AddUser(const QString &ALogin, bool AAdmin = false)
    {
        TUser user;
        ClearUser(user);
        user.Login = ALogin;
        user.FullName = ALogin + QStringLiteral(" Nowak");
        user.IsAdmin = AAdmin;
        user.IsActive = true;
        SetUserPassword(user, QStringLiteral("haslo"));
        FUsers->Save(user);
        return user;
    }

    // Saves a person or a firm under one short name, which also gives the last name and the
    // address; only a firm gets a tax number.
    TCompany AddCompany(const QString &AShortName, TCompanyKind AKind = ckRevenueRecords)
    {
        TCompany company = NewCompany(AKind);
        company.ShortName = AShortName;
        company.Name = AShortName;
        company.FirstName = QStringLiteral("Jan");
        company.LastName = AShortName;
        company.Email = AShortName.toLower() + QStringLiteral("@example.com");
        if (AKind == ckBusiness)
            company.Nip = QStringLiteral("5261040828");
        FCompanies->Save(company);
        return company;
    }

    std::shared_ptr<TdmDatabase> FDatabase;
    TDbConnectionParams FParams;
    std::unique_ptr<TUserRepository> FUsers;
    std::unique_ptr<TCompanyRepository> FCompanies;
    std::shared_ptr<TdmDatabase> FStation;
    std::shared_ptr<TUserSessionLock> FLock;
};

TEST_F(AppStartupDatabase, UserLockOnSqliteUsesTheMainConnection)
{
    // FStation and FLock are filled in by the call. On SQLite the lock shares the main connection,
    // so FStation stays empty.
    TAppStartup::OpenUserLock(FDatabase.get(), FStation, FParams,
                              QStringLiteral("KOLVARINA_PRZYCHODOW"), FLock);
    ASSERT_TRUE(FLock);
    EXPECT_FALSE(FStation) << "no second connection on SQLite";
    EXPECT_TRUE(bool(FLock->ConfirmTakeoverFunc));
    EXPECT_TRUE(bool(FLock->WaitProc));

    TDialogScript dialogs;
    dialogs.Answer({dbNo});
    // The lock asks through this function before it ends another session; answering No has to come
    // back as false.
    EXPECT_FALSE(FLock->ConfirmTakeoverFunc(QStringLiteral("Przejąć?")));
    EXPECT_EQ(dialogs.Shown.at(0).Title, QStringLiteral("Użytkownik jest już zalogowany"));
    EXPECT_EQ(dialogs.Shown.at(0).Captions[dbYes], QStringLiteral("Wyloguj tamtą sesję"));

    const TUser user = AddUser(QStringLiteral("kasia"));
    QString message;
    // UserCheck wraps the lock in the form the login window expects. A successful check does more
    // than answer: it also takes the lock for the user.
    const TCheckUserFunc check = TAppStartup::UserCheck(FLock.get());
    // WaitProc is called as it would be during a wait, and the check that follows has to remove
    // the hourglass it sets.
    FLock->WaitProc();
    EXPECT_TRUE(check(user, message));
    EXPECT_EQ(FLock->UserId(), user.Id);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the hourglass of the wait is taken back";
    // Without a lock there is nothing to check, so the result is an empty function and not one
    // that always agrees.
    EXPECT_FALSE(TAppStartup::UserCheck(nullptr));

    // A lock that cannot be prepared is logged once; the program works on without it.
    std::shared_ptr<TUserSessionLock> none;
    // A product code of spaces is refused, but the failure ends up in the log and not in an
    // exception, leaving the pointer empty.
    TAppStartup::OpenUserLock(FDatabase.get(), FStation, FParams, QStringLiteral("  "), none);
    EXPECT_FALSE(none);
    EXPECT_EQ(
        Log().last(),
        QStringLiteral(
            "[BŁĄD] Nie udało się przygotować blokady zalogowanego użytkownika (praca bez niej): Nie podano kodu programu (produktu)."));
    TAppStartup::OpenUserLock(nullptr, FStation, FParams, QStringLiteral("KOLVARINA_PRZYCHODOW"),
                              none);
    EXPECT_FALSE(none);
}

TEST_F(AppStartupDatabase, LoginWindowGetsTheChecksOfItsDatabase)
{
    TAppStartup::OpenUserLock(FDatabase.get(), FStation, FParams,
                              QStringLiteral("KOLVARINA_PRZYCHODOW"), FLock);
    struct TCase
    {
        const char *Why;
        bool AdminCreated;
        TUserSessionLock *Lock;
        QString Login;
        bool Remembered;
    };
    // The lock decides whether the window checks the user, and AdminCreated decides the rest: on a
    // new database the login is filled in, while the remembered login and the password reset are
    // not offered.
    const TCase cases[] = {
        {"a database in use", false, FLock.get(), QString(), true},
        {"without a lock", false, nullptr, QString(), true},
        {"a brand-new database", true, FLock.get(), QStringLiteral("Admin"), false},
    };
    for (const TCase &c : cases) {
        TfrmLogin form;
        // LoginSetup returns a function, which is applied to the form at once; normally the code
        // that creates the window calls it.
        TAppStartup::LoginSetup(FUsers.get(), FDatabase.get(), QStringLiteral("Kolvarina"), c.Lock,
                                c.AdminCreated)(form);
        EXPECT_EQ(bool(form.CheckUserFunc), c.Lock != nullptr) << c.Why;
        EXPECT_EQ(form.LoginEdit()->text(), c.Login) << c.Why;
        EXPECT_EQ(bool(form.RememberedAuthenticateFunc()), c.Remembered) << c.Why;
        EXPECT_EQ(bool(form.ResetPasswordFunc()), !c.AdminCreated) << c.Why;
        if (c.AdminCreated) {
            EXPECT_EQ(
                form.StatusText(),
                QStringLiteral(
                    "Pierwsze uruchomienie: utworzono konto administratora Admin (hasło domyślne w dokumentacji programu). Po zalogowaniu trzeba ustawić nowe hasło."));
            // The first-run text is a notice, so it must not be marked as an error.
            EXPECT_FALSE(form.StatusIsError());
        }
    }
    // The remembered login needs both the repository and the database; if either is absent, the
    // result is an empty function.
    EXPECT_FALSE(
        TAppStartup::RememberedLoginSetup(nullptr, FDatabase.get(), QStringLiteral("Kolvarina")));
    EXPECT_FALSE(
        TAppStartup::RememberedLoginSetup(FUsers.get(), nullptr, QStringLiteral("Kolvarina")));
}

namespace {

// SQLite calls this before each commit on the watched connection. Returning 0 lets the commit go
// on; any other value would turn it into a rollback.
int CountCommit(void *ACount)
{
    ++*static_cast<int *>(ACount);
    return 0;
}

} // namespace

// A login is two durable transactions: the user's session row, then the login's moment with
// the line about it; all of it is on disk, for another connection, once the window ends.
TEST_F(AppStartupDatabase, ALoginGoesToDiskInTwoTransactionsWithItsLogLine)
{
    TAppStartup::OpenUserLock(FDatabase.get(), FStation, FParams,
                              QStringLiteral("KOLVARINA_PRZYCHODOW"), FLock);
    ASSERT_TRUE(FLock);
    const TUser user = AddUser(QStringLiteral("kasia"));
    // The lock's table is made before the window, as a program that started before has it.
    QString ignored;
    ASSERT_TRUE(FLock->CheckLogin(user, ignored));
    // The session is given back, so the login through the window has to take the lock itself and
    // that write is counted.
    FLock->Release();
    // The log goes to the database from here on, which is what makes the login's line part of a
    // transaction.
    TLogger::SetConnection(FDatabase.get());
    // The guard removes the logger's reference even if an assertion ends the test early; otherwise
    // it would outlive the database.
    const auto detach = qScopeGuard([this] { TLogger::ClearConnection(FDatabase.get()); });
    // The hook belongs to a single connection, so the handle has to be that of the connection the
    // window and the lock use.
    auto *handle = static_cast<sqlite3 *>(FDatabase->UniConnection().Session().SqliteHandle());
    ASSERT_NE(handle, nullptr);
    int commits = 0;
    sqlite3_commit_hook(handle, CountCommit, &commits);
    // The counter is a local variable, so the hook must not survive an early return from a failed
    // assertion.
    const auto hookOff = qScopeGuard([handle] { sqlite3_commit_hook(handle, nullptr, nullptr); });

    TfrmLogin form;
    form.UseRepository(FUsers.get());
    TAppStartup::LoginSetup(FUsers.get(), FDatabase.get(), QStringLiteral("Kolvarina"), FLock.get(),
                            false)(form);
    form.show();
    // Keys and clicks are simulated on the real window, so it has to be on screen first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QTest::keyClicks(form.LoginEdit(), QStringLiteral("kasia"));
    QTest::keyClicks(form.PasswordEdit(), QStringLiteral("haslo"));
    QTest::mouseClick(form.LoginButton(), Qt::LeftButton);
    // Keeps events running while it waits, so the login can finish in its own time; the long limit
    // allows for slow machines.
    QTRY_COMPARE_WITH_TIMEOUT(form.Outcome(), loSuccess, 60000);
    // Counting ends as soon as the login has succeeded, so nothing done later can add to the
    // number.
    sqlite3_commit_hook(handle, nullptr, nullptr);
    EXPECT_EQ(FLock->UserId(), user.Id);
    EXPECT_EQ(commits, 2);

    // A separate read-only connection sees just what has been committed, unlike the program's own,
    // which would also see its open transaction.
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(FParams.Database.toUtf8().constData(), &other, SQLITE_OPEN_READONLY,
                              nullptr),
              SQLITE_OK);
    const auto closeOther = qScopeGuard([other] { sqlite3_close(other); });
    // Returns the first column of the first row, or -1 if the statement cannot be prepared or
    // gives no row, so a failing query cannot pass for the expected 1.
    const auto count = [other](const char *ASql) {
        sqlite3_stmt *statement = nullptr;
        int result = -1;
        if (sqlite3_prepare_v2(other, ASql, -1, &statement, nullptr) == SQLITE_OK
            && sqlite3_step(statement) == SQLITE_ROW)
            result = sqlite3_column_int(statement, 0);
        // This also covers a statement that was never prepared, as finalizing a null pointer does
        // nothing.
        sqlite3_finalize(statement);
        return result;
    };
    EXPECT_EQ(count("SELECT COUNT(*) FROM dziennik WHERE tresc = 'Zalogowano użytkownika kasia.'"),
              1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM uzytkownik_sesja"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM uzytkownik WHERE login = 'kasia' AND "
                    "data_ostatniego_logowania IS NOT NULL"),
              1);
}

TEST_F(AppStartupDatabase, WindowScaleIsSavedForTheBoundUserOnly)
{
    TAppScale::SetScale(100, false);
    const TUser user = AddUser(QStringLiteral("kasia"));
    TAppStartup::BindWindowScale(FUsers.get(), user);
    // The second argument asks for the choice to be stored, which calls OnScaleStored;
    // BindWindowScale has pointed that at the user's record.
    TAppScale::SetScale(125, true);
    TUser stored;
    ASSERT_TRUE(FUsers->FindById(user.Id, stored));
    EXPECT_EQ(stored.WindowScale, 125);
    EXPECT_EQ(Log().last(),
              QStringLiteral("[INFORMACJA] Użytkownik kasia zmienił wielkość okien na 125%."));

    TAppStartup::Detach(FDatabase.get());
    // After Detach the scale itself still changes, but the user's record stays at 125.
    TAppScale::SetScale(150, true);
    ASSERT_TRUE(FUsers->FindById(user.Id, stored));
    EXPECT_EQ(stored.WindowScale, 125);
    // An empty user has no record to write to, so no callback is installed.
    TAppStartup::BindWindowScale(FUsers.get(), TUser());
    EXPECT_FALSE(TAppScale::OnScaleStored);
    TAppScale::SetScale(100, false);
}

TEST_F(AppStartupDatabase, PersonIsTakenWithoutAskingOnlyWhenExactlyOneIsAdmitted)
{
    const TCompany jan = AddCompany(QStringLiteral("Kowalski"));
    const TCompany firm = AddCompany(QStringLiteral("Firma"), ckBusiness);
    int windows = 0;
    bool answer = true;
    // Replaces the selection window and counts its openings. An empty filter admits everyone, and
    // a given one must at least admit Kowalski.
    TAppStartup::OnSelectCompanyWindow = [&](TCompanyRepository *, TCompany &ACompany,
                                             const TCompanyFilterFunc &AFilter) {
        ++windows;
        EXPECT_TRUE(!AFilter || AFilter(jan));
        if (answer)
            ACompany = jan;
        return answer;
    };
    // Of the two saved companies this admits only the person, so the count of admitted ones is one
    // although the table holds two.
    const TCompanyFilterFunc persons = [](const TCompany &ACompany) {
        return ACompany.Kind == ckRevenueRecords;
    };

    TCompany chosen;
    EXPECT_TRUE(TAppStartup::SelectCompany(FCompanies.get(), chosen, false, persons));
    EXPECT_EQ(chosen.Id, jan.Id);
    EXPECT_EQ(windows, 0);
    EXPECT_EQ(Log().last(),
              QStringLiteral("[INFORMACJA] Wybrano osobę prowadzącą ewidencję: Kowalski."));

    // The third argument forces the question even when there is nothing to choose between.
    EXPECT_TRUE(TAppStartup::SelectCompany(FCompanies.get(), chosen, true, persons));
    EXPECT_EQ(windows, 1) << "asked always, also for one person";

    // With a second person admitted the choice is no longer clear, so the window opens without
    // being forced.
    const TCompany anna = AddCompany(QStringLiteral("Nowak"));
    EXPECT_TRUE(TAppStartup::SelectCompany(FCompanies.get(), chosen, false, persons));
    EXPECT_EQ(windows, 2);

    answer = false;
    // A cancelled choice leaves the company untouched, which the id of 0 shows; a missing
    // repository also gives false.
    TCompany none;
    EXPECT_FALSE(TAppStartup::SelectCompany(FCompanies.get(), none, false, {}));
    EXPECT_EQ(none.Id, 0);
    EXPECT_FALSE(TAppStartup::SelectCompany(nullptr, none, false, {}));
    (void)firm;
    (void)anna;
}

// Another place of the same user asks this program to log out.
class TakeoverWatch : public AppStartupDatabase
{
protected:
    void SetUp() override
    {
        AppStartupDatabase::SetUp();
        FUser = AddUser(QStringLiteral("kasia"));
        TAppStartup::OpenUserLock(FDatabase.get(), FStation, FParams,
                                  QStringLiteral("KOLVARINA_PRZYCHODOW"), FLock);
        QString message;
        // The program under test holds the user's session from here on, which is what the other
        // place will ask it to give up.
        ASSERT_TRUE(FLock->CheckLogin(FUser, message)) << message.toStdString();
        // A second connection to the same database file, with its own lock under another computer
        // name, plays the other computer; requests travel through the database alone.
        FOther = std::make_shared<TdmDatabase>();
        ASSERT_TRUE(FOther->Connect(FParams));
        FOtherLock = std::make_unique<TUserSessionLock>(&FOther->UniConnection(),
                                                        QStringLiteral("KOLVARINA_PRZYCHODOW"),
                                                        QStringLiteral("BIURO-2"));
    }
    void TearDown() override
    {
        // The second lock uses the second connection, so it goes before it, and both go before the
        // base fixture takes its database down.
        FOtherLock.reset();
        FOther.reset();
        AppStartupDatabase::TearDown();
    }

    TUser FUser;
    std::shared_ptr<TdmDatabase> FOther;
    std::unique_ptr<TUserSessionLock> FOtherLock;
};

TEST_F(TakeoverWatch, AdministratorsLogoutDuringTheStartEndsIt)
{
    TAppStartup::StartTakeoverWatch(FLock.get(), UserDisplayName(FUser));
    TStartupTakeoverWatch *watch = TAppStartup::TakeoverWatch();
    ASSERT_TRUE(watch);
    // The watch looks every two seconds by itself; the test calls Check directly so that it need
    // not wait for the timer.
    EXPECT_EQ(watch->Timer()->interval(), 2000);
    EXPECT_TRUE(watch->Timer()->isActive());
    EXPECT_FALSE(watch->Check()) << "no request yet";

    // The choice of the person is open when the request arrives.
    QDialog choice;
    // The window is shown and not executed, so the test can go on while a modal window is open, as
    // in the real start.
    choice.setModal(true);
    choice.show();
    ASSERT_TRUE(FOtherLock->RequestLogout(FUser.Id, QStringLiteral("Admin")));
    // The script has to exist before Check, because that call shows the closing message.
    TDialogScript dialogs;
    EXPECT_TRUE(watch->Check());
    EXPECT_FALSE(watch->Check()) << "it acts once";

    // By the time Check returns the lock is released, the timer stopped and the end of the program
    // requested, so a further run finds nothing to do.
    EXPECT_EQ(FLock->UserId(), 0);
    EXPECT_FALSE(watch->Timer()->isActive());
    EXPECT_TRUE(TAppStartup::IsTerminating());
    EXPECT_FALSE(choice.isVisible()) << "the open modal window was cancelled";
    EXPECT_EQ(choice.result(), QDialog::Rejected);
    ASSERT_EQ(dialogs.Shown.size(), 1);
    EXPECT_EQ(dialogs.Shown.at(0).Title, QStringLiteral("Sesja zakończona"));
    // The message contains the time of the request, so it is matched by a pattern that takes any
    // two-digit hour and minute; the brackets around the login are escaped to be read literally.
    const QRegularExpression text(QRegularExpression::anchoredPattern(QStringLiteral(
        "Administrator Admin wylogował użytkownika kasia Nowak \\(kasia\\) z programu na komputerze BIURO-2 o \\d\\d:\\d\\d\\. Program zostanie zamknięty\\.")));
    EXPECT_TRUE(text.match(dialogs.Shown.at(0).Message).hasMatch())
        << dialogs.Shown.at(0).Message.toStdString();
    EXPECT_EQ(
        Log().last(),
        QStringLiteral(
            "[OSTRZEŻENIE] Start programu przerwany - administrator Admin wylogował użytkownika kasia Nowak (kasia) (komputer BIURO-2)."));
}

TEST_F(TakeoverWatch, TakeoverWhileTheSessionRunsClosesItsWindowsAndTheProgram)
{
    QMainWindow main;
    // The tabs live in an MDI area, so the main window needs one before TAppMdi is initialized
    // with it.
    main.setCentralWidget(new QMdiArea);
    TAppWindows::SetMainWindow(&main);
    TAppMdi::Initialize(&main);
    main.show();
    // A QPointer becomes null when its widget is destroyed, which lets the test tell a closed and
    // freed tab from a merely hidden one.
    QPointer<QWidget> tab = TAppMdi::Open(QStringLiteral("REVENUE_REGISTER"),
                                          [] { return new QLabel(QStringLiteral("rejestr")); });
    ASSERT_TRUE(tab);
    TAppStartup::StartTakeoverWatch(FLock.get(), UserDisplayName(FUser));

    ASSERT_TRUE(FOtherLock->RequestTakeover(FUser.Id));
    TDialogScript dialogs;
    EXPECT_TRUE(TAppStartup::TakeoverWatch()->Check());
    EXPECT_TRUE(tab.isNull());
    EXPECT_EQ(FLock->UserId(), 0);
    EXPECT_FALSE(main.isVisible());
    EXPECT_TRUE(TAppStartup::IsTerminating());
    ASSERT_EQ(dialogs.Shown.size(), 1);
    // The time stands in the middle of the sentence, so the parts before and after it are checked
    // separately.
    EXPECT_TRUE(dialogs.Shown.at(0).Message.startsWith(QStringLiteral(
        "Użytkownik kasia Nowak (kasia) zalogował się w programie na komputerze BIURO-2 o ")));
    EXPECT_TRUE(dialogs.Shown.at(0).Message.endsWith(
        QStringLiteral(", więc ten program zostanie zamknięty.")));
    // Here the log speaks of an interrupted session, whereas the test without a main window
    // expects an interrupted start.
    EXPECT_EQ(
        Log().last(),
        QStringLiteral(
            "[OSTRZEŻENIE] Sesja przerwana - użytkownik kasia Nowak (kasia) zalogował się w programie na komputerze BIURO-2."));

    // The main window is a local object, so both static references to it are removed before it is
    // destroyed.
    TAppMdi::Finalize();
    TAppWindows::SetMainWindow(nullptr);
}

// An administrator switches the account off, or deletes it, on another computer: the
// watch's next run ends the session with a message that says so.
TEST_F(TakeoverWatch, ASwitchedOffOrDeletedAccountEndsTheSession)
{
    // Change makes the administrator's edit through a repository on the second connection, so the
    // watch can learn of it only from the database.
    const struct
    {
        const char *Why;
        const char *Login;
        std::function<void(TUserRepository &AOther, TUser &AUser)> Change;
        QString Message;
        QString Log;
    } cases[] = {
        {"switched off", "ola",
         [](TUserRepository &AOther, TUser &AUser) {
             AUser.IsActive = false;
             AOther.Save(AUser);
         },
         QStringLiteral(
             "Konto użytkownika ola Nowak (ola) zostało wyłączone przez administratora, więc ten program zostanie zamknięty."),
         QStringLiteral(
             "[OSTRZEŻENIE] Start programu przerwany - konto użytkownika ola Nowak (ola) zostało wyłączone.")},
        {"deleted", "ewa", [](TUserRepository &AOther, TUser &AUser) { AOther.Delete(AUser.Id); },
         QStringLiteral(
             "Konto użytkownika ewa Nowak (ewa) zostało usunięte przez administratora, więc ten program zostanie zamknięty."),
         QStringLiteral(
             "[OSTRZEŻENIE] Start programu przerwany - konto użytkownika ewa Nowak (ewa) zostało usunięte.")},
    };
    for (const auto &c : cases) {
        TUser user = AddUser(QString::fromLatin1(c.Login));
        QString message;
        // The lock now passes to the account of this case, because the fixture had taken it for
        // another user.
        ASSERT_TRUE(FLock->CheckLogin(user, message)) << message.toStdString();
        // The repository is the extra argument here: with it the watch also looks at the account
        // itself and not just at requests to log out.
        TAppStartup::StartTakeoverWatch(FLock.get(), UserDisplayName(user), FUsers.get());
        TStartupTakeoverWatch *watch = TAppStartup::TakeoverWatch();
        ASSERT_TRUE(watch);
        // A run before the edit shows that an unchanged account does not end the session, so the
        // later result must come from the change.
        EXPECT_FALSE(watch->Check()) << c.Why << ": the account is as it was";

        TUserRepository other(&FOther->UniConnection());
        // The record is read again through the other connection, so that the edit starts from the
        // stored account.
        ASSERT_TRUE(other.FindById(user.Id, user));
        c.Change(other, user);
        TDialogScript dialogs;
        EXPECT_TRUE(watch->Check()) << c.Why;
        EXPECT_EQ(FLock->UserId(), 0) << c.Why;
        EXPECT_TRUE(TAppStartup::IsTerminating()) << c.Why;
        EXPECT_EQ(dialogs.Titles(), Texts({"Sesja zakończona"})) << c.Why;
        EXPECT_EQ(dialogs.Messages(), QStringList{c.Message}) << c.Why;
        EXPECT_EQ(Log().last(), c.Log) << c.Why;

        // The next case needs a fresh start: no running watch, no pending end of the program and
        // no account left over. In the second case the account has already been deleted.
        TAppStartup::StopTakeoverWatch();
        TAppStartup::ResetTerminateForTests();
        other.Delete(user.Id);
    }
}

// Builds the part of the message that says where and when. Each known piece brings its own leading
// space, so an empty record gives an empty text and the sentence around it still reads well.
TEST(TakeoverWatchTexts, WhereLeavesOutWhatIsNotRecorded)
{
    TUserSessionInfo info;
    EXPECT_EQ(TStartupTakeoverWatch::WhereText(info), QString());
    info.ComputerName = QStringLiteral("BIURO");
    EXPECT_EQ(TStartupTakeoverWatch::WhereText(info), QStringLiteral(" na komputerze BIURO"));
    // The start is recorded in UTC and shown in local time: 9:05 becomes 10:05, which expects a
    // local zone one hour ahead in January.
    info.StartedAt = QDateTime(QDate(2026, 1, 15), QTime(9, 5), Qt::UTC);
    EXPECT_EQ(TStartupTakeoverWatch::WhereText(info),
              QStringLiteral(" na komputerze BIURO o 10:05"));
    info.ComputerName.clear();
    EXPECT_EQ(TStartupTakeoverWatch::WhereText(info), QStringLiteral(" o 10:05"));
}

} // namespace
