#pragma once

#include "uDbConnection.h"
#include "uDbConnectionConfig.h"

#include <framework/uLogger.h>

#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <memory>

// The program's handle on one database: owns one connection and opens it from connection
// parameters, carries the facts about database types that the connection window needs
// without a connection, and is the log's database sink when the shell points the log at it.
// It is used on the thread that created it.
struct TDbOpenOptions;

class TdmDatabase : public ILogDatabase
{
public:
    TdmDatabase();
    ~TdmDatabase() override;
    TdmDatabase(const TdmDatabase &) = delete;
    TdmDatabase &operator=(const TdmDatabase &) = delete;

    // The connection every repository, the migrator and the log work on.
    TDbConnection &UniConnection() { return FConnection; }
    const QString &LastError() const { return FLastError; }

    static void GetProviderNames(QStringList &AList);
    static void GetProgramProviderNames(QStringList &AList);
    static void GetAllProviderNames(QStringList &AList);
    static bool IsProviderAvailable(const QString &AProvider);
    static bool IsFileProvider(const QString &AProvider);
    static bool IsSqlCompactProvider(const QString &AProvider);
    static QString UniProviderName(const QString &AProvider);
    static bool SupportsWindowsAuthentication(const QString &AProvider);
    static bool SupportsUnicodeOption(const QString &AProvider);
    static bool SupportsServerList(const QString &AProvider);
    static bool GetServerList(const QString &AProvider, QStringList &AList, QString &AError);
    static bool SupportsDatabaseList(const QString &AProvider);
    static bool GetDatabaseList(const TDbConnectionParams &AParams, QStringList &AList,
                                QString &AError);
    static QString BuildSpecificOptions(const TDbConnectionParams &AParams);
    // A connection of its own for background work, opened from the same parameters; owned
    // by the caller and used on the caller's thread. Raises EDbError.
    static std::unique_ptr<TDbConnection> NewConnection(const TDbConnectionParams &AParams);
    static QVariant NormalizeParamValue(const QVariant &AValue);
    static QString RemovePolishAccents(const QString &AText);
    static int ComparePolish(const QString &AText1, const QString &AText2, bool AIgnoreCase,
                             bool AIgnoreAccents);
    // The Polish collations and functions, for a SQLite connection opened elsewhere; every
    // connection this module opens has them already.
    static void RegisterSQLitePolishCollations(TDbConnection &AConnection);
    static void RegisterSQLitePolishFunctions(TDbConnection &AConnection);
    // Test seam: the UDP port at which the server list asks the SQL Server browsers.
    static void SetServerListPortForTests(std::uint16_t APort);

    // True when the connection is open afterwards; never raises for connection failures.
    bool Connect(const TDbConnectionParams &AParams);
    bool Connect(const TDbConnectionParams &AParams, const TDbOpenOptions &AOptions);
    // As Connect, from a connect string: "Provider Name=...;Server=...;Database=...;...".
    bool ConnectByString(const QString &AConnectString);
    void Disconnect();
    bool IsConnected() const override { return FConnection.IsConnected(); }

    void StartTransaction() { FConnection.StartTransaction(); }
    void Commit() { FConnection.Commit(); }
    void Rollback() { FConnection.Rollback(); }
    // A log row waits out a read as it waits out a transaction: written inside the read it
    // would not be on disk until the read ends.
    bool InTransaction() const override
    {
        return FConnection.InTransaction() || FConnection.InRead();
    }

    // The general query interface: names and values given as two lists of equal length.
    TDbResultSet OpenQuery(const QString &ASql, const QStringList &ANames = {},
                           const QVariantList &AValues = {});
    qint64 ExecSQL(const QString &ASql, const QStringList &ANames = {},
                   const QVariantList &AValues = {});
    QVariant GetValue(const QString &ASql, const QStringList &ANames = {},
                      const QVariantList &AValues = {});

    QThread *OwnerThread() const override { return FConnection.OwnerThread(); }
    void InsertLogRow(const TLogRow &ARow) override;
    bool WritesTo(const void *AConnection) const override { return AConnection == &FConnection; }

private:
    bool ConnectWith(const TDbConnectionParams &AParams, const TDbOpenOptions &AOptions);

    TDbConnection FConnection;
    QString FLastError;
};
