/*
 * Checks how messages received from a server are stored, searched and marked as read, separately
 * for each product and user. Behaviour is exercised on a SQLite test database: Apply writes a
 * batch together with its revision, SetRead changes a user's mark, and List, Find, UnreadCount and
 * UnreadImportant read the result back. Where the statements themselves matter, such as their
 * number, order, rollback or SQL Server wording, a scripted fake connection records them instead.
 * Two repositories on one connection show that products sharing a message number stay apart. The
 * schema has to exist before a repository stores anything, so the fixture creates it first, while
 * the schema tests run the migrations on their own migrators.
 */
#include <database/uDbMigrations.h>
#include <shell/uAppMessageRepository.h>

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <support/database/FakeDbSession.h>
#include <support/database/TestDatabase.h>

namespace {

// Returns the text of the EAppError thrown by the body, or a null string when nothing is thrown.
// Comparing the result with a non-empty text therefore fails both for a missing error and for a
// wrong one. Exceptions of other types pass through to the test framework.
template <typename Body> QString MessageOf(Body ABody)
{
    try {
        ABody();
    } catch (const EAppError &e) {
        return e.Message();
    }
    return QString();
}

// The message's own revision is 100 + AId so that it cannot be mistaken for the small batch
// revision passed to Apply: message 1 carries 101 while its batch may be 5 or 8. Category and
// default content are the same for every message built here, which the search test relies on.
TAppMessage Message(qint32 AId, const QString &ATitle, const QDateTime &APublished,
                    bool AImportant = false, const QString &AContent = QStringLiteral("Treść"))
{
    TAppMessage message;
    message.Id = AId;
    message.Revision = 100 + AId;
    message.Title = ATitle;
    message.Category = QStringLiteral("Porady");
    message.Important = AImportant;
    message.PublishedAt = APublished;
    message.Content = AContent;
    return message;
}

// A withdrawal carries just the number, a revision and the flag. Title and publication time stay
// unset, so Apply has to accept such an entry although it refuses an ordinary message without a
// title.
TAppMessage Withdrawn(qint32 AId)
{
    TAppMessage message;
    message.Id = AId;
    message.Revision = 200 + AId;
    message.Withdrawn = true;
    return message;
}

// The texts carry no offset, so Qt reads them as local time. A text that is not ISO would give an
// invalid date instead of an error.
QDateTime At(const char *AText)
{
    return QDateTime::fromString(QString::fromLatin1(AText), Qt::ISODate);
}

// Keeps the order of the list, so comparing the numbers also checks the sorting.
QList<qint32> Ids(const TAppMessages &AMessages)
{
    QList<qint32> ids;
    for (const TAppMessage &message : AMessages)
        ids << message.Id;
    return ids;
}

// The framework builds a new fixture object for each test, so no test sees messages or marks
// stored by another.
class MessageRepository : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The global migrator outlives a single test while SetUp runs before each one, so the
        // module is registered just the first time.
        if (!TDbMigrator::Global().HasModule(QStringLiteral("Wiadomosci")))
            RegisterMessageMigrations(TDbMigrator::Global());
        // The product is given in lower case with spaces around it on purpose: every test of the
        // fixture then depends on the repository storing it as KOLVARINA.
        FRepository = std::make_unique<TAppMessageRepository>(&FDb.Connection(),
                                                              QStringLiteral(" kolvarina "));
        FRepository->CreateSchema();
    }

    int Rows(const QString &ASql) { return FDb.Connection().Value(ASql).toInt(); }

    TTestSqliteDatabase FDb;
    // Declared after FDb, so it is destroyed first: the repository was given a pointer to the
    // connection that FDb holds.
    std::unique_ptr<TAppMessageRepository> FRepository;
};

