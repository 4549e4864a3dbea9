/*
 * Checks the revenue register of an unregistered business: validating and ordering sales entries,
 * summing them by date range and by running period, finding the statutory limit for a day, and
 * deciding who may edit. Small builders turn text into money and entries, and tables of cases feed
 * them to the register's functions, with a label or date printed on failure. Expected figures are
 * written out by hand rather than computed, so a wrong wage or share cannot cancel itself out. The
 * tests are independent, except that the rights tests share a global list of registered functions,
 * which their fixture empties around each test.
 */
#include "QtPrinters.h"

#include <register/uRevenueRegister.h>
#include <users/uUser.h>

#include <algorithm>
#include <climits>
#include <gtest/gtest.h>
#include <random>

namespace {

// Builds an amount from its decimal text, so no binary floating-point value gets into an expected
// figure. The parse result is unwrapped without a check, so the text passed in must be a valid
// amount, written with a point, as in "-20.50".
TMoney Money(const char *AText)
{
    return TMoney::Parse(QString::fromUtf8(AText)).value();
}

// Sets only the fields that ordering and summing depend on; a test that needs a description or
// document adds it afterwards. The default number 0 means unnumbered to the sort, which puts such
// an entry after the numbered ones of its day.
TRevenueEntry Entry(const QDate &ADate, const char *AAmount, qint32 ANumber = 0, qint32 AId = 0)
{
    TRevenueEntry entry;
    entry.SaleDate = ADate;
    entry.Amount = Money(AAmount);
    entry.Number = ANumber;
    entry.Id = AId;
    return entry;
}

// Fixes the order of the checks as well as the checks themselves: date, then amount, then
// description, then document. Several cases break two rules at once and expect the message of the
// earlier one, because the caller gets a single text. An empty result means the entry is valid.
TEST(EntryValidation, GivesTheFirstBrokenRule)
{
    const QString dateMissing = QStringLiteral("Podaj datę sprzedaży.");
    const QString tooEarly = QStringLiteral(
        "Data sprzedaży jest za wczesna - działalność nierejestrowana istnieje od 30 kwietnia 2018 r.");
    const QString amountMissing =
        QStringLiteral("Podaj kwotę sprzedaży (zwrot, bonifikata lub skonto - kwota ujemna).");
    const QString tooLarge = QStringLiteral("Kwota sprzedaży jest za duża.");
    const QString descriptionLong = QStringLiteral("Opis sprzedaży może mieć najwyżej 256 znaków.");
    const QString documentLong = QStringLiteral("Dowód sprzedaży może mieć najwyżej 64 znaków.");
    const QDate day(2025, 3, 15);
    // Four blank characters, put on both sides of a text in the cases below. A description of 256
    // letters then holds 264 characters and must still pass, which shows that the length is
    // measured without the surrounding blanks.
    const QString blanks = QStringLiteral(" \t\r\n");

    // The amount cases sit on both sides of each bound. 99999999.99 passes with either sign, while
    // 99999999.9901 fails, so the comparison has to use the full precision of the money value and
    // not an amount rounded to the grosz.
    const struct
    {
        const char *label;
        TRevenueEntry entry;
        QString expected;
    } cases[] = {
        {"no date", Entry(QDate(), "10"), dateMissing},
        {"no date wins over no amount", Entry(QDate(), "0"), dateMissing},
        {"day before the first day", Entry(QDate(2018, 4, 29), "10"), tooEarly},
        {"early date wins over no amount", Entry(QDate(2018, 4, 29), "0"), tooEarly},
        {"first day", Entry(QDate(2018, 4, 30), "10"), QString()},
        {"far future", Entry(QDate(2099, 12, 31), "10"), QString()},
        {"zero amount", Entry(day, "0"), amountMissing},
        {"smallest return", Entry(day, "-0.01"), QString()},
        {"largest sale", Entry(day, "99999999.99"), QString()},
        {"largest return", Entry(day, "-99999999.99"), QString()},
        {"sale too large", Entry(day, "100000000.00"), tooLarge},
        {"return too large", Entry(day, "-100000000.00"), tooLarge},
        {"fraction of a grosz over", Entry(day, "99999999.9901"), tooLarge},
        {"lowest money value",
         [&] {
             TRevenueEntry e = Entry(day, "1");
             // The lowest value tests how the size of a return is checked: code that negates the
             // amount first could overflow here and let it through. The expected answer is the
             // ordinary "too large" message.
             e.Amount = TMoney::Min();
             return e;
         }(),
         tooLarge},
        {"description of 256 inside blanks",
         [&] {
             TRevenueEntry e = Entry(day, "1");
             e.Description = blanks + QString(256, QLatin1Char('x')) + blanks;
             return e;
         }(),
         QString()},
        {"description of 257",
         [&] {
             TRevenueEntry e = Entry(day, "1");
             e.Description = QString(257, QLatin1Char('x'));
             return e;
         }(),
         descriptionLong},
        {"document of 64 inside blanks",
         [&] {
             TRevenueEntry e = Entry(day, "1");
             e.Document = blanks + QString(64, QLatin1Char('x')) + blanks;
             return e;
         }(),
         QString()},
        {"document of 65",
         [&] {
             TRevenueEntry e = Entry(day, "1");
             e.Document = QString(65, QLatin1Char('x'));
             return e;
         }(),
         documentLong},
        {"description before document",
         [&] {
             TRevenueEntry e = Entry(day, "1");
             e.Description = QString(257, QLatin1Char('x'));
             // Both texts are one character too long, so this case fails if the two length checks
             // change places.
             e.Document = QString(65, QLatin1Char('x'));
             return e;
         }(),
         descriptionLong},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ValidateEntry(c.entry), c.expected) << c.label;
}

// Reduces entries to their ids, so that an expected order can be written as a short list of
// numbers and a failure prints something readable.
QList<qint32> Ids(const TRevenueEntries &AEntries)
{
    QList<qint32> ids;
    for (const TRevenueEntry &entry : AEntries)
        ids.append(entry.Id);
    return ids;
}

// The keys apply in turn: date, numbered before unnumbered, number, id. Id 13 comes first despite
// having no number, since its day is earlier. Then come number 1 (id 12) and number 2 (id 10), and
// last the unnumbered ids 9 and 11.
TEST(RegisterOrder, PutsUnnumberedEntriesLastInTheirDay)
{
    const QDate day(2025, 3, 1);
    const TRevenueEntries entries = {
        Entry(day, "1", 2, 10), Entry(day, "1", 0, 11),
        Entry(day, "1", 1, 12), Entry(day.addDays(-1), "1", 0, 13),
        Entry(day, "1", -5, 9),
    };
    // The negative number counts as unnumbered; between the unnumbered, the id decides.
    EXPECT_EQ(Ids(SortEntries(entries)), (QList<qint32>{13, 12, 10, 9, 11}));
    EXPECT_TRUE(EntryPrecedes(entries.at(2), entries.at(0)));
    EXPECT_FALSE(EntryPrecedes(entries.at(1), entries.at(0)));
    // An entry must not precede itself. The standard sort algorithms require such a strict rule,
    // and a "less or equal" comparison would make their behaviour undefined.
    EXPECT_FALSE(EntryPrecedes(entries.at(0), entries.at(0)));
}

// The last two entries have the same date, number and id, so nothing in the key separates them and
// only their input order can. The descriptions mark which is which: "a" has to stay ahead of "b",
// while "c" moves to the end because it is a day later.
TEST(RegisterOrder, KeepsTheInputOrderOfEqualKeys)
{
    TRevenueEntries entries = {Entry(QDate(2025, 3, 2), "1", 3, 7),
                               Entry(QDate(2025, 3, 1), "2", 3, 7),
                               Entry(QDate(2025, 3, 1), "3", 3, 7)};
    entries[0].Description = QStringLiteral("c");
    entries[1].Description = QStringLiteral("a");
    entries[2].Description = QStringLiteral("b");
    const TRevenueEntries sorted = SortEntries(entries);
    ASSERT_EQ(sorted.size(), 3);
    EXPECT_EQ(sorted.at(0).Description, QStringLiteral("a"));
    EXPECT_EQ(sorted.at(1).Description, QStringLiteral("b"));
    EXPECT_EQ(sorted.at(2).Description, QStringLiteral("c"));
    EXPECT_EQ(entries.at(0).Description, QStringLiteral("c")); // the input stays as it was
}

TEST(RegisterOrder, MatchesAStableSortByThePrecedenceRule)
{
    // Many equal keys, dates missing, numbers missing: the fast sort must give exactly the
    // order of a stable sort by the rule, both from shuffled and from ordered input.
    std::mt19937 random(20250315);
    TRevenueEntries entries;
    // 40 dates, 4 ids and 4 kinds of number (1, 2, 3 or unnumbered) allow at most 640 different
    // keys. With 2000 entries, many must therefore share a key, and stability is really put to the
    // test.
    for (int i = 0; i < 2000; ++i) {
        TRevenueEntry entry;
        const int dayOffset = static_cast<int>(random() % 40);
        entry.SaleDate = dayOffset == 0 ? QDate() : QDate(2025, 1, 1).addDays(dayOffset);
        // Gives -1 to 3, so both forms of "unnumbered", zero and negative, occur. The cast has to
        // come before the subtraction: the generator returns an unsigned value, and 0 - 1 would
        // wrap around in unsigned arithmetic.
        entry.Number = static_cast<qint32>(random() % 5) - 1;
        entry.Id = static_cast<qint32>(random() % 4);
        // The input position, unique to each entry. Comparing the lists of descriptions therefore
        // reveals even a swap of two entries whose keys are equal, which a comparison of dates,
        // numbers and ids would miss.
        entry.Description = QString::number(i);
        entries.append(entry);
    }
    TRevenueEntries expected = entries;
    std::stable_sort(expected.begin(), expected.end(), EntryPrecedes);
    const auto descriptions = [](const TRevenueEntries &AEntries) {
        QStringList list;
        for (const TRevenueEntry &entry : AEntries)
            list.append(entry.Description);
        return list;
    };
    EXPECT_EQ(descriptions(SortEntries(entries)), descriptions(expected));
    EXPECT_EQ(descriptions(SortEntries(expected)), descriptions(expected));
}

TEST(RegisterOrder, SortsDaysTooFarApartForPackedKeys)
{
    // Days further apart than the packed sort keys hold take the plain comparison, with the
    // same order and the same stability.
    const QDate far = QDate::fromJulianDay(qint64(6) * 1000 * 1000 * 1000);
    // If Qt did not accept this day, the date would count as missing and sort first, and the test
    // would no longer reach the case it is meant for.
    ASSERT_TRUE(far.isValid());
    TRevenueEntries entries = {Entry(far, "1", 1, 1),
                               Entry(QDate(2025, 1, 2), "2", 1, 2),
                               Entry(QDate(), "3", 1, 3),
                               Entry(QDate(2025, 1, 1), "4", 0, 4),
                               Entry(QDate(2025, 1, 1), "5", 3, 5),
                               Entry(far, "6", 1, 1)};
    // The missing date comes first, then 1 January with number 3 (id 5) ahead of the unnumbered id
    // 4, then 2 January. The two far entries have identical keys and close the list.
    EXPECT_EQ(Ids(SortEntries(entries)), (QList<qint32>{3, 5, 4, 2, 1, 1}));
    // Both far entries have id 1, so the list of ids cannot show their order. The amount can: 1
    // belongs to the one that came first in the input, 6 to the other.
    EXPECT_EQ(SortEntries(entries).at(4).Amount, entries.at(0).Amount);
}

// A null bound leaves its side open. A null date is inside only where no lower bound rules it out:
// it passes with both sides open and fails as soon as there is a first day.
TEST(DateRanges, IncludeBothBoundsAndTreatNullAsOpen)
{
    const QDate from(2025, 1, 1);
    const QDate to(2025, 1, 31);
    const struct
    {
        QDate date;
        QDate from;
        QDate to;
        bool inside;
    } cases[] = {
        {from, from, to, true},
        {to, from, to, true},
        {from.addDays(-1), from, to, false},
        {to.addDays(1), from, to, false},
        {QDate(1990, 1, 1), QDate(), to, true},
        {QDate(2090, 1, 1), from, QDate(), true},
        {QDate(2090, 1, 1), QDate(), QDate(), true},
        {QDate(), QDate(), QDate(), true},
        {QDate(), from, QDate(), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(InDateRange(c.date, c.from, c.to), c.inside) << c.date.toString().toStdString();
}

TEST(DateRanges, SelectAndSumTheEntriesInside)
{
    const TRevenueEntries entries = {
        Entry(QDate(2025, 2, 1), "100", 3, 3),
        Entry(QDate(2025, 1, 31), "-20.50", 2, 2),
        Entry(QDate(2024, 12, 31), "7", 9, 1),
        Entry(QDate(2025, 1, 1), "1000", 1, 4),
    };
    // The selection comes back in register order and not in input order: id 4 of 1 January
    // precedes id 2 of 31 January, although the input has them the other way round.
    const TRevenueEntries january = EntriesInRange(entries, QDate(2025, 1, 1), QDate(2025, 1, 31));
    EXPECT_EQ(Ids(january), (QList<qint32>{4, 2}));
    // 1000 - 20.50 = 979.50: returns are negative amounts and simply reduce the sum. With both
    // bounds open the other two entries join in: 979.50 + 100 + 7 = 1086.50.
    EXPECT_EQ(RevenueInRange(entries, QDate(2025, 1, 1), QDate(2025, 1, 31)), Money("979.50"));
    EXPECT_EQ(RevenueInRange(entries, QDate(), QDate()), Money("1086.50"));
    EXPECT_EQ(RevenueInRange({}, QDate(), QDate()), TMoney());
    EXPECT_TRUE(EntriesInRange(entries, QDate(2026, 1, 1), QDate()).isEmpty());
}

// The expected totals of one row, as formatted texts, so that a test can list them the way a user
// would read them. They are compared with the output of MoneyText, and a change of that format
// therefore breaks these tests too.
struct TRunningCase
{
    const char *month;
    const char *quarter;
    const char *year;
    const char *limitPeriod;
    const char *limit;
};

void ExpectRunning(const TRevenueRunnings &AActual, const QList<TRunningCase> &AExpected)
{
    // The sizes must agree before rows are read by index. A failure here leaves only this helper
    // and not the calling test, and the macro requires the helper to return void.
    ASSERT_EQ(AActual.size(), AExpected.size());
    for (qsizetype i = 0; i < AActual.size(); ++i) {
        const TRevenueRunning &r = AActual.at(i);
        const TRunningCase &e = AExpected.at(i);
        EXPECT_EQ(MoneyText(r.Month), QString::fromUtf8(e.month)) << "month, row " << i;
        EXPECT_EQ(MoneyText(r.Quarter), QString::fromUtf8(e.quarter)) << "quarter, row " << i;
        EXPECT_EQ(MoneyText(r.Year), QString::fromUtf8(e.year)) << "year, row " << i;
        EXPECT_EQ(MoneyText(r.LimitPeriod), QString::fromUtf8(e.limitPeriod))
            << "limit period, row " << i;
        EXPECT_EQ(MoneyText(r.Limit), QString::fromUtf8(e.limit)) << "limit, row " << i;
    }
}

// December 2025 is counted by month and 2026 by quarter. The March entry shows the difference: its
// month holds 50, but its limit period runs from January and holds 300 + 50 = 350, the same as the
// quarter.
TEST(RunningTotals, RestartAtTheTurnOfTheYearAndOfTheLimitPeriod)
{
    const TRevenueEntries entries = {
        Entry(QDate(2026, 1, 5), "300", 1, 3),
        Entry(QDate(2025, 12, 15), "100", 1, 1),
        Entry(QDate(2025, 12, 20), "200", 2, 2),
        Entry(QDate(2026, 3, 1), "50", 2, 4),
    };
    const TRevenueRunnings running = RunningTotals(entries);
    // Paired with the sorted entries, not with the input order.
    EXPECT_EQ(Ids(SortEntries(entries)), (QList<qint32>{1, 2, 3, 4}));
    ExpectRunning(running, {
                               {"100,00", "100,00", "100,00", "100,00", "3 499,50"},
                               {"300,00", "300,00", "300,00", "300,00", "3 499,50"},
                               {"300,00", "300,00", "300,00", "300,00", "10 813,50"},
                               {"50,00", "350,00", "350,00", "350,00", "10 813,50"},
                           });
    // What is left is the limit less the total of the limit period: 10 813.50 - 350 = 10 463.50.
    EXPECT_EQ(running.at(3).Remaining(), Money("10463.50"));
}

// Periods have to be told apart by year as well as by number. If only month 4 were compared with
// month 4, the last row would carry on from 10,00 and show 11,00 instead of 1,00.
TEST(RunningTotals, FollowMonthsAndQuartersWithoutEntries)
{
    const TRevenueEntries entries = {
        Entry(QDate(2025, 1, 10), "1000", 1), Entry(QDate(2025, 3, 10), "500", 2),
        Entry(QDate(2025, 3, 20), "-200", 3), Entry(QDate(2025, 4, 1), "10", 4),
        Entry(QDate(2026, 4, 1), "1", 1),
    };
    ExpectRunning(
        RunningTotals(entries),
        {
            {"1 000,00", "1 000,00", "1 000,00", "1 000,00", "3 499,50"},
            // No February: March starts a month and a limit period, but not a quarter.
            {"500,00", "1 500,00", "1 500,00", "500,00", "3 499,50"},
            // A return lowers every total of its periods.
            {"300,00", "1 300,00", "1 300,00", "300,00", "3 499,50"},
            {"10,00", "10,00", "1 310,00", "10,00", "3 499,50"},
            // April of the next year: month 4 and quarter 2 again, yet everything restarts.
            {"1,00", "1,00", "1,00", "1,00", "10 813,50"},
        });
    EXPECT_TRUE(RunningTotals({}).isEmpty());
}

// The dates lie on both sides of a change, since in 2023 and 2024 the wage rose in July as well as
// in January and the year alone does not determine it. Days before 2018 and a null date give zero,
// and 2031 still gets the last known wage, 4950.
TEST(RevenueLimit, FindsTheMinimumWageOfTheDay)
{
    const struct
    {
        QDate date;
        const char *wage;
    } cases[] = {
        {QDate(2017, 12, 31), "0"},   {QDate(2018, 1, 1), "2100"},   {QDate(2022, 12, 31), "3010"},
        {QDate(2023, 6, 30), "3490"}, {QDate(2023, 7, 1), "3600"},   {QDate(2024, 6, 30), "4242"},
        {QDate(2024, 7, 1), "4300"},  {QDate(2024, 12, 31), "4300"}, {QDate(2025, 1, 1), "4666"},
        {QDate(2026, 1, 1), "4806"},  {QDate(2031, 5, 5), "4950"},   {QDate(), "0"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MinimumWageAt(c.date), Money(c.wage)) << c.date.toString().toStdString();
}

// The limit is the percentage of the wage on that day: 75% of 4242 is 3181.50, and 225% of 4806 is
// 10 813.50. The quarterly share is three monthly shares of 75%. The two February rows check that
// the end of the month follows leap years.
TEST(RevenueLimit, GivesTheRuleOfThePeriodContainingTheDay)
{
    const struct
    {
        QDate date;
        TRevenueLimitPeriod kind;
        QDate start;
        QDate end;
        const char *percent;
        const char *wage;
        const char *limit;
    } cases[] = {
        {QDate(2017, 12, 31), rlpMonth, QDate(2017, 12, 1), QDate(2017, 12, 31), "50", "0", "0"},
        {QDate(2018, 5, 15), rlpMonth, QDate(2018, 5, 1), QDate(2018, 5, 31), "50", "2100", "1050"},
        {QDate(2019, 2, 28), rlpMonth, QDate(2019, 2, 1), QDate(2019, 2, 28), "50", "2250", "1125"},
        {QDate(2020, 2, 29), rlpMonth, QDate(2020, 2, 1), QDate(2020, 2, 29), "50", "2600", "1300"},
        {QDate(2021, 4, 1), rlpMonth, QDate(2021, 4, 1), QDate(2021, 4, 30), "50", "2800", "1400"},
        {QDate(2022, 12, 31), rlpMonth, QDate(2022, 12, 1), QDate(2022, 12, 31), "50", "3010",
         "1505"},
        // The rise to three quarters of the wage took effect in July 2023, not in January.
        {QDate(2023, 1, 1), rlpMonth, QDate(2023, 1, 1), QDate(2023, 1, 31), "50", "3490", "1745"},
        {QDate(2023, 6, 30), rlpMonth, QDate(2023, 6, 1), QDate(2023, 6, 30), "50", "3490", "1745"},
        {QDate(2023, 7, 1), rlpMonth, QDate(2023, 7, 1), QDate(2023, 7, 31), "75", "3600", "2700"},
        {QDate(2024, 6, 30), rlpMonth, QDate(2024, 6, 1), QDate(2024, 6, 30), "75", "4242",
         "3181.50"},
        {QDate(2024, 7, 1), rlpMonth, QDate(2024, 7, 1), QDate(2024, 7, 31), "75", "4300", "3225"},
        {QDate(2025, 12, 31), rlpMonth, QDate(2025, 12, 1), QDate(2025, 12, 31), "75", "4666",
         "3499.50"},
        {QDate(2026, 1, 1), rlpQuarter, QDate(2026, 1, 1), QDate(2026, 3, 31), "225", "4806",
         "10813.50"},
        {QDate(2026, 5, 20), rlpQuarter, QDate(2026, 4, 1), QDate(2026, 6, 30), "225", "4806",
         "10813.50"},
        {QDate(2027, 11, 11), rlpQuarter, QDate(2027, 10, 1), QDate(2027, 12, 31), "225", "4950",
         "11137.50"},
    };
    for (const auto &c : cases) {
        const TRevenueLimitRule rule = LimitRuleAt(c.date);
        const std::string label = c.date.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(rule.PeriodKind, c.kind) << label;
        EXPECT_EQ(rule.PeriodStart, c.start) << label;
        EXPECT_EQ(rule.PeriodEnd, c.end) << label;
        EXPECT_EQ(rule.Percent, Money(c.percent)) << label;
        EXPECT_EQ(rule.MinimumWage, Money(c.wage)) << label;
        EXPECT_EQ(rule.Limit, Money(c.limit)) << label;
        // Both end days belong to the period and the days next to them do not, so neighbouring
        // periods neither overlap nor leave a gap.
        EXPECT_TRUE(rule.Contains(c.date)) << label;
        EXPECT_FALSE(rule.Contains(c.start.addDays(-1))) << label;
        EXPECT_FALSE(rule.Contains(c.end.addDays(1))) << label;
    }
    // A default rule has no period, so it must not claim any day.
    EXPECT_FALSE(TRevenueLimitRule().Contains(QDate(2025, 1, 1)));
}

TEST(RevenueLimit, SplitsAYearIntoItsLimitPeriods)
{
    const TRevenueLimitRules months = LimitRulesOfYear(2025);
    ASSERT_EQ(months.size(), 12);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(months.at(i).PeriodKind, rlpMonth);
        EXPECT_EQ(months.at(i).PeriodStart, QDate(2025, i + 1, 1));
    }
    EXPECT_EQ(months.last().PeriodEnd, QDate(2025, 12, 31));

    const TRevenueLimitRules quarters = LimitRulesOfYear(2026);
    ASSERT_EQ(quarters.size(), 4);
    const QDate ends[] = {QDate(2026, 3, 31), QDate(2026, 6, 30), QDate(2026, 9, 30),
                          QDate(2026, 12, 31)};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(quarters.at(i).PeriodKind, rlpQuarter);
        // The quarters start in months 1, 4, 7 and 10, which is 3 * i + 1 for i from 0 to 3.
        EXPECT_EQ(quarters.at(i).PeriodStart, QDate(2026, 3 * i + 1, 1));
        EXPECT_EQ(quarters.at(i).PeriodEnd, ends[i]);
    }

    const TRevenueLimitRules year2023 = LimitRulesOfYear(2023);
    ASSERT_EQ(year2023.size(), 12);
    // Index 5 is June and index 6 is July. The limit jumps from 50% of 3490 = 1745 to 75% of 3600
    // = 2700, so each month must look up its own wage and share instead of taking those of
    // January.
    EXPECT_EQ(year2023.at(5).Limit, Money("1745"));
    EXPECT_EQ(year2023.at(6).Limit, Money("2700"));
}

// The statutory limits period by period, as the law set them: a wage or a share taken from
// the wrong month shows here as one wrong figure.
TEST(RevenueLimit, GivesTheStatutoryLimitOfEveryPeriod)
{
    // Two figures are enough to describe twelve months, because in the years listed here the limit
    // changes in July if it changes within the year at all.
    const auto months = [](const char *AFirstHalf, const char *ASecondHalf) {
        QStringList limits;
        for (int month = 1; month <= 12; ++month)
            limits.append(QString::fromUtf8(month <= 6 ? AFirstHalf : ASecondHalf));
        return limits;
    };
    const auto quarters = [](const char *ALimit) {
        return QStringList(4, QString::fromUtf8(ALimit));
    };
    const struct
    {
        int year;
        QStringList limits;
        const char *basis[2]; // of the first and the last period
    } cases[] = {
        {2017,
         months("0,00", "0,00"),
         {"50% minimalnego wynagrodzenia (0,00 zł)", "50% minimalnego wynagrodzenia (0,00 zł)"}},
        {2018,
         months("1 050,00", "1 050,00"),
         {"50% minimalnego wynagrodzenia (2 100,00 zł)",
          "50% minimalnego wynagrodzenia (2 100,00 zł)"}},
        {2019,
         months("1 125,00", "1 125,00"),
         {"50% minimalnego wynagrodzenia (2 250,00 zł)",
          "50% minimalnego wynagrodzenia (2 250,00 zł)"}},
        {2020,
         months("1 300,00", "1 300,00"),
         {"50% minimalnego wynagrodzenia (2 600,00 zł)",
          "50% minimalnego wynagrodzenia (2 600,00 zł)"}},
        {2021,
         months("1 400,00", "1 400,00"),
         {"50% minimalnego wynagrodzenia (2 800,00 zł)",
          "50% minimalnego wynagrodzenia (2 800,00 zł)"}},
        {2022,
         months("1 505,00", "1 505,00"),
         {"50% minimalnego wynagrodzenia (3 010,00 zł)",
          "50% minimalnego wynagrodzenia (3 010,00 zł)"}},
        // Half of the wage until June 2023, three quarters from July.
        {2023,
         months("1 745,00", "2 700,00"),
         {"50% minimalnego wynagrodzenia (3 490,00 zł)",
          "75% minimalnego wynagrodzenia (3 600,00 zł)"}},
        {2024,
         months("3 181,50", "3 225,00"),
         {"75% minimalnego wynagrodzenia (4 242,00 zł)",
          "75% minimalnego wynagrodzenia (4 300,00 zł)"}},
        {2025,
         months("3 499,50", "3 499,50"),
         {"75% minimalnego wynagrodzenia (4 666,00 zł)",
          "75% minimalnego wynagrodzenia (4 666,00 zł)"}},
        {2026,
         quarters("10 813,50"),
         {"225% minimalnego wynagrodzenia (4 806,00 zł)",
          "225% minimalnego wynagrodzenia (4 806,00 zł)"}},
        {2027,
         quarters("11 137,50"),
         {"225% minimalnego wynagrodzenia (4 950,00 zł)",
          "225% minimalnego wynagrodzenia (4 950,00 zł)"}},
    };
    for (const auto &c : cases) {
        const TRevenueLimitRules rules = LimitRulesOfYear(c.year);
        QStringList limits;
        for (const TRevenueLimitRule &rule : rules)
            limits.append(MoneyText(rule.Limit));
        // Comparing whole lists also checks the number of periods: twelve up to 2025, four from
        // 2026.
        EXPECT_EQ(limits, c.limits) << c.year;
        // first() and last() below may not be called on an empty list, so the test stops here if
        // the year gave no periods.
        ASSERT_FALSE(rules.isEmpty());
        EXPECT_EQ(rules.first().BasisText(), QString::fromUtf8(c.basis[0])) << c.year;
        EXPECT_EQ(rules.last().BasisText(), QString::fromUtf8(c.basis[1])) << c.year;
    }
}

TEST(RevenueLimit, NamesPeriodsAndTheirBasis)
{
    EXPECT_EQ(LimitRuleAt(QDate(2025, 1, 20)).PeriodName(), QStringLiteral("styczeń 2025"));
    EXPECT_EQ(LimitRuleAt(QDate(2025, 10, 1)).PeriodName(), QStringLiteral("październik 2025"));
    EXPECT_EQ(LimitRuleAt(QDate(2026, 2, 1)).PeriodName(), QStringLiteral("I kwartał 2026"));
    EXPECT_EQ(LimitRuleAt(QDate(2026, 12, 31)).PeriodName(), QStringLiteral("IV kwartał 2026"));
    // Without a period there is nothing to name, and the result is an empty text rather than an
    // invented month.
    EXPECT_EQ(TRevenueLimitRule().PeriodName(), QString());
    EXPECT_EQ(LimitRuleAt(QDate(2026, 1, 1)).BasisText(),
              QStringLiteral("225% minimalnego wynagrodzenia (4 806,00 zł)"));
    EXPECT_EQ(LimitRuleAt(QDate(2025, 1, 1)).BasisText(),
              QStringLiteral("75% minimalnego wynagrodzenia (4 666,00 zł)"));
    EXPECT_EQ(LimitRuleAt(QDate(2023, 3, 1)).BasisText(),
              QStringLiteral("50% minimalnego wynagrodzenia (3 490,00 zł)"));
    TRevenueLimitRule fractional = LimitRuleAt(QDate(2025, 1, 1));
    // Only the percentage is changed, and the text follows it, so it is built from the fields of
    // the rule at the time of the call. The fraction appears with a decimal comma, while whole
    // percentages are shown without decimals.
    fractional.Percent = Money("37.5");
    EXPECT_EQ(fractional.BasisText(),
              QStringLiteral("37,5% minimalnego wynagrodzenia (4 666,00 zł)"));

    const QStringList names = {
        QStringLiteral("styczeń"),     QStringLiteral("luty"),     QStringLiteral("marzec"),
        QStringLiteral("kwiecień"),    QStringLiteral("maj"),      QStringLiteral("czerwiec"),
        QStringLiteral("lipiec"),      QStringLiteral("sierpień"), QStringLiteral("wrzesień"),
        QStringLiteral("październik"), QStringLiteral("listopad"), QStringLiteral("grudzień")};
    // Months count from 1 and the list from 0, hence the shift by one. Numbers outside 1 to 12
    // give an empty text, as the two checks after the loop show.
    for (int month = 1; month <= 12; ++month)
        EXPECT_EQ(MonthName(month), names.at(month - 1));
    EXPECT_EQ(MonthName(0), QString());
    EXPECT_EQ(MonthName(13), QString());
    EXPECT_EQ(QuarterOf(QDate(2025, 3, 31)), 1);
    EXPECT_EQ(QuarterOf(QDate(2025, 4, 1)), 2);
    EXPECT_EQ(QuarterOf(QDate(2025, 12, 1)), 4);
}

// The limit counts as passed only when the running total is above it: 3499.50 is still within,
// 3499.51 is not. The day is recorded once and kept. With 2000, 2000 and -1000 the total reaches
// 4000 on 10 May, and that day stands although the month ends at 3000.
TEST(PeriodSummary, RecordsTheDayTheLimitWasFirstPassed)
{
    const TRevenueLimitRule may = LimitRuleAt(QDate(2025, 5, 1));
    const struct
    {
        const char *label;
        TRevenueEntries entries;
        const char *revenue;
        QDate exceededOn;
    } cases[] = {
        {"exactly the limit",
         {Entry(QDate(2025, 5, 2), "3000"), Entry(QDate(2025, 5, 3), "499.50")},
         "3499.50",
         QDate()},
        {"one grosz above",
         {Entry(QDate(2025, 5, 2), "3000"), Entry(QDate(2025, 5, 3), "499.51")},
         "3499.51",
         QDate(2025, 5, 3)},
        {"a later return does not undo the passing",
         {Entry(QDate(2025, 5, 3), "2000"), Entry(QDate(2025, 5, 10), "2000"),
          Entry(QDate(2025, 5, 12), "-1000")},
         "3000",
         QDate(2025, 5, 10)},
        {"other months do not count",
         {Entry(QDate(2025, 4, 30), "9000"), Entry(QDate(2025, 6, 1), "9000")},
         "0",
         QDate()},
        {"no entries", {}, "0", QDate()},
    };
    for (const auto &c : cases) {
        const TRevenuePeriodSummary summary = PeriodSummary(c.entries, may);
        EXPECT_EQ(summary.Revenue, Money(c.revenue)) << c.label;
        EXPECT_EQ(summary.ExceededOn, c.exceededOn) << c.label;
        // The yes-or-no answer has to agree with the recorded day: passed exactly when there is a
        // valid date.
        EXPECT_EQ(summary.Exceeded(), c.exceededOn.isValid()) << c.label;
    }

    // A limit of zero, before there was a minimum wage, is never passed.
    const TRevenuePeriodSummary noLimit =
        PeriodSummary({Entry(QDate(2017, 5, 1), "5000")}, LimitRuleAt(QDate(2017, 5, 1)));
    EXPECT_FALSE(noLimit.Exceeded());
    // With a limit of zero there is nothing to divide by, so the used share is defined as 0 even
    // though the revenue is 5000.
    EXPECT_EQ(noLimit.WholeUsedPercent(), 0);
    EXPECT_EQ(noLimit.UsedPercentTenths(), 0);
    EXPECT_FALSE(noLimit.ReachesWarningShare());
}

// The two shares round differently. The whole percentage is rounded down, the tenths to the
// nearest. 2799.59 of 3499.50 is 79.9997%, which gives 79 whole but 800 tenths. The warning
// follows neither rounded figure and begins at exactly 80%, that is at 2799.60.
TEST(PeriodSummary, ComputesTheUsedShareOnTheMoneyIntegers)
{
    const TRevenueLimitRule month = LimitRuleAt(QDate(2025, 1, 1)); // 3 499,50 zł
    const struct
    {
        const char *revenue;
        qint64 whole;
        qint64 tenths;
        bool warning;
    } cases[] = {
        // 58 % of the limit exactly: a floating-point share gives 57,999… and so 57.
        {"2029.71", 58, 580, false},
        {"2799.59", 79, 800, false}, // 79.9997 %: no warning, though
                                     // it shows as 80,0
        {"2799.60", 80, 800, true},  // exactly 80 %
        {"3485.50", 99, 996, true},  // 99.6 % shows as 99
        {"3499.50", 100, 1000, true},
        {"7000", 200, 2000, true},
        {"0", 0, 0, false},
        {"-100", -3, -29, false}, // -2.857 %: rounded down, and away from zero
    };
    for (const auto &c : cases) {
        // Filled in by hand, without entries: the share depends only on the rule and the revenue,
        // which allows any amount to be tried, even a negative one.
        TRevenuePeriodSummary summary;
        summary.Rule = month;
        summary.Revenue = Money(c.revenue);
        EXPECT_EQ(summary.WholeUsedPercent(), c.whole) << c.revenue;
        EXPECT_EQ(summary.UsedPercentTenths(), c.tenths) << c.revenue;
        EXPECT_DOUBLE_EQ(summary.UsedPercent(), c.tenths / 10.0) << c.revenue;
        EXPECT_EQ(summary.ReachesWarningShare(), c.warning) << c.revenue;
    }

    // Products far beyond int64 still give the right share.
    TRevenuePeriodSummary huge;
    huge.Rule = month;
    huge.Revenue = TMoney::Max();
    // Multiplying the largest amount by 100 before dividing needs more than 64 bits, so the
    // calculation must use a wider intermediate value. The results for the largest and the lowest
    // amount differ by one in size because both are rounded down and not towards zero.
    EXPECT_EQ(huge.WholeUsedPercent(), 26356256713401);
    EXPECT_TRUE(huge.ReachesWarningShare());
    huge.Revenue = TMoney::Min();
    EXPECT_EQ(huge.WholeUsedPercent(), -26356256713402);
    EXPECT_FALSE(huge.ReachesWarningShare());
}

// In register order May runs 1600, 600, 1600, 4600, and only the last total is above 3499.50. The
// large entry of May 2024 checks that the same month of another year stays out.
TEST(PeriodSummary, SummariesOfAYearSortTheEntriesFirst)
{
    // In input order the limit would seem passed on 3 May; in register order the return of
    // 2 May comes before it and the limit is passed only on 20 May.
    const TRevenueEntries entries = {
        Entry(QDate(2025, 5, 20), "3000", 4), Entry(QDate(2025, 5, 3), "1000", 3),
        Entry(QDate(2025, 5, 2), "-1000", 2), Entry(QDate(2025, 5, 1), "1600", 1),
        Entry(QDate(2024, 5, 1), "99999", 1), Entry(QDate(2025, 12, 31), "10", 5),
    };
    const TRevenuePeriodSummaries summaries = PeriodSummaries(entries, 2025);
    ASSERT_EQ(summaries.size(), 12);
    EXPECT_EQ(summaries.at(4).Revenue, Money("4600"));
    EXPECT_EQ(summaries.at(4).ExceededOn, QDate(2025, 5, 20));
    EXPECT_EQ(summaries.at(0).Revenue, TMoney());
    EXPECT_FALSE(summaries.at(0).Exceeded());
    EXPECT_EQ(summaries.at(11).Revenue, Money("10"));
    EXPECT_EQ(summaries.at(11).Rule.PeriodName(), QStringLiteral("grudzień 2025"));
    // The summary for a day sorts the entries itself, just as the summaries of a year do, so its
    // caller may pass them in any order.
    EXPECT_EQ(LimitSummaryAt(entries, QDate(2025, 5, 31)).ExceededOn, QDate(2025, 5, 20));
    // This function adds up the entries as they come and does not sort them. Given 3000 and then
    // 1000 it reports 3 May, the day of the second one. A caller that needs the right day has to
    // pass sorted entries.
    EXPECT_EQ(PeriodSummary(entries, LimitRuleAt(QDate(2025, 5, 1))).ExceededOn, QDate(2025, 5, 3));

    // A year without entries still gives one summary for each of its periods, so a table of
    // periods can be shown before the first sale.
    const TRevenuePeriodSummaries quarters = PeriodSummaries({}, 2026);
    ASSERT_EQ(quarters.size(), 4);
    EXPECT_EQ(quarters.at(3).Rule.PeriodName(), QStringLiteral("IV kwartał 2026"));
}

// Two texts are tested for the same day. The limit text describes the period containing the day.
// The warning can also come from the period before: a passing on 28 March still warns on 4 April,
// seven days later, and no longer on 5 April, while the limit text already speaks of April.
TEST(LimitTexts, DescribeThePeriodAndWarnInTime)
{
    const struct
    {
        const char *label;
        TRevenueEntries entries;
        QDate day;
        const char *warning;
        bool exceeded;
        const char *limitText;
    } cases[] = {
        {"far below",
         {Entry(QDate(2025, 1, 10), "2000")},
         QDate(2025, 1, 31),
         "",
         false,
         "styczeń 2025: przychód 2 000,00 zł z 3 499,50 zł limitu (57%)"},
        {"just below the warning",
         {Entry(QDate(2025, 1, 10), "2799.59")},
         QDate(2025, 1, 2),
         "",
         false,
         "styczeń 2025: przychód 2 799,59 zł z 3 499,50 zł limitu (79%)"},
        {"the whole period counts, also after the day",
         {Entry(QDate(2025, 1, 10), "1000"), Entry(QDate(2025, 1, 30), "1799.60")},
         QDate(2025, 1, 2),
         "Zbliżasz się do limitu przychodu - styczeń 2025: przychód 2 799,60 zł z 3 499,50 zł limitu (80%); do limitu zostało 699,90 zł.",
         false,
         "styczeń 2025: przychód 2 799,60 zł z 3 499,50 zł limitu (80%)"},
        {"passed",
         {Entry(QDate(2026, 2, 10), "8000"), Entry(QDate(2026, 3, 2), "3000")},
         QDate(2026, 1, 1),
         "Przekroczono limit przychodu: I kwartał 2026: przychód 11 000,00 zł z 10 813,50 zł limitu (101%). Od 2026.03.02 działalność nie jest już działalnością nierejestrowaną - w ciągu 7 dni trzeba złożyć wniosek o wpis do CEIDG.",
         true,
         "I kwartał 2026: przychód 11 000,00 zł z 10 813,50 zł limitu (101%)"},
        {"passed, then lowered by a return",
         {Entry(QDate(2025, 3, 1), "4000"), Entry(QDate(2025, 3, 2), "-3000")},
         QDate(2025, 3, 31),
         "Przekroczono limit przychodu: marzec 2025: przychód 1 000,00 zł z 3 499,50 zł limitu (28%). Od 2025.03.01 działalność nie jest już działalnością nierejestrowaną - w ciągu 7 dni trzeba złożyć wniosek o wpis do CEIDG.",
         true,
         "marzec 2025: przychód 1 000,00 zł z 3 499,50 zł limitu (28%)"},
        {"passed late in a month: the seven days run on into the next",
         {Entry(QDate(2025, 3, 28), "4000")},
         QDate(2025, 4, 4),
         "Przekroczono limit przychodu: marzec 2025: przychód 4 000,00 zł z 3 499,50 zł limitu (114%). Od 2025.03.28 działalność nie jest już działalnością nierejestrowaną - w ciągu 7 dni trzeba złożyć wniosek o wpis do CEIDG.",
         true,
         "kwiecień 2025: przychód 0,00 zł z 3 499,50 zł limitu (0%)"},
        {"the seven days are over",
         {Entry(QDate(2025, 3, 28), "4000")},
         QDate(2025, 4, 5),
         "",
         false,
         "kwiecień 2025: przychód 0,00 zł z 3 499,50 zł limitu (0%)"},
        {"passed in the last month before the quarters",
         {Entry(QDate(2025, 12, 30), "3600")},
         QDate(2026, 1, 2),
         "Przekroczono limit przychodu: grudzień 2025: przychód 3 600,00 zł z 3 499,50 zł limitu (102%). Od 2025.12.30 działalność nie jest już działalnością nierejestrowaną - w ciągu 7 dni trzeba złożyć wniosek o wpis do CEIDG.",
         true,
         "I kwartał 2026: przychód 0,00 zł z 10 813,50 zł limitu (0%)"},
        {"no limit before the first minimum wage",
         {Entry(QDate(2017, 3, 1), "4000")},
         QDate(2017, 3, 1),
         "",
         false,
         "marzec 2017: przychód 4 000,00 zł z 0,00 zł limitu (0%)"},
        {"no entries",
         {},
         QDate(2025, 2, 1),
         "",
         false,
         "luty 2025: przychód 0,00 zł z 3 499,50 zł limitu (0%)"},
    };
    for (const auto &c : cases) {
        // Starts as the opposite of the expected value, so the check below succeeds only if the
        // function really writes its output argument, also when there is no warning to give.
        bool exceeded = !c.exceeded;
        // The flag separates the two kinds of warning: it is true when the limit was passed and
        // stays false when revenue is merely close to it. A non-empty text alone does not tell the
        // caller which one applies.
        EXPECT_EQ(LimitWarning(c.entries, c.day, exceeded), QString::fromUtf8(c.warning))
            << c.label;
        EXPECT_EQ(exceeded, c.exceeded) << c.label;
        EXPECT_EQ(LimitText(LimitSummaryAt(c.entries, c.day)), QString::fromUtf8(c.limitText))
            << c.label;
    }
}

// The registered functions live in a global list that outlasts a single test. It is emptied before
// each test, in case something else has filled it, and again afterwards, so that nothing leaks
// into the tests that follow.
class RegisterRights : public ::testing::Test
{
protected:
    void SetUp() override { ClearAppFunctionsForTests(); }
    void TearDown() override { ClearAppFunctionsForTests(); }
};

TEST_F(RegisterRights, RegisterTheRegisterWithoutSendingAndReceiving)
{
    // The two calls differ only in their group. The second must replace the first, so one entry
    // remains and it carries the group "Program"; the code and the caption are fixed by the
    // register itself.
    RegisterRevenueFunction(QStringLiteral(" Kolvarina przychodów "));
    RegisterRevenueFunction(QStringLiteral("Program"));
    const TAppFunctions functions = AppFunctions();
    ASSERT_EQ(functions.size(), 1) << "registering again replaces the entry";
    EXPECT_EQ(functions.first().Code, QStringLiteral("REVENUE_REGISTER"));
    EXPECT_EQ(functions.first().Caption,
              QStringLiteral("Kolvarina sprzedaży (działalność nierejestrowana)"));
    EXPECT_EQ(functions.first().Group, QStringLiteral("Program"));
    EXPECT_TRUE(functions.first().Available
                == (TUserPermissions{upView, upAdd, upEdit, upDelete, upPrint}));
}

// Editing needs two things at once: the consent passed in by the caller and the user's own right.
// Withholding the consent stops even an administrator, and giving it adds nothing for a user
// without the edit permission. A permission received through a role counts like a personal one.
TEST_F(RegisterRights, EditingNeedsTheCallersConsentAndTheEditPermission)
{
    RegisterRevenueFunction(QStringLiteral("Program"));
    TUser admin;
    ClearUser(admin);
    admin.IsAdmin = true;
    TUser editor;
    ClearUser(editor);
    // The code is in lower case here but registered in upper case. This user is still expected to
    // be able to edit, so codes are matched regardless of case.
    editor.Permissions = {{QStringLiteral("revenue_register"), {upEdit}}};
    TUser viewer;
    ClearUser(viewer);
    viewer.Permissions = {{QStringLiteral("REVENUE_REGISTER"), {upView, upAdd, upDelete}}};
    TUser byRole;
    ClearUser(byRole);
    byRole.RolePermissions = {{QStringLiteral("REVENUE_REGISTER"), {upView, upEdit}}};
    // Copied after the permission was set, so this user differs from the editor only in being
    // inactive, and the refusal can have no other cause.
    TUser inactive = editor;
    inactive.IsActive = false;
    TUser otherFunction;
    ClearUser(otherFunction);
    otherFunction.Permissions = {{QStringLiteral("UZYTKOWNICY"), {upView, upEdit}}};

    const struct
    {
        const char *Who;
        TUser User;
        bool Allowed;
        bool CanEdit;
    } cases[] = {
        {"administrator", admin, true, true},
        {"administrator, editing not allowed", admin, false, false},
        {"own edit permission", editor, true, true},
        {"own edit permission, editing not allowed", editor, false, false},
        {"every permission but editing", viewer, true, false},
        {"edit permission of a role", byRole, true, true},
        {"inactive", inactive, true, false},
        {"edit permission of another function", otherFunction, true, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CanEditRegister(c.User, c.Allowed), c.CanEdit) << c.Who;
}

// Each command follows its own permission, and no permission implies another: a clerk who may add
// may not change, and a keeper who may change and delete may not add.
TEST_F(RegisterRights, EachCommandNeedsItsOwnPermission)
{
    RegisterRevenueFunction(QStringLiteral("Program"));
    TUser admin;
    ClearUser(admin);
    admin.IsAdmin = true;
    TUser clerk;
    ClearUser(clerk);
    clerk.Permissions = {{QStringLiteral("REVENUE_REGISTER"), {upView, upAdd}}};
    TUser printer;
    ClearUser(printer);
    printer.RolePermissions = {{QStringLiteral("REVENUE_REGISTER"), {upView, upPrint}}};
    TUser keeper;
    ClearUser(keeper);
    keeper.Permissions = {{QStringLiteral("REVENUE_REGISTER"), {upEdit, upDelete}}};
    // Made from the administrator, to show that being inactive outweighs even administrator
    // rights: the expected result has every right switched off.
    TUser inactive = admin;
    inactive.IsActive = false;

    using R = TRevenueRegisterRights;
    // The four flags stand for adding, changing, deleting and printing, in that order, as the
    // cases with single permissions show. Withholding the consent switches off the first three and
    // leaves printing, which does not alter the register.
    const struct
    {
        const char *Who;
        TUser User;
        bool Allowed;
        R Rights;
    } cases[] = {
        {"administrator", admin, true, R{true, true, true, true}},
        {"administrator, editing not allowed", admin, false, R{false, false, false, true}},
        {"adding only", clerk, true, R{true, false, false, false}},
        {"printing by a role", printer, true, R{false, false, false, true}},
        {"changing and deleting", keeper, true, R{false, true, true, false}},
        {"inactive", inactive, true, R{}},
    };
    for (const auto &c : cases)
        EXPECT_TRUE(RevenueRegisterRights(c.User, c.Allowed) == c.Rights) << c.Who;
}

} // namespace
