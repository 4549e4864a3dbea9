/*
 * Starts, runs, restarts and ends the program against SQLite databases kept in the test's own
 * folders, then checks the dialogs shown, the log lines, the session record and what is left in
 * the database. Windows that would wait for a person are replaced through static hooks such as
 * TfrmLogin::Exec, so a test sets its hooks and queues its dialog answers first and calls Start or
 * Run afterwards. Start fills FSession and leaves the release to the test, while Run releases the
 * session itself. Hooks, flags and counters belong to the process, so whatever a test changes has
 * to be put back before the next one runs.
 */
#include "ShellTestSupport.h"
#include "uDefaultAdminPassword.h"

#include <database/uDatabase.h>
#include <database/uDbAutoBackupForm.h>
#include <database/uDbBackupForm.h>
#include <database/uDbConnectionFactory.h>
#include <database/uDbSoundRecord.h>
#include <database/uProgramParameters.h>
#include <framework/uAppBackgroundWork.h>
#include <framework/uAppDataDirectory.h>
#include <framework/uAppDateEdit.h>
#include <framework/uAppDateText.h>
#include <framework/uAppModules.h>
#include <framework/uAppMoneyEdit.h>
#include <framework/uAppScale.h>
#include <framework/uAppTheme.h>
#include <framework/uDateUtils.h>
#include <framework/uLogger.h>
#include <platform/uPlatform.h>
#include <register/uCompanyForm.h>
#include <register/uCompanyRepository.h>
#include <register/uCompanySelectForm.h>
#include <register/uPrintReport.h>
#include <register/uRevenueEntryForm.h>
#include <register/uRevenueRegisterForm.h>
#include <register/uRevenueRegisterRepository.h>
#include <shell/uAppCurrentUser.h>
#include <shell/uAppMdi.h>
#include <shell/uAppServerConfig.h>
#include <shell/uAppStartup.h>
#include <shell/uRevenueApp.h>
#include <shell/uRevenueMainForm.h>
#include <users/uLoginForm.h>
#include <users/uPasswordResetForm.h>
#include <users/uUserRepository.h>
#include <users/uUserSessionLock.h>

#include <QAction>
#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPrintPreviewDialog>
#include <QProcess>
#include <QPushButton>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <support/FixedDesktop.h>
#include <support/TestSupport.h>
#include <support/WindowPaints.h>
#include <support/database/TestDatabase.h>
#include <thread>

