/*
 * Stores mail accounts in the program parameters and finds the one that may send password reset
 * codes. Save checks an account, encrypts its password and writes its values under names from
 * MailParameterName; Load reads them back under the same names. An account exists for AccountIds
 * when it has a server parameter, which is why Save with an empty host removes the account.
 * FindResetAccount walks those ids in ascending order and loads each admitted account until one
 * fits.
 */
#include "uMailSettings.h"

#include <database/uDbConnection.h>
#include <database/uProgramParameters.h>
#include <framework/uMailAddress.h>
#include <framework/uStoredSecret.h>
#include <framework/uStringUtils.h>

#include <algorithm>

namespace {

const QString ExampleServer = QStringLiteral("smtp.twojafirma.pl");

// These names are part of stored parameter names, so changing one cuts existing accounts off from
// their values. A new value also has to join the list that Save deletes.
const QString ServerValue = QStringLiteral("serwer");
const QString PortValue = QStringLiteral("port");
const QString SslValue = QStringLiteral("ssl");
const QString UserValue = QStringLiteral("uzytkownik");
const QString PasswordValue = QStringLiteral("haslo");
const QString FromValue = QStringLiteral("nadawca");
const QString FromNameValue = QStringLiteral("nadawca_nazwa");
const QString CopyValue = QStringLiteral("kopia");
const QString AdminValue = QStringLiteral("administrator");

const QString ParameterPrefix = QStringLiteral("poczta.");
// Must stay a dot followed by ServerValue, or AccountIds finds no accounts.
const QString ServerSuffix = QStringLiteral(".serwer");

QString DamagedPasswordText()
{
    // Ends with a space because the reason is appended to it.
    return QStringLiteral(
        "Nie można odczytać zapisanego hasła poczty (dane uszkodzone) - wpisz hasło ponownie w ustawieniach poczty. ");
}

// An empty text is stored as no parameter at all, so clearing a field also removes its old value.
void WriteText(TProgramParameters &AParameters, const QString &AName, const QString &AValue)
{
    if (AValue.isEmpty()) {
        if (AParameters.Exists(AName))
            AParameters.Delete(AName);
    } else {
        AParameters.SetString(AName, AValue);
    }
}

} // namespace

// This and the next three functions leave the address rules to TMailAddress, so
// ValidateMailSettings and other callers judge addresses alike.
bool IsValidEmail(const QString &AAddress)
{
    return TMailAddress::IsValid(AAddress);
}

bool IsValidEmailList(const QString &AList)
{
    return TMailAddress::IsValidList(AList);
}

QStringList SplitMailAddresses(const QString &AList)
{
    return TMailAddress::Split(AList);
}

QString JoinMailAddresses(const QString &AList)
{
    return TMailAddress::Join(AList);
}

// Checks in a fixed order and returns the first problem only. Spaces around the host are ignored,
// as Save trims them too.
QString ValidateMailSettings(const TMailSettings &ASettings)
{
    const QString host = TStringUtils::Trim(ASettings.Host);
    if (host.isEmpty())
        return QStringLiteral("Podaj serwer poczty wychodzącej (SMTP)") + QStringLiteral(", np. ")
               + ExampleServer + QLatin1Char('.');
    if (host.contains(QLatin1Char(' ')) || host.contains(QLatin1Char('/')))
        return QStringLiteral("Nieprawidłowa nazwa serwera SMTP - wpisz samą nazwę")
               + QStringLiteral(", np. ") + ExampleServer + QLatin1Char('.');
    // The port 0 of a fresh TMailSettings fails here, so a port has to be set before an account
    // can be saved.
    if (ASettings.Port < 1 || ASettings.Port > 65535)
        return QStringLiteral("Podaj port serwera SMTP (zwykle 465 albo 587).");
    if (!IsValidEmail(ASettings.FromAddress))
        return QStringLiteral("Podaj prawidłowy adres e-mail nadawcy (skrzynka firmy).");
    // A password is needed only together with a user name, and a name of spaces counts as none.
    // The password is not trimmed, as spaces may belong to it.
    if (!TStringUtils::Trim(ASettings.UserName).isEmpty() && ASettings.Password.isEmpty())
        return QStringLiteral(
            "Podaj hasło do skrzynki (albo usuń nazwę użytkownika, gdy serwer nie wymaga logowania).");
    return QString();
}

