/*
 * Checks the built-in catalogue of Polish legal rates and limits, and the lookup over it.
 * IndicatorCatalog returns its rows as one list in a fixed order; a row holds a code, the day it
 * starts to apply, a value and its legal act. FindIndicator then picks, for a code and a day, the
 * row with the latest start not after that day. Expected figures stand in tables of local structs,
 * and the interest rows are worked out again here from the central bank's rates. The last two
 * tests leave the catalogue aside and use small lists of their own, so that the rules show apart
 * from the data.
 */
#include "QtPrinters.h"

#include <register/uIndicator.h>

#include <QMap>

#include <algorithm>
#include <gtest/gtest.h>
#include <optional>

namespace {

// Turns a literal into the money type, so that expected values compare as amounts and not as text.
// AText must be something Parse accepts, because value() is taken with no fallback. The literals
// here use a full stop, as in "3.15", although Text prints a comma.
TMoney Money(const char *AText)
{
    return TMoney::Parse(QString::fromUtf8(AText)).value();
}

// The interest cases can be worked by hand. On 8 May 2025 the reference rate is 5.25, so the
// statutory rate is 5.25 + 3.5 = 8.75 and the maximum for late payment is 2 x (5.25 + 5.5) = 21.5.
// One day earlier 5.75 still applies and gives 9.25.
TEST(IndicatorCatalog, FindsTheValueValidOnTheDay)
{
    const TIndicatorValues catalog = IndicatorCatalog();
    // The first two codes differ from the stored one in case and in spaces, at the ends and
    // inside, and must still match. A row applies from its start day until a later start replaces
    // it: 4950, which starts in 2027, still holds in 2030. A day before the first start, or an
    // invalid date, finds nothing.
    const struct
    {
        const char *code;
        QDate date;
        std::optional<const char *> value;
    } cases[] = {
        {" minimalne_wynagrodzenie ", QDate(2025, 6, 15), "4666"},
        {"MINIMALNE_ WYNAGRODZENIE", QDate(2025, 1, 1), "4666"},
        {"MINIMALNE_WYNAGRODZENIE", QDate(2024, 12, 31), std::nullopt},
        {"MINIMALNE_WYNAGRODZENIE", QDate(2026, 12, 31), "4806"},
        {"MINIMALNE_WYNAGRODZENIE", QDate(2030, 1, 1), "4950"},
        {"MINIMALNE_WYNAGRODZENIE", QDate(), std::nullopt},
        {"ODSETKI_USTAWOWE", QDate(2025, 5, 7), "9.25"},
        {"ODSETKI_USTAWOWE", QDate(2025, 5, 8), "8.75"},
        {"ODSETKI_MAKSYMALNE_ZA_OPOZNIENIE", QDate(2025, 5, 8), "21.5"},
        {"ODSETKI_HANDLOWE", QDate(2026, 6, 30), "14"},
        {"ODSETKI_HANDLOWE_LECZNICZE", QDate(2026, 7, 1), "11.75"},
        {"ODSETKI_PODATKOWE", QDate(2026, 3, 5), "10.5"},
        {"ODSETKI_PODATKOWE_OBNIZONE", QDate(2026, 3, 5), "5.25"},
        {"ODSETKI_PODATKOWE_PODWYZSZONE", QDate(2026, 3, 5), "15.75"},
        {"MINIMALNA_STAWKA_GODZINOWA", QDate(2026, 1, 1), "31.40"},
        {"KM_SAMOCHOD_DO_900", QDate(2025, 1, 1), "0.89"},
        // The cash method came in 2025 with a limit in złoty, not in euro.
        {"PIT_KASOWY_LIMIT", QDate(2024, 12, 31), std::nullopt},
        {"PIT_KASOWY_LIMIT", QDate(2025, 6, 1), "1000000"},
        {"NIE_MA_TAKIEGO", QDate(2025, 1, 1), std::nullopt},
    };
    for (const auto &c : cases) {
        TIndicatorValue found;
        // A stray code is put in first, because a failed lookup must blank the result; otherwise a
        // caller who ignores the return value would read an older row.
        found.Code = QStringLiteral("leftover");
        const bool ok = FindIndicator(catalog, QString::fromUtf8(c.code), c.date, found);
        EXPECT_EQ(ok, c.value.has_value()) << c.code << " " << c.date.toString().toStdString();
        if (c.value) {
            EXPECT_EQ(found.Value, Money(*c.value)) << c.code;
            EXPECT_EQ(found.Source, isCatalog);
        } else {
            EXPECT_TRUE(found.Code.isEmpty()) << c.code;
            EXPECT_TRUE(found.Value.IsZero()) << c.code;
        }
    }
}

// Pins the whole make-up of the catalogue. The total of 175 is 52 rows before the interest block,
// 64 rows in it (4 codes x 8 dates, 2 x 4 and 3 x 8) and 59 after it. A new row changes the table
// and the total, and, when it lands before or inside the interest block, the index checks at the
// end as well.
TEST(IndicatorCatalog, HoldsEveryCodeInItsFixedOrder)
{
    const struct
    {
        const char *code;
        int rows;
    } expected[] = {
        {"KM_SAMOCHOD_DO_900", 1},
        {"KM_SAMOCHOD_PONAD_900", 1},
        {"KM_MOTOCYKL", 1},
        {"KM_MOTOROWER", 1},
        {"LIMIT_KM_DO_100K", 1},
        {"LIMIT_KM_DO_200K", 1},
        {"LIMIT_KM_PONAD_200K", 1},
        {"DIETA_KRAJOWA", 1},
        {"DIETA_NOCLEG_LIMIT", 1},
        {"DIETA_NOCLEG_RYCZALT", 1},
        {"DIETA_DOJAZDY_RYCZALT", 1},
        {"DIETA_SNIADANIE", 1},
        {"DIETA_OBIAD", 1},
        {"DIETA_KOLACJA", 1},
        {"ZUS_EMERYTALNA", 1},
        {"ZUS_EMERYTALNA_PLATNIK", 1},
        {"ZUS_EMERYTALNA_UBEZPIECZONY", 1},
        {"ZUS_RENTOWA", 1},
        {"ZUS_RENTOWA_PLATNIK", 1},
        {"ZUS_RENTOWA_UBEZPIECZONY", 1},
        {"ZUS_CHOROBOWA", 1},
        {"ZUS_WYPADKOWA", 1},
        {"ZUS_FP_FS", 1},
        {"ZUS_FGSP", 1},
        {"ZUS_FEP", 1},
        {"ZUS_ZDROWOTNA", 1},
        {"ZUS_ZDROWOTNA_LINIOWY", 1},
        {"ZUS_PODSTAWA", 2},
        {"ZUS_PODSTAWA_PREFERENCYJNA", 3},
        {"ZUS_LIMIT_ROCZNY", 2},
        {"ZUS_MALY_ZUS_LIMIT_PRZYCHODU", 1},
        {"ZUS_ZDROWOTNA_PODSTAWA_MIN", 3},
        {"ZUS_ZDROWOTNA_RYCZALT_PODSTAWA_1", 2},
        {"ZUS_ZDROWOTNA_RYCZALT_PODSTAWA_2", 2},
        {"ZUS_ZDROWOTNA_RYCZALT_PODSTAWA_3", 2},
        {"ZUS_ZDROWOTNA_RYCZALT_PROG_1", 1},
        {"ZUS_ZDROWOTNA_RYCZALT_PROG_2", 1},
        {"ZASILEK_KWOTA_WOLNA_ALIMENTY", 3},
        {"ZASILEK_KWOTA_WOLNA_EGZEKUCJA", 3},
        {"ODSETKI_USTAWOWE", 8},
        {"ODSETKI_ZA_OPOZNIENIE", 8},
        {"ODSETKI_MAKSYMALNE", 8},
        {"ODSETKI_MAKSYMALNE_ZA_OPOZNIENIE", 8},
        {"ODSETKI_HANDLOWE", 4},
        {"ODSETKI_HANDLOWE_LECZNICZE", 4},
        {"ODSETKI_PODATKOWE", 8},
        {"ODSETKI_PODATKOWE_OBNIZONE", 8},
        {"ODSETKI_PODATKOWE_PODWYZSZONE", 8},
        {"ODSETKI_PODATKOWE_PROG", 1},
        {"PIT_SKALA_STAWKA_1", 1},
        {"PIT_SKALA_STAWKA_2", 1},
        {"PIT_SKALA_PROG", 1},
        {"PIT_KWOTA_WOLNA", 1},
        {"PIT_KWOTA_ZMNIEJSZAJACA", 1},
        {"PIT_LINIOWY", 1},
        {"PIT_LINIOWY_LIMIT_ZDROWOTNEJ", 2},
        {"PIT_IP_BOX", 1},
        {"PIT_DANINA", 1},
        {"PIT_DANINA_PROG", 1},
        {"PIT_ULGI_LIMIT", 1},
        {"PIT_RYCZALT_UMOWY", 1},
        {"PIT_RYCZALT_UMOWY_PROG", 1},
        {"RYCZALT_17", 1},
        {"RYCZALT_15", 1},
        {"RYCZALT_14", 1},
        {"RYCZALT_12_5", 1},
        {"RYCZALT_12", 1},
        {"RYCZALT_10", 1},
        {"RYCZALT_8_5", 1},
        {"RYCZALT_5_5", 1},
        {"RYCZALT_3", 1},
        {"RYCZALT_NAJEM_PROG", 1},
        {"RYCZALT_LIMIT_PRZYCHODU", 2},
        {"RYCZALT_KWARTALNY_LIMIT", 2},
        {"PIT_KASOWY_LIMIT", 2},
        {"KUP_PRACA", 1},
        {"KUP_PRACA_ROCZNY_MAKS", 1},
        {"KUP_PRACA_PODWYZSZONE", 1},
        {"KUP_PRACA_PODWYZSZONE_ROCZNY_MAKS", 1},
        {"KUP_ZLECENIE_DZIELO", 1},
        {"KUP_PRAWA_AUTORSKIE", 1},
        {"KUP_PRAWA_AUTORSKIE_LIMIT", 1},
        {"VAT_ZWOLNIENIE_PODMIOTOWE", 2},
        {"VAT_MALY_PODATNIK", 2},
        {"VAT_SPRZEDAZ_NA_ODLEGLOSC", 1},
        {"VAT_MPP_PROG", 1},
        {"VAT_KASA_ZWOLNIENIE", 1},
        {"MINIMALNE_WYNAGRODZENIE", 3},
        {"MINIMALNA_STAWKA_GODZINOWA", 3},
        {"PRZECIETNE_PROGNOZOWANE", 2},
        {"PRZECIETNE_IV_KW_Z_ZYSKIEM", 2},
        {"PRZECIETNE_KWARTALNE", 2},
        {"PRZECIETNE_ROCZNE", 2},
    };
    // The derived interest rows come date by date, so their codes interleave; the list above
    // is the order in which codes first appear.
    const TIndicatorValues catalog = IndicatorCatalog();
    EXPECT_EQ(catalog.size(), 175);
    QStringList codes;
    QMap<QString, int> rows;
    QMap<QString, QDate> lastStart;
    for (const TIndicatorValue &row : catalog) {
        if (!codes.contains(row.Code))
            codes.append(row.Code);
        ++rows[row.Code];
        EXPECT_FALSE(row.LegalAct.isEmpty()) << row.Code.toStdString();
        EXPECT_TRUE(row.ValidFrom.isValid()) << row.Code.toStdString();
        // Later rows of a code start later, so the latest start always decides.
        if (lastStart.contains(row.Code)) {
            // The comparison is strict because FindIndicator keeps the earlier of two rows with
            // the same start, so a second row with an equal date could not be found.
            EXPECT_GT(row.ValidFrom, lastStart.value(row.Code)) << row.Code.toStdString();
        }
        lastStart[row.Code] = row.ValidFrom;
    }
    QStringList expectedCodes;
    for (const auto &code : expected) {
        expectedCodes.append(QString::fromLatin1(code.code));
        // rows.value() gives 0 for a code the catalogue lacks, so a missing code fails here, while
        // a code missing from the table fails in the list comparison below.
        EXPECT_EQ(rows.value(QString::fromLatin1(code.code)), code.rows) << code.code;
    }
    EXPECT_EQ(codes, expectedCodes);
    // The interest block stands between these two codes.
    EXPECT_EQ(catalog.at(51).Code, QStringLiteral("ZASILEK_KWOTA_WOLNA_EGZEKUCJA"));
    // The interest rows fill indexes 52 to 115, and 52 + 64 = 116 is the first row after them.
    EXPECT_EQ(catalog.at(52).Code, QStringLiteral("ODSETKI_USTAWOWE"));
    EXPECT_EQ(catalog.at(115).Code, QStringLiteral("ODSETKI_PODATKOWE_PODWYZSZONE"));
    EXPECT_EQ(catalog.at(116).Code, QStringLiteral("ODSETKI_PODATKOWE_PROG"));
}

// A derived row names the announcement, then "; " and the bank rate, or the rate alone when no
// announcement is given. The minimum wage is not derived and shows just its act. Commercial
// interest on 1 July 2026 quotes 3,75% like the March rows, yet under its own announcement, so
// equal rates do not mean an equal basis.
TEST(IndicatorCatalog, NamesTheBankRateInDerivedRows)
{
    const TIndicatorValues catalog = IndicatorCatalog();
    TIndicatorValue value;
    ASSERT_TRUE(
        FindIndicator(catalog, QStringLiteral("ODSETKI_ZA_OPOZNIENIE"), QDate(2026, 3, 5), value));
    EXPECT_EQ(value.LegalAct, QStringLiteral("M.P. 2026 poz. 367; Stopa referencyjna NBP 3,75%"));
    ASSERT_TRUE(
        FindIndicator(catalog, QStringLiteral("ODSETKI_USTAWOWE"), QDate(2025, 1, 1), value));
    EXPECT_EQ(value.LegalAct, QStringLiteral("Stopa referencyjna NBP 5,75%"));
    ASSERT_TRUE(FindIndicator(catalog, QStringLiteral("ODSETKI_PODATKOWE_OBNIZONE"),
                              QDate(2026, 3, 5), value));
    EXPECT_EQ(value.LegalAct, QStringLiteral("M.P. 2026 poz. 269; Stopa lombardowa NBP 4,25%"));
    ASSERT_TRUE(
        FindIndicator(catalog, QStringLiteral("ODSETKI_HANDLOWE"), QDate(2026, 7, 1), value));
    EXPECT_EQ(value.LegalAct, QStringLiteral("M.P. 2026 poz. 642; Stopa referencyjna NBP 3,75%"));
    ASSERT_TRUE(FindIndicator(catalog, QStringLiteral("MINIMALNE_WYNAGRODZENIE"), QDate(2025, 1, 1),
                              value));
    EXPECT_EQ(value.LegalAct, QStringLiteral("Dz.U. 2024 poz. 1362"));
}

// Every derived row of the catalogue, date by date, against the bank's rates: a rate typed
// wrong on one date would otherwise pass unnoticed, since only the bounds are looked up above.
TEST(IndicatorCatalog, DerivesEveryInterestRowFromTheBankRates)
{
    const TIndicatorValues catalog = IndicatorCatalog();
    // Lists the rows that start exactly on ADate and carry one of ACodes, in catalogue order, as
    // code=value|act. Unlike FindIndicator it does not fall back to an earlier start, so a missing
    // date gives an empty list and fails. The code filter is needed because on 1 January 2025 all
    // three groups have rows.
    const auto rowsAt = [&catalog](const QDate &ADate, const QStringList &ACodes) {
        QStringList found;
        for (const TIndicatorValue &row : catalog) {
            if (row.ValidFrom == ADate && ACodes.contains(row.Code))
                found.append(row.Code + QLatin1Char('=') + row.Value.Text(2, false)
                             + QLatin1Char('|') + row.LegalAct);
        }
        return found;
    };
    const QStringList statutory = {
        QStringLiteral("ODSETKI_USTAWOWE"), QStringLiteral("ODSETKI_ZA_OPOZNIENIE"),
        QStringLiteral("ODSETKI_MAKSYMALNE"), QStringLiteral("ODSETKI_MAKSYMALNE_ZA_OPOZNIENIE")};
    const QStringList commercial = {QStringLiteral("ODSETKI_HANDLOWE"),
                                    QStringLiteral("ODSETKI_HANDLOWE_LECZNICZE")};
    const QStringList tax = {QStringLiteral("ODSETKI_PODATKOWE"),
                             QStringLiteral("ODSETKI_PODATKOWE_OBNIZONE"),
                             QStringLiteral("ODSETKI_PODATKOWE_PODWYZSZONE")};
    // Days from which a reference rate applies, with the rate spelled as the catalogue prints it.
    // The same text yields both the number and the wording of the act, so the two cannot drift
    // apart.
    const struct
    {
        QDate date;
        const char *rate;
        const char *basis;
    } references[] = {
        {QDate(2025, 1, 1), "5,75", ""},  {QDate(2025, 5, 8), "5,25", ""},
        {QDate(2025, 7, 3), "5,00", ""},  {QDate(2025, 9, 4), "4,75", ""},
        {QDate(2025, 10, 9), "4,50", ""}, {QDate(2025, 11, 6), "4,25", ""},
        {QDate(2025, 12, 4), "4,00", ""}, {QDate(2026, 3, 5), "3,75", "M.P. 2026 poz. 367"},
    };
    const auto legal = [](const char *ABasis, const QString &ARateText) {
        const QString basis = QString::fromUtf8(ABasis);
        return basis.isEmpty() ? ARateText : basis + QStringLiteral("; ") + ARateText;
    };
    // Uses the same Text call as rowsAt, so both sides are formatted alike. The rates are
    // multiples of 0.25, which double holds exactly: 5.75 + 3.5 is 9.25 with no rounding error.
    const auto percent = [](double AValue) { return TMoney::FromDouble(AValue).Text(2, false); };
    for (const auto &r : references) {
        const double rate =
            QString::fromLatin1(r.rate).replace(QLatin1Char(','), QLatin1Char('.')).toDouble();
        const QString act = legal(r.basis, QStringLiteral("Stopa referencyjna NBP ")
                                               + QString::fromLatin1(r.rate) + QLatin1Char('%'));
        // For 5,75 the values are 9.25, 11.25, 18.50 and 22.50. Comparing whole lists also catches
        // an extra, missing or swapped row.
        EXPECT_EQ(rowsAt(r.date, statutory),
                  (QStringList{QStringLiteral("ODSETKI_USTAWOWE=") + percent(rate + 3.5)
                                   + QLatin1Char('|') + act,
                               QStringLiteral("ODSETKI_ZA_OPOZNIENIE=") + percent(rate + 5.5)
                                   + QLatin1Char('|') + act,
                               QStringLiteral("ODSETKI_MAKSYMALNE=") + percent(2 * (rate + 3.5))
                                   + QLatin1Char('|') + act,
                               QStringLiteral("ODSETKI_MAKSYMALNE_ZA_OPOZNIENIE=")
                                   + percent(2 * (rate + 5.5)) + QLatin1Char('|') + act}))
            << r.rate;
    }

    // Commercial interest changes on 1 January and 1 July, taking the reference rate of that day,
    // and so has a table of its own. On 1 July 2025 the rate is still 5,25, because 5,00 starts on
    // 3 July; changes between these days bring no commercial row.
    const struct
    {
        QDate date;
        const char *rate;
        const char *basis;
    } commercialRates[] = {
        {QDate(2025, 1, 1), "5,75", ""},
        {QDate(2025, 7, 1), "5,25", ""},
        {QDate(2026, 1, 1), "4,00", ""},
        {QDate(2026, 7, 1), "3,75", "M.P. 2026 poz. 642"},
    };
    for (const auto &r : commercialRates) {
        const double rate =
            QString::fromLatin1(r.rate).replace(QLatin1Char(','), QLatin1Char('.')).toDouble();
        const QString act = legal(r.basis, QStringLiteral("Stopa referencyjna NBP ")
                                               + QString::fromLatin1(r.rate) + QLatin1Char('%'));
        // 4,00 on 1 January 2026 gives 14.00 for the first code and 12.00 for the second.
        EXPECT_EQ(rowsAt(r.date, commercial),
                  (QStringList{QStringLiteral("ODSETKI_HANDLOWE=") + percent(rate + 10)
                                   + QLatin1Char('|') + act,
                               QStringLiteral("ODSETKI_HANDLOWE_LECZNICZE=") + percent(rate + 8)
                                   + QLatin1Char('|') + act}))
            << r.rate;
    }

    const struct
    {
        QDate date;
        const char *rate;
        const char *basis;
    } lombardRates[] = {
        {QDate(2025, 1, 1), "6,25", ""},  {QDate(2025, 5, 8), "5,75", ""},
        {QDate(2025, 7, 3), "5,50", ""},  {QDate(2025, 9, 4), "5,25", ""},
        {QDate(2025, 10, 9), "5,00", ""}, {QDate(2025, 11, 6), "4,75", ""},
        {QDate(2025, 12, 4), "4,50", ""}, {QDate(2026, 3, 5), "4,25", "M.P. 2026 poz. 269"},
    };
    for (const auto &r : lombardRates) {
        const double rate =
            QString::fromLatin1(r.rate).replace(QLatin1Char(','), QLatin1Char('.')).toDouble();
        // Twice the lombard rate plus 2, but at least 8. A rate of 6,25 gives 14.50, so the
        // reduced and raised values are 7.25 and 21.75. The lowest rate listed, 4,25, gives 10.50,
        // so the floor does not come into play in these rows.
        const double p = std::max(2 * rate + 2, 8.0);
        const QString act = legal(r.basis, QStringLiteral("Stopa lombardowa NBP ")
                                               + QString::fromLatin1(r.rate) + QLatin1Char('%'));
        EXPECT_EQ(
            rowsAt(r.date, tax),
            (QStringList{QStringLiteral("ODSETKI_PODATKOWE=") + percent(p) + QLatin1Char('|') + act,
                         QStringLiteral("ODSETKI_PODATKOWE_OBNIZONE=") + percent(p / 2)
                             + QLatin1Char('|') + act,
                         QStringLiteral("ODSETKI_PODATKOWE_PODWYZSZONE=") + percent(p * 1.5)
                             + QLatin1Char('|') + act}))
            << r.rate;
    }
}

// The only rows the program reads, with their legal bases exactly as published.
TEST(IndicatorCatalog, HoldsTheMinimumWageRowsAsPublished)
{
    const TIndicatorValues catalog = IndicatorCatalog();
    QStringList wages;
    QStringList hourly;
    for (const TIndicatorValue &row : catalog) {
        // Date, amount and act go into one string, so a single list comparison covers the row and
        // its place in the order. The hourly rates further down are compared without their act.
        const QString text = row.ValidFrom.toString(Qt::ISODate) + QLatin1Char(' ')
                             + row.Value.Text(2, true) + QStringLiteral(" | ") + row.LegalAct;
        if (row.Code == QStringLiteral("MINIMALNE_WYNAGRODZENIE"))
            wages.append(text);
        else if (row.Code == QStringLiteral("MINIMALNA_STAWKA_GODZINOWA"))
            hourly.append(row.ValidFrom.toString(Qt::ISODate) + QLatin1Char(' ')
                          + row.Value.Text(2, true));
    }
    EXPECT_EQ(
        wages,
        (QStringList{
            QStringLiteral("2025-01-01 4 666,00 | Dz.U. 2024 poz. 1362"),
            QStringLiteral(
                "2026-01-01 4 806,00 | Rozporządzenie RM w sprawie minimalnego wynagrodzenia w 2026 r."),
            QStringLiteral("2027-01-01 4 950,00 | Dz.U. 2026 poz. 1213"),
        }));
    EXPECT_EQ(hourly,
              (QStringList{QStringLiteral("2025-01-01 30,50"), QStringLiteral("2026-01-01 31,40"),
                           QStringLiteral("2027-01-01 32,30")}));
}

TEST(IndicatorCatalog, TaxInterestNeverFallsBelowEightPercent)
{
    // Calls the row builder directly with rates the catalogue does not hold. 2 x 3 + 2 = 8, half
    // of it is 4 and one and a half times is 12. The act prints the rate with two decimals even
    // when it is given as "3".
    TIndicatorValues rows;
    AddTaxInterest(rows, QDate(2030, 1, 1), Money("3"), QString());
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows.at(0).Code, QStringLiteral("ODSETKI_PODATKOWE"));
    EXPECT_EQ(rows.at(0).Value, Money("8"));
    EXPECT_EQ(rows.at(1).Value, Money("4"));
    EXPECT_EQ(rows.at(2).Value, Money("12"));
    EXPECT_EQ(rows.at(0).LegalAct, QStringLiteral("Stopa lombardowa NBP 3,00%"));

