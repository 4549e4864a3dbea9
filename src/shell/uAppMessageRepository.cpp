/*
 * Stores the downloaded messages of one product, the users' read marks and the product's download
 * state in SQL tables, and answers the queries made on them. The tables come from two migration
 * steps that have to be registered in the migrator before CreateSchema runs them, and the other
 * methods need those tables. A download enters through Apply, which writes the messages and the
 * new revision in one transaction. Message lists and single messages go through Select, which
 * joins the read marks of one user and turns rows into messages. The product code, normalized once
 * in the constructor, limits the repository's statements to that product's rows.
 */
#include "uAppMessageRepository.h"

#include <database/uDbMigrations.h>
#include <framework/uDateUtils.h>
#include <framework/uFormat.h>
#include <framework/uStringUtils.h>

#include <algorithm>

namespace {

// Shared by the constructor and both migration steps, so an unsupported engine is refused with the
// same words wherever it is met.
QString UnsupportedText(const QString &AProvider)
{
    return Format(
        QStringLiteral("Wiadomości są obsługiwane w bazach SQL Server i SQLite (wybrano: %s)."),
        {AProvider});
}

// An empty text is stored as an empty text, never as null: the columns are NOT NULL.
QVariant Text(const QString &AText)
{
    // isEmpty() is true for a null QString as well as for "", so a field that was never filled
    // also takes the branch with the non-null literal.
    return AText.isEmpty() ? QVariant(QStringLiteral("")) : QVariant(AText);
}

// AContent must match the value given to Select, because the "tresc" column is in the result only
// then. Without it Content stays empty. Withdrawn keeps its default, since Apply deletes withdrawn
// messages instead of storing them.
TAppMessage ReadMessage(const TDbResultSet &ASet, qsizetype ARow, bool AContent)
{
    TAppMessage message;
    message.Id = TDbValue::ToInt(ASet.Value(ARow, QStringLiteral("id_wiadomosci")));
    message.Revision = TDbValue::ToInt64(ASet.Value(ARow, QStringLiteral("rewizja")));
    message.Title = TDbValue::ToString(ASet.Value(ARow, QStringLiteral("tytul")));
    message.Category = TDbValue::ToString(ASet.Value(ARow, QStringLiteral("kategoria")));
    message.Important = TDbValue::ToInt(ASet.Value(ARow, QStringLiteral("wazna"))) == 1;
    message.PublishedAt = TDbValue::ToDateTime(ASet.Value(ARow, QStringLiteral("opublikowano")));
    // "przeczytana" is no table column but the 0 or 1 that Select computes from the joined read
    // mark.
    message.Read = TDbValue::ToInt(ASet.Value(ARow, QStringLiteral("przeczytana"))) > 0;
    if (AContent)
        message.Content = TDbValue::ToString(ASet.Value(ARow, QStringLiteral("tresc")));
    return message;
}

// Gives both shapes of the read mark table: without the product for step 1, with it for step 2. A
// new database passes through both, so the older shape must keep the columns that step 2 copies.
QString ReadMarkTableSql(const TDbConnection &AConnection, bool AWithProduct)
{
    QString sql = QStringLiteral("CREATE TABLE wiadomosc_przeczytana (id ")
                  + SqlIdentityColumn(AConnection, false) + QStringLiteral(", ");
    if (AWithProduct)
        sql += QStringLiteral("produkt ") + SqlStringType(AConnection, 50)
               + QStringLiteral(" NOT NULL, ");
    sql += QStringLiteral("id_wiadomosci INTEGER NOT NULL, id_uzytkownik INTEGER NOT NULL, "
                          "przeczytano ")
           + SqlDateTimeType(AConnection) + QStringLiteral(" NOT NULL, ");
    // The constraint allows one mark per user and message. Select relies on it: a second mark
    // would make the join return the same message twice.
    sql += AWithProduct ? QStringLiteral("CONSTRAINT uq_wiadomosc_przeczytana UNIQUE (produkt, "
                                         "id_wiadomosci, id_uzytkownik))")
                        : QStringLiteral("CONSTRAINT uq_wiadomosc_przeczytana UNIQUE "
                                         "(id_wiadomosci, id_uzytkownik))");
    return sql;
}

// Migration step 1. It creates the read marks in their first shape, without a product; step 2
// rebuilds that table, so the product column must not be added here.
void CreateTables(TDbConnection &AConnection)
{
    if (!TAppMessageRepository::IsSupportedProvider(AConnection.ProviderName()))
        throw EAppMessageError(UnsupportedText(AConnection.ProviderName()));
    const QString dateTime = SqlDateTimeType(AConnection);
    const QString text = SqlTextType(AConnection);
    // Message numbers are unique only within a product, so two products can both hold a message 7.
    // "szukaj" keeps the text already in the search normal form, which lets List compare it with
    // normalized words without converting rows.
    AConnection.Exec(
        QStringLiteral("CREATE TABLE wiadomosc (id ") + SqlIdentityColumn(AConnection, false)
        + QStringLiteral(", produkt ") + SqlStringType(AConnection, 50)
        + QStringLiteral(" NOT NULL, id_wiadomosci INTEGER NOT NULL, rewizja BIGINT NOT NULL, "
                         "tytul ")
        + SqlStringType(AConnection, 200) + QStringLiteral(" NOT NULL, kategoria ")
        + SqlStringType(AConnection, 50)
        + QStringLiteral(" NOT NULL, wazna SMALLINT NOT NULL, "
                         "opublikowano ")
        + dateTime + QStringLiteral(" NOT NULL, tresc ") + text
        + QStringLiteral(" NOT NULL, szukaj ") + text + QStringLiteral(" NOT NULL, pobrano ")
        + dateTime
        + QStringLiteral(" NOT NULL, CONSTRAINT uq_wiadomosc_produkt UNIQUE (produkt, "
                         "id_wiadomosci), CONSTRAINT ck_wiadomosc_wazna CHECK (wazna BETWEEN 0 "
                         "AND 1))"));
    // Fits List, which selects one product, may limit the dates and sorts by publication time.
    AConnection.Exec(QStringLiteral(
        "CREATE INDEX ix_wiadomosc_opublikowano ON wiadomosc (produkt, opublikowano)"));
    AConnection.Exec(ReadMarkTableSql(AConnection, false));
    // The product is the primary key, so there is at most one state row per product; SaveState
    // therefore chooses between insert and update.
    AConnection.Exec(QStringLiteral("CREATE TABLE wiadomosc_stan (produkt ")
                     + SqlStringType(AConnection, 50)
                     + QStringLiteral(" NOT NULL PRIMARY KEY, rewizja BIGINT NOT NULL, sprawdzono ")
                     + dateTime + QLatin1Char(')'));
}

// The first tables kept one read mark per message number for every product of the database,
// so reading message 7 of one program marked message 7 of every other. Each mark now names
// its product; a mark made before stays a mark of every product that had the message then,
// so nobody's read messages turn unread.
void GiveReadMarksTheirProduct(TDbConnection &AConnection)
{
    if (!TAppMessageRepository::IsSupportedProvider(AConnection.ProviderName()))
        throw EAppMessageError(UnsupportedText(AConnection.ProviderName()));
    // The marks wait in a side table because the new table takes over the name of the old one and
    // of its constraint. The old table has to be dropped before the new one is created, and its
    // rows must be copied out before that.
    AConnection.Exec(QStringLiteral("CREATE TABLE wiadomosc_przeczytana_v1 (id_wiadomosci "
                                    "INTEGER NOT NULL, id_uzytkownik INTEGER NOT NULL, "
                                    "przeczytano ")
                     + SqlDateTimeType(AConnection) + QStringLiteral(" NOT NULL)"));
    AConnection.Exec(QStringLiteral(
        "INSERT INTO wiadomosc_przeczytana_v1 (id_wiadomosci, id_uzytkownik, przeczytano) "
        "SELECT id_wiadomosci, id_uzytkownik, przeczytano FROM wiadomosc_przeczytana"));
    AConnection.Exec(QStringLiteral("DROP TABLE wiadomosc_przeczytana"));
    AConnection.Exec(ReadMarkTableSql(AConnection, true));
    // The join multiplies a mark by the products holding its message: if user 3 read message 7 and
    // two products have a message 7, two marks result. A mark whose message is stored for no
    // product finds no partner and is dropped.
    AConnection.Exec(QStringLiteral(
        "INSERT INTO wiadomosc_przeczytana (produkt, id_wiadomosci, id_uzytkownik, przeczytano) "
        "SELECT w.produkt, v.id_wiadomosci, v.id_uzytkownik, v.przeczytano "
        "FROM wiadomosc_przeczytana_v1 v JOIN wiadomosc w ON w.id_wiadomosci = v.id_wiadomosci"));
    AConnection.Exec(QStringLiteral("DROP TABLE wiadomosc_przeczytana_v1"));
}

// The read mark of the user ":uzytkownik" beside each message, as "p"; none for an unread one.
QString ReadMarkJoin()
{
    // The user condition belongs in ON. In WHERE it would remove the messages without a mark, and
    // unread ones would vanish from the results. The query using this text must name the message
    // table "w" and bind ":uzytkownik".
    return QStringLiteral("LEFT JOIN wiadomosc_przeczytana p ON p.produkt = w.produkt AND "
                          "p.id_wiadomosci = w.id_wiadomosci AND p.id_uzytkownik = :uzytkownik");
}

// Runs the work in the caller's transaction, or in one of its own that is undone on failure.
template <typename Work> void InTransaction(TDbConnection &AConnection, Work AWork)
{
    // The work has to report failure by throwing: an exception skips Commit, while an ordinary
    // return counts as success and reaches it.
    TDbTransaction transaction(AConnection);
    AWork();
    transaction.Commit();
}

} // namespace

