// database_shots OUTPUT_DIR [--screen]
//
// Opens the backup windows on a SQLite database with backups made before: the backup window
// with its list, after a backup and for a database it cannot back up; the automatic backup
// window after a success that deleted old backups and after a failure; the reminder at
// start; the connection window before and after a connection test and with a SQLite
// connection chosen, the hint of its "Utwórz bazę" shown, and the SQL Server installation
// window with a refused start; in light and dark appearance at 100, 125 and 150 %, and saves
// a picture of each.
// With --screen the whole screen is grabbed, frames and all, which needs a real display
// with a window manager:
//   xvfb-run -s "-screen 0 1920x1080x24" sh -c 'openbox & sleep 1; database_shots out --screen'
// It also prints every label that shows a cut text or is wider than its window.
#include <database/uDbAutoBackupForm.h>
#include <database/uDbBackupForm.h>
#include <database/uDbConnectionForm.h>
#include <database/uDbFileBackup.h>
#include <database/uDbMaintenance.h>
#include <database/uDbMigrations.h>
#include <database/uProgramParameters.h>
#include <database/uSqlServerSetupForm.h>
#include <framework/uAppDialog.h>
#include <framework/uAppScale.h>
#include <framework/uAppTheme.h>
#include <framework/uApplication.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHelpEvent>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QThread>
#include <QToolTip>

#include <cstdio>
#include <support/TestSupport.h>
#include <support/WindowShots.h>
#include <support/database/TestDatabase.h>

namespace {

bool GrabScreen = false;
QString Output;
QString Suffix;

void Settle(int AMilliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < AMilliseconds) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

template <typename Condition> void WaitFor(Condition ACondition)
{
    QElapsedTimer timer;
    timer.start();
    while (!ACondition() && timer.elapsed() < 60000)
        Settle(20);
}

void Save(QWidget *AWindow, const QString &AName)
{
    Settle(GrabScreen ? 700 : 100);
    SaveShot(AWindow, Output, AName + Suffix, GrabScreen);
}

class TShots
{
public:
    TShots()
    {
        FParams = FDb.Params();
        FDb.Connection().Exec(QStringLiteral(
            "CREATE TABLE wpis (id INTEGER PRIMARY KEY, nazwa TEXT COLLATE POLISH)"));
        for (int i = 1; i <= 200; ++i)
            FDb.Connection().Exec(QStringLiteral("INSERT INTO wpis VALUES (:id, 'Sprzedaż')"),
                                  {{QStringLiteral("id"), i}});
        TDbMigrator migrator;
        RegisterProgramParameterMigrations(migrator);
        QString error;
        migrator.Migrate(&FDb.Connection(), error);
        // Backups of the last days, the older two of them automatic.
        const QString folder = TDbFileBackup::DefaultDirectory(FParams.Database);
        const QDateTime now = QDateTime::currentDateTime();
        for (int day = 3; day >= 1; --day) {
            const QString name = ZipBackupFileName(folder, FParams.Database, now.addDays(-day),
                                                   day > 1 ? QStringLiteral("auto") : QString());
            TDbFileBackup::Backup(FParams, name, error);
        }
        DbBackupAdministratorCheck = [] { return true; };
    }

    ~TShots() { DbBackupAdministratorCheck = nullptr; }

    void Run()
    {
        ShowBackup();
        ShowBackupRefused();
        ShowRestoreRefused();
        ShowAutoBackup();
        ShowReminder();
        ShowConnections();
        ShowSqlServerSetup();
    }

    void ShowConnections()
    {
        TfrmDbConnection::Exec = [](TfrmDbConnection &AForm) {
            AForm.show();
            Save(&AForm, QStringLiteral("connections"));
            AForm.findChild<QPushButton *>(QStringLiteral("btnTest"))->click();
            WaitFor([&AForm] { return !AForm.StatusText().endsWith(QStringLiteral("...")); });
            Save(&AForm, QStringLiteral("connections-tested"));
            AForm.findChild<QPushButton *>(QStringLiteral("btnAdd"))->click();
            auto *provider = AForm.findChild<QComboBox *>(QStringLiteral("cbProvider"));
            provider->setCurrentIndex(provider->findText(QStringLiteral("SQLite")));
            AForm.findChild<QComboBox *>(QStringLiteral("cbDatabase"))
                ->setEditText(QStringLiteral("/home/kasia/Dokumenty/Kolvarina.db"));
            auto *create = AForm.findChild<QPushButton *>(QStringLiteral("btnCreateDatabase"));
            const QPoint inside(create->width() / 2, create->height() / 2);
            QHelpEvent hint(QEvent::ToolTip, inside, create->mapToGlobal(inside));
            QApplication::sendEvent(create, &hint);
            Save(&AForm, QStringLiteral("connections-sqlite"));
            QToolTip::hideText();
            return int(QDialog::Rejected);
        };
        TfrmDbConnection::Execute(FDb.Folder().FilePath(QStringLiteral("Brak.udl")));
        TfrmDbConnection::Exec = nullptr;
    }

    void ShowSqlServerSetup()
    {
        TfrmSqlServerSetup::Exec = [](TfrmSqlServerSetup &AForm) {
            AForm.show();
            Save(&AForm, QStringLiteral("sqlserver-setup"));
            AForm.findChild<QPushButton *>(QStringLiteral("btnInstall"))->click();
            Save(&AForm, QStringLiteral("sqlserver-setup-refused"));
            return int(QDialog::Rejected);
        };
        TDbConnectionParams params;
        QString message;
        TfrmSqlServerSetup::Execute(params, message, nullptr);
        TfrmSqlServerSetup::Exec = nullptr;
    }

