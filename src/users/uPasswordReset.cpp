/*
 * Lets a user who has lost the password set a new one with a short numeric code sent by e-mail.
 * SendCode finds the user, checks the wait and the mail account, sends the mail and only then
 * records the digest, the times and a zero count in this object. ResetPassword works on those
 * fields, so it needs an earlier successful SendCode on the same object. When a store is bound,
 * SaveState copies the fields to it after a change, and both methods read it back before they
 * decide. Ordinary refusals return false with a message and the input concerned; a missing search
 * or save function raises EUserError.
 */
#include "uPasswordReset.h"

#include "uUserRepository.h"

#include <framework/uAppGuard.h>
#include <framework/uDateUtils.h>
#include <framework/uFileEncryption.h>
#include <framework/uFormat.h>
#include <framework/uLogger.h>
#include <framework/uMailAddress.h>
#include <framework/uStringUtils.h>
#include <platform/uPlatform.h>

#include <QCryptographicHash>

#include <exception>

namespace {

// Internet mail ends its lines with CR LF, so the body is built with this pair instead of a bare
// line feed.
const QString CrLf = QStringLiteral("\r\n");

} // namespace

// The lambdas keep the bare pointer, so the repository must outlive this object. Without a
// repository they stay empty and the caller has to set at least FindUserFunc and SavePasswordProc.
// MailSettingsFunc is left to the caller in both cases.
TPasswordReset::TPasswordReset(TUserRepository *AUsers)
{
    // SaveState, SendCode and ResetPassword read an Id of 0 as "no code sent from here yet".
    ClearUser(FUser);
    if (AUsers) {
        FindUserFunc = [AUsers](const QString &ALogin, TUser &AUser) {
            return AUsers->FindByLogin(ALogin, AUser);
        };
        SavePasswordProc = [AUsers](int AUserId, const QString &ANewPassword) {
            AUsers->ChangePassword(AUserId, ANewPassword);
        };
        Store.Load = [AUsers](int AUserId) { return AUsers->ReadPasswordReset(AUserId); };
        Store.Save = [AUsers](int AUserId, const TPasswordResetState &AState) {
            AUsers->WritePasswordReset(AUserId, AState);
        };
    }
}

QDateTime TPasswordReset::Now() const
{
    // The conversion also covers a NowFunc that returns local time, so every comparison below is
    // between UTC times.
    return (NowFunc ? NowFunc() : TDateUtils::NowUtc()).toUTC();
}

bool TPasswordReset::HasCode() const
{
    // The end of validity is exclusive: at exactly FExpiresAt the code no longer counts, which
    // matches the >= test in ResetPassword.
    return !FCodeHash.isEmpty() && Now() < FExpiresAt && FAttempts < MaxAttempts;
}

int TPasswordReset::ResendWaitSeconds() const
{
    return WaitAfter(FSentAt);
}

int TPasswordReset::WaitAfter(const QDateTime &ASentAt) const
{
    if (!ASentAt.isValid())
        return 0;
    const QDateTime now = Now();
    // A clock that now stands before the sending gives no wait, so setting it back cannot stretch
    // the minute into hours.
    if (now < ASentAt)
        return 0;
    // Whole seconds are rounded down, so the wait does not reach 0 early: 12.7 s after the sending
    // counts as 12 and leaves 48, 59.9 s leaves 1, and 60 s leaves 0.
    const qint64 seconds = ASentAt.msecsTo(now) / 1000;
    return seconds < ResendWait ? static_cast<int>(ResendWait - seconds) : 0;
}

TPasswordResetState TPasswordReset::State() const
{
    return {FCodeHash, FSentAt, FExpiresAt, FAttempts};
}

void TPasswordReset::SetState(const TPasswordResetState &AState)
{
    FCodeHash = AState.CodeHash;
    FSentAt = AState.SentAt;
    FExpiresAt = AState.ExpiresAt;
    FAttempts = AState.Attempts;
}

void TPasswordReset::SaveState()
{
    if (!Store.Save || FUser.Id == 0)
        return;
    // By the time this runs the mail may have gone out or the new password may be stored, so a
    // failing store must not turn that result into an error for the caller.
    try {
        Store.Save(FUser.Id, State());
    } catch (...) {
        TLogger::ErrorFmt(
            QStringLiteral("Reset hasła użytkownika %s: nie udało się zapisać stanu kodu - %s"),
            {FUser.Login, TAppGuard::ErrorText(std::current_exception())});
    }
}

QString TPasswordReset::GenerateCode()
{
    return CodeFromBytes(TFileEncryption::RandomBytes(4));
}