bool TAppMessageRepository::IsSupportedProvider(const QString &AProvider)
{
    // The whole name must match, but its case does not matter: "sqlite" passes, "SQLite3" does
    // not.
    return AProvider.compare(QLatin1String("SQL Server"), Qt::CaseInsensitive) == 0
           || AProvider.compare(QLatin1String("SQLite"), Qt::CaseInsensitive) == 0;
}

TAppMessageRepository::TAppMessageRepository(TDbConnection *AConnection, const QString &AProduct)
{
    // The checks come before the fields are set, and the null check comes first because the next
    // one already asks the connection for its provider. The connection is kept as a plain pointer
    // and is not deleted here, so it must outlive the repository.
    if (!AConnection)
        throw EArgumentError(QStringLiteral("Wiadomości wymagają połączenia z bazą danych."));
    if (!IsSupportedProvider(AConnection->ProviderName()))
        throw EAppMessageError(UnsupportedText(AConnection->ProviderName()));
    const QString product = TStringUtils::Trim(AProduct);
    if (product.isEmpty())
        throw EArgumentError(QStringLiteral("Wiadomości wymagają kodu programu."));
    FConnection = AConnection;
    // Codes that differ only in case or outer spaces share their rows: " abc " and "ABC" both
    // become "ABC". Changing this form would cut the repository off from rows stored under the old
    // one.
    FProduct = TStringUtils::PolishUpper(product);
}

