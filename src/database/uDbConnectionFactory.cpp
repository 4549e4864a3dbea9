#include "uDbConnectionFactory.h"

#include "uDbFileLock.h"
#include "uDbIntegrityCheck.h"
#include "uDbOptions.h"
#include "uDbProviders.h"
#include "uSqlitePolish.h"

#include <framework/uDateUtils.h>
#include <framework/uFormat.h>
#include <framework/uLogger.h>
#include <framework/uStringUtils.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>
#include <QUrl>

#include <atomic>
#include <exception>
#include <limits>
#include <list>
#include <mutex>
#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>
#include <sqlucode.h>
#include <sys/stat.h>

namespace {

std::mutex &OpenerLock()
{
    static std::mutex lock;
    return lock;
}

TDbSessionOpener &OpenerForTests()
{
    static TDbSessionOpener opener;
    return opener;
}

QString NewConnectionName()
{
    static std::atomic<quint64> counter{0};
    return QStringLiteral("kolvarina-db-%1").arg(++counter);
}

// The engine's text of an error; the password is blanked should a driver ever quote it.
QString ErrorText(const QSqlError &AError, const QString &APassword)
{
    QString text = AError.databaseText().trimmed();
    if (text.isEmpty())
        text = AError.driverText().trimmed();
    if (text.isEmpty())
        text = AError.text().trimmed();
    return TDbConnectionFactory::MaskPassword(text, APassword);
}

const QString DefaultOdbcDriver = QStringLiteral("FreeTDS");

struct TOdbcDriverState
{
    std::mutex Lock;
    QString NameForTests;
    // Reading the driver manager's list costs a file read; the answer is kept per name.
    QString CheckedName;
    bool Installed = false;
    int Reads = 0;
};

TOdbcDriverState &OdbcDriverState()
{
    static TOdbcDriverState state;
    return state;
}

bool DriverManagerLists(const QString &AName)
{
    SQLHENV environment = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment)))
        return false;
    SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3),
                  0);
    bool found = false;
    SQLCHAR description[512];
    SQLCHAR attributes[2048];
    SQLSMALLINT descriptionLength = 0;
    SQLSMALLINT attributesLength = 0;
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    while (!found
           && SQL_SUCCEEDED(SQLDrivers(environment, direction, description, sizeof(description),
                                       &descriptionLength, attributes, sizeof(attributes),
                                       &attributesLength))) {
        found = QString::fromUtf8(reinterpret_cast<const char *>(description))
                    .compare(AName, Qt::CaseInsensitive)
                == 0;
        direction = SQL_FETCH_NEXT;
    }
    SQLFreeHandle(SQL_HANDLE_ENV, environment);
    return found;
}

bool ContainsWholeWord(const QString &AText, qsizetype AAt, qsizetype ALength)
{
    const auto isWordChar = [&AText](qsizetype AIndex) {
        return AIndex >= 0 && AIndex < AText.size() && AText.at(AIndex).isLetterOrNumber();
    };
    const bool startsWord = isWordChar(AAt);
    const bool endsWord = isWordChar(AAt + ALength - 1);
    return !(startsWord && isWordChar(AAt - 1)) && !(endsWord && isWordChar(AAt + ALength));
}

// SQL Server through the ODBC driver of Qt SQL.
class TOdbcSession final : public IDbSession
{
public:
    TOdbcSession(const QString &AName, const QString &APassword, int AQueryTimeoutSeconds)
        : FName(AName)
        , FPassword(APassword)
        , FQueryTimeoutSeconds(AQueryTimeoutSeconds)
    {}

    ~TOdbcSession() override
    {
        {
            QSqlDatabase database = QSqlDatabase::database(FName, false);
            database.close();
        }
        QSqlDatabase::removeDatabase(FName);
    }

    TDbResult Execute(const TDbStatement &AStatement) override;
    void ExecuteRows(const TDbStatement &AStatement, const TDbRowVisitor &AVisit) override;

    void Begin() override
    {
        QSqlDatabase database = Database();
        if (!database.transaction())
            throw EDbError(ErrorText(database.lastError(), FPassword));
    }

