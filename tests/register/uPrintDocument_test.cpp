/*
 * Tests the model of a printed report before any page layout: how money, whole numbers and dates
 * become text, how a section takes columns, rows and totals, and how a document checks itself and
 * turns into plain text. A section is built in a fixed order, columns first, then rows and totals,
 * and its Add methods throw EPrintDocumentError when that order or the cell count is broken. The
 * lists can also be changed directly, which is why Validate checks the tables again.
 */
#include "QtPrinters.h"

#include <register/uPrintDocument.h>

#include <climits>
#include <gtest/gtest.h>

namespace {

// Builds money from its stored integer, which counts 10 000 to one złoty: 12'345'000 is 1 234,50.
// This lets the tests reach fractions of a grosz.
TMoney Raw(std::int64_t ARaw)
{
    return TMoney::FromRaw(ARaw);
}

TEST(PrintTexts, WriteMoneyAndWholeNumbersWithPlainSpaces)
{
    // 49 stands for 0.0049 and rounds to 0,00, while 50 is exactly half a grosz and goes up to
    // 0,01.
    const struct
    {
        std::int64_t raw;
        const char *text;
    } money[] = {
        {0, "0,00"},
        {12'345'000, "1 234,50"},
        {-12'345'000, "-1 234,50"},
        {999'999'999'900, "99 999 999,99"},
        {-999'999'999'900, "-99 999 999,99"},
        {49, "0,00"}, // below half a grosz
        {50, "0,01"},
    };
    for (const auto &c : money)
        EXPECT_EQ(MoneyText(Raw(c.raw)), QString::fromUtf8(c.text)) << c.raw;

    const struct
    {
        qint64 value;
        const char *text;
    } integers[] = {{0, "0"},
                    {999, "999"},
                    {12345, "12 345"},
                    {-1234567, "-1 234 567"},
                    {INT_MAX, "2 147 483 647"}};
    for (const auto &c : integers)
        EXPECT_EQ(IntegerText(c.value), QString::fromUtf8(c.text)) << c.value;
}

TEST(PrintTexts, WriteDatesYearFirstWithFullStops)
{
    // An invalid date gives an empty text, and the year is padded to four digits.
    EXPECT_EQ(DateText(QDate()), QString());
    EXPECT_EQ(DateText(QDate(2025, 3, 15)), QStringLiteral("2025.03.15"));
    EXPECT_EQ(DateText(QDate(987, 1, 2)), QStringLiteral("0987.01.02"));
    EXPECT_EQ(DateTimeText(QDateTime()), QString());
    EXPECT_EQ(DateTimeText(QDateTime(QDate(2025, 3, 15), QTime(9, 7))),
              QStringLiteral("2025.03.15 09:07"));
    // Minutes are cut, not rounded: 23:59:59 must not become the next day.
    EXPECT_EQ(DateTimeText(QDateTime(QDate(2025, 12, 31), QTime(23, 59, 59, 999))),
              QStringLiteral("2025.12.31 23:59"));
}

TEST(PrintSection, RefusesColumnsWithoutPositiveWidth)
{
    // NaN is in the list because width <= 0 is false for it, so the check has to ask whether the
    // width is greater than zero. The throw comes before the column is stored, and the section
    // still has no table.
    for (const double width : {0.0, -1.0, std::nan("")}) {
        TPrintSection section = TPrintSection::Make(QStringLiteral("Tabela"));
        try {
            section.AddColumn(QStringLiteral("Kwota"), width, paRight);
            ADD_FAILURE() << width;
        } catch (const EPrintDocumentError &e) {
            EXPECT_EQ(e.Message(),
                      QStringLiteral("Kolumna \"Kwota\" musi mieć dodatnią szerokość."))
                << width;
        }
        EXPECT_FALSE(section.HasTable());
    }
}

TEST(PrintSection, RefusesColumnsAfterRowsOrTotals)
{
    // A column added late would leave the cells already stored one short. A total blocks it just
    // as a row does.
    for (const bool afterTotal : {false, true}) {
        TPrintSection section = TPrintSection::Make(QStringLiteral("Tabela"));
        section.AddColumn(QStringLiteral("A"), 50, paLeft);
        if (afterTotal)
            section.AddTotal({QStringLiteral("x")});
        else
            section.AddRow({QStringLiteral("x")});
        try {
            section.AddColumn(QStringLiteral("B"), 50, paLeft);
            ADD_FAILURE() << afterTotal;
        } catch (const EPrintDocumentError &e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Kolumny dodaje się przed wierszami tabeli."));
        }
        EXPECT_EQ(section.Columns.size(), 1);
    }
}

TEST(PrintSection, RefusesRowsThatDoNotFitTheColumns)
{
    // One cell too few for a row, one too many for a total: the count must match exactly, and a
    // refused line leaves nothing behind.
    TPrintSection section = TPrintSection::Make(QStringLiteral("Ewidencja"));
    for (int i = 0; i < 6; ++i)
        section.AddColumn(QString::number(i), 10, paLeft);
    try {
        section.AddRow(QStringList(5, QString()));
        ADD_FAILURE();
    } catch (const EPrintDocumentError &e) {
        EXPECT_EQ(e.Message(),
                  QStringLiteral("Wiersz tabeli \"Ewidencja\" ma 5 komórek, a tabela 6 kolumn."));
    }
    try {
        section.AddTotal(QStringList(7, QString()));
        ADD_FAILURE();
    } catch (const EPrintDocumentError &e) {
        EXPECT_EQ(
            e.Message(),
            QStringLiteral("Podsumowanie tabeli \"Ewidencja\" ma 7 komórek, a tabela 6 kolumn."));
    }
    EXPECT_TRUE(section.Rows.isEmpty());
    EXPECT_TRUE(section.Totals.isEmpty());

    TPrintSection noTable = TPrintSection::Make(QStringLiteral("Uwagi"));
    EXPECT_THROW(noTable.AddRow({QStringLiteral("x")}), EPrintDocumentError);
}

TEST(PrintSection, CopiesCellsAndPrintsTotalsBold)
{
    TPrintSection section = TPrintSection::Make(QStringLiteral("T"));
    section.AddColumn(QStringLiteral("A"), 1, paLeft);
    // The same list goes into a row and a total and is then changed; the stored row must keep the
    // old value. AddTotal is given no bold flag and sets it itself.
    QStringList cells{QStringLiteral("1")};
    section.AddRow(cells, false);
    section.AddTotal(cells);
    cells[0] = QStringLiteral("changed");
    EXPECT_EQ(section.Rows.at(0).Cells, QStringList{QStringLiteral("1")});
    EXPECT_FALSE(section.Rows.at(0).Bold);
    EXPECT_TRUE(section.Totals.at(0).Bold);
}

TEST(PrintDocument, ValidateNamesTheFirstProblem)
{
    // This document lacks both a title and sections. The title is reported first, and blanks and
    // tabs do not count as one.
    EXPECT_EQ(TPrintDocument::Make(QStringLiteral("  \t"), QString(), false).Validate(),
              QStringLiteral("Wydruk nie ma tytułu."));
    EXPECT_EQ(TPrintDocument::Make(QStringLiteral("Zestawienie"), QString(), false).Validate(),
              QStringLiteral("Wydruk \"Zestawienie\" nie ma treści."));

    TPrintDocument document = TPrintDocument::Make(QStringLiteral("Zestawienie"), QString(), false);
    document.Sections.append(TPrintSection::Make(QStringLiteral("Same uwagi")));
    // An empty text means that no problem was found; a section with nothing but a title is content
    // enough.
    EXPECT_EQ(document.Validate(), QString());

    // A table changed by hand after building, as a renderer could receive it.
    for (const bool inTotals : {false, true}) {
        TPrintSection table = TPrintSection::Make(QStringLiteral("Tabela"));
        table.AddColumn(QStringLiteral("A"), 1, paLeft);
        table.AddColumn(QStringLiteral("B"), 1, paLeft);
        table.AddRow({QStringLiteral("1"), QStringLiteral("2")});
        (inTotals ? table.Totals : table.Rows).append(TPrintRow{{QStringLiteral("1")}, false});
        // A fresh copy in each pass holds one damaged table behind a section that is in order, so
        // Validate must look past the first section and into both rows and totals. The short row
        // was appended straight to the list, past the check in AddRow.
        TPrintDocument ragged = document;
        ragged.Sections.append(table);
        EXPECT_EQ(ragged.Validate(),
                  QStringLiteral("Tabela \"Tabela\" ma wiersz z niepoprawną liczbą komórek."))
            << inTotals;
    }
}

TEST(PrintDocument, TextShowsEveryItemOnItsOwnLine)
{
    // Within a section the order is title, pairs, column names, rows, totals and notes, with CR LF
    // after every line. An empty cell keeps its separator, giving " | 4", and the footer stays
    // out.
    TPrintDocument document =
        TPrintDocument::Make(QStringLiteral("Tytuł"), QStringLiteral("Podtytuł"), true);
    document.Footer = QStringLiteral("stopka nie jest treścią");
    TPrintSection table = TPrintSection::Make(QStringLiteral("Sekcja 1"));
    table.AddPair(QStringLiteral("Prowadzący"), QStringLiteral("Jan"));
    table.AddColumn(QStringLiteral("A"), 30, paLeft);
    table.AddColumn(QStringLiteral("B"), 70, paRight);
    table.AddRow({QStringLiteral("1"), QStringLiteral("2")});
    table.AddRow({QString(), QStringLiteral("4")}, true);
    table.AddTotal({QStringLiteral("Razem"), QStringLiteral("6")});
    table.Notes = QStringLiteral("uwaga 1\r\nuwaga 2");
    document.Sections.append(table);
    document.Sections.append(TPrintSection::Make(QStringLiteral("Sekcja 2")));

    EXPECT_EQ(
        document.Text(),
        QStringLiteral(
            "Tytuł\r\nPodtytuł\r\nSekcja 1\r\nProwadzący: Jan\r\nA | B\r\n1 | 2\r\n | 4\r\nRazem | 6\r\nuwaga 1\r\nuwaga 2\r\nSekcja 2\r\n"));
}

TEST(PrintDocument, ColumnsWidthAddsTheShares)
{
    EXPECT_EQ(ColumnsWidth({}), 0.0);
    EXPECT_EQ(ColumnsWidth({{QStringLiteral("a"), 6, paRight}, {QStringLiteral("b"), 94, paLeft}}),
              100.0);
}

} // namespace