void TAppMessageRepository::CreateSchema()
{
    // The steps are looked up in the global migrator under ModuleName, the same name under which
    // RegisterMessageMigrations adds them.
    QString error;
    if (!TDbMigrator::Global().MigrateModule(FConnection, QString::fromLatin1(ModuleName), error))
        throw EAppMessageError(error);
}

qint64 TAppMessageRepository::Revision() const
{
    return TDbValue::ToInt64(FConnection->Value(
        QStringLiteral("SELECT rewizja FROM wiadomosc_stan WHERE produkt = :produkt"),
        {{QStringLiteral("produkt"), FProduct}}));
}

QDateTime TAppMessageRepository::LastCheck() const
{
    return TDbValue::ToDateTime(FConnection->Value(
        QStringLiteral("SELECT sprawdzono FROM wiadomosc_stan WHERE produkt = :produkt"),
        {{QStringLiteral("produkt"), FProduct}}));
}

// Writes the revision and the current time together, so saving a revision also records a check.
// The revision is stored as given, without comparing it with the old one.
void TAppMessageRepository::SaveState(qint64 ARevision)
{
    const TDbParams params = {{QStringLiteral("produkt"), FProduct},
                              {QStringLiteral("rewizja"), ARevision},
                              {QStringLiteral("sprawdzono"), TDateUtils::Now()}};
    const int count = TDbValue::ToInt(FConnection->Value(
        QStringLiteral("SELECT COUNT(*) FROM wiadomosc_stan WHERE produkt = :produkt"), params));
    if (count < 1)
        FConnection->Exec(
            QStringLiteral("INSERT INTO wiadomosc_stan (produkt, rewizja, sprawdzono) "
                           "VALUES (:produkt, :rewizja, :sprawdzono)"),
            params);
    else
        FConnection->Exec(QStringLiteral("UPDATE wiadomosc_stan SET rewizja = :rewizja, "
                                         "sprawdzono = :sprawdzono WHERE produkt = :produkt"),
                          params);
}

