#include "uDbSqliteSession.h"

#include "uDbFileLock.h"
#include "uDbIntegrityCheck.h"
#include "uDbSoundRecord.h"
#include "uDbWriteTurn.h"
#include "uSqlitePolish.h"

#include <framework/uDateUtils.h>
#include <framework/uFormat.h>
#include <framework/uLogger.h>
#include <framework/uStringUtils.h>
#include <platform/uPlatform.h>
#include <platform/uPrivateFile.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <limits>
#include <list>
#include <optional>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString BusyText()
{
    return QStringLiteral(
        "Baza danych jest zajęta przez inny program - spróbuj ponownie za chwilę.");
}

// Raises the engine's last answer as the user reads it: a busy or damaged file in a Polish
// sentence of its own, any other text as the engine gives it, for its caller to put in one.
[[noreturn]] void RaiseSqliteError(sqlite3 *AHandle, const QString &APath)
{
    const QString text = QString::fromUtf8(sqlite3_errmsg(AHandle));
    switch (sqlite3_extended_errcode(AHandle) & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        throw EDbError(BusyText());
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        throw EDbDamagedFile(
            Format(QStringLiteral("Plik bazy danych %s jest uszkodzony (%s)."), {APath, text}),
            text);
    default:
        throw EDbError(text);
    }
}

// What the open of the file the user named AFile answers for AError: a damaged file in the
// sentence that says what to do about it, any other failure of the engine after the name.
std::exception_ptr OpenFailure(const QString &AFile, const std::exception_ptr &AError)
{
    try {
        std::rethrow_exception(AError);
    } catch (const EDbDamagedFile &e) {
        return std::make_exception_ptr(EDbDamagedFile(
            Format(
                QStringLiteral(
                    "Nie można otworzyć bazy danych %s: plik jest uszkodzony albo nie jest bazą danych programu - program go nie zmienia. Odtwórz bazę z kopii zapasowej albo wybierz inne połączenie."),
                {AFile}),
            e.Detail));
    } catch (const EDbError &e) {
        return std::make_exception_ptr(EDbError(
            Format(QStringLiteral("Nie można otworzyć bazy danych %s: %s"), {AFile, e.Message()})));
    } catch (...) {
        return std::current_exception();
    }
}

// Nothing is repaired or rewritten: the file may still be saved by other means. Another
// program that has the file open meanwhile does not record it as sound at its close.
void LogDamage(const QString &APath, const QString &ADetail)
{
    TDbSoundRecord::MarkDamaged(APath);
    TLogger::ErrorFmt(QStringLiteral("Plik bazy danych %s jest uszkodzony: %s"), {APath, ADetail});
}

// SQLite: Qt SQL opens and closes the connection; statements run on the engine's own handle
// of that connection, which keeps the engine's types and prepares each statement once.
class TSqliteSession final : public IDbSession
{
public:
    TSqliteSession(sqlite3 *AHandle, std::unique_ptr<TDbFileLock> AFileLock,
                   std::unique_ptr<TDbSoundRecord> ARecord, const QString &APath,
                   int ABusyTimeoutMs)
        : FPath(APath)
        , FBusyTimeoutMs(ABusyTimeoutMs)
        , FFileLock(std::move(AFileLock))
        , FRecord(std::move(ARecord))
        , FHandle(AHandle)
        , FTurn(APath)
    {}

    ~TSqliteSession() override
    {
        if (FCheck && FCheck->State() == TDbIntegrityCheck::TState::Sound)
            FSound = true;
        // A check still running is stopped before the file's hold goes.
        FCheck.reset();
        // The engine closes its connection at once only when no statement is left.
        for (TCachedStatement &cached : FCache)
            sqlite3_finalize(cached.Statement);
        FCache.clear();
        sqlite3_close_v2(FHandle);
        // The file is recorded only once this connection and its hold on it are gone.
        FFileLock.reset();
        if (FRecord)
            FRecord->Close(FSound && !FDamageMet && !FRefusal);
    }