// Bytes 40 E2 01 00 (hex) give 0x0001E240 = 123456 and the code "123456"; 07 00 00 00 gives
// "000007", because the number is padded with zeros to CodeDigits. The modulus 1000000 has to
// match CodeDigits. Bytes missing from a short array count as 0.
QString TPasswordReset::CodeFromBytes(const QByteArray &ABytes)
{
    quint32 number = 0;
    // The last byte is the highest, hence the loop from 3 down. The cast to quint8 matters where
    // char is signed: a byte such as E2 would otherwise turn negative and set all the higher bits.
    for (int i = 3; i >= 0; --i)
        number = (number << 8) | static_cast<quint8>(ABytes.size() > i ? ABytes.at(i) : 0);
    return QStringLiteral("%1").arg(number % 1000000u, CodeDigits, 10, QLatin1Char('0'));
}

// Keeps the first character and everything from the @ on, for each address of a list parted by
// commas or semicolons: "abc@d,xyz" becomes "a***@d, ***". Empty pieces are dropped.
QString TPasswordReset::MaskEmail(const QString &AAddresses)
{
    QString list = AAddresses;
    list.replace(QLatin1Char(','), QLatin1Char(';'));
    QStringList masks;
    for (const QString &piece : list.split(QLatin1Char(';'))) {
        const QString address = TStringUtils::Trim(piece);
        if (address.isEmpty())
            continue;
        const qsizetype at = address.indexOf(QLatin1Char('@'));
        // Below 1 means no @ at all or nothing before it; then there is no first character that
        // could be shown apart from the rest, so the whole piece is hidden.
        if (at < 1)
            masks << QStringLiteral("***");
        else
            masks << address.left(1) + QStringLiteral("***") + address.mid(at);
    }
    return masks.join(QStringLiteral(", "));
}

