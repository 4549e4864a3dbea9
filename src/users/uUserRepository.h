#pragma once

#include "uPasswordReset.h"
#include "uUser.h"

#include <database/uDbConnection.h>

#include <QHash>
#include <QList>
#include <QString>

#include <functional>

class TDbMigrator;

// The outcome of a login with a password or with a remembered-login token.
enum TLoginResult { lrSuccess, lrUnknownUser, lrWrongPassword, lrInactive, lrRememberExpired };

// Says where a user is still referenced (empty when nowhere), so that the user cannot be
// deleted while another module depends on it.
using TUserUsageCheck = std::function<QString(TDbConnection &AConnection, int AUserId)>;

struct TUserUsageCheckItem
{
    QString Name;
    TUserUsageCheck Check;
};

// Users, roles, permissions, company assignments and remembered-login tokens in the
// database. It keeps nothing but the connection: every operation reads what it needs.
// Writes that touch several rows run in one transaction, or inside the caller's open one.
class TUserRepository
{
public:
    // Raises EArgumentError for a missing connection.
    explicit TUserRepository(TDbConnection *AConnection);

    TDbConnection &Connection() const { return *FConnection; }

    bool SchemaExists();
    void CreateSchema();
    // Creates the administrator "Admin" with the configured default password, to be changed
    // at the first login, when the database has no user at all.
    bool EnsureDefaultAdmin();
    int UserCount();
    TUsers GetUsers(bool AActiveOnly);
    bool FindById(int AId, TUser &AUser);
    bool FindByLogin(const QString &ALogin, TUser &AUser);
    bool LoginExists(const QString &ALogin, int AExceptId);
    void Save(TUser &AUser);
    void Delete(int AId);
    void SetWindowScale(int AId, int AScale);
    TUserRoles GetRoles(bool AActiveOnly);
    bool FindRole(int AId, TUserRole &ARole);

    static void RegisterUsageCheck(const QString &AName, const TUserUsageCheck &ACheck);
    static void UnregisterUsageCheck(const QString &AName);
    QString UsageDescription(int AUserId);

    TLoginResult Authenticate(const QString &ALogin, const QString &APassword, TUser &AUser);
    // Authenticate in two steps: the check of the password, which writes nothing and gives the
    // user with the login's moment, and the store of that moment (and of a renewed hash), so
    // that a caller can write it with the rest of the login.
    TLoginResult VerifyLogin(const QString &ALogin, const QString &APassword, TUser &AUser);
    void StoreLogin(const TUser &AUser);
    void ChangePassword(int AId, const QString &ANewPassword);
    void CreateRememberToken(int AUserId, const QString &AStation, QString &ASelector,
                             QString &ASecret);
    TLoginResult AuthenticateToken(const QString &ASelector, const QString &ASecret,
                                   const QString &AStation, TUser &AUser);
    void DeleteRememberToken(const QString &ASelector);
    void DeleteRememberTokens(int AUserId);
    int RememberTokenCount(int AUserId);

    // The state of the user's password-reset codes (table uzytkownik_reset_hasla); an empty
    // state when none was ever sent.
    TPasswordResetState ReadPasswordReset(int AUserId);
    void WritePasswordReset(int AUserId, const TPasswordResetState &AState);
    static QString LoginResultText(TLoginResult AResult);

    void SaveRole(TUserRole &ARole);
    void DeleteRole(int AId);
    QString RoleUserNames(int ARoleId);
    void ApplyCompany(TUser &AUser, int ACompanyId);

private:
    // What the link tables hold for users, by user id.
    struct TUserLinks
    {
        QHash<int, TFunctionPermissions> Permissions;
        QHash<int, TUserRoleIds> RoleIds;
        QHash<int, TUserRoleIds> CompanyIds;
        QHash<int, TUserCompanyRoles> CompanyRoles;
    };

    // The permissions of every owner in the table (AId 0) or of one, by owner id: one
    // statement however many owners there are.
    QHash<int, TFunctionPermissions> ReadPermissions(const QString &ATable, const QString &AKey,
                                                     int AId);
    void WritePermissions(const QString &ATable, const QString &AKey, int AId,
                          const TFunctionPermissions &APermissions);
    // Of every user (AUserId 0) or of one: four statements either way.
    TUserLinks ReadUserLinks(int AUserId);
    static void CompleteUser(TUser &AUser, const TUserRoles &ARoles, const TUserLinks &ALinks,
                             QHash<TUserRoleIds, TFunctionPermissions> *AMerged = nullptr);
    // ALock takes update locks on SQL Server inside a transaction (SQLite holds the write lock
    // for the whole transaction already).
    bool FindUserId(const QString &ALogin, int &AId, bool ALock = false);
    int ActiveAdminCount(int AExceptId, bool ALock);
    bool RowExists(const QString &ATable, int AId);
    int NextId(const QString &ATable);

    TDbConnection *FConnection = nullptr;
};

// The account of a logged-in user as it is stored now, with the roles of the company its copy
// works for: rights taken away, or the account switched off, on another computer count at
// once. False, with AStored cleared, when the account is gone; database errors pass on.
bool ReadStoredAccount(TUserRepository &AUsers, const TUser &ACopy, TUser &AStored);

// The schema module "Uzytkownicy": users, their permissions, roles, remembered logins and
// company assignments.
void RegisterUserMigrations(TDbMigrator &AMigrator);
