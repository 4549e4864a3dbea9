/*
 * Checks a person's yearly sales register at two levels. The first group of tests saves and reads
 * entries in a real test database, where two companies, Jan and Anna, share one connection so that
 * leaks between persons show up. The later group runs the same repository on a scripted fake
 * session that records the SQL and its order, which covers locking, refused inserts and drivers
 * that cannot count. Saving is the centre of it all: it writes the id, number, rounded amount and
 * creator back into the caller's entry, and many checks read them there. A test clock fixes
 * creation times and is taken away after a test of either fixture.
 */
#include "QtPrinters.h"
#include "RegisterTestDatabase.h"
#include "support/TestSupport.h"
#include "support/database/FakeDbSession.h"
#include "support/database/StatementTrace.h"

#include <database/uDbConnection.h>
#include <database/uDbConnectionFactory.h>
#include <database/uDbMigrations.h>
#include <framework/uDateUtils.h>
#include <register/uRevenueRegisterRepository.h>

#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <tuple>

namespace {

// Builds an entry that is not stored yet. A number of 0 asks the repository to assign the next one
// of the year, any other number is a request for exactly that one. The parse result is
// dereferenced unchecked, so the amount must be a valid one; a comma and a point both work as
// separator.
TRevenueEntry Entry(const QDate &ADate, const char *AAmount, qint32 ANumber = 0)
{
    TRevenueEntry entry;
    entry.SaleDate = ADate;
    entry.Amount = *TMoney::Parse(QString::fromLatin1(AAmount));
    entry.Number = ANumber;
    return entry;
}

// Keeps the order of the entries, so comparing the result with a literal list checks the sorting
// as well as the content.
QList<qint32> Numbers(const TRevenueEntries &AEntries)
{
    QList<qint32> numbers;
    for (const TRevenueEntry &entry : AEntries)
        numbers.append(entry.Number);
    return numbers;
}

QList<QDate> Dates(const TRevenueEntries &AEntries)
{
    QList<QDate> dates;
    for (const TRevenueEntry &entry : AEntries)
        dates.append(entry.SaleDate);
    return dates;
}

// GoogleTest builds a new fixture for each test, so ids, numbers and years start again and no test
// depends on the entries of another.
class RevenueRegisterRepository : public ::testing::Test
{
protected:
    // The clocks set by these tests are lambdas that refer to local variables of the test body.
    // Those are gone by now, so a clock left in place would read dead memory in a later test.
    void TearDown() override { TDateUtils::SetClockForTests({}); }

    // Works on its own copy: SaveEntry fills in the id and the number there and the copy is
    // returned. The argument of the caller stays unsaved, so a test that needs the id must use the
    // result.
    TRevenueEntry Saved(TRevenueEntry AEntry, const QString &AUser = QStringLiteral("jan"))
    {
        FRepository.SaveEntry(AEntry, AUser);
        return AEntry;
    }

    // Runs from the member initialisers below, before any test body. It returns the copy because
    // the id that the entries refer to is there only after the save.
    TCompany SavedCompany(TCompany ACompany)
    {
        FCompanies.Save(ACompany);
        return ACompany;
    }

