/*
 * Checks the automatic backup window and the calls that start a backup or a reminder when the
 * program closes or starts. The fixture fixes the clock and replaces dialogs and the administrator
 * check with callbacks that read its members, so a test steers the code through FAdministrator,
 * FAnswer and stored parameters. Window tests run the real form against a SQLite file or a
 * scripted SQL Server. The other tests go through CountBackups, which only counts a backup and
 * returns a prepared result. These hooks are global and capture the fixture, so TearDown must
 * clear them.
 */
#include "support/TestSupport.h"
#include "support/database/FakeDbSession.h"
#include "support/database/TestDatabase.h"

#include <database/uDbArchive.h>
#include <database/uDbAutoBackupForm.h>
#include <database/uDbFileBackup.h>
#include <database/uDbMigrations.h>
#include <database/uProgramParameters.h>
#include <framework/uAppBackgroundWork.h>
#include <framework/uAppDialog.h>
#include <framework/uAppScale.h>
#include <framework/uAppTheme.h>

#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <gtest/gtest.h>
#include <support/FixedDesktop.h>
#include <thread>

namespace {

QString Text(const char *AText)
{
    return QString::fromUtf8(AText);
}

// Dates in archive names and server rows are chosen relative to this moment. Moving it changes the
// expected ages, such as 13 days for a backup of 2026-12-01 10:00, and which backup counts as
// today's.
const QDateTime Now(QDate(2026, 12, 14), QTime(17, 56, 8));

// AName must equal the control's objectName. The check is an EXPECT because ASSERT macros need a
// function returning void; a missing control is reported by name and null is returned.
template <typename T> T *Find(QWidget &AForm, const char *AName)
{
    T *control = AForm.findChild<T *>(QString::fromLatin1(AName));
    EXPECT_NE(control, nullptr) << AName;
    return control;
}

// The database and server names return in the expected subtitle, and the database name also in the
// scripted history rows, so they have to change together.
TDbConnectionParams ServerParams()
{
    TDbConnectionParams params;
    params.Provider = QStringLiteral("SQL Server");
    params.Server = QStringLiteral("PC1\\QVR");
    params.Database = QStringLiteral("Kolvarina");
    params.UserName = QStringLiteral("sa");
    params.Password = QStringLiteral("x");
    return params;
}

// GoogleTest builds a new fixture for each test, so Backups and Dialogs start empty and parameters
// stored by one test do not reach the next.
class DbAutoBackupForm : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TAppTheme::SetSystemAppearance(std::make_unique<TFixedDesktop>());
        TAppTheme::Initialize();
        TAppTheme::SetMode(tmLight, false);
        TAppScale::SetScale(100, false);
        TDbMaintenance::SetNowForTests([] { return Now; });
        // FAdministrator is read when the check runs, not when the hook is set, so a test can
        // change it between two calls.
        DbBackupAdministratorCheck = [this] { return FAdministrator; };
        // No dialog is shown: its options are recorded and the current FAnswer is turned into the
        // dialog's result code. FAnswer must therefore be set before the call that opens the
        // dialog.
        TAppDialog::Exec = [this](TfrmAppDialog &ADialog) {
            Dialogs.append(ADialog.Options());
            return int(TAppDialog::ButtonResult(FAnswer));
        };
        // Migrations run before a test stores or reads a parameter. If they fail, GoogleTest skips
        // the test body but still calls TearDown.
        TDbMigrator migrator;
        RegisterProgramParameterMigrations(migrator);
        QString error;
        ASSERT_TRUE(migrator.Migrate(&FDb.Connection(), error)) << error.toStdString();
    }

    void TearDown() override
    {
        // Background work must end before the hooks are cleared and the fixture's members
        // destroyed, since a worker could still be using them.
        EXPECT_TRUE(QTest::qWaitFor([] { return TAppBackgroundWork::Running() == 0; }, 60000));
        TDbMaintenance::SetNowForTests({});
        TAppDialog::Exec = nullptr;
        TfrmDbAutoBackup::Exec = nullptr;
        TDbAutoBackupUI::RunWithWindowHook = nullptr;
        DbBackupAdministratorCheck = nullptr;
    }

    // Runs the window as the program would, shown modally, until it has closed.
    static TDbAutoBackupResult RunShown(const TDbConnectionParams &AParams,
                                        const TDbAutoBackupSettings &ASettings,
                                        std::function<void(TfrmDbAutoBackup &)> AWhenDone = {})
    {
        // Takes the place of a blocking modal call. The first wait processes events until the
        // backup ends, then AWhenDone sees the finished window while it is still open, and the
        // second wait lasts until it is hidden. A window that does not close by itself must be
        // closed in AWhenDone, or the second wait runs its full 60 seconds and fails the test.
        TfrmDbAutoBackup::Exec = [AWhenDone](TfrmDbAutoBackup &AForm) {
            AForm.setModal(true);
            AForm.show();
            EXPECT_TRUE(QTest::qWaitFor([&AForm] { return AForm.IsFinished(); }, 60000));
            if (AWhenDone)
                AWhenDone(AForm);
            EXPECT_TRUE(QTest::qWaitFor([&AForm] { return !AForm.isVisible(); }, 60000));
            return AForm.result();
        };
        return TfrmDbAutoBackup::Execute(AParams, ASettings);
    }

    // Writes through the same FParameters object the tests pass to the calls under test, so the
    // next call works with the new value. Numbers and switches are stored as text too.
    void Store(const char *AName, const char *AValue)
    {
        FParameters.SetString(Text(AName), Text(AValue));
    }

    // Counts the backups the hooks start, each answered with AResult.
    void CountBackups(const TDbAutoBackupResult &AResult)
    {
        // A second call replaces the result but does not reset Backups, so the count runs on
        // through the test. No archive is written, so a counted backup does not become the last
        // backup for later calls.
        TDbAutoBackupUI::RunWithWindowHook =
            [this, AResult](const TDbConnectionParams &, const TDbAutoBackupSettings &ASettings) {
                ++Backups;
                LastSettings = ASettings;
                return AResult;
            };
    }

    // Members are built in this order and destroyed in reverse. FParameters receives the address
    // of FDb's connection, so FDb has to be declared before it.
    TTestEnvironment FEnvironment;
    TTestSqliteDatabase FDb;
    TProgramParameters FParameters{&FDb.Connection()};
    bool FAdministrator = true;
    TAppDialogButton FAnswer = dbYes;
    QList<TAppDialogOptions> Dialogs;
    int Backups = 0;
    TDbAutoBackupSettings LastSettings;
};