TEST(MessageRepositoryCreate, RefusesWhatCannotHoldMessages)
{
    TTestSqliteDatabase db;
    EXPECT_EQ(MessageOf([] { TAppMessageRepository(nullptr, QStringLiteral("A")); }),
              QStringLiteral("Wiadomości wymagają połączenia z bazą danych."));
    // A space and a tab are not an empty string, so this passes only if the code is trimmed before
    // it is checked.
    EXPECT_EQ(MessageOf([&] { TAppMessageRepository(&db.Connection(), QStringLiteral(" \t")); }),
              QStringLiteral("Wiadomości wymagają kodu programu."));
    // The provider name alone decides the refusal, so a fake connection calling itself PostgreSQL
    // is enough and no server is needed. The message repeats that name.
    TDbConnection other;
    OpenFakeConnection(other, std::make_shared<TFakeDbScript>(), QStringLiteral("PostgreSQL"));
    EXPECT_EQ(MessageOf([&] { TAppMessageRepository(&other, QStringLiteral("A")); }),
              QStringLiteral(
                  "Wiadomości są obsługiwane w bazach SQL Server i SQLite (wybrano: PostgreSQL)."));
    // Provider names are compared without regard to case, hence one in lower and one in upper
    // case.
    EXPECT_TRUE(TAppMessageRepository::IsSupportedProvider(QStringLiteral("sql server")));
    EXPECT_TRUE(TAppMessageRepository::IsSupportedProvider(QStringLiteral("SQLITE")));
}

TEST_F(MessageRepository, KeepsTheProductTrimmedInUpperCaseAndItsStateFromTheFirstCheck)
{
    EXPECT_EQ(FRepository->Product(), QStringLiteral("KOLVARINA"));
    EXPECT_EQ(FRepository->Revision(), 0);
    EXPECT_FALSE(FRepository->LastCheck().isValid());
    // One second of slack keeps the comparison true even if the stored time has lost its fraction
    // of a second.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    // No state row exists yet, which reads as revision 0 and an invalid last check. Marking the
    // check has to create the row without inventing a revision; the later call, after revision 42
    // is stored, has to leave that number alone.
    FRepository->MarkChecked();
    EXPECT_EQ(FRepository->Revision(), 0);
    EXPECT_GE(FRepository->LastCheck(), before);
    EXPECT_EQ(
        Rows(QStringLiteral("SELECT COUNT(*) FROM wiadomosc_stan WHERE produkt = 'KOLVARINA'")), 1);

    // A batch without messages still moves the revision forward.
    FRepository->Apply({}, 42);
    EXPECT_EQ(FRepository->Revision(), 42);
    FRepository->MarkChecked();
    EXPECT_EQ(FRepository->Revision(), 42);
}

TEST_F(MessageRepository, AppliesABatchOfNewChangedAndWithdrawnMessages)
{
    FRepository->Apply({Message(1, QStringLiteral("Pierwsza"), At("2024-03-01T10:00:00")),
                        Message(2, QStringLiteral("Druga"), At("2024-03-02T10:00:00"))},
                       5);
    TAppMessage changed =
        Message(1, QStringLiteral("Pierwsza, poprawiona"), At("2024-03-01T10:00:00"));
    // The null string goes into kategoria, a NOT NULL column, so it has to be stored as a value
    // that is not NULL. QString treats null and empty as equal, so the check after Find accepts
    // either.
    changed.Category = QString();
    // Traced through the counts: 3 is new, 1 is already stored and so updated, 2 is stored and so
    // removed. Number 9 was not stored, so its withdrawal counts nowhere. Two messages plus one
    // minus one leaves two, numbers 1 and 3.
    const TAppMessageApplyResult result =
        FRepository->Apply({Message(3, QStringLiteral("Trzecia"), At("2024-03-03T10:00:00")),
                            changed, Withdrawn(2), Withdrawn(9)},
                           8);
    EXPECT_EQ(result.Added, 1);
    EXPECT_EQ(result.Updated, 1);
    EXPECT_EQ(result.Removed, 1);
    EXPECT_TRUE(result.Changed());
    EXPECT_EQ(FRepository->Revision(), 8);
    EXPECT_EQ(FRepository->Count(), 2);
    TAppMessage found;
    ASSERT_TRUE(FRepository->Find(1, 1, found));
    EXPECT_EQ(found.Title, QStringLiteral("Pierwsza, poprawiona"));
    EXPECT_EQ(found.Category, QString());
    // This is the message's own 100 + 1, kept apart from the batch revision 8 checked above.
    EXPECT_EQ(found.Revision, 101);
    EXPECT_EQ(found.Content, QStringLiteral("Treść"));
    EXPECT_EQ(found.PublishedAt, At("2024-03-01T10:00:00"));
    EXPECT_FALSE(found.Withdrawn);
    // The variable still holds message 1 from the successful search. A failed Find has to clear
    // it, so that a caller ignoring the result does not go on with the previous message.
    EXPECT_FALSE(FRepository->Find(2, 1, found));
    EXPECT_EQ(found.Id, 0);

    // Nothing of a batch with a message without title is stored, not even its state.
    EXPECT_EQ(MessageOf([&] {
                  FRepository->Apply(
                      {Message(4, QStringLiteral("Czwarta"), At("2024-03-04T10:00:00")),
                       Message(5, QStringLiteral("  "), At("2024-03-05T10:00:00"))},
                      12);
              }),
              QStringLiteral("Wiadomość 5 z serwera nie ma tytułu."));
    // Message 4 is valid and stands before the faulty 5 in the batch. Had it been kept, the count
    // would be 3.
    EXPECT_EQ(FRepository->Count(), 2);
    EXPECT_EQ(FRepository->Revision(), 8);
    EXPECT_FALSE(TAppMessageApplyResult().Changed());
}