namespace {

// Taken from the header rather than typed here, so the first login in LogInAsNewAdmin follows a
// change of the default. It is decoded as UTF-8, which keeps letters outside ASCII intact.
const QString AdminPassword = QString::fromUtf8(DefaultAdminPasswordUtf8);

// Builds a person in memory without storing it; a caller that needs the Id has to pass the record
// to Save first. Short name and last name are the same text: "Kowalski" gives the full name "Jan
// Kowalski".
TCompany Person(const QString &AShortName, const QString &AEmail)
{
    TCompany company = NewCompany(ckRevenueRecords);
    company.ShortName = AShortName;
    company.Name = QStringLiteral("Jan ") + AShortName;
    company.FirstName = QStringLiteral("Jan");
    company.LastName = AShortName;
    company.Email = AEmail;
    return company;
}

// A file that cannot be opened gives the same empty array as an empty file. Callers therefore
// compare the result with contents known to be longer than nothing.
QByteArray FileBytes(const QString &AFileName)
{
    QFile file(AFileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Truncating first matters when the new contents are shorter than the old, as the old tail would
// otherwise stay. The result is true when the open succeeded and the file took the whole array;
// after a failed open the write is not attempted.
bool WriteBytes(const QString &AFileName, const QByteArray &ABytes)
{
    QFile file(AFileName);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
           && file.write(ABytes) == ABytes.size();
}

// Fills the fields directly and calls TryLogin, so the window need not be visible and no mouse or
// key events are involved. The tests of the lock-out call it several times on one form to use up
// the attempts. LogInWhenShown is the counterpart that goes through the keyboard and the button.
bool LogIn(TfrmLogin &AForm, const QString &ALogin, const QString &APassword)
{
    AForm.LoginEdit()->setText(ALogin);
    AForm.PasswordEdit()->setText(APassword);
    return AForm.TryLogin();
}

// A program started on an empty data folder: the documents folder, the data directory, the
// settings store and the log all live in folders of the test.
class RevenueApp : public testing::Test
{
protected:
    // Read while the fixture is constructed, before the test body can change the setting, so
    // TearDown can restore the value the process had.
    const int FDefaultFileCheckQuietMs = TAppStartup::FileCheckQuietMs;

    void SetUp() override
    {
        // The cost of setting or checking a password grows with this number, and the tests log in
        // many times. TearDown raises it to 600000 again, because the setting outlives the
        // fixture.
        SetDefaultPasswordIterationsForTests(1000);
        // The automatic backup's window runs shown until it has closed itself.
        TfrmDbAutoBackup::Exec = [](TfrmDbAutoBackup &AForm) {
            // The window is shown rather than executed, and the two waits below keep the event
            // loop turning for it. Modal keeps the other windows out of reach in the meantime, as
            // they would be during a real exec.
            AForm.setModal(true);
            AForm.show();
            // Finishing the work and closing the window are separate moments, so they are awaited
            // one after the other, with up to 60 seconds for each. A timeout fails the test but
            // still returns the result, so the program's end goes on instead of hanging here.
            EXPECT_TRUE(QTest::qWaitFor([&AForm] { return AForm.IsFinished(); }, 60000));
            EXPECT_TRUE(QTest::qWaitFor([&AForm] { return !AForm.isVisible(); }, 60000));
            return AForm.result();
        };
        // LocalDatabaseFileName builds its path below this folder, so the database a test creates
        // lands in FDocuments. An empty string here sends it to the data directory instead, as the
        // first test shows.
        TPlatform::Overrides().CommonDocumentsFolder = FDocuments.Path();
        // Both flags are static and may still carry the outcome of an earlier test in the same
        // process, such as a lock-out that left StartFailed true.
        TRevenueApp::StartFailed = false;
        TRevenueApp::RestartRequested = false;
    }
    void TearDown() override
    {
        TfrmDbAutoBackup::Exec = nullptr;
        // Also reached by tests that have released the session already or whose start never
        // connected. This works because releasing a cleared record a second time is allowed, which
        // ReleaseFreesEverythingTheStartMadeAndClearsTheRecord checks.
        TRevenueApp::ReleaseSession(FSession);
        // Many of these lambdas hold references to local variables of the test body, which are
        // gone by now. A hook left in place would write into dead variables when the next test
        // reaches it.
        TfrmLogin::Exec = nullptr;
        TfrmCompanySelect::Exec = nullptr;
        TfrmCompany::Exec = nullptr;
        TAppStartup::OnSelectCompanyWindow = nullptr;
        TAppStartup::OnConnectionWindow = nullptr;
        TAppStartup::OnStartProgram = nullptr;
        TAppStartup::FileCheckQuietMs = FDefaultFileCheckQuietMs;
        ForgetTheProgramsEnd();
        TAppGuard::UnhandledHandler = nullptr;
        // The overrides are dropped while FDocuments still exists; the fixture's members are
        // destroyed after TearDown returns.
        TPlatform::ResetOverrides();
        SetDefaultPasswordIterationsForTests(600000);
    }

    // Reads the log anew at each call, so a list taken earlier does not grow. The lines stand in
    // the order they were written, and last() is the newest one at the moment of the call.
    QStringList Log() const { return LogLines(FData.LogText()); }
    // Spelled out here instead of being asked of TRevenueApp, so that the first test compares the
    // program's path with an independent one.
    QString DatabaseFile() const
    {
        return FDocuments.Path() + QStringLiteral("/QVR Software/Kolvarina/Kolvarina.db");
    }
    // The first login on a new database: the default password, then the new one.
    void LogInAsNewAdmin(const QString &ANewPassword = QStringLiteral("Nowe-haslo1"))
    {
        // The lambda runs later, inside Start, when the argument of this method no longer exists;
        // the password is therefore captured by value. What the window offers is copied into the
        // fixture's fields before the login, because a successful login moves the form on to the
        // stage of the password change.
        TfrmLogin::Exec = [this, ANewPassword](TfrmLogin &AForm) {
            FLoginField = AForm.LoginEdit()->text();
            FLoginStatus = AForm.StatusText();
            FLoginReset = bool(AForm.ResetPasswordFunc());
            // Uses the name the window has filled in by itself, so the login also fails if a new
            // database does not prefill the administrator's name.
            EXPECT_TRUE(LogIn(AForm, AForm.LoginEdit()->text(), AdminPassword));
            EXPECT_EQ(AForm.Stage(), lsChangePassword);
            AForm.NewPasswordEdit()->setText(ANewPassword);
            AForm.NewPasswordConfirmEdit()->setText(ANewPassword);
            EXPECT_TRUE(AForm.TryChangePassword());
            return AForm.result();
        };
    }

    // A database of an earlier start: the administrator with APassword and one person.
    void StartOnce(const QString &APassword)
    {
        // The script belongs to this earlier start and ends with the method. Tests that call
        // StartOnce create their own script afterwards, so the question about the database
        // answered here does not appear among their titles.
        TDialogScript dialogs;
        dialogs.Answer({dbYes});
        LogInAsNewAdmin(APassword);
        TAppStartup::OnSelectCompanyWindow = [](TCompanyRepository *ACompanies, TCompany &ACompany,
                                                const TCompanyFilterFunc &) {
            // The record is assigned before it is saved, so the Id that Save gives it arrives in
            // the caller's variable.
            ACompany = Person(QStringLiteral("Kowalski"), QStringLiteral("jan@example.com"));
            ACompanies->Save(ACompany);
            return true;
        };
        // A fatal assertion leaves this helper but not the test that called it; the test would go
        // on, marked as failed, with a database that may be incomplete.
        ASSERT_TRUE(TRevenueApp::Start(FSession));
        TRevenueApp::ReleaseSession(FSession);
        // Later starts find one stored person and take it without a window. Clearing the hook
        // keeps this one from quietly adding a second person should a window open after all.
        TAppStartup::OnSelectCompanyWindow = nullptr;
        // The start ended cleanly and recorded the file as sound; the starts after this one
        // are to check it again, as after any change of the file.
        ASSERT_TRUE(QFile::remove(TDbSoundRecord::RecordFile(DatabaseFile())));
    }
    // False has two meanings: no connection yet, or a connection whose check has been answered. It
    // proves an answer only where the caller knows the database is connected.
    bool CheckPending()
    {
        return FSession.Database && FSession.Database->UniConnection().Session().FileCheckPending();
    }
    // The login window logs the administrator in as a user does, noting whether the check of
    // the file was still running when the window showed.
    void LogInWhenShown(bool &APendingWhenShown)
    {
        // The flag is captured by reference and written during Start, so the caller's variable has
        // to live until Start returns. The password typed is fixed, which is why the tests using
        // this prepare their database with StartOnce("tajne").
        TfrmLogin::Exec = [this, &APendingWhenShown](TfrmLogin &AForm) {
            AForm.show();
            // Read directly after show(), before the simulated keys and the click can turn the
            // event loop and let the check's answer come in.
            APendingWhenShown = CheckPending();
            QTest::keyClicks(AForm.LoginEdit(), QStringLiteral("admin"));
            QTest::keyClicks(AForm.PasswordEdit(), QStringLiteral("tajne"));
            QTest::mouseClick(AForm.LoginButton(), Qt::LeftButton);
            return AForm.result();
        };
    }

    // Members are destroyed in reverse order, so the order here counts: FSession goes before the
    // folders that hold its database file and its log, and the environment goes after both
    // folders.
    TTestEnvironment FEnvironment;
    TTestDataDirectory FData;
    TTestFolder FDocuments;
    TRevenueSession FSession;
    QString FLoginField;
    QString FLoginStatus;
    // Starts as true, the opposite of what the first start should report, so a false seen later
    // proves that the login hook ran and wrote it.
    bool FLoginReset = true;
};

// Pins where the local database lies and how the program connects to it. The documents folder
// decides as long as there is one; with an empty folder name the file moves to "Dane" below the
// data directory.
TEST_F(RevenueApp, LocalDatabaseLivesInTheDocumentsFolderOrBesideTheData)
{
    EXPECT_EQ(TRevenueApp::LocalDatabaseFileName(), DatabaseFile());
    const TDbConnectionParams params = TRevenueApp::LocalConnectionParams(DatabaseFile());
    EXPECT_EQ(params.Name, QStringLiteral("Kolvarina przychodów - baza lokalna"));
    EXPECT_EQ(params.Provider, QStringLiteral("SQLite"));
    EXPECT_EQ(params.Database, DatabaseFile());
    // Compared as a whole, including the order and the \r\n between options.
    // SQLite.ForceCreateDatabase is not among them; the test of the lost database adds it by hand
    // to imitate a connection stored earlier.
    EXPECT_EQ(
        params.SpecificOptions,
        QStringLiteral("SQLite.Direct=True\r\nSQLite.UseUnicode=True\r\nSQLite.ForeignKeys=True"));
    EXPECT_TRUE(params.Server.isEmpty() && params.UserName.isEmpty() && params.Password.isEmpty());
    EXPECT_EQ(params.Port, 0);
    EXPECT_FALSE(params.WindowsAuthentication);

    // The override is read at each call, so changing it takes effect at once, without a new start.
    TPlatform::Overrides().CommonDocumentsFolder = QString();
    EXPECT_EQ(TRevenueApp::LocalDatabaseFileName(),
              FData.Path() + QStringLiteral("/Dane/Kolvarina.db"));
}

// Follows one file through four states: missing, saved, damaged and impossible to write. The
// damaged file counts as a default connection, because treating it as missing would make a set-up
// program look like one that never had a database.
TEST_F(RevenueApp, DefaultConnectionIsAskedOfTheFileAndADamagedFileCountsAsOne)
{
    TTestFolder folder;
    const QString name = folder.FilePath(QStringLiteral("Kolvarina_Polaczenia.dat"));
    EXPECT_FALSE(TRevenueApp::HasDefaultConnection(name));

    QString message;
    const TDbConnectionParams local = TRevenueApp::LocalConnectionParams(DatabaseFile());
    ASSERT_TRUE(TRevenueApp::SaveDefaultConnection(name, local, message)) << message.toStdString();
    EXPECT_TRUE(TRevenueApp::HasDefaultConnection(name));
    TDbConnectionConfig saved;
    saved.LoadFromFile(name);
    EXPECT_EQ(saved.DefaultName(), local.Name);
    EXPECT_EQ(saved.Count(), 1);

    QFile damaged(name);
    // WriteOnly empties the file on opening, so nothing of the saved connection survives below the
    // 205 bytes written next: 5 at the front and 200 letters x.
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write(QByteArray("QVRE\x01") + QByteArray(200, 'x'));
    damaged.close();
    EXPECT_TRUE(TRevenueApp::HasDefaultConnection(name));

    // A folder that cannot be made (a file stands in its way).
    EXPECT_FALSE(TRevenueApp::SaveDefaultConnection(
        name + QStringLiteral("/Kolvarina_Polaczenia.dat"), local, message));
    // Compares the beginning alone, as the text after it tells the cause.
    EXPECT_TRUE(
        message.startsWith(QStringLiteral("Nie można zapisać pliku połączeń z bazą danych: ")))
        << message.toStdString();
}

// The first question is asked before anything is created. Refusing it makes Start return false
// without setting StartFailed, which later lets Run end with exit code 0.
TEST_F(RevenueApp, FirstStartOffersTheLocalDatabaseAndEndsWhenItIsRefused)
{
    TDialogScript dialogs;
    dialogs.Answer({dbCancel});
    EXPECT_FALSE(TRevenueApp::Start(FSession));
    EXPECT_FALSE(TRevenueApp::StartFailed) << "the user's choice is no failure";
    // Fatal, because the next line takes the first element of the list and an empty list has none.
    ASSERT_EQ(dialogs.Shown.size(), 1);
    const TAppDialogOptions &choice = dialogs.Shown.at(0);
    EXPECT_EQ(choice.Kind, dkConfirmation);
    EXPECT_EQ(choice.Title, QStringLiteral("Baza danych programu"));
    EXPECT_EQ(
        choice.Message,
        QStringLiteral(
            "Program Kolvarina przychodów nie ma jeszcze bazy danych. Wybierz, gdzie zapisywać ewidencję sprzedaży:\r\n\r\n- Baza lokalna - nowa baza na tym komputerze, bez serwera SQL (plik ")
            + DatabaseFile()
            + QStringLiteral(
                ").\r\n- Inna baza - okno połączeń (np. SQL Server w sieci).\r\n\r\nBazę można później zmienić w oknie „Połączenia z bazą”."));
    // The three standard buttons carry choices of their own here: dbYes means the local database,
    // dbNo another one and dbCancel the end of the program. The answers queued in the other tests
    // rely on this mapping.
    EXPECT_EQ(choice.Captions[dbYes], QStringLiteral("Baza lokalna"));
    EXPECT_EQ(choice.Captions[dbNo], QStringLiteral("Inna baza..."));
    EXPECT_EQ(choice.Captions[dbCancel], QStringLiteral("Zakończ program"));
    EXPECT_EQ(choice.DefaultButton, dbYes);
    EXPECT_EQ(Log().last(),
              QStringLiteral("[INFORMACJA] Program zamknięty - nie wybrano bazy danych."));
    EXPECT_FALSE(QFile::exists(DatabaseFile()));
}

// The start up to the login window maps none of the libraries of later work (mail and HTTPS,
// ZIP, ODBC): they come with the program's modules at their first use. Each case runs in a
// process of its own under CTest; one where an earlier case loaded a module shows nothing.
TEST_F(RevenueApp, TheLoginWindowShowsWithoutTheLibrariesOfLaterWork)
{
    for (const TAppModule module : {TAppModule::Curl, TAppModule::Zip, TAppModule::Odbc})
        if (TAppModules::IsLoaded(module))
            GTEST_SKIP() << "a module was loaded by an earlier test of this process";
    TDialogScript dialogs;
    dialogs.Answer({dbYes});
    QString maps;
    TfrmLogin::Exec = [&maps](TfrmLogin &AForm) {
        // The memory map is read after the window is exposed, so that libraries loaded for showing
        // it are already in it.
        AForm.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&AForm));
        // The kernel's list of files mapped into this process, available on Linux. If it cannot be
        // read, maps stays empty and the assertion on libQt6Widgets below stops the test.
        QFile file(QStringLiteral("/proc/self/maps"));
        if (file.open(QIODevice::ReadOnly))
            maps = QString::fromLatin1(file.readAll());
        QTest::mouseClick(AForm.CancelButton(), Qt::LeftButton);
        return AForm.result();
    };
    // The cancelled login makes the start return false; the libraries were noted before that,
    // inside the hook.
    EXPECT_FALSE(TRevenueApp::Start(FSession));
    // The positive control: an empty or truncated list would contain none of the unwanted names
    // either, and the loop below would pass without having shown anything.
    ASSERT_TRUE(maps.contains(QStringLiteral("libQt6Widgets"))) << maps.toStdString();
    // The last name has no leading slash and no ending, so it matches the whole family of the
    // program's modules, libkolvarina_print.so as well as libkolvarina_curl.so.
    for (const QString &library : {QStringLiteral("/libcurl"), QStringLiteral("/libzip.so"),
                                   QStringLiteral("/libodbc.so"), QStringLiteral("libkolvarina_")})
        EXPECT_FALSE(maps.contains(library)) << library.toStdString();
}

// The same start in a probe linked as the program is (this test executable links the print
// dialogs itself), with a print preview asked for after the login window: each library of
// later work is mapped only once its work asks for it.
TEST_F(RevenueApp, TheLibrariesOfLaterWorkAreMappedWhenTheirWorkFirstAsksForThem)
{
    // One library with its expected presence in two snapshots of the probe. The test looks for the
    // name as a piece of text, so a name without an ending, such as "/libcurl", matches whatever
    // follows it.
    struct TCase
    {
        const char *Library;
        bool AtLoginWindow;
        bool AfterPreview;
    };
    // The first row is the control that both snapshots hold a real list. The next two change from
    // absent to present and show that the preview loads them; the others must be absent even after
    // the preview.
    const TCase cases[] = {
        {"/libQt6Widgets.so", true, true},
        {"/libQt6PrintSupport.so", false, true},
        {"/libkolvarina_print.so", false, true},
        {"/libcurl", false, false},
        {"/libkolvarina_curl.so", false, false},
        {"/libzip.so", false, false},
        {"/libodbc.so", false, false},
        {"/libQt6Network.so", false, false},
        // The local database is opened through the engine the program links, not Qt's plugin.
        {"/sqldrivers/", false, false},
    };
    QProcess probe;
    // The probe gets the test's folders as arguments, so its start meets the same empty data
    // folder, documents folder and settings as a start made here.
    probe.start(QStringLiteral(KOLVARINA_STARTUP_PROBE),
                {FData.Path(), FDocuments.Path(), FEnvironment.SettingsDirectory()});
    // False after two minutes without an end, but also when the probe could not be started at all.
    ASSERT_TRUE(probe.waitForFinished(120000));
    const QString output = QString::fromUtf8(probe.readAllStandardOutput());
    ASSERT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
    // The output holds a marker line before each snapshot. What lies between LOGIN and PREVIEW
    // belongs to the login window and the rest to the preview: with markers at 0 and 5000, the
    // first 5000 characters are the first snapshot.
    const qsizetype login = output.indexOf(QStringLiteral("LOGIN\n"));
    const qsizetype preview = output.indexOf(QStringLiteral("PREVIEW\n"));
    // Checked before the text is cut. A missing marker gives -1, and the pieces taken with it
    // would not be the snapshots the table describes.
    ASSERT_TRUE(login >= 0 && preview > login) << output.toStdString();
    const QString atLoginWindow = output.mid(login, preview - login);
    const QString afterPreview = output.mid(preview);
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Library);
        const QString library = QString::fromLatin1(c.Library);
        EXPECT_EQ(atLoginWindow.contains(library), c.AtLoginWindow);
        EXPECT_EQ(afterPreview.contains(library), c.AfterPreview);
    }
}