    // Members are built in the order of their declaration, and this order is needed: the companies
    // repository takes the connection of the database, saving Jan and Anna takes that repository,
    // and the register takes Jan's id.
    TRegisterTestDatabase FDb;
    TCompanyRepository FCompanies{&FDb.Connection()};
    TCompany FJan =
        SavedCompany(RevenueCompany(QStringLiteral("Jan"), QStringLiteral("jan@example.pl")));
    TCompany FAnna =
        SavedCompany(RevenueCompany(QStringLiteral("Anna"), QStringLiteral("anna@example.pl")));
    // Bound to Jan for its whole life. Tests that need another person build a second repository
    // with another company id on the same connection.
    TRevenueRegisterRepository FRepository{&FDb.Connection(), FJan.Id};
};

TEST(RevenueRegisterRepositoryCreate, NeedsAConnectionAndAPerson)
{
    TDbConnection connection;
    OpenFakeConnection(connection, std::make_shared<TFakeDbScript>(), QStringLiteral("SQLite"));
    // Both arguments are wrong here, and the answer names the connection: it is checked before the
    // person.
    EXPECT_EQ(MessageOf([] { TRevenueRegisterRepository repository(nullptr, 0); }),
              QStringLiteral("Kolvarina sprzedaży wymaga połączenia z bazą danych."));
    EXPECT_EQ(
        MessageOf([&] { TRevenueRegisterRepository repository(&connection, 0); }),
        QStringLiteral(
            "Wybierz firmę - kolvarina sprzedaży dotyczy wybranej osoby prowadzącej działalność."));
    // No company with id 1 is stored anywhere, yet the constructor accepts it. Whether the person
    // exists matters only when an entry is saved, as RefusesEntriesOfAPersonThatIsNotStored shows.
    EXPECT_EQ(MessageOf([&] { TRevenueRegisterRepository repository(&connection, 1); }), QString());
    // The provider is recognised whatever the case of its letters: the connection above was opened
    // as "SQLite".
    EXPECT_TRUE(TRevenueRegisterRepository::IsSupportedProvider(QStringLiteral("sqlite")));
    EXPECT_FALSE(TRevenueRegisterRepository::IsSupportedProvider(QStringLiteral("Oracle")));
}

TEST_F(RevenueRegisterRepository, ReadsThePersonsEntriesOfADateRangeInRegisterOrder)
{
    // Saved out of date order on purpose, so that the order of reading cannot be the order of
    // saving by chance.
    Saved(Entry(QDate(2025, 2, 1), "10"));
    Saved(Entry(QDate(2025, 1, 31), "20"));
    Saved(Entry(QDate(2025, 1, 1), "30"));
    Saved(Entry(QDate(2024, 12, 31), "40"));
    Saved(Entry(QDate(2025, 1, 31), "50", 7));
    TRevenueRegisterRepository anna(&FDb.Connection(), FAnna.Id);
    // Lies in the middle of January, so it would turn up in Jan's January list if the condition on
    // the person were lost.
    TRevenueEntry other = Entry(QDate(2025, 1, 15), "99");
    anna.SaveEntry(other, QStringLiteral("anna"));

    const TRevenueEntries all = FRepository.GetEntries();
    EXPECT_EQ(Dates(all), (QList<QDate>{QDate(2024, 12, 31), QDate(2025, 1, 1), QDate(2025, 1, 31),
                                        QDate(2025, 1, 31), QDate(2025, 2, 1)}));
    // Numbers follow the order of saving, not the dates. In 2025 the amounts 10, 20 and 30 got 1,
    // 2 and 3, and 50 asked for 7; the entry of 2024 got 1 of its own year. Sorted by date that
    // reads 1, 3, 2, 7, 1, with the number deciding between the two entries of 31 January.
    EXPECT_EQ(Numbers(all), (QList<qint32>{1, 3, 2, 7, 1}));
    for (const TRevenueEntry &entry : all)
        EXPECT_EQ(entry.CompanyId, FJan.Id);

    // Both ends belong to the range: the entries of 1 and of 31 January are in it.
    const TRevenueEntries january = FRepository.GetEntries(QDate(2025, 1, 1), QDate(2025, 1, 31));
    EXPECT_EQ(Dates(january),
              (QList<QDate>{QDate(2025, 1, 1), QDate(2025, 1, 31), QDate(2025, 1, 31)}));
    // An invalid QDate leaves that side of the range open.
    EXPECT_EQ(Dates(FRepository.GetEntries(QDate(2025, 1, 31), QDate())),
              (QList<QDate>{QDate(2025, 1, 31), QDate(2025, 1, 31), QDate(2025, 2, 1)}));
    EXPECT_EQ(Dates(FRepository.GetEntries(QDate(), QDate(2024, 12, 31))),
              QList<QDate>{QDate(2024, 12, 31)});
    EXPECT_EQ(anna.GetEntries().size(), 1);
}

// A list leaves out only the creator and the creation time: every other field, the order, the
// range and the person are those of the full read, and saving an entry of the list keeps its
// stored creator.
TEST_F(RevenueRegisterRepository, ListsTheSameEntriesWithoutTheirCreator)
{
    // A fixed moment makes the creation time a known value, so it can be compared exactly after it
    // has been through the database.
    const QDateTime created(QDate(2025, 1, 2), QTime(8, 30));
    TDateUtils::SetClockForTests([&created] { return created; });
    TRevenueEntry described = Entry(QDate(2025, 1, 31), "20,5");
    described.Description = QStringLiteral("Sprzedaż rękodzieła");
    described.Document = QStringLiteral("paragon 1/2025");
    Saved(described);
    Saved(Entry(QDate(2025, 2, 1), "10"));
    Saved(Entry(QDate(2024, 12, 31), "-40"));
    Saved(Entry(QDate(2025, 1, 31), "50", 7));
    TRevenueRegisterRepository anna(&FDb.Connection(), FAnna.Id);
    TRevenueEntry other = Entry(QDate(2025, 1, 15), "99");
    anna.SaveEntry(other, QStringLiteral("anna"));

    // Covers a range open at both ends, closed, open at one end, and finally a year without
    // entries, where the three reads must agree on an empty list.
    const struct
    {
        QDate From;
        QDate To;
    } ranges[] = {{QDate(), QDate()},
                  {QDate(2025, 1, 1), QDate(2025, 1, 31)},
                  {QDate(2025, 1, 31), QDate()},
                  {QDate(), QDate(2024, 12, 31)},
                  {QDate(2023, 1, 1), QDate(2023, 12, 31)}};
    for (const auto &range : ranges) {
        const TRevenueEntries full = FRepository.GetEntries(range.From, range.To);
        const TRevenueEntries listed = FRepository.GetListedEntries(range.From, range.To);
        const TRevenueEntries amounts = FRepository.GetEntryAmounts(range.From, range.To);
        // The sizes must stop the test when they differ, because the loop below reads all three
        // lists with the same index.
        ASSERT_EQ(listed.size(), full.size()) << qPrintable(range.From.toString(Qt::ISODate));
        ASSERT_EQ(amounts.size(), full.size()) << qPrintable(range.From.toString(Qt::ISODate));
        for (qsizetype i = 0; i < full.size(); ++i) {
            const TRevenueEntry &e = full.at(i);
            const TRevenueEntry &l = listed.at(i);
            // Makes sure that the full read does have a creator and a time; otherwise their
            // absence from the list would prove nothing.
            EXPECT_EQ(e.CreatedBy, QStringLiteral("jan"));
            EXPECT_EQ(e.CreatedAt, created);
            EXPECT_EQ(std::tie(l.Id, l.CompanyId, l.Number, l.SaleDate, l.Description, l.Document),
                      std::tie(e.Id, e.CompanyId, e.Number, e.SaleDate, e.Description, e.Document));
            EXPECT_EQ(l.Amount, e.Amount);
            EXPECT_TRUE(l.CreatedBy.isEmpty());
            EXPECT_FALSE(l.CreatedAt.isValid());
            // The read of amounts is narrower still: it leaves the description and the document
            // empty too, but keeps the id, person, number, date and amount.
            const TRevenueEntry &a = amounts.at(i);
            EXPECT_EQ(std::tie(a.Id, a.CompanyId, a.Number, a.SaleDate),
                      std::tie(e.Id, e.CompanyId, e.Number, e.SaleDate));
            EXPECT_EQ(a.Amount, e.Amount);
            EXPECT_TRUE(a.Description.isEmpty() && a.Document.isEmpty() && a.CreatedBy.isEmpty());
        }
    }

    // The first listed entry is the one of 2024 with -40. Its creator is empty in memory and
    // Anna's login does the saving, so the stored "jan" survives only if an update writes neither
    // the empty field nor the new login.
    TRevenueEntry edited = FRepository.GetListedEntries().first();
    edited.Amount = *TMoney::Parse(QStringLiteral("-41"));
    FRepository.SaveEntry(edited, QStringLiteral("anna"));
    TRevenueEntry stored;
    ASSERT_TRUE(FRepository.FindById(edited.Id, stored));
    EXPECT_EQ(stored.Amount, edited.Amount);
    EXPECT_EQ(stored.CreatedBy, QStringLiteral("jan"));
    EXPECT_EQ(stored.CreatedAt, created);
}

// The next number is the highest one of the person's year plus 1. It is worked out from the stored
// entries, not from a counter, which is why deleting has a different effect at the end than in the
// middle.
TEST_F(RevenueRegisterRepository, NumbersEachYearFromOneWithoutRenumbering)
{
    EXPECT_TRUE(FRepository.GetYears().isEmpty());
    EXPECT_EQ(FRepository.NextNumber(2025), 1);

    const TRevenueEntry first = Saved(Entry(QDate(2025, 3, 1), "100"));
    const TRevenueEntry second = Saved(Entry(QDate(2025, 3, 2), "100"));
    EXPECT_EQ(first.Number, 1);
    EXPECT_EQ(second.Number, 2);
    EXPECT_EQ(Saved(Entry(QDate(2024, 6, 1), "100")).Number, 1) << "each year has its own numbers";

    // Number 2 was the highest, so 1 is the highest left and the next entry gets 2 again.
    EXPECT_TRUE(FRepository.DeleteEntry(second.Id));
    EXPECT_EQ(Saved(Entry(QDate(2025, 3, 3), "100")).Number, 2)
        << "the highest number is free again";
    EXPECT_EQ(Saved(Entry(QDate(2025, 3, 4), "100")).Number, 3);
    // Now number 1 goes while 2 and 3 remain. The highest is still 3, so the next entry gets 4 and
    // number 1 stays unused.
    FRepository.DeleteEntry(first.Id);
    EXPECT_EQ(Saved(Entry(QDate(2025, 3, 5), "100")).Number, 4) << "a gap stays a gap";
    EXPECT_EQ(Numbers(FRepository.GetEntries(QDate(2025, 1, 1), QDate())),
              (QList<qint32>{2, 3, 4}));

    EXPECT_EQ(FRepository.GetYears(), (QList<int>{2024, 2025}));
    EXPECT_EQ(FRepository.NextNumber(2025), 5);
    EXPECT_EQ(FRepository.NextNumber(2026), 1);
    // Deleting what is not there, or another person's entry, changes nothing.
    TRevenueRegisterRepository anna(&FDb.Connection(), FAnna.Id);
    // The id after the second entry is that of the 2024 entry, saved right after it. It exists but
    // is Jan's, so Anna's repository does not delete it.
    EXPECT_FALSE(anna.DeleteEntry(second.Id + 1));
    EXPECT_FALSE(FRepository.DeleteEntry(9999));
    // Number 2 is in use again, but under a new id. Deleting goes by id, so the newer entry stays.
    EXPECT_FALSE(FRepository.DeleteEntry(second.Id));
    // Six entries were saved and two deleted.
    EXPECT_EQ(FRepository.GetEntries().size(), 4);
}

TEST_F(RevenueRegisterRepository, TheYearsAreReadYearByYearNotEntryByEntry)
{
    // Years with a gap between them, and another person's year that is not hers.
    constexpr int PerYear = 200;
    for (const int year : {2021, 2023, 2024}) {
        // With 200 entries a year the day offset stays below 365, so no date slips into the next
        // year and 2022 remains a true gap in Jan's years.
        for (int i = 0; i < PerYear; ++i)
            Saved(Entry(QDate(year, 1, 1).addDays(i % 365), "10"));
    }
    TRevenueRegisterRepository anna(&FDb.Connection(), FAnna.Id);
    TRevenueEntry hers = Entry(QDate(2022, 5, 5), "10");
    anna.SaveEntry(hers, QStringLiteral("anna"));

    // Starts after the 600 saves, so the count covers just the two GetYears calls below.
    TStatementTrace trace(FDb.Connection());
    EXPECT_EQ(FRepository.GetYears(), (QList<int>{2021, 2023, 2024}));
    EXPECT_EQ(anna.GetYears(), QList<int>{2022});
    // A look-up a year, however many entries each holds: fewer steps than entries.
    EXPECT_LT(trace.Steps(), 3 * PerYear);
    TRevenueRegisterRepository nobody(&FDb.Connection(), FAnna.Id + 100);
    EXPECT_TRUE(nobody.GetYears().isEmpty());
}

// A number belongs to its year. Changing the date within the year keeps it, moving to another year
// takes the next free number there.
TEST_F(RevenueRegisterRepository, KeepsTheNumberWithinTheYearAndRenumbersOnAMoveToAnother)
{
    TRevenueEntry early = Saved(Entry(QDate(2025, 1, 10), "100"));
    Saved(Entry(QDate(2025, 1, 20), "100"));
    Saved(Entry(QDate(2026, 1, 5), "100"));

    // The entry is now later than number 2 but is still number 1, so the list in date order reads
    // 2, 1.
    early.SaleDate = QDate(2025, 1, 25);
    FRepository.SaveEntry(early, QStringLiteral("jan"));
    EXPECT_EQ(early.Number, 1);
    EXPECT_EQ(Numbers(FRepository.GetEntries(QDate(2025, 1, 1), QDate(2025, 12, 31))),
              (QList<qint32>{2, 1}));

    // The year 2026 already has number 1, so the moved entry becomes 2. In 2025 number 2 stays as
    // it is, and the next number there is 3.
    early.SaleDate = QDate(2026, 2, 1);
    FRepository.SaveEntry(early, QStringLiteral("jan"));
    EXPECT_EQ(early.Number, 2);
    EXPECT_EQ(Numbers(FRepository.GetEntries(QDate(2025, 1, 1), QDate(2025, 12, 31))),
              QList<qint32>{2});
    EXPECT_EQ(FRepository.NextNumber(2025), 3);
    EXPECT_EQ(FRepository.GetYears(), (QList<int>{2025, 2026}));
}

TEST_F(RevenueRegisterRepository, RefusesANumberTheYearHasAlready)
{
    Saved(Entry(QDate(2025, 4, 1), "100"));
    // Number 1 is asked for explicitly, so the repository must refuse it rather than replace it
    // with the next free one.
    TRevenueEntry repeated = Entry(QDate(2025, 5, 1), "100", 1);
    EXPECT_EQ(MessageOf([&] { FRepository.SaveEntry(repeated, QStringLiteral("jan")); }),
              QStringLiteral("Wpis nr 1 jest już w ewidencji roku 2025."));
    // An id of 0 tells the caller that the entry is still unstored after the refusal.
    EXPECT_EQ(repeated.Id, 0);

    // The same number in another year is no repetition.
    TRevenueEntry otherYear = Entry(QDate(2024, 5, 1), "100", 1);
    EXPECT_EQ(MessageOf([&] { FRepository.SaveEntry(otherYear, QStringLiteral("jan")); }),
              QString());
    // A number given by the caller may leave a gap: after 10 the next one is 11, not 2.
    TRevenueEntry given = Entry(QDate(2025, 5, 2), "100", 10);
    FRepository.SaveEntry(given, QStringLiteral("jan"));
    EXPECT_EQ(given.Number, 10);
    EXPECT_EQ(FRepository.NextNumber(2025), 11);
}

TEST_F(RevenueRegisterRepository, StoresTrimmedTextsAndWritesTheCreatorOnce)
{
    const QDateTime created(QDate(2025, 5, 6), QTime(10, 11, 12, 345));
    // The clock reads this variable by reference, so assigning to it later moves the time without
    // setting a new clock.
    QDateTime now = created;
    TDateUtils::SetClockForTests([&now] { return now; });
    // Longer than the 100 characters that the creator column holds. The login is cut to that
    // length instead of failing the save.
    const QString longLogin = QString(120, QLatin1Char('u'));

    TRevenueEntry entry = Entry(QDate(2025, 5, 6), "1234.5");
    entry.Description = QStringLiteral("  Sprzedaż rękodzieła \t");
    entry.Document = QStringLiteral(" paragon 12/2025 ");
    FRepository.SaveEntry(entry, longLogin);
    // The trimmed text is written back to the caller's entry, so what is on screen after a save
    // equals what is stored.
    EXPECT_EQ(entry.Description, QStringLiteral("Sprzedaż rękodzieła"));
    EXPECT_EQ(entry.CreatedBy, QString(100, QLatin1Char('u')));
    EXPECT_EQ(entry.CreatedAt, created);

    // Three days later another user changes the amount. The checks below still expect the first
    // login and the first time.
    now = created.addDays(3);
    // The largest amount the register takes; RoundsTheAmountToGroszeBeforeCheckingIt shows the
    // border from the other side.
    entry.Amount = *TMoney::Parse(QStringLiteral("99999999,99"));
    FRepository.SaveEntry(entry, QStringLiteral("anna"));

    TRevenueEntry stored;
    ASSERT_TRUE(FRepository.FindById(entry.Id, stored));
    EXPECT_EQ(stored.Description, QStringLiteral("Sprzedaż rękodzieła"));
    EXPECT_EQ(stored.Document, QStringLiteral("paragon 12/2025"));
    EXPECT_EQ(stored.Amount, *TMoney::Parse(QStringLiteral("99999999,99")));
    EXPECT_EQ(stored.CreatedBy, QString(100, QLatin1Char('u')));
    EXPECT_EQ(stored.CreatedAt, created);
    EXPECT_EQ(stored.CompanyId, FJan.Id);
    TRevenueRegisterRepository anna(&FDb.Connection(), FAnna.Id);
    EXPECT_FALSE(anna.FindById(entry.Id, stored)) << "another person's entry is not found";
    // The variable held the entry found above. A failed search clears it, so a caller who ignores
    // the result does not go on with old data.
    EXPECT_EQ(stored.Id, 0);
}

TEST_F(RevenueRegisterRepository, RoundsTheAmountToGroszeBeforeCheckingIt)
{
    const struct
    {
        const char *Amount;
        const char *Stored;
        const char *Message;
    } cases[] = {
        {"0.004", "", "Podaj kwotę sprzedaży (zwrot, bonifikata lub skonto - kwota ujemna)."},
        {"-0.0049", "", "Podaj kwotę sprzedaży (zwrot, bonifikata lub skonto - kwota ujemna)."},
        {"12.3449", "12.34", ""},
        {"12.3450", "12.35", ""},
        {"-0.005", "-0.01", ""},
        {"99999999.994", "99999999.99", ""},
        {"99999999.995", "", "Kwota sprzedaży jest za duża."},
    };
    int day = 0;
    for (const auto &c : cases) {
        TRevenueEntry entry = Entry(QDate(2025, 1, 1).addDays(day++), c.Amount);
        const QString message =
            MessageOf([&] { FRepository.SaveEntry(entry, QStringLiteral("jan")); });
        EXPECT_EQ(message, QString::fromUtf8(c.Message)) << c.Amount;
        if (!message.isEmpty())
            continue;
        const TMoney expected = *TMoney::Parse(QString::fromLatin1(c.Stored));
        // The rounded amount must be in the caller's entry as well as in the database, otherwise
        // the two would differ until the next read.
        EXPECT_EQ(entry.Amount, expected) << c.Amount;
        TRevenueEntry stored;
        ASSERT_TRUE(FRepository.FindById(entry.Id, stored));
        EXPECT_EQ(stored.Amount, expected) << c.Amount;
    }
    // The four accepted cases; the three refused ones left no row behind.
    EXPECT_EQ(FRepository.GetEntries().size(), 4);
}

TEST_F(RevenueRegisterRepository, RefusesInvalidOrVanishedEntriesWithoutWriting)
{
    const TRevenueEntry stored = Saved(Entry(QDate(2025, 7, 1), "100"));
    // One day before the first date the register accepts, 30 April 2018.
    TRevenueEntry early = Entry(QDate(2018, 4, 29), "100");
    TRevenueEntry vanished = stored;
    vanished.Id = stored.Id + 1;
    // Anna's entry gets the same answer as one that was deleted: Jan's repository does not tell
    // that the id exists for somebody else.
    TRevenueEntry ofAnna = Entry(QDate(2025, 7, 2), "100");
    TRevenueRegisterRepository anna(&FDb.Connection(), FAnna.Id);
    anna.SaveEntry(ofAnna, QStringLiteral("anna"));

    const struct
    {
        TRevenueEntry Entry;
        QString Message;
    } cases[] = {
        {early,
         QStringLiteral(
             "Data sprzedaży jest za wczesna - działalność nierejestrowana istnieje od 30 kwietnia 2018 r.")},
        {vanished, QStringLiteral("Wpis ewidencji nie istnieje - mógł zostać usunięty.")},
        {ofAnna, QStringLiteral("Wpis ewidencji nie istnieje - mógł zostać usunięty.")},
    };
    for (const auto &c : cases) {
        // A copy, because the cases are const and SaveEntry writes to its argument. The original
        // is then there to compare the number with.
        TRevenueEntry entry = c.Entry;
        EXPECT_EQ(MessageOf([&] { FRepository.SaveEntry(entry, QStringLiteral("jan")); }),
                  c.Message);
        // A refused save does not leave a number behind: the early entry still has 0, as if
        // nothing had been assigned.
        EXPECT_EQ(entry.Number, c.Entry.Number);
    }
    EXPECT_EQ(FRepository.GetEntries().size(), 1);
    EXPECT_EQ(anna.GetEntries().first().Amount, TMoney::FromZlote(100));
}

TEST_F(RevenueRegisterRepository, RefusesEntriesOfAPersonThatIsNotStored)
{
    TRevenueRegisterRepository nobody(&FDb.Connection(), FAnna.Id + 100);
    TRevenueEntry entry = Entry(QDate(2025, 7, 1), "100");
    EXPECT_EQ(MessageOf([&] { nobody.SaveEntry(entry, QStringLiteral("jan")); }),
              QStringLiteral("Firma o identyfikatorze %1 nie istnieje - mogła zostać usunięta.")
                  .arg(FAnna.Id + 100));
    // Counts the whole table with plain SQL, since a repository sees the entries of its own person
    // and could miss a row written under another id.
    EXPECT_EQ(
        FDb.Connection().Value(QStringLiteral("SELECT COUNT(*) FROM kolvarina_sprzedazy")).toInt(),
        0);
    // The transaction started for the refused save must be closed again, or the next work on this
    // connection would run inside it.
    EXPECT_FALSE(FDb.Connection().InTransaction());
}

TEST_F(RevenueRegisterRepository, JoinsTheCallersTransaction)
{
    TDbConnection &connection = FDb.Connection();
    connection.StartTransaction();
    const TRevenueEntry entry = Saved(Entry(QDate(2025, 7, 1), "100"));
    // The save found a transaction open and must not commit it; that is left to the caller who
    // started it.
    EXPECT_TRUE(connection.InTransaction());
    EXPECT_EQ(FRepository.GetEntries().size(), 1);
    connection.Rollback();
    EXPECT_TRUE(FRepository.GetEntries().isEmpty());
    // The number goes with the entry. Since it is derived from the stored rows, the rollback makes
    // 1 free again.
    EXPECT_EQ(FRepository.NextNumber(2025), 1);
}

// A row written by another program or damaged on disk costs that row, never the register.
TEST_F(RevenueRegisterRepository, SkipsAndNamesADamagedRowInsteadOfFailingTheRegister)
{
    const TRevenueEntry good = Saved(Entry(QDate(2025, 3, 1), "100"));
    // Each case spoils one column in its own way: text where an amount belongs, a real and an
    // integer beyond the range of amounts, text where a date belongs, and a date in the right
    // format that the calendar does not have. The reason quotes the stored value where it cannot
    // be read at all.
    const struct
    {
        const char *Column;
        const char *Value;
        QString Reason;
    } cases[] = {
        {"kwota", "'dwa złote'", QStringLiteral("Wartość \"dwa złote\" nie jest kwotą.")},
        {"kwota", "1e300", QStringLiteral("Kwota przekracza dopuszczalny zakres.")},
        {"kwota", "9223372036854775807", QStringLiteral("Kwota przekracza dopuszczalny zakres.")},
        {"data", "'wczoraj'", QStringLiteral("Wartość \"wczoraj\" nie jest datą.")},
        {"data", "'2025-02-30 00:00:00.000'",
         QStringLiteral("Wartość \"2025-02-30 00:00:00.000\" nie jest datą.")},
    };
    for (const auto &c : cases) {
        TDbConnection &connection = FDb.Connection();
        // Saved the normal way first, so that its id, number and person are sound and the single
        // column changed below is the sole cause of the skip. It gets number 2 in each round,
        // because the previous one has been deleted.
        TRevenueEntry damaged = Saved(Entry(QDate(2025, 3, 2), "50"));
        // A column name cannot be a bound parameter, and the values carry their own quotes so that
        // text and numbers both fit. So these constants go into the SQL text and the id alone is
        // bound.
        connection.Exec(QStringLiteral("UPDATE kolvarina_sprzedazy SET %1 = %2 WHERE id = :id")
                            .arg(QLatin1String(c.Column), QString::fromUtf8(c.Value)),
                        {{QStringLiteral("id"), damaged.Id}});

        TSkippedRevenueEntries listedSkipped;
        const TRevenueEntries listed =
            FRepository.GetListedEntries(QDate(), QDate(), &listedSkipped);
        ASSERT_EQ(listed.size(), 1) << c.Value;
        EXPECT_EQ(listed.first().Id, good.Id);
        ASSERT_EQ(listedSkipped.size(), 1) << c.Value;
        EXPECT_EQ(SkippedEntriesText(listedSkipped),
                  QStringLiteral("Pominięto uszkodzony wpis nr %1 (identyfikator %2): %3")
                      .arg(damaged.Number)
                      .arg(damaged.Id)
                      .arg(c.Reason));

        // Called without a list for the skipped rows: the damaged one is still left out and the
        // read does not fail.
        const TRevenueEntries amounts = FRepository.GetEntryAmounts();
        ASSERT_EQ(amounts.size(), 1) << c.Value;
        EXPECT_EQ(amounts.first().Id, good.Id);

        TSkippedRevenueEntries skipped;
        const TRevenueEntries entries = FRepository.GetEntries(QDate(), QDate(), &skipped);
        ASSERT_EQ(entries.size(), 1) << c.Value;
        EXPECT_EQ(entries.first().Id, good.Id);
        ASSERT_EQ(skipped.size(), 1) << c.Value;
        EXPECT_EQ(skipped.first().Id, damaged.Id);
        EXPECT_EQ(skipped.first().Number, damaged.Number);
        EXPECT_EQ(skipped.first().Reason, c.Reason);
        EXPECT_EQ(SkippedEntriesText(skipped),
                  QStringLiteral("Pominięto uszkodzony wpis nr %1 (identyfikator %2): %3")
                      .arg(damaged.Number)
                      .arg(damaged.Id)
                      .arg(c.Reason));
        // The log entry also names the company, which the text for the user leaves out.
        EXPECT_THAT(
            FDb.Database().LogText(),
            Includes(
                QStringLiteral(
                    "Pominięto uszkodzony wpis nr %1 (identyfikator %2) ewidencji firmy %3: %4")
                    .arg(damaged.Number)
                    .arg(damaged.Id)
                    .arg(FJan.Id)
                    .arg(c.Reason)))
            << c.Value;
        // Asking for this one entry is different from listing: there is no remainder to return, so
        // the damage is raised as an error that gives number, id and reason.
        TRevenueEntry found;
        EXPECT_EQ(MessageOf([&] { FRepository.FindById(damaged.Id, found); }),
                  QStringLiteral("Wpis nr %1 (identyfikator %2) jest uszkodzony: %3")
                      .arg(damaged.Number)
                      .arg(damaged.Id)
                      .arg(c.Reason));
        // Leaves the good entry alone in the register, so the next case again expects exactly one
        // skipped row.
        connection.Exec(QStringLiteral("DELETE FROM kolvarina_sprzedazy WHERE id = :id"),
                        {{QStringLiteral("id"), damaged.Id}});
    }
}

TEST(RevenueRegisterSkipped, SumsUpSeveralDamagedRowsInOneLine)
{
    // The fields are id, number and reason, in that order, so {7, 3, "a"} reads "nr 3
    // (identyfikator 7)". With several rows the reasons are dropped and the text points to the log
    // instead.
    const TSkippedRevenueEntries skipped{{7, 3, QStringLiteral("a")}, {9, 4, QStringLiteral("b")}};
    EXPECT_EQ(
        SkippedEntriesText(skipped),
        QStringLiteral(
            "Pominięto uszkodzone wpisy ewidencji (2): nr 3 (identyfikator 7), nr 4 (identyfikator 9) - szczegóły w dzienniku programu."));
    // Nothing skipped gives an empty text, so a caller can use it directly to decide whether there
    // is something to show.
    EXPECT_EQ(SkippedEntriesText({}), QString());
}

// Two programs on one database file save into the same year at the same moment.
TEST_F(RevenueRegisterRepository, GivesConcurrentSaversDifferentNumbers)
{
    // At most 31, because the loop below uses it as a day of August: 1 + 24 gives the 25th as the
    // last one.
    constexpr int PerSaver = 25;
    const TDbConnectionParams params = FDb.Database().Params();
    std::atomic<int> ready{0};
    // Each thread writes to its own element, and the elements are read after both joins, so no
    // lock is needed.
    QList<qint32> numbers[2];
    QString errors[2];
    // Opens a connection of its own, as a separate program would; on a shared one the two savers
    // would not compete for the database. Errors are kept as text, because an exception that
    // leaves a thread function ends the whole process.
    const auto saver = [&](int AIndex) {
        try {
            const std::unique_ptr<TDbConnection> connection =
                TDbConnectionFactory::NewConnection(params);
            TRevenueRegisterRepository repository(connection.get(), FJan.Id);
            ++ready;
            // Holds each saver back until both have a connection. Without it the first could
            // finish its 25 entries before the second begins, and nothing would be concurrent.
            while (ready.load() < 2)
                std::this_thread::yield();
            for (int i = 0; i < PerSaver; ++i) {
                TRevenueEntry entry = Entry(QDate(2025, 8, 1 + i), "10");
                repository.SaveEntry(entry, QStringLiteral("saver%1").arg(AIndex));
                numbers[AIndex].append(entry.Number);
            }
        } catch (const EAppError &e) {
            errors[AIndex] = e.Message();
            // A saver that fails before it is ready must still count, or the other one would wait
            // for it forever. A second increment after a later failure does no harm, since the
            // wait asks only for fewer than 2.
            ++ready;
        }
    };
    std::thread first(saver, 0);
    std::thread second(saver, 1);
    first.join();
    second.join();

    EXPECT_EQ(errors[0], QString());
    EXPECT_EQ(errors[1], QString());
    // Which saver got which number is open, so the two lists are merged and sorted. They must give
    // 1 to 50 exactly: a repeated number or a gap would break the comparison.
    QList<qint32> all = numbers[0] + numbers[1];
    std::sort(all.begin(), all.end());
    QList<qint32> expected;
    for (int i = 1; i <= 2 * PerSaver; ++i)
        expected.append(i);
    EXPECT_EQ(all, expected);
    EXPECT_EQ(FRepository.GetEntries().size(), 2 * PerSaver);
}

// Compares the full statements, so a changed column, length or constraint shows up here. The
// unique key on person, year and number backs the numbering in the database itself, and the index
// on person and date fits the range reads.
TEST(RevenueRegisterSchema, CreatesTheTableForEachEngine)
{
    const struct
    {
        const char *Provider;
        const char *Sql;
    } cases[] = {
        {"SQL Server",
         "CREATE TABLE kolvarina_sprzedazy (id INT IDENTITY(1,1) NOT NULL PRIMARY KEY, id_firma INTEGER NOT NULL, rok INTEGER NOT NULL, numer INTEGER NOT NULL, data DATETIME2 NOT NULL, kwota DECIMAL(18,2) NOT NULL, opis NVARCHAR(256), dowod NVARCHAR(64), utworzyl NVARCHAR(100), data_utworzenia DATETIME2, CONSTRAINT fk_kolvarina_sprzedazy_firma FOREIGN KEY (id_firma) REFERENCES firma (id), CONSTRAINT uq_kolvarina_sprzedazy_numer UNIQUE (id_firma, rok, numer))"},
        {"SQLite",
         "CREATE TABLE kolvarina_sprzedazy (id INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, id_firma INTEGER NOT NULL, rok INTEGER NOT NULL, numer INTEGER NOT NULL, data TIMESTAMP NOT NULL, kwota DECIMAL(18,2) NOT NULL, opis VARCHAR(256), dowod VARCHAR(64), utworzyl VARCHAR(100), data_utworzenia TIMESTAMP, CONSTRAINT fk_kolvarina_sprzedazy_firma FOREIGN KEY (id_firma) REFERENCES firma (id), CONSTRAINT uq_kolvarina_sprzedazy_numer UNIQUE (id_firma, rok, numer))"},
    };
    for (const auto &c : cases) {
        auto script = std::make_shared<TFakeDbScript>();
        TDbConnection connection;
        OpenFakeConnection(connection, script, QString::fromLatin1(c.Provider));
        CreateRevenueRegisterV1(connection);
        EXPECT_EQ(
            script->Statements(),
            (QStringList{
                QString::fromLatin1(c.Sql),
                QStringLiteral(
                    "CREATE INDEX ix_kolvarina_sprzedazy_data ON kolvarina_sprzedazy (id_firma, data)")}))
            << c.Provider;
    }
}

TEST(RevenueRegisterSchema, PreparesTheCompaniesAndTheRegisterThroughTheProgramsMigrator)
{
    GlobalMigratorWithRegisterModules();
    // A table that exists already makes its step of the migration fail. With firma the first step
    // stops; with kolvarina_sprzedazy the companies are created and the second step stops, which
    // also shows the order of the two. The empty name is the run that succeeds.
    const struct
    {
        const char *Existing;
        const char *Message;
    } cases[] = {
        {"", ""},
        {"firma",
         "Aktualizacja struktury bazy danych przerwana na kroku Firmy v1 - Tabela firm: table firma already exists"},
        {"kolvarina_sprzedazy",
         "Aktualizacja struktury bazy danych przerwana na kroku KolvarinaSprzedazy v1 - Uproszczona kolvarina sprzedaży (działalność nierejestrowana): table kolvarina_sprzedazy already exists"},
    };
    for (const auto &c : cases) {
        TTestSqliteDatabase db;
        TDbConnection &connection = db.Connection();
        if (*c.Existing)
            connection.Exec(
                QStringLiteral("CREATE TABLE %1 (x INTEGER)").arg(QString::fromLatin1(c.Existing)));
        TRevenueRegisterRepository repository(&connection, 1);
        QString message;
        // Catches just the register's own error type. If the migration error came through as
        // another type, the test would fail.
        try {
            repository.CreateSchema();
        } catch (const ERevenueError &e) {
            message = e.Message();
        }
        EXPECT_EQ(message, QString::fromUtf8(c.Message)) << c.Existing;
        if (*c.Existing)
            continue;
        EXPECT_TRUE(TableExists(connection, QStringLiteral("kolvarina_sprzedazy")));
        EXPECT_TRUE(TCompanyRepository(&connection).SchemaExists());
        EXPECT_EQ(MessageOf([&] { repository.CreateSchema(); }), QString())
            << "a second run finds it done";
    }
}

// Runs the repository on a session that answers from a script and records what it is sent, so the
// SQL Server statements can be checked without a server.
class RevenueRegisterRepositoryOnSqlServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // No provider is named here, unlike in the schema tests; the lock hints expected below
        // show that the repository then writes SQL Server statements.
        OpenFakeConnection(FConnection, FScript);
        TDateUtils::SetClockForTests([] { return QDateTime(QDate(2025, 6, 1), QTime(12, 0)); });
    }
    void TearDown() override { TDateUtils::SetClockForTests({}); }

    // Shared with the connection, so answers added in a test body, after SetUp has opened it,
    // still reach the session.
    std::shared_ptr<TFakeDbScript> FScript = std::make_shared<TFakeDbScript>();
    TDbConnection FConnection;
};

