/*
 * Opens the program's database from connection parameters or a connect string, runs its queries,
 * and answers what each provider can do here. Connect and ConnectByString both clear the last
 * error and close the old connection before they meet in ConnectWith, which prepares a SQL Server
 * Compact file when needed and then opens the one shared connection. Failures to connect become
 * text in FLastError, while the query methods let exceptions through to the caller. The provider
 * questions and the server and database lists are static and work without that connection; the
 * lists report failure through their own error argument.
 */
#include "uDatabase.h"

#include "uDbConnectionFactory.h"
#include "uDbOptions.h"
#include "uDbProviders.h"
#include "uSqlCompactRuntime.h"
#include "uSqlCompactSetup.h"
#include "uSqlServerBrowser.h"
#include "uSqlitePolish.h"

#include <framework/uAppGuard.h>
#include <framework/uFormat.h>
#include <framework/uStringUtils.h>

#include <QFileInfo>
#include <QSqlDatabase>

#include <algorithm>
#include <atomic>

namespace {

const QString SqlServerName = QStringLiteral("SQL Server");
const QString SqliteName = QStringLiteral("SQLite");
const QString SqlCompactName = QStringLiteral("SQL Server Compact");

// The SQL Server statements of the database list.
const QString SqlServerDatabaseNames =
    QStringLiteral("SELECT name FROM sys.databases ORDER BY name");

// One port for the whole process, read anew by each GetServerList call, so a change made through
// SetServerListPortForTests applies to later searches. It is atomic because a search and the
// setter may run on different threads.
std::atomic<std::uint16_t> ServerListPort{SqlServerBrowserPort};

// Also serves as the equality test of std::unique in SortUnique, so it has to ignore case in the
// same way as the ordering there.
bool SameText(const QString &A, const QString &B)
{
    return A.compare(B, Qt::CaseInsensitive) == 0;
}

bool InList(const QString &AName, const QStringList &AList)
{
    return AList.contains(AName, Qt::CaseInsensitive);
}

const QStringList &ProvidersWithoutServerSearch()
{
    static const QStringList list = {QStringLiteral("PostgreSQL"), QStringLiteral("MySQL"),
                                     QStringLiteral("ASE"), QStringLiteral("Redshift")};
    return list;
}

// Being listed here is not enough: SupportsDatabaseList also asks IsProviderAvailable, which knows
// only SQL Server, SQLite and SQL Server Compact. Of these names only SQL Server can therefore
// pass, which is why GetDatabaseList gets by with a single SQL Server statement.
const QStringList &DatabaseListProviders()
{
    static const QStringList list = {SqlServerName, QStringLiteral("PostgreSQL"),
                                     QStringLiteral("MySQL"), QStringLiteral("Redshift"),
                                     QStringLiteral("ASE")};
    return list;
}

// Names the system database to connect to while the list is read, because the user may not have
// chosen a database yet. Other providers get an empty name.
QString CatalogOf(const QString &AProvider)
{
    if (SameText(AProvider, SqlServerName))
        return QStringLiteral("master");
    if (SameText(AProvider, QStringLiteral("PostgreSQL"))
        || SameText(AProvider, QStringLiteral("Redshift")))
        return QStringLiteral("postgres");
    return QString();
}

// The second sentence is added only for SQL Server with its ODBC driver missing. When just Qt's
// QODBC plugin is missing, the general sentence stands alone.
QString ProviderNotAvailable(const QString &AProvider)
{
    QString text = Format(
        QStringLiteral("Provider \"%s\" nie jest dostępny. Sprawdź instalację UniDAC i uDatabase."),
        {AProvider});
    if (SameText(AProvider, SqlServerName) && !TDbConnectionFactory::IsOdbcDriverInstalled())
        text +=
            QLatin1Char(' ')
            + Format(
                QStringLiteral(
                    "Brak sterownika ODBC \"%s\" (pakiet tdsodbc) na liście sterowników systemu."),
                {TDbConnectionFactory::OdbcDriverName()});
    return text;
}

// Accepts only the word "True", in any case and with blanks around it; "1", "yes" and an empty
// value count as false.
bool IsTrue(const QString &AValue)
{
    return TStringUtils::Trim(AValue).compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0;
}

// Sorting brings names that differ only in case next to each other, and std::unique then keeps one
// of each run: "Sales", "b", "SALES" becomes "b" and one spelling of "Sales". Which spelling stays
// is not fixed, since std::sort does not keep the order of equal items.
void SortUnique(QStringList &AList)
{
    std::sort(AList.begin(), AList.end(), [](const QString &A, const QString &B) {
        return A.compare(B, Qt::CaseInsensitive) < 0;
    });
    AList.erase(std::unique(AList.begin(), AList.end(), SameText), AList.end());
}

// Returns true when the .sdf file is there to be opened, and otherwise leaves the reason in
// AMessage. The runtime is activated before the file is looked at, so a missing runtime is
// reported ahead of a missing file.
bool PrepareSqlCompact(const TDbConnectionParams &AParams, QString &AMessage)
{
    if (TStringUtils::Trim(AParams.Database).isEmpty()) {
        AMessage = QStringLiteral("Podaj plik bazy danych SQL Server Compact (.sdf).");
        return false;
    }
    if (!ActivateSqlCompactRuntime(AMessage))
        return false;
    // An existing file is accepted here, before the creation option is read, so
    // ForceCreateDatabase never replaces a database.
    if (QFileInfo::exists(AParams.Database))
        return true;
    const TDbOptions options = TDbOptions::FromText(AParams.SpecificOptions);
    const QString force = options.FirstValue(
        {QStringLiteral("SQL Server.ForceCreateDatabase"), QStringLiteral("ForceCreateDatabase")});
    if (IsTrue(force))
        return CreateSqlCompactDatabase(AParams.Database, AMessage, SqlCompactPolishLcid);
    AMessage = Format(QStringLiteral("Nie znaleziono pliku bazy danych %s."), {AParams.Database});
    return false;
}

// Pairs names and values by position. Lists of unequal length, such as two names with one value,
// raise EAppError before the statement reaches the connection.
TDbParams ParamsOf(const QStringList &ANames, const QVariantList &AValues)
{
    if (ANames.size() != AValues.size())
        throw EAppError(QStringLiteral("Liczba nazw parametrów różni się od liczby wartości."));
    TDbParams params;
    for (qsizetype i = 0; i < ANames.size(); ++i)
        params.append({ANames.at(i), AValues.at(i)});
    return params;
}

// A value of a connect string, without the quotes that may surround it.
QString Unquote(const QString &AValue)
{
    const QString value = TStringUtils::Trim(AValue);
    // The length test keeps a lone quote character from counting as both the opening and the
    // closing one. Both ends must carry the same kind of quote, so "a' stays as it is, and quotes
    // inside the value are left alone.
    if (value.size() >= 2
        && ((value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            || (value.startsWith(QLatin1Char('\'')) && value.endsWith(QLatin1Char('\'')))))
        return value.mid(1, value.size() - 2);
    return value;
}

// Splits the text at semicolons outside quotes and sorts each key=value part into a parameter
// field or the provider options. Keys are compared without regard to case, and when a field is
// given twice the later value wins.
TDbConnectionParams ParseConnectString(const QString &AText)
{
    TDbConnectionParams params;
    TDbOptions options;
    const QStringList parts = TStringUtils::SplitOutsideQuotes(AText, QLatin1Char(';'));
    for (const QString &part : parts) {
        // Only the first equals sign separates key from value, so "Password=a=b" gives the value
        // "a=b". A part without one is skipped.
        const qsizetype equals = part.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        const QString key = TStringUtils::Trim(part.left(equals));
        const QString value = Unquote(part.mid(equals + 1));
        const auto is = [&key](std::initializer_list<const char *> ANames) {
            for (const char *name : ANames) {
                if (SameText(key, QString::fromLatin1(name)))
                    return true;
            }
            return false;
        };
        // Known keys come first; of the rest, only keys with a dot, such as "SQL
        // Server.Authentication", are kept as provider options, and others are dropped silently. A
        // port that is not a number becomes 0, which is what toInt returns on failure.
        if (is({"Provider Name", "ProviderName"}))
            params.Provider = value;
        else if (is({"Server", "Data Source"}))
            params.Server = value;
        else if (is({"Port"}))
            params.Port = value.toInt();
        else if (is({"Database", "Initial Catalog"}))
            params.Database = value;
        else if (is({"User ID", "Username", "User Name", "UID"}))
            params.UserName = value;
        else if (is({"Password", "PWD"}))
            params.Password = value;
        else if (key.contains(QLatin1Char('.')))
            options.Set(key, value);
    }
    const QString authentication = options.FirstValue(
        {QStringLiteral("SQL Server.Authentication"), QStringLiteral("Authentication")});
    // This flag has no key of its own in the string: it is derived from the authentication option
    // and is true only for auWindows.
    params.WindowsAuthentication =
        SameText(TStringUtils::Trim(authentication), QStringLiteral("auWindows"));
    params.SpecificOptions = options.ToText();
    return params;
}

} // namespace

TdmDatabase::TdmDatabase() = default;

TdmDatabase::~TdmDatabase()
{
    // The log is detached before the connection closes, so the error logged below is not sent to
    // the database that is going away. The exception is caught because one that leaves a
    // destructor ends the program.
    TLogger::ClearConnection(this);
    try {
        Disconnect();
    } catch (const std::exception &e) {
        TLogger::Error(TAppGuard::ErrorText(e));
    }
}

// Lists what can be used on this computer. The SQL Server test is repeated in IsProviderAvailable,
// and the two must stay in step.
void TdmDatabase::GetProviderNames(QStringList &AList)
{
    AList.clear();
    // SQL Server needs both Qt's ODBC driver and the FreeTDS driver of the driver manager.
    if (QSqlDatabase::isDriverAvailable(QStringLiteral("QODBC"))
        && TDbConnectionFactory::IsOdbcDriverInstalled())
        AList.append(SqlServerName);
    // The program links the engine of its local databases.
    AList.append(SqliteName);
}

void TdmDatabase::GetProgramProviderNames(QStringList &AList)
{
    // Here no driver is checked, so a name in this list may belong to a provider that cannot be
    // opened on this computer.
    AList = {SqlCompactName, SqlServerName, SqliteName};
}

void TdmDatabase::GetAllProviderNames(QStringList &AList)
{
    GetProviderNames(AList);
    // SQL Server Compact is offered even where its runtime is missing, whereas SQL Server appears
    // only when its drivers are present.
    if (!InList(SqlCompactName, AList))
        AList.append(SqlCompactName);
}

bool TdmDatabase::IsProviderAvailable(const QString &AProvider)
{
    // SQL Server Compact is reached through the SQL Server provider, so it needs those drivers as
    // well as its own runtime.
    if (IsSqlCompactProvider(AProvider))
        return IsProviderAvailable(SqlServerName) && IsSqlCompactAvailable();
    // Only the asked provider's drivers are looked at: the SQL Server check starts the ODBC
    // driver manager and reads its list of drivers, which a local database never needs.
    if (SameText(AProvider, SqliteName))
        return true;
    if (SameText(AProvider, SqlServerName))
        return QSqlDatabase::isDriverAvailable(QStringLiteral("QODBC"))
               && TDbConnectionFactory::IsOdbcDriverInstalled();
    return false;
}

bool TdmDatabase::IsFileProvider(const QString &AProvider)
{
    return TDbProviders::IsFileProvider(AProvider);
}

bool TdmDatabase::IsSqlCompactProvider(const QString &AProvider)
{
    return TDbProviders::IsSqlCompactProvider(AProvider);
}

QString TdmDatabase::UniProviderName(const QString &AProvider)
{
    return IsSqlCompactProvider(AProvider) ? SqlServerName : AProvider;
}

bool TdmDatabase::SupportsWindowsAuthentication(const QString &AProvider)
{
    return TDbProviders::SupportsWindowsAuthentication(AProvider);
}

bool TdmDatabase::SupportsUnicodeOption(const QString &AProvider)
{
    return TDbProviders::SupportsUnicodeOption(AProvider);
}

bool TdmDatabase::SupportsServerList(const QString &AProvider)
{
    // Only SQL Server has a search of its own here: the instance browser.
    return IsProviderAvailable(AProvider) && !IsFileProvider(AProvider)
           && !InList(AProvider, ProvidersWithoutServerSearch())
           && SameText(AProvider, SqlServerName);
}

// Both outputs are cleared first and the list is filled only after the whole search has succeeded,
// so a false result comes with an empty list and a reason in AError.
bool TdmDatabase::GetServerList(const QString &AProvider, QStringList &AList, QString &AError)
{
    AError.clear();
    AList.clear();
    if (!IsProviderAvailable(AProvider)) {
        AError = Format(QStringLiteral("Provider \"%s\" nie jest dostępny."), {AProvider});
        return false;
    }
    if (!SupportsServerList(AProvider)) {
        AError = Format(QStringLiteral("Typ bazy \"%s\" nie obsługuje wyszukiwania serwerów."),
                        {AProvider});
        return false;
    }
    try {
        QStringList names;
        ListSqlServerInstances(names, 2000, ServerListPort.load());
        SortUnique(names);
        AList = names;
        return true;
    } catch (const EAppError &e) {
        // The case is recognised by the digits in the message text, so rewording that message at
        // its source would bring back the general sentence.
        if (e.Message().contains(QStringLiteral("6118")))
            AError = QStringLiteral(
                "Nie można wyszukać serwerów: w sieci nie działa usługa przeglądania komputerów Windows (błąd 6118). Wpisz nazwę lub adres serwera ręcznie.");
        else
            AError = QStringLiteral("Wyszukiwanie serwerów nie powiodło się: ") + e.Message();
        return false;
    }
}

bool TdmDatabase::SupportsDatabaseList(const QString &AProvider)
{
    return InList(AProvider, DatabaseListProviders()) && IsProviderAvailable(AProvider);
}

// Follows the same contract as GetServerList. It opens a temporary connection that closes when the
// function ends, and leaves the program's own connection alone. Only EAppError is turned into
// text; other exceptions pass through.
bool TdmDatabase::GetDatabaseList(const TDbConnectionParams &AParams, QStringList &AList,
                                  QString &AError)
{
    AError.clear();
    AList.clear();
    if (!SupportsDatabaseList(AParams.Provider)) {
        AError = Format(QStringLiteral("Dla typu bazy \"%s\" nie można pobrać listy baz danych."),
                        {AParams.Provider});
        return false;
    }
    if (TStringUtils::Trim(AParams.Server).isEmpty()) {
        AError = QStringLiteral("Podaj serwer, aby pobrać listę baz danych.");
        return false;
    }
    try {
        TDbOpenOptions options;
        options.DatabaseOverride = CatalogOf(AParams.Provider);
        const std::unique_ptr<TDbConnection> connection =
            TDbConnectionFactory::NewConnection(AParams, options);
        const TDbResultSet set = connection->Query(SqlServerDatabaseNames);
        QStringList names;
        for (const QVariantList &row : set.Rows) {
            // QList::first must not be called on an empty row.
            if (!row.isEmpty())
                names.append(TDbValue::ToString(row.first()));
        }
        SortUnique(names);
        AList = names;
        return true;
    } catch (const EAppError &e) {
        AError = QStringLiteral("Nie można pobrać listy baz danych: ") + e.Message();
        return false;
    }
}

QString TdmDatabase::BuildSpecificOptions(const TDbConnectionParams &AParams)
{
    return TDbProviders::BuildSpecificOptions(AParams);
}

std::unique_ptr<TDbConnection> TdmDatabase::NewConnection(const TDbConnectionParams &AParams)
{
    // Refused before the availability test, so the message names the real reason even on a
    // computer without the drivers.
    if (IsSqlCompactProvider(AParams.Provider))
        throw EDbError(
            QStringLiteral("Osobne połączenie w tle nie obsługuje bazy SQL Server Compact."));
    if (!IsProviderAvailable(AParams.Provider))
        throw EDbError(ProviderNotAvailable(AParams.Provider));
    return TDbConnectionFactory::NewConnection(AParams);
}

QVariant TdmDatabase::NormalizeParamValue(const QVariant &AValue)
{
    return TDbConnection::NormalizeParamValue(AValue);
}

QString TdmDatabase::RemovePolishAccents(const QString &AText)
{
    return TSqlitePolish::RemovePolishAccents(AText);
}

int TdmDatabase::ComparePolish(const QString &AText1, const QString &AText2, bool AIgnoreCase,
                               bool AIgnoreAccents)
{
    return TSqlitePolish::Compare(AText1, AText2, AIgnoreCase, AIgnoreAccents);
}

void TdmDatabase::RegisterSQLitePolishCollations(TDbConnection &AConnection)
{
    TSqlitePolish::RegisterCollations(AConnection.Session().SqliteHandle());
}

void TdmDatabase::RegisterSQLitePolishFunctions(TDbConnection &AConnection)
{
    TSqlitePolish::RegisterFunctions(AConnection.Session().SqliteHandle());
}

void TdmDatabase::SetServerListPortForTests(std::uint16_t APort)
{
    ServerListPort.store(APort);
}

// Expects the caller to have cleared FLastError and closed the connection. PrepareSqlCompact
// writes its reason straight into FLastError, and a standard exception raised while opening ends
// up there as text.
bool TdmDatabase::ConnectWith(const TDbConnectionParams &AParams, const TDbOpenOptions &AOptions)
{
    if (IsSqlCompactProvider(AParams.Provider) && !PrepareSqlCompact(AParams, FLastError))
        return false;
    try {
        TDbConnectionFactory::Open(FConnection, AParams, AOptions);
        return true;
    } catch (const std::exception &e) {
        FLastError = TAppGuard::ErrorText(e);
    }
    return false;
}

bool TdmDatabase::Connect(const TDbConnectionParams &AParams)
{
    return Connect(AParams, TDbOpenOptions());
}

bool TdmDatabase::Connect(const TDbConnectionParams &AParams, const TDbOpenOptions &AOptions)
{
    FLastError.clear();
    // The old connection is closed before the new parameters are checked, so a failed Connect
    // leaves the program disconnected and not on the previous database.
    Disconnect();
    if (!IsProviderAvailable(AParams.Provider)) {
        FLastError = ProviderNotAvailable(AParams.Provider);
        return false;
    }
    return ConnectWith(AParams, AOptions);
}

bool TdmDatabase::ConnectByString(const QString &AConnectString)
{
    FLastError.clear();
    Disconnect();
    return ConnectWith(ParseConnectString(AConnectString), TDbOpenOptions());
}

void TdmDatabase::Disconnect()
{
    FConnection.Close();
}

TDbResultSet TdmDatabase::OpenQuery(const QString &ASql, const QStringList &ANames,
                                    const QVariantList &AValues)
{
    // Nothing is caught here or in ExecSQL and GetValue, and FLastError stays as the last
    // connection attempt left it.
    return FConnection.Query(ASql, ParamsOf(ANames, AValues));
}

qint64 TdmDatabase::ExecSQL(const QString &ASql, const QStringList &ANames,
                            const QVariantList &AValues)
{
    return FConnection.Exec(ASql, ParamsOf(ANames, AValues));
}

QVariant TdmDatabase::GetValue(const QString &ASql, const QStringList &ANames,
                               const QVariantList &AValues)
{
    return FConnection.Value(ASql, ParamsOf(ANames, AValues));
}

void TdmDatabase::InsertLogRow(const TLogRow &ARow)
{
    // The values are bound by name, so quotes in a log text cannot break the statement. The names
    // must match the placeholders, and the dziennik table must have these six columns.
    FConnection.Exec(
        QStringLiteral(
            "INSERT INTO dziennik (czas, poziom, program, komputer, uzytkownik_windows, tresc) VALUES (:czas, :poziom, :program, :komputer, :uzytkownik_windows, :tresc)"),
        {{QStringLiteral("czas"), ARow.Time},
         {QStringLiteral("poziom"), ARow.Level},
         {QStringLiteral("program"), ARow.Program},
         {QStringLiteral("komputer"), ARow.Computer},
         {QStringLiteral("uzytkownik_windows"), ARow.WindowsUser},
         {QStringLiteral("tresc"), ARow.Text}});
}
