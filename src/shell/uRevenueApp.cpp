/*
 * Takes the program from process setup to exit around one TRevenueSession. Run drives it: Start
 * registers the modules, connects, migrates the database, logs the user in and selects the
 * company, then the main window runs the event loop, and ReleaseSession takes the session apart.
 * Start fills the session step by step, and the later steps test what is there through
 * IsConnected, IsLoggedIn and HasCompany. Steps that end the start quietly return false, while
 * StartFailed marks the failures that become exit code 1. The remaining methods give the windows
 * repositories, settings and backup calls bound to the same session.
 */
#include "uRevenueApp.h"

#include "uAppMessageRepository.h"
#include "uAppRibbonSettings.h"
#include "uAppServerConfig.h"
#include "uAppStartup.h"
#include "uRevenueMainForm.h"

#include <database/uDatabase.h>
#include <database/uDbAutoBackupForm.h>
#include <database/uDbConnectionFactory.h>
#include <database/uDbMigrations.h>
#include <database/uProgramParameters.h>
#include <framework/uAppBackgroundWork.h>
#include <framework/uAppDataDirectory.h>
#include <framework/uAppDialog.h>
#include <framework/uAppGuard.h>
#include <framework/uAppLogo.h>
#include <framework/uAppWindows.h>
#include <framework/uApplication.h>
#include <framework/uFormat.h>
#include <framework/uLogger.h>
#include <platform/uPlatform.h>
#include <register/uCompanyRepository.h>
#include <register/uRevenueRegister.h>
#include <register/uRevenueRegisterRepository.h>
#include <users/uUserAdministration.h>
#include <users/uUserRepository.h>
#include <users/uUserSessionLock.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QLocale>
#include <QScopeGuard>

namespace {

// Serves two purposes: line breaks in the first database dialog and the separator between the
// entries of SpecificOptions in LocalConnectionParams. Changing it for the dialog would also
// change the saved connection.
const QString Crlf = QStringLiteral("\r\n");
const QString LocalConnectionName = QStringLiteral("Kolvarina przychodów - baza lokalna");
const QString FirstDatabaseTitle = QStringLiteral("Baza danych programu");

// The start breaks off after a modal step when the program was asked to end meanwhile (a
// takeover of the session, say).
bool Ended()
{
    return TAppStartup::IsTerminating();
}

// Work still running in the background (a server list, a backup) is told to stop and awaited
// before the session it may use is released. A job that cannot stop within the bound is left
// to the end of the process, and the log says so.
constexpr int BackgroundWorkExitWaitMs = 10000;

// Returns whether or not the work has ended, so the wait delays the exit by 10000 ms at the most.
// Run calls it while the session is still whole.
void AwaitBackgroundWork()
{
    if (TAppBackgroundWork::WaitForAll(BackgroundWorkExitWaitMs))
        return;
    TLogger::Warning(
        Format(QStringLiteral("Program kończy pracę, choć praca w tle jeszcze trwa (zadania: %d)."),
               {TAppBackgroundWork::Running()}));
}

// Empties the session's field before the object is let go, so a destructor that runs here finds no
// half-destroyed object through the session. The object dies only if this was its last owner; an
// empty pointer passes through without effect.
template <typename T> void Free(std::shared_ptr<T> &AObject)
{
    std::shared_ptr<T> object = std::move(AObject);
    object.reset();
}

} // namespace

QString TRevenueApp::ProgramTitle()
{
    return QStringLiteral("Kolvarina przychodów");
}

QString TRevenueApp::ProgramKey()
{
    return QStringLiteral("Kolvarina");
}

// Goes into the message settings, the update settings and the user lock alike, so a different
// value here changes all three together.
QString TRevenueApp::ProductCode()
{
    return QStringLiteral("KOLVARINA_PRZYCHODOW");
}

QString TRevenueApp::FunctionCode()
{
    return QStringLiteral("REVENUE_REGISTER");
}