// Without a session bus the bus library forks the process to look for one. The start connects
// to the bus before its font and cipher readers run, so the fork copies a process with none of
// them at work: the probe, as the session bus, counts the program's own threads at the moment
// the start connects.
TEST_F(RevenueApp, TheSessionBusIsConnectedBeforeTheReadersOfTheStartRun)
{
    QTemporaryDir socketFolder;
    ASSERT_TRUE(socketFolder.isValid());
    // Starts from a copy of this process's environment, so the probe keeps what it needs to run
    // and gains one variable, the path of the socket inside the temporary folder.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KOLVARINA_PROBE_BUS"),
                       socketFolder.filePath(QStringLiteral("szyna")));
    QProcess probe;
    probe.setProcessEnvironment(environment);
    probe.start(QStringLiteral(KOLVARINA_STARTUP_PROBE),
                {FData.Path(), FDocuments.Path(), FEnvironment.SettingsDirectory()});
    ASSERT_TRUE(probe.waitForFinished(120000));
    const QString output = QString::fromUtf8(probe.readAllStandardOutput());
    ASSERT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
    // The count has to stand in the last line. The 1 is the thread that makes the connection; a
    // single reader already at work would turn it into 2. On failure the last 40 characters are
    // printed.
    EXPECT_TRUE(output.endsWith(QStringLiteral("BUS 1\n"))) << output.right(40).toStdString();
}

// The first dbNo asks for another database, which opens the connection window; the hook leaves it
// without a choice. The second dbNo declines to open the connection settings again, and the start
// ends after exactly one window.
TEST_F(RevenueApp, AnotherDatabaseGoesThroughTheConnectionWindow)
{
    TDialogScript dialogs;
    dialogs.Answer({dbNo, dbNo});
    int windows = 0;
    TAppStartup::OnConnectionWindow = [&windows](const QString &) {
        ++windows;
        return false;
    };
    EXPECT_FALSE(TRevenueApp::Start(FSession));
    EXPECT_EQ(windows, 1);
    EXPECT_EQ(dialogs.Titles(), Texts({"Baza danych programu", "Brak połączenia z bazą danych"}));
    EXPECT_EQ(Log().last(),
              QStringLiteral("[INFORMACJA] Program zamknięty - brak połączenia z bazą danych."));
}

// Follows a complete first start and then checks the session record field by field. Start must
// leave a logged-in user, a chosen person, the user's lock, a running takeover watch and a logger
// that writes to the session's database.
TEST_F(RevenueApp, FirstStartCreatesTheDatabaseTheAdministratorAndTheFirstPerson)
{
    TDialogScript dialogs;
    dialogs.Answer({dbYes});
    LogInAsNewAdmin();
    // Collects the number of stored persons at each opening of the choice window. Comparing it
    // with a list holding one 0 checks two things at once: the window opened a single time, and
    // nobody was stored at that moment.
    QList<int> offered;
    TAppStartup::OnSelectCompanyWindow = [&](TCompanyRepository *ACompanies, TCompany &ACompany,
                                             const TCompanyFilterFunc &AFilter) {
        offered << ACompanies->CompanyCount();
        TCompany person = Person(QStringLiteral("Kowalski"), QStringLiteral("jan@example.com"));
        // Saved before it goes to the filter and into ACompany, so that both get the record with
        // the Id it received in the database.
        ACompanies->Save(person);
        EXPECT_TRUE(AFilter(person));
        ACompany = person;
        return true;
    };

    ASSERT_TRUE(TRevenueApp::Start(FSession));
    EXPECT_TRUE(QFile::exists(DatabaseFile()));
    EXPECT_EQ(offered, QList<int>{0}) << "with nobody to take, the choice window opens";
    EXPECT_EQ(FLoginField, QStringLiteral("Admin"));
    EXPECT_EQ(
        FLoginStatus,
        QStringLiteral(
            "Pierwsze uruchomienie: utworzono konto administratora Admin (hasło domyślne w dokumentacji programu). Po zalogowaniu trzeba ustawić nowe hasło."));
    EXPECT_FALSE(FLoginReset) << "a new database offers no password reset";

    EXPECT_TRUE(TRevenueApp::IsLoggedIn(FSession));
    EXPECT_EQ(FSession.User.Login, QStringLiteral("Admin"));
    EXPECT_FALSE(FSession.User.MustChangePassword);
    EXPECT_EQ(CurrentUserLogin, QStringLiteral("Admin"));
    EXPECT_TRUE(CurrentUserIsAdmin);
    EXPECT_EQ(FSession.Company.ShortName, QStringLiteral("Kowalski"));
    EXPECT_EQ(FSession.ConnectionName, QStringLiteral("Kolvarina przychodów - baza lokalna"));
    EXPECT_EQ(FSession.ConnectionInfo, QStringLiteral("SQLite: ") + DatabaseFile());
    EXPECT_TRUE(FSession.UserLock);
    EXPECT_FALSE(FSession.StationDatabase);
    // The lock has to be held for the user who logged in. An existing lock object is not enough:
    // after a takeover the object is still there and its user Id is 0.
    EXPECT_EQ(FSession.UserLock->UserId(), FSession.User.Id);
    EXPECT_TRUE(TAppStartup::TakeoverWatch());
    // The logger holds a plain pointer to the session's database and does not own it.
    // ReleaseSession therefore has to clear it, which the test of the release checks.
    EXPECT_EQ(TLogger::Connection(), FSession.Database.get());
    EXPECT_TRUE(TRevenueApp::RegisterEditable(FSession));
    EXPECT_TRUE(TRevenueApp::NewRegisterRepository(FSession));

    const QStringList log = Log();
    const QStringList expected = {
        QStringLiteral("[INFORMACJA] Uruchomiono program Kolvarina przychodów (katalog danych: ")
            + FData.Path() + QStringLiteral(")."),
        QStringLiteral("[INFORMACJA] Utworzono plik bazy danych ") + DatabaseFile()
            + QStringLiteral("."),
        QStringLiteral(
            "[INFORMACJA] Wybrano bazę danych programu: Kolvarina przychodów - baza lokalna (SQLite: ")
            + DatabaseFile() + QStringLiteral(")."),
        QStringLiteral(
            "[INFORMACJA] Połączono z bazą danych \"Kolvarina przychodów - baza lokalna\" (SQLite: ")
            + DatabaseFile() + QStringLiteral(")."),
    };
    // The first four lines are compared as a block because their order is part of the expectation:
    // start, creation of the file, choice, connection. The later lines are merely looked for. A
    // shorter log gives a shorter piece and fails here without an index error.
    EXPECT_EQ(log.mid(0, 4), expected);
    EXPECT_THAT(
        log,
        Includes(QStringLiteral(
            "[OSTRZEŻENIE] Utworzono konto administratora Admin - hasło trzeba zmienić przy pierwszym logowaniu.")));
    EXPECT_THAT(log, Includes(QStringLiteral(
                         "[INFORMACJA] Wybrano osobę prowadzącą ewidencję: Kowalski.")));

    // Once the database is migrated, lines reach the log table as well.
    const QVariant rows = FSession.Database->GetValue(
        QStringLiteral("SELECT COUNT(*) FROM dziennik WHERE tresc LIKE 'Wybrano osobę%'"));
    EXPECT_EQ(rows.toInt(), 1);
}

