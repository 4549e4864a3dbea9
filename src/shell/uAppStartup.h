#pragma once

#include <database/uDbConnectionConfig.h>
#include <framework/uAppGuard.h>
#include <register/uCompany.h>
#include <users/uLoginForm.h>
#include <users/uPasswordReset.h>
#include <users/uUser.h>
#include <users/uUserSessionLock.h>

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QTimer;
class TCompanyRepository;
class TdmDatabase;
class TUserRepository;

// Watches the lock of the logged-in user for a request of another place to take the session
// over, or of an administrator to log the user out, and, with a user repository, the user's
// account for being switched off or deleted. It acts once: it releases the lock, says why the
// session ends and ends it; after an administrator's logout the program then starts again
// with the login window (OnLoggedOut). Before the main window is on screen the start is broken
// off; afterwards the open windows are cancelled and, once they have returned, the tabs closed.
class TStartupTakeoverWatch
{
public:
    static constexpr int IntervalMs = 2000;

    TStartupTakeoverWatch(TUserSessionLock *ALock, const QString &AUserName,
                          TUserRepository *AUsers = nullptr);
    ~TStartupTakeoverWatch();
    TStartupTakeoverWatch(const TStartupTakeoverWatch &) = delete;
    TStartupTakeoverWatch &operator=(const TStartupTakeoverWatch &) = delete;

    // True when a request or a changed account was found now; the session then ends at once
    // or, while modal windows are open, as soon as they have returned.
    bool Check();
    QTimer *Timer() const { return FTimer.get(); }
    bool TakenOver() const { return FTakenOver; }
    const QString &UserName() const { return FUserName; }

    // The " na komputerze X o 12:34" part of the texts; empty parts are left out.
    static QString WhereText(const TUserSessionInfo &AInfo);

private:
    enum class TEndReason { Takeover, Logout, Deactivated, Deleted };
    void End(TEndReason AReason, const TUserSessionInfo &AInfo, QWidget *AMain);

    TUserSessionLock *FLock = nullptr;
    QString FUserName;
    TUserRepository *FUsers = nullptr;
    std::unique_ptr<QTimer> FTimer;
    bool FTakenOver = false;
};

// The reusable steps of starting and ending a database program: the framework with the
// program's title, the handler of unhandled errors, the program's version, the connection
// with its retry loop, the user lock, the login, the choice of the person keeping the
// register, and the release of a session's objects. Class-level operations only.
class TAppStartup
{
public:
    static void Initialize(const QString &AProgramTitle);
    // Makes the heap that the start takes up to its login window ready in one call; part of
    // Initialize, after the appearance was read.
    static void PrepareStartHeap();
    static void HandleException(const TAppCaughtError &AError);
    // Logs an error that reached the event loop and shows it; a silent abort (EAbort) is
    // neither logged nor shown.
    static void ShowException(const TAppCaughtError &AError);
    // Four numbers joined by dots, empty when the file carries no version.
    static QString ProgramVersion(const QString &AFileName = QString());
    static QString ConnectionDescription(const TDbConnectionParams &AParams);

    // The connections file read through a copy kept of its last reading: decrypting it costs
    // a key derivation of a noticeable fraction of a second, and the start reads the same
    // file several times. Within the process the copy is kept in memory; for the next start
    // it is kept sealed for the account by the platform's data protection, bound to the
    // file's path and bytes. A file changed in any way since is decrypted again. Raises as
    // TDbConnectionConfig::LoadFromFile.
    static void LoadConnections(const QString &AFileName, TDbConnectionConfig &AConfig);
    // Saves the list and keeps it as the copy of the file's last reading.
    static void SaveConnections(const QString &AFileName, const TDbConnectionConfig &AConfig);
    // How often the file itself was decrypted; for tests.
    static int ConnectionsFileReads();
    // Drops the copy kept in memory, as a new process starts without it; for tests.
    static void ForgetConnectionsForTests();
    // Where the sealed copy of a connections file is kept.
    static QString SealedConnectionsFileName(const QString &AFileName);

    // The start's connection: a SQLite file's pages are checked in the background while the
    // login window is shown (DatabaseRefusal).
    static bool ConnectDefault(std::shared_ptr<TdmDatabase> &ADatabase, QString &AFileName,
                               TDbConnectionParams &AParams, QString &AError);
    static bool IsDatabaseMissing(const QString &AFileName, TDbConnectionParams &AParams);
    // Loops until a connection is open or the user ends the program. With ARefusal, the
    // reason a connection opened earlier was refused, the loop begins as after a failed
    // connect with that error.
    static bool ConnectInteractive(std::shared_ptr<TdmDatabase> &ADatabase, QString &AFileName,
                                   TDbConnectionParams &AParams,
                                   const QString &ARefusal = QString());
    // Waits, with the wait cursor, for the check of the file that ConnectDefault left running;
    // empty when the database may be used, else the error of a failed connect to the
    // connection named AConnectionName, as ConnectDefault gives it.
    static QString DatabaseRefusal(TdmDatabase *ADatabase, const QString &AConnectionName);
    // Raises EAppError "brak drugiego połączenia z bazą danych" when it cannot connect.
    static void ConnectStationDatabase(std::shared_ptr<TdmDatabase> &ADatabase,
                                       const TDbConnectionParams &AParams);
    static void Detach(TdmDatabase *ADatabase);
    // Before a restore: the lock released and both connections closed, the objects kept.
    static void ReleaseConnections(TdmDatabase *ADatabase, TdmDatabase *AStationDatabase,
                                   TUserSessionLock *AUserLock);
    static void FreeSession(std::shared_ptr<TUserSessionLock> &AUserLock,
                            std::shared_ptr<TdmDatabase> &AStationDatabase,
                            std::shared_ptr<TdmDatabase> &ADatabase);
    // Starts the running program's own file again, in its folder, with the arguments this
    // process was started with.
    static bool Restart(const QString &AProgramTitle);