    void Commit() override
    {
        QSqlDatabase database = Database();
        if (!database.commit())
            throw EDbError(ErrorText(database.lastError(), FPassword));
    }

    void Rollback() override
    {
        QSqlDatabase database = Database();
        if (!database.rollback())
            throw EDbError(ErrorText(database.lastError(), FPassword));
    }

private:
    QSqlDatabase Database() const { return QSqlDatabase::database(FName, false); }
    QSqlQuery Executed(const TDbStatement &AStatement) const;
    // Reads the results after the current one, so that an error of a later statement of a
    // batch is not lost.
    void CheckNextResults(QSqlQuery &AQuery) const;

    void SetQueryTimeout(QSqlQuery &AQuery) const
    {
        if (FQueryTimeoutSeconds <= 0)
            return;
        const SQLHANDLE statement = StatementHandle(AQuery);
        // A statement that could run without its limit is not run at all.
        if (!statement
            || !SQL_SUCCEEDED(SQLSetStmtAttr(
                statement, SQL_ATTR_QUERY_TIMEOUT,
                reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(FQueryTimeoutSeconds)), 0)))
            throw EDbError(QStringLiteral(
                "Nie można ustawić limitu czasu polecenia dla połączenia z serwerem SQL Server."));
    }

    // Qt hands the statement handle over as a SQLHANDLE, a void pointer to the driver's own.
    static SQLHANDLE StatementHandle(const QSqlQuery &AQuery)
    {
        const QVariant handle = AQuery.result()->handle();
        if (!handle.isValid() || handle.metaType() != QMetaType::fromType<SQLHANDLE>())
            return nullptr;
        return *static_cast<const SQLHANDLE *>(handle.constData());
    }

    static QList<bool> TextColumns(const QSqlRecord &ARecord)
    {
        QList<bool> text;
        for (int i = 0; i < ARecord.count(); ++i)
            text.append(ARecord.field(i).metaType().id() == QMetaType::QString);
        return text;
    }
    QVariantList ReadRow(const QSqlQuery &AQuery, SQLHANDLE AStatement,
                         const QList<bool> &AText) const;
    QVariant ReadText(SQLHANDLE AStatement, int AColumn) const;

    static QVariant BindValue(const QVariant &AValue)
    {
        if (!AValue.isValid())
            return QVariant(QMetaType::fromType<QString>());
        if (AValue.typeId() == QMetaType::Bool)
            return QVariant(AValue.toBool() ? 1 : 0);
        // Qt's ODBC driver binds a moment without its fraction of a second, since the FreeTDS
        // driver cannot tell it the precision of the server's date-time types; the text of the
        // moment converts to every date-time type of the server in any language setting.
        if (AValue.typeId() == QMetaType::QDateTime && !AValue.isNull())
            return QVariant(
                AValue.toDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
        return AValue;
    }

    QString FName;
    QString FPassword;
    int FQueryTimeoutSeconds = 0;
};

// Texts are read here rather than by Qt: with FreeTDS, Qt reads them as UTF-8 into a buffer of
// the column's size in characters, and when a text does not fit (a Polish text longer than half
// its column, any long one) the driver cannot tell the converted length and Qt gives an empty
// text. As UTF-16 the driver knows every length. Other values are Qt's; Qt reads the columns of
// a row in order and finds a text column read here already at its end.
QVariantList TOdbcSession::ReadRow(const QSqlQuery &AQuery, SQLHANDLE AStatement,
                                   const QList<bool> &AText) const
{
    QVariantList row;
    row.reserve(AText.size());
    for (int i = 0; i < AText.size(); ++i)
        row.append(AText.at(i) && AStatement ? ReadText(AStatement, i) : AQuery.value(i));
    return row;
}