TEST_F(RevenueRegisterRepositoryOnSqlServer, NumbersUnderUpdateLocksInOneTransaction)
{
    // The highest number 3 leads to number 4, and the count of 0 says that 4 is free. The row
    // answered below supplies id 17 when the insert is read back.
    FScript->AnswerValue(QStringLiteral("MAX(numer)"), 3);
    FScript->AnswerValue(QStringLiteral("SELECT COUNT(*) FROM kolvarina_sprzedazy"), 0);
    FScript->AnswerRows(
        QStringLiteral("SELECT id, utworzyl, data_utworzenia"),
        {QStringLiteral("id"), QStringLiteral("utworzyl"), QStringLiteral("data_utworzenia")},
        {{17, QStringLiteral("jan"), QDateTime(QDate(2025, 6, 1), QTime(12, 0))}});
    TRevenueRegisterRepository repository(&FConnection, 5);
    TRevenueEntry entry = Entry(QDate(2025, 5, 30), "250.5");
    repository.SaveEntry(entry, QStringLiteral("jan"));

    EXPECT_EQ(entry.Id, 17);
    EXPECT_EQ(entry.Number, 4);
    // The order is the point. UPDLOCK with HOLDLOCK on the read of the highest number keeps the
    // person's year locked until COMMIT, so a second saver waits there instead of working out the
    // same number. The new row is then found by person, year and number, which the unique key
    // makes unambiguous.
    EXPECT_EQ(
        FScript->Events,
        (QStringList{
            QStringLiteral("BEGIN"),
            QStringLiteral(
                "SELECT COALESCE(MAX(numer), 0) FROM kolvarina_sprzedazy WITH (UPDLOCK, HOLDLOCK) WHERE id_firma = :id_firma AND rok = :rok"),
            QStringLiteral(
                "SELECT COUNT(*) FROM kolvarina_sprzedazy WITH (UPDLOCK, HOLDLOCK) WHERE id_firma = :id_firma AND rok = :rok AND numer = :numer AND id <> :id"),
            QStringLiteral(
                "INSERT INTO kolvarina_sprzedazy (id_firma, rok, numer, data, kwota, opis, dowod, utworzyl, data_utworzenia) VALUES (:id_firma, :rok, :numer, :data, :kwota, :opis, :dowod, :utworzyl, :data_utworzenia)"),
            QStringLiteral(
                "SELECT id, utworzyl, data_utworzenia FROM kolvarina_sprzedazy WHERE id_firma = :id_firma AND rok = :rok AND numer = :numer"),
            QStringLiteral("COMMIT")}));
    // Parameters are checked by position, in the order of the columns: 3 is the date, sent as the
    // start of the day, and 4 is the amount, sent as text with two decimals, so 250.5 becomes
    // "250.50" and not a binary floating-point value.
    const TDbParams params = FScript->CallsWith(QStringLiteral("INSERT INTO")).first().Params;
    ASSERT_EQ(params.size(), 9);
    EXPECT_EQ(params.at(3).Value, QVariant(QDate(2025, 5, 30).startOfDay()));
    EXPECT_EQ(params.at(4).Value, QVariant(QStringLiteral("250.50")));
}