    TDbResult Execute(const TDbStatement &AStatement) override;
    void ExecuteRows(const TDbStatement &AStatement, const TDbRowVisitor &AVisit) override;
    // Every transaction of the program writes; taking the write lock at once lets a second
    // program wait for it (busy time-out) instead of failing half-way through.
    void Begin() override
    {
        // Its commit needs the file to itself, which the check's reading holds.
        Gate(true);
        TakeTurn();
        try {
            Direct("BEGIN IMMEDIATE");
        } catch (...) {
            FTurn.Release();
            throw;
        }
    }
    void Commit() override
    {
        const TTurnEnd end{*this};
        Direct("COMMIT");
    }
    void Rollback() override
    {
        const TTurnEnd end{*this};
        Direct("ROLLBACK");
    }
    void BeginRead() override
    {
        Gate(false);
        Direct("BEGIN");
        // The read lock is taken here, where a busy answer is tried again as outside a
        // transaction; the reads after it find it held.
        try {
            Direct("SELECT 1 FROM sqlite_schema LIMIT 1");
        } catch (...) {
            if (!sqlite3_get_autocommit(FHandle))
                sqlite3_exec(FHandle, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }
    void EndRead() override
    {
        // A failed statement may have ended the engine's transaction already.
        if (!sqlite3_get_autocommit(FHandle))
            Direct("COMMIT");
    }
    void *SqliteHandle() override { return FHandle; }
    bool FileCheckPending() const override
    {
        return FCheck && FCheck->State() == TDbIntegrityCheck::TState::Running;
    }
    void AwaitFileCheck() override { Gate(true); }
    void BeginFileCheck() override
    {
        if (FCheck)
            FCheck->Begin();
    }

    // The file's pages were found sound before the open returned, by its check or its record.
    void KnownSound() { FSound = true; }

    // Checks the pages of the file the user named AFile on a connection of its own; a
    // deferred check waits for BeginFileCheck or a wait for its answer.
    void CheckInBackground(const QString &AFile, bool ADeferred)
    {
        FSound = false;
        FFile = AFile;
        FCheck = std::make_unique<TDbIntegrityCheck>(FPath, FBusyTimeoutMs, ADeferred);
    }

private:
    struct TCachedStatement
    {
        QString Sql;
        sqlite3_stmt *Statement = nullptr;
    };

    static constexpr std::size_t CacheSize = 32;

    [[noreturn]] void Fail()
    {
        // Damage that a read runs into while the check still runs is the check's to report.
        const int code = sqlite3_extended_errcode(FHandle) & 0xFF;
        if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB || code == SQLITE_IOERR)
            FDamageMet = true;
        if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB)
            TDbSoundRecord::MarkDamaged(FPath);
        if (FCheck && (code == SQLITE_CORRUPT || code == SQLITE_NOTADB))
            Gate(true);
        RaiseSqliteError(FHandle, FPath);
    }

    // The writer's place in line (TDbWriteTurn) before its transaction begins. The wait ends
    // where the engine's wait for another program's lock ends (WhileBusy): at BusyLimitMs, or
    // when the file has not changed for BusyStallMs, as the writer ahead then holds its turn
    // without any commit; the save is then refused as busy. A session that asked for no wait
    // does not queue.
    void TakeTurn()
    {
        if (FBusyTimeoutMs <= 0 || FTurn.IsHeld())
            return;
        const QDeadlineTimer limit(std::max(BusyLimitMs, FBusyTimeoutMs));
        QDeadlineTimer stall(std::max(BusyStallMs, FBusyTimeoutMs));
        std::optional<QByteArray> stamp;
        const bool turn = FTurn.Take([&] {
            if (limit.hasExpired())
                return false;
            const QByteArray now = ChangeStamp();
            if (stamp != now) {
                stamp = now;
                stall.setRemainingTime(std::max(BusyStallMs, FBusyTimeoutMs));
                return true;
            }
            return !stall.hasExpired();
        });
        if (!turn && FTurn.IsHeld()) {
            FTurn.Release();
            throw EDbError(BusyText());
        }
    }