// Weaker than ValidateMailSettings: it asks only whether a host and a sender are filled in, not
// whether the port, the address or the password would do.
bool IsMailConfigured(const TMailSettings &ASettings)
{
    return !TStringUtils::Trim(ASettings.Host).isEmpty()
           && !TStringUtils::Trim(ASettings.FromAddress).isEmpty();
}

QString MailFromHeader(const TMailSettings &ASettings)
{
    QString name = TStringUtils::Trim(ASettings.FromName);
    // The name is put in quotes below, so a quote inside it would end it too early. Firma "ABC"
    // becomes "Firma ABC".
    name.remove(QLatin1Char('"'));
    const QString address = TStringUtils::Trim(ASettings.FromAddress);
    if (name.isEmpty())
        return address;
    return QLatin1Char('"') + name + QStringLiteral("\" <") + address + QLatin1Char('>');
}

// Account 3 and "port" give "poczta.3.port". AccountIds takes such names apart again, so both must
// agree on the form.
QString MailParameterName(int AAccount, const QString &AValueName)
{
    return ParameterPrefix + QString::number(AAccount) + QLatin1Char('.') + AValueName;
}

QString EncryptMailPassword(const QString &APassword)
{
    return TStoredSecret::Encrypt(APassword);
}

QString DecryptMailPassword(const QString &AStored)
{
    QString reason;
    const QString password = TStoredSecret::Decrypt(
        AStored, reason, QStringLiteral("Zapisane hasło nie jest tekstem Base64."));
    // The decryption reports a failure through the reason and not by raising; here it becomes an
    // exception, so a damaged password is not mistaken for an empty one.
    if (!reason.isEmpty())
        throw EMailError(DamagedPasswordText() + reason);
    return password;
}

std::unique_ptr<IMailSender> NewMailSender()
{
    if (MailSenderFactory) {
        // A factory that returns null falls through to the SMTP sender, so the result is never
        // null.
        if (std::unique_ptr<IMailSender> sender = MailSenderFactory())
            return sender;
    }
    return std::make_unique<TSmtpMailSender>();
}

TMailSettings TMailSettingsStore::Load(TProgramParameters *AParameters, int AAccount,
                                       QString &AError)
{
    AError.clear();
    TMailSettings settings;
    if (!AParameters)
        return settings;
    const auto name = [AAccount](const QString &AValue) {
        return MailParameterName(AAccount, AValue);
    };
    settings.Host = AParameters->GetString(name(ServerValue));
    // Missing values get defaults that differ from the cleared record returned without parameters:
    // port 465, SSL on and a copy to self, against port 0 and both off.
    settings.Port = AParameters->GetInteger(name(PortValue), TSmtpMailSender::ImplicitTlsPort);
    settings.UseSsl = AParameters->GetBoolean(name(SslValue), true);
    settings.UserName = AParameters->GetString(name(UserValue));
    // Only the password failure is caught, so the other values still load and the user need only
    // enter the password again.
    try {
        settings.Password = DecryptMailPassword(AParameters->GetString(name(PasswordValue)));
    } catch (const EMailError &e) {
        AError = e.Message();
        settings.Password.clear();
    }
    settings.FromAddress = AParameters->GetString(name(FromValue));
    settings.FromName = AParameters->GetString(name(FromNameValue));
    settings.CopyToSelf = AParameters->GetBoolean(name(CopyValue), true);
    // An account without this mark counts as not saved by an administrator, so FindResetAccount
    // does not use it.
    settings.SavedByAdmin = AParameters->GetBoolean(name(AdminValue), false);
    return settings;
}

