#include "uPasswordResetMail.h"

#include "uMailSettings.h"

#include <database/uProgramParameters.h>

TPasswordResetMailFunc PasswordResetMailFunc(TDbConnection &AConnection)
{
    TDbConnection *connection = &AConnection;
    return [connection](const TUser &AUser, TPasswordResetMailAccount &AAccount, QString &AError) {
        TProgramParameters parameters(connection);
        TMailSettings settings;
        const TUser user = AUser;
        if (!TMailSettingsStore::FindResetAccount(
                &parameters, [user](int ACompanyId) { return HasCompanyAccess(user, ACompanyId); },
                settings, AError))
            return false;
        AAccount.FromAddress = settings.FromAddress;
        // A reset code goes to the user alone: a copy in the program's own mailbox would let
        // whoever reads that mailbox set any user's password.
        settings.CopyToSelf = false;
        AAccount.Send = [settings](const TPasswordResetMail &AMail) {
            TMailMessage message;
            message.ToAddress = AMail.ToAddress;
            message.Subject = AMail.Subject;
            message.Body = AMail.Body;
            NewMailSender()->Send(settings, message);
        };
        return true;
    };
}