QVariant TOdbcSession::ReadText(SQLHANDLE AStatement, int AColumn) const
{
    constexpr SQLLEN ChunkChars = 4096;
    SQLWCHAR buffer[ChunkChars + 1];
    QString text;
    for (;;) {
        SQLLEN length = 0;
        const SQLRETURN code = SQLGetData(AStatement, static_cast<SQLUSMALLINT>(AColumn + 1),
                                          SQL_C_WCHAR, buffer, sizeof(buffer), &length);
        if (code == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(code)) {
            SQLWCHAR message[1024];
            SQLWCHAR state[6];
            SQLINTEGER native = 0;
            SQLSMALLINT size = 0;
            QString error = QStringLiteral("Nie można odczytać tekstu z wyniku zapytania.");
            if (SQL_SUCCEEDED(SQLGetDiagRecW(SQL_HANDLE_STMT, AStatement, 1, state, &native,
                                             message, 1024, &size)))
                error = QString::fromUtf16(reinterpret_cast<const char16_t *>(message),
                                           qMin<qsizetype>(size, 1023));
            throw EDbError(TDbConnectionFactory::MaskPassword(error, FPassword));
        }
        if (length == SQL_NULL_DATA)
            return QVariant(QMetaType::fromType<QString>());
        // A part that filled the buffer: more follows, and the count may be unknown.
        const bool part =
            code == SQL_SUCCESS_WITH_INFO
            && (length == SQL_NO_TOTAL || length >= static_cast<SQLLEN>(sizeof(buffer)));
        const qsizetype chars =
            part ? ChunkChars : static_cast<qsizetype>(length / sizeof(SQLWCHAR));
        text += QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer), chars);
        if (!part)
            break;
    }
    return text;
}

QSqlQuery TOdbcSession::Executed(const TDbStatement &AStatement) const
{
    QSqlQuery query(Database());
    query.setForwardOnly(true);
    // Decimals arrive as their exact text instead of a rounded double.
    query.setNumericalPrecisionPolicy(QSql::HighPrecision);
    if (!query.prepare(AStatement.PositionalSql))
        throw EDbError(ErrorText(query.lastError(), FPassword));
    SetQueryTimeout(query);
    for (qsizetype i = 0; i < AStatement.Values.size(); ++i)
        query.bindValue(static_cast<int>(i), BindValue(AStatement.Values.at(i)));
    if (!query.exec())
        throw EDbError(ErrorText(query.lastError(), FPassword));
    return query;
}

// The current row of the driver, read whole as each row arrives: the driver gives each value
// once, and texts are read apart from Qt.
class TOdbcRow final : public IDbRow
{
public:
    int ColumnCount() const override { return static_cast<int>(FValues.size()); }
    QString ColumnName(int AColumn) const override { return FNames.value(AColumn); }
    QVariant Value(int AColumn) const override
    {
        return AColumn >= 0 && AColumn < FValues.size() ? FValues.at(AColumn) : QVariant();
    }

    QStringList FNames;
    QVariantList FValues;
};

void TOdbcSession::CheckNextResults(QSqlQuery &AQuery) const
{
    while (AQuery.nextResult()) {
        if (AQuery.isSelect()) {
            while (AQuery.next()) {
            }
        }
        if (AQuery.lastError().isValid())
            throw EDbError(ErrorText(AQuery.lastError(), FPassword));
    }
    if (AQuery.lastError().isValid())
        throw EDbError(ErrorText(AQuery.lastError(), FPassword));
}

void TOdbcSession::ExecuteRows(const TDbStatement &AStatement, const TDbRowVisitor &AVisit)
{
    QSqlQuery query = Executed(AStatement);
    // The first result that has rows is the one read; the driver holds one row at a time.
    for (;;) {
        if (query.isSelect()) {
            const QList<bool> text = TextColumns(query.record());
            const SQLHANDLE statement = StatementHandle(query);
            TOdbcRow row;
            const QSqlRecord record = query.record();
            for (int i = 0; i < record.count(); ++i)
                row.FNames.append(record.fieldName(i));
            while (query.next()) {
                row.FValues = ReadRow(query, statement, text);
                AVisit(row);
            }
            if (query.lastError().isValid())
                throw EDbError(ErrorText(query.lastError(), FPassword));
            CheckNextResults(query);
            return;
        }
        if (!query.nextResult()) {
            if (query.lastError().isValid())
                throw EDbError(ErrorText(query.lastError(), FPassword));
            return;
        }
    }
}

