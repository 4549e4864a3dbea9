#include "uAppDataDirectory.h"

#include "uAppError.h"
#include "uStringUtils.h"

#include <platform/uPlatform.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <atomic>
#include <mutex>

namespace {

const QString UninstallerPattern = QStringLiteral("unins*.exe");

enum TModeCache : int { mcUnknown = 0, mcPortable = 1, mcShared = 2 };

// Filled once at the first query for the running program. Atomic so that a thread asking
// before start-up has filled it sees either nothing or the final answer, never a torn value.
std::atomic<int> RunningMode{mcUnknown};

struct TOverrideState
{
    std::mutex Lock;
    QString Directory;
};

TOverrideState &OverrideState()
{
    static TOverrideState state;
    return state;
}

bool IsRunningProgram(const QString &AExeName)
{
    return AExeName.isEmpty();
}

QString ExpandFileName(const QString &APath)
{
    return QDir::cleanPath(QFileInfo(APath).absoluteFilePath());
}

QString FullExeName(const QString &AExeName)
{
    return ExpandFileName(IsRunningProgram(AExeName) ? TPlatform::ExecutablePath() : AExeName);
}

QString WithTrailingDelimiter(const QString &APath)
{
    return APath.endsWith(QLatin1Char('/')) ? APath : APath + QLatin1Char('/');
}

bool FileExists(const QString &APath)
{
    return QFileInfo(APath).isFile();
}

bool DirectoryExists(const QString &APath)
{
    return QFileInfo(APath).isDir();
}

bool HasUninstaller(const QString &ADirectory)
{
    // Windows matches file names without regard to case, and the uninstaller may be hidden.
    const QDir dir(ADirectory, UninstallerPattern, QDir::NoSort,
                   QDir::Files | QDir::Hidden | QDir::System);
    return !dir.entryList().isEmpty();
}

bool ComputeSharedMode(const QString &AFullExeName)
{
    const QString directory = QFileInfo(AFullExeName).absolutePath();
    if (HasUninstaller(directory))
        return true;
    if (TAppDataDirectory::IsUnderProgramFiles(directory))
        return true;
    return DirectoryExists(directory) && !TAppDataDirectory::IsDirectoryWritable(directory);
}

// With an override the running program's data files live in the override alone: nothing is
// taken over from beside the executable, so the program or a test pointed elsewhere never
// reads or copies the files of the installation it runs from.
bool RunningOverride(const QString &AExeName, QString &ADirectory)
{
    if (!IsRunningProgram(AExeName))
        return false;
    ADirectory = TAppDataDirectory::DataDirectoryOverride();
    return !ADirectory.isEmpty();
}

// The common root chosen last, and the steps it was chosen from.
struct TRootCache
{
    std::mutex Lock;
    QString Key;
    QString Root;
};

TRootCache &RootCache()
{
    static TRootCache cache;
    return cache;
}

} // namespace

QString TAppDataDirectory::CombinePath(const QString &AFirst, const QString &ASecond)
{
    if (AFirst.contains(QChar(0)) || ASecond.contains(QChar(0)))
        throw EArgumentError(QStringLiteral("Ścieżka pliku zawiera niedozwolony znak."));
    if (AFirst.isEmpty())
        return ASecond;
    QString second = ASecond;
    while (second.startsWith(QLatin1Char('/')))
        second.remove(0, 1);
    if (second.isEmpty())
        return AFirst;
    return WithTrailingDelimiter(AFirst) + second;
}

QString TAppDataDirectory::ExeBaseName(const QString &AExeName)
{
    return QFileInfo(FullExeName(AExeName)).completeBaseName();
}

QString TAppDataDirectory::ProgramDirectory(const QString &AExeName)
{
    return QFileInfo(FullExeName(AExeName)).absolutePath();
}

QString TAppDataDirectory::CommonRoot()
{
    // Every step that is set, in order; the temporary folder is the last resort and is
    // taken without a look.
    QStringList steps;
    for (const TPlatform::TDataFolderStep &step : TPlatform::DataFolderChain())
        steps.append(step.Folder);
    const QString last = CombinePath(TPlatform::TempFolder(), TPlatform::MakerFolder());
    const QString program = ExeBaseName();
    // The log asks on every line: the folders are probed once for the same steps.
    const QString key = steps.join(QChar(0)) + QChar(0) + last + QChar(0) + program;
    TRootCache &cache = RootCache();
    {
        std::lock_guard lock(cache.Lock);
        if (cache.Key == key)
            return cache.Root;
    }
    // A step is taken when the program's own folder in it can be written or made. Under
    // /var/lib only root may create folders; root may also have prepared the program's folder
    // there for the users.
    QString root = last;
    for (const QString &step : std::as_const(steps)) {
        if (TPlatform::CanWriteOrCreateFolder(CombinePath(step, program))) {
            root = step;
            break;
        }
    }
    std::lock_guard lock(cache.Lock);
    cache.Key = key;
    cache.Root = root;
    return root;
}

