/*
 * Drives the backup and restore window as a user would, by clicking and typing into controls found
 * by object name, then checks its status, list, file field and the database. The fixture gives
 * each test a SQLite database of 20 rows, open on the program's own connection; the SQL Server
 * tests add a scripted fake server. The window works in the background, so a step that starts an
 * operation is followed by a wait before its results are read. Time, dialogs and other hooks are
 * global state, set per test and put back in TearDown.
 */
#include "SqlServerSetupFakes.h"
#include "support/TestSupport.h"
#include "support/database/FakeDbSession.h"
#include "support/database/TestDatabase.h"

#include <database/uDbBackupForm.h>
#include <database/uDbConnectionFactory.h>
#include <database/uDbFileBackup.h>
#include <framework/uAppBackgroundWork.h>
#include <framework/uAppDialog.h>
#include <framework/uAppGrid.h>
#include <framework/uAppGridColumns.h>
#include <framework/uAppScale.h>
#include <framework/uAppTheme.h>
#include <platform/uPlatform.h>

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include <atomic>
#include <gtest/gtest.h>
#include <support/FixedDesktop.h>
#include <thread>

namespace {

QString Text(const char *AText)
{
    return QString::fromUtf8(AText);
}

// The backup code is given this as the current time, so archive names can be written out in full:
// Kolvarina.db becomes Kolvarina_20261214_175608.zip.
const QDateTime BackupTime(QDate(2026, 12, 14), QTime(17, 56, 8));

// Uses a connection of its own, so it still works after a restore has closed the program's
// connection.
int Count(const QString &AFile)
{
    const auto connection = TDbConnectionFactory::NewConnection(SqliteParams(AFile));
    return connection->Value(QStringLiteral("SELECT COUNT(*) FROM wpis")).toInt();
}

// A missing control is recorded as a failure with its name, but the test goes on and the caller
// gets null.
template <typename T> T *Find(QWidget &AForm, const char *AName)
{
    T *control = AForm.findChild<T *>(QString::fromLatin1(AName));
    EXPECT_NE(control, nullptr) << AName;
    return control;
}

// ASSERT_TRUE leaves only this helper, not the calling test. A disabled widget ignores clicks, so
// the check reports that here and not at some later step. On a check box a click toggles.
void Click(QWidget &AForm, const char *AName)
{
    QWidget *control = Find<QWidget>(AForm, AName);
    ASSERT_TRUE(control->isEnabled()) << AName;
    QTest::mouseClick(control, Qt::LeftButton);
}

// Runs the event loop while waiting, which lets background results reach the window. False means
// it was still busy after 60 seconds, so callers assert on the result.
bool WaitUntilIdle(const TfrmDbBackup &AForm)
{
    return QTest::qWaitFor([&AForm] { return !AForm.IsBusy(); }, 60000);
}

// Clicks a row of the list and waits until the window has taken its file (the list may hold
// a focus change back for a moment while the mouse is in use).
bool ClickRow(TfrmDbBackup &AForm, int ARow)
{
    // ARow is used both for the view's index and for History(), so the two must be in the same
    // order. visualRect answers in viewport coordinates, which is why the viewport gets the click.
    auto *grid = Find<TAppGridView>(AForm, "grdHistory");
    const QRect rect =
        grid->Site()->visualRect(grid->Site()->model()->index(ARow, 1, QModelIndex()));
    QTest::mouseClick(grid->Site()->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    auto *file = Find<QLineEdit>(AForm, "edRestoreFile");
    const QString expected = AForm.History().at(ARow).FileName;
    return QTest::qWaitFor([&] { return file->text() == expected; }, TestPatienceMs);
}

// FProgram stays connected unless a test's release function closes it, and for SQLite that decides
// whether a restore can replace the file. SetUp leaves 20 rows for the tests to count.
class DbBackupForm : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TAppTheme::SetSystemAppearance(std::make_unique<TFixedDesktop>());
        TAppTheme::Initialize();
        TAppTheme::SetMode(tmLight, false);
        TAppScale::SetScale(100, false);
        TDbMaintenance::SetNowForTests([] { return BackupTime; });
        // Records each dialog and answers OK at once, since a real modal dialog would wait for a
        // user and block the test.
        TAppDialog::Exec = [this](TfrmAppDialog &ADialog) {
            Dialogs.append(ADialog.Options());
            return int(mrOk);
        };
        FDatabase = FFolder.FilePath(QStringLiteral("Kolvarina.db"));
        FProgram = std::make_unique<TdmDatabase>();
        ASSERT_TRUE(FProgram->Connect(SqliteParams(FDatabase, true)));
        FProgram->UniConnection().Exec(QStringLiteral(
            "CREATE TABLE wpis (id INTEGER PRIMARY KEY, nazwa TEXT COLLATE POLISH)"));
        MarkAsProgramDatabase(FProgram->UniConnection());
        for (int i = 1; i <= 20; ++i)
            FProgram->UniConnection().Exec(QStringLiteral("INSERT INTO wpis VALUES (:id, 'Żółw')"),
                                           {{QStringLiteral("id"), i}});
    }

