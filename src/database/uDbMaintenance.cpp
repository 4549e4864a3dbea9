/*
 * Checks for, creates and describes SQL Server databases, and proposes and validates their names.
 * A server operation passes a lambda to RunOnMaster, which opens the connection, runs the lambda
 * and turns an exception into an error text; results leave through captured locals, which are
 * copied to the caller's output once the run has succeeded. CreateDatabase validates the name
 * before it connects and looks for an existing database on the same connection that creates the
 * new one. The naming functions need no server and share one character set, so a proposed name has
 * the form the validation expects. The program title is the only state kept here, guarded by a
 * mutex.
 */
#include "uDbMaintenance.h"

#include "uDatabase.h"
#include "uDbConnectionFactory.h"

#include <framework/uAppGuard.h>
#include <framework/uFormat.h>
#include <framework/uStringUtils.h>
#include <platform/uPlatform.h>
#include <platform/uSqlServerSystem.h>

#include <QFileInfo>

#include <algorithm>
#include <memory>
#include <mutex>

namespace {

// The statements of this module, in one place.
const QString SqlDatabaseCount =
    QStringLiteral("SELECT COUNT(*) FROM sys.databases WHERE name = :baza");
// CREATE DATABASE takes neither its name nor its collation as a bound parameter, so both are put
// into the text; the name must pass through QuoteIdentifier first.
const QString SqlCreateDatabase = QStringLiteral("CREATE DATABASE %1 COLLATE %2");
// ReadServerInfoOn reads these columns by position, so their order must match it. SERVERPROPERTY
// returns sql_variant, hence the casts to plain types.
const QString SqlServerProperties = QStringLiteral(
    "SELECT CAST(SERVERPROPERTY('ComputerNamePhysicalNetBIOS') AS NVARCHAR(128)), CAST(SERVERPROPERTY('EngineEdition') AS INT), CAST(SERVERPROPERTY('Edition') AS NVARCHAR(128)), CAST(SERVERPROPERTY('ProductVersion') AS NVARCHAR(128))");
// The opening bracket in the pattern selects the engine's own service, "SQL Server (instance)",
// and leaves out "SQL Server Agent (instance)".
const QString SqlServiceAccount = QStringLiteral(
    "SELECT TOP 1 service_account FROM sys.dm_server_services WHERE servicename LIKE 'SQL Server (%'");

const QString CaptionCheck = QStringLiteral("Sprawdzenie bazy danych");
const QString CaptionCreate = QStringLiteral("Tworzenie bazy danych");
const QString CaptionServerInfo = QStringLiteral("Odczyt danych serwera");

std::mutex &TitleLock()
{
    static std::mutex lock;
    return lock;
}

// Touch the returned reference only while TitleLock is held.
QString &TitleStore()
{
    static QString title;
    return title;
}

// Compares ranges instead of asking QChar::isLetter, which would also accept letters such as "ł".
bool IsAsciiLetter(QChar AChar)
{
    return (AChar >= QLatin1Char('A') && AChar <= QLatin1Char('Z'))
           || (AChar >= QLatin1Char('a') && AChar <= QLatin1Char('z'));
}

bool IsNameChar(QChar AChar)
{
    return IsAsciiLetter(AChar) || (AChar >= QLatin1Char('0') && AChar <= QLatin1Char('9'))
           || AChar == QLatin1Char('_');
}

// Steps 3 and 4 of the cleaning, shared by both ways of proposing a name.
QString FinishName(const QString &AName)
{
    // Callers have already reduced the text to IsNameChar characters; this step only settles an
    // empty name, the first character and the length.
    if (AName.isEmpty())
        return QStringLiteral("QVR");
    QString name = AName;
    // A digit and an underscore both count as no letter: "2024" becomes "QVR_2024" and "_baza"
    // becomes "QVR__baza".
    if (!IsAsciiLetter(name.front()))
        name.prepend(QStringLiteral("QVR_"));
    // Cutting comes after the prefix, so a 128-character name that starts with a digit grows to
    // 132 and still ends at 128.
    return name.left(TDbMaintenance::MaxDatabaseNameLength);
}

} // namespace

QString TDbMaintenance::ProgramTitle()
{
    // The returned copy is made before the lock is released, so a later SetProgramTitle cannot
    // change it under the caller.
    std::lock_guard lock(TitleLock());
    return TitleStore();
}

void TDbMaintenance::SetProgramTitle(const QString &ATitle)
{
    std::lock_guard lock(TitleLock());
    TitleStore() = ATitle;
}

bool TDbMaintenance::IsSupportedProvider(const QString &AProvider)
{
    return AProvider.compare(QStringLiteral("SQL Server"), Qt::CaseInsensitive) == 0;
}

