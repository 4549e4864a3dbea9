#pragma once

#include "uDbConnection.h"

#include <framework/uAppError.h>

#include <QString>
#include <QStringList>

#include <optional>

class TDbMigrator;

class EProgramParameterError : public EAppError
{
public:
    using EAppError::EAppError;
};

// The settings that belong to a database: named text values in `parametr_programu`. Every
// operation runs its own statement at once; the store keeps no cache and no transaction of
// its own, so a caller may wrap several writes in one transaction of the connection.
class TProgramParameters
{
public:
    static constexpr int MaxNameLength = 100;
    static constexpr int MaxValueLength = 4000;

    // Raises EProgramParameterError for a missing connection.
    explicit TProgramParameters(TDbConnection *AConnection);

    TDbConnection &Connection() const { return *FConnection; }

    bool Exists(const QString &AName) const;
    QString GetString(const QString &AName, const QString &ADefault = QString()) const;
    int GetInteger(const QString &AName, int ADefault) const;
    bool GetBoolean(const QString &AName, bool ADefault) const;
    void SetString(const QString &AName, const QString &AValue);
    void SetInteger(const QString &AName, int AValue);
    void SetBoolean(const QString &AName, bool AValue);
    void Delete(const QString &AName);
    // The names that begin with APrefix (compared with regard to case), in the database's
    // order of names.
    QStringList Names(const QString &APrefix) const;

private:
    // The stored value when a row exists; the value of a row holding null is an empty text.
    std::optional<QString> Read(const QString &AName) const;

    TDbConnection *FConnection = nullptr;
};

// The schema module "ParametryProgramu" of the table `parametr_programu`.
void RegisterProgramParameterMigrations(TDbMigrator &AMigrator);
QString ProgramParameterTableSql(const TDbConnection &AConnection);