    void ShowBackup()
    {
        TfrmDbBackup::Exec = [](TfrmDbBackup &AForm) {
            AForm.show();
            WaitFor([&AForm] { return !AForm.IsBusy(); });
            Save(&AForm, QStringLiteral("backup"));
            AForm.findChild<QPushButton *>(QStringLiteral("btnBackup"))->click();
            WaitFor([&AForm] { return !AForm.IsBusy(); });
            Save(&AForm, QStringLiteral("backup-made"));
            return int(mrCancel);
        };
        TfrmDbBackup::Execute(FParams, [] { return true; });
        TfrmDbBackup::Exec = nullptr;
    }

    void ShowBackupRefused()
    {
        TfrmDbBackup::Exec = [](TfrmDbBackup &AForm) {
            AForm.show();
            Save(&AForm, QStringLiteral("backup-refused"));
            return int(mrCancel);
        };
        TDbConnectionParams params = FParams;
        params.Provider = QStringLiteral("Firebird");
        TfrmDbBackup::Execute(params, {});
        TfrmDbBackup::Exec = nullptr;
    }

    // The shots' own connection keeps the database open: the restore is refused, naming who
    // works on it; then a Windows folder is refused for a backup on this computer.
    void ShowRestoreRefused()
    {
        DbDatabaseHolders = [](TDbConnection &) {
            return QStringList{QStringLiteral("Anna Kowalska na komputerze BIURO"),
                               QStringLiteral("Jan Nowak na komputerze KASA-2")};
        };
        TfrmDbBackup::Exec = [](TfrmDbBackup &AForm) {
            AForm.show();
            WaitFor([&AForm] { return !AForm.IsBusy(); });
            AForm.SelectHistory(1);
            AForm.findChild<QCheckBox *>(QStringLiteral("chkConfirmRestore"))->click();
            AForm.findChild<QPushButton *>(QStringLiteral("btnRestore"))->click();
            WaitFor([&AForm] { return !AForm.IsBusy(); });
            Save(&AForm, QStringLiteral("backup-restore-open"));
            AForm.findChild<QLineEdit *>(QStringLiteral("edBackupDirectory"))
                ->setText(QStringLiteral("C:\\Kopie"));
            AForm.findChild<QPushButton *>(QStringLiteral("btnBackup"))->click();
            Save(&AForm, QStringLiteral("backup-folder-refused"));
            return int(mrCancel);
        };
        TfrmDbBackup::Execute(FParams, [] { return true; });
        TfrmDbBackup::Exec = nullptr;
        DbDatabaseHolders = nullptr;
    }

    void ShowAutoBackup()
    {
        QString name;
        TfrmDbAutoBackup::CloseDelayMs = 600000;
        TfrmDbAutoBackup::Exec = [&name](TfrmDbAutoBackup &AForm) {
            AForm.setModal(true);
            AForm.show();
            WaitFor([&AForm] { return AForm.IsFinished(); });
            Save(&AForm, name);
            return int(mrOk);
        };
        TDbAutoBackupSettings settings = TDbAutoBackup::DefaultSettings();
        settings.KeepCount = 1;
        name = QStringLiteral("autobackup");
        TfrmDbAutoBackup::Execute(FParams, settings);
        settings.Directory = QStringLiteral("/proc/Kopie bazy");
        name = QStringLiteral("autobackup-failed");
        TfrmDbAutoBackup::Execute(FParams, settings);
        TfrmDbAutoBackup::Exec = nullptr;
        TfrmDbAutoBackup::CloseDelayMs = 1500;
    }

    void ShowReminder()
    {
        TProgramParameters parameters(&FDb.Connection());
        TDbAutoBackupSettings settings = TDbAutoBackup::DefaultSettings();
        settings.Directory = FDb.Folder().FilePath(QStringLiteral("Puste"));
        TDbAutoBackup::SaveSettings(parameters, settings);
        // Only a backup made while the clock was three days ahead.
        QString error;
        TDbFileBackup::Backup(FParams,
                              ZipBackupFileName(settings.Directory, FParams.Database,
                                                QDateTime::currentDateTime().addDays(3),
                                                QStringLiteral("auto")),
                              error);
        TAppDialog::Exec = [](TfrmAppDialog &ADialog) {
            ADialog.show();
            Save(&ADialog, QStringLiteral("reminder"));
            return int(TAppDialog::ButtonResult(dbNo));
        };
        TDbAutoBackupUI::RemindAtStart(FParams, &parameters);
        TAppDialog::Exec = nullptr;
    }

    TTestSqliteDatabase FDb;
    TDbConnectionParams FParams;
};

} // namespace

int main(int argc, char *argv[])
{
    setenv("TZ", "Europe/Warsaw", 1);
    tzset();
    TApplication app(argc, argv);
    // The program's own choice where the session names no regional format.
    QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
    if (!ReadShotArguments(Output, GrabScreen))
        return 2;
    TTestEnvironment environment;
    TAppTheme::Initialize();
    // As the program names itself at start-up: its connection and database are named so.
    TDbMaintenance::SetProgramTitle(QString::fromUtf8("Kolvarina przychodów"));
    ForEveryLook([](const QString &ASuffix) {
        Suffix = ASuffix;
        TShots shots;
        shots.Run();
    });
    return 0;
}