void TAppMessageRepository::MarkChecked()
{
    // Writes the stored revision back, so only the check time moves. Before the first download
    // this creates a state row with revision 0, which Revision() reports just as it does a missing
    // row.
    SaveState(Revision());
}

// Handles the messages in list order and looks each one up at its turn, so an id occurring twice
// is first inserted and then updated, counting once in Added and once in Updated. An empty list
// still saves ARevision and the check time.
TAppMessageApplyResult TAppMessageRepository::Apply(const TAppMessages &AMessages, qint64 ARevision)
{
    TAppMessageApplyResult result;
    InTransaction(*FConnection, [&] {
        for (const TAppMessage &message : AMessages) {
            const TDbParams key = {{QStringLiteral("produkt"), FProduct},
                                   {QStringLiteral("id"), message.Id}};
            const bool exists =
                TDbValue::ToInt(FConnection->Value(
                    QStringLiteral("SELECT COUNT(*) FROM wiadomosc WHERE produkt = :produkt AND "
                                   "id_wiadomosci = :id"),
                    key))
                > 0;
            // Must stay ahead of the title check: a withdrawn entry carries only its id and
            // revision and would be rejected for its empty title.
            if (message.Withdrawn) {
                // A message that was never stored here needs no removal and is not counted, so
                // Changed() stays false when nothing was deleted.
                if (!exists)
                    continue;
                FConnection->Exec(QStringLiteral("DELETE FROM wiadomosc WHERE produkt = :produkt "
                                                 "AND id_wiadomosci = :id"),
                                  key);
                // The tables have no foreign key that would remove the marks. A mark left behind
                // would show the message as already read if the server sent the same id again.
                FConnection->Exec(QStringLiteral("DELETE FROM wiadomosc_przeczytana WHERE "
                                                 "produkt = :produkt AND id_wiadomosci = :id"),
                                  key);
                ++result.Removed;
                continue;
            }
            // One message without a title rejects the whole download: the exception undoes the
            // messages written before it, and the stored revision stays where it was.
            if (TStringUtils::Trim(message.Title).isEmpty())
                throw EAppMessageError(
                    Format(QStringLiteral("Wiadomość %d z serwera nie ma tytułu."), {message.Id}));
            TDbParams params = key;
            params << TDbParam{QStringLiteral("rewizja"), message.Revision}
                   << TDbParam{QStringLiteral("tytul"), Text(message.Title)}
                   << TDbParam{QStringLiteral("kategoria"), Text(message.Category)}
                   << TDbParam{QStringLiteral("wazna"), message.Important ? 1 : 0}
                   << TDbParam{QStringLiteral("opublikowano"), message.PublishedAt}
                   << TDbParam{QStringLiteral("tresc"), Text(message.Content)}
                   << TDbParam{QStringLiteral("szukaj"), Text(MessageSearchText(message))}
                   << TDbParam{QStringLiteral("pobrano"), TDateUtils::Now()};
            if (exists) {
                // The read marks are left alone, so a message with a newer revision stays read for
                // the users who had read it.
                FConnection->Exec(
                    QStringLiteral("UPDATE wiadomosc SET rewizja = :rewizja, tytul = :tytul, "
                                   "kategoria = :kategoria, wazna = :wazna, opublikowano = "
                                   ":opublikowano, tresc = :tresc, szukaj = :szukaj, pobrano = "
                                   ":pobrano WHERE produkt = :produkt AND id_wiadomosci = :id"),
                    params);
                ++result.Updated;
            } else {
                FConnection->Exec(
                    QStringLiteral("INSERT INTO wiadomosc (produkt, id_wiadomosci, rewizja, tytul, "
                                   "kategoria, wazna, opublikowano, tresc, szukaj, pobrano) VALUES "
                                   "(:produkt, :id, :rewizja, :tytul, :kategoria, :wazna, "
                                   ":opublikowano, :tresc, :szukaj, :pobrano)"),
                    params);
                ++result.Added;
            }
        }
        // Saved inside the same transaction, after the messages. Otherwise a failure between the
        // two could leave a revision that claims messages which are not in the table.
        SaveState(ARevision);
    });
    return result;
}

