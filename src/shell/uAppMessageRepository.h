#pragma once

#include "uAppMessage.h"

#include <database/uDbConnection.h>

#include <QDate>
#include <QDateTime>
#include <QString>

class TDbMigrator;

struct TAppMessageFilter
{
    // The search text as typed.
    QString Query;
    // A null date leaves that side open.
    QDate DateFrom;
    QDate DateTo;
    bool UnreadOnly = false;
};

struct TAppMessageApplyResult
{
    int Added = 0;
    int Updated = 0;
    int Removed = 0;

    bool Changed() const { return Added + Updated + Removed > 0; }
};

// The downloaded messages of one product, the read marks of the program's users and the
// download state of the product, in the program's database (SQL Server or SQLite). A read mark
// belongs to the product of its message, so two programs sharing one database never mark each
// other's messages read. Used on the caller's thread and connection only.
class TAppMessageRepository
{
public:
    static constexpr char ModuleName[] = "Wiadomosci";

    static bool IsSupportedProvider(const QString &AProvider);

    // Raises EArgumentError for a missing connection or an empty product code, and
    // EAppMessageError for an engine other than SQL Server and SQLite.
    TAppMessageRepository(TDbConnection *AConnection, const QString &AProduct);

    const QString &Product() const { return FProduct; }
    TDbConnection &Connection() const { return *FConnection; }

    // Brings the module's tables up to date; the migrator's error as EAppMessageError.
    void CreateSchema();

    // The server revision up to which messages are stored; 0 without a state row.
    qint64 Revision() const;
    // The last completed check with the server; an invalid moment when none.
    QDateTime LastCheck() const;
    void MarkChecked();
    // Stores a whole download in one transaction (or in the caller's), or nothing of it.
    TAppMessageApplyResult Apply(const TAppMessages &AMessages, qint64 ARevision);

    // Newest first, without the bodies.
    TAppMessages List(const TAppMessageFilter &AFilter, int AUserId) const;
    bool Find(qint32 AId, int AUserId, TAppMessage &AMessage) const;
    // Oldest first.
    TAppMessages UnreadImportant(int AUserId) const;
    int UnreadCount(int AUserId) const;
    int Count() const;
    // Marking read again renews the time. Runs in one transaction (or in the caller's).
    void SetRead(qint32 AId, int AUserId, bool ARead);

private:
    void SaveState(qint64 ARevision);
    TAppMessages Select(bool AContent, const QString &ACondition, const TDbParams &AParams,
                        int AUserId) const;

    TDbConnection *FConnection = nullptr;
    QString FProduct;
};

// The schema module "Wiadomosci" of the tables `wiadomosc`, `wiadomosc_przeczytana` and
// `wiadomosc_stan`: its steps up to ALastVersion (tests build older databases with fewer).
constexpr int MessageSchemaVersion = 2;
void RegisterMessageMigrations(TDbMigrator &AMigrator, int ALastVersion = MessageSchemaVersion);