    void TearDown() override
    {
        // Background work has to end before the hooks below are cleared, or it could read one
        // while it is being replaced.
        EXPECT_TRUE(QTest::qWaitFor([] { return TAppBackgroundWork::Running() == 0; }, 60000));
        EXPECT_EQ(TfrmDbBackup::ActiveOperations(), 0);
        TDbMaintenance::SetNowForTests({});
        TAppDialog::Exec = nullptr;
        TfrmDbBackup::Exec = nullptr;
        DbBackupAdministratorCheck = nullptr;
        DbDatabaseHolders = nullptr;
    }

    // Members are destroyed in reverse order, so FProgram goes before the folder that holds its
    // database file and before the test environment.
    TTestEnvironment FEnvironment;
    TTestDataDirectory FData;
    TTestFolder FFolder;
    QString FDatabase;
    std::unique_ptr<TdmDatabase> FProgram;
    QList<TAppDialogOptions> Dialogs;
};

} // namespace

TEST_F(DbBackupForm, BacksUpAndRestoresASqliteDatabaseThroughItsButtons)
{
    TfrmDbBackup form;
    int releases = 0;
    // Disconnecting is what frees the SQLite file for the swap. Returning true alone would not be
    // enough, as the test of a refused restore shows.
    form.SetReleaseDatabase([this, &releases] {
        ++releases;
        FProgram->Disconnect();
        return true;
    });
    form.LoadDatabase(SqliteParams(FDatabase));
    form.show();
    // Reading the backup list has already begun at this point, before the event loop runs again,
    // so nothing is waited for yet.
    EXPECT_TRUE(form.IsBusy());
    EXPECT_TRUE(Find<QProgressBar>(form, "pbProgress")->isVisible());
    EXPECT_FALSE(Find<QPushButton>(form, "btnClose")->isEnabled());
    ASSERT_TRUE(WaitUntilIdle(form));
    EXPECT_FALSE(Find<QProgressBar>(form, "pbProgress")->isVisible());
    const QString kopie = FFolder.FilePath(QStringLiteral("Kopie"));
    EXPECT_EQ(Find<QLineEdit>(form, "edBackupDirectory")->text(), kopie);
    EXPECT_EQ(Find<QLabel>(form, "lblSubtitle")->text(), QStringLiteral("Baza ") + FDatabase);
    EXPECT_EQ(form.StatusText(),
              Text("Utwórz kopię albo wybierz kopię z listy, aby odtworzyć bazę."));
    EXPECT_EQ(Find<TAppGridView>(form, "grdHistory")->EmptyText(),
              Text("Brak kopii tej bazy w katalogu kopii."));
    EXPECT_FALSE(Find<QPushButton>(form, "btnRestore")->isEnabled());

    Click(form, "btnBackup");
    ASSERT_TRUE(WaitUntilIdle(form));
    const QString archive = kopie + QStringLiteral("/Kolvarina_20261214_175608.zip");
    EXPECT_EQ(form.StatusKind(), bskSuccess);
    EXPECT_EQ(form.StatusText(), Text("Utworzono i sprawdzono kopię: %1").arg(archive));
    EXPECT_EQ(Find<QLabel>(form, "lblStatus")->palette().color(QPalette::WindowText),
              TAppTheme::SuccessColor());
    ASSERT_EQ(form.History().size(), 1);
    EXPECT_EQ(GridRowCount(Find<TAppGridView>(form, "grdHistory")), 1);

    // Leaves 5 of the 20 rows, so a count of 20 after the restore can come only from the archive
    // and not from the file as it was.
    FProgram->UniConnection().Exec(QStringLiteral("DELETE FROM wpis WHERE id > 5"));
    ASSERT_TRUE(ClickRow(form, 0));
    EXPECT_EQ(Find<QLineEdit>(form, "edRestoreFile")->text(), archive);
    // A chosen file is not enough; the button also needs the confirmation tick. A successful
    // restore removes the tick, so the next one must be confirmed anew.
    EXPECT_FALSE(Find<QPushButton>(form, "btnRestore")->isEnabled());
    Click(form, "chkConfirmRestore");
    Click(form, "btnRestore");
    ASSERT_TRUE(WaitUntilIdle(form));
    EXPECT_EQ(releases, 1);
    EXPECT_EQ(form.StatusKind(), bskSuccess) << form.StatusText().toStdString();
    EXPECT_TRUE(form.IsRestored());
    EXPECT_FALSE(Find<QCheckBox>(form, "chkConfirmRestore")->isChecked());
    EXPECT_EQ(Count(FDatabase), 20);
    // The list now holds the safety archive too, first; the list and the file field still
    // name the backup that was restored.
    ASSERT_EQ(form.History().size(), 2);
    EXPECT_TRUE(
        form.History().first().FileName.endsWith(QStringLiteral("_przed_odtworzeniem.zip")));
    auto *grid = Find<TAppGridView>(form, "grdHistory");
    EXPECT_EQ(Find<QLineEdit>(form, "edRestoreFile")->text(), archive);
    // The safety archive took row 0 and moved the restored backup to row 1, so the focus must
    // follow the file name, not the old row number.
    ASSERT_EQ(grid->FocusedRecordIndex(), 1);
    EXPECT_EQ(form.History().at(grid->FocusedRecordIndex()).FileName, archive);

    // A file field that names no listed backup leaves no row highlighted.
    auto *file = Find<QLineEdit>(form, "edRestoreFile");
    file->clear();
    QTest::keyClicks(file, FFolder.FilePath(QStringLiteral("inna.zip")));
    Click(form, "btnRefresh");
    ASSERT_TRUE(WaitUntilIdle(form));
    EXPECT_EQ(grid->FocusedRecordIndex(), -1);

    Click(form, "btnClose");
    EXPECT_FALSE(form.isVisible());
}