// ACondition is SQL placed at the end of the statement, so it may finish with an ORDER BY; values
// belong in AParams. The names "uzytkownik" and "produkt" are bound here and must not be used by
// the caller.
TAppMessages TAppMessageRepository::Select(bool AContent, const QString &ACondition,
                                           const TDbParams &AParams, int AUserId) const
{
    QString sql = QStringLiteral(
        "SELECT w.id_wiadomosci, w.rewizja, w.tytul, w.kategoria, w.wazna, w.opublikowano");
    if (AContent)
        sql += QStringLiteral(", w.tresc");
    // One join instead of a count per message: a user has at most one mark per message.
    sql += QStringLiteral(", CASE WHEN p.id IS NULL THEN 0 ELSE 1 END AS przeczytana FROM "
                          "wiadomosc w ")
           + ReadMarkJoin() + QStringLiteral(" WHERE w.produkt = :produkt");
    // The condition is joined without parentheses, so an OR at its top level would let rows of
    // other products through.
    if (!ACondition.isEmpty())
        sql += QStringLiteral(" AND ") + ACondition;
    TDbParams params = AParams;
    params << TDbParam{QStringLiteral("uzytkownik"), AUserId}
           << TDbParam{QStringLiteral("produkt"), FProduct};
    const TDbResultSet set = FConnection->Query(sql, params);
    TAppMessages messages;
    messages.reserve(set.RowCount());
    for (qsizetype row = 0; row < set.RowCount(); ++row)
        messages.append(ReadMessage(set, row, AContent));
    return messages;
}

TAppMessages TAppMessageRepository::List(const TAppMessageFilter &AFilter, int AUserId) const
{
    // A condition that is true for each row lets the later parts start with AND and keeps the
    // ORDER BY valid when no filter is set.
    QString condition = QStringLiteral("1 = 1");
    TDbParams params;
    const QStringList words = SearchWords(AFilter.Query);
    // Each word gets its own parameter and all must occur, in any order: two words give ":s0" and
    // ":s1", each wrapped in "%". A query without words adds no condition.
    for (qsizetype n = 0; n < words.size(); ++n) {
        condition += Format(QStringLiteral(" AND w.szukaj LIKE :s%d"), {static_cast<int>(n)});
        params << TDbParam{QStringLiteral("s") + QString::number(n),
                           QLatin1Char('%') + words[n] + QLatin1Char('%')};
    }
    if (AFilter.DateFrom.isValid()) {
        condition += QStringLiteral(" AND w.opublikowano >= :od");
        params << TDbParam{QStringLiteral("od"), AFilter.DateFrom.startOfDay()};
    }
    if (AFilter.DateTo.isValid()) {
        condition += QStringLiteral(" AND w.opublikowano < :do");
        // The upper limit is the start of the following day and is itself excluded, so the whole
        // last day counts: with DateTo 5 March, a message from 23:59 that day is found and one
        // from 00:00 on 6 March is not.
        params << TDbParam{QStringLiteral("do"), AFilter.DateTo.addDays(1).startOfDay()};
    }
    if (AFilter.UnreadOnly)
        condition += QStringLiteral(" AND p.id IS NULL");
    // Has to be added last, after the conditions. The id settles the order of messages published
    // at the same moment.
    condition += QStringLiteral(" ORDER BY w.opublikowano DESC, w.id_wiadomosci DESC");
    return Select(false, condition, params, AUserId);
}