// Fields other than Success and Message keep their defaults.
TDbAutoBackupResult Outcome(bool ASuccess, const QString &AMessage)
{
    TDbAutoBackupResult result;
    result.Success = ASuccess;
    result.Message = AMessage;
    return result;
}

} // namespace

// Three automatic archives plus the new one make four. With KeepCount 2 the two oldest go, which
// gives the expected DeletedCount of 2.
TEST_F(DbAutoBackupForm, ShowsACleanSuccessAndClosesByItself)
{
    // No directory is set in the settings, so the backup uses the Kopie folder beside the database
    // file; the old archives must lie there to be counted.
    const QString kopie = QFileInfo(FDb.FileName()).path() + QStringLiteral("/Kopie");
    TDbArchive::MakeFolder(kopie);
    for (int day = 1; day <= 3; ++day) {
        TTestFolder folder;
        QFile entry(folder.FilePath(QStringLiteral("Test.db")));
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write("x");
        // Closing flushes the written byte to disk before the archive is made from the file.
        entry.close();
        // The day fills the last digit of the date, so day 3 gives Test_20261203_100000_auto.zip.
        // The pattern works for one-digit days only.
        TDbArchive::Write(kopie + QStringLiteral("/Test_2026120%1_100000_auto.zip").arg(day),
                          {{QStringLiteral("Test.db"), entry.fileName()}});
    }
    TDbAutoBackupSettings settings;
    settings.KeepCount = 2;
    QString status;
    TAutoBackupStatusKind kind = abkInfo;
    int delay = 0;
    // The window's state is copied inside the callback, while it is finished but still open. A
    // delay of 0 would mean that the close timer was not running.
    const TDbAutoBackupResult result =
        RunShown(FDb.Params(), settings, [&](TfrmDbAutoBackup &AForm) {
            status = AForm.StatusText();
            kind = AForm.StatusKind();
            delay = AForm.CloseTimer()->isActive() ? AForm.CloseTimer()->interval() : 0;
            EXPECT_EQ(AForm.InfoText(), Text("Kopia bazy danych zakończona."));
            EXPECT_FALSE(Find<QProgressBar>(AForm, "pbProgress")->isVisible());
            EXPECT_EQ(Find<QLabel>(AForm, "lblSubtitle")->text(),
                      QStringLiteral("Baza ") + FDb.FileName());
        });
    ASSERT_TRUE(result.Success) << result.Message.toStdString();
    EXPECT_EQ(result.DeletedCount, 2);
    // The note about deleted archives is added by the window; result.Message does not contain it.
    EXPECT_EQ(status, result.Message + Text(" Usunięto najstarsze kopie automatyczne: 2."));
    EXPECT_EQ(kind, abkSuccess);
    EXPECT_EQ(delay, 1500);
}