    // Ends the turn once the engine's transaction has ended: a commit that failed leaves it
    // open, and the rollback that follows ends it.
    struct TTurnEnd
    {
        TSqliteSession &Session;
        ~TTurnEnd()
        {
            if (sqlite3_get_autocommit(Session.FHandle))
                Session.FTurn.Release();
        }
    };

    // A statement that writes outside a transaction is a transaction of its own and waits in
    // line as one; the turn ends after the statement has been reset.
    struct TStatementTurn
    {
        TSqliteSession &Session;
        bool Taken = false;
        void TakeFor(sqlite3_stmt *AStatement)
        {
            if (sqlite3_stmt_readonly(AStatement) || !sqlite3_get_autocommit(Session.FHandle)
                || Session.FTurn.IsHeld())
                return;
            Session.TakeTurn();
            Taken = Session.FTurn.IsHeld();
        }
        ~TStatementTurn()
        {
            if (Taken)
                Session.FTurn.Release();
        }
    };

    // Before a statement runs while the check of the file may not have answered: one that
    // writes (AWrites) waits for the answer, a read takes only an answer already there. A
    // damaged file is refused from then on, by every statement, as the open refuses it.
    void Gate(bool AWrites)
    {
        if (FRefusal)
            std::rethrow_exception(FRefusal);
        if (!FCheck)
            return;
        const TDbIntegrityCheck::TState state = AWrites ? FCheck->Wait() : FCheck->State();
        switch (state) {
        case TDbIntegrityCheck::TState::Running:
            return;
        case TDbIntegrityCheck::TState::Sound:
            FCheck.reset();
            FSound = true;
            return;
        case TDbIntegrityCheck::TState::Damaged: {
            const QString detail = FCheck->Detail();
            FCheck.reset();
            // Kept before the log line is written: the log's own row is refused with it.
            FRefusal =
                OpenFailure(FFile, std::make_exception_ptr(EDbDamagedFile(QString(), detail)));
            LogDamage(FPath, detail);
            break;
        }
        case TDbIntegrityCheck::TState::Failed: {
            const int code = FCheck->ErrorCode();
            const QString text =
                code == SQLITE_BUSY || code == SQLITE_LOCKED ? BusyText() : FCheck->Detail();
            FCheck.reset();
            FRefusal = OpenFailure(FFile, std::make_exception_ptr(EDbError(text)));
            break;
        }
        case TDbIntegrityCheck::TState::Cancelled:
            FCheck.reset();
            FRefusal = OpenFailure(FFile, std::make_exception_ptr(EDbError(
                                              QStringLiteral("przerwano sprawdzanie pliku."))));
            break;
        }
        std::rethrow_exception(FRefusal);
    }

    // The engine's busy handler waits FBusyTimeoutMs for another program's lock. Programs that
    // keep committing can win that race again and again, so a busy answer is tried again as
    // long as the file keeps changing, up to BusyLimitMs; a lock held without any commit for
    // BusyStallMs ends the wait. AStep runs the statement from its start.
    template <typename Step> int WhileBusy(Step AStep)
    {
        // A session that asked for no wait gets the engine's first answer.
        if (FBusyTimeoutMs <= 0)
            return AStep();
        const QDeadlineTimer limit(std::max(BusyLimitMs, FBusyTimeoutMs));
        QDeadlineTimer stall(std::max(BusyStallMs, FBusyTimeoutMs));
        // The file is looked at only once a step was busy: the first busy answer came after
        // the engine's own wait, and any commit during it restarts the stall below.
        std::optional<QByteArray> stamp;
        for (;;) {
            const int result = AStep();
            if ((result & 0xFF) != SQLITE_BUSY || limit.hasExpired())
                return result;
            const QByteArray now = ChangeStamp();
            if (!stamp) {
                stamp = now;
                continue;
            }
            if (now != stamp) {
                stamp = now;
                stall.setRemainingTime(std::max(BusyStallMs, FBusyTimeoutMs));
            } else if (stall.hasExpired()) {
                return result;
            }
        }
    }

