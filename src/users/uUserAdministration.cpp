/*
 * Runs the writes of the administration windows that need only a rights check, and turns each
 * outcome into a status text and a log line. The two deletions and the logout request share one
 * course: clear the message, ask Allows, turn down the administrator's own account or session
 * where that applies, call the repository or the session lock, then log the success. The user copy
 * taken at construction is never refreshed, so Allows reads the stored account again. The
 * repository pointer is not owned and has to outlive the object.
 */
#include "uUserAdministration.h"

#include "uUserRepository.h"
#include "uUserSessionLock.h"

#include <framework/uAppGuard.h>
#include <framework/uFormat.h>
#include <framework/uLogger.h>

namespace {

// The leading space belongs to the result, so a format ending in "%s%s." reads correctly either
// way: a computer PC1 gives " (komputer PC1)", an empty name adds nothing.
QString ComputerPart(const TUserSessionEntry &AEntry)
{
    return AEntry.ComputerName.isEmpty()
               ? QString()
               : QStringLiteral(" (komputer ") + AEntry.ComputerName + QStringLiteral(")");
}

} // namespace

QString UsersRefusalText()
{
    return QStringLiteral("Zarządzanie użytkownikami jest dostępne tylko dla administratora.");
}

QString RolesRefusalText()
{
    return QStringLiteral("Role są dostępne tylko dla administratora.");
}

QString RoleEditRefusalText()
{
    return QStringLiteral("Tylko podgląd - role zmienia administrator.");
}

QString SessionsRefusalText()
{
    return QStringLiteral("Lista zalogowanych jest dostępna tylko dla administratora.");
}

TUserAdministration::TUserAdministration(TUserRepository *ARepository, const TUser &ACurrentUser)
    : FRepository(ARepository)
    , FCurrentUser(ACurrentUser)
{}

bool TUserAdministration::IsActiveAdministrator(const TUser &AUser)
{
    // An Id of 0 is that of a record not stored yet, so a draft with both flags set still does not
    // count.
    return AUser.Id != 0 && AUser.IsAdmin && AUser.IsActive;
}

bool TUserAdministration::Allows(const QString &AAction) const
{
    // The copy is checked first because it costs no database read; the stored account can only
    // take the right away, never grant it.
    bool allowed = CopyAllows();
    if (allowed && FRepository) {
        TUser stored;
        // An account that can no longer be found counts as a refusal, just like one that lost a
        // flag.
        allowed = FRepository->FindById(FCurrentUser.Id, stored) && IsActiveAdministrator(stored);
    }
    if (!allowed && !AAction.isEmpty())
        TLogger::WarningFmt(
            QStringLiteral("Odmowa: %s - użytkownik %s nie jest aktywnym administratorem."),
            {AAction, Login()});
    return allowed;
}

QString TUserAdministration::Login() const
{
    const QString login = FCurrentUser.Login.trimmed();
    return login.isEmpty() ? QStringLiteral("(niezalogowany)") : login;
}

bool TUserAdministration::DeleteUser(const TUser &AUser, QString &AMessage) const
{
    AMessage.clear();
    // The pointer is tested before Allows because Allows accepts a missing repository, while the
    // deletion below needs one.
    if (!FRepository
        || !Allows(Format(QStringLiteral("usunięcie użytkownika %s"), {AUser.Login}))) {
        AMessage = UsersRefusalText();
        return false;
    }
    // Compared by Id with the logged-in copy, and only after the rights check, so someone without
    // rights gets the refusal text instead.
    if (AUser.Id == FCurrentUser.Id) {
        AMessage = QStringLiteral("Nie możesz usunąć własnego konta.");
        return false;
    }
    try {
        FRepository->Delete(AUser.Id);
    } catch (const EUserError &e) {
        AMessage = e.Message();
        return false;
    }
    TLogger::InfoFmt(QStringLiteral("Administrator %s usunął użytkownika %s."),
                     {Login(), AUser.Login});
    return true;
}

bool TUserAdministration::DeleteRole(const TUserRole &ARole, QString &AMessage) const
{
    AMessage.clear();
    // Same order as in DeleteUser; the action text ends up in the log only if Allows refuses.
    if (!FRepository || !Allows(Format(QStringLiteral("usunięcie roli %s"), {ARole.Name}))) {
        AMessage = RolesRefusalText();
        return false;
    }
    try {
        FRepository->DeleteRole(ARole.Id);
    } catch (const EUserError &e) {
        AMessage = e.Message();
        return false;
    }
    TLogger::InfoFmt(QStringLiteral("Administrator %s usunął rolę %s."), {Login(), ARole.Name});
    return true;
}

TUserAdministration::TLogoutResult
TUserAdministration::RequestLogout(TUserSessionLock &ALock, const TUserSessionEntry &AEntry,
                                   QString &AMessage) const
{
    AMessage.clear();
    // No repository test here: without one, Allows decides on the copy alone, which is enough
    // because this method writes through the lock.
    if (!Allows(Format(QStringLiteral("wylogowanie użytkownika %s"), {AEntry.Login}))) {
        AMessage = SessionsRefusalText();
        return TLogoutResult::Refused;
    }
    if (AEntry.IsCurrent) {
        AMessage = QStringLiteral("Nie można wylogować własnej sesji - użyj zmiany użytkownika.");
        return TLogoutResult::OwnSession;
    }
    bool sent = false;
    try {
        // The request is addressed by user id; the computer name of the entry serves only the log
        // line.
        sent = ALock.RequestLogout(AEntry.UserId, UserDisplayName(FCurrentUser));
    } catch (const std::exception &e) {
        const QString message = TAppGuard::ErrorText(e);
        TLogger::ErrorFmt(QStringLiteral("Nie udało się wylogować użytkownika %s: %s"),
                          {AEntry.Login, message});
        AMessage = QStringLiteral("Nie udało się wylogować użytkownika: ") + message;
        return TLogoutResult::Failed;
    }
    // The list may be older than the session, so a user who has left meanwhile gives an ordinary
    // result, not an error.
    if (!sent) {
        AMessage =
            Format(QStringLiteral("Użytkownik %s nie jest już zalogowany."), {AEntry.UserName});
        return TLogoutResult::NotLoggedIn;
    }
    TLogger::InfoFmt(QStringLiteral("Administrator %s wylogował użytkownika %s%s."),
                     {Login(), AEntry.Login, ComputerPart(AEntry)});
    AMessage = Format(
        QStringLiteral(
            "Wysłano wylogowanie użytkownika %s - jego program wyloguje się w ciągu kilku sekund."),
        {AEntry.UserName});
    return TLogoutResult::Sent;
}

// Checks nothing itself: call it after a successful save, with AAdded worked out beforehand.
void TUserAdministration::LogUserSaved(const TUser &AUser, bool AAdded) const
{
    TLogger::InfoFmt(AAdded ? QStringLiteral("Administrator %s dodał użytkownika %s.")
                            : QStringLiteral("Administrator %s zmienił dane użytkownika %s."),
                     {Login(), AUser.Login});
}

void TUserAdministration::LogRoleSaved(const TUserRole &ARole, bool AAdded) const
{
    TLogger::InfoFmt(AAdded ? QStringLiteral("Administrator %s dodał rolę %s.")
                            : QStringLiteral("Administrator %s zmienił rolę %s."),
                     {Login(), ARole.Name});
}