TEST_F(DbAutoBackupForm, KeepsAFailureOrAWarningOnTheScreenUntilClosed)
{
    TFakeSqlServer server;
    server.OpenError = QStringLiteral("Login failed for user 'sa'.");
    TDbAutoBackupSettings settings;
    QString info;
    TAutoBackupStatusKind kind = abkInfo;
    // Starts as true so that the first EXPECT_FALSE can pass only if the callback ran and found
    // the timer stopped.
    bool timer = true;
    const auto look = [&](TfrmDbAutoBackup &AForm) {
        info = AForm.InfoText();
        kind = AForm.StatusKind();
        timer = AForm.CloseTimer()->isActive();
        EXPECT_TRUE(Find<QPushButton>(AForm, "btnClose")->isEnabled());
        // Without this click the window would stay open, because no close timer runs after a
        // failure or a warning.
        QTest::mouseClick(Find<QPushButton>(AForm, "btnClose"), Qt::LeftButton);
    };
    TDbAutoBackupResult result = RunShown(ServerParams(), settings, look);
    EXPECT_FALSE(result.Success);
    // The prefix names the step that failed: reading the backup folder is where the connection
    // error surfaces.
    EXPECT_EQ(result.Message, Text("Odczyt katalogu kopii: Login failed for user 'sa'."));
    EXPECT_EQ(
        info,
        Text(
            "Nie wykonano kopii bazy danych. Sprawdź komunikat poniżej i ustawienia kopii w parametrach programu."));
    EXPECT_EQ(kind, abkError);
    EXPECT_FALSE(timer);

    // ZIP archives asked for, but the server runs elsewhere: a .bak on the server, and a
    // warning that stays on the screen.
    server.OpenError.clear();
    // The script picks an answer by a fragment of the SQL text. The column names are placeholders,
    // so the values are read by position.
    server.Script->AnswerRows(
        QStringLiteral("ComputerNamePhysicalNetBIOS"),
        {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")},
        {{QStringLiteral("SERWER2"), 4, QStringLiteral("Express"), QStringLiteral("16.0")}});
    server.Script->AnswerValue(QStringLiteral("COUNT(*) FROM sys.databases"), 1);
    settings.Zip = true;
    settings.Directory = QStringLiteral("D:\\Kopie");
    // The same callback overwrites info, kind and timer, so the checks below describe this second
    // run. Success is true although the window shows a warning: the status kind does not follow
    // from Success alone.
    result = RunShown(ServerParams(), settings, look);
    ASSERT_TRUE(result.Success) << result.Message.toStdString();
    EXPECT_EQ(kind, abkWarning);
    EXPECT_FALSE(timer);
    EXPECT_EQ(info, Text("Kopia bazy danych zakończona."));
}

// The scripted query holds the backup on its worker thread until go is set, so the running state
// stays put while the test tries to close the window.
TEST_F(DbAutoBackupForm, RefusesToCloseWhileTheBackupRuns)
{
    TFakeSqlServer server;
    std::atomic<bool> go{false};
    server.Script->AnswerWith(QStringLiteral("InstanceDefaultBackupPath"),
                              [&go](const TDbStatement &) -> TDbResult {
                                  while (!go.load())
                                      std::this_thread::yield();
                                  // Ends the held query with a database error, which must replace
                                  // the "please wait" warning in the status line.
                                  throw EDbError(QStringLiteral("Brak uprawnień."));
                              });
    TfrmDbAutoBackup form;
    // Prepare only fills in the texts; showing the form is what starts the backup.
    form.Prepare(ServerParams(), TDbAutoBackupSettings());
    EXPECT_EQ(form.InfoText(), Text("Kopia bazy danych."));
    form.show();
    ASSERT_TRUE(form.IsBusy());
    EXPECT_EQ(
        form.InfoText(),
        Text(
            "Trwa kopia bazy danych. Nie wyłączaj komputera - po zakończeniu okno zamknie się samo."));
    EXPECT_EQ(Find<QLabel>(form, "lblSubtitle")->text(),
              Text("Baza Kolvarina na serwerze PC1\\QVR"));
    EXPECT_FALSE(Find<QPushButton>(form, "btnClose")->isEnabled());
    // Escape and close() are separate ways out, and both must be refused while the backup runs.
    QTest::keyClick(&form, Qt::Key_Escape);
    form.close();
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.StatusText(), Text("Trwa kopia bazy danych - poczekaj na jej zakończenie."));
    EXPECT_EQ(form.StatusKind(), abkWarning);
    go.store(true);
    ASSERT_TRUE(QTest::qWaitFor([&form] { return form.IsFinished(); }, 60000));
    EXPECT_EQ(form.StatusText(), Text("Odczyt katalogu kopii: Brak uprawnień."));
    // The same key closes the window once the backup has ended, even though it failed.
    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_FALSE(form.isVisible());
}

