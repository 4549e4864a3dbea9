/*
 * Sorts provider names into groups, ignoring case, and completes a connection's option text
 * according to them. BuildSpecificOptions parses the text, asks the group checks which defaults
 * apply, adds those that are missing and returns the text rebuilt. Calls share nothing but
 * constant names and lists.
 */
#include "uDbProviders.h"

#include "uDbOptions.h"

#include <QStringList>

namespace {

const QString SqlServerName = QStringLiteral("SQL Server");
const QString SqliteName = QStringLiteral("SQLite");
const QString SqlCompactName = QStringLiteral("SQL Server Compact");

bool SameText(const QString &A, const QString &B)
{
    return A.compare(B, Qt::CaseInsensitive) == 0;
}

bool InList(const QString &AName, const QStringList &AList)
{
    return AList.contains(AName, Qt::CaseInsensitive);
}

const QStringList &FileProviders()
{
    static const QStringList list = {SqliteName, QStringLiteral("Access"), QStringLiteral("DBF"),
                                     QStringLiteral("Excel"), SqlCompactName};
    return list;
}

// SQL Server and SQL Server Compact are not in this list, so BuildSpecificOptions adds no
// UseUnicode option for them.
const QStringList &UnicodeOptionProviders()
{
    static const QStringList list = {SqliteName,
                                     QStringLiteral("InterBase"),
                                     QStringLiteral("PostgreSQL"),
                                     QStringLiteral("MySQL"),
                                     QStringLiteral("Oracle"),
                                     QStringLiteral("ODBC"),
                                     QStringLiteral("Access"),
                                     QStringLiteral("DBF"),
                                     QStringLiteral("Excel"),
                                     QStringLiteral("Advantage"),
                                     QStringLiteral("ASE"),
                                     QStringLiteral("DB2"),
                                     QStringLiteral("MongoDB")};
    return list;
}

} // namespace

bool TDbProviders::IsFileProvider(const QString &AProvider)
{
    return InList(AProvider, FileProviders());
}

bool TDbProviders::IsSqlCompactProvider(const QString &AProvider)
{
    return SameText(AProvider, SqlCompactName);
}

bool TDbProviders::SupportsWindowsAuthentication(const QString &AProvider)
{
    // The whole name must match, so SQL Server Compact does not qualify, although its options
    // carry the "SQL Server." prefix too.
    return SameText(AProvider, SqlServerName);
}

bool TDbProviders::SupportsUnicodeOption(const QString &AProvider)
{
    return InList(AProvider, UnicodeOptionProviders());
}

QString TDbProviders::BuildSpecificOptions(const TDbConnectionParams &AParams)
{
    TDbOptions options = TDbOptions::FromText(AParams.SpecificOptions);
    const QString provider = AParams.Provider;
    // The prefix keeps the caller's spelling; since option names are compared without case,
    // provider "sqlite" still finds an existing "SQLite.UseUnicode".
    const QString unicodeOption = provider + QStringLiteral(".UseUnicode");
    // Either spelling, prefixed or bare, counts as a choice already made and keeps its value,
    // "False" included. For SQLite with empty options the result is "SQLite.UseUnicode=True"
    // followed by "SQLite.LockingMode=lmNormal".
    if (SupportsUnicodeOption(provider) && !options.Has(unicodeOption)
        && !options.Has(QStringLiteral("UseUnicode")))
        options.Set(unicodeOption, QStringLiteral("True"));
    if (SameText(provider, SqliteName) && !options.Has(QStringLiteral("SQLite.LockingMode"))
        && !options.Has(QStringLiteral("LockingMode")))
        options.Set(QStringLiteral("SQLite.LockingMode"), QStringLiteral("lmNormal"));
    // The flag alone is not enough: for a provider other than SQL Server it adds nothing.
    if (AParams.WindowsAuthentication && SupportsWindowsAuthentication(provider)
        && !options.Has(QStringLiteral("SQL Server.Authentication"))
        && !options.Has(QStringLiteral("Authentication")))
        options.Set(QStringLiteral("SQL Server.Authentication"), QStringLiteral("auWindows"));
    if (IsSqlCompactProvider(provider)) {
        if (!options.Has(QStringLiteral("SQL Server.Provider"))
            && !options.Has(QStringLiteral("Provider")))
            options.Set(QStringLiteral("SQL Server.Provider"), QStringLiteral("prCompact"));
        // The file is made by the connection's own preparation, never by the driver.
        options.Remove(QStringLiteral("SQL Server.ForceCreateDatabase"));
        // Remove matches the full name, so the prefixed and the bare spelling each need their own
        // call.
        options.Remove(QStringLiteral("ForceCreateDatabase"));
    }
    return options.ToText();
}
