#pragma once

#include "uAppMessageUpdater.h"
#include "uAppUpdateCheck.h"

#include <database/uDbConnectionConfig.h>
#include <register/uCompany.h>
#include <users/uUser.h>

#include <QString>

#include <functional>
#include <memory>

class TCompanyRepository;
class TfrmRevenueMain;
class TdmDatabase;
class TProgramParameters;
class TRevenueRegisterRepository;
class TUserRepository;
class TUserSessionLock;

// Where the shared objects of a run meet. The program-wide record made by the entry is the
// one that counts: its objects are created by the start sequence and freed by ReleaseSession
// in a fixed order. The main window keeps a copy that shares them and changes only its own
// User and Company. A cleared record (all empty) is a valid one.
struct TRevenueSession
{
    std::shared_ptr<TdmDatabase> Database;
    std::shared_ptr<TUserRepository> Users;
    std::shared_ptr<TProgramParameters> Parameters;
    TDbConnectionParams ConnectionParams;
    // The connection of the user lock on SQL Server; none on SQLite.
    std::shared_ptr<TdmDatabase> StationDatabase;
    // None when the lock could not be prepared.
    std::shared_ptr<TUserSessionLock> UserLock;
    std::shared_ptr<TCompanyRepository> Companies;
    // Id 0: no person chosen.
    TCompany Company;
    // Id 0: nobody logged in.
    TUser User;
    QString ConfigFileName;
    QString ConnectionName;
    QString ConnectionInfo;
};

// The program's entry steps: the start sequence, questions about the session, the database
// preparation, what the main window needs, and the release at the end.
class TRevenueApp
{
public:
    static QString ProgramTitle(); // "Kolvarina przychodów"
    static QString ProgramKey();   // "Kolvarina"
    static QString ProductCode();  // "KOLVARINA_PRZYCHODOW"
    static QString FunctionCode(); // "REVENUE_REGISTER"

    // What the entry does to the application object before the first window: the program's
    // name, organisation and icon, Qt's own texts in Polish, and Polish regional formats
    // where the system sets none.
    static void PrepareApplication();
    // True when the main window may be shown; whatever was built stays in the record for the
    // release.
    static bool Start(TRevenueSession &ASession);
    // The whole run once the application object exists: the start, the main window with its
    // event loop, then the release of the session and the restart when one was asked for.
    // The result is the process's exit code: 0 for a normal end and for the user's choice to
    // end the program, 1 when the start failed or an error escaped.
    static int Run(TRevenueSession &ASession);
    static void ReleaseSession(TRevenueSession &ASession);
    // Releases the session's connection and everything made on it, keeping the connections
    // file, so that the start can connect again.
    static void DropConnection(TRevenueSession &ASession);
    static void RestartIfRequested();
    static void ClearSession(TRevenueSession &ASession);

    static bool IsConnected(const TRevenueSession &ASession);
    static bool IsLoggedIn(const TRevenueSession &ASession);
    static bool HasCompany(const TRevenueSession &ASession);
    static bool RegisterEditable(const TRevenueSession &ASession);
    // None unless connected with a person chosen; the caller owns it.
    static std::unique_ptr<TRevenueRegisterRepository>
    NewRegisterRepository(const TRevenueSession &ASession);
    static void StoreConnection(TRevenueSession &ASession, const TDbConnectionParams &AParams);

    static void RegisterFunctions();
    static void ConfigureCompanies();
    // The schema steps of every module with tables, in the program's order of modules.
    static void RegisterModules();

    static bool HasDefaultConnection(const QString &AFileName);
    static QString LocalDatabaseDirectory();
    static QString LocalDatabaseFileName();
    static TDbConnectionParams LocalConnectionParams(const QString &AFileName);
    static bool SaveDefaultConnection(const QString &AFileName, const TDbConnectionParams &AParams,
                                      QString &AMessage);
    static bool ChooseFirstDatabase(TRevenueSession &ASession);
    static bool PrepareDatabase(TRevenueSession &ASession, bool &AAdminCreated, QString &AMessage);

    static TUserCompanyInfos CompanyInfos(const TRevenueSession &ASession);
    // The messages and the update check of the logged-in user of the session: the product,
    // the compiled-in server key, the access token and the main connection, each read when
    // it is used.
    static TAppMessageSettings MessageSettings(const TRevenueSession &ASession);
    static TAppUpdateSettings UpdateSettings(const TRevenueSession &ASession);
    // The session's user is an active administrator, as the account is stored now.
    static bool IsActiveAdministrator(const TRevenueSession &ASession);
    static void RemindBackup(const TRevenueSession &ASession);
    static void BackupAtClose(const TRevenueSession &ASession);
    static void ReleaseDatabase(const TRevenueSession &ASession);
    static void OpenUserLock(TRevenueSession &ASession);
    static void BindWindowScale(TRevenueSession &ASession);
    static bool SelectCompany(TRevenueSession &ASession, bool AAlwaysAsk);
    static void ApplyCompanyRoles(TRevenueSession &ASession);

    // Set by the main window's restart, read and cleared after the release.
    static inline bool RestartRequested = false;
    // The start ended because something failed (not because the user chose to end it); the
    // process then ends with a code other than 0.
    static inline bool StartFailed = false;
    // Receives the main window once it is on screen, before its event loop runs; tests drive
    // the running program from here.
    static inline std::function<void(TfrmRevenueMain &AMain)> OnMainWindowShown;
};
