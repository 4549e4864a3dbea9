/*
 * Loads, checks and saves two program parameters: the white-list data folder and the
 * automatic-download flag. Saving runs the validation first and then writes both values in one
 * transaction. The folder test starts with the same validation, then creates the folder and writes
 * a probe file there. Folder text is trimmed on each of these paths, so outer spaces neither count
 * towards the length nor get stored. Windows folders pass validation but fail the folder test,
 * which needs a folder this computer can reach.
 */
#include "uWhiteListSettings.h"

#include <database/uProgramParameters.h>
#include <framework/uFormat.h>
#include <framework/uStringUtils.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace {

const QString DirectoryName = QStringLiteral("biala_lista_katalog");
const QString AutoDownloadName = QStringLiteral("biala_lista_pobieranie_automatyczne");
// Counted in UTF-16 units after trimming: 240 still passes, 241 is refused.
constexpr int MaxDirectoryLength = 240;

// Colons and both kinds of slash are let through because full paths need them; control characters
// such as tab and newline are refused.
bool HasInvalidPathChars(const QString &APath)
{
    for (const QChar c : APath) {
        if (c.unicode() < 0x20)
            return true;
        switch (c.unicode()) {
        case '"':
        case '<':
        case '>':
        case '|':
        case '?':
        case '*':
            return true;
        default:
            break;
        }
    }
    return false;
}

bool IsNetworkPath(const QString &APath)
{
    return APath.startsWith(QStringLiteral("\\\\"));
}

// The size test must come first, as it guards at(1) and at(0) on short text. The 0x80 limit drops
// letters such as "Ł", which isLetter() alone would accept.
bool HasDriveLetter(const QString &APath)
{
    return APath.size() >= 2 && APath.at(1) == QLatin1Char(':') && APath.at(0).isLetter()
           && APath.at(0).unicode() < 0x80;
}

// A folder as a Windows computer names it: a network share, a drive or the root of the
// current drive. The parameter is shared with programs on Windows, so such a folder stays
// valid to store, but this computer has no drives and no shares of that form.
bool IsWindowsPath(const QString &APath)
{
    return IsNetworkPath(APath) || HasDriveLetter(APath) || APath.startsWith(QLatin1Char('\\'));
}

// "D:\QVR" and "/srv/QVR" both count as full, while "QVR/BialaLista" does not.
bool IsFullPath(const QString &APath)
{
    return IsWindowsPath(APath) || QDir::isAbsolutePath(APath);
}

QString UnavailableText(const QString &ADirectory, const QString &AReason)
{
    return Format(
        QStringLiteral("Katalog danych białej listy %s jest niedostępny z tego komputera: %s"),
        {ADirectory, AReason});
}

} // namespace

void ResetWhiteListSettings(TWhiteListSettings &ASettings)
{
    ASettings = TWhiteListSettings();
}

// The message doubles as the result: the first failed check fills it, and an empty one means
// valid. An empty folder passes, since both later checks skip it.
bool ValidateWhiteListSettings(const TWhiteListSettings &ASettings, QString &AMessage)
{
    AMessage.clear();
    const QString directory = TStringUtils::Trim(ASettings.DataDirectory);
    if (directory.size() > MaxDirectoryLength)
        AMessage =
            Format(QStringLiteral("Katalog danych białej listy może mieć najwyżej %d znaków."),
                   {MaxDirectoryLength});
    else if (!directory.isEmpty() && HasInvalidPathChars(directory))
        AMessage = QStringLiteral("Katalog danych białej listy zawiera niedozwolone znaki.");
    else if (!directory.isEmpty() && !IsFullPath(directory))
        AMessage = QStringLiteral(
            "Podaj pełną ścieżkę katalogu danych białej listy (np. \\\\SERWER\\QVR\\BialaLista lub D:\\QVR\\BialaLista).");
    return AMessage.isEmpty();
}

// Without parameters the caller gets the defaults. A stored folder is trimmed but not validated
// here.
TWhiteListSettings LoadWhiteListSettings(const TProgramParameters *AParameters)
{
    TWhiteListSettings settings;
    ResetWhiteListSettings(settings);
    if (!AParameters)
        return settings;
    settings.DataDirectory = TStringUtils::Trim(AParameters->GetString(DirectoryName));
    settings.AutoDownload = AParameters->GetBoolean(AutoDownloadName, true);
    return settings;
}

void SaveWhiteListSettings(TProgramParameters *AParameters, const TWhiteListSettings &ASettings)
{
    if (!AParameters)
        throw EProgramParameterError(
            QStringLiteral("Ustawienia białej listy: brak parametrów programu."));
    // A refusal throws before the transaction starts, so neither parameter is touched.
    QString message;
    if (!ValidateWhiteListSettings(ASettings, message))
        throw EProgramParameterError(message);
    TDbTransaction transaction(AParameters->Connection());
    AParameters->SetString(DirectoryName, TStringUtils::Trim(ASettings.DataDirectory));
    AParameters->SetBoolean(AutoDownloadName, ASettings.AutoDownload);
    transaction.Commit();
}

// An empty folder succeeds without touching the disk.
bool TestWhiteListDirectory(const QString &ADirectory, QString &AMessage)
{
    AMessage.clear();
    const QString directory = TStringUtils::Trim(ADirectory);
    if (directory.isEmpty())
        return true;
    TWhiteListSettings settings;
    settings.DataDirectory = directory;
    if (!ValidateWhiteListSettings(settings, AMessage))
        return false;
    // Created here, "D:\QVR" would become a folder of that odd name in the working folder.
    if (IsWindowsPath(directory)) {
        AMessage = UnavailableText(
            directory,
            QStringLiteral(
                "dyski i udziały sieciowe systemu Windows nie istnieją w tym systemie - podaj katalog tego komputera (np. /srv/QVR/BialaLista)."));
        return false;
    }
    // Makes missing parent folders too and succeeds if the folder already exists. A folder created
    // here stays after the test.
    if (!QDir().mkpath(directory)) {
        AMessage = UnavailableText(directory, QStringLiteral("nie można utworzyć katalogu."));
        return false;
    }
    const QString fileName = QDir(directory).filePath(
        QStringLiteral(".qvr-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
    QFile file(fileName);
    // NewOnly refuses to open an existing file, so the probe cannot overwrite one. The flush hands
    // the buffered three bytes to the system, so a write error shows up here.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)
        || file.write(QByteArrayLiteral("QVR")) != 3 || !file.flush()) {
        // Read before close(), which clears the error text.
        const QString reason = file.errorString();
        file.close();
        QFile::remove(fileName);
        AMessage = UnavailableText(directory, reason);
        return false;
    }
    file.close();
    if (!QFile::remove(fileName)) {
        AMessage = UnavailableText(directory, file.errorString());
        return false;
    }
    return true;
}