    // What every commit of any program changes: the file's modification time and size. Read
    // without opening the file: closing any handle of it would drop the engine's own locks of
    // this process on it (they belong to the process, not to the handle).
    QByteArray ChangeStamp() const
    {
        struct stat state = {};
        if (::stat(QFile::encodeName(FPath).constData(), &state) != 0)
            return QByteArray();
        const qint64 values[] = {
            static_cast<qint64>(state.st_mtim.tv_sec), static_cast<qint64>(state.st_mtim.tv_nsec),
            static_cast<qint64>(state.st_size), static_cast<qint64>(state.st_ino)};
        return QByteArray(reinterpret_cast<const char *>(values), sizeof(values));
    }

    void Direct(const char *ASql)
    {
        if (WhileBusy([&] { return sqlite3_exec(FHandle, ASql, nullptr, nullptr, nullptr); })
            != SQLITE_OK)
            Fail();
    }

    // A statement's first step; one outside a transaction starts again after a busy answer.
    int FirstStep(sqlite3_stmt *AStatement)
    {
        if (!sqlite3_get_autocommit(FHandle))
            return sqlite3_step(AStatement);
        return WhileBusy([&] {
            sqlite3_reset(AStatement);
            return sqlite3_step(AStatement);
        });
    }

    sqlite3_stmt *Prepared(const QString &ASql)
    {
        for (auto it = FCache.begin(); it != FCache.end(); ++it) {
            if (it->Sql == ASql) {
                FCache.splice(FCache.begin(), FCache, it);
                return FCache.front().Statement;
            }
        }
        sqlite3_stmt *statement = nullptr;
        const void *tail = nullptr;
        // Preparing reads the schema, which waits for a lock like any read.
        const auto prepare = [&] {
            return sqlite3_prepare16_v2(FHandle, ASql.utf16(), static_cast<int>(ASql.size() * 2),
                                        &statement, &tail);
        };
        if ((sqlite3_get_autocommit(FHandle) ? WhileBusy(prepare) : prepare()) != SQLITE_OK)
            Fail();
        if (!statement)
            throw EDbError(QStringLiteral("Polecenie SQL jest puste."));
        const qsizetype used = (static_cast<const char16_t *>(tail)
                                - reinterpret_cast<const char16_t *>(ASql.utf16()));
        const QString rest = ASql.mid(used).trimmed();
        if (!rest.isEmpty() && rest != QLatin1String(";")) {
            sqlite3_finalize(statement);
            throw EDbError(
                QStringLiteral("Polecenie dla bazy SQLite może zawierać tylko jedną instrukcję."));
        }
        FCache.push_front({ASql, statement});
        if (FCache.size() > CacheSize) {
            sqlite3_finalize(FCache.back().Statement);
            FCache.pop_back();
        }
        return statement;
    }

