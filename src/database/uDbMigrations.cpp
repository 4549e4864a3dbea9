/*
 * Brings a database's tables up to date by running numbered steps per module, and answers whether
 * a table exists. Registered steps are sorted by module order and version, compared with the rows
 * of wersja_bazy, and run one by one, with the row written in the step's own transaction. Both the
 * table test and the migrator use one cache per connection, kept in a registry behind a mutex and
 * emptied when the connection opens or closes or a step begins or ends. Steps must be registered
 * before a run, and a run must start outside a transaction.
 */
#include "uDbMigrations.h"

#include "uSqlCompactSetup.h"

#include <framework/uAppGuard.h>
#include <framework/uDateUtils.h>
#include <framework/uFormat.h>
#include <framework/uLogger.h>
#include <framework/uStringUtils.h>
#include <platform/uPlatform.h>

#include <QHash>
#include <QSet>

#include <algorithm>
#include <memory>
#include <mutex>
#include <sqlite3.h>

namespace {

// The SQL Server statements of the table test and the schema lock.
const QString SqlServerTableCount = QStringLiteral(
    "SELECT COUNT(*) FROM INFORMATION_SCHEMA.TABLES WHERE UPPER(TABLE_NAME) = :nazwa");
// Also the query for every engine other than SQLite when the whole list of names is read.
const QString SqlServerTableNames =
    QStringLiteral("SELECT TABLE_NAME FROM INFORMATION_SCHEMA.TABLES");
// Serialises schema steps of all programs on one database; held until the step's
// transaction ends.
const QString SqlServerSchemaLock = QStringLiteral(
    "SET NOCOUNT ON; DECLARE @wynik INT; EXEC @wynik = sp_getapplock @Resource = N'wersja_bazy', @LockMode = N'Exclusive', @LockOwner = N'Transaction', @LockTimeout = 60000; SELECT @wynik AS wynik;");

// Views count as well as tables, and the bound name must be in upper case already, because only
// the stored side is folded here.
const QString SqliteTableCount = QStringLiteral(
    "SELECT COUNT(*) FROM sqlite_master WHERE type IN ('table', 'view') AND UPPER(name) = :nazwa");
// An unescaped underscore in LIKE matches any character, so it is escaped to hide just the names
// that begin with sqlite_, such as sqlite_sequence.
const QString SqliteTableNames = QStringLiteral(
    "SELECT name FROM sqlite_master WHERE type IN ('table', 'view') AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'");

// The SQL texts below and the lock resource above spell this name out themselves, so a change here
// has to be made there too.
const QString VersionTable = QStringLiteral("wersja_bazy");

// Selects the SQL dialect. SqlServerCompact has no provider name of its own: it is the SQL Server
// provider with Compact options.
enum class TEngineKind {
    SqlServer,
    SqlServerCompact,
    SQLite,
    Oracle,
    PostgreSQL,
    MySQL,
    InterBase,
    Other
};

bool SameText(const QString &A, const QString &B)
{
    return A.compare(B, Qt::CaseInsensitive) == 0;
}

// Works from the provider's name without regard to case, and sends no query. A name that is not
// listed gives Other, which gets the default branch of each type function.
TEngineKind EngineOf(const TDbConnection &AConnection)
{
    const QString &provider = AConnection.ProviderName();
    if (SameText(provider, QStringLiteral("SQL Server")))
        return IsSqlCompactOptions(AConnection.SpecificOptions()) ? TEngineKind::SqlServerCompact
                                                                  : TEngineKind::SqlServer;
    if (SameText(provider, QStringLiteral("SQLite")))
        return TEngineKind::SQLite;
    if (SameText(provider, QStringLiteral("Oracle")))
        return TEngineKind::Oracle;
    if (SameText(provider, QStringLiteral("PostgreSQL")))
        return TEngineKind::PostgreSQL;
    if (SameText(provider, QStringLiteral("MySQL")))
        return TEngineKind::MySQL;
    if (SameText(provider, QStringLiteral("InterBase")))
        return TEngineKind::InterBase;
    return TEngineKind::Other;
}

bool IsSqlServerKind(TEngineKind AKind)
{
    return AKind == TEngineKind::SqlServer || AKind == TEngineKind::SqlServerCompact;
}

// The cache of one connection: which tables it has and which schema modules were found up
// to date on it. Read and written only under the registry's lock.
class TDbTableCache final : public IDbConnectionObserver
{
public:
    explicit TDbTableCache(TDbConnection &AConnection);
    ~TDbTableCache() override;

    // Call under the registry's lock. The new generation makes a table test that is still waiting
    // for the database drop its answer instead of storing it. Changing stays as it is, because it
    // counts schema changes still running.
    void Forget()
    {
        Loaded = false;
        Tables.clear();
        Modules.clear();
        ++Generation;
    }

    void ConnectionOpened(TDbConnection &AConnection) override;
    void ConnectionClosed(TDbConnection &AConnection) override;
    void ConnectionDestroyed(TDbConnection &AConnection) override;