// Apply and SetRead must neither commit nor end a transaction that the caller has already opened.
// After the rollback the message, the read mark and the revision are all gone, which also shows
// that Revision does not answer with a number remembered from Apply.
TEST_F(MessageRepository, JoinsTheCallersTransaction)
{
    TDbConnection &connection = FDb.Connection();
    connection.StartTransaction();
    FRepository->Apply({Message(1, QStringLiteral("A"), At("2024-03-01T10:00:00"))}, 3);
    FRepository->SetRead(1, 1, true);
    EXPECT_TRUE(connection.InTransaction());
    connection.Rollback();
    EXPECT_EQ(FRepository->Count(), 0);
    EXPECT_EQ(FRepository->Revision(), 0);
    EXPECT_EQ(Rows(QStringLiteral("SELECT COUNT(*) FROM wiadomosc_przeczytana")), 0);
}

TEST_F(MessageRepository, AReadMarkBelongsToTheProductOfItsMessage)
{
    // Both products get a message numbered 7 and the same user 3 reads it, so the product is the
    // one thing that tells the marks apart.
    TAppMessageRepository other(&FDb.Connection(), QStringLiteral("INNY_PROGRAM"));
    FRepository->Apply({Message(7, QStringLiteral("Nasza"), At("2024-03-01T10:00:00"))}, 1);
    other.Apply({Message(7, QStringLiteral("Ich"), At("2024-03-01T10:00:00"))}, 1);

    FRepository->SetRead(7, 3, true);
    EXPECT_EQ(FRepository->UnreadCount(3), 0);
    EXPECT_EQ(other.UnreadCount(3), 1);
    TAppMessage found;
    ASSERT_TRUE(other.Find(7, 3, found));
    EXPECT_FALSE(found.Read);

    other.SetRead(7, 3, true);
    // Withdrawing 7 from one product must leave the other product's message and its mark in place,
    // although the message number and the user are the same.
    FRepository->Apply({Withdrawn(7)}, 2);
    EXPECT_EQ(other.UnreadCount(3), 0);
    ASSERT_TRUE(other.Find(7, 3, found));
    EXPECT_TRUE(found.Read);
    // The read message of a product that has it no more would mark a new message 7 read.
    FRepository->Apply({Message(7, QStringLiteral("Nowa siódemka"), At("2024-04-01T10:00:00"))}, 3);
    EXPECT_EQ(FRepository->UnreadCount(3), 1);
}