void TRevenueApp::PrepareApplication()
{
    // The fonts and the cipher are read on threads of their own from the first moment: the
    // login window waits for the fonts, and everything before it runs beside them.
    if (auto *application = qobject_cast<TApplication *>(QCoreApplication::instance()))
        application->PrepareLibraries();
    QApplication::setOrganizationName(QStringLiteral("QVR Software"));
    // The program's title as its name, not as its display name: the desktop would append a
    // display name to every window title, and the main window's title starts with it already.
    QApplication::setApplicationName(ProgramTitle());
    // A logo that cannot be drawn costs only the icon: the EAppError is logged and the start goes
    // on. Other exceptions are not caught here.
    try {
        QApplication::setWindowIcon(QIcon(TAppLogo::CreateImage()));
    } catch (const EAppError &e) {
        TLogger::Warning(e.Message());
    }
    TAppRibbonSettings::InstallPolishTexts();
    // The program speaks Polish. Where the system names no regional format at all (the C
    // locale of a bare session), dates and numbers shown in the user's format are Polish
    // as well instead of English month names; a format the user chose is kept.
    if (QLocale::system().language() == QLocale::C)
        QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
}

// Returns true only with a connected database, a logged-in user and a selected company. False
// covers both a user who backed out and a failure; only the latter sets StartFailed. Ended is
// asked after the modal steps, since a request to end may arrive while a window is open.
bool TRevenueApp::Start(TRevenueSession &ASession)
{
    RegisterFunctions();
    ConfigureCompanies();
    RegisterModules();
    TAppStartup::Initialize(ProgramTitle());
    // Filled in before the first use, because the default connection check, the first database
    // dialog and the connect step must all work on the same file.
    if (ASession.ConfigFileName.isEmpty())
        ASession.ConfigFileName = TDbConnectionConfig::DefaultFileName();

    if (!HasDefaultConnection(ASession.ConfigFileName) && !ChooseFirstDatabase(ASession))
        return false;
    if (Ended())
        return false;

    // A database found damaged after its connection opened (its file is checked while the
    // login window is shown) is reported as a failed connect, and the start begins again
    // from the connection.
    QString refusal;
    // Lives outside the session until the login succeeds, because DropConnection empties the
    // session between rounds.
    TUser user;
    for (;;) {
        TDbConnectionParams params;
        // Refusal is empty in the first round. In later rounds it carries the reason why the
        // previous database was turned down.
        if (!TAppStartup::ConnectInteractive(ASession.Database, ASession.ConfigFileName, params,
                                             refusal))
            return false;
        StoreConnection(ASession, params);

        bool adminCreated = false;
        QString message;
        if (!PrepareDatabase(ASession, adminCreated, message)) {
            // The database is asked for its own reason while it is still attached. A reason leads
            // back to the connection step; an empty one means that another connect would not help,
            // so the message is shown and the start fails.
            refusal = TAppStartup::DatabaseRefusal(ASession.Database.get(), params.Name);
            if (!refusal.isEmpty()) {
                DropConnection(ASession);
                continue;
            }
            StartFailed = true;
            TLogger::Error(message);
            TAppDialog::Error(message, QStringLiteral("Nie można przygotować bazy danych"));
            return false;
        }

        // Comes after StoreConnection, whose parameters it uses, and before Login, which is handed
        // the lock.
        OpenUserLock(ASession);

        TLoginOutcome outcome = loPending;
        if (TAppStartup::Login(ASession.Users.get(), ASession.Database.get(), ProgramTitle(),
                               ProgramKey(), ASession.UserLock.get(), adminCreated, user, &outcome))
            break;
        if (outcome == loRefused) {
            refusal = TAppStartup::DatabaseRefusal(ASession.Database.get(), params.Name);
            DropConnection(ASession);
            continue;
        }
        // A locked login counts as a failed start and gives exit code 1. Any other outcome that
        // reaches this line, such as a closed login window, ends with code 0.
        StartFailed = outcome == loLocked;
        return false;
    }
    ASession.User = user;
    if (Ended())
        return false;

    // Has to follow the assignment of the user: before it IsLoggedIn is false and the scale would
    // be bound without a user repository.
    BindWindowScale(ASession);
    if (!SelectCompany(ASession, false)) {
        TLogger::Info(
            QStringLiteral("Program zamknięty - nie wybrano osoby prowadzącej ewidencję."));
        return false;
    }
    if (Ended())
        return false;

    RemindBackup(ASession);
    return !Ended();
}