// The program from its entry on an empty data folder, through its own windows: the first-run
// choice, the first login with its forced password change, the first person added in the
// choice window, the main window, the register with two sales and its printout, the limit
// on the welcome panel, and the end from the ribbon.
TEST_F(RevenueApp, FirstRunFromTheEntryToTheRegisterAndTheEnd)
{
    TDialogScript dialogs;
    // The local database, "Później" to the reminder of a backup, then "Zamknij" to the
    // question of the close.
    dialogs.Answer({dbYes, dbNo, dbYes});
    // This hook answers the first login and the forced change. The hooks set below take over the
    // next windows in the order in which the run reaches them.
    LogInAsNewAdmin();
    int choices = 0;
    TfrmCompany::Exec = [](TfrmCompany &AForm) {
        AForm.ShortNameEdit()->setText(QStringLiteral("Kowalski"));
        AForm.NameEdit()->setText(QStringLiteral("Jan Kowalski - rękodzieło"));
        AForm.EmailEdit()->setText(QStringLiteral("jan@example.com"));
        AForm.SaveButton()->click();
        return AForm.result();
    };
    // The windows nest here. The click on the new button opens the company window, whose hook
    // above fills in and saves the person before the click returns; the select button then takes
    // that person.
    TfrmCompanySelect::Exec = [&choices](TfrmCompanySelect &AForm) {
        ++choices;
        EXPECT_TRUE(AForm.Companies().isEmpty());
        AForm.NewButton()->click();
        AForm.SelectButton()->click();
        return AForm.result();
    };
    const QDate today = TDateUtils::Today();
    // The amounts are typed as a user would, with a decimal comma. Together they are 350,00 +
    // 120,50 = 470,50, the revenue expected in the limit text at the end of the run.
    const struct
    {
        const char *Amount;
        const char *Description;
    } sales[] = {{"350,00", "Misa"}, {"120,50", "Kubek z uchem"}};
    TTestFolder printouts;
    const QString pdf = printouts.FilePath(QStringLiteral("ewidencja.pdf"));
    // A copy of the process-wide print hooks, put back after the run. The replacement for choosing
    // the file refers to the local variable pdf and must not outlive this test.
    const TPrintReportHooks programHooks = TPrintReport::DefaultHooks();
    TPrintReport::DefaultHooks().ChoosePdfFile = [&pdf](QWidget *, const QString &) { return pdf; };
    // Stands in for the preview's own loop: it saves the PDF through the dialog's action, found by
    // its object name, and returns.
    TPrintReport::DefaultHooks().RunPreview = [](QPrintPreviewDialog &ADialog) {
        ADialog.findChild<QAction *>(QStringLiteral("actSavePdf"))->trigger();
    };

    // A run that does not end by itself fails instead of hanging the suite.
    bool stuck = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&stuck] {
        stuck = true;
        QCoreApplication::quit();
    });
    watchdog.start(60000);
    QStringList seen;
    QString emptyLimit;
    QString limit;
    QString registerStatus;
    bool wasVisible = false;
    bool welcomeWhileOpen = true;
    TRevenueApp::OnMainWindowShown = [&](TfrmRevenueMain &AMain) {
        wasVisible = AMain.isVisible();
        seen << AMain.windowTitle() << AMain.UserPanelText() << AMain.DatabasePanelText()
             << AMain.CompanyPanelText() << AMain.WelcomeText() << AMain.UserText();
        // Taken before a sale exists, to be compared with the text after the two sales.
        emptyLimit = AMain.LimitText();
        // The user works once the loop runs and the close is guarded.
        QTimer::singleShot(100, &AMain, [&] {
            AMain.RegisterButton()->trigger();
            auto *form =
                qobject_cast<TfrmRevenueRegister *>(TAppMdi::Find(TRevenueApp::FunctionCode()));
            // Without the register window nothing further would end the run, so the exit is
            // triggered here. The test then fails at once instead of waiting for the 60 seconds of
            // the watchdog.
            if (!form) {
                ADD_FAILURE() << "no register window";
                AMain.ExitButton()->trigger();
                return;
            }
            welcomeWhileOpen = AMain.WelcomePanel()->isVisible();
            for (const auto &sale : sales) {
                // Set anew for each sale, as the lambda refers to the current one. The click on
                // the add button runs the hook to its end before the loop moves on, so the
                // reference is still good.
                TfrmRevenueEntry::Exec = [&sale, today](TfrmRevenueEntry &AForm) {
                    AForm.DateEdit()->SetDate(today);
                    AForm.AmountEdit()->setText(QString::fromUtf8(sale.Amount));
                    AForm.DescriptionEdit()->setText(QString::fromUtf8(sale.Description));
                    AForm.DocumentEdit()->setText(QStringLiteral("paragon"));
                    AForm.SaveButton()->click();
                    return AForm.result();
                };
                form->AddEntryButton()->click();
            }
            // Read before printing and closing, while the form still shows the message of the last
            // entry added.
            registerStatus = form->StatusText();
            form->PrintButton()->click();
            form->close();
            // The closed tab is freed by the loop; the welcome panel then returns.
            QTimer::singleShot(0, &AMain, [&] {
                limit = AMain.LimitText();
                AMain.ExitButton()->trigger();
            });
        });
    };
    // Blocks until the program's loop has ended. The lambdas above run during this call, and the
    // variables they fill can be judged after it.
    const int code = TRevenueApp::Run(FSession);
    // These hooks and the print hooks are not in TearDown's list, so they are put back here,
    // before an assertion can leave the test.
    TRevenueApp::OnMainWindowShown = nullptr;
    TfrmRevenueEntry::Exec = nullptr;
    TPrintReport::DefaultHooks() = programHooks;

    EXPECT_FALSE(stuck);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(wasVisible);
    EXPECT_EQ(choices, 1);
    const QString database = QStringLiteral("SQLite: ") + DatabaseFile();
    EXPECT_EQ(seen, QStringList(
                        {QStringLiteral("Kolvarina przychodów - Kowalski - Administrator (Admin)"),
                         QStringLiteral("Użytkownik: Administrator (Admin) (administrator)"),
                         QStringLiteral("Baza danych: ") + database,
                         QStringLiteral("Osoba: Kowalski (jan@example.com)"),
                         QStringLiteral("Witaj, Administrator (Admin)"),
                         QStringLiteral("Zalogowano jako Admin (administrator).")}));
    EXPECT_THAT(emptyLimit, Includes(QStringLiteral("przychód 0,00 zł")))
        << emptyLimit.toStdString();
    EXPECT_FALSE(welcomeWhileOpen) << "the welcome panel gives way to the tab";
    EXPECT_EQ(registerStatus, QStringLiteral("Dodano wpis nr 2."));
    EXPECT_THAT(limit, Includes(QStringLiteral("przychód 470,50 zł"))) << limit.toStdString();
    QFile printout(pdf);
    ASSERT_TRUE(printout.open(QIODevice::ReadOnly));
    // A PDF file begins with these five characters, so they show that the preview wrote a document
    // and not just an empty file.
    EXPECT_TRUE(printout.read(5) == "%PDF-");
    EXPECT_EQ(dialogs.Titles(),
              Texts({"Baza danych programu", "Kopia bazy danych", "Zamykanie programu"}));
    EXPECT_FALSE(FSession.Database) << "the run releases its session";

    const QStringList log = Log();
    for (
        const QString &line :
        {QStringLiteral(
             "[INFORMACJA] Wybrano bazę danych programu: Kolvarina przychodów - baza lokalna (")
             + database + QStringLiteral(")."),
         QStringLiteral(
             "[OSTRZEŻENIE] Utworzono konto administratora Admin - hasło trzeba zmienić przy pierwszym logowaniu."),
         QStringLiteral("[INFORMACJA] Wybrano osobę prowadzącą ewidencję: Kowalski.")})
        EXPECT_THAT(log, Includes(line)) << line.toStdString();
    EXPECT_EQ(log.last(), QStringLiteral("[INFORMACJA] Zamknięto program (użytkownik Admin)."));

    // What the run left in the new database: the administrator with the new password, the
    // person with her two entries, the log lines since the migration, and no session of a
    // logged-in user.
    TdmDatabase check;
    // A connection of its own, opened after Run has released the session. What it reads is
    // therefore what was really stored, not something held in the memory of the run.
    ASSERT_TRUE(check.Connect(TRevenueApp::LocalConnectionParams(DatabaseFile())));
    TUserRepository users(&check.UniConnection());
    TUser admin;
    ASSERT_TRUE(users.FindByLogin(QStringLiteral("Admin"), admin));
    EXPECT_FALSE(admin.MustChangePassword);
    EXPECT_TRUE(VerifyUserPassword(admin, QStringLiteral("Nowe-haslo1")));
    TCompanyRepository companies(&check.UniConnection());
    const TCompanies persons = companies.GetCompanies();
    ASSERT_EQ(persons.size(), 1);
    EXPECT_EQ(persons.first().Kind, ckRevenueRecords);
    TRevenueRegisterRepository entries(&check.UniConnection(), persons.first().Id);
    const TRevenueEntries stored = entries.GetEntries();
    ASSERT_EQ(stored.size(), 2);
    // Index 1 is the second sale, which shows that the entries come back in the order they were
    // added, both having the same date.
    EXPECT_EQ(stored.at(1).Description, QStringLiteral("Kubek z uchem"));
    EXPECT_EQ(stored.at(1).CreatedBy, QStringLiteral("Admin"));
    // A row left in this table would mean that the end of the program did not give up the user's
    // lock.
    EXPECT_EQ(check.GetValue(QStringLiteral("SELECT COUNT(*) FROM uzytkownik_sesja")).toInt(), 0);
    // The closing line is in the table as well as in the log file, so it was written while the
    // logger still had its connection; releasing the session earlier would lose it.
    EXPECT_EQ(
        check
            .GetValue(QStringLiteral(
                "SELECT COUNT(*) FROM dziennik WHERE tresc = 'Zamknięto program (użytkownik Admin).'"))
            .toInt(),
        1);
}

// The process's exit code tells a failed start from the user's choice to end the program.
TEST_F(RevenueApp, RunEndsWithZeroUnlessTheStartFailed)
{
    // WrongAttempts steers the login hook: 0 cancels the window, 3 uses up the permitted attempts.
    // In the first case the answer ends the start before a login window opens, so the hook does
    // not run.
    struct TCase
    {
        const char *Why;
        QList<TAppDialogButton> Answers;
        int WrongAttempts;
        int Code;
    };
    const TCase cases[] = {
        {"no database chosen", {dbCancel}, 0, 0},
        {"login cancelled", {dbYes}, 0, 0},
        {"locked out", {dbYes}, 3, 1},
    };
    // Lowered for the lock-out case and set back to 1000 after the loop. TearDown does not restore
    // it, and the value is shared by later login windows.
    TfrmLogin::CloseTickMs = 1;
    for (const TCase &c : cases) {
        TDialogScript dialogs;
        for (const TAppDialogButton answer : c.Answers)
            dialogs.Answer({answer});
        const int wrong = c.WrongAttempts;
        TfrmLogin::Exec = [wrong](TfrmLogin &AForm) {
            for (int i = 0; i < wrong; ++i)
                LogIn(AForm, QStringLiteral("Admin"), QStringLiteral("zle"));
            if (wrong == 0)
                AForm.CancelClicked();
            return AForm.result();
        };
        // The three ways of ending give 0, 0 and 1. Whatever the code is, the session must be
        // released when Run returns, which also gives the next case a cleared record to start
        // from.
        EXPECT_EQ(TRevenueApp::Run(FSession), c.Code) << c.Why;
        EXPECT_FALSE(FSession.Database) << c.Why;
    }
    TfrmLogin::CloseTickMs = 1000;
}

// A desktop that prefers the light appearance and never changes its mind.