TEST_F(MessageRepository, SearchesAllWordsInTheNormalForm)
{
    FRepository->Apply({Message(1, QStringLiteral("Żółć i kopia"), At("2024-01-01T10:00:00"), false,
                                QStringLiteral("rok 2023")),
                        Message(2, QStringLiteral("Kopia bazy"), At("2024-01-02T10:00:00"), false,
                                QStringLiteral("Wersja 2024")),
                        Message(3, QStringLiteral("Inne"), At("2024-01-03T10:00:00"))},
                       1);
    // Nobody has read anything here, so the user number passed to List does not affect the result.
    const auto search = [&](const QString &AQuery) {
        TAppMessageFilter filter;
        filter.Query = AQuery;
        return Ids(FRepository->List(filter, 1));
    };
    // Query and stored text are compared without case and Polish diacritics, so zolc finds Żółć.
    EXPECT_EQ(search(QStringLiteral("zolc")), QList<qint32>({1}));
    // Each word has to occur, but not in the same field: message 2 has Kopia in the title and 2024
    // in the content. Message 1 has kopia too, but its year is 2023.
    EXPECT_EQ(search(QStringLiteral("KOPIA 2024")), QList<qint32>({2}));
    EXPECT_EQ(search(QStringLiteral("opi")), QList<qint32>({2, 1}));
    // A lone % restricts nothing. Searched for literally it would find no message, as none
    // contains that sign. The next query shows the same for the underscore, and that the category
    // is searched too, since Porady is the category of all three.
    EXPECT_EQ(search(QStringLiteral("%")), QList<qint32>({3, 2, 1}));
    EXPECT_EQ(search(QStringLiteral("porady _")), QList<qint32>({3, 2, 1}));
    // The quote and the SQL words are search text and do not become part of the condition. None of
    // the messages contains a 1, so the list is empty rather than complete.
    EXPECT_EQ(search(QStringLiteral("' OR 1=1 --")), QList<qint32>());
}

// The times sit on both sides of each limit: one second before 1 March is out and midnight of 1
// March is in, 23:59 on 31 March is in and midnight of 1 April is out. DateTo thus covers its
// whole day. Messages 3 and 5 share a moment, and the higher number comes first.
TEST_F(MessageRepository, FiltersByWholeDaysAndOrdersNewestFirst)
{
    FRepository->Apply({Message(1, QStringLiteral("Luty"), At("2024-02-29T23:59:59")),
                        Message(2, QStringLiteral("Początek"), At("2024-03-01T00:00:00")),
                        Message(3, QStringLiteral("Koniec"), At("2024-03-31T23:59:00")),
                        Message(4, QStringLiteral("Kwiecień"), At("2024-04-01T00:00:00")),
                        Message(5, QStringLiteral("Koniec też"), At("2024-03-31T23:59:00"))},
                       1);
    TAppMessageFilter filter;
    filter.DateFrom = QDate(2024, 3, 1);
    filter.DateTo = QDate(2024, 3, 31);
    EXPECT_EQ(Ids(FRepository->List(filter, 1)), QList<qint32>({5, 3, 2}));
    // A null date leaves its side of the range open, so February comes back in.
    filter.DateFrom = QDate();
    EXPECT_EQ(Ids(FRepository->List(filter, 1)), QList<qint32>({5, 3, 2, 1}));
    filter.DateTo = QDate();
    filter.DateFrom = QDate(2024, 4, 1);
    EXPECT_EQ(Ids(FRepository->List(filter, 1)), QList<qint32>({4}));
    const TAppMessages all = FRepository->List({}, 1);
    EXPECT_EQ(Ids(all), QList<qint32>({4, 5, 3, 2, 1}));
    EXPECT_TRUE(all.first().Content.isEmpty()) << "the list carries no bodies";
}

TEST_F(MessageRepository, CountsAndListsWhatAUserHasNotRead)
{
    FRepository->Apply({Message(1, QStringLiteral("Stara ważna"), At("2024-01-01T10:00:00"), true),
                        Message(2, QStringLiteral("Zwykła"), At("2024-01-02T10:00:00")),
                        Message(3, QStringLiteral("Nowa ważna"), At("2024-01-03T10:00:00"), true),
                        Message(4, QStringLiteral("Ważna równa"), At("2024-01-03T10:00:00"), true)},
                       1);
    // The order is the reverse of List: oldest first, and the lower number first among equal
    // times. Messages 3 and 4 share a moment and come as 3, 4 here but as 4, 3 in the list below.
    EXPECT_EQ(Ids(FRepository->UnreadImportant(1)), QList<qint32>({1, 3, 4}));
    FRepository->SetRead(1, 1, true);
    FRepository->SetRead(2, 1, true);
    EXPECT_EQ(Ids(FRepository->UnreadImportant(1)), QList<qint32>({3, 4}));
    // UnreadCount takes in ordinary messages as well: four less the two read by user 1. User 2 has
    // no marks and still has all four.
    EXPECT_EQ(FRepository->UnreadCount(1), 2);
    EXPECT_EQ(FRepository->UnreadCount(2), 4);
    TAppMessageFilter unread;
    unread.UnreadOnly = true;
    EXPECT_EQ(Ids(FRepository->List(unread, 1)), QList<qint32>({4, 3}));
    const TAppMessages all = FRepository->List({}, 1);
    EXPECT_TRUE(all[IndexOfMessage(all, 2)].Read);
    EXPECT_FALSE(all[IndexOfMessage(all, 3)].Read);
}