TEST_F(RevenueRegisterRepositoryOnSqlServer, AnswersARefusedInsertWithTheRegistersOwnMessage)
{
    // After a refused insert the repository looks for the cause itself instead of passing on the
    // text of the driver. A number that is taken by now and a company that is gone get the
    // register's own messages; when neither holds, the original error goes through unchanged.
    const struct
    {
        const char *Error;
        bool CompanyStored;
        int TakenMeanwhile;
        const char *Message;
    } cases[] = {
        {"Violation of UNIQUE KEY constraint 'uq_kolvarina_sprzedazy_numer'.", true, 1,
         "Wpis nr 4 jest już w ewidencji roku 2025."},
        {"The INSERT statement conflicted with the FOREIGN KEY constraint \"fk_kolvarina_sprzedazy_firma\".",
         false, 0, "Firma o identyfikatorze 5 nie istnieje - mogła zostać usunięta."},
        {"Communication link failure", true, 0, "Communication link failure"},
    };
    for (const auto &c : cases) {
        auto script = std::make_shared<TFakeDbScript>();
        TDbConnection connection;
        OpenFakeConnection(connection, script);
        script->AnswerValue(QStringLiteral("MAX(numer)"), 3);
        // The first count says that number 4 is free, so the save gets as far as the insert. The
        // count after the refusal gets the second answer, which plays another saver who took the
        // number in between.
        script->AnswerValue(QStringLiteral("SELECT COUNT(*) FROM kolvarina_sprzedazy"), 0, 1);
        script->AnswerValue(QStringLiteral("SELECT COUNT(*) FROM kolvarina_sprzedazy"),
                            c.TakenMeanwhile);
        script->AnswerRows(QStringLiteral("FROM firma WHERE id = :id"), CompanyColumns,
                           c.CompanyStored ? QList<QVariantList>{BusinessRow(
                               5, QStringLiteral("Alfa"), QStringLiteral("1234563218"))}
                                           : QList<QVariantList>{});
        script->Fail(QStringLiteral("INSERT INTO kolvarina_sprzedazy"), QString::fromUtf8(c.Error));
        TRevenueRegisterRepository repository(&connection, 5);
        TRevenueEntry entry = Entry(QDate(2025, 5, 30), "250.5");
        EXPECT_EQ(MessageOf([&] { repository.SaveEntry(entry, QStringLiteral("jan")); }),
                  QString::fromUtf8(c.Message));
        EXPECT_EQ(entry.Id, 0);
        // Whatever the cause, the transaction ends in a rollback and the entry keeps id 0.
        EXPECT_EQ(script->Events.last(), QStringLiteral("ROLLBACK"));
    }
}