// The program's end stops the work still running in the background and waits for it, so that
// nothing of it outlives the session it may use, and nothing of it is delivered afterwards.
TEST_F(RevenueApp, TheEndStopsAndAwaitsTheBackgroundWork)
{
    // The desktop portal would start Qt's own D-Bus thread; the thread sanitizer, which runs
    // this test, cannot see Qt's locks and would report that thread's traffic. Without it
    // the only threads are the program's own.
    TAppTheme::SetSystemAppearance(std::make_unique<TFixedDesktop>());
    TDialogScript dialogs;
    dialogs.Answer({dbYes});
    // Written by the worker's thread and read by the test's, hence atomic.
    std::atomic<bool> started{false};
    std::atomic<bool> stopped{false};
    bool delivered = false;
    TfrmLogin::Exec = [&](TfrmLogin &AForm) {
        // Work for the whole program, such as a download: only the end stops it.
        TAppBackgroundWork::Run(
            nullptr,
            [&started, &stopped](const TAppJob &AJob) {
                started.store(true);
                // The job stops only if it is asked to. If the end of the program did not cancel
                // it, this loop would go on, and an end that did not wait for it would leave
                // stopped at false.
                while (!AJob.IsCancelled())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                stopped.store(true);
            },
            [&delivered](const TAppJobResult<void> &) { delivered = true; });
        // A job cancelled before a thread took it up never runs at all; this test is about
        // one that is running when the program ends.
        for (int i = 0; i < 30000 && !started.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The wait before this has an upper bound: 30000 turns of at least one millisecond, so no
        // less than 30 seconds before it gives up. Checking the flag here tells a job that did not
        // begin from one that was not stopped.
        EXPECT_TRUE(started.load());
        AForm.CancelClicked();
        return AForm.result();
    };
    EXPECT_EQ(TRevenueApp::Run(FSession), 0);
    EXPECT_EQ(TAppBackgroundWork::Running(), 0);
    EXPECT_TRUE(stopped.load());
    // Gives a result still waiting in the event queue the chance to arrive. Without this turn of
    // the loop, delivered could be false merely because nobody had processed the queue.
    QCoreApplication::processEvents();
    EXPECT_FALSE(delivered);
}

// The counterpart of the first start on a database already in use: no name is filled in, the
// password reset is offered, and the single stored person is taken without the choice window.
TEST_F(RevenueApp, SecondStartTakesTheOnlyPersonAndOffersTheReset)
{
    StartOnce(QStringLiteral("tajne"));
    TDialogScript dialogs;
    int windows = 0;
    // Must not be called. Should the window open all the same, the counter shows it, and the
    // refusal ends the start.
    TAppStartup::OnSelectCompanyWindow = [&windows](TCompanyRepository *, TCompany &,
                                                    const TCompanyFilterFunc &) {
        ++windows;
        return false;
    };
    QString resetLogin;
    // Notes the login handed over to the reset window and returns 0, which stands for a window
    // closed without a reset.
    TfrmPasswordReset::Exec = [&resetLogin](TfrmPasswordReset &AForm) {
        resetLogin = AForm.LoginEdit()->text();
        return 0;
    };
    TfrmLogin::Exec = [](TfrmLogin &AForm) {
        EXPECT_TRUE(AForm.LoginEdit()->text().isEmpty());
        // A database in use offers the reset of a forgotten password.
        QString login = QStringLiteral("admin");
        // ResetPasswordFunc returns a callable. The first check asks whether there is one, the
        // second calls it with the login. Login is a variable because the callable may take it by
        // reference.
        EXPECT_TRUE(AForm.ResetPasswordFunc());
        EXPECT_FALSE(AForm.ResetPasswordFunc()(login)) << "the reset window was closed";
        // Typed in small letters although the account is called "Admin": the name is matched
        // without regard to case.
        EXPECT_TRUE(LogIn(AForm, QStringLiteral("admin"), QStringLiteral("tajne")));
        return AForm.result();
    };
    ASSERT_TRUE(TRevenueApp::Start(FSession));
    // No first-run question any more; only the reminder of a backup never made.
    EXPECT_EQ(dialogs.Titles(), Texts({"Kopia bazy danych"}));
    EXPECT_EQ(windows, 0);
    EXPECT_EQ(FSession.Company.ShortName, QStringLiteral("Kowalski"));
    EXPECT_EQ(resetLogin, QStringLiteral("admin"));
    // Reset here because TearDown does not cover this hook and it refers to the local resetLogin.
    TfrmPasswordReset::Exec = nullptr;
}

// A file that has vanished or is empty must be reported, not replaced by a new database, since the
// user could take that for the old one with its records lost. The stored connection asks for
// creation on purpose, to show that even this option does not bring a new file about.
TEST_F(RevenueApp, ALostLocalDatabaseIsReportedAtTheNextStartAndNeverReplaced)
{
    StartOnce(QStringLiteral("tajne"));
    // The connection as earlier versions stored it, with the option that created the file.
    TDbConnectionParams stored = TRevenueApp::LocalConnectionParams(DatabaseFile());
    // Appended after a \r\n, the separator the option text uses between its entries.
    stored.SpecificOptions += QStringLiteral("\r\nSQLite.ForceCreateDatabase=True");
    QString message;
    ASSERT_TRUE(
        TRevenueApp::SaveDefaultConnection(TDbConnectionConfig::DefaultFileName(), stored, message))
        << message.toStdString();
    const QString prefix = QStringLiteral(
        "Nie można połączyć się z bazą danych \"Kolvarina przychodów - baza lokalna\": ");
    // The order matters: the first case removes the file, and the second opens it for writing,
    // which creates it again with a length of 0.
    const struct
    {
        const char *Name;
        bool Remove;
        QString Error;
    } cases[] = {
        {"removed", true,
         QStringLiteral("Nie znaleziono pliku bazy danych %1.").arg(DatabaseFile())},
        {"emptied", false,
         QStringLiteral(
             "Plik bazy danych %1 jest pusty - program nie tworzy w nim nowej bazy. Odtwórz bazę z kopii zapasowej albo wybierz inne połączenie.")
             .arg(DatabaseFile())},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        QFile file(DatabaseFile());
        if (c.Remove)
            ASSERT_TRUE(file.remove());
        else
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Closed before the start, so that the program finds the file in its final state and not
        // held open by the test.
        file.close();
        TDialogScript dialogs;
        dialogs.Answer({dbNo});
        EXPECT_FALSE(TRevenueApp::Start(FSession));
        ASSERT_EQ(dialogs.Titles(), Texts({"Brak połączenia z bazą danych"}));
        EXPECT_EQ(dialogs.Shown.at(0).Message,
                  prefix + c.Error
                      + QStringLiteral(
                          "\r\n\r\nCzy chcesz otworzyć ustawienia połączenia z bazą danych?"));
        // Tells the two cases apart after the refused start: the removed file is still missing,
        // the emptied one is still there.
        EXPECT_EQ(QFile::exists(DatabaseFile()), !c.Remove);
        // Holds for both cases, because QFileInfo reports 0 for a file that does not exist.
        // Together with the check above it proves that nothing was written.
        EXPECT_EQ(QFileInfo(DatabaseFile()).size(), 0);
        // The refused start may have filled part of the record; it is cleared so that the second
        // case begins like a new program.
        TRevenueApp::ReleaseSession(FSession);
    }
}

// Runs the same start on a damaged and on a sound copy of one file. In both the login window has
// to appear while the check is still running, and the login must not go through before the check
// has answered.
TEST_F(RevenueApp, TheLoginWindowShowsWhileTheDatabaseIsCheckedAndTheLoginAwaitsTheCheck)
{
    StartOnce(QStringLiteral("tajne"));
    // A table of its own at the end of the file, which nothing before the login reads.
    {
        // The connection lives in a block of its own, so it is closed before the bytes of the file
        // are read below.
        TDbConnection c;
        TDbConnectionFactory::Open(c, TRevenueApp::LocalConnectionParams(DatabaseFile()));
        FillFourHundredRows(c, QStringLiteral("zapas"));
    }
    const QByteArray sound = FileBytes(DatabaseFile());
    QByteArray damaged = sound;
    // Overwrites 4096 bytes, beginning three such blocks before the end, with as many other bytes,
    // so the length of the file stays the same. In a file of 409600 bytes this touches the bytes
    // from 397312 up to 401408.
    damaged.replace(sound.size() - 3 * 4096, 4096, QByteArray(4096, '\x5a'));
    // What the connection step says of the file when its open checks it at once.
    ASSERT_TRUE(WriteBytes(DatabaseFile(), damaged));
    // The expected text is taken from a real refusal instead of being written out. If opening the
    // damaged file raised nothing, the text would stay empty, and the assertion after it stops the
    // test.
    QString refusal;
    try {
        TDbConnectionFactory::NewConnection(TRevenueApp::LocalConnectionParams(DatabaseFile()));
    } catch (const EDbDamagedFile &e) {
        refusal = e.Message();
    }
    ASSERT_FALSE(refusal.isEmpty());

    const struct
    {
        const char *Name;
        bool Damaged;
    } cases[] = {{"damaged", true}, {"sound", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // Both cases write the complete file, so neither depends on what the start before it did
        // to the database.
        ASSERT_TRUE(WriteBytes(DatabaseFile(), c.Damaged ? damaged : sound));
        // Lives for one pass of the loop and keeps the check from being finished before the hook
        // looks, so the result does not hang on the speed of the machine.
        const THeldIntegrityChecks held;
        TDialogScript dialogs;
        if (c.Damaged)
            dialogs.Answer({dbNo});
        bool pendingWhenShown = false;
        LogInWhenShown(pendingWhenShown);
        // The counter runs for the whole process and already includes earlier checks, so the
        // difference is compared. Exactly one more means that the start did not check the file a
        // second time at the login.
        const int runs = TDbIntegrityCheck::Runs();
        EXPECT_EQ(TRevenueApp::Start(FSession), !c.Damaged);
        EXPECT_TRUE(pendingWhenShown) << "the login window waited for the check";
        EXPECT_EQ(TDbIntegrityCheck::Runs(), runs + 1);
        if (c.Damaged) {
            ASSERT_EQ(dialogs.Titles(), Texts({"Brak połączenia z bazą danych"}));
            EXPECT_EQ(
                dialogs.Shown.at(0).Message,
                QStringLiteral(
                    "Nie można połączyć się z bazą danych \"Kolvarina przychodów - baza lokalna\": ")
                    + refusal
                    + QStringLiteral(
                        "\r\n\r\nCzy chcesz otworzyć ustawienia połączenia z bazą danych?"));
            // A refused file must leave no trace of a login: no connection in the session, the
            // bytes of the file unchanged, and no line in the log saying that the user got in.
            EXPECT_FALSE(TRevenueApp::IsConnected(FSession));
            EXPECT_EQ(FileBytes(DatabaseFile()), damaged);
            EXPECT_FALSE(FData.LogText().contains(QStringLiteral("Zalogowano użytkownika admin")));
        } else {
            EXPECT_EQ(dialogs.Titles(), Texts({"Kopia bazy danych"}));
            EXPECT_TRUE(TRevenueApp::IsLoggedIn(FSession));
            EXPECT_EQ(FSession.User.Login, QStringLiteral("Admin"));
        }
        TRevenueApp::ReleaseSession(FSession);
    }
}

// Starts twice after StartOnce has removed the record of a sound file. The first start has to
// check the file; its clean end records the file again, and the second start can leave the check
// out.
TEST_F(RevenueApp, AStartAfterACleanEndLeavesTheCheckOfTheUntouchedFileOut)
{
    StartOnce(QStringLiteral("tajne"));
    const struct
    {
        const char *Name;
        bool Checked;
    } starts[] = {{"after a change", true}, {"the next day", false}};
    for (const auto &start : starts) {
        SCOPED_TRACE(start.Name);
        TDialogScript dialogs;
        bool pendingWhenShown = false;
        LogInWhenShown(pendingWhenShown);
        // Runs and Skips are counted separately. The first start must change them by 1 and 0, the
        // second by 0 and 1, so a start that neither checked nor recorded a skip would be noticed.
        const int runs = TDbIntegrityCheck::Runs();
        const int skips = TDbIntegrityCheck::Skips();
        ASSERT_TRUE(TRevenueApp::Start(FSession));
        EXPECT_TRUE(TRevenueApp::IsLoggedIn(FSession));
        EXPECT_EQ(pendingWhenShown, start.Checked);
        EXPECT_EQ(TDbIntegrityCheck::Runs(), runs + (start.Checked ? 1 : 0));
        EXPECT_EQ(TDbIntegrityCheck::Skips(), skips + (start.Checked ? 0 : 1));
        // The clean end the next pass depends on. While the session stayed open there would be no
        // record for the second start to find.
        TRevenueApp::ReleaseSession(FSession);
    }
}

// Cancels the login while the check is held back. Run has to return 0 without a dialog, and the
// log names the cancelled login as the reason, not a fault of the file.
TEST_F(RevenueApp, ClosingTheLoginWindowWhileTheCheckRunsEndsTheProgramCleanly)
{
    StartOnce(QStringLiteral("tajne"));
    const THeldIntegrityChecks held;
    TDialogScript dialogs;
    bool pendingWhenShown = false;
    TfrmLogin::Exec = [this, &pendingWhenShown](TfrmLogin &AForm) {
        AForm.show();
        pendingWhenShown = CheckPending();
        QTest::mouseClick(AForm.CancelButton(), Qt::LeftButton);
        return AForm.result();
    };
    const int runs = TDbIntegrityCheck::Runs();
    EXPECT_EQ(TRevenueApp::Run(FSession), 0);
    EXPECT_TRUE(pendingWhenShown);
    EXPECT_EQ(TDbIntegrityCheck::Runs(), runs + 1);
    EXPECT_TRUE(dialogs.Shown.isEmpty());
    EXPECT_FALSE(TRevenueApp::IsConnected(FSession));
    EXPECT_EQ(Log().last(),
              QStringLiteral("[INFORMACJA] Program zamknięty - logowanie anulowane."));
}

TEST_F(RevenueApp, TheCheckOfTheFileBeginsWhenTheLoginWindowHasBeenPainted)
{
    StartOnce(QStringLiteral("tajne"));
    TDialogScript dialogs;
    bool waitedUnpainted = false;
    bool pendingWhenShown = false;
    bool answeredAfterPaint = false;
    TfrmLogin::Exec = [&, this](TfrmLogin &AForm) {
        // Built but not yet on the screen: the check's thread waits to begin.
        waitedUnpainted =
            QTest::qWaitFor([] { return TDbIntegrityCheck::Deferred() == 1; }, TestPatienceMs);
        AForm.show();
        pendingWhenShown = CheckPending();
        // Nobody logs in, so nothing waits for the answer: only the paint can begin the check.
        answeredAfterPaint = QTest::qWaitForWindowExposed(&AForm)
                             && QTest::qWaitFor([this] { return !CheckPending(); }, TestPatienceMs);
        // Cancelled once the answer is there. A login would itself ask for the answer and so hide
        // whether the paint had started the check.
        QTest::mouseClick(AForm.CancelButton(), Qt::LeftButton);
        return AForm.result();
    };
    const int runs = TDbIntegrityCheck::Runs();
    EXPECT_FALSE(TRevenueApp::Start(FSession));
    EXPECT_TRUE(waitedUnpainted);
    EXPECT_TRUE(pendingWhenShown);
    EXPECT_TRUE(answeredAfterPaint);
    EXPECT_EQ(TDbIntegrityCheck::Runs(), runs + 1);
    // The check that was waiting has run, and none is left behind for a later test to count.
    EXPECT_EQ(TDbIntegrityCheck::Deferred(), 0);
    EXPECT_TRUE(dialogs.Shown.isEmpty());
    TRevenueApp::ReleaseSession(FSession);
}

// Sets the quiet time to 24 * 60 * 60 * 1000 = 86400000 ms, a whole day, which fits into an int
// and cannot pass during the test. If the check begins all the same, it has ignored the quiet
// time. TearDown puts the usual value back.
TEST_F(RevenueApp, TheCheckOfTheFileWaitsWhileTheLoginWindowIsStillBeingPainted)
{
    StartOnce(QStringLiteral("tajne"));
    // The window never goes quiet long enough: the check must not begin at its paint.
    TAppStartup::FileCheckQuietMs = 24 * 60 * 60 * 1000;
    TDialogScript dialogs;
    bool painted = false;
    bool deferredAfterPaint = false;
    // Taken before the start, because the counter also holds the checks begun by StartOnce and by
    // earlier tests.
    const int begins = TDbIntegrityCheck::Begins();
    TfrmLogin::Exec = [&](TfrmLogin &AForm) {
        // Created before show(), or the first paint could pass uncounted.
        TWindowPaints paints(&AForm);
        AForm.show();
        // An exposed window need not have been painted yet, so both are awaited; otherwise the
        // test could look too early and find no check for the wrong reason.
        painted = QTest::qWaitForWindowExposed(&AForm)
                  && QTest::qWaitFor([&paints] { return paints.Count() > 0; }, TestPatienceMs);
        // Turns of the event loop after the paint, where a check begun at the paint would start.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        deferredAfterPaint = TDbIntegrityCheck::Begins() == begins;
        QTest::mouseClick(AForm.CancelButton(), Qt::LeftButton);
        return AForm.result();
    };
    EXPECT_FALSE(TRevenueApp::Start(FSession));
    EXPECT_TRUE(painted);
    EXPECT_TRUE(deferredAfterPaint);
    TRevenueApp::ReleaseSession(FSession);
    // Closed before anybody needed its answer, the check ends without having begun.
    EXPECT_TRUE(QTest::qWaitFor([] { return TDbIntegrityCheck::Deferred() == 0; }, TestPatienceMs));
    EXPECT_TRUE(dialogs.Shown.isEmpty());
}

// Covers the same two endings as the test of the exit codes, but one level lower: here the return
// value of Start, the last line of the log and the StartFailed flag are checked, from which Run
// derives its code.
TEST_F(RevenueApp, EveryWayOutOfTheLoginEndsTheStart)
{
    struct TCase
    {
        const char *Why;
        int WrongAttempts;
        QString Line;
        bool Failed;
    };
    const TCase cases[] = {
        {"cancelled", 0, QStringLiteral("[INFORMACJA] Program zamknięty - logowanie anulowane."),
         false},
        {"locked out", 3,
         QStringLiteral(
             "[BŁĄD] Program zamknięty po przekroczeniu dopuszczalnej liczby prób logowania."),
         true},
    };
    TfrmLogin::CloseTickMs = 1;
    for (const TCase &c : cases) {
        TDialogScript dialogs;
        dialogs.Answer({dbYes});
        const int wrong = c.WrongAttempts;
        TfrmLogin::Exec = [wrong](TfrmLogin &AForm) {
            for (int i = 0; i < wrong; ++i)
                LogIn(AForm, QStringLiteral("Admin"), QStringLiteral("zle"));
            if (wrong == 0)
                AForm.CancelClicked();
            return AForm.result();
        };
        // Cleared for each case, so that a flag left by the case before cannot answer for this
        // one.
        TRevenueApp::StartFailed = false;
        EXPECT_FALSE(TRevenueApp::Start(FSession)) << c.Why;
        EXPECT_EQ(Log().last(), c.Line) << c.Why;
        EXPECT_EQ(TRevenueApp::StartFailed, c.Failed) << c.Why;
        // Without a login there is no user whose session could be taken over, so no watch may be
        // running.
        EXPECT_FALSE(TAppStartup::TakeoverWatch());
        // Start does not release what it had opened when the login fails; unlike Run, it leaves
        // that to the caller.
        TRevenueApp::ReleaseSession(FSession);
    }
    TfrmLogin::CloseTickMs = 1000;
}

// A second connection plays the other computer. The request goes through the database, as it would
// between two machines, and reaches the watch of this program while the choice window is open.
TEST_F(RevenueApp, TakeoverDuringTheChoiceOfThePersonEndsTheStart)
{
    TDialogScript dialogs;
    dialogs.Answer({dbYes});
    LogInAsNewAdmin();
    TAppStartup::OnSelectCompanyWindow = [this](TCompanyRepository *, TCompany &,
                                                const TCompanyFilterFunc &) {
        // Another computer of the same user asks for the session while the window is open;
        // the watch then cancels the window.
        TdmDatabase other;
        EXPECT_TRUE(other.Connect(FSession.ConnectionParams));
        // The name given here is the one that appears in the warning in the log, as the place
        // where the user has logged in.
        TUserSessionLock lock(&other.UniConnection(), TRevenueApp::ProductCode(),
                              QStringLiteral("BIURO-2"));
        EXPECT_TRUE(lock.RequestTakeover(FSession.User.Id));
        // Asks the watch directly instead of waiting for its timer, so the request is noticed
        // before the hook returns.
        EXPECT_TRUE(TAppStartup::TakeoverWatch()->Check());
        return false;
    };
    EXPECT_FALSE(TRevenueApp::Start(FSession));
    const QStringList log = Log();
    // Guards the index below, which takes the last line but one: first the reason, then the
    // general line about the end of the start.
    ASSERT_GE(log.size(), 2);
    EXPECT_EQ(
        log.at(log.size() - 2),
        QStringLiteral(
            "[OSTRZEŻENIE] Start programu przerwany - użytkownik Administrator (Admin) zalogował się w programie na komputerze BIURO-2."));
    EXPECT_EQ(log.last(),
              QStringLiteral(
                  "[INFORMACJA] Program zamknięty - nie wybrano osoby prowadzącej ewidencję."));
    EXPECT_EQ(dialogs.Titles().last(), QStringLiteral("Sesja zakończona"));
    // The lock object is still there, but it no longer holds a user. This differs from a released
    // session, where the object itself is gone.
    EXPECT_EQ(FSession.UserLock->UserId(), 0);
}

TEST_F(RevenueApp, ReleaseFreesEverythingTheStartMadeAndClearsTheRecord)
{
    TDialogScript dialogs;
    dialogs.Answer({dbYes});
    LogInAsNewAdmin();
    TAppStartup::OnSelectCompanyWindow = [](TCompanyRepository *ACompanies, TCompany &ACompany,
                                            const TCompanyFilterFunc &) {
        ACompany = Person(QStringLiteral("Kowalski"), QStringLiteral("jan@example.com"));
        ACompanies->Save(ACompany);
        return true;
    };
    ASSERT_TRUE(TRevenueApp::Start(FSession));
    // Weak pointers observe without keeping alive. They expire when the last owner has let go, so
    // a copy of one of these objects held somewhere else would show up as a failure.
    const std::weak_ptr<TdmDatabase> database = FSession.Database;
    const std::weak_ptr<TUserSessionLock> lock = FSession.UserLock;
    const std::weak_ptr<TUserRepository> users = FSession.Users;
    // Copied now, because the release clears the record, and the parameters are needed afterwards
    // to look into the database from outside.
    const TDbConnectionParams params = FSession.ConnectionParams;

    TRevenueApp::ReleaseSession(FSession);
    EXPECT_TRUE(database.expired() && lock.expired() && users.expired());
    EXPECT_EQ(TLogger::Connection(), nullptr);
    EXPECT_FALSE(TAppScale::OnScaleStored);
    EXPECT_FALSE(TAppStartup::TakeoverWatch());
    EXPECT_TRUE(FSession.ConfigFileName.isEmpty());
    EXPECT_EQ(FSession.User.Id, 0);
    TdmDatabase other;
    ASSERT_TRUE(other.Connect(params));
    EXPECT_EQ(other.GetValue(QStringLiteral("SELECT COUNT(*) FROM uzytkownik_sesja")).toInt(), 0)
        << "the session row goes with the lock";

    // A second release of a record already cleared must do no harm; TearDown depends on it after
    // each test that released its own session.
    TRevenueApp::ReleaseSession(FSession);
}

// Two conditions decide who is offered: the user must be admitted to the record, and it must be a
// person with revenue records. Jan fails the first and the firm the second, so of the three only
// Anna is left.
TEST_F(RevenueApp, PersonsOfferedAreThoseTheUserMayOpen)
{
    TTestSqliteDatabase db;
    // Comes before PrepareDatabase, in the same order as in the other test that prepares a
    // database without going through Start.
    TRevenueApp::RegisterModules();
    // The empty deleter makes this a borrowed pointer. The database belongs to db, and the session
    // must not delete it when it lets go.
    FSession.Database = std::shared_ptr<TdmDatabase>(&db.Database(), [](TdmDatabase *) {});
    bool adminCreated = false;
    QString message;
    ASSERT_TRUE(TRevenueApp::PrepareDatabase(FSession, adminCreated, message))
        << message.toStdString();
    EXPECT_TRUE(adminCreated);
    TCompany jan = Person(QStringLiteral("Kowalski"), QStringLiteral("jan@example.com"));
    TCompany anna = Person(QStringLiteral("Nowak"), QString());
    anna.Email = QStringLiteral("anna@example.com");
    TCompany firm = NewCompany(ckBusiness);
    firm.ShortName = QStringLiteral("Firma");
    firm.Name = QStringLiteral("Firma sp. z o.o.");
    firm.Nip = QStringLiteral("5261040828");
    // Saving gives the records the Ids that are used below for the user's permissions and in the
    // comparisons.
    FSession.Companies->Save(jan);
    FSession.Companies->Save(anna);
    FSession.Companies->Save(firm);

    TUser user;
    ClearUser(user);
    user.Login = QStringLiteral("kasia");
    SetUserPassword(user, QStringLiteral("haslo"));
    user.CompanyIds = {anna.Id, firm.Id};
    FSession.Users->Save(user);
    FSession.User = user;

    QStringList offered;
    // Does what the window would do with the filter, notes who passes, and then returns false like
    // a window closed without a choice.
    TAppStartup::OnSelectCompanyWindow = [&](TCompanyRepository *ACompanies, TCompany &,
                                             const TCompanyFilterFunc &AFilter) {
        for (const TCompany &company : ACompanies->GetCompanies()) {
            if (AFilter(company))
                offered << company.ShortName;
        }
        return false;
    };
    // With false, a single candidate is taken silently and the hook is not called. With true, as a
    // few lines below, the window opens even though there is nothing to choose between.
    EXPECT_TRUE(TRevenueApp::SelectCompany(FSession, false)) << "one admitted person is taken";
    EXPECT_EQ(FSession.Company.Id, anna.Id);
    EXPECT_TRUE(offered.isEmpty());
    EXPECT_FALSE(TRevenueApp::SelectCompany(FSession, true));
    EXPECT_EQ(offered, QStringList{QStringLiteral("Nowak")}) << "businesses are never offered";
    EXPECT_EQ(FSession.Company.Id, anna.Id) << "a cancelled choice keeps the person";

    // Unlike the choice, this list contains the business and the person the user may not open. The
    // order is Firma, Kowalski, Nowak, although they were saved as Kowalski, Nowak, Firma. A
    // business is identified by its tax number, a person by the e-mail address.
    const TUserCompanyInfos infos = TRevenueApp::CompanyInfos(FSession);
    ASSERT_EQ(infos.size(), 3);
    EXPECT_EQ(infos.at(0).Name, QStringLiteral("Firma"));
    EXPECT_EQ(infos.at(0).Identity, QStringLiteral("NIP ") + NipText(firm));
    EXPECT_EQ(infos.at(1).Identity, QStringLiteral("jan@example.com"));
    EXPECT_EQ(infos.at(2).Id, anna.Id);

    // Everything that points into db is dropped here, since db is destroyed at the end of this
    // body and TearDown comes later. The repositories go first because they use the connection,
    // then the logger's pointer, and the borrowed database last.
    FSession.Users.reset();
    FSession.Parameters.reset();
    FSession.Companies.reset();
    TLogger::ClearConnection(&db.Database());
    FSession.Database.reset();
    TRevenueApp::ClearSession(FSession);
}

TEST_F(RevenueApp, RegistersItsFunctionOnceAndLocksTheCompanyKind)
{
    // Called twice on purpose: the list of functions is shared by the process, and a repeated
    // registration must not add a second entry.
    TRevenueApp::RegisterFunctions();
    TRevenueApp::RegisterFunctions();
    int count = 0;
    // The comparison gives true or false, which adds 1 or 0, so count is the number of entries
    // with this code.
    for (const TAppFunction &function : AppFunctions())
        count += function.Code == QStringLiteral("REVENUE_REGISTER");
    EXPECT_EQ(count, 1);
    TAppFunction function;
    ASSERT_TRUE(FindAppFunction(QStringLiteral("REVENUE_REGISTER"), function));
    EXPECT_EQ(function.Group, QStringLiteral("Kolvarina przychodów"));
    TRevenueApp::ConfigureCompanies();
    EXPECT_EQ(DefaultCompanyKind, ckRevenueRecords);
    EXPECT_TRUE(CompanyKindLocked);
}

// Three calls, one start: the first finds no request, the second carries it out and clears the
// flag, and the third finds the flag cleared.
TEST_F(RevenueApp, RestartRunsOnlyWhenAskedAndOnce)
{
    int started = 0;
    TAppStartup::OnStartProgram = [&started](const QString &, const QStringList &,
                                             const QString &) {
        ++started;
        return true;
    };
    TRevenueApp::RestartIfRequested();
    EXPECT_EQ(started, 0);
    TRevenueApp::RestartRequested = true;
    TRevenueApp::RestartIfRequested();
    TRevenueApp::RestartIfRequested();
    EXPECT_EQ(started, 1);
    EXPECT_FALSE(TRevenueApp::RestartRequested);
}

// The restart after a restore is a new process that opens the same database and takes the
// same user's lock: it may start only once this run has let go of everything it held.
TEST_F(RevenueApp, ARestoreRestartsTheProgramOnlyAfterTheSessionIsReleased)
{
    TDialogScript dialogs;
    // The local database and "Później" to the reminder of a backup; the message after the
    // restore is acknowledged.
    dialogs.Answer({dbYes, dbNo});
    // The choice of the person below has its own hook because the data folder is empty, so this
    // run goes through the complete first start before it reaches the backup.
    LogInAsNewAdmin();
    TAppStartup::OnSelectCompanyWindow = [](TCompanyRepository *ACompanies, TCompany &ACompany,
                                            const TCompanyFilterFunc &) {
        ACompany = Person(QStringLiteral("Kowalski"), QStringLiteral("jan@example.com"));
        ACompanies->Save(ACompany);
        return true;
    };
    TfrmDbBackup::Exec = [](TfrmDbBackup &AForm) {
        BackUpAndRestore(AForm, true);
        return AForm.result();
    };
    bool stuck = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&stuck] {
        stuck = true;
        QCoreApplication::quit();
    });
    watchdog.start(120000);
    // Copied out of the session while the main window is open, as the record is empty by the time
    // the new start is asked for. The pointers are weak, otherwise the test itself would keep the
    // session from being freed.
    int adminId = 0;
    std::weak_ptr<TdmDatabase> database;
    std::weak_ptr<TUserSessionLock> lock;
    TRevenueApp::OnMainWindowShown = [&](TfrmRevenueMain &AMain) {
        adminId = AMain.Session().User.Id;
        database = AMain.Session().Database;
        lock = AMain.Session().UserLock;
        QTimer::singleShot(0, &AMain, [&AMain] {
            // If the command cannot be clicked, no restore will end the run, so the window is
            // closed here and the test does not have to wait for the watchdog.
            if (!ClickRibbonCommand(AMain.Ribbon(), AMain.BackupButton())) {
                ADD_FAILURE() << "no backup command";
                AMain.close();
            }
        });
    };
    // What the new process would find when it starts.
    struct TStart
    {
        QString Program;
        QStringList Arguments;
        QString Folder;
        // The defaults of these flags are the failing values: not freed, log still connected, lock
        // not free. A check below can pass only after the hook has really looked.
        bool SessionFreed = false;
        QStringList Connections;
        bool LogSink = true;
        bool LockFree = false;
        QStringList Log;
    };
    QList<TStart> starts;
    // Called at the moment the new process would be launched, so the state is recorded here.
    // Looking after Run had returned could not tell whether something was released before or after
    // the launch.
    TAppStartup::OnStartProgram = [&](const QString &AProgram, const QStringList &AArguments,
                                      const QString &AFolder) {
        TStart start;
        start.Program = AProgram;
        start.Arguments = AArguments;
        start.Folder = AFolder;
        start.SessionFreed = database.expired() && lock.expired();
        // Taken before the test opens its own connection a few lines further down, which might
        // otherwise appear in the list.
        start.Connections = QSqlDatabase::connectionNames();
        start.LogSink = TLogger::Connection() != nullptr;
        start.Log = Log();
        // The restored database holds the session rows of the moment of its backup; what
        // counts for the next start is that the user's lock can be taken.
        TdmDatabase next;
        // If the restored database cannot be opened, LockFree keeps its false and the test fails
        // on it after the run.
        if (next.Connect(TRevenueApp::LocalConnectionParams(DatabaseFile()))) {
            TUserSessionLock nextLock(&next.UniConnection(), TRevenueApp::ProductCode(), QString());
            TUserSessionInfo holder;
            // Takes the lock for the same user as a new process would at its login, and gives it
            // back straight away.
            start.LockFree = nextLock.Acquire(adminId, holder);
            nextLock.Release();
        }
        starts << start;
        return true;
    };
    const int code = TRevenueApp::Run(FSession);
    TRevenueApp::OnMainWindowShown = nullptr;
    TfrmDbBackup::Exec = nullptr;

    EXPECT_FALSE(stuck);
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(TRevenueApp::RestartRequested);
    ASSERT_EQ(starts.size(), 1);
    const TStart &start = starts.first();
    const QString program = TPlatform::ExecutablePath();
    EXPECT_EQ(start.Program, program);
    EXPECT_EQ(start.Folder, QFileInfo(program).absolutePath());
    // The new process has to receive the arguments this one was started with, or it could open
    // with other settings.
    EXPECT_EQ(start.Arguments, ProcessArguments());
    EXPECT_TRUE(start.SessionFreed);
    EXPECT_TRUE(start.Connections.isEmpty()) << start.Connections.join(u' ').toStdString();
    EXPECT_FALSE(start.LogSink);
    EXPECT_TRUE(start.LockFree);
    EXPECT_EQ(dialogs.Titles(),
              Texts({"Baza danych programu", "Kopia bazy danych", "Kopia bazy danych"}));
    EXPECT_EQ(
        dialogs.Messages().last(),
        QStringLiteral(
            "Odtworzono bazę danych z kopii. Program uruchomi się ponownie i połączy się z odtworzoną bazą."));

    // The order of the run's last steps, as its log tells them: the release for the restore,
    // the restore, the end of the window, and only then the new start.
    const QStringList steps = {
        QStringLiteral(
            "[INFORMACJA] Zamknięto połączenia z bazą danych (odtworzenie bazy z kopii)."),
        QStringLiteral("[INFORMACJA] Użytkownik Admin odtworzył bazę danych z kopii."),
        QStringLiteral("[INFORMACJA] Zamknięto program (użytkownik Admin)."),
        QStringLiteral("[INFORMACJA] Ponowne uruchomienie programu Kolvarina przychodów.")};
    // Keeps the four known lines and drops the rest, so other entries between them do no harm.
    // Equality with the list of steps then proves their order and that none of them occurs twice.
    QStringList seen;
    for (const QString &line : start.Log) {
        if (steps.contains(line))
            seen << line;
    }
    EXPECT_EQ(seen, steps);
    EXPECT_EQ(start.Log.last(), steps.last());
}