// The unread counts and lists against what the read marks say, message by message, for
// several users, two products and messages published at the same moment.
TEST_F(MessageRepository, UnreadCountsAndListsFollowTheReadMarks)
{
    // Numbers 1 and 5 exist in both products and are important in both, so a query that forgot the
    // product would show up in the results below.
    TAppMessageRepository other(&FDb.Connection(), QStringLiteral("inny"));
    other.Apply({Message(1, QStringLiteral("Inny 1"), At("2024-01-01T10:00:00"), true),
                 Message(5, QStringLiteral("Inny 5"), At("2024-01-05T10:00:00"), true)},
                1);
    TAppMessages mine;
    // The formulas force ties: 3, 6 and 9 fall on 10 January, 1, 7 and 10 on the 11th, 2, 5 and 11
    // on the 12th, while 4, 8 and 12 land in February. Important are the odd numbers and 10, seven
    // in all.
    for (int id = 1; id <= 12; ++id)
        mine << Message(
            id, QStringLiteral("M%1").arg(id),
            At(id % 4 == 0 ? "2024-02-01T10:00:00" : "2024-01-10T10:00:00").addDays(id % 3),
            id % 2 == 1 || id % 5 == 0);
    FRepository->Apply(mine, 1);
    struct Case
    {
        int User;
        QList<qint32> Read;
        // Marks set by the same user in the other product. They must change nothing that is
        // checked for FRepository.
        QList<qint32> OtherRead;
    };
    // The cases range from no marks at all to user 4, who has read exactly the seven important
    // messages: nothing important is left, yet five messages are still unread. User 2 read number
    // 5 just in the other product, user 3 just in this one.
    const Case cases[] = {
        {1, {}, {}},
        {2, {1, 2, 3}, {5}},
        {3, {5, 7, 9, 11, 12}, {1}},
        {4, {1, 3, 5, 7, 9, 10, 11}, {}},
    };
    // All marks are written before the first check, so each user is checked with the marks of the
    // others already present.
    for (const Case &c : cases) {
        for (const qint32 id : c.Read)
            FRepository->SetRead(id, c.User, true);
        for (const qint32 id : c.OtherRead)
            other.SetRead(id, c.User, true);
    }
    for (const Case &c : cases) {
        TAppMessages expected;
        for (const TAppMessage &message : std::as_const(mine))
            if (message.Important && !c.Read.contains(message.Id))
                expected << message;
        // Restates the order of UnreadImportant independently of the SQL. For user 2 the important
        // messages left are 5, 7, 9, 10 and 11, which sort to 9, 7, 10, 5, 11.
        std::sort(expected.begin(), expected.end(), [](const TAppMessage &A, const TAppMessage &B) {
            return A.PublishedAt != B.PublishedAt ? A.PublishedAt < B.PublishedAt : A.Id < B.Id;
        });
        EXPECT_EQ(Ids(FRepository->UnreadImportant(c.User)), Ids(expected)) << c.User;
        // The subtraction holds because each Read list names existing messages without repeats.
        // Keep that when adding a case.
        EXPECT_EQ(FRepository->UnreadCount(c.User), mine.size() - c.Read.size()) << c.User;
        const TAppMessages all = FRepository->List({}, c.User);
        ASSERT_EQ(all.size(), mine.size()) << c.User;
        for (const TAppMessage &message : all)
            EXPECT_EQ(message.Read, c.Read.contains(message.Id)) << c.User << " " << message.Id;
        TAppMessageFilter unread;
        unread.UnreadOnly = true;
        EXPECT_EQ(FRepository->List(unread, c.User).size(), mine.size() - c.Read.size()) << c.User;
        TAppMessage found;
        // Number 5 exists in both products: user 2 must see it unread here and user 3 read.
        ASSERT_TRUE(FRepository->Find(5, c.User, found));
        EXPECT_EQ(found.Read, c.Read.contains(5)) << c.User;
    }
}