    TDbConnection *Connection = nullptr;
    // Normalized names known to exist. A name that is absent proves nothing, so TableExists then
    // asks the database.
    QSet<QString> Tables;
    // Keys made by ModuleCacheKey, which carry the migrator's identity, so several migrators can
    // share one connection.
    QSet<QString> Modules;
    // Tells an unread list from a database without tables: while it is false, an empty Tables has
    // no meaning.
    bool Loaded = false;
    // Grows with each Forget. A reader notes it before its query and stores the result only if it
    // is still the same afterwards.
    int Generation = 0;
    // A count and not a flag, so nested schema changes keep the cache out of use until the last
    // one ends.
    int Changing = 0;
};

// Every connection's cache. Never freed: caches of connections that outlive the program's
// static objects still find it, and the migrator's destructor may run after everything else.
struct TCacheRegistry
{
    std::mutex Lock;
    QHash<TDbConnection *, TDbTableCache *> Caches;
};

// The local static is created once even when several threads arrive together.
TCacheRegistry &Registry()
{
    static TCacheRegistry *registry = new TCacheRegistry;
    return *registry;
}

// CacheOf runs this with the registry's lock held. The mutex is not recursive, so a notification
// delivered from inside AddObserver would block on it.
TDbTableCache::TDbTableCache(TDbConnection &AConnection)
    : Connection(&AConnection)
{
    AConnection.AddObserver(this);
}

TDbTableCache::~TDbTableCache()
{
    // Null after ConnectionDestroyed, so a connection that is being destroyed is not called back.
    if (Connection)
        Connection->RemoveObserver(this);
}

// The connection may now lead to another database, so nothing learned earlier holds.
void TDbTableCache::ConnectionOpened(TDbConnection &)
{
    std::lock_guard lock(Registry().Lock);
    Forget();
}

void TDbTableCache::ConnectionClosed(TDbConnection &)
{
    std::lock_guard lock(Registry().Lock);
    Forget();
}

// Ends the cache together with its connection. The object must come from new, as in CacheOf,
// because it deletes itself; no member may be touched after that.
void TDbTableCache::ConnectionDestroyed(TDbConnection &AConnection)
{
    {
        std::lock_guard lock(Registry().Lock);
        Registry().Caches.remove(&AConnection);
        Connection = nullptr;
    }
    delete this;
}

// Call under the registry's lock.
TDbTableCache &CacheOf(TDbConnection &AConnection)
{
    // The reference points into the hash, where an unknown connection gets a null entry first, so
    // assigning the new cache below also registers it. It must not be used after the hash changes.
    TDbTableCache *&cache = Registry().Caches[&AConnection];
    if (!cache)
        cache = new TDbTableCache(AConnection);
    return *cache;
}

// Takes no lock and touches no cache; the caller decides whether the result may be stored. The
// names come back in the normalized form used by every comparison here.
QSet<QString> ReadTableNames(TDbConnection &AConnection)
{
    const TEngineKind kind = EngineOf(AConnection);
    const TDbResultSet set =
        AConnection.Query(kind == TEngineKind::SQLite ? SqliteTableNames : SqlServerTableNames);
    QSet<QString> names;
    for (const QVariantList &row : set.Rows) {
        if (!row.isEmpty())
            names.insert(NormalizedTableName(TDbValue::ToString(row.first())));
    }
    return names;
}

// Asks the database and bypasses the cache. The name must have passed through NormalizedTableName.
// SQL Server, Compact and SQLite count matching names; other engines have their full list read and
// searched.
bool DirectTableTest(TDbConnection &AConnection, const QString &ANormalizedName)
{
    const TEngineKind kind = EngineOf(AConnection);
    if (IsSqlServerKind(kind) || kind == TEngineKind::SQLite) {
        const QVariant count =
            AConnection.Value(kind == TEngineKind::SQLite ? SqliteTableCount : SqlServerTableCount,
                              {{QStringLiteral("nazwa"), ANormalizedName}});
        return TDbValue::ToInt64(count) > 0;
    }
    return ReadTableNames(AConnection).contains(ANormalizedName);
}

// The one form in which module names are compared: " Log " and "LOG" both give "LOG".
QString ModuleKey(const QString &AModule)
{
    return TStringUtils::Trim(AModule).toUpper();
}

// Module "Log" in version 1 gives "LOG|1". AddMigration refuses the separator in module names, so
// two different steps cannot share a key.
QString StepKey(const QString &AModule, int AVersion)
{
    return ModuleKey(AModule) + QLatin1Char('|') + QString::number(AVersion);
}

// Drops blank statements and leaves the others untrimmed. A list of blanks alone becomes empty,
// which lets StatementsFor fall back to another list.
TSqlStatements KeptStatements(const TSqlStatements &AStatements)
{
    TSqlStatements kept;
    for (const QString &statement : AStatements) {
        if (!TStringUtils::Trim(statement).isEmpty())
            kept.append(statement);
    }
    return kept;
}

// Needed before any query on wersja_bazy. The cache needs no update after the table is created,
// because TableExists asks the database again for a name it does not hold.
void EnsureVersionTable(TDbConnection &AConnection)
{
    if (TableExists(AConnection, VersionTable))
        return;
    try {
        AConnection.Exec(TDbMigrator::VersionTableSql(AConnection));
    } catch (const EDbError &) {
        // Another program starting at the same moment may have created it first.
        if (!DirectTableTest(AConnection, NormalizedTableName(VersionTable)))
            throw;
    }
}

// Reads all recorded steps at once, so a run can skip finished ones without a query for each. It
// is a snapshot: RunStep checks again once it holds the lock.
QSet<QString> AppliedSteps(TDbConnection &AConnection)
{
    const TDbResultSet set =
        AConnection.Query(QStringLiteral("SELECT modul, wersja FROM wersja_bazy"));
    QSet<QString> keys;
    for (const QVariantList &row : set.Rows) {
        if (row.size() >= 2)
            keys.insert(StepKey(TDbValue::ToString(row.at(0)), TDbValue::ToInt(row.at(1))));
    }
    return keys;
}

// Inside the step's transaction: takes the database's schema lock. SQLite holds its write
// lock already, from the transaction's start; SQL Server Compact has no application locks.
void LockSchema(TDbConnection &AConnection)
{
    if (EngineOf(AConnection) != TEngineKind::SqlServer)
        return;
    const TDbResult result = AConnection.ExecBatch(SqlServerSchemaLock);
    // Stays negative when the batch returns no row, so a missing answer counts as a failed lock.
    // sp_getapplock returns 0 or 1 when the lock is granted and a negative number otherwise.
    int code = -999;
    for (const TDbResultSet &set : result.Sets) {
        if (!set.Rows.isEmpty() && !set.Rows.first().isEmpty())
            code = TDbValue::ToInt(set.Rows.first().first(), -999);
    }
    if (code < 0)
        throw EDbMigration(Format(
            QStringLiteral("Nie można zablokować aktualizacji struktury bazy danych (kod %d)."),
            {code}));
}

// Whether the engine still holds the step's transaction open. A step may end it behind the
// connection's back (a COMMIT among its statements or in its procedure); its work is then
// committed already and recording the step would count it as done in a transaction of its own.
bool EngineTransactionOpen(TDbConnection &AConnection)
{
    switch (EngineOf(AConnection)) {
    case TEngineKind::SQLite: {
        auto *handle = static_cast<sqlite3 *>(AConnection.Session().SqliteHandle());
        // SQLite leaves autocommit mode while a transaction is open, so 0 means it still is.
        // Without a handle there is nothing to ask and the transaction is taken as open.
        return !handle || sqlite3_get_autocommit(handle) == 0;
    }
    case TEngineKind::SqlServer: {
        // The server's own count of open transactions, which drops to 0 when a step's SQL commits
        // behind the connection.
        const QVariant count = AConnection.Value(QStringLiteral("SELECT @@TRANCOUNT"));
        return count.isNull() || TDbValue::ToInt(count) > 0;
    }
    // Other engines are not asked, so for them RunStep relies on the connection's transaction
    // depth alone.
    default:
        return true;
    }
}

// Only the version is filtered in SQL. Modules are compared through ModuleKey, so the result does
// not depend on the database's collation and agrees with AppliedSteps.
bool IsStepRecorded(TDbConnection &AConnection, const TDbMigration &AStep)
{
    const TDbResultSet set =
        AConnection.Query(QStringLiteral("SELECT modul FROM wersja_bazy WHERE wersja = :wersja"),
                          {{QStringLiteral("wersja"), AStep.Version}});
    const QString module = ModuleKey(AStep.Module);
    for (const QVariantList &row : set.Rows) {
        if (!row.isEmpty() && ModuleKey(TDbValue::ToString(row.first())) == module)
            return true;
    }
    return false;
}

} // namespace