void TMailSettingsStore::Save(TProgramParameters *AParameters, int AAccount,
                              const TMailSettings &ASettings)
{
    if (!AParameters)
        throw EMailError(QStringLiteral("Parametry programu: brak połączenia z bazą danych."));
    const auto name = [AAccount](const QString &AValue) {
        return MailParameterName(AAccount, AValue);
    };
    const QString host = TStringUtils::Trim(ASettings.Host);
    // Checked before the transaction begins, so a refused account changes nothing in the database.
    if (!host.isEmpty()) {
        const QString problem = ValidateMailSettings(ASettings);
        if (!problem.isEmpty())
            throw EMailError(problem);
    }
    // One transaction: an account half written (a new server with the old password) would
    // send with a mix of two accounts.
    TDbTransaction transaction(AParameters->Connection());
    if (host.isEmpty()) {
        // Each value name has to be listed, or a deleted account would leave parameters behind.
        for (const QString &value : {ServerValue, PortValue, SslValue, UserValue, PasswordValue,
                                     FromValue, FromNameValue, CopyValue, AdminValue}) {
            if (AParameters->Exists(name(value)))
                AParameters->Delete(name(value));
        }
    } else {
        AParameters->SetString(name(ServerValue), host);
        AParameters->SetInteger(name(PortValue), ASettings.Port);
        AParameters->SetBoolean(name(SslValue), ASettings.UseSsl);
        WriteText(*AParameters, name(UserValue), TStringUtils::Trim(ASettings.UserName));
        // Encrypted on the way in and written without trimming.
        WriteText(*AParameters, name(PasswordValue), EncryptMailPassword(ASettings.Password));
        WriteText(*AParameters, name(FromValue), TStringUtils::Trim(ASettings.FromAddress));
        WriteText(*AParameters, name(FromNameValue), TStringUtils::Trim(ASettings.FromName));
        AParameters->SetBoolean(name(CopyValue), ASettings.CopyToSelf);
        AParameters->SetBoolean(name(AdminValue), ASettings.SavedByAdmin);
    }
    // Reached only when all the writes went through.
    transaction.Commit();
}

QList<int> TMailSettingsStore::AccountIds(TProgramParameters *AParameters)
{
    QList<int> ids;
    if (!AParameters)
        return ids;
    const QStringList names = AParameters->Names(ParameterPrefix);
    for (const QString &parameter : names) {
        if (!parameter.startsWith(ParameterPrefix) || !parameter.endsWith(ServerSuffix))
            continue;
        // In "poczta.12.serwer" the 7 characters of the prefix and the 7 of the suffix leave "12".
        // For "poczta.serwer" the two overlap and the length is -1, so mid returns "serwer", which
        // is no number and is skipped.
        const QString account =
            parameter.mid(ParameterPrefix.size(),
                          parameter.size() - ParameterPrefix.size() - ServerSuffix.size());
        bool ok = false;
        const int id = account.toInt(&ok);
        // Different texts can give one number, such as "7" and "07", so duplicates are dropped
        // along with negative ids.
        if (ok && id >= 0 && !ids.contains(id))
            ids << id;
    }
    // Sorted as numbers, so account 0 comes first and 2 stands before 10; FindResetAccount relies
    // on this order.
    std::sort(ids.begin(), ids.end());
    return ids;
}

bool TMailSettingsStore::FindResetAccount(TProgramParameters *AParameters,
                                          const TMailCompanyFilter &AFilter,
                                          TMailSettings &ASettings, QString &AMessage)
{
    // Both results are set before the search: an empty account and the message for the case that
    // no usable account is found.
    ASettings = TMailSettings();
    AMessage = QStringLiteral(
        "Poczta e-mail nie jest ustawiona - nie można wysłać kodu. Poproś administratora o nowe hasło (administrator ustawia konto e-mail programu w parametrach programu - zakładka „Poczta e-mail” - albo pocztę firmy).");
    QString readError;
    bool savedByOther = false;
    for (const int account : AccountIds(AParameters)) {
        // The program's own account is not put to the filter, and an empty filter admits every
        // company.
        if (account != 0 && AFilter && !AFilter(account))
            continue;
        QString error;
        const TMailSettings settings = Load(AParameters, account, error);
        if (!IsMailConfigured(settings))
            continue;
        // An account with an unreadable password is passed over, even when an administrator saved
        // it, and the search goes on. If several fail, the last reason is kept.
        if (!error.isEmpty()) {
            readError = error;
            continue;
        }
        if (settings.SavedByAdmin) {
            ASettings = settings;
            AMessage.clear();
            return true;
        }
        savedByOther = true;
    }
    // The reasons have an order: an unreadable password comes before an account saved by someone
    // else, and with neither the message set at the start stays.
    if (!readError.isEmpty())
        AMessage = readError;
    else if (savedByOther)
        AMessage = QStringLiteral(
            "Ustawienia poczty e-mail zapisał użytkownik bez uprawnień administratora - kody resetu hasła wysyła tylko poczta zapisana przez administratora. Poproś administratora o nowe hasło albo o ponowne zapisanie ustawień poczty.");
    return false;
}