TDbResult TOdbcSession::Execute(const TDbStatement &AStatement)
{
    QSqlQuery query = Executed(AStatement);
    TDbResult result;
    // A batch may answer with several results, and an error of a later statement shows only
    // when its result is read: every result is read before the statement counts as done.
    for (;;) {
        if (query.isSelect()) {
            TDbResultSet set;
            const QSqlRecord record = query.record();
            const int columns = record.count();
            for (int i = 0; i < columns; ++i)
                set.Columns.append(record.fieldName(i));
            const QList<bool> text = TextColumns(record);
            const SQLHANDLE statement = StatementHandle(query);
            while (query.next())
                set.Rows.append(ReadRow(query, statement, text));
            if (query.lastError().isValid())
                throw EDbError(ErrorText(query.lastError(), FPassword));
            result.Sets.append(std::move(set));
        } else {
            const int affected = query.numRowsAffected();
            if (affected >= 0 || result.RowsAffected < 0)
                result.RowsAffected = affected;
        }
        if (!query.nextResult()) {
            if (query.lastError().isValid())
                throw EDbError(ErrorText(query.lastError(), FPassword));
            break;
        }
    }
    return result;
}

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

// Nothing is repaired or rewritten: the file may still be saved by other means.
void LogDamage(const QString &APath, const QString &ADetail)
{
    TLogger::ErrorFmt(QStringLiteral("Plik bazy danych %s jest uszkodzony: %s"), {APath, ADetail});
}

// SQLite: Qt SQL opens and closes the connection; statements run on the engine's own handle
// of that connection, which keeps the engine's types and prepares each statement once.
class TSqliteSession final : public IDbSession
{
public:
    TSqliteSession(const QString &AName, std::unique_ptr<TDbFileLock> AFileLock,
                   const QString &APath, int ABusyTimeoutMs)
        : FName(AName)
        , FPath(APath)
        , FBusyTimeoutMs(ABusyTimeoutMs)
        , FFileLock(std::move(AFileLock))
    {
        const QVariant handle = QSqlDatabase::database(FName, false).driver()->handle();
        if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
            FHandle = *static_cast<sqlite3 *const *>(handle.constData());
        if (!FHandle)
            throw EDbError(QStringLiteral("Sterownik bazy SQLite nie udostępnia połączenia."));
    }

    ~TSqliteSession() override
    {
        // A check still running is stopped before the file's hold goes.
        FCheck.reset();
        // The driver closes the engine's connection only when no statement is left.
        for (TCachedStatement &cached : FCache)
            sqlite3_finalize(cached.Statement);
        FCache.clear();
        {
            QSqlDatabase database = QSqlDatabase::database(FName, false);
            database.close();
        }
        QSqlDatabase::removeDatabase(FName);
    }

    TDbResult Execute(const TDbStatement &AStatement) override;
    void ExecuteRows(const TDbStatement &AStatement, const TDbRowVisitor &AVisit) override;
    // Every transaction of the program writes; taking the write lock at once lets a second
    // program wait for it (busy time-out) instead of failing half-way through.
    void Begin() override
    {
        // Its commit needs the file to itself, which the check's reading holds.
        Gate(true);
        Direct("BEGIN IMMEDIATE");
    }
    void Commit() override { Direct("COMMIT"); }
    void Rollback() override { Direct("ROLLBACK"); }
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

