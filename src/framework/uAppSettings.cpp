#include "uAppSettings.h"

#include "uLogger.h"

#include <QScopeGuard>
#include <QSettings>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace {

std::atomic<bool> ReadOnlyForTests{false};

// QSettings objects of one file share their cache inside the process; the lock keeps a
// read-modify-sync of one caller from interleaving with another's.
std::recursive_mutex &StoreLock()
{
    static std::recursive_mutex lock;
    return lock;
}

std::unique_ptr<QSettings> OpenStore()
{
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       QStringLiteral("QVR Software"));
}

QString StripPrefix(const QString &AText, const QString &APrefix)
{
    if (AText.compare(APrefix, Qt::CaseInsensitive) == 0)
        return QString();
    if (AText.startsWith(APrefix + QLatin1Char('\\'), Qt::CaseInsensitive))
        return AText.mid(APrefix.size() + 1);
    return AText;
}

QString FullKey(const QString &AKeyPath, const QString &AName)
{
    const QString group = TAppSettings::GroupOf(AKeyPath);
    return group.isEmpty() ? AName : group + QLatin1Char('/') + AName;
}

std::atomic<quint64> FileWriteCount{0};

// Whether the store already holds AValue as it would be written. The file keeps numbers,
// flags and texts as text, read back as text: those compare as the text they become.
bool AlreadyStored(const QSettings &ASettings, const QString &AKey, const QVariant &AValue)
{
    if (!ASettings.contains(AKey))
        return false;
    const QVariant stored = ASettings.value(AKey);
    if (stored.metaType() == AValue.metaType())
        return stored == AValue;
    switch (AValue.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
        return stored.typeId() == QMetaType::QString && stored.toString() == AValue.toString();
    default:
        return false;
    }
}

bool Synced(QSettings &ASettings)
{
    ++FileWriteCount;
    ASettings.sync();
    return ASettings.status() == QSettings::NoError;
}

// The open batch of one thread; guarded by StoreLock.
struct TBatch
{
    int Depth = 0;
    std::thread::id Owner;
    std::unique_ptr<QSettings> Settings;
    bool Changed = false;
};

TBatch &Batch()
{
    static TBatch batch;
    return batch;
}

// The store one call works on, under StoreLock: the batch's on the thread that holds one,
// else a store of its own that writes the file at each change. Within a batch no other store
// is opened on its thread: the stores of one file share their pending changes, and a new one
// writes them out as it reads the file.
class TStore
{
public:
    TStore()
    {
        TBatch &batch = Batch();
        if (batch.Depth > 0 && batch.Owner == std::this_thread::get_id())
            FSettings = batch.Settings.get();
        else
            FOwn = OpenStore();
    }

    QSettings *operator->() const { return FOwn ? FOwn.get() : FSettings; }

    // After a change: true when it is in the file, or in the batch that will write it.
    bool Changed()
    {
        if (!FOwn) {
            Batch().Changed = true;
            return true;
        }
        return Synced(*FOwn);
    }

private:
    std::unique_ptr<QSettings> FOwn;
    QSettings *FSettings = nullptr;
};

} // namespace

QString TAppSettings::RootKeyPath()
{
    return QStringLiteral("Software\\QVR Software");
}

QString TAppSettings::GroupOf(const QString &AKeyPath)
{
    QString path = AKeyPath.trimmed();
    while (path.startsWith(QLatin1Char('\\')))
        path.remove(0, 1);
    while (path.endsWith(QLatin1Char('\\')))
        path.chop(1);
    path = StripPrefix(path, QStringLiteral("HKEY_CURRENT_USER"));
    path = StripPrefix(path, QStringLiteral("HKCU"));
    path = StripPrefix(path, RootKeyPath());
    QStringList parts = path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    return parts.join(QLatin1Char('/'));
}

std::optional<QVariant> TAppSettings::Read(const QString &AKeyPath, const QString &AName)
{
    std::lock_guard lock(StoreLock());
    const TStore settings;
    const QString key = FullKey(AKeyPath, AName);
    if (!settings->contains(key))
        return std::nullopt;
    return settings->value(key);
}

QString TAppSettings::ReadString(const QString &AKeyPath, const QString &AName,
                                 const QString &ADefault)
{
    const std::optional<QVariant> value = Read(AKeyPath, AName);
    return value ? value->toString() : ADefault;
}

int TAppSettings::ReadInteger(const QString &AKeyPath, const QString &AName, int ADefault)
{
    const std::optional<QVariant> value = Read(AKeyPath, AName);
    if (!value)
        return ADefault;
    bool ok = false;
    const int number = value->toString().trimmed().toInt(&ok);
    return ok ? number : ADefault;
}

bool TAppSettings::ValueExists(const QString &AKeyPath, const QString &AName)
{
    return Read(AKeyPath, AName).has_value();
}