// False for SQL Server Compact, although both share one provider name.
bool IsSqlServerConnection(const TDbConnection &AConnection)
{
    return EngineOf(AConnection) == TEngineKind::SqlServer;
}

bool IsSQLiteConnection(const TDbConnection &AConnection)
{
    return EngineOf(AConnection) == TEngineKind::SQLite;
}

// The result is also what StatementsFor expects, so the Compact text must stay the same in both
// places.
QString SqlEngineName(const TDbConnection &AConnection)
{
    return EngineOf(AConnection) == TEngineKind::SqlServerCompact
               ? QStringLiteral("SQL Server Compact")
               : AConnection.ProviderName();
}

// SQL Server, Compact and Oracle get their national character types. A length of 50 gives
// NVARCHAR(50), NVARCHAR2(50) or, elsewhere, VARCHAR(50).
QString SqlStringType(const TDbConnection &AConnection, int ALength)
{
    const TEngineKind kind = EngineOf(AConnection);
    if (IsSqlServerKind(kind))
        return QStringLiteral("NVARCHAR(%1)").arg(ALength);
    if (kind == TEngineKind::Oracle)
        return QStringLiteral("NVARCHAR2(%1)").arg(ALength);
    return QStringLiteral("VARCHAR(%1)").arg(ALength);
}