// The logged-in users window promises that a program its administrator logs out starts again
// with the login window; a takeover by the same user elsewhere only ends the program. Both
// requests come from another program on the same database while the main window runs.
TEST_F(RevenueApp, AnAdministratorsLogoutStartsTheProgramAgainATakeoverEndsIt)
{
    // One database serves both cases. The password matches the one the login hook types in each
    // run.
    StartOnce(QStringLiteral("Nowe-haslo1"));
    const struct
    {
        const char *Why;
        QString RequestedBy;
        int Starts;
        QString MessageEnd;
    } cases[] = {
        {"logout by an administrator", QStringLiteral("Szef"), 1,
         QStringLiteral("Program uruchomi się ponownie z oknem logowania.")},
        {"takeover by the same user", QString(), 0,
         QStringLiteral(", więc ten program zostanie zamknięty.")},
    };
    for (const auto &c : cases) {
        // Run is called twice in one process here, so what the first end left behind is cleared,
        // as TearDown otherwise does between tests.
        ForgetTheProgramsEnd();
        TDialogScript dialogs;
        TfrmLogin::Exec = [](TfrmLogin &AForm) {
            EXPECT_TRUE(LogIn(AForm, QStringLiteral("Admin"), QStringLiteral("Nowe-haslo1")));
            return AForm.result();
        };
        std::weak_ptr<TUserSessionLock> lock;
        TRevenueApp::OnMainWindowShown = [&](TfrmRevenueMain &AMain) {
            lock = AMain.Session().UserLock;
            // Parameters and user Id are captured by value, because the timer fires after this
            // hook has returned. The case itself can be a reference, as it lasts until the loop
            // moves on.
            const TDbConnectionParams params = AMain.Session().ConnectionParams;
            const int userId = AMain.Session().User.Id;
            QTimer::singleShot(0, &AMain, [&c, params, userId] {
                TdmDatabase other;
                ASSERT_TRUE(other.Connect(params));
                TUserSessionLock otherLock(&other.UniConnection(), TRevenueApp::ProductCode(),
                                           QStringLiteral("BIURO-2"));
                // An empty name stands for the same user logging in elsewhere; a name is the
                // administrator who requested the logout.
                if (c.RequestedBy.isEmpty())
                    EXPECT_TRUE(otherLock.RequestTakeover(userId));
                else
                    EXPECT_TRUE(otherLock.RequestLogout(userId, c.RequestedBy));
            });
        };
        // Holds one entry for each start of the program, telling whether the lock had been freed
        // by then. The expected list has Starts elements that are true: one for the logout and
        // none for the takeover, so number and timing are checked together.
        QList<bool> startsAfterRelease;
        TAppStartup::OnStartProgram = [&](const QString &, const QStringList &, const QString &) {
            startsAfterRelease << lock.expired();
            return true;
        };
        bool stuck = false;
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [&stuck] {
            stuck = true;
            QCoreApplication::quit();
        });
        watchdog.start(120000);
        // The watch of the running program notices the request on its own timer.
        const int code = TRevenueApp::Run(FSession);
        // Both hooks refer to variables of this pass of the loop and must be gone before the next
        // one.
        TRevenueApp::OnMainWindowShown = nullptr;
        TAppStartup::OnStartProgram = nullptr;

        EXPECT_FALSE(stuck) << c.Why;
        EXPECT_EQ(code, 0) << c.Why;
        EXPECT_EQ(startsAfterRelease, QList<bool>(c.Starts, true)) << c.Why;
        EXPECT_FALSE(TRevenueApp::RestartRequested) << c.Why;
        EXPECT_FALSE(TAppStartup::OnLoggedOut) << c.Why << ": the run's hook goes with it";
        // The closing message is the last dialog in both cases. Its ending differs, since it tells
        // the user whether the program comes back.
        ASSERT_EQ(dialogs.Titles().last(), QStringLiteral("Sesja zakończona")) << c.Why;
        EXPECT_TRUE(dialogs.Messages().last().endsWith(c.MessageEnd))
            << c.Why << ": " << dialogs.Messages().last().toStdString();
    }
}

