/*
 * Tests the printed sales register and the yearly revenue summary by comparing the documents'
 * whole text, or chosen cells, with literal Polish output. Tests build entries with a small
 * helper, pass them with a company to a builder, and inspect the returned document, so no printer
 * is involved. The fixture supplies one fully filled company, and its expected heading repeats
 * that company's data, so the two must change together. Expected sums depend on which entries fall
 * in the printed range, the month, the quarter or the limit period, and these differ on purpose
 * within a single test.
 */
#include "QtPrinters.h"

#include <register/uRevenueRegister.h>

#include <gtest/gtest.h>

namespace {

// Builds one entry from literals. The amount is parsed and its value taken without a check, so it
// must be text that TMoney::Parse accepts, such as "1000" or "250.50" with a dot. The texts go
// through fromUtf8 because the tests pass Polish letters.
TRevenueEntry Entry(const QDate &ADate, const char *AAmount, qint32 ANumber,
                    const char *ADescription = "", const char *ADocument = "")
{
    TRevenueEntry entry;
    entry.SaleDate = ADate;
    entry.Amount = TMoney::Parse(QString::fromUtf8(AAmount)).value();
    entry.Number = ANumber;
    // The id simply copies the number, so ids are not unique where a test reuses a number: the
    // yearly test has number 1 in both 2026 and 2027.
    entry.Id = ANumber;
    entry.Description = QString::fromUtf8(ADescription);
    entry.Document = QString::fromUtf8(ADocument);
    return entry;
}

class RegisterPrintout : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The tests change only the entries and dates, so differences in output come from those
        // and not from the company.
        FCompany = NewCompany(ckRevenueRecords);
        FCompany.ShortName = QStringLiteral("Sklepik");
        FCompany.Name = QStringLiteral("Sklepik Anna Nowak");
        FCompany.FirstName = QStringLiteral("Anna");
        FCompany.LastName = QStringLiteral("Nowak");
        FCompany.AddressLine1 = QStringLiteral("ul. Polna 1");
        FCompany.AddressLine2 = QStringLiteral("00-001 Warszawa");
        FCompany.Email = QStringLiteral("anna@example.pl");
    }

    // Shared check for a built document: Validate() must return an empty text, and the column
    // widths of each section must add up to 100. The section title is printed on failure to show
    // which table is off.
    static void ExpectPrintable(const TPrintDocument &ADocument)
    {
        EXPECT_EQ(ADocument.Validate(), QString());
        for (const TPrintSection &section : ADocument.Sections)
            EXPECT_DOUBLE_EQ(ColumnsWidth(section.Columns), 100.0) << section.Title.toStdString();
    }

    TCompany FCompany;
    // Text expected between the subtitle and the first row: the section title, the operator line
    // and the column headings. It is a literal rather than built from FCompany, so a fault in
    // composing the operator line still shows up.
    const QString FHeader = QStringLiteral(
        "Działalność nierejestrowana\r\nProwadzący: Sklepik Anna Nowak, Anna Nowak, ul. Polna 1, 00-001 Warszawa, e-mail: anna@example.pl\r\nLp. | Data sprzedaży | Kwota sprzedaży | Narastająco w miesiącu | Narastająco w kwartale | Opis / dowód sprzedaży\r\n");
};

TEST_F(RegisterPrintout, RangeWithoutEntriesSaysSo)
{
    // The only entry lies before the printed April range. It must add nothing to the total, the
    // entry count or the limit line, which then says there are no entries instead of listing a
    // period with zero.
    const TRevenueEntries entries = {Entry(QDate(2025, 3, 5), "1000", 1)};
    const TPrintDocument document =
        BuildRegisterPrintout(FCompany, QDate(2025, 4, 1), QDate(2025, 4, 30), entries);
    ExpectPrintable(document);
    EXPECT_TRUE(document.Landscape);
    EXPECT_EQ(
        document.Text(),
        QStringLiteral(
            "Uproszczona kolvarina sprzedaży\r\nSklepik, okres 2025.04.01 - 2025.04.30\r\n")
            + FHeader
            + QStringLiteral(
                " |  | 0,00 |  |  | Razem w okresie (wpisy: 0)\r\nLimit przychodu działalności nierejestrowanej: brak wpisów w okresie.\r\n"));
}