// For text without a declared length. Compact is separate from SQL Server because it does not know
// NVARCHAR(MAX).
QString SqlTextType(const TDbConnection &AConnection)
{
    switch (EngineOf(AConnection)) {
    case TEngineKind::SqlServerCompact:
        return QStringLiteral("NTEXT");
    case TEngineKind::SqlServer:
        return QStringLiteral("NVARCHAR(MAX)");
    case TEngineKind::Oracle:
        return QStringLiteral("NCLOB");
    case TEngineKind::InterBase:
        return QStringLiteral("BLOB SUB_TYPE TEXT");
    default:
        return QStringLiteral("TEXT");
    }
}

// TIMESTAMP cannot serve everywhere: in SQL Server it names a row version and not a date, and in
// MySQL its range of years is much narrower than that of DATETIME. Compact has no DATETIME2.
QString SqlDateTimeType(const TDbConnection &AConnection)
{
    switch (EngineOf(AConnection)) {
    case TEngineKind::SqlServerCompact:
    case TEngineKind::MySQL:
        return QStringLiteral("DATETIME");
    case TEngineKind::SqlServer:
        return QStringLiteral("DATETIME2");
    default:
        return QStringLiteral("TIMESTAMP");
    }
}

QString SqlSmallIntType(const TDbConnection &AConnection)
{
    // Five digits reach 99999, enough for the 32767 of a 16-bit integer.
    return EngineOf(AConnection) == TEngineKind::Oracle ? QStringLiteral("NUMBER(5)")
                                                        : QStringLiteral("SMALLINT");
}

QString SqlIntegerType(const TDbConnection &AConnection)
{
    // Ten digits cover the 2147483647 of a 32-bit integer.
    return EngineOf(AConnection) == TEngineKind::Oracle ? QStringLiteral("NUMBER(10)")
                                                        : QStringLiteral("INTEGER");
}

// The text already contains PRIMARY KEY, so the table definition around it must not declare
// another one.
QString SqlIdentityColumn(const TDbConnection &AConnection, bool ABigInt)
{
    switch (EngineOf(AConnection)) {
    case TEngineKind::SqlServer:
    case TEngineKind::SqlServerCompact:
        return (ABigInt ? QStringLiteral("BIGINT") : QStringLiteral("INT"))
               + QStringLiteral(" IDENTITY(1,1) NOT NULL PRIMARY KEY");
    case TEngineKind::SQLite:
        // SQLite accepts AUTOINCREMENT only on a column declared exactly INTEGER PRIMARY KEY. Its
        // integers hold 64 bits anyway, so ABigInt makes no difference.
        return QStringLiteral("INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT");
    case TEngineKind::PostgreSQL:
        return (ABigInt ? QStringLiteral("BIGSERIAL") : QStringLiteral("SERIAL"))
               + QStringLiteral(" NOT NULL PRIMARY KEY");
    case TEngineKind::MySQL:
        return (ABigInt ? QStringLiteral("BIGINT") : QStringLiteral("INT"))
               + QStringLiteral(" NOT NULL AUTO_INCREMENT PRIMARY KEY");
    case TEngineKind::Oracle:
        return (ABigInt ? QStringLiteral("NUMBER(19)") : QStringLiteral("NUMBER(10)"))
               + QStringLiteral(" GENERATED BY DEFAULT AS IDENTITY NOT NULL PRIMARY KEY");
    default:
        return (ABigInt ? QStringLiteral("BIGINT") : QStringLiteral("INTEGER"))
               + QStringLiteral(" GENERATED BY DEFAULT AS IDENTITY NOT NULL PRIMARY KEY");
    }
}

// For example, [dbo].[Dziennik] loses its brackets, is cut after the last dot and becomes
// DZIENNIK. Because the schema is dropped, tables of the same name in two schemas count as one.
QString NormalizedTableName(const QString &ATableName)
{
    QString name = ATableName;
    name.remove(QLatin1Char('"'));
    name.remove(QLatin1Char('['));
    name.remove(QLatin1Char(']'));
    name.remove(QLatin1Char('`'));
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        name = name.mid(dot + 1);
    return TStringUtils::Trim(name).toUpper();
}

bool TableExists(TDbConnection *AConnection, const QString &ATableName)
{
    if (!AConnection)
        throw EArgumentError(QStringLiteral("Sprawdzenie tabeli wymaga połączenia z bazą danych."));
    return TableExists(*AConnection, ATableName);
}

// Chooses between three ways: the database alone while a schema change runs, the cache with a
// query for names it lacks, or a first read of the full list. A cached "yes" is trusted until the
// next Forget; a "no" is never answered from the cache.
bool TableExists(TDbConnection &AConnection, const QString &ATableName)
{
    const QString name = NormalizedTableName(ATableName);
    bool loaded = false;
    bool changing = false;
    int generation = 0;
    {
        // State is copied out under the lock so that the slow query can run without it. The
        // generation later shows whether the copy is still valid.
        std::lock_guard lock(Registry().Lock);
        TDbTableCache &cache = CacheOf(AConnection);
        loaded = cache.Loaded;
        changing = cache.Changing > 0;
        generation = cache.Generation;
        if (loaded && !changing && cache.Tables.contains(name))
            return true;
    }
    // The database is never asked while the lock is held.
    if (changing)
        return DirectTableTest(AConnection, name);
    if (loaded) {
        // The name may have been created since the list was read, by another program or by a plain
        // statement on this connection.
        const bool exists = DirectTableTest(AConnection, name);
        if (exists) {
            std::lock_guard lock(Registry().Lock);
            // Looked up without creating an entry, since the cache may have gone during the query.
            // A changed generation means the answer may be older than a schema change, so it is
            // returned but not stored.
            TDbTableCache *cache = Registry().Caches.value(&AConnection);
            if (cache && cache->Loaded && cache->Generation == generation)
                cache->Tables.insert(name);
        }
        return exists;
    }
    const QSet<QString> names = ReadTableNames(AConnection);
    {
        std::lock_guard lock(Registry().Lock);
        TDbTableCache *cache = Registry().Caches.value(&AConnection);
        // If the cache was emptied while the names were read, Loaded stays false and the next call
        // reads them again.
        if (cache && cache->Generation == generation) {
            cache->Tables = names;
            cache->Loaded = true;
        }
    }
    return names.contains(name);
}

