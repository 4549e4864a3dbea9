/*
 * Builds the catalogue of dated Polish tax, social insurance, wage and interest figures and finds
 * the one in force on a given day. IndicatorCatalog passes one list by reference through three
 * helpers: fixed rows, interest rows worked out from central bank rates, then more fixed rows. A
 * change of a figure is a further row under the same code with a later first day, so rows need no
 * end date. FindIndicator takes the latest row already begun, so its result does not rest on the
 * order in which different dates were added.
 */
#include "uIndicator.h"

#include <framework/uFormat.h>
#include <framework/uStringUtils.h>

#include <QLocale>

#include <algorithm>

namespace {

// Catalogue figures are written as the law prints them, so a row can be checked against its
// source at a glance.
TMoney Value(const char *AText)
{
    const std::optional<TMoney> value = TMoney::Parse(QString::fromLatin1(AText));
    // A figure that does not parse stops a build with assertions here. Where Q_ASSERT is compiled
    // out, the row gets a default TMoney instead, so run a build with assertions after editing
    // figures.
    Q_ASSERT(value.has_value());
    return value.value_or(TMoney());
}

// APattern needs one %s for the rate and writes a literal percent sign as %%. With 5.75, "Stopa
// referencyjna NBP %s%%" becomes "Stopa referencyjna NBP 5,75%".
QString RateText(const QString &APattern, TMoney ARate)
{
    // Two decimals with a comma, whatever the user's locale, as the bank announces its rates.
    return Format(APattern, {ARate.Text(2, false)});
}

// Keeps the bank rate behind a computed row readable in its legal act. With an act the result is
// "M.P. 2026 poz. 367; Stopa referencyjna NBP 3,75%"; with an empty one it is the rate text alone,
// without a leading separator.
QString DerivedLegalAct(const QString &ALegalAct, const QString &ARateText)
{
    return ALegalAct.isEmpty() ? ARateText : ALegalAct + QStringLiteral("; ") + ARateText;
}

// To change a figure, add a row with its first day and leave the old one, or lookups for past
// dates change too. ZUS_PODSTAWA gives 5203.80 for a day in 2025 and 5652.00 from 2026-01-01; as
// no later row follows, 5652.00 also holds for 2027.
void AddFixedRowsBeforeInterest(TIndicatorValues &C)
{
    const QDate y2025(2025, 1, 1);
    const QDate y2026(2026, 1, 1);
    const QDate y2027(2027, 1, 1);
    const QString mileage = QStringLiteral("Dz.U. 2023 poz. 5");
    const QString carLimits = QStringLiteral("Dz.U. 2002 nr 27 poz. 271");
    const QString allowances = QStringLiteral("Dz.U. 2013 poz. 167 ze zm. (Dz.U. 2022 poz. 2302)");
    const QString social = QStringLiteral("Ustawa o systemie ubezpieczeń społecznych");
    const QString health = QStringLiteral(
        "Ustawa o świadczeniach opieki zdrowotnej finansowanych ze środków publicznych");
    const QString pensions =
        QStringLiteral("Ustawa o emeryturach i rentach z FUS (kwota wolna od potrąceń z zasiłków)");

    AddIndicator(C, QStringLiteral("KM_SAMOCHOD_DO_900"), y2025, Value("0.89"), mileage);
    AddIndicator(C, QStringLiteral("KM_SAMOCHOD_PONAD_900"), y2025, Value("1.15"), mileage);
    AddIndicator(C, QStringLiteral("KM_MOTOCYKL"), y2025, Value("0.69"), mileage);
    AddIndicator(C, QStringLiteral("KM_MOTOROWER"), y2025, Value("0.42"), mileage);
    AddIndicator(C, QStringLiteral("LIMIT_KM_DO_100K"), y2025, Value("300"), carLimits);
    AddIndicator(C, QStringLiteral("LIMIT_KM_DO_200K"), y2025, Value("400"), carLimits);
    AddIndicator(C, QStringLiteral("LIMIT_KM_PONAD_200K"), y2025, Value("500"), carLimits);

    // The smaller amounts are fixed shares of DIETA_KRAJOWA: 25% of 45.00 is 11.25, 50% is 22.50,
    // 20% is 9.00 and 150% is 67.50. They are written out, not computed, so a new base amount
    // needs new rows for them as well.
    AddIndicator(C, QStringLiteral("DIETA_KRAJOWA"), y2025, Value("45.00"), allowances);
    AddIndicator(C, QStringLiteral("DIETA_NOCLEG_LIMIT"), y2025, Value("900.00"), allowances);
    AddIndicator(C, QStringLiteral("DIETA_NOCLEG_RYCZALT"), y2025, Value("67.50"), allowances);
    AddIndicator(C, QStringLiteral("DIETA_DOJAZDY_RYCZALT"), y2025, Value("9.00"), allowances);
    AddIndicator(C, QStringLiteral("DIETA_SNIADANIE"), y2025, Value("11.25"), allowances);
    AddIndicator(C, QStringLiteral("DIETA_OBIAD"), y2025, Value("22.50"), allowances);
    AddIndicator(C, QStringLiteral("DIETA_KOLACJA"), y2025, Value("11.25"), allowances);

    // Rates are in percent. The payer's and the insured's shares add up to the total row: 9.76 +
    // 9.76 = 19.52 here, and 6.50 + 1.50 = 8.00 for ZUS_RENTOWA. Nothing checks the sums, so
    // change the three rows of a group together.
    AddIndicator(C, QStringLiteral("ZUS_EMERYTALNA"), y2025, Value("19.52"), social);
    AddIndicator(C, QStringLiteral("ZUS_EMERYTALNA_PLATNIK"), y2025, Value("9.76"), social);
    AddIndicator(C, QStringLiteral("ZUS_EMERYTALNA_UBEZPIECZONY"), y2025, Value("9.76"), social);
    AddIndicator(C, QStringLiteral("ZUS_RENTOWA"), y2025, Value("8.00"), social);
    AddIndicator(C, QStringLiteral("ZUS_RENTOWA_PLATNIK"), y2025, Value("6.50"), social);
    AddIndicator(C, QStringLiteral("ZUS_RENTOWA_UBEZPIECZONY"), y2025, Value("1.50"), social);
    AddIndicator(C, QStringLiteral("ZUS_CHOROBOWA"), y2025, Value("2.45"), social);
    AddIndicator(
        C, QStringLiteral("ZUS_WYPADKOWA"), y2025, Value("1.67"),
        QStringLiteral(
            "Ustawa o ubezpieczeniu społecznym z tytułu wypadków przy pracy i chorób zawodowych"));
    AddIndicator(
        C, QStringLiteral("ZUS_FP_FS"), y2025, Value("2.45"),
        QStringLiteral(
            "Ustawa o rynku pracy i służbach zatrudnienia; Ustawa o Funduszu Solidarnościowym"));
    AddIndicator(
        C, QStringLiteral("ZUS_FGSP"), y2025, Value("0.10"),
        QStringLiteral(
            "Ustawa o ochronie roszczeń pracowniczych w razie niewypłacalności pracodawcy"));
    AddIndicator(C, QStringLiteral("ZUS_FEP"), y2025, Value("1.50"),
                 QStringLiteral("Ustawa o emeryturach pomostowych"));
    AddIndicator(C, QStringLiteral("ZUS_ZDROWOTNA"), y2025, Value("9.00"), health);
    AddIndicator(C, QStringLiteral("ZUS_ZDROWOTNA_LINIOWY"), y2025, Value("4.90"), health);
    // Equals 60% of PRZECIETNE_PROGNOZOWANE for the same year: 8673.00 gives 5203.80 and 9420.00
    // gives 5652.00. That row is added in AddFixedRowsAfterInterest, and nothing links the two.
    AddIndicator(C, QStringLiteral("ZUS_PODSTAWA"), y2025, Value("5203.80"),
                 QStringLiteral("Ustawa o systemie ubezpieczeń społecznych, art. 18 ust. 8"));
    AddIndicator(C, QStringLiteral("ZUS_PODSTAWA"), y2026, Value("5652.00"),
                 QStringLiteral("Ustawa o systemie ubezpieczeń społecznych, art. 18 ust. 8"));
    // Equals 30% of MINIMALNE_WYNAGRODZENIE from the same day: 4666.00 gives 1399.80, 4806.00
    // gives 1441.80 and 4950.00 gives 1485.00. This is why it already has a row for 2027 while
    // ZUS_PODSTAWA does not.
    AddIndicator(C, QStringLiteral("ZUS_PODSTAWA_PREFERENCYJNA"), y2025, Value("1399.80"),
                 QStringLiteral("Ustawa o systemie ubezpieczeń społecznych, art. 18a"));
    AddIndicator(C, QStringLiteral("ZUS_PODSTAWA_PREFERENCYJNA"), y2026, Value("1441.80"),
                 QStringLiteral("Ustawa o systemie ubezpieczeń społecznych, art. 18a"));
    AddIndicator(C, QStringLiteral("ZUS_PODSTAWA_PREFERENCYJNA"), y2027, Value("1485.00"),
                 QStringLiteral("Ustawa o systemie ubezpieczeń społecznych, art. 18a"));
    // Thirty times PRZECIETNE_PROGNOZOWANE: 30 × 8673.00 = 260190.00, and 30 × 9420.00 = 282600.00
    // for 2026.
    AddIndicator(C, QStringLiteral("ZUS_LIMIT_ROCZNY"), y2025, Value("260190.00"),
                 QStringLiteral("Ustawa o systemie ubezpieczeń społecznych, art. 19 ust. 1"));
    AddIndicator(C, QStringLiteral("ZUS_LIMIT_ROCZNY"), y2026, Value("282600.00"),
                 QStringLiteral("Ustawa o systemie ubezpieczeń społecznych, art. 19 ust. 1"));
    AddIndicator(C, QStringLiteral("ZUS_MALY_ZUS_LIMIT_PRZYCHODU"), y2025, Value("120000.00"),
                 QStringLiteral("Ustawa o systemie ubezpieczeń społecznych, art. 18c"));
    // The share of MINIMALNE_WYNAGRODZENIE differs by year: 75% of 4666.00 is 3499.50 for 2025,
    // while the rows for 2026 and 2027 equal the full wage, 4806.00 and 4950.00. Do not carry one
    // year's ratio over to another.
    AddIndicator(C, QStringLiteral("ZUS_ZDROWOTNA_PODSTAWA_MIN"), y2025, Value("3499.50"), health);
    AddIndicator(C, QStringLiteral("ZUS_ZDROWOTNA_PODSTAWA_MIN"), y2026, Value("4806.00"), health);
    AddIndicator(C, QStringLiteral("ZUS_ZDROWOTNA_PODSTAWA_MIN"), y2027, Value("4950.00"), health);
    // The three bases are 60%, 100% and 180% of PRZECIETNE_IV_KW_Z_ZYSKIEM for the year, rounded
    // to two decimals. For 2025, 8549.18 gives 5129.508, kept as 5129.51, then 8549.18 itself, and
    // 15388.524, kept as 15388.52.
    AddIndicator(C, QStringLiteral("ZUS_ZDROWOTNA_RYCZALT_PODSTAWA_1"), y2025, Value("5129.51"),
                 health);
    AddIndicator(C, QStringLiteral("ZUS_ZDROWOTNA_RYCZALT_PODSTAWA_1"), y2026, Value("5537.18"),
                 health);
    AddIndicator(C, QStringLiteral("ZUS_ZDROWOTNA_RYCZALT_PODSTAWA_2"), y2025, Value("8549.18"),
                 health);
    AddIndicator(C, QStringLiteral("ZUS_ZDROWOTNA_RYCZALT_PODSTAWA_2"), y2026, Value("9228.64"),
                 health);
    AddIndicator(C, QStringLiteral("ZUS_ZDROWOTNA_RYCZALT_PODSTAWA_3"), y2025, Value("15388.52"),
                 health);
    AddIndicator(C, QStringLiteral("ZUS_ZDROWOTNA_RYCZALT_PODSTAWA_3"), y2026, Value("16611.55"),
                 health);
    AddIndicator(C, QStringLiteral("ZUS_ZDROWOTNA_RYCZALT_PROG_1"), y2025, Value("60000.00"),
                 health);
    AddIndicator(C, QStringLiteral("ZUS_ZDROWOTNA_RYCZALT_PROG_2"), y2025, Value("300000.00"),
                 health);

    // These amounts change on 1 March, not with the calendar year, so a lookup for January 2025
    // still gets 356.19 from the row of 2024-03-01. A day before 2023-03-01 finds no row.
    AddIndicator(C, QStringLiteral("ZASILEK_KWOTA_WOLNA_ALIMENTY"), QDate(2023, 3, 1),
                 Value("317.69"), pensions);
    AddIndicator(C, QStringLiteral("ZASILEK_KWOTA_WOLNA_ALIMENTY"), QDate(2024, 3, 1),
                 Value("356.19"), pensions);
    AddIndicator(C, QStringLiteral("ZASILEK_KWOTA_WOLNA_ALIMENTY"), QDate(2025, 3, 1),
                 Value("375.78"), pensions);
    AddIndicator(C, QStringLiteral("ZASILEK_KWOTA_WOLNA_EGZEKUCJA"), QDate(2023, 3, 1),
                 Value("794.22"), pensions);
    AddIndicator(C, QStringLiteral("ZASILEK_KWOTA_WOLNA_EGZEKUCJA"), QDate(2024, 3, 1),
                 Value("890.48"), pensions);
    AddIndicator(C, QStringLiteral("ZASILEK_KWOTA_WOLNA_EGZEKUCJA"), QDate(2025, 3, 1),
                 Value("939.46"), pensions);
}

// Holds bank rates only; the Add...Interest helpers turn each into finished rows. The eight
// reference rates give four rows each, the four commercial ones two and the eight lombard ones
// three: 32 + 8 + 24 = 64. A lookup before 2025-01-01 finds none of these codes.
void AddInterestRows(TIndicatorValues &C)
{
    // One entry for each change of the rate, oldest first. The order matters to the loop below,
    // which treats the final entry as the current one.
    const struct
    {
        QDate Date;
        // Kept as text so that it goes through Value like the other figures and not through a
        // binary fraction.
        const char *Rate;
    } referenceRates[] = {
        {QDate(2025, 1, 1), "5.75"},  {QDate(2025, 5, 8), "5.25"},  {QDate(2025, 7, 3), "5.00"},
        {QDate(2025, 9, 4), "4.75"},  {QDate(2025, 10, 9), "4.50"}, {QDate(2025, 11, 6), "4.25"},
        {QDate(2025, 12, 4), "4.00"}, {QDate(2026, 3, 5), "3.75"},
    };
    for (const auto &r : referenceRates) {
        // Compares addresses, so r must stay a reference; a copy would never match the array
        // element. Only the last entry gets the published act, the earlier ones just their rate
        // text. After appending an entry, update the act too, because it moves to the new last
        // one.
        const bool last = &r == &referenceRates[std::size(referenceRates) - 1];
        AddStatutoryInterest(C, r.Date, Value(r.Rate),
                             last ? QStringLiteral("M.P. 2026 poz. 367") : QString());
    }

    // The reference rate as it stood on 1 January and 1 July, held for the half-year. The cut to
    // 5.00 on 2025-07-03 is therefore absent: 5.25 applies from 2025-07-01 until 4.00 takes over
    // on 2026-01-01. Do not merge this table with the one above.
    const struct
    {
        QDate Date;
        const char *Rate;
    } commercialRates[] = {
        {QDate(2025, 1, 1), "5.75"},
        {QDate(2025, 7, 1), "5.25"},
        {QDate(2026, 1, 1), "4.00"},
        {QDate(2026, 7, 1), "3.75"},
    };
    for (const auto &r : commercialRates) {
        const bool last = &r == &commercialRates[std::size(commercialRates) - 1];
        AddCommercialInterest(C, r.Date, Value(r.Rate),
                              last ? QStringLiteral("M.P. 2026 poz. 642") : QString());
    }

    // Has the same dates as the reference rates, each value half a point higher, such as 6.25
    // against 5.75. The tables are independent, so a new bank decision has to be entered in both.
    const struct
    {
        QDate Date;
        const char *Rate;
    } lombardRates[] = {
        {QDate(2025, 1, 1), "6.25"},  {QDate(2025, 5, 8), "5.75"},  {QDate(2025, 7, 3), "5.50"},
        {QDate(2025, 9, 4), "5.25"},  {QDate(2025, 10, 9), "5.00"}, {QDate(2025, 11, 6), "4.75"},
        {QDate(2025, 12, 4), "4.50"}, {QDate(2026, 3, 5), "4.25"},
    };
    for (const auto &r : lombardRates) {
        const bool last = &r == &lombardRates[std::size(lombardRates) - 1];
        AddTaxInterest(C, r.Date, Value(r.Rate),
                       last ? QStringLiteral("M.P. 2026 poz. 269") : QString());
    }
}

void AddFixedRowsAfterInterest(TIndicatorValues &C)
{
    // Lets the limits dated with it be found for days in 2024. Most codes begin in 2025, and a
    // lookup for an earlier day returns false for them.
    const QDate y2024(2024, 1, 1);
    const QDate y2025(2025, 1, 1);
    const QDate y2026(2026, 1, 1);
    const QDate y2027(2027, 1, 1);
    const QString pit = QStringLiteral("Ustawa o PIT");
    const QString lumpSum = QStringLiteral("Ustawa o zryczałtowanym podatku dochodowym, art. 12");
    const QString vat = QStringLiteral("Ustawa o VAT");

    AddIndicator(C, QStringLiteral("ODSETKI_PODATKOWE_PROG"), y2025, Value("8.70"),
                 QStringLiteral("Ordynacja podatkowa, art. 54 § 1 pkt 5"));
    AddIndicator(C, QStringLiteral("PIT_SKALA_STAWKA_1"), y2025, Value("12.00"), pit);
    AddIndicator(C, QStringLiteral("PIT_SKALA_STAWKA_2"), y2025, Value("32.00"), pit);
    AddIndicator(C, QStringLiteral("PIT_SKALA_PROG"), y2025, Value("120000.00"), pit);
    AddIndicator(C, QStringLiteral("PIT_KWOTA_WOLNA"), y2025, Value("30000.00"), pit);
    // Follows from two rows above: 12% of 30000.00 is 3600.00. A change of either needs a new row
    // here.
    AddIndicator(C, QStringLiteral("PIT_KWOTA_ZMNIEJSZAJACA"), y2025, Value("3600.00"), pit);
    AddIndicator(C, QStringLiteral("PIT_LINIOWY"), y2025, Value("19.00"),
                 QStringLiteral("Ustawa o PIT, art. 30c"));
    AddIndicator(C, QStringLiteral("PIT_LINIOWY_LIMIT_ZDROWOTNEJ"), y2025, Value("12900.00"),
                 QStringLiteral("Ustawa o PIT, art. 26 ust. 1 pkt 2aa"));
    AddIndicator(C, QStringLiteral("PIT_LINIOWY_LIMIT_ZDROWOTNEJ"), y2026, Value("14100.00"),
                 QStringLiteral("Ustawa o PIT, art. 26 ust. 1 pkt 2aa"));
    AddIndicator(C, QStringLiteral("PIT_IP_BOX"), y2025, Value("5.00"),
                 QStringLiteral("Ustawa o PIT, art. 30ca"));
    AddIndicator(C, QStringLiteral("PIT_DANINA"), y2025, Value("4.00"),
                 QStringLiteral("Ustawa o PIT, art. 30h"));
    AddIndicator(C, QStringLiteral("PIT_DANINA_PROG"), y2025, Value("1000000.00"),
                 QStringLiteral("Ustawa o PIT, art. 30h"));
    AddIndicator(C, QStringLiteral("PIT_ULGI_LIMIT"), y2025, Value("85528.00"),
                 QStringLiteral("Ustawa o PIT, art. 21 ust. 1 pkt 148"));
    AddIndicator(C, QStringLiteral("PIT_RYCZALT_UMOWY"), y2025, Value("12.00"),
                 QStringLiteral("Ustawa o PIT, art. 30 ust. 1 pkt 5a"));
    AddIndicator(C, QStringLiteral("PIT_RYCZALT_UMOWY_PROG"), y2025, Value("200.00"),
                 QStringLiteral("Ustawa o PIT, art. 30 ust. 1 pkt 5a"));

    // The number in the code is the rate itself, an underscore standing for the decimal point:
    // RYCZALT_8_5 holds 8.50.
    AddIndicator(C, QStringLiteral("RYCZALT_17"), y2025, Value("17.00"), lumpSum);
    AddIndicator(C, QStringLiteral("RYCZALT_15"), y2025, Value("15.00"), lumpSum);
    AddIndicator(C, QStringLiteral("RYCZALT_14"), y2025, Value("14.00"), lumpSum);
    AddIndicator(C, QStringLiteral("RYCZALT_12_5"), y2025, Value("12.50"), lumpSum);
    AddIndicator(C, QStringLiteral("RYCZALT_12"), y2025, Value("12.00"), lumpSum);
    AddIndicator(C, QStringLiteral("RYCZALT_10"), y2025, Value("10.00"), lumpSum);
    AddIndicator(C, QStringLiteral("RYCZALT_8_5"), y2025, Value("8.50"), lumpSum);
    AddIndicator(C, QStringLiteral("RYCZALT_5_5"), y2025, Value("5.50"), lumpSum);
    AddIndicator(C, QStringLiteral("RYCZALT_3"), y2025, Value("3.00"), lumpSum);
    AddIndicator(C, QStringLiteral("RYCZALT_NAJEM_PROG"), y2025, Value("100000.00"), lumpSum);
    AddIndicator(C, QStringLiteral("RYCZALT_LIMIT_PRZYCHODU"), y2024, Value("9218200.00"),
                 QStringLiteral("Ustawa o zryczałtowanym podatku dochodowym, art. 6 ust. 4"));
    AddIndicator(C, QStringLiteral("RYCZALT_LIMIT_PRZYCHODU"), y2025, Value("8569200.00"),
                 QStringLiteral("Ustawa o zryczałtowanym podatku dochodowym, art. 6 ust. 4"));
    // One tenth of RYCZALT_LIMIT_PRZYCHODU from the same day: 9218200.00 gives 921820.00 and
    // 8569200.00 gives 856920.00.
    AddIndicator(C, QStringLiteral("RYCZALT_KWARTALNY_LIMIT"), y2024, Value("921820.00"),
                 QStringLiteral("Ustawa o zryczałtowanym podatku dochodowym, art. 21 ust. 1a"));
    AddIndicator(C, QStringLiteral("RYCZALT_KWARTALNY_LIMIT"), y2025, Value("856920.00"),
                 QStringLiteral("Ustawa o zryczałtowanym podatku dochodowym, art. 21 ust. 1a"));
    // The cash method of income tax exists from 2025 and its limit is a fixed amount in złoty,
    // not one converted from euro; the row is restated for 2026, when the law left it as it was.
    const QString cashMethod = QStringLiteral("Ustawa o PIT (metoda kasowa od 2025 r.)");
    AddIndicator(C, QStringLiteral("PIT_KASOWY_LIMIT"), y2025, Value("1000000.00"), cashMethod);
    AddIndicator(C, QStringLiteral("PIT_KASOWY_LIMIT"), y2026, Value("1000000.00"), cashMethod);

    AddIndicator(C, QStringLiteral("KUP_PRACA"), y2025, Value("250.00"),
                 QStringLiteral("Ustawa o PIT, art. 22 ust. 2"));
    // Twelve times the monthly amount: 12 × 250.00 = 3000.00, and for the raised costs below 12 ×
    // 300.00 = 3600.00.
    AddIndicator(C, QStringLiteral("KUP_PRACA_ROCZNY_MAKS"), y2025, Value("3000.00"),
                 QStringLiteral("Ustawa o PIT, art. 22 ust. 2"));
    AddIndicator(C, QStringLiteral("KUP_PRACA_PODWYZSZONE"), y2025, Value("300.00"),
                 QStringLiteral("Ustawa o PIT, art. 22 ust. 2"));
    AddIndicator(C, QStringLiteral("KUP_PRACA_PODWYZSZONE_ROCZNY_MAKS"), y2025, Value("3600.00"),
                 QStringLiteral("Ustawa o PIT, art. 22 ust. 2"));
    AddIndicator(C, QStringLiteral("KUP_ZLECENIE_DZIELO"), y2025, Value("20.00"),
                 QStringLiteral("Ustawa o PIT, art. 22 ust. 9 pkt 4"));
    AddIndicator(C, QStringLiteral("KUP_PRAWA_AUTORSKIE"), y2025, Value("50.00"),
                 QStringLiteral("Ustawa o PIT, art. 22 ust. 9 pkt 3"));
    AddIndicator(C, QStringLiteral("KUP_PRAWA_AUTORSKIE_LIMIT"), y2025, Value("120000.00"),
                 QStringLiteral("Ustawa o PIT, art. 22 ust. 9a"));

    AddIndicator(C, QStringLiteral("VAT_ZWOLNIENIE_PODMIOTOWE"), y2025, Value("200000.00"),
                 vat + QStringLiteral(", art. 113 ust. 1"));
    AddIndicator(C, QStringLiteral("VAT_ZWOLNIENIE_PODMIOTOWE"), y2026, Value("240000.00"),
                 vat + QStringLiteral(", art. 113 ust. 1"));
    AddIndicator(C, QStringLiteral("VAT_MALY_PODATNIK"), y2024, Value("9218000.00"),
                 vat + QStringLiteral(", art. 2 pkt 25"));
    AddIndicator(C, QStringLiteral("VAT_MALY_PODATNIK"), y2025, Value("8569000.00"),
                 vat + QStringLiteral(", art. 2 pkt 25"));
    AddIndicator(C, QStringLiteral("VAT_SPRZEDAZ_NA_ODLEGLOSC"), y2025, Value("42000.00"),
                 vat + QStringLiteral(", art. 22a"));
    AddIndicator(C, QStringLiteral("VAT_MPP_PROG"), y2025, Value("15000.00"),
                 vat + QStringLiteral(", art. 108a ust. 1a"));
    AddIndicator(
        C, QStringLiteral("VAT_KASA_ZWOLNIENIE"), y2025, Value("20000.00"),
        QStringLiteral(
            "Rozporządzenie MF w sprawie zwolnień z obowiązku prowadzenia ewidencji przy zastosowaniu kas rejestrujących"));

    const QString wage2025 = QStringLiteral("Dz.U. 2024 poz. 1362");
    const QString wage2026 =
        QStringLiteral("Rozporządzenie RM w sprawie minimalnego wynagrodzenia w 2026 r.");
    const QString wage2027 = QStringLiteral("Dz.U. 2026 poz. 1213");
    // ZUS_PODSTAWA_PREFERENCYJNA and ZUS_ZDROWOTNA_PODSTAWA_MIN repeat shares of this wage as
    // written-out amounts, so a new wage row calls for a look at those too.
    AddIndicator(C, QStringLiteral("MINIMALNE_WYNAGRODZENIE"), y2025, Value("4666.00"), wage2025);
    AddIndicator(C, QStringLiteral("MINIMALNE_WYNAGRODZENIE"), y2026, Value("4806.00"), wage2026);
    AddIndicator(C, QStringLiteral("MINIMALNE_WYNAGRODZENIE"), y2027, Value("4950.00"), wage2027);
    AddIndicator(C, QStringLiteral("MINIMALNA_STAWKA_GODZINOWA"), y2025, Value("30.50"), wage2025);
    AddIndicator(C, QStringLiteral("MINIMALNA_STAWKA_GODZINOWA"), y2026, Value("31.40"), wage2026);
    AddIndicator(C, QStringLiteral("MINIMALNA_STAWKA_GODZINOWA"), y2027, Value("32.30"), wage2027);

    AddIndicator(C, QStringLiteral("PRZECIETNE_PROGNOZOWANE"), y2025, Value("8673.00"),
                 QStringLiteral("Ustawa budżetowa na rok 2025"));
    AddIndicator(C, QStringLiteral("PRZECIETNE_PROGNOZOWANE"), y2026, Value("9420.00"),
                 QStringLiteral("Ustawa budżetowa na rok 2026"));
    AddIndicator(C, QStringLiteral("PRZECIETNE_IV_KW_Z_ZYSKIEM"), y2025, Value("8549.18"),
                 QStringLiteral("Komunikat Prezesa GUS (IV kwartał 2024 r.)"));
    AddIndicator(C, QStringLiteral("PRZECIETNE_IV_KW_Z_ZYSKIEM"), y2026, Value("9228.64"),
                 QStringLiteral("Komunikat Prezesa GUS (IV kwartał 2025 r.)"));
    // Dated from when the figure applies, not from the quarter it describes: 2025-03-15 finds
    // 8477.21, the figure for the fourth quarter of 2024. PRZECIETNE_ROCZNE works alike, the row
    // from 2024-02-01 holding the figure for 2023.
    AddIndicator(C, QStringLiteral("PRZECIETNE_KWARTALNE"), QDate(2025, 2, 1), Value("8477.21"),
                 QStringLiteral("Komunikat Prezesa GUS (IV kwartał 2024 r.)"));
    AddIndicator(C, QStringLiteral("PRZECIETNE_KWARTALNE"), QDate(2025, 5, 1), Value("8962.28"),
                 QStringLiteral("Komunikat Prezesa GUS (I kwartał 2025 r.)"));
    AddIndicator(C, QStringLiteral("PRZECIETNE_ROCZNE"), QDate(2024, 2, 1), Value("7155.48"),
                 QStringLiteral("Komunikat Prezesa GUS (rok 2023)"));
    AddIndicator(C, QStringLiteral("PRZECIETNE_ROCZNE"), QDate(2025, 2, 1), Value("8181.72"),
                 QStringLiteral("Komunikat Prezesa GUS (rok 2024)"));
}

} // namespace