QString TAppDataDirectory::SharedDirectory(const QString &AExeName)
{
    return CombinePath(CommonRoot(), ExeBaseName(AExeName));
}

bool TAppDataDirectory::IsUnderProgramFiles(const QString &ADirectory)
{
    if (TStringUtils::Trim(ADirectory).isEmpty())
        return false;
    const QString directory = WithTrailingDelimiter(ExpandFileName(ADirectory));
    for (const char *name : {"ProgramFiles", "ProgramW6432", "ProgramFiles(x86)"}) {
        const QString value = TPlatform::EnvironmentVariable(QString::fromLatin1(name));
        if (value.isEmpty())
            continue;
        // Both sides end with a delimiter, so "C:/Program Files2" is not inside "C:/Program Files".
        if (directory.startsWith(WithTrailingDelimiter(ExpandFileName(value)), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

bool TAppDataDirectory::IsDirectoryWritable(const QString &ADirectory)
{
    return !TStringUtils::Trim(ADirectory).isEmpty() && TPlatform::IsDirectoryWritable(ADirectory);
}

bool TAppDataDirectory::IsSharedMode(const QString &AExeName)
{
    if (!IsRunningProgram(AExeName))
        return ComputeSharedMode(FullExeName(AExeName));
    int mode = RunningMode.load();
    if (mode == mcUnknown) {
        mode = ComputeSharedMode(FullExeName(AExeName)) ? mcShared : mcPortable;
        // Two threads racing here compute the same answer; the first one stored wins.
        int expected = mcUnknown;
        if (!RunningMode.compare_exchange_strong(expected, mode))
            mode = expected;
    }
    return mode == mcShared;
}

QString TAppDataDirectory::DataDirectory(const QString &AExeName)
{
    QString overridden;
    if (RunningOverride(AExeName, overridden))
        return overridden;
    return IsSharedMode(AExeName) ? SharedDirectory(AExeName) : ProgramDirectory(AExeName);
}

QString TAppDataDirectory::DataFile(const QString &AFileName, const QString &AExeName)
{
    QString overridden;
    if (RunningOverride(AExeName, overridden))
        return CombinePath(overridden, AFileName);
    const QString besideExe = CombinePath(ProgramDirectory(AExeName), AFileName);
    if (!IsSharedMode(AExeName))
        return besideExe;
    const QString shared = CombinePath(SharedDirectory(AExeName), AFileName);
    if (!FileExists(shared) && FileExists(besideExe)) {
        // Taken over once: from now on only the shared copy is used. A failure leaves the
        // caller on the file beside the executable, which still holds the data.
        if (QDir().mkpath(QFileInfo(shared).absolutePath()))
            QFile::copy(besideExe, shared);
        if (!FileExists(shared))
            return besideExe;
    }
    return shared;
}

QString TAppDataDirectory::FindDataFile(const QString &AFileName, const QString &AExeName)
{
    QString overridden;
    if (RunningOverride(AExeName, overridden)) {
        const QString file = CombinePath(overridden, AFileName);
        return FileExists(file) ? file : QString();
    }
    const QString besideExe = CombinePath(ProgramDirectory(AExeName), AFileName);
    if (IsSharedMode(AExeName)) {
        const QString shared = CombinePath(SharedDirectory(AExeName), AFileName);
        if (FileExists(shared))
            return shared;
    }
    return FileExists(besideExe) ? besideExe : QString();
}

void TAppDataDirectory::SetDataDirectoryOverride(const QString &ADirectory)
{
    const QString trimmed = TStringUtils::Trim(ADirectory);
    TOverrideState &state = OverrideState();
    std::lock_guard lock(state.Lock);
    state.Directory = trimmed.isEmpty() ? QString() : ExpandFileName(trimmed);
}

QString TAppDataDirectory::DataDirectoryOverride()
{
    TOverrideState &state = OverrideState();
    std::lock_guard lock(state.Lock);
    return state.Directory;
}

void TAppDataDirectory::ResetCacheForTests()
{
    RunningMode.store(mcUnknown);
    TRootCache &cache = RootCache();
    std::lock_guard lock(cache.Lock);
    cache.Key.clear();
}