// Pair each call with EndSchemaChange, also on failure; otherwise Changing stays above zero and
// the cache goes unused for this connection.
void BeginSchemaChange(TDbConnection &AConnection)
{
    std::lock_guard lock(Registry().Lock);
    TDbTableCache &cache = CacheOf(AConnection);
    ++cache.Changing;
    cache.Forget();
}

void EndSchemaChange(TDbConnection &AConnection)
{
    std::lock_guard lock(Registry().Lock);
    TDbTableCache *cache = Registry().Caches.value(&AConnection);
    if (!cache)
        return;
    if (cache->Changing > 0)
        --cache->Changing;
    // Clears module keys too, so after a step every module on this connection is checked against
    // wersja_bazy again at its next run.
    cache->Forget();
}

// False means only "not known", and the caller then does the full check.
bool IsModuleCached(TDbConnection &AConnection, const QString &AKey)
{
    std::lock_guard lock(Registry().Lock);
    const TDbTableCache *cache = Registry().Caches.value(&AConnection);
    return cache && cache->Changing == 0 && cache->Modules.contains(AKey);
}

// Call after the last EndSchemaChange of a run, because that call empties the set.
void AddCachedModules(TDbConnection &AConnection, const QStringList &AKeys)
{
    std::lock_guard lock(Registry().Lock);
    TDbTableCache &cache = CacheOf(AConnection);
    for (const QString &key : AKeys)
        cache.Modules.insert(key);
}

// The prefix has to end with the separator: without it, the address "1a" would also match keys
// that begin with "1ab".
void ForgetMigratorKeys(const QString &APrefix)
{
    std::lock_guard lock(Registry().Lock);
    for (TDbTableCache *cache : std::as_const(Registry().Caches)) {
        for (auto it = cache->Modules.begin(); it != cache->Modules.end();) {
            if (it->startsWith(APrefix, Qt::CaseSensitive))
                it = cache->Modules.erase(it);
            else
                ++it;
        }
    }
}

// Compact tries its own list, then SQL Server's, then Common; SQL Server and SQLite try their own,
// then Common. Any other engine has Common alone, so a step with only SQL Server and SQLite lists
// gives Oracle an empty result, which RunStep rejects unless the step has a Proc.
TSqlStatements TDbMigration::StatementsFor(const QString &AEngine) const
{
    if (SameText(AEngine, QStringLiteral("SQL Server Compact"))) {
        if (!SqlServerCompact.isEmpty())
            return SqlServerCompact;
        return !SqlServer.isEmpty() ? SqlServer : Common;
    }
    if (SameText(AEngine, QStringLiteral("SQL Server")))
        return !SqlServer.isEmpty() ? SqlServer : Common;
    if (SameText(AEngine, QStringLiteral("SQLite")))
        return !SQLite.isEmpty() ? SQLite : Common;
    return Common;
}

QString TDbMigration::Text() const
{
    return Format(QStringLiteral("%s v%d - %s"), {Module, Version, Description});
}

TDbMigrator::~TDbMigrator()
{
    // Cached keys begin with this object's address. A later migrator could be created at the same
    // address and would otherwise take over their "up to date" marks.
    ForgetMigratorKeys(QString::number(reinterpret_cast<quintptr>(this), 16) + QLatin1Char('|'));
}

TDbMigrator &TDbMigrator::Global()
{
    static TDbMigrator migrator;
    return migrator;
}