// A bare session without a regional format (the suite's C locale) gets Polish dates and Qt's
// own texts in Polish, not English.
TEST_F(RevenueApp, PreparedApplicationSpeaksPolish)
{
    // The precondition of the test: with a Polish system locale the checks below could pass
    // without PrepareApplication having done anything.
    ASSERT_EQ(QLocale::system().language(), QLocale::C);
    TRevenueApp::PrepareApplication();
    EXPECT_EQ(QLocale().language(), QLocale::Polish);
    EXPECT_EQ(TAppDateText::FormatDate(QDate(2026, 12, 16)), QStringLiteral("16.12.2026"));
    // Asks for a text of Qt itself, which shows that Qt's own translation has been loaded.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Anuluj"));
    // The default locale belongs to the process and TearDown does not restore it; left in Polish,
    // it would change how later tests format numbers and dates.
    QLocale::setDefault(QLocale::c());
}

// Works on a record that no start has filled. The queries have to answer no or nothing, and the
// steps that need a database must return without one instead of failing.
TEST_F(RevenueApp, ClearedRecordIsAValidRecord)
{
    EXPECT_FALSE(TRevenueApp::IsConnected(FSession));
    EXPECT_FALSE(TRevenueApp::IsLoggedIn(FSession));
    EXPECT_FALSE(TRevenueApp::HasCompany(FSession));
    EXPECT_FALSE(TRevenueApp::RegisterEditable(FSession));
    EXPECT_FALSE(TRevenueApp::NewRegisterRepository(FSession));
    EXPECT_TRUE(TRevenueApp::CompanyInfos(FSession).isEmpty());
    // Starts as true so that the false below shows that PrepareDatabase sets the result even when
    // it gives up at once.
    bool adminCreated = true;
    QString message;
    EXPECT_FALSE(TRevenueApp::PrepareDatabase(FSession, adminCreated, message));
    EXPECT_EQ(message, QStringLiteral("Brak połączenia z bazą danych."));
    EXPECT_FALSE(adminCreated);
    TRevenueApp::OpenUserLock(FSession);
    EXPECT_FALSE(FSession.UserLock);
    EXPECT_FALSE(TRevenueApp::SelectCompany(FSession, false));
    // Releasing a record that has no connection is part of the same promise, and TearDown then
    // does it once more.
    TRevenueApp::ReleaseSession(FSession);
}

} // namespace