TEST_F(RevenueRegisterRepositoryOnSqlServer, ChecksTheRowWhenTheDriverCannotCountAnUpdate)
{
    // The stored year equals the year of the new date, so the entry keeps number 4 and no new one
    // is worked out.
    FScript->AnswerRows(QStringLiteral("SELECT rok FROM"), {QStringLiteral("rok")}, {{2025}}, 1);
    // The same answer serves two questions: first that no other entry has number 4, and after the
    // update that no row with this id is there, which leads to the message expected below.
    FScript->AnswerValue(QStringLiteral("SELECT COUNT(*) FROM kolvarina_sprzedazy"), 0);
    // In Qt, -1 means that the number of affected rows is unknown. It is neither success nor a
    // missing row, so the repository has to ask for the row itself.
    FScript->AnswerRowsAffected(QStringLiteral("UPDATE kolvarina_sprzedazy"), -1);
    TRevenueRegisterRepository repository(&FConnection, 5);
    TRevenueEntry entry = Entry(QDate(2025, 5, 30), "250.5", 4);
    entry.Id = 17;
    EXPECT_EQ(MessageOf([&] { repository.SaveEntry(entry, QStringLiteral("jan")); }),
              QStringLiteral("Wpis ewidencji nie istnieje - mógł zostać usunięty."));
    // The creator and the creation time are not among the columns set, which is how they stay as
    // first written. The condition on the person keeps the update away from entries of others.
    EXPECT_EQ(
        FScript->CallsWith(QStringLiteral("UPDATE kolvarina_sprzedazy")).first().Sql,
        QStringLiteral(
            "UPDATE kolvarina_sprzedazy SET rok = :rok, numer = :numer, data = :data, kwota = :kwota, opis = :opis, dowod = :dowod WHERE id = :id AND id_firma = :id_firma"));
    // The old year is read under the same locks as the numbers, so the entry cannot be moved or
    // deleted by another saver before the update.
    EXPECT_EQ(
        FScript->CallsWith(QStringLiteral("SELECT rok FROM")).first().Sql,
        QStringLiteral(
            "SELECT rok FROM kolvarina_sprzedazy WITH (UPDLOCK, HOLDLOCK) WHERE id = :id AND id_firma = :id_firma"));
}