    void Bind(sqlite3_stmt *AStatement, int AIndex, const QVariant &AValue)
    {
        int result = SQLITE_OK;
        if (AValue.isNull()) {
            result = sqlite3_bind_null(AStatement, AIndex);
        } else {
            switch (AValue.typeId()) {
            case QMetaType::Bool:
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong:
            case QMetaType::ULongLong:
            case QMetaType::Long:
            case QMetaType::ULong:
                result = sqlite3_bind_int64(AStatement, AIndex, AValue.toLongLong());
                break;
            case QMetaType::Double:
            case QMetaType::Float:
                result = sqlite3_bind_double(AStatement, AIndex, AValue.toDouble());
                break;
            case QMetaType::QByteArray: {
                const QByteArray bytes = AValue.toByteArray();
                result = sqlite3_bind_blob(AStatement, AIndex, bytes.constData(),
                                           static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
                break;
            }
            default: {
                // SQLite keeps dates as text in one form, so that text order is date order.
                QString text;
                if (AValue.typeId() == QMetaType::QDateTime)
                    text = TDateUtils::ToStorageText(AValue.toDateTime());
                else if (AValue.typeId() == QMetaType::QDate)
                    text = TDateUtils::ToStorageText(AValue.toDate());
                else
                    text = AValue.toString();
                result = sqlite3_bind_text16(AStatement, AIndex, text.utf16(),
                                             static_cast<int>(text.size() * 2), SQLITE_TRANSIENT);
                break;
            }
            }
        }
        if (result != SQLITE_OK)
            Fail();
    }

    // The prepared statement with the values bound; the guard resets it in every case, since
    // a statement left stepping keeps the file's lock.
    struct TReset
    {
        sqlite3_stmt *Statement = nullptr;
        ~TReset()
        {
            sqlite3_reset(Statement);
            sqlite3_clear_bindings(Statement);
        }
    };

    sqlite3_stmt *Started(const TDbStatement &AStatement)
    {
        sqlite3_stmt *statement = Prepared(AStatement.PositionalSql);
        const int parameters = sqlite3_bind_parameter_count(statement);
        if (parameters != AStatement.Values.size())
            throw EDbError(
                QStringLiteral("Liczba parametrów polecenia nie zgadza się z liczbą wartości."));
        for (int i = 0; i < parameters; ++i) {
            try {
                Bind(statement, i + 1, AStatement.Values.at(i));
            } catch (...) {
                sqlite3_clear_bindings(statement);
                throw;
            }
        }
        return statement;
    }

public:
    static QVariant ColumnValue(sqlite3_stmt *AStatement, int AColumn)
    {
        switch (sqlite3_column_type(AStatement, AColumn)) {
        case SQLITE_INTEGER:
            return QVariant(static_cast<qlonglong>(sqlite3_column_int64(AStatement, AColumn)));
        case SQLITE_FLOAT:
            return QVariant(sqlite3_column_double(AStatement, AColumn));
        case SQLITE_BLOB:
            return QVariant(
                QByteArray(static_cast<const char *>(sqlite3_column_blob(AStatement, AColumn)),
                           sqlite3_column_bytes(AStatement, AColumn)));
        case SQLITE_NULL:
            return QVariant();
        default:
            // The engine keeps text as UTF-8; asking it for UTF-16 makes it convert into a
            // buffer of its own for every value, slower than Qt's decoder does it.
            return QVariant(QString::fromUtf8(
                reinterpret_cast<const char *>(sqlite3_column_text(AStatement, AColumn)),
                sqlite3_column_bytes(AStatement, AColumn)));
        }
    }

private:
    static constexpr int BusyLimitMs = 60000;
    static constexpr int BusyStallMs = 10000;

    QString FPath;
    int FBusyTimeoutMs = 0;
    // Released after the engine's connection is closed, in the destructor's body.
    std::unique_ptr<TDbFileLock> FFileLock;
    // The file's record of a sound, cleanly closed state, written at the close when this
    // session knew the file sound (FSound) and met no damage.
    std::unique_ptr<TDbSoundRecord> FRecord;
    bool FSound = false;
    bool FDamageMet = false;
    sqlite3 *FHandle = nullptr;
    std::list<TCachedStatement> FCache;
    // The file as the user named it, for the refusal.
    QString FFile;
    std::unique_ptr<TDbIntegrityCheck> FCheck;
    std::exception_ptr FRefusal;
    TDbWriteTurn FTurn;
};

// A row read where the engine keeps it: the usual stored types convert straight from the
// engine's values, anything else through the generic value, so both reads agree.
class TSqliteRow final : public IDbRow
{
public:
    explicit TSqliteRow(sqlite3_stmt *AStatement)
        : FStatement(AStatement)
        , FColumns(sqlite3_column_count(AStatement))
    {}

    int ColumnCount() const override { return FColumns; }

    QString ColumnName(int AColumn) const override
    {
        if (AColumn < 0 || AColumn >= FColumns)
            return QString();
        return QString(static_cast<const QChar *>(sqlite3_column_name16(FStatement, AColumn)));
    }

