#pragma once

#include <framework/uAppError.h>
#include <framework/uMoney.h>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

class QThread;
class TDbConnection;
class IDbRow;

// Receives the rows of a query one at a time, in the order the engine delivers them.
using TDbRowVisitor = std::function<void(const IDbRow &ARow)>;

// A failed statement, connection or transaction; the message is the database's own text
// (never carrying the password of the connection).
class EDbError : public EAppError
{
public:
    using EAppError::EAppError;
};

// One named value of a statement; the statement names it as ":name".
struct TDbParam
{
    QString Name;
    QVariant Value;
};
using TDbParams = QList<TDbParam>;

// The rows of one result of a statement, each row holding one value per column.
class TDbResultSet
{
public:
    QStringList Columns;
    QList<QVariantList> Rows;

    bool IsEmpty() const { return Rows.isEmpty(); }
    qsizetype RowCount() const { return Rows.size(); }
    // Position of a column, names compared without regard to case; -1 when there is none.
    qsizetype ColumnIndex(const QString &AName) const;
    // Raises EDbError for a column the result does not have.
    QVariant Value(qsizetype ARow, const QString &AColumn) const;
};

// Everything a statement or batch answered: every result set in order, and the number of rows
// the last data change reported. -1 means unknown: ODBC drivers may not count.
struct TDbResult
{
    QList<TDbResultSet> Sets;
    qint64 RowsAffected = -1;
};

// A statement ready for a session: the text with named parameters as the caller wrote it,
// the same text with each parameter replaced by "?" and the values in that order, and the
// named values the statement uses (in the order of their first use).
struct TDbStatement
{
    QString Sql;
    QString PositionalSql;
    QVariantList Values;
    TDbParams Params;
};

// What runs statements on one open connection of a database engine. The Qt SQL drivers
// answer for real; tests put a scripted session in their place. Every operation raises
// EDbError on failure.
class IDbSession
{
public:
    virtual ~IDbSession() = default;
    virtual TDbResult Execute(const TDbStatement &AStatement) = 0;
    virtual void Begin() = 0;
    virtual void Commit() = 0;
    virtual void Rollback() = 0;
    // Runs a query and hands each row of its first result to AVisit while the statement
    // steps, without keeping the rows. The default walks the rows Execute returns; an engine
    // that can read its rows in place does better.
    virtual void ExecuteRows(const TDbStatement &AStatement, const TDbRowVisitor &AVisit);
    // The engine's own handle of a SQLite connection (sqlite3 *); null for other engines.
    virtual void *SqliteHandle() { return nullptr; }
    // A SQLite file opened with its check in the background: true while the check runs.
    // AwaitFileCheck waits for its result and raises, as the open itself would have, when the
    // file is damaged or could not be checked; every later statement raises the same. Other
    // engines and opens that checked before they returned have nothing to wait for.
    virtual bool FileCheckPending() const { return false; }
    virtual void AwaitFileCheck() {}
    // Lets a check opened deferred (TDbOpenOptions::DeferCheck) begin; nothing otherwise.
    virtual void BeginFileCheck() {}
    // Reads between the two see one moment of the database and take its locks once; an
    // engine whose every statement is consistent on its own has nothing to do.
    virtual void BeginRead() {}
    virtual void EndRead() {}
};

// Told when a connection opens, closes or is destroyed, on the connection's own thread.
class IDbConnectionObserver
{
public:
    virtual ~IDbConnectionObserver() = default;
    virtual void ConnectionOpened(TDbConnection &AConnection) = 0;
    virtual void ConnectionClosed(TDbConnection &AConnection) = 0;
    virtual void ConnectionDestroyed(TDbConnection &AConnection) = 0;
};

// What a connection says about itself once it is open; the password is not kept.
struct TDbConnectionInfo
{
    QString ProviderName;
    QString Server;
    QString Database;
    QString SpecificOptions;
};

// One connection to a database, the object every repository, the migrator and the log work
// on. It belongs to the thread that opened it: a call from another thread raises, because the
// Qt SQL connection under it must be created, used and removed on one thread.
// It keeps its own transaction depth: a transaction started while one is open joins it, so a
// repository can run its writes in one transaction or inside the caller's.
class TDbConnection
{
public:
    TDbConnection();
    ~TDbConnection();
    TDbConnection(const TDbConnection &) = delete;
    TDbConnection &operator=(const TDbConnection &) = delete;

    // Takes over an open session; a previous one is closed first.
    void Open(std::unique_ptr<IDbSession> ASession, const TDbConnectionInfo &AInfo);
    // Rolls back an open transaction and closes the session; nothing when closed.
    void Close();
    bool IsConnected() const { return FSession != nullptr; }

    const QString &ProviderName() const { return FInfo.ProviderName; }
    const QString &Server() const { return FInfo.Server; }
    const QString &Database() const { return FInfo.Database; }
    const QString &SpecificOptions() const { return FInfo.SpecificOptions; }
    // The thread that opened the connection (or created the object, before the first open).
    QThread *OwnerThread() const { return FOwnerThread; }

    // Runs one statement; the number of rows it changed, -1 when the driver cannot tell.
    qint64 Exec(const QString &ASql, const TDbParams &AParams = {});
    // The first result of a query; an empty result when the statement returned none.
    TDbResultSet Query(const QString &ASql, const TDbParams &AParams = {});
    // Every result of a statement or batch.
    TDbResult ExecBatch(const QString &ASql, const TDbParams &AParams = {});
    // The first value of the first row; a null QVariant when there is no row.
    QVariant Value(const QString &ASql, const TDbParams &AParams = {});
    // The rows of a query one at a time, for reads too large to hold as generic rows; the
    // visitor may raise, which ends the query.
    void QueryRows(const QString &ASql, const TDbParams &AParams, const TDbRowVisitor &AVisit);