// The last day is turned into "before the start of the next day": up to 31 January becomes data <
// 1 February 00:00. An entry stored with a time of day on the 31st is therefore still in the
// range, which a comparison with midnight of the 31st would lose.
TEST_F(RevenueRegisterRepositoryOnSqlServer, ReadsARangeUpToTheStartOfTheDayAfter)
{
    TRevenueRegisterRepository repository(&FConnection, 5);
    repository.GetEntries(QDate(2025, 1, 1), QDate(2025, 1, 31));
    // The count that sizes the list reads the same range.
    ASSERT_EQ(FScript->Calls.size(), 2);
    EXPECT_EQ(
        FScript->Calls.first().Sql,
        QStringLiteral(
            "SELECT COUNT(*) FROM kolvarina_sprzedazy WHERE id_firma = :id_firma AND data >= :od AND data < :do"));
    const TFakeDbScript::TCall call = FScript->Calls.last();
    EXPECT_EQ(
        call.Sql,
        QStringLiteral(
            "SELECT * FROM kolvarina_sprzedazy WHERE id_firma = :id_firma AND data >= :od AND data < :do ORDER BY data, numer, id"));
    // The person comes first, then the two ends of the range.
    ASSERT_EQ(call.Params.size(), 3);
    EXPECT_EQ(call.Params.at(1).Value, QVariant(QDate(2025, 1, 1).startOfDay()));
    EXPECT_EQ(call.Params.at(2).Value, QVariant(QDate(2025, 2, 1).startOfDay()));
}

} // namespace