// All Add variants end here. Everything is checked before the lists are touched, so a refused step
// leaves the registry unchanged.
void TDbMigrator::AddMigration(TDbMigration AMigration)
{
    const QString module = TStringUtils::Trim(AMigration.Module);
    if (module.isEmpty())
        throw EDbMigration(QStringLiteral("Podaj nazwę modułu kroku migracji."));
    // The character separates the parts of step keys and cache keys.
    if (module.contains(QLatin1Char('|')))
        throw EDbMigration(
            Format(QStringLiteral("Nazwa modułu \"%s\" nie może zawierać znaku \"%s\"."),
                   {module, QStringLiteral("|")}));
    if (AMigration.Version < 1)
        throw EDbMigration(Format(
            QStringLiteral("Moduł %s: numer wersji kroku musi być większy od zera (podano %d)."),
            {module, AMigration.Version}));
    // Compared as a key, so "Log" and "LOG" with the same version collide.
    const QString key = StepKey(module, AMigration.Version);
    for (const TDbMigration &existing : std::as_const(FMigrations)) {
        if (StepKey(existing.Module, existing.Version) == key)
            throw EDbMigration(
                Format(QStringLiteral("Moduł %s: krok w wersji %d jest już zarejestrowany."),
                       {module, AMigration.Version}));
    }
    // Blanks go first, so that a step made only of blank statements fails the test below.
    AMigration.SqlServer = KeptStatements(AMigration.SqlServer);
    AMigration.SQLite = KeptStatements(AMigration.SQLite);
    AMigration.SqlServerCompact = KeptStatements(AMigration.SqlServerCompact);
    AMigration.Common = KeptStatements(AMigration.Common);
    if (!AMigration.Proc && AMigration.SqlServer.isEmpty() && AMigration.SQLite.isEmpty()
        && AMigration.SqlServerCompact.isEmpty() && AMigration.Common.isEmpty())
        throw EDbMigration(Format(QStringLiteral("Moduł %s v%d: krok nie zawiera instrukcji."),
                                  {module, AMigration.Version}));
    AMigration.Module = module;
    FMigrations.append(AMigration);
    // The first step of a module fixes its place in the run order; later steps do not move it.
    if (!FModuleOrder.contains(module.toUpper()))
        FModuleOrder.append(module.toUpper());
}

// Compact connections run the SQL Server list of such a step, because no list of their own is
// given.
void TDbMigrator::Add(const QString &AModule, int AVersion, const QString &ADescription,
                      const TSqlStatements &ASqlServer, const TSqlStatements &ASQLite)
{
    TDbMigration step;
    step.Module = AModule;
    step.Version = AVersion;
    step.Description = ADescription;
    step.SqlServer = ASqlServer;
    step.SQLite = ASQLite;
    AddMigration(step);
}

void TDbMigrator::Add(const QString &AModule, int AVersion, const QString &ADescription,
                      const TSqlStatements &ASqlServer, const TSqlStatements &ASQLite,
                      const TSqlStatements &ASqlServerCompact)
{
    TDbMigration step;
    step.Module = AModule;
    step.Version = AVersion;
    step.Description = ADescription;
    step.SqlServer = ASqlServer;
    step.SQLite = ASQLite;
    step.SqlServerCompact = ASqlServerCompact;
    AddMigration(step);
}

// The same statements go to every engine, so they must be valid on each one in use.
void TDbMigrator::AddCommon(const QString &AModule, int AVersion, const QString &ADescription,
                            const TSqlStatements &AStatements)
{
    TDbMigration step;
    step.Module = AModule;
    step.Version = AVersion;
    step.Description = ADescription;
    step.Common = AStatements;
    AddMigration(step);
}

// The code runs on every engine and has to deal with dialects itself. An empty function is refused
// by AddMigration, as the step then has no content.
void TDbMigrator::AddProc(const QString &AModule, int AVersion, const QString &ADescription,
                          const TDbMigrationProc &AProc)
{
    TDbMigration step;
    step.Module = AModule;
    step.Version = AVersion;
    step.Description = ADescription;
    step.Proc = AProc;
    AddMigration(step);
}

// A deferred module is left out of Migrate and GetPending and runs only through MigrateModule. The
// module need not be registered yet, and repeated calls change nothing.
void TDbMigrator::DeferModule(const QString &AModule)
{
    const QString module = ModuleKey(AModule);
    if (!module.isEmpty() && !FDeferred.contains(module))
        FDeferred.append(module);
}

bool TDbMigrator::IsDeferred(const QString &AModule) const
{
    return FDeferred.contains(ModuleKey(AModule));
}

bool TDbMigrator::HasModule(const QString &AModule) const
{
    return FModuleOrder.contains(ModuleKey(AModule));
}

// Steps registered as A v2, B v1, A v1 come out as A v1, A v2, B v1: modules in order of first
// registration, versions ascending within each.
QList<TDbMigration> TDbMigrator::SortedMigrations() const
{
    QList<TDbMigration> sorted = FMigrations;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [this](const TDbMigration &A, const TDbMigration &B) {
                         const qsizetype a = FModuleOrder.indexOf(A.Module.toUpper());
                         const qsizetype b = FModuleOrder.indexOf(B.Module.toUpper());
                         return a != b ? a < b : A.Version < B.Version;
                     });
    return sorted;
}

// Address, step count and module. Registering one more step changes the count, so marks made
// before it no longer match and the modules are checked again.
QString TDbMigrator::ModuleCacheKey(const QString &AModule) const
{
    return QString::number(reinterpret_cast<quintptr>(this), 16) + QLatin1Char('|')
           + QString::number(Count()) + QLatin1Char('|') + ModuleKey(AModule);
}

