#pragma once

#include "uUser.h"

#include <database/uDbConnection.h>
#include <framework/uAppError.h>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TDbMigrator;
class TNamedLock;

class EUserSessionLock : public EAppError
{
public:
    using EAppError::EAppError;
};

// Another session, or a logout request recorded in a session row. Times are UTC.
struct TUserSessionInfo
{
    QString ComputerName;
    QDateTime StartedAt;
    QString RequestedBy;
};

// One live session as the logged-in users window lists it.
struct TUserSessionEntry
{
    int UserId = 0;
    QString Login;
    QString UserName;
    QString ComputerName;
    QDateTime StartedAt;
    bool LogoutRequested = false;
    bool IsCurrent = false;
};
using TUserSessionEntries = QList<TUserSessionEntry>;

// What holds the lock of one user across programs. None of the operations waits.
class IUserLockHolder
{
public:
    virtual ~IUserLockHolder() = default;
    // True when taken, False when another program holds it; raises on failure.
    virtual bool TryTake(const QString &ALockName) = 0;
    virtual void Release(const QString &ALockName) = 0;
    virtual bool IsTaken(const QString &ALockName) = 0;
};

// On SQL Server: an application lock owned by the database session of the connection, so it
// ends with the session even when the program does not end cleanly.
class TSqlServerUserLock final : public IUserLockHolder
{
public:
    explicit TSqlServerUserLock(TDbConnection &AConnection);
    bool TryTake(const QString &ALockName) override;
    void Release(const QString &ALockName) override;
    bool IsTaken(const QString &ALockName) override;

private:
    TDbConnection &FConnection;
};

// For a SQLite file: the computer-wide named lock of the platform layer under the name
// "Global\" + the lock name; its holder's process ending releases it.
class TMachineUserLock final : public IUserLockHolder
{
public:
    TMachineUserLock();
    ~TMachineUserLock() override;
    bool TryTake(const QString &ALockName) override;
    void Release(const QString &ALockName) override;
    bool IsTaken(const QString &ALockName) override;

    static QString MutexName(const QString &ALockName);

private:
    // Two while a user switch takes the new lock before it gives up the old one.
    QHash<QString, std::shared_ptr<TNamedLock>> FHeld;
};

// One place per user: while a user is logged in, this program holds the user's lock and a
// row in `uzytkownik_sesja` that tells others where and since when. A second login of the
// user may ask this program to log out; the holder learns it by asking TakeoverRequested
// at a regular interval and then releases.
class TUserSessionLock
{
public:
    static constexpr int DefaultTakeoverWaitMs = 15000;
    static constexpr int TakeoverStepMs = 250;

    // An empty computer name takes the computer's own. Raises EUserSessionLock.
    TUserSessionLock(TDbConnection *AConnection, const QString &AProduct,
                     const QString &AComputerName);
    ~TUserSessionLock();
    TUserSessionLock(const TUserSessionLock &) = delete;
    TUserSessionLock &operator=(const TUserSessionLock &) = delete;

    // Asks whether to log the other session out; none by default (the login is refused).
    std::function<bool(const QString &AQuestion)> ConfirmTakeoverFunc;
    // Called before every wait step of a takeover.
    std::function<void()> WaitProc;

    int TakeoverWaitMs() const { return FTakeoverWaitMs; }
    void SetTakeoverWaitMs(int AMilliseconds) { FTakeoverWaitMs = AMilliseconds; }
    int UserId() const { return FUserId; }
    const QString &Product() const { return FProduct; }
    const QString &ComputerName() const { return FComputerName; }
    // SQLite only: identifies the database file, so that only programs on the same file
    // share a lock.
    const QString &Scope() const { return FScope; }
    QString LockName(int AUserId) const;

    bool Acquire(int AUserId, TUserSessionInfo &AInfo);
    void Release();
    TUserSessionInfo SessionInfo(int AUserId);
    bool CheckLogin(const TUser &AUser, QString &AMessage);
    bool RequestTakeover(int AUserId);
    bool RequestLogout(int AUserId, const QString &AAdministrator);
    bool TakeoverRequested(TUserSessionInfo &AInfo);
    bool IsActive(int AUserId);
    TUserSessionEntries Sessions();

    // Who works on the database of AConnection, as the session rows of every program on it
    // tell: one text per user and computer ("Anna Kowalska na komputerze BIURO"), in Polish
    // order. A row whose lock is free was left by a program that ended without releasing it
    // and names nobody; the lock of a SQLite file can be tested on its own computer only, so
    // a row of another computer is taken as it stands. Raises EDbError.
    static QStringList DatabaseHolders(TDbConnection &AConnection);
    static QString BusyMessage(const QString &AUserName, const TUserSessionInfo &AInfo);
    static QString TakeoverQuestion(const QString &AUserName, const TUserSessionInfo &AInfo);

    // Test seam: the pause between two takeover attempts.
    static void SetSleepForTests(std::function<void(int AMilliseconds)> ASleep);

private:
    void EnsureSchema();
    void WriteSessionRow(int AUserId);

    int FTakeoverWaitMs = DefaultTakeoverWaitMs;
    TDbConnection *FConnection = nullptr;
    QString FProduct;
    QString FComputerName;
    bool FSqlServer = false;
    QString FScope;
    int FUserId = 0;
    bool FSchemaReady = false;
    std::unique_ptr<IUserLockHolder> FHolder;
};

// The schema module "UzytkownicySesje" of the table `uzytkownik_sesja`.
void RegisterUserSessionMigrations(TDbMigrator &AMigrator);