QString TDbMaintenance::QuoteIdentifier(const QString &AName)
{
    QString name = AName;
    // Doubling keeps a bracket inside the name from ending the identifier early: "a]b" becomes
    // "[a]]b]".
    name.replace(QLatin1Char(']'), QStringLiteral("]]"));
    return QLatin1Char('[') + name + QLatin1Char(']');
}

bool TDbMaintenance::RunOnMaster(const TDbConnectionParams &AParams, const QString &AOperation,
                                 const TMasterAction &AAction, QString &AError,
                                 int AQueryTimeoutSeconds)
{
    AError.clear();
    if (!IsSupportedProvider(AParams.Provider)) {
        AError = Format(QStringLiteral("%s: obsługiwane tylko dla bazy SQL Server (wybrano: %s)."),
                        {AOperation, AParams.Provider});
        return false;
    }
    if (TStringUtils::Trim(AParams.Server).isEmpty()) {
        AError = AOperation + QStringLiteral(": podaj serwer.");
        return false;
    }
    // Works on a copy, so the caller keeps its own database name and credentials.
    TDbConnectionParams params = AParams;
    params.Database = QStringLiteral("master");
    if (params.WindowsAuthentication) {
        params.UserName.clear();
        params.Password.clear();
    }
    TDbOpenOptions options;
    options.DatabaseOverride = params.Database;
    options.QueryTimeoutSeconds = AQueryTimeoutSeconds;
    // The clock starts before the connection is opened, so connecting counts towards the elapsed
    // time as well. With a limit of 300 seconds, a failure after 300000 ms or more is reported as
    // a time-out, an earlier one with the plain error text.
    const qint64 started = MonotonicMs();
    try {
        const std::unique_ptr<TDbConnection> connection =
            TDbConnectionFactory::NewConnection(params, options);
        AAction(*connection);
        return true;
    } catch (const std::exception &e) {
        // The driver's words for a time-out differ from one version to the next; the clock
        // does not.
        if (AQueryTimeoutSeconds > 0 && MonotonicMs() - started >= AQueryTimeoutSeconds * 1000LL)
            AError = AOperation + QStringLiteral(": ")
                     + Format(QStringLiteral(
                                  "serwer nie zakończył operacji w ciągu %d s - przerwano ją (%s)"),
                              {AQueryTimeoutSeconds, TAppGuard::ErrorText(e)});
        else
            AError = AOperation + QStringLiteral(": ") + TAppGuard::ErrorText(e);
        return false;
    }
}

bool TDbMaintenance::DatabaseExistsOn(TDbConnection &AConnection, const QString &AName)
{
    // The name is bound as a value here, so it must not be bracketed.
    const QVariant count = AConnection.Value(SqlDatabaseCount, {{QStringLiteral("baza"), AName}});
    return TDbValue::ToInt64(count) > 0;
}

bool TDbMaintenance::DatabaseExists(const TDbConnectionParams &AParams, const QString &AName,
                                    bool &AExists, QString &AError)
{
    // False is set before anything can fail; the return value tells "does not exist" from "could
    // not be checked".
    AExists = false;
    bool exists = false;
    const bool ran = RunOnMaster(
        AParams, CaptionCheck,
        [&](TDbConnection &AConnection) { exists = DatabaseExistsOn(AConnection, AName); }, AError);
    AExists = ran && exists;
    return ran;
}

bool TDbMaintenance::CreateDatabase(const TDbConnectionParams &AParams, const QString &AName,
                                    QString &AError)
{
    if (!ValidateDatabaseName(AName, AError))
        return false;
    // An existing database raises no exception, so RunOnMaster reports success; this flag carries
    // the refusal out of the lambda.
    bool found = false;
    const bool ran = RunOnMaster(
        AParams, CaptionCreate,
        [&](TDbConnection &AConnection) {
            if (DatabaseExistsOn(AConnection, AName)) {
                found = true;
                return;
            }
            // Another session may create the same name after the check above; the server then
            // refuses this statement and its error reaches AError through RunOnMaster.
            AConnection.Exec(SqlCreateDatabase.arg(QuoteIdentifier(AName), Collation()));
        },
        AError);
    if (ran && found) {
        AError =
            Format(QStringLiteral("Baza %s już istnieje na serwerze %s."), {AName, AParams.Server});
        return false;
    }
    return ran;
}

bool TDbMaintenance::ReadServerInfo(const TDbConnectionParams &AParams, TDbServerInfo &AInfo,
                                    QString &AError)
{
    // Cleared first, so a failed read leaves default values rather than facts about a previously
    // read server.
    AInfo = TDbServerInfo();
    TDbServerInfo info;
    const bool ran = RunOnMaster(
        AParams, CaptionServerInfo,
        [&info](TDbConnection &AConnection) { info = ReadServerInfoOn(AConnection); }, AError);
    if (ran)
        AInfo = info;
    return ran;
}

