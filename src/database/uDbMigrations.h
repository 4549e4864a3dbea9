#pragma once

#include "uDbConnection.h"

#include <framework/uAppError.h>

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Column types and the table test: one small dialect layer over a connection, with which
// every module writes its table definitions for whatever engine the user chose.

bool IsSqlServerConnection(const TDbConnection &AConnection);
bool IsSQLiteConnection(const TDbConnection &AConnection);
// "SQL Server Compact" for a Compact connection, otherwise the provider's name.
QString SqlEngineName(const TDbConnection &AConnection);
QString SqlStringType(const TDbConnection &AConnection, int ALength);
QString SqlTextType(const TDbConnection &AConnection);
QString SqlDateTimeType(const TDbConnection &AConnection);
QString SqlSmallIntType(const TDbConnection &AConnection);
QString SqlIntegerType(const TDbConnection &AConnection);
// The definition that follows the name of an auto-numbered primary key column.
QString SqlIdentityColumn(const TDbConnection &AConnection, bool ABigInt);

// Whether a table or view exists. Names compare in upper case without quotes, brackets and
// schema prefix. Answered from a per-connection cache when it can be; database errors reach
// the caller.
bool TableExists(TDbConnection &AConnection, const QString &ATableName);
// For callers that hold the connection by pointer: a missing one raises EArgumentError.
bool TableExists(TDbConnection *AConnection, const QString &ATableName);
QString NormalizedTableName(const QString &ATableName);

// The per-connection cache as the migrator uses it. While a schema change runs on a
// connection neither the table test nor the module test answers from the cache.
void BeginSchemaChange(TDbConnection &AConnection);
void EndSchemaChange(TDbConnection &AConnection);
bool IsModuleCached(TDbConnection &AConnection, const QString &AKey);
void AddCachedModules(TDbConnection &AConnection, const QStringList &AKeys);
// Removes from every connection's cache the module keys that begin with the prefix.
void ForgetMigratorKeys(const QString &APrefix);

class EDbMigration : public EAppError
{
public:
    using EAppError::EAppError;
};

using TSqlStatements = QStringList;
// Carries a schema step out in code, inside the step's transaction; raises to fail it.
using TDbMigrationProc = std::function<void(TDbConnection &AConnection)>;

// One registered schema step of a module.
struct TDbMigration
{
    QString Module;
    int Version = 0;
    QString Description;
    TSqlStatements SqlServer;
    TSqlStatements SQLite;
    TSqlStatements SqlServerCompact;
    TSqlStatements Common;
    TDbMigrationProc Proc;

    TSqlStatements StatementsFor(const QString &AEngine) const;
    // "module vN - description", as messages and the log name a step.
    QString Text() const;
};

// The registry of numbered schema steps per module, and their run on a connection. Each
// step runs in its own transaction under the database's write lock and is recorded in
// `wersja_bazy`; a second program that waited for the lock finds the step recorded and
// skips it.
// Modules register explicitly, in a fixed order that is also their run order, before the
// first run; registration is not thread-safe, runs on two connections from two threads are.
class TDbMigrator
{
public:
    TDbMigrator() = default;
    ~TDbMigrator();
    TDbMigrator(const TDbMigrator &) = delete;
    TDbMigrator &operator=(const TDbMigrator &) = delete;

    // The process-wide migrator, created at first use; modules register their steps with it.
    static TDbMigrator &Global();

    void Add(const QString &AModule, int AVersion, const QString &ADescription,
             const TSqlStatements &ASqlServer, const TSqlStatements &ASQLite);
    void Add(const QString &AModule, int AVersion, const QString &ADescription,
             const TSqlStatements &ASqlServer, const TSqlStatements &ASQLite,
             const TSqlStatements &ASqlServerCompact);
    void AddCommon(const QString &AModule, int AVersion, const QString &ADescription,
                   const TSqlStatements &AStatements);
    void AddProc(const QString &AModule, int AVersion, const QString &ADescription,
                 const TDbMigrationProc &AProc);

    void DeferModule(const QString &AModule);
    bool IsDeferred(const QString &AModule) const;
    bool HasModule(const QString &AModule) const;
    int Count() const { return static_cast<int>(FMigrations.size()); }

    bool Migrate(TDbConnection *AConnection, QString &AError);
    bool MigrateModule(TDbConnection *AConnection, const QString &AModule, QString &AError);
    int CurrentVersion(TDbConnection &AConnection, const QString &AModule);
    void GetPending(TDbConnection &AConnection, QStringList &AList);

    // The statement that creates the version table on the connection's engine.
    static QString VersionTableSql(const TDbConnection &AConnection);

private:
    void AddMigration(TDbMigration AMigration);
    QList<TDbMigration> SortedMigrations() const;
    QString ModuleCacheKey(const QString &AModule) const;
    bool MigrateModules(TDbConnection *AConnection, const QString &AModule, QString &AError);
    void RunStep(TDbConnection &AConnection, const TDbMigration &AStep);

    QList<TDbMigration> FMigrations;
    QStringList FModuleOrder;
    QStringList FDeferred;
};

// The schema module "Log" of the log table `dziennik`; registered first of all modules.
void RegisterLogMigrations(TDbMigrator &AMigrator);
QString LogTableSql(const TDbConnection &AConnection);