// Each of the first four calls breaks one condition and leaves the others met, so each refusal has
// a single cause. Refused calls must also leave the log as it was.
TEST_F(DbAutoBackupForm, BacksUpAtCloseOnlyWhenAllowedEnabledAndDue)
{
    CountBackups(Outcome(true, Text("Wykonano kopię bazy danych: k.zip.")));
    const QString logBefore = FDb.LogText();
    EXPECT_FALSE(TDbAutoBackupUI::BackupAtClose(FDb.Params(), &FParameters, false));
    TDbConnectionParams other = FDb.Params();
    other.Provider = QStringLiteral("SQL Server Compact");
    EXPECT_FALSE(TDbAutoBackupUI::BackupAtClose(other, &FParameters, true));
    EXPECT_FALSE(TDbAutoBackupUI::BackupAtClose(FDb.Params(), nullptr, true));
    FAdministrator = false;
    EXPECT_FALSE(TDbAutoBackupUI::BackupAtClose(FDb.Params(), &FParameters, true));
    EXPECT_EQ(Backups, 0);
    EXPECT_EQ(FDb.LogText(), logBefore);

    FAdministrator = true;
    Store("kopia_automatyczna", "0");
    EXPECT_FALSE(TDbAutoBackupUI::BackupAtClose(FDb.Params(), &FParameters, true));
    EXPECT_EQ(Backups, 0);
    Store("kopia_automatyczna", "1");
    // A frequency of 0 makes a backup due at every close, so two calls in a row both start one.
    Store("kopia_czestotliwosc", "0");
    EXPECT_TRUE(TDbAutoBackupUI::BackupAtClose(FDb.Params(), &FParameters, true));
    EXPECT_TRUE(TDbAutoBackupUI::BackupAtClose(FDb.Params(), &FParameters, true));
    EXPECT_EQ(Backups, 2);
    EXPECT_TRUE(FDb.LogText().contains(Text("Wykonano kopię bazy danych: k.zip.")));

    CountBackups(Outcome(false, Text("Nie znaleziono pliku bazy danych x.")));
    // False is returned for a failed backup as well as for one that was not due; the log entry
    // tells the two apart.
    EXPECT_FALSE(TDbAutoBackupUI::BackupAtClose(FDb.Params(), &FParameters, true));
    EXPECT_TRUE(FDb.LogText().contains(
        Text("Automatyczna kopia bazy danych nieudana: Nie znaleziono pliku bazy danych x.")));
}

