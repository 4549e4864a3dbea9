#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

// The per-user settings store that stands in for the registry key "Software\QVR Software":
// one INI file in the user's configuration folder (QSettings, user scope, organisation
// "QVR Software"). A key path "Software\QVR Software\A\B" is the group "A/B"; values directly
// below the root sit in the file's general section. Reads take a missing key or value as
// absent; writes report failure instead of raising, so each caller applies its own rule.
class TAppSettings
{
public:
    static QString RootKeyPath(); // "Software\QVR Software"

    // The QSettings group of a key path; the root prefix and a hive name are optional.
    static QString GroupOf(const QString &AKeyPath);

    static std::optional<QVariant> Read(const QString &AKeyPath, const QString &AName);
    static QString ReadString(const QString &AKeyPath, const QString &AName,
                              const QString &ADefault = QString());
    // The value as a whole number; ADefault when missing or not a number.
    static int ReadInteger(const QString &AKeyPath, const QString &AName, int ADefault);
    static bool ValueExists(const QString &AKeyPath, const QString &AName);
    static bool KeyExists(const QString &AKeyPath);
    static QStringList ValueNames(const QString &AKeyPath);
    static QStringList SubKeys(const QString &AKeyPath);

    // True when the value is on disk afterwards.
    static bool Write(const QString &AKeyPath, const QString &AName, const QVariant &AValue);
    static bool DeleteValue(const QString &AKeyPath, const QString &AName);
    static bool DeleteKey(const QString &AKeyPath);
    // Makes the key anew with these values, in one write; a name may hold "\" for a
    // value in a sub-key.
    static bool ReplaceKey(const QString &AKeyPath, const QList<QPair<QString, QVariant>> &AValues);

    static QString FileName();

    // How many times this process has written the settings file: the cost of an action in
    // file writes, which tests count.
    static quint64 FileWrites();

    // Test seams: the folder that holds the settings file, and a store that refuses writes
    // (as a registry key that cannot be opened for writing).
    static void SetDirectoryForTests(const QString &ADirectory);
    static void SetReadOnlyForTests(bool AReadOnly);
};

// While it lives, the writes of its thread collect in one store and reach the file in one
// write when it ends, instead of one write (with its flushes to the disk) per value. Reads
// of that thread see the collected values. Batches nest: the outermost one writes. A write
// inside a batch answers true when the store took the value; the file's own write is
// Commit's answer, and a failure at the end goes to the log.
class TAppSettingsBatch
{
public:
    TAppSettingsBatch();
    ~TAppSettingsBatch();
    TAppSettingsBatch(const TAppSettingsBatch &) = delete;
    TAppSettingsBatch &operator=(const TAppSettingsBatch &) = delete;

    // Ends this batch now; true when nothing failed to reach the file.
    bool Commit();

private:
    bool FOpen = true;
};
