#pragma once

#include "uDbConnectionConfig.h"

#include <QList>
#include <QString>

#include <optional>

// The provider options the program itself knows; every other line is dropped before a
// connection carries it.
QString AllowedProviderOptions(const QString &AOptions);

// The field of a connection that a problem of the list is about.
enum TDbListField { dlfName, dlfProvider };

// The first thing that stops the list from being saved.
struct TDbListProblem
{
    int Index = -1;
    TDbListField Field = dlfName;
    QString Message;
};

// The named connections of the connection window in the order the user sees them, and which
// of them is the default. The window edits a connection's parameters in place; the rules of
// the list stay here: names are compared regardless of case, the first connection added
// becomes the default, deleting the default makes the first one the default, and a save
// refuses a list with a missing, bracketed or repeated name or a connection without a type.
class TDbConnectionList
{
public:
    // Takes the connections and the default of a file; each keeps only the provider options
    // the program knows, since the window may save or hand out any of them.
    void Load(const TDbConnectionConfig &AConfig);
    void Clear();

    int Count() const { return static_cast<int>(FItems.size()); }
    bool IsEmpty() const { return FItems.isEmpty(); }
    bool IsValidIndex(int AIndex) const { return AIndex >= 0 && AIndex < Count(); }
    // Raises ERangeError outside the list.
    const TDbConnectionParams &At(int AIndex) const;
    TDbConnectionParams &Item(int AIndex);
    const QList<TDbConnectionParams> &Items() const { return FItems; }

    int DefaultIndex() const { return FDefaultIndex; }
    bool HasDefault() const { return IsValidIndex(FDefaultIndex); }
    void SetDefault(int AIndex);

    static bool SameName(const QString &A, const QString &B);
    // ABase when no connection has that name, else "ABase 2", "ABase 3"...
    QString UniqueName(const QString &ABase) const;
    // Appends the connection and returns its index; the first one becomes the default.
    int Add(const TDbConnectionParams &AConnection);
    // Removes a connection and returns the index to select next (-1 when the list is empty).
    int Remove(int AIndex);

    // The password stored with a connection belongs to the server, port and login it was
    // stored with: for any other of them it is not used (an empty password instead) until a
    // password is typed again, so a stored password never goes to a host just typed in.
    QString StoredPasswordFor(int AIndex, const TDbConnectionParams &AEndpoint) const;
    // A password typed (or given by the installation) for the endpoint of AConnection.
    void SetStoredPassword(int AIndex, const TDbConnectionParams &AConnection);

    std::optional<TDbListProblem> FirstProblem() const;
    TDbConnectionConfig ToConfig() const;

private:
    struct TStoredPassword
    {
        QString Password;
        QString Server;
        int Port = 0;
        QString UserName;
    };
    static TStoredPassword StoredPasswordOf(const TDbConnectionParams &AConnection);

    QList<TDbConnectionParams> FItems;
    QList<TStoredPassword> FPasswords;
    int FDefaultIndex = -1;
};