// Covers two refusals: an empty backup folder and a release function that says no. Both are
// decided within the click itself, so IsBusy() is checked right after it, without waiting.
TEST_F(DbBackupForm, SaysWhatIsMissingBeforeItStarts)
{
    TfrmDbBackup form;
    bool released = false;
    form.SetReleaseDatabase([&released] {
        released = true;
        return false;
    });
    form.LoadDatabase(SqliteParams(FDatabase));
    form.show();
    ASSERT_TRUE(WaitUntilIdle(form));
    auto *folder = Find<QLineEdit>(form, "edBackupDirectory");
    folder->clear();
    Click(form, "btnBackup");
    EXPECT_FALSE(form.IsBusy());
    EXPECT_EQ(form.StatusText(), Text("Podaj katalog kopii."));
    EXPECT_EQ(form.StatusKind(), bskError);

    // The program keeps its connections: the restore does not start and nothing changes.
    folder->setText(FFolder.FilePath(QStringLiteral("Kopie")));
    Click(form, "btnBackup");
    ASSERT_TRUE(WaitUntilIdle(form));
    QTest::keyClicks(Find<QLineEdit>(form, "edRestoreFile"), form.History().first().FileName);
    Click(form, "chkConfirmRestore");
    Click(form, "btnRestore");
    EXPECT_TRUE(released);
    EXPECT_FALSE(form.IsBusy());
    EXPECT_EQ(form.StatusText(),
              Text("Odtworzenie anulowane - program nie zamknął połączeń z bazą."));
    EXPECT_EQ(form.StatusKind(), bskWarning);
    EXPECT_FALSE(form.IsRestored());
    EXPECT_EQ(Count(FDatabase), 20);
}