// Returns the exit code: the event loop's own, 1 for a failed start or an unhandled exception, and
// 0 when the user backed out or the program was asked to end before the loop. The session is
// released on each of these paths.
int TRevenueApp::Run(TRevenueSession &ASession)
{
    // A program logged out by an administrator starts again with the login window, the way
    // it does after a restore.
    TAppStartup::OnLoggedOut = [] { RestartRequested = true; };
    // The hook is global, so it is taken off however Run is left.
    const auto unhook = qScopeGuard([] { TAppStartup::OnLoggedOut = nullptr; });
    // Drops whatever the caller left in the session, the configuration file name included.
    ClearSession(ASession);
    StartFailed = false;
    int code = 0;
    try {
        if (Start(ASession) && !TAppStartup::IsTerminating()) {
            auto main = std::make_unique<TfrmRevenueMain>();
            TAppWindows::SetMainWindow(main.get());
            main->Initialize(ASession);
            main->showMaximized();
            if (OnMainWindowShown)
                OnMainWindowShown(*main);
            // A takeover noticed while the window was being shown has asked to end already;
            // the loop would not see that request any more.
            if (!TAppStartup::IsTerminating())
                code = QApplication::exec();
            // The window is unregistered before it is destroyed, and destroyed before the session
            // it was initialized with is released.
            TAppWindows::SetMainWindow(nullptr);
            main.reset();
        } else if (StartFailed) {
            code = 1;
        }
    } catch (...) {
        // Unwinding has already destroyed the window when control gets here, so the registered
        // pointer is cleared before the error is reported.
        TAppWindows::SetMainWindow(nullptr);
        TAppGuard::HandleUnhandled(std::current_exception());
        code = 1;
    }
    // The order matters: background work may still use the connection, so it is awaited before the
    // release, and a new instance is started only after this one has let go of its session and its
    // lock.
    AwaitBackgroundWork();
    ReleaseSession(ASession);
    RestartIfRequested();
    return code;
}

// The repositories and the parameters were built on the address of the database's connection, so
// they go before the database itself. Also works on a session that was filled only in part, as
// after a refused login, because empty pointers are skipped.
void TRevenueApp::ReleaseSession(TRevenueSession &ASession)
{
    TAppStartup::Detach(ASession.Database.get());
    Free(ASession.Users);
    Free(ASession.Parameters);
    Free(ASession.Companies);
    TAppStartup::FreeSession(ASession.UserLock, ASession.StationDatabase, ASession.Database);
    ClearSession(ASession);
}

// Prepares another round of the loop in Start: everything is released except the configuration
// file name, without which the next connect would not know which file the caller chose.
void TRevenueApp::DropConnection(TRevenueSession &ASession)
{
    const QString configFileName = ASession.ConfigFileName;
    ReleaseSession(ASession);
    ASession.ConfigFileName = configFileName;
}

// The flag is cleared before the restart, so one request leads to one restart.
void TRevenueApp::RestartIfRequested()
{
    if (!RestartRequested)
        return;
    RestartRequested = false;
    TAppStartup::Restart(ProgramTitle());
}

// Plain assignment lets go of any objects still held in an order set by the session's members, not
// by their dependencies. With a live database use ReleaseSession, which frees them in the right
// order first.
void TRevenueApp::ClearSession(TRevenueSession &ASession)
{
    ASession = TRevenueSession();
}

bool TRevenueApp::IsConnected(const TRevenueSession &ASession)
{
    return ASession.Database && ASession.Database->IsConnected();
}

// Needs a live connection as well as a user, so it turns false while the database is released even
// though ASession.User is still filled. A user Id of 0 means that nobody has logged in.
bool TRevenueApp::IsLoggedIn(const TRevenueSession &ASession)
{
    return IsConnected(ASession) && ASession.Users && ASession.User.Id != 0;
}

bool TRevenueApp::HasCompany(const TRevenueSession &ASession)
{
    return ASession.Company.Id != 0;
}

bool TRevenueApp::RegisterEditable(const TRevenueSession &ASession)
{
    return CanEditRegister(ASession.User, HasCompany(ASession));
}