TEST_F(RevenueApp, TheSessionGivesTheMessagesAndTheUpdateCheckWhatTheyUse)
{
    TTestSqliteDatabase db;
    TRevenueApp::RegisterModules();
    FSession.Database = std::shared_ptr<TdmDatabase>(&db.Database(), [](TdmDatabase *) {});
    bool adminCreated = false;
    QString message;
    ASSERT_TRUE(TRevenueApp::PrepareDatabase(FSession, adminCreated, message))
        << message.toStdString();
    // No user with this Id is stored; the settings are expected to carry over the number from the
    // session.
    FSession.User.Id = 3;
    const TAppMessageSettings messages = TRevenueApp::MessageSettings(FSession);
    const TAppUpdateSettings update = TRevenueApp::UpdateSettings(FSession);
    EXPECT_EQ(messages.Product, QStringLiteral("KOLVARINA_PRZYCHODOW"));
    EXPECT_EQ(messages.ProgramTitle, QString::fromUtf8("Kolvarina przychodów"));
    EXPECT_EQ(messages.PublicKey, TAppServerConfig::PublicKey());
    EXPECT_EQ(messages.Server, nullptr);
    EXPECT_EQ(messages.UserId, 3);
    // Database, Token and AccessToken are functions inside the settings and not copied values. The
    // settings can therefore be made once and still follow later changes of the session.
    EXPECT_EQ(messages.Database(), &db.Connection());
    EXPECT_EQ(update.Product, QStringLiteral("KOLVARINA_PRZYCHODOW"));
    EXPECT_EQ(update.Version, QStringLiteral(KOLVARINA_VERSION));
    EXPECT_EQ(update.PublicKey, TAppServerConfig::PublicKey());

    // The token is read when it is used: stored after the settings were made, it counts.
    EXPECT_EQ(messages.Token(), QString());
    TAppServerConfig::SaveAccessToken(*FSession.Parameters, QStringLiteral("token-firmy"));
    // Both settings were made before the token was stored and are not made again. Had they copied
    // the token, they would still return the empty text seen above.
    EXPECT_EQ(messages.Token(), QStringLiteral("token-firmy"));
    EXPECT_EQ(update.AccessToken(), QStringLiteral("token-firmy"));

    // The connection is asked each time: released for a restore, it is none.
    db.Connection().Close();
    EXPECT_EQ(messages.Database(), nullptr);
}