// The unique constraint backs up the schema lock: even where no lock is taken, a step cannot be
// recorded twice with the same module text and version.
QString TDbMigrator::VersionTableSql(const TDbConnection &AConnection)
{
    return QStringLiteral("CREATE TABLE wersja_bazy (id ") + SqlIdentityColumn(AConnection, false)
           + QStringLiteral(", modul ") + SqlStringType(AConnection, 50)
           + QStringLiteral(" NOT NULL, wersja ") + SqlIntegerType(AConnection)
           + QStringLiteral(" NOT NULL, opis ") + SqlStringType(AConnection, 200)
           + QStringLiteral(", data_wykonania ") + SqlDateTimeType(AConnection)
           + QStringLiteral(" NOT NULL, wykonal ") + SqlStringType(AConnection, 100)
           + QStringLiteral(", CONSTRAINT uq_wersja_bazy_modul_wersja UNIQUE (modul, wersja))");
}

// Expects wersja_bazy to exist and no transaction to be open. Proc takes precedence over any
// statements. Each failure leaves as an exception, after the rollback and the end of the schema
// change.
void TDbMigrator::RunStep(TDbConnection &AConnection, const TDbMigration &AStep)
{
    const QString engine = SqlEngineName(AConnection);
    const TSqlStatements statements = AStep.StatementsFor(engine);
    if (!AStep.Proc && statements.isEmpty())
        throw EDbMigration(
            Format(QStringLiteral("Brak instrukcji dla typu bazy \"%s\"."), {engine}));
    BeginSchemaChange(AConnection);
    bool applied = false;
    try {
        AConnection.StartTransaction();
        try {
            // The lock must come before the check for a recorded step; in the opposite order, two
            // programs could both find the step missing and both run it.
            LockSchema(AConnection);
            // Another program may have run the step while this one waited for the lock.
            if (!IsStepRecorded(AConnection, AStep)) {
                if (AStep.Proc) {
                    AStep.Proc(AConnection);
                } else {
                    for (const QString &statement : statements)
                        AConnection.Exec(statement);
                }
                // The step's own transaction has depth 1. A depth of 2 means the step started
                // another and did not end it, so the single Commit below would not finish the
                // work.
                if (AConnection.TransactionDepth() > 1)
                    throw EDbMigration(
                        QStringLiteral("Krok migracji pozostawił otwartą transakcję."));
                // Checked before the INSERT, which would otherwise run outside the step's
                // transaction and mark the step as done.
                if (AConnection.TransactionDepth() < 1 || !EngineTransactionOpen(AConnection))
                    throw EDbMigration(QStringLiteral(
                        "Krok migracji sam zakończył swoją transakcję: jego zmiany mogły zostać zapisane bez wpisu w tabeli wersja_bazy. Krok trzeba poprawić, a bazę sprawdzić."));
                // Written in the same transaction as the step's changes, so a rollback removes the
                // record too and the step is tried again at the next run.
                AConnection.Exec(
                    QStringLiteral(
                        "INSERT INTO wersja_bazy (modul, wersja, opis, data_wykonania, wykonal) VALUES (:modul, :wersja, :opis, :data_wykonania, :wykonal)"),
                    {{QStringLiteral("modul"), AStep.Module},
                     {QStringLiteral("wersja"), AStep.Version},
                     {QStringLiteral("opis"), AStep.Description},
                     {QStringLiteral("data_wykonania"), TDateUtils::Now()},
                     {QStringLiteral("wykonal"),
                      TPlatform::UserDomain() + QLatin1Char('\\') + TPlatform::UserName()}});
                applied = true;
            }
            // Also reached when the step was already recorded, since ending the transaction is
            // what releases the lock.
            AConnection.Commit();
        } catch (...) {
            try {
                // Repeats because the step may have left nested transactions open. An error here
                // is only logged, so that the caller sees the original failure.
                while (AConnection.InTransaction())
                    AConnection.Rollback();
            } catch (const std::exception &e) {
                TLogger::Error(TAppGuard::ErrorText(e));
            }
            throw;
        }
    } catch (...) {
        EndSchemaChange(AConnection);
        throw;
    }
    EndSchemaChange(AConnection);
    // Logged only after the commit, and not when another program had already done the step.
    if (applied)
        TLogger::Info(QStringLiteral("Zaktualizowano strukturę bazy danych: ") + AStep.Text());
}