TEST_F(RegisterPrintout, RunningTotalsCountEntriesBeforeTheRange)
{
    // The list is deliberately out of date order. The limit of 3 499,50 must be passed by date:
    // 1000 + 500 + 250,50 = 1 750,50 up to 18 March, then 2000 more on the 25th. Summed in list
    // order, March would reach 2000 + 1000 + 500 = 3 500,00 and wrongly report 12 March.
    const TRevenueEntries entries = {
        Entry(QDate(2025, 3, 25), "2000", 5),
        Entry(QDate(2025, 2, 14), "300", 1),
        Entry(QDate(2025, 3, 5), "1000", 2, "Towar"),
        Entry(QDate(2025, 3, 12), "500", 3, "", "FV 1/2025"),
        Entry(QDate(2025, 3, 18), "250.50", 4, "Usługa", " FV 2/2025 "),
    };
    const TPrintDocument document =
        BuildRegisterPrintout(FCompany, QDate(2025, 3, 10), QDate(2025, 3, 20), entries);
    ExpectPrintable(document);
    // The month and quarter columns include 14 February and 5 March; the month row and the
    // total only what is printed; the limit line the whole of March, passed on 25 March.
    EXPECT_EQ(
        document.Text(),
        QStringLiteral(
            "Uproszczona kolvarina sprzedaży\r\nSklepik, okres 2025.03.10 - 2025.03.20\r\n")
            + FHeader
            + QStringLiteral(
                "3 | 2025.03.12 | 500,00 | 1 500,00 | 1 800,00 | FV 1/2025\r\n"
                "4 | 2025.03.18 | 250,50 | 1 750,50 | 2 050,50 | Usługa - FV 2/2025\r\n"
                " |  | 750,50 |  |  | Razem marzec 2025\r\n"
                " |  | 750,50 |  |  | Razem w okresie (wpisy: 2)\r\n"
                "Limit przychodu działalności nierejestrowanej:\r\n"
                "- marzec 2025: przychód 3 750,50 zł z 3 499,50 zł limitu (107%) - limit 3 499,50 zł (75% minimalnego wynagrodzenia (4 666,00 zł)), przekroczony 2025.03.25\r\n"));
    // Two entries plus the month's closing row; the total for the whole period is not part of
    // Rows. ASSERT stops the test here on a wrong size, before the indexed access below.
    ASSERT_EQ(document.Sections.at(0).Rows.size(), 3);
    EXPECT_FALSE(document.Sections.at(0).Rows.at(0).Bold);
    EXPECT_TRUE(document.Sections.at(0).Rows.at(2).Bold);
}

TEST_F(RegisterPrintout, ClosesEveryMonthAndListsEachLimitPeriodOnce)
{
    // The dates cross a year end and a change of limit period. The quarter column restarts in
    // January (800, then 900 in February), and both 2026 months share one quarterly limit line of
    // 900,00, while December 2025 has a monthly one.
    const TRevenueEntries entries = {
        Entry(QDate(2025, 12, 30), "1200", 7, "Sprzedaż"),
        Entry(QDate(2026, 1, 2), "800", 1),
        Entry(QDate(2026, 2, 1), "100", 2),
    };
    // Null dates leave both ends of the range open, so each entry is printed.
    const TPrintDocument document = BuildRegisterPrintout(FCompany, QDate(), QDate(), entries);
    ExpectPrintable(document);
    EXPECT_EQ(
        document.Text(),
        QStringLiteral("Uproszczona kolvarina sprzedaży\r\nSklepik, wszystkie wpisy\r\n") + FHeader
            + QStringLiteral(
                "7 | 2025.12.30 | 1 200,00 | 1 200,00 | 1 200,00 | Sprzedaż\r\n"
                " |  | 1 200,00 |  |  | Razem grudzień 2025\r\n"
                "1 | 2026.01.02 | 800,00 | 800,00 | 800,00 | \r\n"
                " |  | 800,00 |  |  | Razem styczeń 2026\r\n"
                "2 | 2026.02.01 | 100,00 | 100,00 | 900,00 | \r\n"
                " |  | 100,00 |  |  | Razem luty 2026\r\n"
                " |  | 2 100,00 |  |  | Razem w okresie (wpisy: 3)\r\n"
                "Limit przychodu działalności nierejestrowanej:\r\n"
                "- grudzień 2025: przychód 1 200,00 zł z 3 499,50 zł limitu (34%) - limit 3 499,50 zł (75% minimalnego wynagrodzenia (4 666,00 zł))\r\n"
                "- I kwartał 2026: przychód 900,00 zł z 10 813,50 zł limitu (8%) - limit 10 813,50 zł (225% minimalnego wynagrodzenia (4 806,00 zł))\r\n"));
}