TEST_F(DbAutoBackupForm, OffersTheCloseOptionOnlyWhenNoBackupRunsAtThisClose)
{
    TDbConnectionParams params = FDb.Params();
    bool context = true;
    // The context function is asked each time the option is evaluated, not when it is created, so
    // changing context later affects the same option object.
    const TDbCloseOptionFunc option = TDbAutoBackupUI::CloseOption(
        [&](TDbConnectionParams &AParams, TProgramParameters *&AParameters) {
            AParams = params;
            AParameters = &FParameters;
            return context;
        });
    QString caption;
    TExitGuardAction action;

    Store("kopia_automatyczna", "0");
    ASSERT_TRUE(option(caption, action));
    EXPECT_EQ(caption, Text("Utwórz kopię bazy i zamknij"));
    ASSERT_TRUE(action);
    CountBackups(Outcome(true, Text("Wykonano kopię bazy danych: k.zip.")));
    // The action looks up the backup hook when it runs, so the hook may be set, or replaced as
    // below, after the action was obtained.
    EXPECT_TRUE(action());
    EXPECT_EQ(Backups, 1);
    // The user's choice starts a backup even though the settings passed along have the automatic
    // one switched off.
    EXPECT_FALSE(LastSettings.Enabled);

    // A failed backup asks whether to close anyway; the answer decides.
    CountBackups(Outcome(false, Text("Brak miejsca na dysku.")));
    FAnswer = dbYes;
    EXPECT_TRUE(action());
    ASSERT_EQ(Dialogs.size(), 1);
    EXPECT_EQ(Dialogs.first().Message,
              Text("Brak miejsca na dysku.\r\n\r\nZamknąć program bez kopii bazy?"));
    EXPECT_EQ(Dialogs.first().Title, Text("Kopia bazy danych"));
    EXPECT_EQ(Dialogs.first().Captions[dbYes], Text("Zamknij bez kopii"));
    EXPECT_EQ(Dialogs.first().DefaultButton, dbNo);
    FAnswer = dbNo;
    // The action's result decides the close: false keeps the program open, true lets it go on.
    EXPECT_FALSE(action());

    // Due at every close: the close itself backs up, so nothing is offered.
    Store("kopia_automatyczna", "1");
    Store("kopia_czestotliwosc", "0");
    EXPECT_FALSE(option(caption, action));
    EXPECT_EQ(caption, Text("Utwórz kopię bazy i zamknij"));
    // The action still held the callable from the first evaluation, so this shows that a refused
    // option clears it.
    EXPECT_FALSE(action);

    // The automatic backup is off again, so the refusals below come from the missing context, the
    // missing administrator rights and the empty context function.
    Store("kopia_automatyczna", "0");
    context = false;
    EXPECT_FALSE(option(caption, action));
    context = true;
    FAdministrator = false;
    EXPECT_FALSE(option(caption, action));
    EXPECT_FALSE(TDbAutoBackupUI::CloseOption({})(caption, action));
}