    // Checks the pages of the file the user named AFile on a connection of its own; a
    // deferred check waits for BeginFileCheck or a wait for its answer.
    void CheckInBackground(const QString &AFile, bool ADeferred)
    {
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
        if (FCheck && (code == SQLITE_CORRUPT || code == SQLITE_NOTADB))
            Gate(true);
        RaiseSqliteError(FHandle, FPath);
    }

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
        QByteArray stamp = ChangeStamp();
        for (;;) {
            const int result = AStep();
            if ((result & 0xFF) != SQLITE_BUSY || limit.hasExpired())
                return result;
            const QByteArray now = ChangeStamp();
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

    QString FName;
    QString FPath;
    int FBusyTimeoutMs = 0;
    // Released after the engine's connection is closed, in the destructor's body.
    std::unique_ptr<TDbFileLock> FFileLock;
    sqlite3 *FHandle = nullptr;
    std::list<TCachedStatement> FCache;
    // The file as the user named it, for the refusal.
    QString FFile;
    std::unique_ptr<TDbIntegrityCheck> FCheck;
    std::exception_ptr FRefusal;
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
    const TReset reset{Started(AStatement)};
    Gate(!sqlite3_stmt_readonly(reset.Statement));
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
    const TReset reset{Started(AStatement)};
    sqlite3_stmt *statement = reset.Statement;
    Gate(!sqlite3_stmt_readonly(statement));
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

QString SqliteUri(const QString &APath, bool ACreate)
{
    QString uri = QUrl::fromLocalFile(APath).toString(QUrl::FullyEncoded);
    uri += ACreate ? QStringLiteral("?mode=rwc") : QStringLiteral("?mode=rw");
    return uri;
}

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
    // The hold on the file comes before the engine opens it, so a restore can never put
    // another file in place between the two; a file about to be created is held once it is.
    std::unique_ptr<TDbFileLock> fileLock;
    if (exists)
        fileLock = TDbFileLock::Shared(path, ARequest.BusyTimeoutMs);
    // The engine takes an empty file for an empty database and would build a new one in it:
    // data that was lost would be replaced without a word by a database with a new Admin.
    const bool empty = exists && QFileInfo(path).size() == 0;
    if (empty && !ARequest.CreateDatabase)
        throw EDbError(Format(
            QStringLiteral(
                "Plik bazy danych %s jest pusty - program nie tworzy w nim nowej bazy. Odtwórz bazę z kopii zapasowej albo wybierz inne połączenie."),
            {ARequest.DatabaseFile}));

    const QString name = NewConnectionName();
    QString error;
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        database.setDatabaseName(SqliteUri(path, !exists && ARequest.CreateDatabase));
        database.setConnectOptions(
            QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(ARequest.BusyTimeoutMs));
        if (!database.open())
            error = ErrorText(database.lastError(), QString());
    }
    if (!error.isEmpty()) {
        QSqlDatabase::removeDatabase(name);
        if (!QFileInfo::exists(path))
            throw EDbError(Format(QStringLiteral("Nie znaleziono pliku bazy danych %s."),
                                  {ARequest.DatabaseFile}));
        throw EDbError(Format(QStringLiteral("Nie można otworzyć bazy danych %s: %s"),
                              {ARequest.DatabaseFile, error}));
    }
    std::unique_ptr<TSqliteSession> session;
    try {
        if (!fileLock)
            fileLock = TDbFileLock::Shared(path, ARequest.BusyTimeoutMs);
        session = std::make_unique<TSqliteSession>(name, std::move(fileLock), path,
                                                   ARequest.BusyTimeoutMs);
    } catch (...) {
        QSqlDatabase::removeDatabase(name);
        throw;
    }
    void *handle = session->SqliteHandle();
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
        if (!exists || empty)
            run(QStringLiteral("PRAGMA user_version = 0"));
        if (exists && !empty && !ARequest.CheckInBackground) {
            TDbIntegrityCheck::CountRun();
            const TDbResult check = run(QStringLiteral("PRAGMA quick_check"));
            QStringList problems;
            if (!check.Sets.isEmpty())
                for (const QVariantList &row : check.Sets.first().Rows)
                    problems << row.value(0).toString();
            if (problems != QStringList({QStringLiteral("ok")}))
                throw EDbDamagedFile(QString(), problems.join(QStringLiteral("; ")));
        }
    } catch (const EDbDamagedFile &e) {
        LogDamage(path, e.Detail);
        std::rethrow_exception(OpenFailure(ARequest.DatabaseFile, std::current_exception()));
    } catch (const EDbError &) {
        std::rethrow_exception(OpenFailure(ARequest.DatabaseFile, std::current_exception()));
    }
    if (exists && !empty && ARequest.CheckInBackground)
        session->CheckInBackground(ARequest.DatabaseFile, ARequest.DeferCheck);
    return session;
}