    QVariant Value(int AColumn) const override
    {
        if (AColumn < 0 || AColumn >= FColumns)
            return QVariant();
        return TSqliteSession::ColumnValue(FStatement, AColumn);
    }

    bool IsNull(int AColumn) const override { return Type(AColumn) == SQLITE_NULL; }

    QString ToString(int AColumn) const override
    {
        switch (Type(AColumn)) {
        case SQLITE_NULL:
            return QString();
        case SQLITE_TEXT:
            return QString::fromUtf8(Utf8(AColumn), sqlite3_column_bytes(FStatement, AColumn));
        default:
            return IDbRow::ToString(AColumn);
        }
    }

    int ToInt(int AColumn, int ADefault) const override
    {
        if (Type(AColumn) == SQLITE_INTEGER) {
            const sqlite3_int64 value = sqlite3_column_int64(FStatement, AColumn);
            if (value >= std::numeric_limits<int>::min()
                && value <= std::numeric_limits<int>::max())
                return static_cast<int>(value);
        }
        return IDbRow::ToInt(AColumn, ADefault);
    }

    QDate ToDate(int AColumn) const override
    {
        switch (Type(AColumn)) {
        case SQLITE_NULL:
            return QDate();
        case SQLITE_TEXT:
            return TDateUtils::DateFromStorageUtf8(Utf8(AColumn),
                                                   sqlite3_column_bytes(FStatement, AColumn));
        default:
            return IDbRow::ToDate(AColumn);
        }
    }

    TMoney ToMoney(int AColumn) const override
    {
        // SQLite keeps DECIMAL(18,2) as a floating-point number, a whole amount as an integer.
        switch (Type(AColumn)) {
        case SQLITE_FLOAT:
            return TMoney::FromDouble(sqlite3_column_double(FStatement, AColumn)).RoundedToGrosze();
        case SQLITE_INTEGER:
            return TMoney::FromZlote(sqlite3_column_int64(FStatement, AColumn));
        default:
            return IDbRow::ToMoney(AColumn);
        }
    }

private:
    int Type(int AColumn) const
    {
        if (AColumn < 0 || AColumn >= FColumns)
            return SQLITE_NULL;
        return sqlite3_column_type(FStatement, AColumn);
    }

    const char *Utf8(int AColumn) const
    {
        return reinterpret_cast<const char *>(sqlite3_column_text(FStatement, AColumn));
    }

    sqlite3_stmt *FStatement = nullptr;
    int FColumns = 0;
};

void TSqliteSession::ExecuteRows(const TDbStatement &AStatement, const TDbRowVisitor &AVisit)
{
    TStatementTurn turn{*this};
    const TReset reset{Started(AStatement)};
    Gate(!sqlite3_stmt_readonly(reset.Statement));
    turn.TakeFor(reset.Statement);
    const TSqliteRow row(reset.Statement);
    for (bool first = true;; first = false) {
        const int step = first ? FirstStep(reset.Statement) : sqlite3_step(reset.Statement);
        if (step == SQLITE_DONE)
            return;
        if (step != SQLITE_ROW)
            Fail();
        AVisit(row);
    }
}

TDbResult TSqliteSession::Execute(const TDbStatement &AStatement)
{
    TStatementTurn turn{*this};
    const TReset reset{Started(AStatement)};
    sqlite3_stmt *statement = reset.Statement;
    Gate(!sqlite3_stmt_readonly(statement));
    turn.TakeFor(statement);
    const sqlite3_int64 changesBefore = sqlite3_total_changes64(FHandle);
    const int columns = sqlite3_column_count(statement);
    TDbResult result;
    TDbResultSet set;
    if (columns > 0) {
        set.Columns.reserve(columns);
        for (int i = 0; i < columns; ++i)
            set.Columns.append(
                QString(static_cast<const QChar *>(sqlite3_column_name16(statement, i))));
    }
    for (bool first = true;; first = false) {
        const int step = first ? FirstStep(statement) : sqlite3_step(statement);
        if (step == SQLITE_DONE)
            break;
        if (step != SQLITE_ROW)
            Fail();
        QVariantList row;
        row.reserve(columns);
        for (int i = 0; i < columns; ++i)
            row.append(ColumnValue(statement, i));
        set.Rows.append(std::move(row));
    }
    if (columns > 0) {
        result.Sets.append(std::move(set));
    } else {
        // The engine's own count belongs to the last data change; a statement that changed
        // nothing (a schema change among them) changed no row.
        result.RowsAffected =
            sqlite3_total_changes64(FHandle) != changesBefore ? sqlite3_changes64(FHandle) : 0;
    }
    return result;
}

// The file exists when the engine opens it: one that has gone meanwhile is not made again
// with the engine's rights.
QString SqliteUri(const QString &APath)
{
    return QUrl::fromLocalFile(APath).toString(QUrl::FullyEncoded) + QStringLiteral("?mode=rw");
}

// The file a connection made for a new database, removed again while still empty when the
// connection fails: the next connect would refuse it as an empty file.
struct TNewDatabaseFile
{
    QString Path;
    ~TNewDatabaseFile()
    {
        if (!Path.isEmpty() && QFileInfo(Path).size() == 0)
            QFile::remove(Path);
    }
};

} // namespace

