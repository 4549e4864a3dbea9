/*
 * Turns the parameters of a named connection into an open session. Open drives the path:
 * BuildRequest asks EngineOf for the engine and fills the fields that engine needs, and for SQL
 * Server it calls SqlServerConnectionString, which has CheckOdbcValues refuse unusable values
 * before it quotes them. The finished request goes to a test opener when one is set, otherwise to
 * OpenQtSession, and the session is then handed to the TDbConnection. The opener is the state kept
 * here between calls; a mutex guards it, because connections may be opened from several threads.
 */
#include "uDbConnectionFactory.h"

#include "uDbOdbcSession.h"
#include "uDbOptions.h"
#include "uDbProviders.h"
#include "uDbQtSession.h"
#include "uDbSqliteSession.h"

#include <framework/uFormat.h>
#include <framework/uLogger.h>
#include <framework/uStringUtils.h>

#include <QFileInfo>

#include <mutex>

namespace {

// A function-local static is built at the first call, and C++ makes that thread-safe, so the lock
// exists no matter which unit asks for it first.
std::mutex &OpenerLock()
{
    static std::mutex lock;
    return lock;
}

// Returns the shared object itself, not a copy: hold OpenerLock() while reading or assigning it.
TDbSessionOpener &OpenerForTests()
{
    static TDbSessionOpener opener;
    return opener;
}

} // namespace

// The provider name decides first, ignoring case; for "SQL Server" an option can still switch the
// engine. So "sql server" with the option Provider=prCompact gives SqlServerCompact, and the same
// provider with another value or none gives SqlServer.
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

// For example a;b becomes {a;b}, where the semicolon no longer ends the attribute, and a}b becomes
// {a}}b}.
QString TDbConnectionFactory::QuoteOdbcValue(const QString &AValue)
{
    QString value = AValue;
    value.replace(QLatin1Char('}'), QStringLiteral("}}"));
    return QLatin1Char('{') + value + QLatin1Char('}');
}

// The first rule broken gives the message. An empty value passes, and ".dsn" is found in any case
// and position, so "Baza.DSN" is refused too.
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

// Checks in the order server, database, user, password and reports the first bad value. ADatabase
// is checked instead of AParams.Database because an override may be what is really opened.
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
    // Under Windows authentication the login is not put in the connection string, so a leftover
    // user name or password must not block the connection.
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
    // The leading :: picks the free function. Without it the name would mean this member, which
    // would call itself without end; the same holds for the wrappers below.
    return ::MaskPassword(AText, APassword);
}

QString TDbConnectionFactory::OdbcDriverName()
{
    return ::OdbcDriverName();
}

bool TDbConnectionFactory::IsOdbcDriverInstalled()
{
    return ::IsOdbcDriverInstalled();
}

int TDbConnectionFactory::OdbcDriverListReads()
{
    return ::OdbcDriverListReads();
}

void TDbConnectionFactory::SetOdbcDriverNameForTests(const QString &AName)
{
    ::SetOdbcDriverNameForTests(AName);
}

// For server " srv ", port 1433, database Db, user u and password p the text after the driver is
// ;SERVER={srv};PORT=1433;DATABASE={Db};UID={u};PWD={p} and then the fixed settings. The password
// stands in it readable, so pass the text through MaskPassword before showing or logging it.
QString TDbConnectionFactory::SqlServerConnectionString(const TDbConnectionParams &AParams,
                                                        const QString &ADatabase)
{
    const TOdbcValueCheck check = CheckOdbcValues(AParams, ADatabase);
    if (!check.IsOk())
        throw EDbError(check.Message);
    QString text = QStringLiteral("DRIVER=") + QuoteOdbcValue(OdbcDriverName())
                   + QStringLiteral(";SERVER=")
                   + QuoteOdbcValue(TStringUtils::Trim(AParams.Server));
    // Port 0 means none was given, and the attribute is left out.
    if (AParams.Port > 0)
        text += QStringLiteral(";PORT=") + QString::number(AParams.Port);
    // Without this attribute the server puts the login in its own default database.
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

// Raises EDbError for an unknown provider or for a SQL Server value that CheckOdbcValues refuses,
// so a bad connection fails before a session is attempted.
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
        // A value other than lmExclusive or lmNormal leaves LockingMode as the request was
        // created.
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

// Compact leaves the switch and meets the throw below. There is no default label, so a compiler
// that warns about unhandled enum values points here when an engine is added.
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
    // Closing comes first, so when a later step throws, the caller is left with a closed
    // connection and not with the previous database still open.
    AConnection.Close();
    const TDbSessionRequest request = BuildRequest(AParams, AOptions);
    TDbSessionOpener opener;
    {
        // The opener is copied under the lock and called after it is released. Opening can take
        // long, and an opener that came back to this class would deadlock on a std::mutex held
        // here.
        std::lock_guard lock(OpenerLock());
        opener = OpenerForTests();
    }
    std::unique_ptr<IDbSession> session = opener ? opener(request) : OpenQtSession(request);
    if (!session)
        throw EDbError(QStringLiteral("Nie można otworzyć połączenia z bazą danych."));
    // Describes the connection for later display; the password is not among the fields filled
    // here.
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
    // A zero-byte file counts as missing and is turned into a database; one byte of content is
    // enough to leave the file alone.
    const QFileInfo file(AFileName);
    if (file.exists() && file.size() > 0)
        return false;
    TDbConnectionParams params;
    params.Provider = QStringLiteral("SQLite");
    params.Database = AFileName;
    TDbOpenOptions options;
    options.CreateDatabase = true;
    // Opened just to have the file made, then closed. If Open throws, the log line below is not
    // written and the exception reaches the caller.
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
    // If Open throws, the unique_ptr frees the object, so a caller gets an open connection or an
    // exception, not a null pointer.
    auto connection = std::make_unique<TDbConnection>();
    Open(*connection, AParams, AOptions);
    return connection;
}
