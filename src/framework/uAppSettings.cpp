#include "uAppSettings.h"

#include <QSettings>

#include <atomic>
#include <memory>
#include <mutex>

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

bool Synced(QSettings &ASettings)
{
    ASettings.sync();
    return ASettings.status() == QSettings::NoError;
}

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
    const auto settings = OpenStore();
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
    const auto settings = OpenStore();
    const QString group = GroupOf(AKeyPath);
    if (group.isEmpty())
        return true;
    settings->beginGroup(group);
    return !settings->allKeys().isEmpty();
}

QStringList TAppSettings::ValueNames(const QString &AKeyPath)
{
    std::lock_guard lock(StoreLock());
    const auto settings = OpenStore();
    const QString group = GroupOf(AKeyPath);
    if (!group.isEmpty())
        settings->beginGroup(group);
    return settings->childKeys();
}

QStringList TAppSettings::SubKeys(const QString &AKeyPath)
{
    std::lock_guard lock(StoreLock());
    const auto settings = OpenStore();
    const QString group = GroupOf(AKeyPath);
    if (!group.isEmpty())
        settings->beginGroup(group);
    return settings->childGroups();
}

bool TAppSettings::Write(const QString &AKeyPath, const QString &AName, const QVariant &AValue)
{
    if (ReadOnlyForTests)
        return false;
    std::lock_guard lock(StoreLock());
    const auto settings = OpenStore();
    if (!settings->isWritable())
        return false;
    settings->setValue(FullKey(AKeyPath, AName), AValue);
    return Synced(*settings);
}

bool TAppSettings::DeleteValue(const QString &AKeyPath, const QString &AName)
{
    if (ReadOnlyForTests)
        return false;
    std::lock_guard lock(StoreLock());
    const auto settings = OpenStore();
    if (!settings->isWritable())
        return false;
    settings->remove(FullKey(AKeyPath, AName));
    return Synced(*settings);
}

bool TAppSettings::DeleteKey(const QString &AKeyPath)
{
    if (ReadOnlyForTests)
        return false;
    const QString group = GroupOf(AKeyPath);
    if (group.isEmpty())
        return false;
    std::lock_guard lock(StoreLock());
    const auto settings = OpenStore();
    if (!settings->isWritable())
        return false;
    settings->remove(group);
    return Synced(*settings);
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
    const auto settings = OpenStore();
    if (!settings->isWritable())
        return false;
    settings->remove(group);
    for (const auto &[name, value] : AValues)
        settings->setValue(group + QLatin1Char('/') + GroupOf(name), value);
    return Synced(*settings);
}

QString TAppSettings::FileName()
{
    std::lock_guard lock(StoreLock());
    return OpenStore()->fileName();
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
