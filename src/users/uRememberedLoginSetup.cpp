/*
 * Connects a login window to the token kept on this computer and its matching row in the database.
 * The stored value is read once at the start; the window then gets callbacks to log in with it, to
 * replace it after a login and to forget it, and shows the remembered user if there is one.
 */
#include "uRememberedLoginSetup.h"

#include "uLoginForm.h"
#include "uUserRepository.h"

#include <framework/uAppGuard.h>
#include <framework/uLogger.h>
#include <framework/uStringUtils.h>

#include <exception>

void TRememberedLoginSetup::Configure(TfrmLogin *AForm, TUserRepository *ARepository,
                                      const TRememberedLoginStore &AStore, const QString &AStation)
{
    if (!AForm || !ARepository)
        return;
    // The callbacks run after this method has returned, so they capture copies of the store and
    // station; only the repository is held by pointer.
    const TRememberedLoginStore store = AStore;
    const QString station = TStringUtils::Trim(AStation);
    TRememberedLogin loaded;
    try {
        if (!store.Load(loaded))
            loaded = TRememberedLogin();
    } catch (...) {
        TLogger::Warning(QStringLiteral("Nie można odczytać zapamiętanego logowania: ")
                         + TAppGuard::ErrorText(std::current_exception()));
        // Load may have filled some fields before it threw, so they are dropped here.
        loaded = TRememberedLogin();
    }

    AForm->SetRememberedAuthenticateFunc([ARepository, loaded, station](TUser &AUser) {
        return ARepository->AuthenticateToken(loaded.Selector, loaded.Secret, station, AUser);
    });
    AForm->SetRememberUserProc([ARepository, store, station](const TUser &AUser) {
        TRememberedLogin previous;
        // Read afresh instead of using the loaded copy, because this window may have saved or
        // cleared the value since it was set up.
        if (store.Load(previous))
            ARepository->DeleteRememberToken(previous.Selector);
        TRememberedLogin login;
        ARepository->CreateRememberToken(AUser.Id, station, login.Selector, login.Secret);
        login.UserId = AUser.Id;
        login.Login = AUser.Login;
        login.DisplayName = UserDisplayName(AUser);
        store.Save(login);
    });
    // The value on this computer goes first: with the database out of reach the token row
    // cannot be deleted, and a value left behind would still log the user in once the
    // database is back.
    AForm->ForgetUserProc = [ARepository, store] {
        TRememberedLogin stored;
        const bool found = store.Load(stored);
        store.Clear();
        if (found)
            ARepository->DeleteRememberToken(stored.Selector);
    };
    if (!loaded.IsEmpty())
        AForm->SetRemembered(loaded.Login, loaded.DisplayName);
}
