#include "uDbOdbcSession.h"

#include "uDbQtSession.h"

#include <framework/uAppModules.h>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>

#include <mutex>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

namespace {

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
            throw EDbError(MaskPassword(error, FPassword));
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

} // namespace

std::unique_ptr<IDbSession> OpenSqlServer(const TDbSessionRequest &ARequest)
{
    // The driver manager comes with the program's module, into the process's common scope,
    // before Qt's ODBC driver loads it and the manager loads the SQL Server driver: the driver
    // then finds the manager's functions first, as when the program linked the manager.
    try {
        TAppModules::Require(TAppModule::Odbc);
    } catch (const EAppModuleError &e) {
        throw EDbError(e.Message());
    }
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

QString OdbcDriverName()
{
    TOdbcDriverState &state = OdbcDriverState();
    std::lock_guard lock(state.Lock);
    return state.NameForTests.isEmpty() ? DefaultOdbcDriver : state.NameForTests;
}

bool IsOdbcDriverInstalled()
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

int OdbcDriverListReads()
{
    TOdbcDriverState &state = OdbcDriverState();
    std::lock_guard lock(state.Lock);
    return state.Reads;
}

void SetOdbcDriverNameForTests(const QString &AName)
{
    TOdbcDriverState &state = OdbcDriverState();
    std::lock_guard lock(state.Lock);
    state.NameForTests = AName;
    state.CheckedName.clear();
}
