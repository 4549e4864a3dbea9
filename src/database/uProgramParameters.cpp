/*
 * Keeps the program's settings as text rows of one database table, one row per name. The typed
 * getters all go through Read and the typed setters through SetString, so the checks and the SQL
 * for a value exist once. Nothing is cached: every call asks the database again. The table comes
 * from the migration registered at the end, which must have run before the first read or write.
 */
#include "uProgramParameters.h"

#include "uDbMigrations.h"

#include <framework/uDateUtils.h>
#include <framework/uFormat.h>
#include <framework/uStringUtils.h>

namespace {

void CheckName(const QString &AName)
{
    // Trimming serves only this test. A name with outer spaces passes and is used with them, so "
    // a" and "a" are passed to the database as different texts.
    if (TStringUtils::Trim(AName).isEmpty())
        throw EProgramParameterError(QStringLiteral("Parametry programu: podaj nazwę parametru."));
    if (AName.size() > TProgramParameters::MaxNameLength)
        throw EProgramParameterError(
            Format(QStringLiteral("Parametry programu: nazwa parametru dłuższa niż %d znaków."),
                   {TProgramParameters::MaxNameLength}));
}

} // namespace

TProgramParameters::TProgramParameters(TDbConnection *AConnection)
    : FConnection(AConnection)
{
    // Checked once here, because the methods below use the pointer without testing it. The
    // connection has to stay valid for as long as this object is used.
    if (!FConnection)
        throw EProgramParameterError(
            QStringLiteral("Parametry programu: brak połączenia z bazą danych."));
}

// Tells a missing parameter (nullopt) from one stored with an empty text, which the getters need
// to decide whether the default applies.
std::optional<QString> TProgramParameters::Read(const QString &AName) const
{
    CheckName(AName);
    const TDbResultSet set = FConnection->Query(
        QStringLiteral("SELECT wartosc FROM parametr_programu WHERE nazwa = :nazwa"),
        {{QStringLiteral("nazwa"), AName}});
    if (set.IsEmpty())
        return std::nullopt;
    const QVariantList &row = set.Rows.first();
    return row.isEmpty() ? QString() : TDbValue::ToString(row.first());
}

bool TProgramParameters::Exists(const QString &AName) const
{
    return Read(AName).has_value();
}

QString TProgramParameters::GetString(const QString &AName, const QString &ADefault) const
{
    // The default replaces only a missing row; a stored empty text is returned as it is.
    return Read(AName).value_or(ADefault);
}

int TProgramParameters::GetInteger(const QString &AName, int ADefault) const
{
    const std::optional<QString> value = Read(AName);
    if (!value)
        return ADefault;
    bool ok = false;
    // " 42 " gives 42, while "", "12a" and "3000000000", which does not fit an int, leave ok false
    // and give the default.
    const int number = TStringUtils::Trim(*value).toInt(&ok);
    return ok ? number : ADefault;
}

bool TProgramParameters::GetBoolean(const QString &AName, bool ADefault) const
{
    const std::optional<QString> value = Read(AName);
    if (!value)
        return ADefault;
    // Only the two texts written by SetBoolean count; "true" or "2" gives the default, not false.
    const QString text = TStringUtils::Trim(*value);
    if (text == QLatin1String("1"))
        return true;
    if (text == QLatin1String("0"))
        return false;
    return ADefault;
}

void TProgramParameters::SetString(const QString &AName, const QString &AValue)
{
    CheckName(AName);
    // Refused before anything is written, so the earlier value survives a text that is too long.
    if (AValue.size() > MaxValueLength)
        throw EProgramParameterError(
            Format(QStringLiteral("Parametr %s: wartość dłuższa niż %d znaków."),
                   {AName, MaxValueLength}));
    // Updating first makes the row count tell whether the row exists: 1 ends the method, 0 goes on
    // to the insert, and a negative count asks Exists.
    const qint64 updated = FConnection->Exec(
        QStringLiteral(
            "UPDATE parametr_programu SET wartosc = :wartosc, data_modyfikacji = :data_modyfikacji WHERE nazwa = :nazwa"),
        {{QStringLiteral("wartosc"), AValue},
         {QStringLiteral("data_modyfikacji"), TDateUtils::Now()},
         {QStringLiteral("nazwa"), AName}});
    if (updated > 0)
        return;
    // An ODBC driver may not count the rows (-1): only a row that is missing gets inserted.
    if (updated < 0 && Exists(AName))
        return;
    FConnection->Exec(
        QStringLiteral(
            "INSERT INTO parametr_programu (nazwa, wartosc, data_modyfikacji) VALUES (:nazwa, :wartosc, :data_modyfikacji)"),
        {{QStringLiteral("nazwa"), AName},
         {QStringLiteral("wartosc"), AValue},
         {QStringLiteral("data_modyfikacji"), TDateUtils::Now()}});
}

void TProgramParameters::SetInteger(const QString &AName, int AValue)
{
    SetString(AName, QString::number(AValue));
}

void TProgramParameters::SetBoolean(const QString &AName, bool AValue)
{
    SetString(AName, AValue ? QStringLiteral("1") : QStringLiteral("0"));
}

void TProgramParameters::Delete(const QString &AName)
{
    // Deleting a name that has no row is no error, as the count of deleted rows is ignored.
    CheckName(AName);
    FConnection->Exec(QStringLiteral("DELETE FROM parametr_programu WHERE nazwa = :nazwa"),
                      {{QStringLiteral("nazwa"), AName}});
}

QStringList TProgramParameters::Names(const QString &APrefix) const
{
    // The prefix is not checked as a name, so an empty one is allowed: the pattern becomes "%" and
    // lists every name.
    const TDbResultSet set = FConnection->Query(
        QStringLiteral(
            "SELECT nazwa FROM parametr_programu WHERE nazwa LIKE :prefiks ORDER BY nazwa"),
        {{QStringLiteral("prefiks"), APrefix + QLatin1Char('%')}});
    QStringList names;
    for (const QVariantList &row : set.Rows) {
        if (row.isEmpty())
            continue;
        // The pattern lets through more than the prefix: an underscore matches any
        // character, and the comparison may ignore case.
        const QString name = TDbValue::ToString(row.first());
        // For the prefix "a_" the pattern "a_%" also finds "ab1", which is dropped here, while
        // "a_1" stays.
        if (name.startsWith(APrefix, Qt::CaseSensitive))
            names.append(name);
    }
    return names;
}

QString ProgramParameterTableSql(const TDbConnection &AConnection)
{
    // The primary key keeps one row per name, which is why Read may take the first row. The column
    // widths have to stay in step with MaxNameLength and MaxValueLength, against which texts are
    // measured before writing.
    return QStringLiteral("CREATE TABLE parametr_programu (nazwa ")
           + SqlStringType(AConnection, 100) + QStringLiteral(" NOT NULL, wartosc ")
           + SqlStringType(AConnection, 4000) + QStringLiteral(", data_modyfikacji ")
           + SqlDateTimeType(AConnection)
           + QStringLiteral(", CONSTRAINT pk_parametr_programu PRIMARY KEY (nazwa))");
}

void RegisterProgramParameterMigrations(TDbMigrator &AMigrator)
{
    AMigrator.AddProc(QStringLiteral("ParametryProgramu"), 1,
                      QStringLiteral("Tabela parametrów programu"), [](TDbConnection &AConnection) {
                          // Uses the connection handed to it and captures nothing, so the step
                          // does not depend on any object alive at registration.
                          AConnection.Exec(ProgramParameterTableSql(AConnection));
                      });
}