    static void OpenUserLock(TdmDatabase *ADatabase, std::shared_ptr<TdmDatabase> &AStationDatabase,
                             const TDbConnectionParams &AParams, const QString &AProductCode,
                             std::shared_ptr<TUserSessionLock> &AUserLock);
    // What the login window runs after a correct password: the one-place check; none
    // without a lock.
    static TCheckUserFunc UserCheck(TUserSessionLock *AUserLock);
    using TLoginSetupProc = std::function<void(TfrmLogin &AForm)>;
    // The remembered login of this program and database; none without a repository or a
    // database.
    static TLoginSetupProc RememberedLoginSetup(TUserRepository *AUsers, TdmDatabase *ADatabase,
                                                const QString &AProgramKey);
    // The reset of a forgotten password by a code sent by e-mail; none without a repository
    // or a database.
    static TResetPasswordFunc PasswordResetFunc(TUserRepository *AUsers, TdmDatabase *ADatabase);
    // What is wired into the login window before it is shown. A brand-new database offers
    // neither a remembered login nor a reset, and names the new administrator instead. The
    // window's first use of the data waits for DatabaseRefusal and ends with loRefused on one.
    static TLoginSetupProc LoginSetup(TUserRepository *AUsers, TdmDatabase *ADatabase,
                                      const QString &AProgramKey, TUserSessionLock *AUserLock,
                                      bool AAdminCreated);
    static TLoginOutcome LoginDialog(TUserRepository *AUsers, TdmDatabase *ADatabase,
                                     const QString &AProgramTitle, const QString &AProgramKey,
                                     TUserSessionLock *AUserLock, bool AAdminCreated, TUser &AUser);
    // The login of the start: True with the user and the takeover watch started; False
    // after a cancelled or locked-out login, both logged, or a refused database (loRefused,
    // for the caller to report). AOutcome receives the outcome.
    static bool Login(TUserRepository *AUsers, TdmDatabase *ADatabase, const QString &AProgramTitle,
                      const QString &AProgramKey, TUserSessionLock *AUserLock, bool AAdminCreated,
                      TUser &AUser, TLoginOutcome *AOutcome = nullptr);

    // With AUsers the watch also ends the session of an account switched off or deleted.
    static void StartTakeoverWatch(TUserSessionLock *AUserLock, const QString &AUserName,
                                   TUserRepository *AUsers = nullptr);
    static void StopTakeoverWatch();
    static TStartupTakeoverWatch *TakeoverWatch();

    static void BindWindowScale(TUserRepository *AUsers, const TUser &AUser);
    // With AUser the choice window lets that user add and change persons only when he may
    // manage them, asked again of his account in AUsers before each change; without one
    // anybody may.
    static bool SelectCompany(TCompanyRepository *ACompanies, TCompany &ACompany, bool AAlwaysAsk,
                              const TCompanyFilterFunc &AFilter, const TUser *AUser = nullptr,
                              TUserRepository *AUsers = nullptr);
    // The connection window on the connections file; true when it saved.
    static bool ConnectionWindow(const QString &AFileName);

    // How long the login window must have gone without painting before the check of the
    // database file begins (tests shorten or lengthen it).
    static inline int FileCheckQuietMs = 50;

    // Ends the program: the event loop is asked to quit, and a quit asked for before the loop
    // runs is kept, so that the start sequence stops after its current modal step.
    static void Terminate();
    static bool IsTerminating();
    static void ResetTerminateForTests();

    // The dialogs and windows the steps open, and the server questions; the program's own
    // when empty. Tests answer here instead of a real modal window or a real SQL Server.
    static inline std::function<bool(const QString &AFileName)> OnConnectionWindow;
    static inline std::function<bool(const TDbConnectionParams &AParams, const QString &AName,
                                     bool &AExists, QString &AError)>
        OnDatabaseExists;
    static inline std::function<bool(const TDbConnectionParams &AParams, const QString &AName,
                                     QString &AError)>
        OnCreateDatabase;
    // The reset window of a forgotten password; none until one is available.
    static inline std::function<bool(TPasswordReset &AReset, QString &ALogin)>
        OnPasswordResetWindow;
    static inline std::function<bool(TCompanyRepository *ACompanies, TCompany &ACompany,
                                     const TCompanyFilterFunc &AFilter)>
        OnSelectCompanyWindow;
    // What the program does after an administrator logged its user out, besides ending the
    // session: the program asks here to be started again with the login window.
    static inline std::function<void()> OnLoggedOut;
    // Starts a program detached; false when it could not be started.
    static inline std::function<bool(const QString &AProgram, const QStringList &AArguments,
                                     const QString &AWorkingDirectory)>
        OnStartProgram;
};