// Builds the whole list anew on each call and hands it over by value, so a caller with many
// lookups does better to keep the result.
TIndicatorValues IndicatorCatalog()
{
    TIndicatorValues catalog;
    // Matches the rows added below: 52 + 64 + 59 = 175. It only spares reallocation; with more
    // rows the list simply grows.
    catalog.reserve(175);
    AddFixedRowsBeforeInterest(catalog);
    AddInterestRows(catalog);
    AddFixedRowsAfterInterest(catalog);
    return catalog;
}

// Returns true and a copy of the row in force on ADate. A code without a row begun by then returns
// false and resets AValue, so the caller's earlier content is lost either way.
bool FindIndicator(const TIndicatorValues &ACatalog, const QString &ACode, const QDate &ADate,
                   TIndicatorValue &AValue)
{
    const QString code = NormalizeIndicatorCode(ACode);
    const TIndicatorValue *found = nullptr;
    for (const TIndicatorValue &row : ACatalog) {
        // Only ACode was normalized; row.Code is compared as stored, apart from ASCII letter case.
        // A row starting on ADate itself already counts.
        if (!TStringUtils::SameTextAscii(row.Code, code) || row.ValidFrom > ADate)
            continue;
        // The strict comparison keeps the first of two rows with the same code and date, so
        // appending a duplicate does not override the earlier row.
        if (!found || row.ValidFrom > found->ValidFrom)
            found = &row;
    }
    AValue = found ? *found : TIndicatorValue();
    return found != nullptr;
}