// Gives lower-case hexadecimal text, the form held in FCodeHash and in the store. A change of
// algorithm or format would make codes already sent fail to match.
QString TPasswordReset::CodeHash(const QString &ACode)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(ACode.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// FSentAt stays as it is, so the wait before another code goes on after a code was used, expired
// or ran out of attempts. The empty digest is saved too, which ends the code for other windows
// that share the store.
void TPasswordReset::ClearCode()
{
    FCodeHash.clear();
    FExpiresAt = QDateTime();
    FAttempts = 0;
    SaveState();
}

// Writes AMessage only when it returns false. An administrator gets a text of its own, since the
// other one refers the user to an administrator for a new password.
bool TPasswordReset::ResolveRecipients(const TUser &AUser, QString &ARecipients,
                                       QString &AMessage) const
{
    ARecipients.clear();
    if (TMailAddress::IsValid(AUser.Email)) {
        ARecipients = TStringUtils::Trim(AUser.Email);
        return true;
    }
    AMessage =
        AUser.IsAdmin
            ? Format(
                QStringLiteral(
                    "Administrator %s nie ma adresu e-mail w kartotece użytkowników - nie można wysłać kodu."),
                {AUser.Login})
            : Format(
                QStringLiteral(
                    "Użytkownik %s nie ma adresu e-mail w kartotece użytkowników - nowe hasło nada administrator (Użytkownicy - Zmień)."),
                {AUser.Login});
    return false;
}

// No field of this object changes before the mail was handed over without an exception, so a
// refused or failed sending leaves an earlier code as it was. AField points at the login while the
// user is being checked and turns to prfNone for the wait and for mail trouble, which no input can
// cure.
bool TPasswordReset::SendCode(const QString &ALogin, QString &AMessage, TPasswordResetField &AField)
{
    AField = prfLogin;
    AMessage.clear();
    const QString login = TStringUtils::Trim(ALogin);
    if (login.isEmpty()) {
        AMessage = QStringLiteral("Podaj login.");
        return false;
    }
    if (!FindUserFunc)
        throw EUserError(
            QStringLiteral("Reset hasła nie ma ustawionego wyszukiwania użytkownika."));

    TUser user;
    bool found = false;
    try {
        found = FindUserFunc(login, user);
    } catch (...) {
        AMessage = QStringLiteral("Nie można odczytać użytkownika: ")
                   + TAppGuard::ErrorText(std::current_exception());
        return false;
    }
    if (!found) {
        AMessage = Format(QStringLiteral("Nie ma użytkownika o loginie %s."), {login});
        return false;
    }
    if (!user.IsActive) {
        AMessage = Format(QStringLiteral("Konto %s jest nieaktywne - nie można zmienić hasła."),
                          {user.Login});
        return false;
    }
    // The user's last sending, from any window or program start, when the states are kept.
    QDateTime lastSent = FUser.Id != 0 && FUser.Id == user.Id ? FSentAt : QDateTime();
    if (Store.Load) {
        try {
            const QDateTime stored = Store.Load(user.Id).SentAt;
            // The later of the two times wins. The time in this object still counts when the store
            // has none, for instance after a failed save: 10:00:00 here and 10:00:30 in the store
            // make the wait run from 10:00:30.
            if (stored.isValid() && (!lastSent.isValid() || stored > lastSent))
                lastSent = stored;
        } catch (...) {
            // Without the stored time the wait cannot be judged, so nothing is sent.
            AMessage = QStringLiteral("Nie można odczytać użytkownika: ")
                       + TAppGuard::ErrorText(std::current_exception());
            return false;
        }
    }
    const int wait = WaitAfter(lastSent);
    if (wait > 0) {
        AField = prfNone;
        AMessage = Format(QStringLiteral("Kod został już wysłany - kolejny możesz wysłać za %d s."),
                          {wait});
        return false;
    }
    QString recipients;
    if (!ResolveRecipients(user, recipients, AMessage))
        return false;

    AField = prfNone;
    TPasswordResetMailAccount account;
    bool hasAccount = false;
    QString accountError;
    try {
        // An empty MailSettingsFunc counts as having no account and ends in the message below
        // instead of a call to an empty function.
        hasAccount = MailSettingsFunc && MailSettingsFunc(user, account, accountError);
    } catch (...) {
        AMessage = QStringLiteral("Nie można odczytać ustawień poczty: ")
                   + TAppGuard::ErrorText(std::current_exception());
        return false;
    }
    // The reason from MailSettingsFunc is shown only when it returned false and gave one. An
    // account without a Send function gets the general message.
    if (!hasAccount || !account.Send) {
        AMessage = hasAccount || accountError.isEmpty()
                       ? QStringLiteral("Poczta e-mail nie jest ustawiona - nie można wysłać kodu.")
                       : accountError;
        return false;
    }

    const QString code = GenerateCode();
    const QString title = TStringUtils::Trim(ProgramTitle).isEmpty()
                              ? QStringLiteral("program QVR")
                              : TStringUtils::Trim(ProgramTitle);
    TPasswordResetMail mail;
    mail.ToAddress = recipients;
    mail.Subject = QStringLiteral("Kod do ustawienia nowego hasła - ") + title;
    mail.Body =
        QStringLiteral("Dzień dobry,") + CrLf + CrLf
        + Format(QStringLiteral("kod do ustawienia nowego hasła użytkownika %s w programie %s:"),
                 {user.Login, title})
        + CrLf + CrLf + QStringLiteral("    ") + code + CrLf + CrLf
        + Format(
            QStringLiteral(
                "Kod jest ważny %d minut. Jeśli nie prosisz o nowe hasło, zignoruj tę wiadomość - dotychczasowe hasło nadal działa."),
            {ValidityMinutes})
        + CrLf + CrLf + QStringLiteral("Komputer: ") + TPlatform::ComputerName();
    const QString masked = MaskEmail(recipients);
    try {
        account.Send(mail);
    } catch (...) {
        const QString message = TAppGuard::ErrorText(std::current_exception());
        TLogger::WarningFmt(
            QStringLiteral(
                "Reset hasła użytkownika %s: nie udało się wysłać kodu na adres %s - %s"),
            {user.Login, masked, message});
        AMessage = QStringLiteral("Nie udało się wysłać kodu: ") + message;
        return false;
    }

    // FUser has to be set before SaveState, which writes under FUser.Id.
    FUser = user;
    FRecipients = recipients;
    FCodeHash = CodeHash(code);
    // The time is taken after the sending, so a slow mail server does not eat into the validity.
    FSentAt = Now();
    // A code sent at 10:00:00 is valid until just before 10:15:00. The texts quote
    // ValidityMinutes, so the two constants have to change together.
    FExpiresAt = FSentAt.addSecs(ValiditySeconds);
    FAttempts = 0;
    SaveState();
    TLogger::InfoFmt(
        QStringLiteral("Reset hasła: wysłano kod użytkownikowi %s na adres %s (nadawca %s)."),
        {user.Login, masked, account.FromAddress});
    AMessage = Format(QStringLiteral("Kod wysłano na adres %s. Kod jest ważny %d minut."),
                      {masked, ValidityMinutes});
    return true;
}

// The checks run in a fixed order: state from the store, presence of a code, expiry, rules of the
// new password, and the code last. Since the password is checked before the code, a password that
// is too weak or mistyped costs no attempt.
bool TPasswordReset::ResetPassword(const QString &ACode, const QString &ANewPassword,
                                   const QString &AConfirm, QString &AMessage,
                                   TPasswordResetField &AField)
{
    AField = prfCode;
    AMessage.clear();
    // Another window of the user may have used, ended or replaced the code meanwhile, and its
    // wrong codes count too.
    if (Store.Load && FUser.Id != 0 && !FCodeHash.isEmpty()) {
        try {
            const TPasswordResetState stored = Store.Load(FUser.Id);
            // A different digest means the code known here was used, ended or replaced, so it is
            // dropped, but the stored sending time is kept for the wait. Nothing is saved at this
            // point, as that would overwrite a newer code. With the same digest the stored count
            // is taken over: 1 wrong code here and 3 in the store make the next wrong one the 4th.
            if (stored.CodeHash != FCodeHash)
                SetState({QString(), stored.SentAt, QDateTime(), 0});
            else
                SetState(stored);
        } catch (...) {
            // The attempts made elsewhere are unknown when the store cannot be read, so the code
            // is not tried; it stays as it was for another go.
            AField = prfNone;
            AMessage = QStringLiteral("Nie można odczytać użytkownika: ")
                       + TAppGuard::ErrorText(std::current_exception());
            return false;
        }
    }
    if (FCodeHash.isEmpty()) {
        AField = prfLogin;
        AMessage = QStringLiteral("Najpierw wyślij kod na adres e-mail.");
        return false;
    }
    if (Now() >= FExpiresAt) {
        ClearCode();
        AMessage = QStringLiteral("Kod wygasł - wyślij nowy kod.");
        return false;
    }
    const TUserValidationResult check = ValidatePassword(ANewPassword, AConfirm);
    if (HasValidationError(check)) {
        AField = check.Field == ufPasswordConfirm ? prfPasswordConfirm : prfPassword;
        AMessage = check.Message;
        return false;
    }
    // "123 456" and "123-456" are accepted as "123456". Leading zeros still count, because texts
    // are compared and not numbers: "7" does not match "000007".
    QString code = ACode;
    code.remove(QLatin1Char(' '));
    code.remove(QLatin1Char('-'));
    code = TStringUtils::Trim(code);
    if (!SameBytes(CodeHash(code).toLatin1(), FCodeHash.toLatin1())) {
        ++FAttempts;
        // The last wrong code is not saved here, because ClearCode below writes the ended state.
        // With MaxAttempts 5, the first four wrong codes save their count and report 4, 3, 2 and 1
        // left; the fifth ends the code.
        if (FAttempts < MaxAttempts)
            SaveState();
        TLogger::WarningFmt(
            QStringLiteral("Reset hasła użytkownika %s: błędny kod (próba %d z %d)."),
            {FUser.Login, FAttempts, MaxAttempts});
        if (FAttempts < MaxAttempts) {
            AMessage = Format(QStringLiteral("Nieprawidłowy kod. Pozostało prób: %d."),
                              {MaxAttempts - FAttempts});
        } else {
            ClearCode();
            AMessage =
                QStringLiteral("Nieprawidłowy kod - wykorzystano limit prób. Wyślij nowy kod.");
        }
        return false;
    }
    if (!SavePasswordProc)
        throw EUserError(QStringLiteral("Reset hasła nie ma ustawionego zapisu hasła."));
    try {
        // The password goes to the user the code was sent to, not to a login passed in again. If
        // saving fails, the code and its count stay, so the user can retry with the same code.
        SavePasswordProc(FUser.Id, ANewPassword);
    } catch (...) {
        const QString message = TAppGuard::ErrorText(std::current_exception());
        TLogger::ErrorFmt(
            QStringLiteral("Reset hasła użytkownika %s: nie udało się zapisać hasła - %s"),
            {FUser.Login, message});
        AField = prfNone;
        AMessage = QStringLiteral("Nie udało się zapisać hasła: ") + message;
        return false;
    }
    // Comes only after the password was stored, and makes the code good for one change.
    ClearCode();
    TLogger::InfoFmt(QStringLiteral("Użytkownik %s ustawił nowe hasło kodem wysłanym e-mailem."),
                     {FUser.Login});
    AField = prfNone;
    AMessage =
        Format(QStringLiteral("Ustawiono nowe hasło użytkownika %s - zaloguj się nowym hasłem."),
               {FUser.Login});
    return true;
}