std::unique_ptr<IDbSession> OpenSqlServer(const TDbSessionRequest &ARequest)
{
    const QString name = NewConnectionName();
    QString error;
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), name);
        database.setDatabaseName(ARequest.ConnectionString);
        database.setConnectOptions(
            QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1").arg(ARequest.LoginTimeoutSeconds));
        if (!database.open())
            error = ErrorText(database.lastError(), ARequest.Password);
        // The connection string holds the password; it is not kept where it is not needed.
        database.setDatabaseName(QString());
    }
    if (!error.isEmpty()) {
        QSqlDatabase::removeDatabase(name);
        throw EDbError(error);
    }
    return std::make_unique<TOdbcSession>(name, ARequest.Password, ARequest.QueryTimeoutSeconds);
}

} // namespace

TDbEngine TDbConnectionFactory::EngineOf(const TDbConnectionParams &AParams)
{
    if (TDbProviders::IsSqlCompactProvider(AParams.Provider))
        return TDbEngine::SqlServerCompact;
    if (AParams.Provider.compare(QStringLiteral("SQLite"), Qt::CaseInsensitive) == 0)
        return TDbEngine::SQLite;
    if (AParams.Provider.compare(QStringLiteral("SQL Server"), Qt::CaseInsensitive) != 0)
        throw EDbError(
            Format(QStringLiteral("Nieznany typ bazy danych \"%s\"."), {AParams.Provider}));
    const TDbOptions options = TDbOptions::FromText(AParams.SpecificOptions);
    const QString mode = TStringUtils::Trim(
        options.FirstValue({QStringLiteral("SQL Server.Provider"), QStringLiteral("Provider")}));
    if (mode.compare(QStringLiteral("prCompact"), Qt::CaseInsensitive) == 0)
        return TDbEngine::SqlServerCompact;
    return TDbEngine::SqlServer;
}

QString TDbConnectionFactory::QuoteOdbcValue(const QString &AValue)
{
    QString value = AValue;
    value.replace(QLatin1Char('}'), QStringLiteral("}}"));
    return QLatin1Char('{') + value + QLatin1Char('}');
}

QString TDbConnectionFactory::OdbcValueError(const QString &AValue, const QString &ACaption)
{
    if (AValue.contains(QLatin1Char('}')))
        return Format(
            QStringLiteral(
                "%s nie może zawierać znaku \"}\": sterownik ODBC serwera SQL Server (FreeTDS) nie przekazuje go poprawnie."),
            {ACaption});
    if (AValue.contains(QStringLiteral(".dsn"), Qt::CaseInsensitive))
        return Format(
            QStringLiteral(
                "%s nie może zawierać tekstu \".dsn\": sterownik ODBC wziąłby połączenie za plik źródła danych."),
            {ACaption});
    if (AValue.contains(QChar(0)))
        return Format(QStringLiteral("%s nie może zawierać znaku o kodzie 0."), {ACaption});
    return QString();
}

TOdbcValueCheck TDbConnectionFactory::CheckOdbcValues(const TDbConnectionParams &AParams,
                                                      const QString &ADatabase)
{
    struct TValue
    {
        TOdbcField Field;
        QString Value;
        QString Caption;
    };
    QList<TValue> values = {
        {TOdbcField::Server, TStringUtils::Trim(AParams.Server), QStringLiteral("Nazwa serwera")},
        {TOdbcField::Database, ADatabase, QStringLiteral("Nazwa bazy danych")}};
    if (!AParams.WindowsAuthentication) {
        values.append(
            {TOdbcField::UserName, AParams.UserName, QStringLiteral("Nazwa użytkownika")});
        values.append({TOdbcField::Password, AParams.Password, QStringLiteral("Hasło")});
    }
    for (const TValue &value : std::as_const(values)) {
        const QString error = OdbcValueError(value.Value, value.Caption);
        if (!error.isEmpty())
            return {value.Field, error};
    }
    return {};
}