// The return value says whether the reminder was shown, not whether a backup was made: it is true
// for both answers.
TEST_F(DbAutoBackupForm, RemindsAtStartWhenTheLastBackupIsTooOld)
{
    CountBackups(Outcome(true, Text("Wykonano kopię bazy danych: k.zip.")));
    // Zero days turns the reminder off, even though no backup exists yet.
    Store("kopia_przypomnienie_dni", "0");
    EXPECT_FALSE(TDbAutoBackupUI::RemindAtStart(FDb.Params(), &FParameters));
    EXPECT_TRUE(Dialogs.isEmpty());

    // No backup yet: the reminder comes even with the automatic backup off.
    Store("kopia_przypomnienie_dni", "7");
    Store("kopia_automatyczna", "0");
    FAnswer = dbNo;
    EXPECT_TRUE(TDbAutoBackupUI::RemindAtStart(FDb.Params(), &FParameters));
    ASSERT_EQ(Dialogs.size(), 1);
    // The reference points into Dialogs, which the next reminder appends to, so it must not be
    // used after that call.
    const TAppDialogOptions &shown = Dialogs.first();
    EXPECT_EQ(shown.Kind, dkWarning);
    EXPECT_EQ(shown.Title, Text("Kopia bazy danych"));
    EXPECT_EQ(
        shown.Message,
        Text(
            "Nie wykonano jeszcze żadnej kopii bazy danych.\r\n\r\nRegularna kopia chroni dane przed utratą (awaria dysku, błąd, wirus). Czy wykonać kopię teraz?"));
    EXPECT_EQ(shown.Captions[dbYes], Text("Wykonaj kopię teraz"));
    EXPECT_EQ(shown.Captions[dbNo], Text("Później"));
    EXPECT_EQ(shown.DefaultButton, dbYes);
    EXPECT_EQ(Backups, 0);
    EXPECT_TRUE(
        FDb.LogText().contains(Text("Przypomnienie o kopii bazy danych - kopia odłożona.")));

    // Neither the earlier refusal nor the counted hook left a backup behind, so the next start
    // reminds again.
    FAnswer = dbYes;
    EXPECT_TRUE(TDbAutoBackupUI::RemindAtStart(FDb.Params(), &FParameters));
    EXPECT_EQ(Backups, 1);

    // A backup from two days ago is recent enough.
    const QString kopie = QFileInfo(FDb.FileName()).path() + QStringLiteral("/Kopie");
    TDbArchive::MakeFolder(kopie);
    TTestFolder folder;
    QFile entry(folder.FilePath(QStringLiteral("Test.db")));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.close();
    // From 2026-12-12 10:00 to Now is just over two days, under the limit of 7. The name has no
    // _auto part, so a backup not made automatically counts as well.
    TDbArchive::Write(kopie + QStringLiteral("/Test_20261212_100000.zip"),
                      {{QStringLiteral("Test.db"), entry.fileName()}});
    Dialogs.clear();
    EXPECT_FALSE(TDbAutoBackupUI::RemindAtStart(FDb.Params(), &FParameters));
    EXPECT_TRUE(Dialogs.isEmpty());

    // With the archive gone the reminder would be due again, so its absence now comes only from
    // the missing administrator rights.
    QFile::remove(kopie + QStringLiteral("/Test_20261212_100000.zip"));
    FAdministrator = false;
    EXPECT_FALSE(TDbAutoBackupUI::RemindAtStart(FDb.Params(), &FParameters));
    EXPECT_TRUE(Dialogs.isEmpty());
}