// Returns null without a connection or a company, so callers must check. The repository is made
// for the company selected now and works on the session's own connection: get a new one after a
// change of company and keep none past ReleaseSession.
std::unique_ptr<TRevenueRegisterRepository>
TRevenueApp::NewRegisterRepository(const TRevenueSession &ASession)
{
    if (!IsConnected(ASession) || !HasCompany(ASession))
        return nullptr;
    return std::make_unique<TRevenueRegisterRepository>(&ASession.Database->UniConnection(),
                                                        ASession.Company.Id);
}

void TRevenueApp::StoreConnection(TRevenueSession &ASession, const TDbConnectionParams &AParams)
{
    ASession.ConnectionName = AParams.Name;
    ASession.ConnectionParams = AParams;
    ASession.ConnectionInfo = TAppStartup::ConnectionDescription(AParams);
}

void TRevenueApp::RegisterFunctions()
{
    if (!AppFunctionExists(FunctionCode()))
        RegisterRevenueFunction(ProgramTitle());
}

// These are global settings, so they are made before any company is read or shown. The same kind
// is what the filter in SelectCompany lets through.
void TRevenueApp::ConfigureCompanies()
{
    CompanyKindCaptions[ckRevenueRecords] = QStringLiteral("Działalność nierejestrowana (bez NIP)");
    DefaultCompanyKind = ckRevenueRecords;
    CompanyKindLocked = true;
}

namespace {

// Returns a function that reads the token at each call, so a token saved later is used without
// building the settings again. The weak pointer keeps the function from holding the parameters
// alive past ReleaseSession; after that it gives an empty string.
std::function<QString()> AccessTokenOf(const TRevenueSession &ASession)
{
    const std::weak_ptr<TProgramParameters> parameters = ASession.Parameters;
    return [parameters] {
        const std::shared_ptr<TProgramParameters> store = parameters.lock();
        if (!store)
            return QString();
        QString error;
        const QString token = TAppServerConfig::LoadAccessToken(store.get(), error);
        if (!error.isEmpty())
            TLogger::Warning(error);
        return token;
    };
}

} // namespace

TAppMessageSettings TRevenueApp::MessageSettings(const TRevenueSession &ASession)
{
    TAppMessageSettings settings;
    settings.Product = ProductCode();
    settings.ProgramTitle = ProgramTitle();
    settings.PublicKey = TAppServerConfig::PublicKey();
    settings.LicenseToken = AccessTokenOf(ASession);
    // Asked each time: the connection is released for a restore and opened again.
    const std::weak_ptr<TdmDatabase> database = ASession.Database;
    // The pointer returned is raw and the shared owner is dropped on return, so the caller should
    // use it at once and ask again next time instead of keeping it.
    settings.Connection = [database]() -> TDbConnection * {
        const std::shared_ptr<TdmDatabase> current = database.lock();
        if (!current || !current->UniConnection().IsConnected())
            return nullptr;
        return &current->UniConnection();
    };
    // Unlike the token and the connection, the user is fixed at this moment, so the settings must
    // be made after the login.
    settings.UserId = ASession.User.Id;
    return settings;
}

TAppUpdateSettings TRevenueApp::UpdateSettings(const TRevenueSession &ASession)
{
    TAppUpdateSettings settings;
    settings.Product = ProductCode();
    settings.Version = QStringLiteral(KOLVARINA_VERSION);
    settings.PublicKey = TAppServerConfig::PublicKey();
    settings.Token = AccessTokenOf(ASession);
    return settings;
}

void TRevenueApp::RegisterModules()
{
    TDbMigrator &migrator = TDbMigrator::Global();
    // The migrator is global and Start may run more than once in a process. The Log module stands
    // for the whole set, so a new module belongs below this check with the others.
    if (migrator.HasModule(QStringLiteral("Log")))
        return;
    RegisterLogMigrations(migrator);
    RegisterCompanyMigrations(migrator);
    RegisterRevenueRegisterMigrations(migrator);
    RegisterUserMigrations(migrator);
    RegisterUserSessionMigrations(migrator);
    RegisterProgramParameterMigrations(migrator);
    RegisterMessageMigrations(migrator);
}

