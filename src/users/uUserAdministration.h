#pragma once

#include "uUser.h"

#include <QString>

class TUserRepository;
class TUserSessionLock;
struct TUserSessionEntry;

// What the administration windows say to someone who is not an active administrator.
QString UsersRefusalText();    // the users window and the user editor
QString RolesRefusalText();    // the roles window
QString RoleEditRefusalText(); // the role editor
QString SessionsRefusalText(); // the logged-in users window

// Whether the logged-in user may administer users, roles and sessions, and the writes of the
// administration windows that need nothing but that check. The check is made twice: when a
// window opens, on the copy of the user the program logged in, and again before every write on
// the account as it is stored now, so that rights taken away (or an account switched off) from
// another computer while the window stays open stop the next write. Every write and every
// refusal is logged with the administrator's login; a password or hash never is.
class TUserAdministration
{
public:
    // Without a repository only the copy is checked (the logged-in users window may have no
    // repository); the users and roles windows need one.
    TUserAdministration(TUserRepository *ARepository, const TUser &ACurrentUser);

    static bool IsActiveAdministrator(const TUser &AUser);

    TUserRepository *Repository() const { return FRepository; }
    const TUser &CurrentUser() const { return FCurrentUser; }
    // The copy is an active administrator.
    bool CopyAllows() const { return IsActiveAdministrator(FCurrentUser); }
    // The copy and, with a repository, the stored account are those of an active
    // administrator. AAction names the write in the log line of a refusal; an empty action
    // logs nothing (the check of a window that opens).
    bool Allows(const QString &AAction = QString()) const;
    // The login of the administrator for log lines.
    QString Login() const;

    // The writes. Each returns false with the message for the status line when it refused
    // or the repository refused (EUserError); database errors pass on.
    bool DeleteUser(const TUser &AUser, QString &AMessage) const;
    bool DeleteRole(const TUserRole &ARole, QString &AMessage) const;

    enum class TLogoutResult { Sent, NotLoggedIn, OwnSession, Refused, Failed };
    // Asks the program of the session's user to log out. AMessage is the status text: an
    // error for OwnSession, Refused and Failed, a plain result otherwise.
    TLogoutResult RequestLogout(TUserSessionLock &ALock, const TUserSessionEntry &AEntry,
                                QString &AMessage) const;

    void LogUserSaved(const TUser &AUser, bool AAdded) const;
    void LogRoleSaved(const TUserRole &ARole, bool AAdded) const;

private:
    TUserRepository *FRepository = nullptr;
    TUser FCurrentUser;
};