TEST_F(RegisterPrintout, NamesTheRangeInTheSubtitle)
{
    // A null date on one side drops that bound from the wording. Entries are not needed, as the
    // subtitle comes from the dates and the company.
    const struct
    {
        QDate from;
        QDate to;
        const char *subtitle;
    } cases[] = {
        {QDate(2025, 3, 10), QDate(), "Sklepik, od 2025.03.10"},
        {QDate(), QDate(2025, 3, 20), "Sklepik, do 2025.03.20"},
        {QDate(), QDate(), "Sklepik, wszystkie wpisy"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(BuildRegisterPrintout(FCompany, c.from, c.to, {}).Subtitle,
                  QString::fromUtf8(c.subtitle));
}

TEST_F(RegisterPrintout, JoinsDescriptionAndDocumentInOneCell)
{
    // Both parts are trimmed first, and the " - " separator appears only when both still hold
    // text, so blanks alone never leave a dangling dash.
    const struct
    {
        const char *description;
        const char *document;
        const char *cell;
    } cases[] = {
        {"", "FV 1/2025", "FV 1/2025"},
        {"Usługa", "FV 1/2025", "Usługa - FV 1/2025"},
        {"  Usługa \t", "   ", "Usługa"},
        {" ", "", ""},
    };
    for (const auto &c : cases) {
        const TPrintDocument document =
            BuildRegisterPrintout(FCompany, QDate(), QDate(),
                                  {Entry(QDate(2025, 1, 2), "1", 1, c.description, c.document)});
        // Cell 5 is the last column, description and document. Row 0 is the entry itself, since
        // the month's closing row comes after it.
        EXPECT_EQ(document.Sections.at(0).Rows.at(0).Cells.at(5), QString::fromUtf8(c.cell))
            << c.description << "|" << c.document;
    }
}

// Needs no fixture, since each case fills its own company. The first and last name are joined and
// left out when they equal the company name, ignoring case and outer spaces, also for letters such
// as Ł and Ż. Blank parts vanish with their comma, and a blank e-mail with its label.
TEST(OperatorText, LeavesOutEmptyAndRepeatedParts)
{
    const struct
    {
        const char *name;
        const char *firstName;
        const char *lastName;
        const char *line1;
        const char *line2;
        const char *email;
        const char *text;
    } cases[] = {
        {"Jan Kowalski", " JAN ", "kowalski", "", "", "", "Jan Kowalski"},
        {"Łukasz Żak", "łukasz", "ŻAK", "", "", "", "Łukasz Żak"},
        {"", "Jan", "Kowalski", "", " 00-001 Warszawa ", " jan@x.pl ",
         "Jan Kowalski, 00-001 Warszawa, e-mail: jan@x.pl"},
        {"Firma", "", "Nowak", "ul. Długa 2", "", "", "Firma, Nowak, ul. Długa 2"},
        {" ", " ", " ", " ", " ", " ", ""},
    };
    for (const auto &c : cases) {
        TCompany company;
        company.Name = QString::fromUtf8(c.name);
        company.FirstName = QString::fromUtf8(c.firstName);
        company.LastName = QString::fromUtf8(c.lastName);
        company.AddressLine1 = QString::fromUtf8(c.line1);
        company.AddressLine2 = QString::fromUtf8(c.line2);
        company.Email = QString::fromUtf8(c.email);
        EXPECT_EQ(OperatorText(company), QString::fromUtf8(c.text)) << c.name;
    }
}

TEST_F(RegisterPrintout, AnnualSummaryOfAQuarterlyYear)
{
    // Entries on 31 December 2025 and 1 January 2027 sit just outside the year and must not count:
    // 5000 + 6000 + 10770 = 21 770,00 from 3 entries.
    const TRevenueEntries entries = {
        Entry(QDate(2026, 5, 5), "10770", 3), Entry(QDate(2026, 1, 15), "5000", 1),
        Entry(QDate(2026, 2, 10), "6000", 2), Entry(QDate(2025, 12, 31), "999", 9),
        Entry(QDate(2027, 1, 1), "5", 1),
    };
    const TPrintDocument document = BuildAnnualSummary(FCompany, 2026, entries);
    ExpectPrintable(document);
    EXPECT_FALSE(document.Landscape);
    // Months and quarters without sales are still listed. Usage is cut to whole percent, not
    // rounded: 11 000,00 of 10 813,50 is 101,7% and prints 101%, and 10 770,00 is 99,6% and prints
    // 99%, so 100% is not shown before the limit is reached. The first quarter is passed on 10
    // February, when 5000 + 6000 exceeds it.
    EXPECT_EQ(
        document.Text(),
        QStringLiteral(
            "Przychody działalności nierejestrowanej - 2026\r\n"
            "Sklepik\r\n"
            "Przychód w miesiącach\r\n"
            "Prowadzący: Sklepik Anna Nowak, Anna Nowak, ul. Polna 1, 00-001 Warszawa, e-mail: anna@example.pl\r\n"
            "Miesiąc | Przychód | Narastająco w roku | Wpisy\r\n"
            "styczeń | 5 000,00 | 5 000,00 | 1\r\n"
            "luty | 6 000,00 | 11 000,00 | 1\r\n"
            "marzec | 0,00 | 11 000,00 | 0\r\n"
            "kwiecień | 0,00 | 11 000,00 | 0\r\n"
            "maj | 10 770,00 | 21 770,00 | 1\r\n"
            "czerwiec | 0,00 | 21 770,00 | 0\r\n"
            "lipiec | 0,00 | 21 770,00 | 0\r\n"
            "sierpień | 0,00 | 21 770,00 | 0\r\n"
            "wrzesień | 0,00 | 21 770,00 | 0\r\n"
            "październik | 0,00 | 21 770,00 | 0\r\n"
            "listopad | 0,00 | 21 770,00 | 0\r\n"
            "grudzień | 0,00 | 21 770,00 | 0\r\n"
            "Razem w roku | 21 770,00 |  | 3\r\n"
            "Limit przychodu\r\n"
            "Okres limitu | Przychód | Limit | Wykorzystanie | Przekroczenie\r\n"
            "I kwartał 2026 | 11 000,00 | 10 813,50 | 101% | 2026.02.10\r\n"
            "II kwartał 2026 | 10 770,00 | 10 813,50 | 99% | -\r\n"
            "III kwartał 2026 | 0,00 | 10 813,50 | 0% | -\r\n"
            "IV kwartał 2026 | 0,00 | 10 813,50 | 0% | -\r\n"
            "Limit: 225% minimalnego wynagrodzenia (4 806,00 zł) w kwartale.\r\n"
            "Przychód roczny do zeznania PIT-36 (działalność nierejestrowana, art. 20 ust. 1ba ustawy o podatku dochodowym od osób fizycznych): 21 770,00 zł. Koszty uzyskania przychodu ustala się poza programem.\r\n"));
}

TEST_F(RegisterPrintout, AnnualSummaryOfMonthlyYearsNamesTheirBasis)
{
    // The first limit is the percentage of the wage valid in January, for example 50% of 3 490,00
    // = 1 745,00. In 2024 the percentage stays at 75% and only the wage changes, yet the basis is
    // still split in two.
    const struct
    {
        int year;
        const char *firstPeriod;
        const char *firstLimit;
        const char *basis;
    } cases[] = {
        {2025, "styczeń 2025", "3 499,50",
         "Limit: 75% minimalnego wynagrodzenia (4 666,00 zł) w miesiącu."},
        // A basis of its own from July: each is named with its days.
        {2023, "styczeń 2023", "1 745,00",
         "Limit: 50% minimalnego wynagrodzenia (3 490,00 zł) w miesiącu od 2023.01.01 do 2023.06.30; 75% minimalnego wynagrodzenia (3 600,00 zł) w miesiącu od 2023.07.01 do 2023.12.31."},
        {2024, "styczeń 2024", "3 181,50",
         "Limit: 75% minimalnego wynagrodzenia (4 242,00 zł) w miesiącu od 2024.01.01 do 2024.06.30; 75% minimalnego wynagrodzenia (4 300,00 zł) w miesiącu od 2024.07.01 do 2024.12.31."},
    };
    for (const auto &c : cases) {
        // Without entries the year still yields twelve monthly limit rows, which makes the first
        // row and the basis predictable.
        const TPrintDocument document = BuildAnnualSummary(FCompany, c.year, {});
        ExpectPrintable(document);
        ASSERT_EQ(document.Sections.size(), 2);
        const TPrintSection &limits = document.Sections.at(1);
        ASSERT_EQ(limits.Rows.size(), 12) << c.year;
        EXPECT_TRUE(limits.Totals.isEmpty());
        EXPECT_TRUE(limits.Pairs.isEmpty());
        EXPECT_EQ(limits.Rows.at(0).Cells,
                  (QStringList{QString::fromUtf8(c.firstPeriod), QStringLiteral("0,00"),
                               QString::fromUtf8(c.firstLimit), QStringLiteral("0%"),
                               QStringLiteral("-")}));
        // The notes hold several lines; only the first names the basis of the limit.
        EXPECT_EQ(limits.Notes.split(QStringLiteral("\r\n")).first(), QString::fromUtf8(c.basis));
        // The third cell is the running total column, left empty in the totals row.
        EXPECT_EQ(document.Sections.at(0).Totals.at(0).Cells,
                  (QStringList{QStringLiteral("Razem w roku"), QStringLiteral("0,00"), QString(),
                               QStringLiteral("0")}));
    }
}

} // namespace
