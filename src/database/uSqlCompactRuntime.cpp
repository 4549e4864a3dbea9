/*
 * Turns a folder on disk into a usable provider in three stages: the search for the folder, one
 * activation context for the process, and the activation of that context on the calling thread.
 * The process-wide part sits in a single state object behind a mutex; the thread's part is a
 * thread-local flag that needs no lock. ActivateSqlCompactRuntime runs the stages in this order
 * and turns to a registered provider when the search finds no folder.
 */
#include "uSqlCompactRuntime.h"

#include <framework/uFormat.h>
#include <platform/uPlatform.h>
#include <platform/uSqlCompactSystem.h>

#include <QDir>
#include <QFileInfo>

#include <mutex>

namespace {

const QString RuntimeFolder = QStringLiteral("SQLCompact");
const QString PlatformFolder = QStringLiteral("amd64");
const QString ManifestName = QStringLiteral("QVR.SqlCompact40.manifest");
const QString LibraryName = QStringLiteral("sqlceoledb40.dll");
// The climb starts at the program's own directory, so eight levels mean that directory and at most
// seven parents.
constexpr int MaxLevelsUp = 8;

struct TRuntimeState
{
    std::mutex Lock;
    bool HasContext = false;
    QString Folder;
};

TRuntimeState &State()
{
    static TRuntimeState state;
    return state;
}

thread_local bool ActiveOnThread = false;

// Both files must be there, so a half-copied folder is passed over and the search goes on.
bool IsRuntimeFolder(const QString &AFolder)
{
    const QDir folder(AFolder);
    return QFileInfo(folder.filePath(ManifestName)).isFile()
           && QFileInfo(folder.filePath(LibraryName)).isFile();
}

QString Join(const QString &ABase, const QStringList &AParts)
{
    QString path = ABase;
    for (const QString &part : AParts)
        path = QDir(path).filePath(part);
    return QDir::cleanPath(path);
}

// The caller must hold State().Lock, because the state is read and written here without locking.
// The first success fixes the folder for the process: the same folder, in any case, then succeeds
// at once, and another one is refused with a message. A failed creation leaves HasContext false,
// so a later call tries again.
bool CreateContext(const QString &AFolder, QString &AMessage)
{
    TRuntimeState &state = State();
    if (!state.HasContext) {
        const QString manifest = QDir(AFolder).filePath(ManifestName);
        QString systemText;
        if (!ISqlCompactSystem::Current().CreateActivationContext(manifest, AFolder, systemText)) {
            AMessage = Format(
                QStringLiteral("Nie można przygotować bibliotek SQL Server Compact (%s): %s"),
                {manifest, systemText});
            return false;
        }
        state.HasContext = true;
        state.Folder = AFolder;
        return true;
    }
    if (state.Folder.compare(AFolder, Qt::CaseInsensitive) == 0)
        return true;
    AMessage = Format(QStringLiteral("Biblioteki SQL Server Compact są już używane z katalogu %s."),
                      {state.Folder});
    return false;
}

} // namespace

bool IsSqlCompactInstalled()
{
    return ISqlCompactSystem::Current().IsProviderRegistered();
}

QString FindSqlCompactRuntimeFolder()
{
    const QString programDirectory = QFileInfo(TPlatform::ExecutablePath()).absolutePath();
    const QString defaultFolder = Join(programDirectory, {RuntimeFolder, PlatformFolder});
    if (IsRuntimeFolder(defaultFolder))
        return defaultFolder;
    QString directory = programDirectory;
    for (int level = 0; level < MaxLevelsUp; ++level) {
        const QString candidate =
            Join(directory, {QStringLiteral("Base"), RuntimeFolder, PlatformFolder});
        if (IsRuntimeFolder(candidate))
            return candidate;
        const QString parent = QFileInfo(directory).path();
        // At a root the parent is the directory itself; the climb ends there instead of testing
        // the same folder until the levels run out.
        if (parent.isEmpty() || parent.compare(directory, Qt::CaseInsensitive) == 0)
            break;
        directory = parent;
    }
    return QString();
}

bool ActivateSqlCompactRuntime(QString &AMessage)
{
    AMessage.clear();
    if (ActiveOnThread)
        return true;
    const QString folder = FindSqlCompactRuntimeFolder();
    if (folder.isEmpty()) {
        // Nothing is activated here and ActiveOnThread stays false, so the next call on this
        // thread searches again.
        if (IsSqlCompactInstalled())
            return true;
        AMessage = Format(
            QStringLiteral(
                "Brak bibliotek SQL Server Compact 4.0 (katalog %s obok programu) i SQL Server Compact nie jest zainstalowany."),
            {RuntimeFolder + QLatin1Char('/') + PlatformFolder});
        return false;
    }
    {
        // The lock covers the shared context only; the activation below concerns this thread
        // alone.
        std::lock_guard lock(State().Lock);
        if (!CreateContext(folder, AMessage))
            return false;
    }
    QString systemText;
    if (!ISqlCompactSystem::Current().ActivateContext(systemText)) {
        AMessage = QStringLiteral("Nie można włączyć bibliotek SQL Server Compact: ") + systemText;
        return false;
    }
    ActiveOnThread = true;
    return true;
}

void ResetSqlCompactRuntimeForTests()
{
    std::lock_guard lock(State().Lock);
    State().HasContext = false;
    State().Folder.clear();
    ActiveOnThread = false;
}