// Decides whether Start offers the first database dialog: false only when the file was loaded and
// names no default connection.
bool TRevenueApp::HasDefaultConnection(const QString &AFileName)
{
    TDbConnectionConfig config;
    try {
        TAppStartup::LoadConnections(AFileName, config);
        TDbConnectionParams params;
        return config.GetDefault(params);
    } catch (...) {
        // A file that cannot be read is reported by the connection step, which offers the
        // connection window; a new database is not offered over it.
        return true;
    }
}

// Only builds the path; ChooseFirstDatabase creates the directory. The file ends up two levels
// below the common documents folder or, when the platform names none, in Dane directly below the
// data directory.
QString TRevenueApp::LocalDatabaseDirectory()
{
    const QString documents = TPlatform::CommonDocumentsFolder();
    if (documents.isEmpty())
        return TAppDataDirectory::CombinePath(TAppDataDirectory::DataDirectory(),
                                              QStringLiteral("Dane"));
    return TAppDataDirectory::CombinePath(
        TAppDataDirectory::CombinePath(documents, QStringLiteral("QVR Software")),
        QStringLiteral("Kolvarina"));
}

QString TRevenueApp::LocalDatabaseFileName()
{
    return TAppDataDirectory::CombinePath(LocalDatabaseDirectory(), QStringLiteral("Kolvarina.db"));
}

TDbConnectionParams TRevenueApp::LocalConnectionParams(const QString &AFileName)
{
    TDbConnectionParams params;
    params.Name = LocalConnectionName;
    params.Provider = QStringLiteral("SQLite");
    params.Database = AFileName;
    // One option per line. SQLite leaves foreign keys unenforced unless each connection turns them
    // on, so that option has to be saved with the connection.
    params.SpecificOptions =
        QStringList{QStringLiteral("SQLite.Direct=True"), QStringLiteral("SQLite.UseUnicode=True"),
                    QStringLiteral("SQLite.ForeignKeys=True")}
            .join(Crlf);
    return params;
}

// The existing file is loaded first so that its other connections survive the save. If loading
// throws, nothing is written over the file; the result is false and AMessage holds the reason.
bool TRevenueApp::SaveDefaultConnection(const QString &AFileName,
                                        const TDbConnectionParams &AParams, QString &AMessage)
{
    AMessage.clear();
    try {
        TDbConnectionConfig config;
        TAppStartup::LoadConnections(AFileName, config);
        config.AddOrUpdate(AParams);
        config.SetDefaultName(AParams.Name);
        QDir().mkpath(QFileInfo(AFileName).absolutePath());
        TAppStartup::SaveConnections(AFileName, config);
        return true;
    } catch (const std::exception &e) {
        AMessage = QStringLiteral("Nie można zapisać pliku połączeń z bazą danych: ")
                   + TAppGuard::ErrorText(e);
        return false;
    }
}

// True means that the start may go on to the connect step, not that a database was chosen: after
// the connection window it is returned whatever the user did there, and ConnectInteractive deals
// with the result.
bool TRevenueApp::ChooseFirstDatabase(TRevenueSession &ASession)
{
    const QString file = LocalDatabaseFileName();
    TAppDialogOptions options = TAppDialog::MakeOptions(
        dkConfirmation,
        QStringLiteral(
            "Program Kolvarina przychodów nie ma jeszcze bazy danych. Wybierz, gdzie zapisywać ewidencję sprzedaży:")
            + Crlf + Crlf
            + QStringLiteral("- Baza lokalna - nowa baza na tym komputerze, bez serwera SQL (plik ")
            + file + QStringLiteral(").") + Crlf
            + QStringLiteral("- Inna baza - okno połączeń (np. SQL Server w sieci).") + Crlf + Crlf
            + QStringLiteral("Bazę można później zmienić w oknie „Połączenia z bazą”."),
        FirstDatabaseTitle);
    options.Buttons = {dbYes, dbNo, dbCancel};
    options.DefaultButton = dbYes;
    options.Captions[dbYes] = QStringLiteral("Baza lokalna");
    options.Captions[dbNo] = QStringLiteral("Inna baza...");
    options.Captions[dbCancel] = QStringLiteral("Zakończ program");
    const TModalResult answer = TAppDialog::Show(options);

    if (answer == mrYes) {
        const TDbConnectionParams params = LocalConnectionParams(file);
        QDir().mkpath(QFileInfo(file).absolutePath());
        QString message;
        // The database is created here, on the user's choice, and never by a later connect:
        // a local file that goes missing afterwards is reported, not replaced by an empty one.
        bool created = true;
        try {
            TDbConnectionFactory::CreateSqliteDatabase(file);
        } catch (const std::exception &e) {
            message = TAppGuard::ErrorText(e);
            created = false;
        }
        // The connection is saved only once the database file exists, so the default never points
        // at a file that could not be created. On either failure message holds the text shown
        // below.
        if (created && SaveDefaultConnection(ASession.ConfigFileName, params, message)) {
            TLogger::InfoFmt(QStringLiteral("Wybrano bazę danych programu: %s (%s)."),
                             {params.Name, TAppStartup::ConnectionDescription(params)});
            return true;
        }
        StartFailed = true;
        TLogger::Error(message);
        TAppDialog::Error(message, FirstDatabaseTitle);
        return false;
    }
    if (answer == mrNo) {
        TAppStartup::ConnectionWindow(ASession.ConfigFileName);
        return true;
    }
    TLogger::Info(QStringLiteral("Program zamknięty - nie wybrano bazy danych."));
    return false;
}