QString TDbConnectionFactory::MaskPassword(const QString &AText, const QString &APassword)
{
    // Shorter passwords are ordinary words and letters of the driver's texts.
    constexpr qsizetype MinMaskedLength = 4;
    static const QRegularExpression passwordField(
        QStringLiteral("(\\bPWD\\s*=\\s*)(\\{[^}]*\\}?|[^;]*)"),
        QRegularExpression::CaseInsensitiveOption);
    QString text = AText;
    text.replace(passwordField, QStringLiteral("\\1***"));
    if (APassword.size() < MinMaskedLength)
        return text;
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = text.indexOf(APassword, from);
        if (at < 0)
            break;
        if (ContainsWholeWord(text, at, APassword.size())) {
            text.replace(at, APassword.size(), QStringLiteral("***"));
            from = at + 3;
        } else {
            from = at + 1;
        }
    }
    return text;
}

QString TDbConnectionFactory::OdbcDriverName()
{
    TOdbcDriverState &state = OdbcDriverState();
    std::lock_guard lock(state.Lock);
    return state.NameForTests.isEmpty() ? DefaultOdbcDriver : state.NameForTests;
}

bool TDbConnectionFactory::IsOdbcDriverInstalled()
{
    const QString name = OdbcDriverName();
    TOdbcDriverState &state = OdbcDriverState();
    {
        std::lock_guard lock(state.Lock);
        if (state.CheckedName == name)
            return state.Installed;
    }
    const bool installed = DriverManagerLists(name);
    std::lock_guard lock(state.Lock);
    ++state.Reads;
    state.CheckedName = name;
    state.Installed = installed;
    return installed;
}

int TDbConnectionFactory::OdbcDriverListReads()
{
    TOdbcDriverState &state = OdbcDriverState();
    std::lock_guard lock(state.Lock);
    return state.Reads;
}

void TDbConnectionFactory::SetOdbcDriverNameForTests(const QString &AName)
{
    TOdbcDriverState &state = OdbcDriverState();
    std::lock_guard lock(state.Lock);
    state.NameForTests = AName;
    state.CheckedName.clear();
}

QString TDbConnectionFactory::SqlServerConnectionString(const TDbConnectionParams &AParams,
                                                        const QString &ADatabase)
{
    const TOdbcValueCheck check = CheckOdbcValues(AParams, ADatabase);
    if (!check.IsOk())
        throw EDbError(check.Message);
    QString text = QStringLiteral("DRIVER=") + QuoteOdbcValue(OdbcDriverName())
                   + QStringLiteral(";SERVER=")
                   + QuoteOdbcValue(TStringUtils::Trim(AParams.Server));
    if (AParams.Port > 0)
        text += QStringLiteral(";PORT=") + QString::number(AParams.Port);
    if (!ADatabase.isEmpty())
        text += QStringLiteral(";DATABASE=") + QuoteOdbcValue(ADatabase);
    if (AParams.WindowsAuthentication)
        text += QStringLiteral(";Trusted_Connection=Yes");
    else
        text += QStringLiteral(";UID=") + QuoteOdbcValue(AParams.UserName) + QStringLiteral(";PWD=")
                + QuoteOdbcValue(AParams.Password);
    text += QStringLiteral(";TDS_Version=7.4;ClientCharset=UTF-8");
    return text;
}