std::unique_ptr<IDbSession> OpenSqlite(const TDbSessionRequest &ARequest)
{
    if (TStringUtils::Trim(ARequest.DatabaseFile).isEmpty())
        throw EDbError(QStringLiteral("Podaj plik bazy danych SQLite."));
    const QString path = QFileInfo(ARequest.DatabaseFile).absoluteFilePath();
    const bool exists = QFileInfo::exists(path);
    if (!exists && !ARequest.CreateDatabase)
        throw EDbError(Format(QStringLiteral("Nie znaleziono pliku bazy danych %s."),
                              {ARequest.DatabaseFile}));
    if (!exists && !QDir().mkpath(QFileInfo(path).path()))
        throw EDbError(Format(QStringLiteral("Nie można utworzyć katalogu \"%s\"."),
                              {QFileInfo(path).path()}));
    // The engine would make a new file readable by every account (its own default through the
    // umask), and its journal takes the file's rights. The program makes the file itself,
    // private to its owner or the group of a shared folder, and the engine builds the
    // database in it as in an empty file. One that another program made meanwhile is its.
    TNewDatabaseFile created;
    if (!exists) {
        const int handle = TPrivateFile::Create(path, O_RDWR);
        if (handle >= 0) {
            ::close(handle);
            created.Path = path;
        } else if (errno != EEXIST) {
            throw EDbError(Format(QStringLiteral("Nie można utworzyć pliku bazy danych %s: %s"),
                                  {ARequest.DatabaseFile, TPlatform::SystemErrorText(errno)}));
        }
    }
    // The hold on the file comes before the engine opens it, so a restore can never put
    // another file in place between the two.
    std::unique_ptr<TDbFileLock> fileLock = TDbFileLock::Shared(path, ARequest.BusyTimeoutMs);
    // The engine takes an empty file for an empty database and would build a new one in it:
    // data that was lost would be replaced without a word by a database with a new Admin.
    const bool empty = QFileInfo(path).size() == 0;
    if (empty && !ARequest.CreateDatabase)
        throw EDbError(Format(
            QStringLiteral(
                "Plik bazy danych %s jest pusty - program nie tworzy w nim nowej bazy. Odtwórz bazę z kopii zapasowej albo wybierz inne połączenie."),
            {ARequest.DatabaseFile}));
    // Taken before the engine opens the file: opening may already roll back a journal left
    // by another program. A new database is never recorded: nothing checked it.
    auto record = std::make_unique<TDbSoundRecord>(path);
    const bool knownSound = !empty && record->KnownSound();

    // Opened through the engine itself, which the program links: Qt's driver of it is a plugin
    // to look for and load at every start, only to hand this connection over. The flags are
    // the ones that driver opened with; a session is used by one thread at a time, so the
    // connection needs no lock of the engine's own.
    sqlite3 *handle = nullptr;
    const int opened = sqlite3_open_v2(SqliteUri(path).toUtf8().constData(), &handle,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI
                                           | SQLITE_OPEN_PRIVATECACHE | SQLITE_OPEN_NOMUTEX,
                                       nullptr);
    if (opened != SQLITE_OK || !handle) {
        QString error = handle ? QString::fromUtf8(sqlite3_errmsg(handle)).trimmed() : QString();
        if (error.isEmpty())
            error = QString::fromUtf8(sqlite3_errstr(opened));
        sqlite3_close_v2(handle);
        if (!QFileInfo::exists(path))
            throw EDbError(Format(QStringLiteral("Nie znaleziono pliku bazy danych %s."),
                                  {ARequest.DatabaseFile}));
        throw EDbError(Format(QStringLiteral("Nie można otworzyć bazy danych %s: %s"),
                              {ARequest.DatabaseFile, error}));
    }
    sqlite3_busy_timeout(handle, ARequest.BusyTimeoutMs);
    sqlite3_extended_result_codes(handle, 1);
    std::unique_ptr<TSqliteSession> session;
    try {
        session = std::make_unique<TSqliteSession>(handle, std::move(fileLock), std::move(record),
                                                   path, ARequest.BusyTimeoutMs);
    } catch (...) {
        sqlite3_close_v2(handle);
        throw;
    }
    TSqlitePolish::RegisterCollations(handle);
    TSqlitePolish::RegisterFunctions(handle);
    const auto run = [&session](const QString &ASql) {
        TDbStatement statement;
        statement.Sql = ASql;
        statement.PositionalSql = ASql;
        return session->Execute(statement);
    };
    try {
        run(QStringLiteral("PRAGMA foreign_keys = ON"));
        // A transaction begins with the write lock and waits for it there. Pages it writes out
        // before its commit would take the exclusive lock in the middle of it: every other
        // program's reads would be refused from then on, and the transaction itself would
        // wait for their locks at each such write. Kept in memory, they take that lock only
        // at the commit, which waits and is tried again like the begin.
        run(QStringLiteral("PRAGMA cache_spill = OFF"));
        if (!ARequest.LockingMode.isEmpty())
            run(QStringLiteral("PRAGMA locking_mode = %1").arg(ARequest.LockingMode));
        // Opening does not read the file; a file that is no database shows here, and one
        // damaged past its first page in the check, not in the middle of later work.
        run(QStringLiteral("SELECT COUNT(*) FROM sqlite_master"));
        // A new database is written out at once: left as an empty file it would be refused by
        // the next connection.
        if (empty)
            run(QStringLiteral("PRAGMA user_version = 0"));
        if (knownSound) {
            TDbIntegrityCheck::CountSkip();
            session->KnownSound();
        } else if (!empty && !ARequest.CheckInBackground) {
            TDbIntegrityCheck::CountRun();
            const TDbResult check = run(QStringLiteral("PRAGMA quick_check"));
            QStringList problems;
            if (!check.Sets.isEmpty())
                for (const QVariantList &row : check.Sets.first().Rows)
                    problems << row.value(0).toString();
            if (problems != QStringList({QStringLiteral("ok")}))
                throw EDbDamagedFile(QString(), problems.join(QStringLiteral("; ")));
            session->KnownSound();
        }
    } catch (const EDbDamagedFile &e) {
        LogDamage(path, e.Detail);
        std::rethrow_exception(OpenFailure(ARequest.DatabaseFile, std::current_exception()));
    } catch (const EDbError &) {
        std::rethrow_exception(OpenFailure(ARequest.DatabaseFile, std::current_exception()));
    }
    if (!empty && !knownSound && ARequest.CheckInBackground)
        session->CheckInBackground(ARequest.DatabaseFile, ARequest.DeferCheck);
    created.Path.clear();
    return session;
}