// An empty AModule means all modules that are not deferred. Failed checks and failed steps return
// false with the reason in AError.
bool TDbMigrator::MigrateModules(TDbConnection *AConnection, const QString &AModule,
                                 QString &AError)
{
    AError.clear();
    if (!AConnection || !AConnection->IsConnected()) {
        AError = QStringLiteral("Aktualizacja struktury bazy danych: brak połączenia z bazą.");
        return false;
    }
    // RunStep counts depth from its own transaction and rolls back every open level on failure,
    // which would undo the caller's work as well.
    if (AConnection->InTransaction()) {
        AError = QStringLiteral(
            "Aktualizacja struktury bazy danych nie może być wykonana w otwartej transakcji.");
        return false;
    }
    if (!AModule.isEmpty() && !HasModule(AModule)) {
        AError = Format(
            QStringLiteral(
                "Aktualizacja struktury bazy danych: moduł %s nie ma zarejestrowanych kroków."),
            {AModule});
        return false;
    }
    // The quick way out for repeated calls, without a query. A run over all modules does not take
    // it, but fills the cache for later calls.
    if (!AModule.isEmpty() && IsModuleCached(*AConnection, ModuleCacheKey(AModule)))
        return true;
    try {
        EnsureVersionTable(*AConnection);
    } catch (const std::exception &e) {
        AError = QStringLiteral("Nie można utworzyć tabeli wersji bazy danych: ")
                 + TAppGuard::ErrorText(e);
        TLogger::Error(AError);
        return false;
    }
    const QSet<QString> applied = AppliedSteps(*AConnection);
    const QString moduleKey = ModuleKey(AModule);
    const QList<TDbMigration> steps = SortedMigrations();
    // Stops at the first failure, because later steps may build on it. If v1 is recorded and v2
    // fails, v3 is not tried; the next run starts again at v2.
    for (const TDbMigration &step : steps) {
        if (!AModule.isEmpty() && ModuleKey(step.Module) != moduleKey)
            continue;
        if (AModule.isEmpty() && IsDeferred(step.Module))
            continue;
        if (applied.contains(StepKey(step.Module, step.Version)))
            continue;
        try {
            RunStep(*AConnection, step);
        } catch (const std::exception &e) {
            AError = Format(
                QStringLiteral("Aktualizacja struktury bazy danych przerwana na kroku %s: %s"),
                {step.Text(), TAppGuard::ErrorText(e)});
            TLogger::Error(AError);
            return false;
        }
    }
    // Reached only when no step failed. Deferred modules get no key, since this run skipped them.
    QStringList keys;
    if (!AModule.isEmpty()) {
        keys.append(ModuleCacheKey(AModule));
    } else {
        for (const QString &module : std::as_const(FModuleOrder)) {
            if (!FDeferred.contains(module))
                keys.append(ModuleCacheKey(module));
        }
    }
    AddCachedModules(*AConnection, keys);
    return true;
}

bool TDbMigrator::Migrate(TDbConnection *AConnection, QString &AError)
{
    return MigrateModules(AConnection, QString(), AError);
}

bool TDbMigrator::MigrateModule(TDbConnection *AConnection, const QString &AModule, QString &AError)
{
    const QString module = TStringUtils::Trim(AModule);
    // An empty name would mean every module to MigrateModules, so it is refused here.
    if (module.isEmpty()) {
        AError = QStringLiteral("Aktualizacja struktury bazy danych: podaj nazwę modułu.");
        return false;
    }
    return MigrateModules(AConnection, module, AError);
}

// Gives the highest recorded version, not the number of steps: with 1 and 3 recorded the result is
// 3. MAX yields null when the module has no rows, for which 0 is the default. It may create the
// version table.
int TDbMigrator::CurrentVersion(TDbConnection &AConnection, const QString &AModule)
{
    EnsureVersionTable(AConnection);
    const QVariant value = AConnection.Value(
        QStringLiteral("SELECT MAX(wersja) FROM wersja_bazy WHERE modul = :modul"),
        {{QStringLiteral("modul"), TStringUtils::Trim(AModule)}});
    return TDbValue::ToInt(value, 0);
}

// Lists steps in the order in which Migrate would run them, without running any. It still creates
// wersja_bazy if that is absent.
void TDbMigrator::GetPending(TDbConnection &AConnection, QStringList &AList)
{
    AList.clear();
    EnsureVersionTable(AConnection);
    const QSet<QString> applied = AppliedSteps(AConnection);
    const QList<TDbMigration> steps = SortedMigrations();
    for (const TDbMigration &step : steps) {
        if (!IsDeferred(step.Module) && !applied.contains(StepKey(step.Module, step.Version)))
            AList.append(step.Text());
    }
}

// Only builds the text. The key is requested as 64-bit, and tresc has no declared length, unlike
// the other text columns.
QString LogTableSql(const TDbConnection &AConnection)
{
    return QStringLiteral("CREATE TABLE dziennik (id ") + SqlIdentityColumn(AConnection, true)
           + QStringLiteral(", czas ") + SqlDateTimeType(AConnection)
           + QStringLiteral(" NOT NULL, poziom ") + SqlStringType(AConnection, 20)
           + QStringLiteral(" NOT NULL, program ") + SqlStringType(AConnection, 100)
           + QStringLiteral(", komputer ") + SqlStringType(AConnection, 100)
           + QStringLiteral(", uzytkownik_windows ") + SqlStringType(AConnection, 100)
           + QStringLiteral(", tresc ") + SqlTextType(AConnection) + QLatin1Char(')');
}

void RegisterLogMigrations(TDbMigrator &AMigrator)
{
    // The table test inside the step goes straight to the database, because RunStep has marked a
    // schema change by then. When the table is found, the index is not created either.
    AMigrator.AddProc(QStringLiteral("Log"), 1, QStringLiteral("Tabela logu programu"),
                      [](TDbConnection &AConnection) {
                          // A database that has the table already only gets the step recorded.
                          if (TableExists(AConnection, QStringLiteral("dziennik")))
                              return;
                          AConnection.Exec(LogTableSql(AConnection));
                          AConnection.Exec(
                              QStringLiteral("CREATE INDEX ix_dziennik_czas ON dziennik (czas)"));
                      });
}
