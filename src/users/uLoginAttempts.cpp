#include "uLoginAttempts.h"

#include <framework/uFormat.h>
#include <framework/uLogger.h>

#include <algorithm>

namespace {

// The reason as the log names it, beside the login that was typed.
QString ReasonText(TLoginResult AResult)
{
    switch (AResult) {
    case lrUnknownUser:
        return QStringLiteral("nieznany login");
    case lrWrongPassword:
        return QStringLiteral("błędne hasło");
    case lrInactive:
        return QStringLiteral("konto nieaktywne");
    case lrSuccess:
    case lrRememberExpired:
        break;
    }
    return QString();
}

} // namespace

bool TLoginAttempts::CountFailure(const QString &ALogin, TLoginResult AResult)
{
    ++FFailed;
    TLogger::WarningFmt(QStringLiteral("Nieudane logowanie (login: %s, %s) - próba %d z %d."),
                        {ALogin, ReasonText(AResult), FFailed, MaxAttempts});
    if (!IsLockedOut())
        return false;
    TLogger::ErrorFmt(
        QStringLiteral(
            "Przekroczono dopuszczalną liczbę prób logowania (%d) - program zostanie zamknięty."),
        {MaxAttempts});
    FCountdownLeft = CloseCountdownSeconds;
    return true;
}

QString TLoginAttempts::FailureText(TLoginResult AResult) const
{
    return Format(QStringLiteral("%s Pozostało prób: %d."),
                  {TUserRepository::LoginResultText(AResult), Remaining()});
}

void TLoginAttempts::Reset()
{
    FFailed = 0;
    FCountdownLeft = 0;
}

int TLoginAttempts::Remaining() const
{
    return std::max(0, MaxAttempts - FFailed);
}

QString TLoginAttempts::CountdownText() const
{
    return Format(
        QStringLiteral(
            "Przekroczono dopuszczalną liczbę prób logowania (%d). Program zostanie zamknięty za %d s."),
        {MaxAttempts, FCountdownLeft});
}

bool TLoginAttempts::Tick()
{
    if (FCountdownLeft > 0)
        --FCountdownLeft;
    return FCountdownLeft < 1;
}