bool TAppSettings::KeyExists(const QString &AKeyPath)
{
    std::lock_guard lock(StoreLock());
    const TStore settings;
    const QString group = GroupOf(AKeyPath);
    if (group.isEmpty())
        return true;
    settings->beginGroup(group);
    const auto ended = qScopeGuard([&settings] { settings->endGroup(); });
    return !settings->allKeys().isEmpty();
}

QStringList TAppSettings::ValueNames(const QString &AKeyPath)
{
    std::lock_guard lock(StoreLock());
    const TStore settings;
    const QString group = GroupOf(AKeyPath);
    if (group.isEmpty())
        return settings->childKeys();
    settings->beginGroup(group);
    const auto ended = qScopeGuard([&settings] { settings->endGroup(); });
    return settings->childKeys();
}

QStringList TAppSettings::SubKeys(const QString &AKeyPath)
{
    std::lock_guard lock(StoreLock());
    const TStore settings;
    const QString group = GroupOf(AKeyPath);
    if (group.isEmpty())
        return settings->childGroups();
    settings->beginGroup(group);
    const auto ended = qScopeGuard([&settings] { settings->endGroup(); });
    return settings->childGroups();
}

bool TAppSettings::Write(const QString &AKeyPath, const QString &AName, const QVariant &AValue)
{
    if (ReadOnlyForTests)
        return false;
    std::lock_guard lock(StoreLock());
    TStore settings;
    if (!settings->isWritable())
        return false;
    const QString key = FullKey(AKeyPath, AName);
    // A value that is already there would still rewrite the whole file.
    if (AlreadyStored(*settings.operator->(), key, AValue))
        return true;
    settings->setValue(key, AValue);
    return settings.Changed();
}

bool TAppSettings::DeleteValue(const QString &AKeyPath, const QString &AName)
{
    if (ReadOnlyForTests)
        return false;
    std::lock_guard lock(StoreLock());
    TStore settings;
    if (!settings->isWritable())
        return false;
    settings->remove(FullKey(AKeyPath, AName));
    return settings.Changed();
}

bool TAppSettings::DeleteKey(const QString &AKeyPath)
{
    if (ReadOnlyForTests)
        return false;
    const QString group = GroupOf(AKeyPath);
    if (group.isEmpty())
        return false;
    std::lock_guard lock(StoreLock());
    TStore settings;
    if (!settings->isWritable())
        return false;
    settings->remove(group);
    return settings.Changed();
}

bool TAppSettings::ReplaceKey(const QString &AKeyPath,
                              const QList<QPair<QString, QVariant>> &AValues)
{
    if (ReadOnlyForTests)
        return false;
    const QString group = GroupOf(AKeyPath);
    if (group.isEmpty())
        return false;
    std::lock_guard lock(StoreLock());
    TStore settings;
    if (!settings->isWritable())
        return false;
    settings->remove(group);
    for (const auto &[name, value] : AValues)
        settings->setValue(group + QLatin1Char('/') + GroupOf(name), value);
    return settings.Changed();
}

QString TAppSettings::FileName()
{
    std::lock_guard lock(StoreLock());
    // Opening a store of its own would write what a batch has collected: the stores of one
    // file share their pending changes, and a new one writes them when it reads the file.
    const TStore settings;
    return settings->fileName();
}

quint64 TAppSettings::FileWrites()
{
    return FileWriteCount;
}

void TAppSettings::SetDirectoryForTests(const QString &ADirectory)
{
    std::lock_guard lock(StoreLock());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, ADirectory);
}

void TAppSettings::SetReadOnlyForTests(bool AReadOnly)
{
    ReadOnlyForTests = AReadOnly;
}

TAppSettingsBatch::TAppSettingsBatch()
{
    std::lock_guard lock(StoreLock());
    TBatch &batch = Batch();
    if (batch.Depth > 0 && batch.Owner != std::this_thread::get_id()) {
        // Another thread collects already; this one writes as it goes.
        FOpen = false;
        return;
    }
    if (batch.Depth == 0) {
        batch.Owner = std::this_thread::get_id();
        batch.Settings = OpenStore();
        batch.Changed = false;
    }
    ++batch.Depth;
}

TAppSettingsBatch::~TAppSettingsBatch()
{
    if (FOpen && !Commit())
        TLogger::Warning(QStringLiteral("Nie można zapisać ustawień programu w pliku ")
                         + TAppSettings::FileName() + QLatin1Char('.'));
}

bool TAppSettingsBatch::Commit()
{
    if (!FOpen)
        return true;
    FOpen = false;
    std::lock_guard lock(StoreLock());
    TBatch &batch = Batch();
    if (--batch.Depth > 0)
        return true;
    const std::unique_ptr<QSettings> settings = std::move(batch.Settings);
    const bool changed = batch.Changed;
    batch.Changed = false;
    batch.Owner = std::thread::id();
    return !changed || Synced(*settings);
}