    // Three decimals of half the rate stay exact in the money type.
    rows.clear();
    // 2 x 3.15 + 2 = 8.30, half of it is 4.15 and one and a half times is 12.45. The list is
    // emptied first so that the indexes point at the new rows.
    AddTaxInterest(rows, QDate(2030, 1, 1), Money("3.15"), QString());
    EXPECT_EQ(rows.at(0).Value, Money("8.30"));
    EXPECT_EQ(rows.at(1).Value, Money("4.15"));
    EXPECT_EQ(rows.at(2).Value, Money("12.45"));
}

TEST(IndicatorCatalog, EarlierRowWinsBetweenRowsOfTheSameStart)
{
    TIndicatorValues rows;
    AddIndicator(rows, QStringLiteral("KOD"), QDate(2025, 1, 1), Money("1"), QStringLiteral("a"));
    AddIndicator(rows, QStringLiteral("KOD"), QDate(2025, 1, 1), Money("2"), QStringLiteral("b"));
    AddIndicator(rows, QStringLiteral("KOD"), QDate(2026, 1, 1), Money("3"), QStringLiteral("c"));
    AddIndicator(rows, QStringLiteral("KOD"), QDate(2025, 6, 1), Money("4"), QStringLiteral("d"));
    TIndicatorValue value;
    // Both a and b start on 1 January 2025, and the first in the list must win, so the search may
    // switch only to a strictly later start.
    ASSERT_TRUE(FindIndicator(rows, QStringLiteral("kod"), QDate(2025, 3, 1), value));
    EXPECT_EQ(value.LegalAct, QStringLiteral("a"));
    // A row standing later in the list but starting earlier does not replace a later start.
    ASSERT_TRUE(FindIndicator(rows, QStringLiteral("KOD"), QDate(2026, 2, 1), value));
    EXPECT_EQ(value.LegalAct, QStringLiteral("c"));
    // By July 2025 a, b and d have started and c has not, so d decides with its start of 1 June,
    // although it was added after c.
    ASSERT_TRUE(FindIndicator(rows, QStringLiteral("KOD"), QDate(2025, 7, 1), value));
    EXPECT_EQ(value.LegalAct, QStringLiteral("d"));
}

} // namespace
