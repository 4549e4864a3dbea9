/*
 * Keeps the connections and, in a parallel list, the password and endpoint each was stored with,
 * plus the position of the default. Load, Clear, Add and Remove change both lists together, so one
 * index means the same connection in each. Edits made through Item reach only the parameters; the
 * stored password keeps its old endpoint until SetStoredPassword replaces it, which is what
 * StoredPasswordFor compares against. ToConfig checks nothing itself, so FirstProblem has to run
 * before it.
 */
#include "uDbConnectionList.h"

#include "uDbOptions.h"

#include <framework/uAppError.h>
#include <framework/uFormat.h>
#include <framework/uStringUtils.h>

#include <QStringList>

#include <algorithm>

QString AllowedProviderOptions(const QString &AOptions)
{
    // What the program itself puts into a connection and what the connection factory reads;
    // anything else a file carries could change how a connection is opened.
    static const QStringList allowed = {QStringLiteral("SQLite.Direct"),
                                        QStringLiteral("SQLite.ForceCreateDatabase"),
                                        QStringLiteral("SQLite.UseUnicode"),
                                        QStringLiteral("SQLite.ForeignKeys"),
                                        QStringLiteral("SQLite.LockingMode"),
                                        QStringLiteral("SQL Server.Provider"),
                                        QStringLiteral("SQL Server.ForceCreateDatabase"),
                                        QStringLiteral("Provider"),
                                        QStringLiteral("LockingMode"),
                                        QStringLiteral("ForceCreateDatabase"),
                                        QStringLiteral("UseUnicode")};
    const TDbOptions options = TDbOptions::FromText(AOptions);
    TDbOptions kept;
    for (const TDbOptions::TOption &option : options.Items()) {
        // The first value of a repeated option wins, because a later one finds its name already
        // kept. Only names are tested; values pass unchanged.
        if (allowed.contains(option.Name, Qt::CaseInsensitive) && !kept.Has(option.Name))
            kept.Set(option.Name, option.Value);
    }
    return TStringUtils::Trim(kept.ToText());
}

void TDbConnectionList::Load(const TDbConnectionConfig &AConfig)
{
    Clear();
    for (int i = 0; i < AConfig.Count(); ++i) {
        TDbConnectionParams connection = AConfig.GetItem(i);
        // Filtered on the way in from a file only: Add and Item take the options as they are
        // given.
        connection.SpecificOptions = AllowedProviderOptions(connection.SpecificOptions);
        FItems.append(connection);
        FPasswords.append(StoredPasswordOf(connection));
    }
    // The position found in the configuration fits FItems because the loop above kept its order.
    FDefaultIndex = AConfig.DefaultName().isEmpty() ? -1 : AConfig.IndexOf(AConfig.DefaultName());
}

void TDbConnectionList::Clear()
{
    FItems.clear();
    FPasswords.clear();
    FDefaultIndex = -1;
}

const TDbConnectionParams &TDbConnectionList::At(int AIndex) const
{
    if (!IsValidIndex(AIndex))
        throw ERangeError(Format(QStringLiteral("Indeks listy poza zakresem (%d)."), {AIndex}));
    return FItems.at(AIndex);
}

// The reference points into FItems, so it must not be kept across Add, Remove, Load or Clear.
TDbConnectionParams &TDbConnectionList::Item(int AIndex)
{
    if (!IsValidIndex(AIndex))
        throw ERangeError(Format(QStringLiteral("Indeks listy poza zakresem (%d)."), {AIndex}));
    return FItems[AIndex];
}

// A position outside the list is ignored, so this cannot be used to clear the default.
void TDbConnectionList::SetDefault(int AIndex)
{
    if (IsValidIndex(AIndex))
        FDefaultIndex = AIndex;
}

bool TDbConnectionList::SameName(const QString &A, const QString &B)
{
    return A.compare(B, Qt::CaseInsensitive) == 0;
}

QString TDbConnectionList::UniqueName(const QString &ABase) const
{
    const auto taken = [this](const QString &AName) {
        for (const TDbConnectionParams &connection : FItems) {
            if (SameName(connection.Name, AName))
                return true;
        }
        return false;
    };
    if (!taken(ABase))
        return ABase;
    // Takes the first free number: with "Baza" and "baza 2" in the list, the base "Baza" gives
    // "Baza 3". The list is finite, so the loop ends.
    for (int n = 2;; ++n) {
        const QString name = Format(QStringLiteral("%s %d"), {ABase, n});
        if (!taken(name))
            return name;
    }
}