// Brings a connected database to the state the login needs. On false AMessage says why;
// AAdminCreated is true only when this call made the default administrator, which Start passes on
// to Login.
bool TRevenueApp::PrepareDatabase(TRevenueSession &ASession, bool &AAdminCreated, QString &AMessage)
{
    AMessage.clear();
    AAdminCreated = false;
    if (!IsConnected(ASession)) {
        AMessage = QStringLiteral("Brak połączenia z bazą danych.");
        return false;
    }
    TDbConnection &connection = ASession.Database->UniConnection();
    const QString provider = connection.ProviderName();
    // Checked before the migration, so a database of an unsupported kind is refused without being
    // changed.
    if (!TRevenueRegisterRepository::IsSupportedProvider(provider)) {
        AMessage = Format(
            QStringLiteral(
                "Program Kolvarina przychodów działa na bazach SQL Server i SQLite (wybrana baza: %s). Wybierz inne połączenie w ustawieniach połączenia z bazą danych."),
            {provider});
        return false;
    }
    QString error;
    if (!TDbMigrator::Global().Migrate(&connection, error)) {
        AMessage = error;
        return false;
    }
    try {
        // Logging to the database starts only after the migration, which includes the log's own
        // module.
        TLogger::SetConnection(ASession.Database.get());
        TLogger::SetToDatabase(true);
        // A repository already in the session is kept. That is sound only because DropConnection
        // frees them all together with the connection they were built on.
        if (!ASession.Users)
            ASession.Users = std::make_shared<TUserRepository>(&connection);
        AAdminCreated = ASession.Users->EnsureDefaultAdmin();
        if (!ASession.Parameters)
            ASession.Parameters = std::make_shared<TProgramParameters>(&connection);
    } catch (const std::exception &e) {
        AMessage =
            QStringLiteral("Nie można przygotować kont użytkowników: ") + TAppGuard::ErrorText(e);
        return false;
    }
    try {
        if (!ASession.Companies)
            ASession.Companies = std::make_shared<TCompanyRepository>(&connection);
    } catch (const std::exception &e) {
        AMessage = QStringLiteral("Nie można przygotować danych osób prowadzących ewidencję: ")
                   + TAppGuard::ErrorText(e);
        return false;
    }
    if (AAdminCreated)
        TLogger::WarningFmt(
            QStringLiteral(
                "Utworzono konto administratora %s - hasło trzeba zmienić przy pierwszym logowaniu."),
            {QStringLiteral("Admin")});
    return true;
}

