#pragma once

#include "uWindowsDataProtection.h"

#include <framework/uAppError.h>

#include <QString>

class TDbConnection;
class TUserRepository;

class ERememberedLogin : public EAppError
{
public:
    using EAppError::EAppError;
};

// The computer's half of a remembered login: the token whose digest the database keeps,
// with the user it logs in.
struct TRememberedLogin
{
    QString Selector;
    QString Secret;
    int UserId = 0;
    QString Login;
    QString DisplayName;

    bool IsEmpty() const { return Selector.isEmpty() || Secret.isEmpty() || UserId == 0; }
};

// Where one program keeps the remembered login of one database for the account that runs it:
// a sealed value named after the database, so each account has at most one remembered login
// per program and database, and a value copied to another database's name does not open.
struct TRememberedLoginStore
{
    TProtectedRegistryValue FValue;

    // The fixed start of the entropy. Changing it makes every stored value unreadable.
    static const QString EntropyLabel;

    static TRememberedLoginStore Make(const QString &AProgram, const QString &AScope,
                                      const QString &ARegistryKey);
    // Provider, server and database of the connection, each trimmed, joined by "|", lower
    // case; empty without a connection.
    static QString ScopeOf(const TDbConnection *AConnection);
    // The lower case of the user's locale, as the value names and the entropy are formed.
    static QString LowerText(const QString &AText);
    // The sealed text: one compact JSON object, pure ASCII.
    static QString ToJson(const TRememberedLogin &ALogin);

    // True with the stored login; a value that is not a valid login of this format is
    // deleted.
    bool Load(TRememberedLogin &ALogin) const;
    void Save(const TRememberedLogin &ALogin) const;
    void Clear() const;
};