int TDbConnectionList::Add(const TDbConnectionParams &AConnection)
{
    FItems.append(AConnection);
    FPasswords.append(StoredPasswordOf(AConnection));
    const int index = Count() - 1;
    // Also applies to a list loaded without a default: the next connection added becomes it.
    if (FDefaultIndex < 0)
        FDefaultIndex = index;
    return index;
}

int TDbConnectionList::Remove(int AIndex)
{
    // Nothing is removed, but a usable selection still comes back: with three connections, -1
    // gives 0 and 7 gives 2.
    if (!IsValidIndex(AIndex))
        return IsEmpty() ? -1 : std::min(std::max(AIndex, 0), Count() - 1);
    FItems.removeAt(AIndex);
    FPasswords.removeAt(AIndex);
    // The default follows its connection: with the default at 2, removing 0 moves it to 1.
    if (AIndex == FDefaultIndex)
        FDefaultIndex = FItems.isEmpty() ? -1 : 0;
    else if (AIndex < FDefaultIndex)
        --FDefaultIndex;
    // The next connection slides into the freed position; after the last one is removed the one
    // before it is selected, and an emptied list gives 0 - 1 = -1.
    return AIndex < Count() ? AIndex : Count() - 1;
}

TDbConnectionList::TStoredPassword
TDbConnectionList::StoredPasswordOf(const TDbConnectionParams &AConnection)
{
    // The password is kept exactly as given, since spaces in it count; server and login are
    // trimmed so that stray spaces do not make another endpoint.
    return {AConnection.Password, TStringUtils::Trim(AConnection.Server), AConnection.Port,
            TStringUtils::Trim(AConnection.UserName)};
}

// A password stored for "DB1", port 1433 and login "sa" is returned for "db1 " with the same port
// and login, but not for login "SA" or another port. The provider and the database are not
// compared.
QString TDbConnectionList::StoredPasswordFor(int AIndex, const TDbConnectionParams &AEndpoint) const
{
    if (!IsValidIndex(AIndex))
        return QString();
    const TStoredPassword &stored = FPasswords.at(AIndex);
    // Host names are compared as the resolver does, regardless of case; a login exactly.
    const bool same =
        TStringUtils::Trim(AEndpoint.Server).compare(stored.Server, Qt::CaseInsensitive) == 0
        && AEndpoint.Port == stored.Port
        && TStringUtils::Trim(AEndpoint.UserName) == stored.UserName;
    return same ? stored.Password : QString();
}

void TDbConnectionList::SetStoredPassword(int AIndex, const TDbConnectionParams &AConnection)
{
    if (IsValidIndex(AIndex))
        FPasswords[AIndex] = StoredPasswordOf(AConnection);
}

// Goes through the connections in list order and stops at the first fault, testing the name before
// the provider.
std::optional<TDbListProblem> TDbConnectionList::FirstProblem() const
{
    for (int i = 0; i < Count(); ++i) {
        const TDbConnectionParams &connection = FItems.at(i);
        const QString name = connection.Name;
        if (name.isEmpty())
            return TDbListProblem{
                i, dlfName, Format(QStringLiteral("Połączenie nr %d: podaj nazwę."), {i + 1})};
        if (name.contains(QLatin1Char('[')) || name.contains(QLatin1Char(']')))
            return TDbListProblem{
                i, dlfName,
                Format(QStringLiteral("Nazwa \"%s\" nie może zawierać znaków [ ]."), {name})};
        // Compares with earlier connections only, so of two equal names at 0 and 2 the one at 2 is
        // reported.
        for (int j = 0; j < i; ++j) {
            if (SameName(FItems.at(j).Name, name))
                return TDbListProblem{
                    i, dlfName,
                    Format(QStringLiteral("Nazwa \"%s\" jest użyta więcej niż raz."), {name})};
        }
        if (connection.Provider.isEmpty())
            return TDbListProblem{
                i, dlfProvider,
                Format(QStringLiteral("Połączenie \"%s\": wybierz typ bazy danych."), {name})};
    }
    return std::nullopt;
}

TDbConnectionConfig TDbConnectionList::ToConfig() const
{
    TDbConnectionConfig config;
    for (const TDbConnectionParams &connection : FItems)
        config.AddOrUpdate(connection);
    config.SetDefaultName(HasDefault() ? FItems.at(FDefaultIndex).Name : QString());
    return config;
}