TDbSessionRequest TDbConnectionFactory::BuildRequest(const TDbConnectionParams &AParams,
                                                     const TDbOpenOptions &AOptions)
{
    TDbSessionRequest request;
    request.Engine = EngineOf(AParams);
    const QString database =
        AOptions.DatabaseOverride.isEmpty() ? AParams.Database : AOptions.DatabaseOverride;
    const TDbOptions options = TDbOptions::FromText(TDbProviders::BuildSpecificOptions(AParams));
    switch (request.Engine) {
    case TDbEngine::SQLite: {
        request.DatabaseFile = database;
        // Never from the connection's options: a stored "create" would turn every later
        // connect to a lost file into a new empty database.
        request.CreateDatabase = AOptions.CreateDatabase;
        request.CheckInBackground = AOptions.CheckInBackground;
        request.DeferCheck = AOptions.DeferCheck;
        const QString locking = TStringUtils::Trim(options.FirstValue(
            {QStringLiteral("SQLite.LockingMode"), QStringLiteral("LockingMode")}));
        if (locking.compare(QStringLiteral("lmExclusive"), Qt::CaseInsensitive) == 0)
            request.LockingMode = QStringLiteral("EXCLUSIVE");
        else if (locking.compare(QStringLiteral("lmNormal"), Qt::CaseInsensitive) == 0)
            request.LockingMode = QStringLiteral("NORMAL");
        break;
    }
    case TDbEngine::SqlServer:
    case TDbEngine::SqlServerCompact:
        request.DatabaseFile = request.Engine == TDbEngine::SqlServerCompact ? database : QString();
        request.ConnectionString = request.Engine == TDbEngine::SqlServer
                                       ? SqlServerConnectionString(AParams, database)
                                       : QString();
        request.Password = AParams.WindowsAuthentication ? QString() : AParams.Password;
        request.QueryTimeoutSeconds = AOptions.QueryTimeoutSeconds;
        break;
    }
    return request;
}

std::unique_ptr<IDbSession> TDbConnectionFactory::OpenQtSession(const TDbSessionRequest &ARequest)
{
    switch (ARequest.Engine) {
    case TDbEngine::SQLite:
        return OpenSqlite(ARequest);
    case TDbEngine::SqlServer:
        return OpenSqlServer(ARequest);
    case TDbEngine::SqlServerCompact:
        break;
    }
    throw EDbError(QStringLiteral("Baza SQL Server Compact nie jest dostępna w tym systemie."));
}

void TDbConnectionFactory::SetSessionOpenerForTests(TDbSessionOpener AOpener)
{
    std::lock_guard lock(OpenerLock());
    OpenerForTests() = std::move(AOpener);
}

void TDbConnectionFactory::Open(TDbConnection &AConnection, const TDbConnectionParams &AParams,
                                const TDbOpenOptions &AOptions)
{
    AConnection.Close();
    const TDbSessionRequest request = BuildRequest(AParams, AOptions);
    TDbSessionOpener opener;
    {
        std::lock_guard lock(OpenerLock());
        opener = OpenerForTests();
    }
    std::unique_ptr<IDbSession> session = opener ? opener(request) : OpenQtSession(request);
    if (!session)
        throw EDbError(QStringLiteral("Nie można otworzyć połączenia z bazą danych."));
    TDbConnectionInfo info;
    info.ProviderName = request.Engine == TDbEngine::SQLite ? QStringLiteral("SQLite")
                                                            : QStringLiteral("SQL Server");
    info.Server = AParams.Server;
    info.Database =
        AOptions.DatabaseOverride.isEmpty() ? AParams.Database : AOptions.DatabaseOverride;
    info.SpecificOptions = TDbProviders::BuildSpecificOptions(AParams);
    AConnection.Open(std::move(session), info);
}

bool TDbConnectionFactory::CreateSqliteDatabase(const QString &AFileName)
{
    const QFileInfo file(AFileName);
    if (file.exists() && file.size() > 0)
        return false;
    TDbConnectionParams params;
    params.Provider = QStringLiteral("SQLite");
    params.Database = AFileName;
    TDbOpenOptions options;
    options.CreateDatabase = true;
    TDbConnection connection;
    Open(connection, params, options);
    connection.Close();
    TLogger::InfoFmt(QStringLiteral("Utworzono plik bazy danych %s."), {AFileName});
    return true;
}

std::unique_ptr<TDbConnection>
TDbConnectionFactory::NewConnection(const TDbConnectionParams &AParams,
                                    const TDbOpenOptions &AOptions)
{
    auto connection = std::make_unique<TDbConnection>();
    Open(*connection, AParams, AOptions);
    return connection;
}