// The notifier asks for the unread important messages after every login: one statement, not
// a further query per message.
TEST(MessageRepositoryUnread, IsAskedInOneStatementWithoutSubqueries)
{
    auto script = std::make_shared<TFakeDbScript>();
    script->AnswerValue(QStringLiteral("COUNT(*)"), 0);
    TDbConnection connection;
    OpenFakeConnection(connection, script);
    TAppMessageRepository repository(&connection, QStringLiteral("kolvarina"));
    // The lambdas have different types, so std::function brings them into one list.
    for (const auto &ask : std::initializer_list<std::function<void()>>{
             [&] { repository.UnreadImportant(3); }, [&] { repository.UnreadCount(3); },
             [&] { repository.List({}, 3); }}) {
        // Statements sent earlier, for instance while setting up the connection, are left out of
        // the count.
        const qsizetype before = script->Statements().size();
        ask();
        const QStringList sent = script->Statements().mid(before);
        ASSERT_EQ(sent.size(), 1);
        // A single SELECT in the text means the read marks are not looked up through a nested
        // query.
        EXPECT_EQ(sent.first().count(QStringLiteral("SELECT")), 1) << sent.first().toStdString();
    }
}

TEST_F(MessageRepository, MarkingReadAgainRenewsTheOneMark)
{
    FRepository->Apply({Message(1, QStringLiteral("A"), At("2024-01-01T10:00:00"))}, 1);
    // Clearing a mark that does not exist is allowed and leaves no row behind.
    FRepository->SetRead(1, 1, false);
    EXPECT_EQ(Rows(QStringLiteral("SELECT COUNT(*) FROM wiadomosc_przeczytana")), 0);
    FRepository->SetRead(1, 1, true);
    // Two marks set moments apart could hardly be told from each other, so the first is moved back
    // to 2020. A time after 2021 then proves that the second call renewed it.
    FDb.Connection().Exec(
        QStringLiteral("UPDATE wiadomosc_przeczytana SET przeczytano = '2020-01-01 00:00:00.000'"));
    FRepository->SetRead(1, 1, true);
    EXPECT_EQ(Rows(QStringLiteral("SELECT COUNT(*) FROM wiadomosc_przeczytana")), 1);
    EXPECT_GT(TDbValue::ToDateTime(FDb.Connection().Value(
                  QStringLiteral("SELECT przeczytano FROM wiadomosc_przeczytana"))),
              At("2021-01-01T00:00:00"));
    FRepository->SetRead(1, 1, false);
    EXPECT_EQ(FRepository->UnreadCount(1), 1);
}

// Marking replaces the old mark by a DELETE followed by an INSERT. If the INSERT fails after the
// DELETE, the old mark survives only because both run in one transaction that is rolled back. The
// error itself still reaches the caller.
TEST(MessageRepositorySetRead, AFailedMarkLeavesTheOldOne)
{
    auto script = std::make_shared<TFakeDbScript>();
    script->Fail(QStringLiteral("INSERT INTO wiadomosc_przeczytana"), QStringLiteral("dysk pełny"));
    TDbConnection connection;
    OpenFakeConnection(connection, script);
    TAppMessageRepository repository(&connection, QStringLiteral("kolvarina"));
    EXPECT_EQ(MessageOf([&] { repository.SetRead(7, 3, true); }), QStringLiteral("dysk pełny"));
    // Stops the test when the number differs, as the indexes below would otherwise reach past the
    // end.
    ASSERT_EQ(script->Events.size(), 4);
    EXPECT_EQ(script->Events[0], QStringLiteral("BEGIN"));
    EXPECT_TRUE(script->Events[1].startsWith(QStringLiteral("DELETE FROM wiadomosc_przeczytana")));
    EXPECT_EQ(script->Events[3], QStringLiteral("ROLLBACK"));
}