    void StartTransaction();
    // Ends the caller's part of the transaction; the outermost commit commits. After a
    // rollback of an inner part the outermost commit rolls back and raises.
    void Commit();
    // Rolls back when the outermost part ends here; an inner part marks the whole
    // transaction for rollback.
    void Rollback();
    bool InTransaction() const { return FDepth > 0; }
    int TransactionDepth() const { return FDepth; }
    // Reads that belong together (see TDbReadTransaction). A transaction started meanwhile
    // ends the read first: its writes need the write lock, which a read does not ask for.
    void BeginRead();
    void EndRead();
    bool InRead() const { return FReadOpen; }

    void AddObserver(IDbConnectionObserver *AObserver);
    void RemoveObserver(IDbConnectionObserver *AObserver);

    // The open session; raises when closed or used from another thread.
    IDbSession &Session();

    // Replaces each ":name" of the text by "?" and takes the values in that order; a name
    // the caller gives but the text does not use is skipped, a name the text uses but the
    // caller does not give raises. Quoted texts, quoted names and comments are left alone.
    static TDbStatement Prepare(const QString &ASql, const TDbParams &AParams);
    // 8- and 16-bit integers become 32-bit ones, unsigned 32-bit ones 64-bit; money becomes
    // its decimal text with two decimals; a zero date or moment becomes a null value.
    static QVariant NormalizeParamValue(const QVariant &AValue);

private:
    struct TParsedSql
    {
        QString PositionalSql;
        QStringList Names;
    };

    static TParsedSql Parse(const QString &ASql);
    static TDbStatement Bind(const QString &ASql, const TParsedSql &AParsed,
                             const TDbParams &AParams);
    void CheckUsable() const;
    TDbStatement Statement(const QString &ASql, const TDbParams &AParams);
    TDbResult Run(const QString &ASql, const TDbParams &AParams);
    void EndTransaction(bool ACommit);
    template <typename Notify> void NotifyObservers(Notify ANotify);

    std::unique_ptr<IDbSession> FSession;
    TDbConnectionInfo FInfo;
    QThread *FOwnerThread = nullptr;
    int FDepth = 0;
    bool FRollbackOnly = false;
    int FReadDepth = 0;
    bool FReadOpen = false;
    QList<IDbConnectionObserver *> FObservers;
    // Repositories run the same few statements again and again; each text is parsed once.
    QHash<QString, TParsedSql> FParsed;
};

// Starts a transaction or joins the open one, and rolls its part back unless committed.
class TDbTransaction
{
public:
    explicit TDbTransaction(TDbConnection &AConnection);
    ~TDbTransaction();
    TDbTransaction(const TDbTransaction &) = delete;
    TDbTransaction &operator=(const TDbTransaction &) = delete;

    void Commit();

private:
    TDbConnection &FConnection;
    bool FDone = false;
};

// Runs the reads of its lifetime on one moment of the database with its locks taken once;
// inside a transaction it joins it.
class TDbReadTransaction
{
public:
    explicit TDbReadTransaction(TDbConnection &AConnection);
    ~TDbReadTransaction();
    TDbReadTransaction(const TDbReadTransaction &) = delete;
    TDbReadTransaction &operator=(const TDbReadTransaction &) = delete;

private:
    TDbConnection &FConnection;
};

// Reading values back the same way from every engine: SQLite keeps dates as text and
// decimals as floating-point numbers, ODBC hands over date-time values and decimal texts.
class TDbValue
{
public:
    static QString ToString(const QVariant &AValue);
    static int ToInt(const QVariant &AValue, int ADefault = 0);
    static qint64 ToInt64(const QVariant &AValue, qint64 ADefault = 0);
    // Any non-zero number is True; null is False.
    static bool ToBool(const QVariant &AValue);
    // Null gives the zero moment (an invalid QDateTime).
    static QDateTime ToDateTime(const QVariant &AValue);
    static QDate ToDate(const QVariant &AValue);
    // Rounded to whole grosze; null gives zero.
    static TMoney ToMoney(const QVariant &AValue);
    // The value to bind for an amount: its decimal text with a point and two decimals.
    static QVariant FromMoney(TMoney AValue);
};

// One row of a result while its statement steps, valid only during the visitor's call. Each
// typed read gives what the TDbValue conversion of Value gives; an engine's own row answers
// the usual cases from the engine's values without building a QVariant.
class IDbRow
{
public:
    virtual ~IDbRow() = default;
    virtual int ColumnCount() const = 0;
    virtual QString ColumnName(int AColumn) const = 0;
    // Position of a column, names compared without regard to case; -1 when there is none.
    int ColumnIndex(const QString &AName) const
    {
        for (int i = 0; i < ColumnCount(); ++i) {
            if (ColumnName(i).compare(AName, Qt::CaseInsensitive) == 0)
                return i;
        }
        return -1;
    }
    virtual QVariant Value(int AColumn) const = 0;
    virtual bool IsNull(int AColumn) const { return Value(AColumn).isNull(); }
    virtual QString ToString(int AColumn) const { return TDbValue::ToString(Value(AColumn)); }
    virtual int ToInt(int AColumn, int ADefault = 0) const
    {
        return TDbValue::ToInt(Value(AColumn), ADefault);
    }
    virtual QDate ToDate(int AColumn) const { return TDbValue::ToDate(Value(AColumn)); }
    virtual QDateTime ToDateTime(int AColumn) const { return TDbValue::ToDateTime(Value(AColumn)); }
    // Raises as TDbValue::ToMoney does for a value that is no amount.
    virtual TMoney ToMoney(int AColumn) const { return TDbValue::ToMoney(Value(AColumn)); }
};