// A folder the program writes on this computer is a path of it: "C:\Kopie" would be made as
// a folder of that name inside the current one.
TEST_F(DbBackupForm, RefusesAFolderThatIsNoPathOfThisComputer)
{
    // The current folder belongs to the whole process. An empty one is used here so that a path
    // wrongly taken as relative would leave an entry to find; the old one is put back at the end.
    const QString previous = QDir::currentPath();
    TTestFolder current;
    QDir::setCurrent(current.Path());
    TfrmDbBackup form;
    bool released = false;
    form.SetReleaseDatabase([&released] {
        released = true;
        return true;
    });
    form.LoadDatabase(SqliteParams(FDatabase));
    form.show();
    ASSERT_TRUE(WaitUntilIdle(form));
    Click(form, "btnBackup");
    ASSERT_TRUE(WaitUntilIdle(form));
    ASSERT_EQ(form.History().size(), 1);
    const QString archive = form.History().first().FileName;

    auto *folder = Find<QLineEdit>(form, "edBackupDirectory");
    // A drive path, a network share and a bare name: none begins with a slash, so each would count
    // as relative here.
    for (const char *typed : {"C:\\Kopie", "\\\\serwer\\kopie", "Kopie"}) {
        const QString expected =
            Text("Katalog kopii: podaj pełną ścieżkę katalogu na tym komputerze, np. "
                 "/home/anna/Kopie (%1 nią nie jest).")
                .arg(Text(typed));
        folder->clear();
        QTest::keyClicks(folder, Text(typed));
        Click(form, "btnBackup");
        EXPECT_FALSE(form.IsBusy()) << typed;
        EXPECT_EQ(form.StatusKind(), bskError) << typed;
        EXPECT_EQ(form.StatusText(), expected);

        // Its safety archive would go there too: refused before the program lets go.
        auto *file = Find<QLineEdit>(form, "edRestoreFile");
        file->clear();
        QTest::keyClicks(file, archive);
        // A click on a box that is already ticked would clear it and disable the restore button,
        // so its state is checked first.
        if (!Find<QCheckBox>(form, "chkConfirmRestore")->isChecked())
            Click(form, "chkConfirmRestore");
        Click(form, "btnRestore");
        EXPECT_FALSE(form.IsBusy()) << typed;
        EXPECT_EQ(form.StatusText(), expected);
    }
    // The release function would have agreed, so false shows that the folder is checked before the
    // program is asked.
    EXPECT_FALSE(released);
    EXPECT_FALSE(form.IsRestored());
    EXPECT_EQ(QDir(current.Path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList());
    QDir::setCurrent(previous);
}

// The database is still open elsewhere: the refusal names who works on it, as far as the
// programs' session records tell.
TEST_F(DbBackupForm, ARefusedRestoreNamesWhoHasTheDatabaseOpen)
{
    QStringList holders = {QStringLiteral("Anna Kowalska na komputerze BIURO")};
    int rows = -1;
    // Querying the connection it is given shows that it reaches the database being restored: rows
    // goes from -1, meaning not called, to 20. holders is captured by reference, so each case
    // below can change the answer without setting the hook again.
    DbDatabaseHolders = [&](TDbConnection &AConnection) {
        rows = AConnection.Value(QStringLiteral("SELECT COUNT(*) FROM wpis")).toInt();
        return holders;
    };
    TfrmDbBackup form;
    // The program lets go, but another connection keeps the file open.
    form.SetReleaseDatabase([] { return true; });
    form.LoadDatabase(SqliteParams(FDatabase));
    form.show();
    ASSERT_TRUE(WaitUntilIdle(form));
    Click(form, "btnBackup");
    ASSERT_TRUE(WaitUntilIdle(form));
    const QString open = Text(
        "Nie można podmienić pliku bazy - baza jest otwarta (zamknij program i połączenia z bazą, a następnie spróbuj ponownie).");
    // One name takes a singular verb, two are joined by a comma and take the plural, and an empty
    // list adds no sentence at all.
    const std::pair<QStringList, QString> cases[] = {
        {{QStringLiteral("Anna Kowalska na komputerze BIURO")},
         open + Text(" Z bazą pracuje: Anna Kowalska na komputerze BIURO.")},
        {{QStringLiteral("Anna Kowalska na komputerze BIURO"),
          QStringLiteral("jan na komputerze KASA")},
         open
             + Text(" Z bazą pracują: Anna Kowalska na komputerze BIURO, jan na komputerze KASA.")},
        {{}, open},
    };
    for (const auto &[names, expected] : cases) {
        holders = names;
        ASSERT_TRUE(ClickRow(form, 0));
        Click(form, "chkConfirmRestore");
        Click(form, "btnRestore");
        ASSERT_TRUE(WaitUntilIdle(form));
        EXPECT_EQ(form.StatusKind(), bskError);
        EXPECT_EQ(form.StatusText(), expected);
        EXPECT_EQ(rows, 20);
        EXPECT_FALSE(form.IsRestored());
        if (Find<QCheckBox>(form, "chkConfirmRestore")->isChecked())
            Click(form, "chkConfirmRestore");
    }
}

// An unsupported provider and a supported one without a database both leave nothing to work on. No
// operation starts, so the controls are checked straight after show(), without a wait.
TEST_F(DbBackupForm, DisablesEverythingForADatabaseItCannotBackUp)
{
    struct Case
    {
        const char *Provider;
        const char *Database;
        const char *Status;
    };
    const Case cases[] = {
        {"SQL Server Compact", "C:\\dane.sdf",
         "Kopia i odtworzenie są dostępne tylko dla bazy SQL Server i SQLite (wybrano: SQL Server Compact)."},
        {"SQLite", "", "Wybierz bazę danych w połączeniu, aby wykonać kopię lub odtworzenie."},
    };
    for (const Case &c : cases) {
        TfrmDbBackup form;
        TDbConnectionParams params;
        params.Provider = Text(c.Provider);
        params.Database = Text(c.Database);
        form.LoadDatabase(params);
        form.show();
        EXPECT_FALSE(form.IsBusy()) << c.Provider;
        EXPECT_EQ(form.StatusText(), Text(c.Status)) << c.Provider;
        for (const char *name : {"edBackupDirectory", "btnBackup", "btnRefresh", "grdHistory",
                                 "edRestoreFile", "chkConfirmRestore", "btnRestore"})
            EXPECT_FALSE(Find<QWidget>(form, name)->isEnabled()) << c.Provider << " " << name;
        EXPECT_TRUE(Find<QWidget>(form, "btnClose")->isEnabled());
    }
}

TEST_F(DbBackupForm, WillNotCloseWhileItWorksAndDropsWhatComesAfterItIsGone)
{
    TFakeSqlServerSystem system;
    TFakeSqlServer server;
    std::atomic<bool> go{false};
    // The history query spins here until go is set, which keeps the window busy for as long as the
    // test needs. The query runs on another thread than the window, hence the atomic, and go must
    // outlive it because it is captured by reference.
    server.Script->AnswerWith(QStringLiteral("msdb.dbo.backupset"), [&go](const TDbStatement &) {
        while (!go.load())
            std::this_thread::yield();
        return TDbResult();
    });
    TDbConnectionParams params;
    params.Provider = QStringLiteral("SQL Server");
    params.Server = QStringLiteral("PC1\\QVR");
    params.Database = QStringLiteral("Kolvarina");
    {
        TfrmDbBackup form;
        form.LoadDatabase(params);
        form.show();
        ASSERT_TRUE(form.IsBusy());
        EXPECT_EQ(TfrmDbBackup::ActiveOperations(), 1);
        QTest::keyClick(&form, Qt::Key_Escape);
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(form.StatusText(),
                  Text("Trwa operacja na bazie danych - poczekaj na jej zakończenie."));
        EXPECT_EQ(form.StatusKind(), bskWarning);
        form.close();
        EXPECT_TRUE(form.isVisible());
    }
    // The window is gone; its operation ends without touching it.
    go.store(true);
    // The counter is static, so it can be read with no window left. The wait also runs the event
    // loop, where a late result for the destroyed window would arrive, and it keeps go and the
    // fake server alive until the operation ends.
    EXPECT_TRUE(QTest::qWaitFor([] { return TfrmDbBackup::ActiveOperations() == 0; }, 60000));
}

TEST_F(DbBackupForm, ReadsTheServersFolderAndHistoryAndAsksBeforeReplacingAnotherDatabase)
{
    TFakeSqlServerSystem system;
    TFakeSqlServer server;
    TFakeDbScript &script = *server.Script;
    script.AnswerValue(QStringLiteral("InstanceDefaultBackupPath"), QStringLiteral("D:\\Kopie"));
    // The columns are named a to f, so the values are read by position. The size 1048576 is shown
    // as 1,0 MB, and the closing 2 is the backup set's number within the file, used later by the
    // restore.
    script.AnswerRows(QStringLiteral("msdb.dbo.backupset"),
                      {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                       QStringLiteral("d"), QStringLiteral("e"), QStringLiteral("f")},
                      {{QStringLiteral("D:\\Kopie\\inna.bak"), QStringLiteral("Kolvarina"),
                        BackupTime, QStringLiteral("1048576"), QString(), 2}});
    script.AnswerValue(QStringLiteral("COUNT(*) FROM sys.databases"), 1);
    // Both sets in the file belong to Inna while the window works on Kolvarina, and that
    // difference raises the question. Version 15 is below the server's 16; SQL Server restores
    // backups from older versions but not from newer ones.
    script.AnswerRows(QStringLiteral("RESTORE HEADERONLY"),
                      {QStringLiteral("Position"), QStringLiteral("DatabaseName"),
                       QStringLiteral("SoftwareVersionMajor")},
                      {{1, QStringLiteral("Inna"), 15}, {2, QStringLiteral("Inna"), 15}});
    script.AnswerValue(QStringLiteral("ProductMajorVersion"), 16);
    script.AnswerValue(QStringLiteral("state_desc"), QStringLiteral("ONLINE"));
    TDbConnectionParams params;
    params.Provider = QStringLiteral("SQL Server");
    params.Server = QStringLiteral("PC1\\QVR");
    params.Database = QStringLiteral("Kolvarina");

    TfrmDbBackup form;
    QStringList questions;
    bool answer = false;
    form.OnConfirm = [&questions, &answer](const QString &AQuestion) {
        questions.append(AQuestion);
        return answer;
    };
    form.LoadDatabase(params);
    form.show();
    ASSERT_TRUE(WaitUntilIdle(form));
    EXPECT_EQ(Find<QLabel>(form, "lblSubtitle")->text(),
              Text("Baza Kolvarina na serwerze PC1\\QVR"));
    EXPECT_EQ(Find<QLineEdit>(form, "edBackupDirectory")->text(), QStringLiteral("D:\\Kopie"));
    EXPECT_TRUE(
        Find<QLabel>(form, "lblBackupHint")
            ->text()
            .startsWith(Text("Katalog na komputerze z SQL Server (serwer zapisuje plik kopii)")));
    auto *grid = Find<TAppGridView>(form, "grdHistory");
    ASSERT_EQ(GridRowCount(grid), 1);
    EXPECT_EQ(grid->DisplayText(0, grid->ColumnsByCreation().at(2)), QStringLiteral("1,0 MB"));
    EXPECT_EQ(grid->ColumnsByCreation().at(1)->Caption(), Text("Plik kopii (na serwerze)"));

    // The chosen row's backup set is the one restored; its database is another one.
    ASSERT_TRUE(ClickRow(form, 0));
    Click(form, "chkConfirmRestore");
    Click(form, "btnRestore");
    ASSERT_TRUE(WaitUntilIdle(form));
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions.first().startsWith(
        Text("Plik kopii D:\\Kopie\\inna.bak zawiera kopię bazy Inna")))
        << questions.first().toStdString();
    EXPECT_EQ(form.StatusText(), Text("Odtworzenie anulowane - dane bez zmian."));
    // Declining stops the restore after the file's header was read but before any restoring
    // statement is sent.
    EXPECT_TRUE(script.CallsWith(QStringLiteral("RESTORE DATABASE")).isEmpty());

    answer = true;
    EXPECT_TRUE(Find<QCheckBox>(form, "chkConfirmRestore")->isChecked());
    Click(form, "btnRestore");
    // Waiting for the statement first ties the idle check below to this restore and not to an
    // earlier idle moment.
    ASSERT_TRUE(QTest::qWaitFor(
        [&script] { return !script.CallsWith(QStringLiteral("RESTORE DATABASE")).isEmpty(); },
        60000));
    ASSERT_TRUE(WaitUntilIdle(form));
    EXPECT_EQ(questions.size(), 2);
    EXPECT_EQ(form.StatusKind(), bskSuccess) << form.StatusText().toStdString();
    const auto restore = script.CallsWith(QStringLiteral("RESTORE DATABASE"));
    // Index 1 is the second parameter. It must be 2, taken from the chosen row, and not the file's
    // first set.
    EXPECT_EQ(restore.first().Params.at(1).Value.toInt(), 2);
}