TEST(MessageSchema, CreatesTheTablesOnSqlServer)
{
    auto script = std::make_shared<TFakeDbScript>();
    // On SQL Server sp_getapplock returns 0 when the lock is granted at once, so the migrator can
    // go on.
    script->AnswerValue(QStringLiteral("sp_getapplock"), 0);
    TDbConnection connection;
    OpenFakeConnection(connection, script);
    TDbMigrator migrator;
    RegisterMessageMigrations(migrator);
    QString error;
    ASSERT_TRUE(migrator.Migrate(&connection, error)) << error.toStdString();
    QStringList sent;
    // Leaves the statements that do not concern these tables out of the comparison. The match is
    // case-sensitive, so a statement naming just the module Wiadomosci is not picked up.
    for (const QString &statement : script->Statements())
        if (statement.contains(QStringLiteral("wiadomosc")))
            sent << statement;
    // The order is part of the check. The read marks are first created without a product and then
    // rebuilt: copied aside, dropped, created with produkt in the unique key and filled again. The
    // copy has to precede the DROP, and the side table goes last. The join takes the product from
    // wiadomosc, so a mark becomes one row for each product holding the message, and none if no
    // product does.
    EXPECT_EQ(
        sent,
        (QStringList{
            QStringLiteral("CREATE TABLE wiadomosc (id INT IDENTITY(1,1) NOT NULL PRIMARY KEY, "
                           "produkt NVARCHAR(50) NOT NULL, id_wiadomosci INTEGER NOT NULL, rewizja "
                           "BIGINT NOT NULL, tytul NVARCHAR(200) NOT NULL, kategoria NVARCHAR(50) "
                           "NOT NULL, wazna SMALLINT NOT NULL, opublikowano DATETIME2 NOT NULL, "
                           "tresc NVARCHAR(MAX) NOT NULL, szukaj NVARCHAR(MAX) NOT NULL, pobrano "
                           "DATETIME2 NOT NULL, CONSTRAINT uq_wiadomosc_produkt UNIQUE (produkt, "
                           "id_wiadomosci), CONSTRAINT ck_wiadomosc_wazna CHECK (wazna BETWEEN 0 "
                           "AND 1))"),
            QStringLiteral(
                "CREATE INDEX ix_wiadomosc_opublikowano ON wiadomosc (produkt, opublikowano)"),
            QStringLiteral("CREATE TABLE wiadomosc_przeczytana (id INT IDENTITY(1,1) NOT NULL "
                           "PRIMARY KEY, id_wiadomosci INTEGER NOT NULL, id_uzytkownik INTEGER NOT "
                           "NULL, przeczytano DATETIME2 NOT NULL, CONSTRAINT "
                           "uq_wiadomosc_przeczytana UNIQUE (id_wiadomosci, id_uzytkownik))"),
            QStringLiteral(
                "CREATE TABLE wiadomosc_stan (produkt NVARCHAR(50) NOT NULL PRIMARY KEY, "
                "rewizja BIGINT NOT NULL, sprawdzono DATETIME2)"),
            QStringLiteral("CREATE TABLE wiadomosc_przeczytana_v1 (id_wiadomosci INTEGER NOT NULL, "
                           "id_uzytkownik INTEGER NOT NULL, przeczytano DATETIME2 NOT NULL)"),
            QStringLiteral("INSERT INTO wiadomosc_przeczytana_v1 (id_wiadomosci, id_uzytkownik, "
                           "przeczytano) SELECT id_wiadomosci, id_uzytkownik, przeczytano FROM "
                           "wiadomosc_przeczytana"),
            QStringLiteral("DROP TABLE wiadomosc_przeczytana"),
            QStringLiteral("CREATE TABLE wiadomosc_przeczytana (id INT IDENTITY(1,1) NOT NULL "
                           "PRIMARY KEY, produkt NVARCHAR(50) NOT NULL, id_wiadomosci INTEGER NOT "
                           "NULL, id_uzytkownik INTEGER NOT NULL, przeczytano DATETIME2 NOT NULL, "
                           "CONSTRAINT uq_wiadomosc_przeczytana UNIQUE (produkt, id_wiadomosci, "
                           "id_uzytkownik))"),
            QStringLiteral("INSERT INTO wiadomosc_przeczytana (produkt, id_wiadomosci, "
                           "id_uzytkownik, przeczytano) SELECT w.produkt, v.id_wiadomosci, "
                           "v.id_uzytkownik, v.przeczytano FROM wiadomosc_przeczytana_v1 v JOIN "
                           "wiadomosc w ON w.id_wiadomosci = v.id_wiadomosci"),
            QStringLiteral("DROP TABLE wiadomosc_przeczytana_v1")}));

    // An unsupported provider makes Migrate return false instead of throwing, and the error names
    // the module, version and description of the step before the cause.
    TDbConnection other;
    OpenFakeConnection(other, std::make_shared<TFakeDbScript>(), QStringLiteral("MySQL"));
    TDbMigrator mysql;
    RegisterMessageMigrations(mysql);
    EXPECT_FALSE(mysql.Migrate(&other, error));
    EXPECT_EQ(error, QStringLiteral("Aktualizacja struktury bazy danych przerwana na kroku "
                                    "Wiadomosci v1 - Wiadomości z serwera QVR (poradniki, "
                                    "komunikaty): Wiadomości są obsługiwane w bazach SQL Server i "
                                    "SQLite (wybrano: MySQL)."));
}