// Brings a typed code to the form the catalogue uses: " zus_ fep " becomes "ZUS_FEP". An empty
// code stays empty.
QString NormalizeIndicatorCode(const QString &ACode)
{
    QString code = ACode;
    // Removes spaces inside the code as well, which trimming alone would leave. They are dropped
    // and not turned into underscores, so "km motocykl" becomes "KMMOTOCYKL" and does not find
    // KM_MOTOCYKL.
    code.remove(QLatin1Char(' '));
    return QLocale().toUpper(TStringUtils::Trim(code));
}

// Appends without normalizing the code or looking for duplicates. ACode must come without spaces,
// because FindIndicator strips them from the code it searches for and would not match such a row.
void AddIndicator(TIndicatorValues &ACatalog, const QString &ACode, const QDate &AValidFrom,
                  TMoney AValue, const QString &ALegalAct)
{
    TIndicatorValue row;
    row.Code = ACode;
    row.ValidFrom = AValidFrom;
    row.Value = AValue;
    // Marks the row as coming from the catalogue; each row built in this code gets the same mark.
    row.Source = isCatalog;
    row.LegalAct = ALegalAct;
    ACatalog.append(row);
}

// Turns one reference rate into four rows with the same date and legal act. For 5.75 these are
// 5.75 + 3.5 = 9.25, 5.75 + 5.5 = 11.25, and their doubles 18.50 and 22.50.
void AddStatutoryInterest(TIndicatorValues &ACatalog, const QDate &ADate, TMoney AReferenceRate,
                          const QString &ALegalAct)
{
    const QString legalAct = DerivedLegalAct(
        ALegalAct, RateText(QStringLiteral("Stopa referencyjna NBP %s%%"), AReferenceRate));
    // The additions are percentage points, not a percentage of the rate.
    const TMoney statutory = AReferenceRate + Value("3.5");
    const TMoney late = AReferenceRate + Value("5.5");
    AddIndicator(ACatalog, QStringLiteral("ODSETKI_USTAWOWE"), ADate, statutory, legalAct);
    AddIndicator(ACatalog, QStringLiteral("ODSETKI_ZA_OPOZNIENIE"), ADate, late, legalAct);
    // Each maximum is twice its own base rate, so a change to an addition above moves its maximum
    // as well.
    AddIndicator(ACatalog, QStringLiteral("ODSETKI_MAKSYMALNE"), ADate, statutory.MultipliedBy(2),
                 legalAct);
    AddIndicator(ACatalog, QStringLiteral("ODSETKI_MAKSYMALNE_ZA_OPOZNIENIE"), ADate,
                 late.MultipliedBy(2), legalAct);
}