// For an administrator, the result and the restart follow the release, not the restore: once the
// connections are closed the program must restart even if nothing was restored. Release without
// restore gives true and one restart; neither of them gives false and no restart.
TEST_F(DbBackupForm, TheProgramsWindowIsForActiveAdministratorsAndRestartsAfterARelease)
{
    int restarts = 0;
    int executed = 0;
    const auto restart = [&restarts] { ++restarts; };
    TDbBackupExecuteFunc execute;
    const auto run = [&](bool AAdmin, bool ARelease, bool ARestored) {
        DbBackupAdministratorCheck = [AAdmin] { return AAdmin; };
        // Plays the window's part. Calling the function it is handed is how ExecuteForProgram
        // learns of the release. The flags are captured by value because execute outlives this
        // call of run.
        execute = [&executed, ARelease, ARestored](const TDbConnectionParams &,
                                                   const TDbReleaseFunc &ARelease2) {
            ++executed;
            if (ARelease)
                ARelease2();
            return ARestored;
        };
        Dialogs.clear();
        return TfrmDbBackup::ExecuteForProgram(
            SqliteParams(FDatabase), QStringLiteral("Jan"), [] { return true; }, restart, execute);
    };

    EXPECT_FALSE(run(false, true, true));
    EXPECT_EQ(executed, 0);
    EXPECT_EQ(restarts, 0);
    ASSERT_EQ(Dialogs.size(), 1);
    EXPECT_EQ(
        Dialogs.first().Message,
        Text("Kopię i odtworzenie bazy danych może wykonać tylko aktywny administrator programu."));

    EXPECT_FALSE(run(true, false, false));
    EXPECT_TRUE(Dialogs.isEmpty());
    EXPECT_EQ(restarts, 0);

    EXPECT_TRUE(run(true, true, false));
    ASSERT_EQ(Dialogs.size(), 1);
    EXPECT_EQ(
        Dialogs.first().Message,
        Text(
            "Nie odtworzono bazy danych - połączenia z bazą zostały zamknięte. Program uruchomi się ponownie i połączy się z bieżącą bazą."));
    EXPECT_EQ(restarts, 1);

    EXPECT_TRUE(run(true, true, true));
    ASSERT_EQ(Dialogs.size(), 1);
    EXPECT_EQ(
        Dialogs.first().Message,
        Text(
            "Odtworzono bazę danych z kopii. Program uruchomi się ponownie i połączy się z odtworzoną bazą."));
    EXPECT_EQ(Dialogs.first().Title, Text("Kopia bazy danych"));
    EXPECT_EQ(restarts, 2);
    EXPECT_TRUE(FData.LogText().contains(Text("Użytkownik Jan odtworzył bazę danych z kopii.")));
    EXPECT_TRUE(FData.LogText().contains(Text("użytkownik Jan nie jest aktywnym administratorem")));

    // Without a window of the caller's own, the program's window is the real one.
    DbBackupAdministratorCheck = [] { return true; };
    int shown = 0;
    // A null execute leads to the real window, with only its modal loop replaced. Waiting here
    // lets the list finish loading before the window goes; without a release the result is false.
    TfrmDbBackup::Exec = [&shown](TfrmDbBackup &AForm) {
        ++shown;
        EXPECT_TRUE(WaitUntilIdle(AForm));
        return int(QDialog::Rejected);
    };
    EXPECT_FALSE(TfrmDbBackup::ExecuteForProgram(
        SqliteParams(FDatabase), QStringLiteral("Jan"), [] { return true; }, restart, nullptr));
    EXPECT_EQ(shown, 1);
}