TEST(MessageSchema, ReadMarksOfAnOlderDatabaseStayReadInEveryProductThatHadTheMessage)
{
    TTestSqliteDatabase db;
    TDbConnection &connection = db.Connection();
    TDbMigrator older;
    // Stops at version 1, where a read mark does not yet name a product.
    RegisterMessageMigrations(older, 1);
    QString error;
    ASSERT_TRUE(older.Migrate(&connection, error)) << error.toStdString();
    // Written as plain SQL because the read marks still have their version 1 columns. Product A
    // holds messages 7 and 8 and B holds 7; user 3 has read 7 and user 4 has read 8.
    for (const char *sql :
         {"INSERT INTO wiadomosc (produkt, id_wiadomosci, rewizja, tytul, kategoria, wazna, "
          "opublikowano, tresc, szukaj, pobrano) VALUES ('A', 7, 1, 't', '', 0, "
          "'2024-01-01 10:00:00.000', '', '', '2024-01-01 10:00:00.000')",
          "INSERT INTO wiadomosc (produkt, id_wiadomosci, rewizja, tytul, kategoria, wazna, "
          "opublikowano, tresc, szukaj, pobrano) VALUES ('B', 7, 1, 't', '', 0, "
          "'2024-01-01 10:00:00.000', '', '', '2024-01-01 10:00:00.000')",
          "INSERT INTO wiadomosc (produkt, id_wiadomosci, rewizja, tytul, kategoria, wazna, "
          "opublikowano, tresc, szukaj, pobrano) VALUES ('A', 8, 1, 't', '', 0, "
          "'2024-01-01 10:00:00.000', '', '', '2024-01-01 10:00:00.000')",
          "INSERT INTO wiadomosc_przeczytana (id_wiadomosci, id_uzytkownik, przeczytano) VALUES "
          "(7, 3, '2024-02-01 10:00:00.000')",
          "INSERT INTO wiadomosc_przeczytana (id_wiadomosci, id_uzytkownik, przeczytano) VALUES "
          "(8, 4, '2024-02-01 10:00:00.000')"})
        connection.Exec(QString::fromLatin1(sql));

    TDbMigrator current;
    RegisterMessageMigrations(current);
    ASSERT_TRUE(current.Migrate(&connection, error)) << error.toStdString();
    TAppMessageRepository a(&connection, QStringLiteral("A"));
    TAppMessageRepository b(&connection, QStringLiteral("B"));
    // User 3's mark on 7 now counts in both products, leaving A with 8 unread and B with nothing.
    // User 4's mark on 8 counts in A alone, as B does not hold that message, so 7 stays unread in
    // both.
    EXPECT_EQ(a.UnreadCount(3), 1);
    EXPECT_EQ(b.UnreadCount(3), 0);
    EXPECT_EQ(a.UnreadCount(4), 1);
    EXPECT_EQ(b.UnreadCount(4), 1);
    // After the migration the two marks are separate rows, so clearing one in A leaves the one in
    // B.
    a.SetRead(7, 3, false);
    EXPECT_EQ(b.UnreadCount(3), 0);
    EXPECT_FALSE(TableExists(connection, QStringLiteral("wiadomosc_przeczytana_v1")));
}

} // namespace
