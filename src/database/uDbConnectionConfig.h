#pragma once

#include <framework/uAppError.h>

#include <QList>
#include <QString>
#include <QStringList>

// One named connection, passed by value wherever a connection is opened, tested, backed up
// or restored. The all-empty value is what the look-ups hand back when nothing is found.
struct TDbConnectionParams
{
    QString Name;
    QString Provider;
    QString Server;
    int Port = 0;
    QString Database;
    QString UserName;
    QString Password;
    // Provider options, one "name=value" a line, lines joined by CR LF.
    QString SpecificOptions;
    bool WindowsAuthentication = false;

    bool operator==(const TDbConnectionParams &) const = default;
};

class EDbConnectionConfig : public EAppError
{
public:
    using EAppError::EAppError;
};

// The list of named connections of an installation and its file: INI text inside the
// encrypted container, in the data directory. Short-lived: created, loaded, changed, saved
// and freed within one operation of its caller; never shared between threads.
class TDbConnectionConfig
{
public:
    static QString FileNameOf(const QString &AExeFileName = QString());
    static QString DefaultFileName(const QString &AExeFileName = QString());
    static QString LocateFile(const QString &AFileName);

    int Count() const { return static_cast<int>(FConnections.size()); }
    const QString &DefaultName() const { return FDefaultName; }
    // Empty clears the default; any other name must be in the list.
    void SetDefaultName(const QString &AValue);

    void Clear();
    int IndexOf(const QString &AName) const;
    bool Find(const QString &AName, TDbConnectionParams &AParams) const;
    bool GetDefault(TDbConnectionParams &AParams) const;
    // Raises ERangeError for a position outside the list.
    TDbConnectionParams GetItem(int AIndex) const;
    void AddOrUpdate(const TDbConnectionParams &AParams);
    void Delete(const QString &AName);
    void GetNames(QStringList &AList) const;

    void LoadFromFile(const QString &AFileName);
    void SaveToFile(const QString &AFileName) const;

    // The INI text of the list, and the list read from INI text: the file's plaintext.
    QString ToIniText() const;
    void LoadFromIniText(const QString &AText);

private:
    QList<TDbConnectionParams> FConnections;
    QString FDefaultName;
};
