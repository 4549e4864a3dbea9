/*
 * Decides whether a Compact database can be used and creates new database files through the
 * provider. CreateSqlCompactDatabase first makes the checks that need no provider, then activates
 * the runtime on this thread, creates the target directory, and only then calls the provider. Each
 * failing step returns False with its own message.
 */
#include "uSqlCompactSetup.h"

#include "uDbOptions.h"
#include "uSqlCompactRuntime.h"

#include <framework/uFormat.h>
#include <framework/uStringUtils.h>
#include <platform/uSqlCompactSystem.h>

#include <QDir>
#include <QFileInfo>

bool IsSqlCompactAvailable()
{
    return !FindSqlCompactRuntimeFolder().isEmpty() || IsSqlCompactInstalled();
}

bool CreateSqlCompactDatabase(const QString &AFileName, QString &AMessage, int ALcid)
{
    AMessage.clear();
    if (TStringUtils::Trim(AFileName).isEmpty()) {
        AMessage = QStringLiteral("Podaj plik bazy danych SQL Server Compact.");
        return false;
    }
    if (QFileInfo::exists(AFileName)) {
        AMessage = Format(QStringLiteral("Plik bazy danych %s już istnieje."), {AFileName});
        return false;
    }
    if (!ActivateSqlCompactRuntime(AMessage))
        return false;
    // The absolute path is fixed once, so the directory made here, the file the provider creates
    // and the final check all refer to the same place.
    const QString fullPath = QFileInfo(AFileName).absoluteFilePath();
    const QString directory = QFileInfo(fullPath).path();
    if (!directory.isEmpty() && !QDir().mkpath(directory)) {
        AMessage = Format(QStringLiteral("Nie można utworzyć bazy danych %s: %s"),
                          {AFileName, Format(QStringLiteral("Nie można utworzyć katalogu \"%s\"."),
                                             {directory})});
        return false;
    }
    bool started = false;
    const std::uint32_t code =
        ISqlCompactSystem::Current().CreateDataSource(fullPath, ALcid, started);
    // Without a started provider the code tells why the start failed; it counts as the result of
    // the creation only when started is true.
    if (!started) {
        AMessage =
            Format(QStringLiteral("Nie można uruchomić dostawcy SQL Server Compact (kod 0x%.8X)."),
                   {static_cast<unsigned>(code)});
        return false;
    }
    if (code != 0) {
        AMessage = Format(QStringLiteral("Nie można utworzyć bazy danych %s (kod 0x%.8X)."),
                          {AFileName, static_cast<unsigned>(code)});
        return false;
    }
    // A zero code alone is not taken as success: the caller is promised a file that exists.
    if (!QFileInfo::exists(fullPath)) {
        AMessage = Format(QStringLiteral("Dostawca SQL Server Compact nie utworzył pliku %s."),
                          {AFileName});
        return false;
    }
    return true;
}

bool IsSqlCompactOptions(const QString &AOptions)
{
    const TDbOptions options = TDbOptions::FromText(AOptions);
    const QString mode = TStringUtils::Trim(
        options.FirstValue({QStringLiteral("SQL Server.Provider"), QStringLiteral("Provider")}));
    // Case and outer blanks do not matter, so PRCOMPACT also selects Compact mode.
    return mode.compare(QStringLiteral("prCompact"), Qt::CaseInsensitive) == 0;
}