// AMessage is overwritten in both cases: when nothing is found it becomes a default message, so no
// earlier content remains in it. The unique key on product and id allows at most one row.
bool TAppMessageRepository::Find(qint32 AId, int AUserId, TAppMessage &AMessage) const
{
    const TAppMessages found = Select(true, QStringLiteral("w.id_wiadomosci = :id"),
                                      {{QStringLiteral("id"), AId}}, AUserId);
    AMessage = found.isEmpty() ? TAppMessage() : found.first();
    return !found.isEmpty();
}

TAppMessages TAppMessageRepository::UnreadImportant(int AUserId) const
{
    // The ordering travels inside the condition text, which works because Select appends nothing
    // after it.
    return Select(false,
                  QStringLiteral("w.wazna = 1 AND p.id IS NULL ORDER BY w.opublikowano, "
                                 "w.id_wiadomosci"),
                  {}, AUserId);
}

int TAppMessageRepository::UnreadCount(int AUserId) const
{
    // A message without a mark of this user appears once in the join with an empty "p", so
    // counting those rows counts unread messages.
    return TDbValue::ToInt(FConnection->Value(
        QStringLiteral("SELECT COUNT(*) FROM wiadomosc w ") + ReadMarkJoin()
            + QStringLiteral(" WHERE w.produkt = :produkt AND p.id IS NULL"),
        {{QStringLiteral("produkt"), FProduct}, {QStringLiteral("uzytkownik"), AUserId}}));
}

int TAppMessageRepository::Count() const
{
    return TDbValue::ToInt(FConnection->Value(
        QStringLiteral("SELECT COUNT(*) FROM wiadomosc WHERE produkt = :produkt"),
        {{QStringLiteral("produkt"), FProduct}}));
}

void TAppMessageRepository::SetRead(qint32 AId, int AUserId, bool ARead)
{
    const TDbParams params = {{QStringLiteral("produkt"), FProduct},
                              {QStringLiteral("id"), AId},
                              {QStringLiteral("uzytkownik"), AUserId},
                              {QStringLiteral("przeczytano"), TDateUtils::Now()}};
    // Without one transaction a failing insert would leave the mark deleted: marking read
    // again would turn a read message unread.
    InTransaction(*FConnection, [&] {
        // Deleting first serves both directions: it is all that marking unread needs, and it
        // clears the way for the insert, which the unique constraint would refuse beside an older
        // mark. With no mark present it deletes nothing.
        FConnection->Exec(QStringLiteral("DELETE FROM wiadomosc_przeczytana WHERE produkt = "
                                         ":produkt AND id_wiadomosci = :id AND id_uzytkownik = "
                                         ":uzytkownik"),
                          params);
        if (ARead)
            FConnection->Exec(QStringLiteral("INSERT INTO wiadomosc_przeczytana (produkt, "
                                             "id_wiadomosci, id_uzytkownik, przeczytano) VALUES "
                                             "(:produkt, :id, :uzytkownik, :przeczytano)"),
                              params);
    });
}

void RegisterMessageMigrations(TDbMigrator &AMigrator, int ALastVersion)
{
    const QString module = QString::fromLatin1(TAppMessageRepository::ModuleName);
    AMigrator.AddProc(module, 1, QStringLiteral("Wiadomości z serwera QVR (poradniki, komunikaty)"),
                      CreateTables);
    // Step 2 rebuilds a table made by step 1, so it needs the higher number. With ALastVersion 1
    // only the first step is registered, which gives a database with marks that name no product.
    if (ALastVersion >= 2)
        AMigrator.AddProc(module, 2,
                          QStringLiteral("Znaczniki przeczytania wiadomości według programu"),
                          GiveReadMarksTheirProduct);
}