// A SQL Server backup that failed its check was deleted, but the server's history keeps its
// row: it is no backup, so the daily backup at close is due and the start reminds.
TEST_F(DbAutoBackupForm, ABackupTheServerNoLongerHasIsNoLastBackup)
{
    TFakeSqlServer server;
    // The history holds a backup from today and one from 4 December. Taken at face value, the
    // first would make the daily backup look done and keep the reminder away.
    server.Script->AnswerRows(
        QStringLiteral("msdb.dbo.backupset"),
        {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"),
         QStringLiteral("e"), QStringLiteral("f")},
        {{QStringLiteral("D:\\Kopie\\Kolvarina_20261214_100000_auto.bak"),
          QStringLiteral("Kolvarina"), QDateTime(QDate(2026, 12, 14), QTime(10, 0)), 1024,
          QStringLiteral("x"), 1},
         {QStringLiteral("D:\\Kopie\\Kolvarina_20261204_100000_auto.bak"),
          QStringLiteral("Kolvarina"), QDateTime(QDate(2026, 12, 4), QTime(10, 0)), 1024,
          QStringLiteral("x"), 1}});
    // The folder listing contains only the file of 4 December, so that one becomes the last
    // backup: 10 days and some hours before Now, shown as 10 days.
    server.Script->AnswerRows(
        QStringLiteral("xp_dirtree"),
        {QStringLiteral("subdirectory"), QStringLiteral("depth"), QStringLiteral("file")},
        {{QStringLiteral("Kolvarina_20261204_100000_auto.bak"), 1, 1}});
    // Must match the folder in the history rows, since their files are looked up in its listing.
    Store("kopia_katalog", "D:\\Kopie");
    CountBackups(Outcome(true, Text("Wykonano kopię bazy danych: k.bak.")));
    EXPECT_TRUE(TDbAutoBackupUI::BackupAtClose(ServerParams(), &FParameters, true));
    EXPECT_EQ(Backups, 1);

    FAnswer = dbNo;
    EXPECT_TRUE(TDbAutoBackupUI::RemindAtStart(ServerParams(), &FParameters));
    ASSERT_EQ(Dialogs.size(), 1);
    EXPECT_TRUE(Dialogs.first().Message.startsWith(
        Text("Ostatnia kopia bazy danych: 2026-12-04 10:00 (10 dni temu).\r\n")))
        << Dialogs.first().Message.toStdString();
}

// Made while the clock was ahead: it is not the last backup, and the reminder says so.
TEST_F(DbAutoBackupForm, ABackupDatedAheadIsNamedAndNotTakenForTheLast)
{
    const QString kopie = QFileInfo(FDb.FileName()).path() + QStringLiteral("/Kopie");
    TDbArchive::MakeFolder(kopie);
    TTestFolder folder;
    QFile entry(folder.FilePath(QStringLiteral("Test.db")));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.close();
    // The date has to come from the archive's name: the files themselves are written at the real
    // time of the test run.
    const auto archive = [&](const char *AName) {
        TDbArchive::Write(kopie + QLatin1Char('/') + Text(AName),
                          {{QStringLiteral("Test.db"), entry.fileName()}});
    };
    // 17 December is three days after Now, so it is named but passed over; 1 December becomes the
    // last backup, 13 days old.
    archive("Test_20261217_100000_auto.zip");
    archive("Test_20261201_100000_auto.zip");
    CountBackups(Outcome(true, Text("Wykonano kopię bazy danych: k.zip.")));
    FAnswer = dbNo;
    EXPECT_TRUE(TDbAutoBackupUI::RemindAtStart(FDb.Params(), &FParameters));
    ASSERT_EQ(Dialogs.size(), 1);
    EXPECT_TRUE(Dialogs.first().Message.startsWith(Text(
        "Ostatnia kopia bazy danych: 2026-12-01 10:00 (13 dni temu). Kopia z datą 2026-12-17 10:00 ma datę z przyszłości (zegar komputera był wtedy źle ustawiony) - nie jest liczona jako ostatnia kopia.\r\n")))
        << Dialogs.first().Message.toStdString();

    // With a true backup of today beside it the daily backup is done for today.
    archive("Test_20261214_080000_auto.zip");
    Dialogs.clear();
    // The archive dated ahead is still in the folder, yet today's 08:00 backup is found as the
    // last one. That satisfies both the reminder and the daily backup at close.
    EXPECT_FALSE(TDbAutoBackupUI::RemindAtStart(FDb.Params(), &FParameters));
    EXPECT_FALSE(TDbAutoBackupUI::BackupAtClose(FDb.Params(), &FParameters, true));
    EXPECT_EQ(Backups, 0);
    EXPECT_TRUE(Dialogs.isEmpty());
}