TDbServerInfo TDbMaintenance::ReadServerInfoOn(TDbConnection &AConnection)
{
    TDbServerInfo info;
    const TDbResultSet facts = AConnection.Query(SqlServerProperties);
    // An empty or too short row leaves the fields at their defaults instead of reading past its
    // end.
    if (!facts.IsEmpty() && facts.Rows.first().size() >= 4) {
        const QVariantList &row = facts.Rows.first();
        info.ComputerName = TDbValue::ToString(row.at(0));
        info.EngineEdition = TDbValue::ToInt(row.at(1));
        info.Edition = TDbValue::ToString(row.at(2));
        info.ProductVersion = TDbValue::ToString(row.at(3));
    }
    // A login without the right to read the server's services still gets the rest.
    try {
        const TDbResultSet services = AConnection.Query(SqlServiceAccount);
        if (!services.IsEmpty() && !services.Rows.first().isEmpty())
            info.ServiceAccount = TDbValue::ToString(services.Rows.first().first());
    } catch (const EDbError &) {
        // Only EDbError is absorbed here; another kind of exception still ends the whole read.
        info.ServiceAccount.clear();
    }
    return info;
}

bool TDbMaintenance::IsLocalServer(const TDbServerInfo &AInfo)
{
    const QString serverComputer = TStringUtils::Trim(AInfo.ComputerName);
    const QString thisComputer = ISqlServerSystem::Current().NetBiosName();
    // An unknown name on either side counts as not local; without this, two empty names would
    // compare as equal.
    if (serverComputer.isEmpty() || thisComputer.isEmpty())
        return false;
    return serverComputer.compare(thisComputer, Qt::CaseInsensitive) == 0;
}

QString TDbMaintenance::CleanDatabaseName(const QString &AText)
{
    // Accents go first, because the filter below would drop the accented letters altogether: "Łódź
    // 2" gives "Lodz2".
    const QString plain = TdmDatabase::RemovePolishAccents(AText);
    QString name;
    for (const QChar c : plain) {
        if (IsNameChar(c))
            name += c;
    }
    return FinishName(name);
}

QString TDbMaintenance::DefaultDatabaseName(const QString &AExeName)
{
    // The title is used only when no executable name was given; a blank title falls through to the
    // path of the running program.
    if (AExeName.isEmpty()) {
        const QString title = TStringUtils::Trim(ProgramTitle());
        if (!title.isEmpty())
            return CleanDatabaseName(title);
    }
    // When a path has no separator, both searches give -1 and the name starts at index 0.
    const QString exe = AExeName.isEmpty() ? TPlatform::ExecutablePath() : AExeName;
    // Windows paths may reach here too: both separators end the folder part.
    QString base = exe.mid(
        std::max(exe.lastIndexOf(QLatin1Char('/')), exe.lastIndexOf(QLatin1Char('\\'))) + 1);
    // Only the last extension goes, and a dot in first place is kept as part of the name:
    // "app.1.exe" leaves "app.1".
    const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        base.truncate(dot);
    // Unlike CleanDatabaseName, this replaces unsuitable characters instead of dropping them, so
    // word breaks survive: "my-app 2" becomes "my_app_2". An accented letter becomes "_" too.
    for (QChar &c : base) {
        if (!IsNameChar(c))
            c = QLatin1Char('_');
    }
    return FinishName(base);
}

bool TDbMaintenance::ValidateDatabaseName(const QString &AName, QString &AError)
{
    AError.clear();
    // Must come before the first-letter test, since front() needs a non-empty string.
    if (AName.isEmpty()) {
        AError = QStringLiteral("Podaj nazwę bazy danych.");
        return false;
    }
    if (AName.size() > MaxDatabaseNameLength) {
        AError = Format(QStringLiteral("Nazwa bazy może mieć najwyżej %d znaków."),
                        {MaxDatabaseNameLength});
        return false;
    }
    if (!IsAsciiLetter(AName.front())) {
        AError = QStringLiteral("Nazwa bazy musi zaczynać się literą (A-Z).");
        return false;
    }
    for (const QChar c : AName) {
        if (!IsNameChar(c)) {
            AError = QStringLiteral(
                "Nazwa bazy może zawierać tylko litery A-Z (bez polskich znaków), cyfry i znak _.");
            return false;
        }
    }
    static const QStringList systemDatabases = {QStringLiteral("master"), QStringLiteral("model"),
                                                QStringLiteral("msdb"), QStringLiteral("tempdb")};
    // Case is ignored, so "Master" is refused like "master".
    if (systemDatabases.contains(AName, Qt::CaseInsensitive)) {
        AError =
            Format(QStringLiteral("%s to baza systemowa SQL Server - podaj inną nazwę."), {AName});
        return false;
    }
    return true;
}