TUserCompanyInfos TRevenueApp::CompanyInfos(const TRevenueSession &ASession)
{
    TUserCompanyInfos infos;
    if (!ASession.Companies)
        return infos;
    const TCompanies companies = ASession.Companies->GetCompanies();
    for (const TCompany &company : companies) {
        TUserCompanyInfo info;
        info.Id = company.Id;
        info.Name = company.ShortName;
        // Revenue records are kept without a NIP, so the e-mail address tells such companies
        // apart; other kinds show the prefix NIP and their number.
        info.Identity = company.Kind == ckRevenueRecords
                            ? company.Email
                            : QStringLiteral("NIP ") + NipText(company);
        AddUserCompanyInfo(infos, info);
    }
    return infos;
}

// The session is tested first, so the user repository is known to exist when TUserAdministration
// gets it.
bool TRevenueApp::IsActiveAdministrator(const TRevenueSession &ASession)
{
    return IsLoggedIn(ASession)
           && TUserAdministration(ASession.Users.get(), ASession.User).Allows();
}

void TRevenueApp::RemindBackup(const TRevenueSession &ASession)
{
    if (!IsLoggedIn(ASession) || !ASession.User.IsAdmin)
        return;
    // Before the main window exists, the backup's own check asks about this session.
    const std::function<bool()> previous = DbBackupAdministratorCheck;
    // The check refers to the caller's session by reference, so it must not outlive this call.
    // Both ways out put the previous check back, and an exception travels on to Run.
    DbBackupAdministratorCheck = [&ASession] { return IsActiveAdministrator(ASession); };
    try {
        TDbAutoBackupUI::RemindAtStart(ASession.ConnectionParams, ASession.Parameters.get());
    } catch (...) {
        DbBackupAdministratorCheck = previous;
        throw;
    }
    DbBackupAdministratorCheck = previous;
}

// Must run before ReleaseSession, which clears the connection parameters and the program
// parameters it needs.
void TRevenueApp::BackupAtClose(const TRevenueSession &ASession)
{
    TDbAutoBackupUI::BackupAtClose(ASession.ConnectionParams, ASession.Parameters.get(),
                                   IsLoggedIn(ASession) && ASession.User.IsAdmin);
}

// Releases the connections but leaves the objects in the session, unlike ReleaseSession, so the
// same session can be used again once the connections are reopened.
void TRevenueApp::ReleaseDatabase(const TRevenueSession &ASession)
{
    TAppStartup::ReleaseConnections(ASession.Database.get(), ASession.StationDatabase.get(),
                                    ASession.UserLock.get());
}

void TRevenueApp::OpenUserLock(TRevenueSession &ASession)
{
    TAppStartup::OpenUserLock(ASession.Database.get(), ASession.StationDatabase,
                              ASession.ConnectionParams, ProductCode(), ASession.UserLock);
}

void TRevenueApp::BindWindowScale(TRevenueSession &ASession)
{
    TAppStartup::BindWindowScale(IsLoggedIn(ASession) ? ASession.Users.get() : nullptr,
                                 ASession.User);
}

// Works on a copy of the current company, so when the selection returns false the session keeps
// its company and roles. AAlwaysAsk is false at the start.
bool TRevenueApp::SelectCompany(TRevenueSession &ASession, bool AAlwaysAsk)
{
    TCompany choice = ASession.Company;
    const TUser user = ASession.User;
    const bool loggedIn = IsLoggedIn(ASession);
    // The user is captured by value, so the filter does not depend on the session. Without a login
    // it lets through every company of the right kind; with one, only those the user has access
    // to.
    const TCompanyFilterFunc filter = [user, loggedIn](const TCompany &ACompany) {
        return ACompany.Kind == ckRevenueRecords
               && (!loggedIn || HasCompanyAccess(user, ACompany.Id));
    };
    if (!TAppStartup::SelectCompany(ASession.Companies.get(), choice, AAlwaysAsk, filter,
                                    loggedIn ? &user : nullptr, ASession.Users.get()))
        return false;
    ASession.Company = choice;
    ApplyCompanyRoles(ASession);
    return true;
}

// Rights depend on the company, so this follows each change of ASession.Company; otherwise
// RegisterEditable would judge by the roles of the previous one. Company 0 stands for no company.
void TRevenueApp::ApplyCompanyRoles(TRevenueSession &ASession)
{
    if (IsLoggedIn(ASession))
        ASession.Users->ApplyCompany(ASession.User, HasCompany(ASession) ? ASession.Company.Id : 0);
}