// Expects the rate held for the half-year, not the one of the latest bank decision. For 5.75 it
// adds 15.75 and, for ODSETKI_HANDLOWE_LECZNICZE, 13.75.
void AddCommercialInterest(TIndicatorValues &ACatalog, const QDate &ADate, TMoney AReferenceRate,
                           const QString &ALegalAct)
{
    const QString legalAct = DerivedLegalAct(
        ALegalAct, RateText(QStringLiteral("Stopa referencyjna NBP %s%%"), AReferenceRate));
    AddIndicator(ACatalog, QStringLiteral("ODSETKI_HANDLOWE"), ADate, AReferenceRate + Value("10"),
                 legalAct);
    AddIndicator(ACatalog, QStringLiteral("ODSETKI_HANDLOWE_LECZNICZE"), ADate,
                 AReferenceRate + Value("8"), legalAct);
}

void AddTaxInterest(TIndicatorValues &ACatalog, const QDate &ADate, TMoney ALombardRate,
                    const QString &ALegalAct)
{
    const QString legalAct = DerivedLegalAct(
        ALegalAct, RateText(QStringLiteral("Stopa lombardowa NBP %s%%"), ALombardRate));
    // Twice the lombard rate plus two points, but never below eight percent.
    const TMoney rate = std::max(ALombardRate.MultipliedBy(2) + Value("2"), Value("8"));
    // The rate has two decimals, so half and one and a half of it stay exact in four.
    AddIndicator(ACatalog, QStringLiteral("ODSETKI_PODATKOWE"), ADate, rate, legalAct);
    AddIndicator(ACatalog, QStringLiteral("ODSETKI_PODATKOWE_OBNIZONE"), ADate,
                 TMoney::FromRaw(rate.Raw() / 2), legalAct);
    // Multiplies before dividing, so that halving comes last and cannot drop a remainder that
    // would then be tripled. Both derived rows start from the rate after the floor was applied.
    AddIndicator(ACatalog, QStringLiteral("ODSETKI_PODATKOWE_PODWYZSZONE"), ADate,
                 TMoney::FromRaw(rate.Raw() * 3 / 2), legalAct);
}
