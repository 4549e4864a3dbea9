/*
 * Holds the rules of the sales register: it checks entries, puts them in order, sums them and
 * measures the sums against a revenue limit derived from the minimum wage. LimitRuleAt gives the
 * limit period and amount for a day; the summaries collect entries into such periods, and the
 * warnings and both printouts are written from the summaries. Where order matters it comes from
 * ReorderedPositions, except in PeriodSummary, which relies on its caller. Amounts are integers
 * multiplied in 128 bits, so limits and percentages are exact until they are rounded. No entries
 * are kept between calls.
 */
#include "uRevenueRegister.h"

#include "uIndicator.h"

#include <framework/uDateUtils.h>
#include <framework/uFormat.h>
#include <framework/uStringUtils.h>
#include <users/uUser.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <vector>

namespace {

constexpr int DescriptionMax = 256;
constexpr int DocumentMax = 64;
// 99 999 999.99 zł: what the amount column of the register holds.
constexpr std::int64_t AmountMaxRaw = 999'999'999'900;
constexpr std::int64_t RawPerZloty = TMoney::Scale;

const QString MinimumWageCode = QStringLiteral("MINIMALNE_WYNAGRODZENIE");

using TInt128 = __int128;

// A null date stands for day number 0, which the year, month and limit rules meet as
// 30 December 1899, before any minimum wage.
QDate DayOf(const QDate &ADate)
{
    // Calendar arithmetic on a null QDate gives no usable year or month, so the functions below
    // pass dates through here before they take them apart.
    return ADate.isValid() ? ADate : QDate(1899, 12, 30);
}

qint32 OrderNumber(qint32 ANumber)
{
    // Entries not numbered yet come after every numbered entry of their day.
    return ANumber < 1 ? INT_MAX : ANumber;
}

// The register order packed into two words compared as one 128-bit number: the day and
// the number in the high word, the id and the input position (which makes the order
// stable) in the low one. Sorting these small keys and moving each entry once is far
// cheaper than moving whole entries around while sorting.
using TOrderKey = unsigned __int128;

// Must stay below every key DayKey gives a valid date, the smallest of which is 1.
constexpr quint64 NullDayKey = 0;

// Days of valid dates count from 1, so that the null date (day 0) sorts first.
quint64 DayKey(const QDate &ADate, qint64 AFirstDay)
{
    return ADate.isValid() ? quint64(ADate.toJulianDay() - AFirstDay) + 1 : NullDayKey;
}

// As plain unsigned words -1 would sort after 1. With the bit flipped, -1 becomes 0x7FFFFFFF, 0
// becomes 0x80000000 and 1 becomes 0x80000001, which is the signed order.
quint32 IdKey(qint32 AId)
{
    // Flipping the sign bit keeps the order of signed ids in an unsigned word.
    return quint32(AId) ^ 0x8000'0000u;
}

// The positions of AEntries in register order; nothing when they are in it already, as the
// database delivers them, which costs one pass and no memory.
std::optional<std::vector<qsizetype>> ReorderedPositions(const TRevenueEntries &AEntries)
{
    const qsizetype count = AEntries.size();
    bool ordered = true;
    qint64 firstDay = 0;
    qint64 lastDay = 0;
    bool anyDay = false;
    // One pass answers two questions: whether a neighbour pair is out of order, and the span of
    // the valid days, which decides below whether the packed keys fit. The pass therefore goes on
    // after the first disorder is found.
    for (qsizetype i = 0; i < count; ++i) {
        const QDate &day = AEntries.at(i).SaleDate;
        if (day.isValid()) {
            const qint64 julian = day.toJulianDay();
            firstDay = anyDay ? std::min(firstDay, julian) : julian;
            lastDay = anyDay ? std::max(lastDay, julian) : julian;
            anyDay = true;
        }
        // Only a strict step backwards counts, so entries that compare equal leave the list
        // ordered and keep their places.
        if (ordered && i > 0 && EntryPrecedes(AEntries.at(i), AEntries.at(i - 1)))
            ordered = false;
    }
    if (ordered)
        return std::nullopt;

    std::vector<qsizetype> order(static_cast<std::size_t>(count));
    // Days further apart than 32 bits hold (no register has them) take the slow comparison.
    if (lastDay - firstDay >= qint64(0xFFFF'FFFE) || count > qsizetype(0xFFFF'FFFF)) {
        for (qsizetype i = 0; i < count; ++i)
            order[static_cast<std::size_t>(i)] = i;
        // Must give the same order as the packed keys below, ties included; a stable sort keeps
        // equal entries in input order, as the position does in the keys.
        std::stable_sort(order.begin(), order.end(), [&AEntries](qsizetype A, qsizetype B) {
            return EntryPrecedes(AEntries.at(A), AEntries.at(B));
        });
        return order;
    }
    std::vector<TOrderKey> keys(static_cast<std::size_t>(count));
    for (qsizetype i = 0; i < count; ++i) {
        const TRevenueEntry &entry = AEntries.at(i);
        // The day key fills the upper 32 bits and the number the lower ones. The range check above
        // keeps the day key at 0xFFFFFFFE or less, so the shift loses nothing. An entry of the
        // first day numbered 5 gets 0x00000001'00000005, and one of that day without a number
        // 0x00000001'7FFFFFFF, which sorts after it.
        const quint64 high =
            (DayKey(entry.SaleDate, firstDay) << 32) | quint32(OrderNumber(entry.Number));
        const quint64 low = (quint64(IdKey(entry.Id)) << 32) | quint64(i);
        keys[static_cast<std::size_t>(i)] = (TOrderKey(high) << 64) | low;
    }
    // The position makes each key unique, so the unstable sort still gives a definite order.
    std::sort(keys.begin(), keys.end());
    // The lowest 32 bits of a key are the input position, so the cast alone recovers it.
    for (qsizetype i = 0; i < count; ++i)
        order[static_cast<std::size_t>(i)] = qsizetype(quint32(keys[static_cast<std::size_t>(i)]));
    return order;
}

// Calls AVisit with every entry in register order.
template <typename Visit> void InRegisterOrder(const TRevenueEntries &AEntries, Visit &&AVisit)
{
    // The visitor gets references into AEntries, so it must not change that list while the visit
    // runs.
    const std::optional<std::vector<qsizetype>> order = ReorderedPositions(AEntries);
    if (!order) {
        for (const TRevenueEntry &entry : AEntries)
            AVisit(entry);
        return;
    }
    for (const qsizetype i : *order)
        AVisit(AEntries.at(i));
}

// ANumerator / ADenominator rounded half to the even neighbour; ADenominator > 0.
TInt128 RoundedHalfEven(TInt128 ANumerator, TInt128 ADenominator)
{
    // Integer division cuts towards zero and the remainder takes the numerator's sign, so the
    // correction moves away from zero. 5 / 2 gives 2 with an exact half left and stays at the even
    // 2; 7 / 2 gives 3 and goes to 4; -7 / 2 gives -3 and goes to -4.
    TInt128 quotient = ANumerator / ADenominator;
    const TInt128 remainder = ANumerator % ADenominator;
    const TInt128 twice = (remainder < 0 ? -remainder : remainder) * 2;
    if (twice > ADenominator || (twice == ADenominator && quotient % 2 != 0))
        quotient += remainder < 0 ? -1 : 1;
    return quotient;
}

// Expects a positive denominator. An exact half always moves outwards: 5 / 2 gives 3 and -5 / 2
// gives -3.
TInt128 RoundedHalfAwayFromZero(TInt128 ANumerator, TInt128 ADenominator)
{
    TInt128 quotient = ANumerator / ADenominator;
    const TInt128 remainder = ANumerator % ADenominator;
    if ((remainder < 0 ? -remainder : remainder) * 2 >= ADenominator)
        quotient += remainder < 0 ? -1 : 1;
    return quotient;
}

// Plain division would turn -1 / 100 into 0; here a negative numerator with a remainder goes one
// lower, to -1. The denominator must be positive.
TInt128 FlooredDivision(TInt128 ANumerator, TInt128 ADenominator)
{
    TInt128 quotient = ANumerator / ADenominator;
    if (ANumerator % ADenominator != 0 && ANumerator < 0)
        --quotient;
    return quotient;
}

// Shares stay far inside int64 for any amount the register accepts; the clamp only keeps a
// nonsense sum from wrapping round.
qint64 ClampedToInt64(TInt128 AValue)
{
    if (AValue > LLONG_MAX)
        return LLONG_MAX;
    if (AValue < LLONG_MIN)
        return LLONG_MIN;
    return static_cast<qint64>(AValue);
}

// "0.##": up to two decimals, none when they are zero.
QString PercentText(TMoney APercent)
{
    QString text = APercent.Text(2, false);
    // Zeros are cut only as far as the decimal comma, so those of the whole part survive: "50,00"
    // shrinks to "50," and then to "50", while "12,50" becomes "12,5".
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char(',')))
        text.chop(1);
    return text;
}

const TIndicatorValues &Catalog()
{
    // The catalogue is constant; building it once keeps the limit of every period cheap.
    static const TIndicatorValues catalog = IndicatorCatalog();
    return catalog;
}

// Adds one entry and notes the first day on which the sum went above the limit. Reaching the limit
// exactly is not passing it: with a limit of 3181.50 a sum of 3181.50 leaves the day unset and
// 3181.51 sets it. Once set, the day stays, even when a later refund brings the sum down again.
// Entries must arrive in register order, or the day noted is the wrong one. A limit of zero means
// there is none to pass.
void AddToSummary(TRevenuePeriodSummary &ASummary, const TRevenueEntry &AEntry)
{
    ASummary.Revenue += AEntry.Amount;
    if (!ASummary.ExceededOn.isValid() && ASummary.Rule.Limit > TMoney()
        && ASummary.Revenue > ASummary.Rule.Limit)
        ASummary.ExceededOn = DayOf(AEntry.SaleDate);
}

// Joins the parts with a dash only when both are there, so an entry with just one of them shows no
// stray separator.
QString SaleCellText(const TRevenueEntry &AEntry)
{
    const QString description = TStringUtils::Trim(AEntry.Description);
    const QString document = TStringUtils::Trim(AEntry.Document);
    if (document.isEmpty())
        return description;
    const QString separator = description.isEmpty() ? QString() : QStringLiteral(" - ");
    return TStringUtils::Trim(description + separator + document);
}

QString MonthTotalLabel(const QDate &AMonthStart)
{
    return QStringLiteral("Razem ") + MonthName(AMonthStart.month()) + QLatin1Char(' ')
           + QString::number(AMonthStart.year());
}

QString RegisterPeriodText(const QDate &AFrom, const QDate &ATo)
{
    if (AFrom.isValid() && ATo.isValid())
        return Format(QStringLiteral("okres %s - %s"), {DateText(AFrom), DateText(ATo)});
    if (AFrom.isValid())
        return QStringLiteral("od ") + DateText(AFrom);
    if (ATo.isValid())
        return QStringLiteral("do ") + DateText(ATo);
    return QStringLiteral("wszystkie wpisy");
}

} // namespace

// Returns the message for the first rule broken, or an empty text for a valid entry. The date is
// checked before the amount, and the entry form moves its focus in the same order.
QString ValidateEntry(const TRevenueEntry &AEntry)
{
    if (!AEntry.SaleDate.isValid())
        return QStringLiteral("Podaj datę sprzedaży.");
    if (AEntry.SaleDate < RegisterStartDate)
        return QStringLiteral(
            "Data sprzedaży jest za wczesna - działalność nierejestrowana istnieje od 30 kwietnia 2018 r.");
    const std::int64_t amount = AEntry.Amount.Raw();
    if (amount == 0)
        return QStringLiteral(
            "Podaj kwotę sprzedaży (zwrot, bonifikata lub skonto - kwota ujemna).");
    // Refunds are negative amounts, so the bound applies on both sides.
    if (amount > AmountMaxRaw || amount < -AmountMaxRaw)
        return QStringLiteral("Kwota sprzedaży jest za duża.");
    // The length is measured after trimming, but the entry itself is not trimmed here; the entry
    // form does that in EditedEntry before it calls this check.
    if (TStringUtils::Trim(AEntry.Description).size() > DescriptionMax)
        return Format(QStringLiteral("Opis sprzedaży może mieć najwyżej %d znaków."),
                      {DescriptionMax});
    if (TStringUtils::Trim(AEntry.Document).size() > DocumentMax)
        return Format(QStringLiteral("Dowód sprzedaży może mieć najwyżej %d znaków."),
                      {DocumentMax});
    return {};
}

void RegisterRevenueFunction(const QString &AGroup)
{
    RegisterAppFunction(RevenueFunctionCode, RevenueFunctionCaption, AGroup,
                        {upView, upAdd, upEdit, upDelete, upPrint});
}

bool CanEditRegister(const TUser &AUser, bool AAllowEdit)
{
    return AAllowEdit && HasPermission(AUser, RevenueFunctionCode, upEdit);
}

// AAllowEdit switches off adding, editing and deleting together, whatever the user's permissions
// are; printing depends on the permission alone.
TRevenueRegisterRights RevenueRegisterRights(const TUser &AUser, bool AAllowEdit)
{
    TRevenueRegisterRights rights;
    rights.Add = AAllowEdit && HasPermission(AUser, RevenueFunctionCode, upAdd);
    rights.Edit = CanEditRegister(AUser, AAllowEdit);
    rights.Delete = AAllowEdit && HasPermission(AUser, RevenueFunctionCode, upDelete);
    rights.Print = HasPermission(AUser, RevenueFunctionCode, upPrint);
    return rights;
}

int EntryYear(const TRevenueEntry &AEntry)
{
    return DayOf(AEntry.SaleDate).year();
}

// Orders by day, then number, then id; entries without a date come first. ReorderedPositions packs
// the same three values into its keys, so a change here has to be made there too.
bool EntryPrecedes(const TRevenueEntry &A, const TRevenueEntry &B)
{
    if (A.SaleDate != B.SaleDate)
        return A.SaleDate < B.SaleDate;
    const qint32 numberA = OrderNumber(A.Number);
    const qint32 numberB = OrderNumber(B.Number);
    if (numberA != numberB)
        return numberA < numberB;
    return A.Id < B.Id;
}

TRevenueEntries SortEntries(const TRevenueEntries &AEntries)
{
    const std::optional<std::vector<qsizetype>> order = ReorderedPositions(AEntries);
    // Entries already in order are handed back shared: the copy is made only when one of
    // the two lists is changed.
    if (!order)
        return AEntries;
    TRevenueEntries sorted;
    sorted.reserve(AEntries.size());
    for (const qsizetype i : *order)
        sorted.append(AEntries.at(i));
    return sorted;
}

void AppendEntry(TRevenueEntries &AEntries, const TRevenueEntry &AEntry)
{
    AEntries.append(AEntry);
}

// Both ends belong to the range, and a null end leaves that side open. An entry without a date
// counts as 30 December 1899: it passes when there is no start date and fails against any later
// one.
bool InDateRange(const QDate &ADate, const QDate &AFrom, const QDate &ATo)
{
    const QDate day = DayOf(ADate);
    if (AFrom.isValid() && day < AFrom)
        return false;
    if (ATo.isValid() && day > ATo)
        return false;
    return true;
}

TRevenueEntries EntriesInRange(const TRevenueEntries &AEntries, const QDate &AFrom,
                               const QDate &ATo)
{
    TRevenueEntries inRange;
    InRegisterOrder(AEntries, [&](const TRevenueEntry &AEntry) {
        if (InDateRange(AEntry.SaleDate, AFrom, ATo))
            inRange.append(AEntry);
    });
    return inRange;
}

// A sum does not depend on order, so the entries are taken as they come and the sorting is spared.
TMoney RevenueInRange(const TRevenueEntries &AEntries, const QDate &AFrom, const QDate &ATo)
{
    TMoney sum;
    for (const TRevenueEntry &entry : AEntries) {
        if (InDateRange(entry.SaleDate, AFrom, ATo))
            sum += entry.Amount;
    }
    return sum;
}

// Gives one element per entry, in register order and not in the order of AEntries. A caller that
// pairs the two by index must pass a sorted list, as BuildRegisterPrintout does. Each total
// includes the entry it stands beside.
TRevenueRunnings RunningTotals(const TRevenueEntries &AEntries)
{
    TRevenueRunnings totals;
    totals.reserve(AEntries.size());
    TMoney month;
    TMoney quarter;
    TMoney year;
    TMoney limitPeriod;
    int currentYear = 0;
    int currentMonth = 0;
    int currentQuarter = 0;
    TRevenueLimitRule rule;
    InRegisterOrder(AEntries, [&](const TRevenueEntry &AEntry) {
        const QDate day = DayOf(AEntry.SaleDate);
        int y = 0;
        int m = 0;
        int d = 0;
        // One conversion of the day number instead of one for the year and one for the month.
        day.getDate(&y, &m, &d);
        // Months 1 to 3 give quarter 1 and months 10 to 12 quarter 4: November is (11 - 1) / 3 + 1
        // = 4.
        const int q = (m - 1) / 3 + 1;
        if (y != currentYear) {
            year = TMoney();
            currentYear = y;
            // A new year restarts its month and quarter even when January follows January.
            currentMonth = 0;
            currentQuarter = 0;
        }
        if (m != currentMonth) {
            month = TMoney();
            currentMonth = m;
        }
        if (q != currentQuarter) {
            quarter = TMoney();
            currentQuarter = q;
        }
        // The rule starts without a period and then contains no day, so the first entry always
        // fetches one. After that a rule is looked up only when an entry leaves the period, which
        // sorted entries do once per period.
        if (!rule.Contains(day)) {
            rule = LimitRuleAt(day);
            limitPeriod = TMoney();
        }
        month += AEntry.Amount;
        quarter += AEntry.Amount;
        year += AEntry.Amount;
        limitPeriod += AEntry.Amount;
        totals.append(TRevenueRunning{month, quarter, year, limitPeriod, rule.Limit});
    });
    return totals;
}

// A rule that has not been filled contains nothing. RunningTotals and BuildRegisterPrintout count
// on this to start with an empty rule.
bool TRevenueLimitRule::Contains(const QDate &ADate) const
{
    if (!PeriodStart.isValid())
        return false;
    const QDate day = DayOf(ADate);
    return day >= PeriodStart && day <= PeriodEnd;
}

// A quarter rule starting on 1 April 2026 takes index 2 - 1 and reads "II kwartał 2026"; a month
// rule gives the month's name and year.
QString TRevenueLimitRule::PeriodName() const
{
    if (!PeriodStart.isValid())
        return {};
    if (PeriodKind == rlpQuarter) {
        static const QString quarterNames[] = {QStringLiteral("I"), QStringLiteral("II"),
                                               QStringLiteral("III"), QStringLiteral("IV")};
        return Format(QStringLiteral("%s kwartał %d"),
                      {quarterNames[QuarterOf(PeriodStart) - 1], PeriodStart.year()});
    }
    return Format(QStringLiteral("%s %d"), {MonthName(PeriodStart.month()), PeriodStart.year()});
}

QString TRevenueLimitRule::BasisText() const
{
    return Format(QStringLiteral("%s%% minimalnego wynagrodzenia (%s zł)"),
                  {PercentText(Percent), MoneyText(MinimumWage)});
}

qint64 TRevenuePeriodSummary::UsedPercentTenths() const
{
    if (Rule.Limit <= TMoney())
        return 0;
    return ClampedToInt64(RoundedHalfAwayFromZero(TInt128(Revenue.Raw()) * 1000, Rule.Limit.Raw()));
}

// Rounds down, so 100 never appears before the limit is really reached: 3181.49 of 3181.50 gives
// 99 here, while UsedPercentTenths rounds it up to 1000. A negative revenue also goes down, so -10
// of 3000 gives -1.
qint64 TRevenuePeriodSummary::WholeUsedPercent() const
{
    if (Rule.Limit <= TMoney())
        return 0;
    return ClampedToInt64(FlooredDivision(TInt128(Revenue.Raw()) * 100, Rule.Limit.Raw()));
}

double TRevenuePeriodSummary::UsedPercent() const
{
    return static_cast<double>(UsedPercentTenths()) / 10.0;
}

bool TRevenuePeriodSummary::ReachesWarningShare() const
{
    if (Rule.Limit <= TMoney())
        return false;
    // Compares against four fifths of the limit without dividing, so no rounding shifts the
    // boundary. For 3181.50 the warning starts at exactly 2545.20, where both sides equal 12726
    // zł.
    return TInt128(Revenue.Raw()) * 5 >= TInt128(Rule.Limit.Raw()) * 4;
}

// Must stay in ascending order of dates, because MinimumWageAt lets the last matching row win.
QList<TWageItem> MinimumWageTable()
{
    return {
        {QDate(2018, 1, 1), TMoney::FromZlote(2100)}, {QDate(2019, 1, 1), TMoney::FromZlote(2250)},
        {QDate(2020, 1, 1), TMoney::FromZlote(2600)}, {QDate(2021, 1, 1), TMoney::FromZlote(2800)},
        {QDate(2022, 1, 1), TMoney::FromZlote(3010)}, {QDate(2023, 1, 1), TMoney::FromZlote(3490)},
        {QDate(2023, 7, 1), TMoney::FromZlote(3600)}, {QDate(2024, 1, 1), TMoney::FromZlote(4242)},
        {QDate(2024, 7, 1), TMoney::FromZlote(4300)},
    };
}

// The indicator catalogue has priority and the table is used only for days it does not cover. A
// day before the table's first row gets a wage of zero, hence a limit of zero, which the summaries
// and warnings treat as no limit.
TMoney MinimumWageAt(const QDate &ADate)
{
    const QDate day = DayOf(ADate);
    TIndicatorValue indicator;
    if (FindIndicator(Catalog(), MinimumWageCode, day, indicator))
        return indicator.Value;
    static const QList<TWageItem> table = MinimumWageTable();
    TMoney wage;
    for (const TWageItem &item : table) {
        if (item.ValidFrom <= day)
            wage = item.Value;
    }
    return wage;
}

// Works out the whole rule for the period that holds the day: its kind, its ends, the share of the
// wage and the limit. Any day of a period gives the same limit, because the wage is taken at the
// period's start and not on the day asked for.
TRevenueLimitRule LimitRuleAt(const QDate &ADate)
{
    const QDate day = DayOf(ADate);
    TRevenueLimitRule rule;
    if (day >= QuarterlyLimitStart) {
        rule.PeriodKind = rlpQuarter;
        rule.PeriodStart = TDateUtils::StartOfQuarter(day);
        rule.PeriodEnd = TDateUtils::EndOfQuarter(day);
        // The quarterly share equals three monthly ones, 3 x 75.
        rule.Percent = TMoney::FromZlote(225);
    } else {
        rule.PeriodKind = rlpMonth;
        rule.PeriodStart = TDateUtils::StartOfMonth(day);
        rule.PeriodEnd = TDateUtils::EndOfMonth(day);
        rule.Percent = TMoney::FromZlote(day < FullLimitShareStart ? 50 : 75);
    }
    rule.MinimumWage = MinimumWageAt(rule.PeriodStart);
    // Wage times percent, exact in 128 bits, rounded to whole złoty half to even, then
    // divided by 100: the limit is always whole grosze.
    const TInt128 product = TInt128(rule.MinimumWage.Raw()) * rule.Percent.Raw();
    // Both factors carry the money scale, so the product carries it twice and is divided by its
    // square. A wage of 4242 zł at 75 percent gives 318150, and the next line makes that 3181.50
    // zł. A wage of 4242.50 gives 318187.5, which goes to the even 318188 and so to 3181.88 zł.
    const TInt128 wholeZlote = RoundedHalfEven(product, TInt128(RawPerZloty) * RawPerZloty);
    rule.Limit = TMoney::FromRaw(ClampedToInt64(wholeZlote * RawPerZloty / 100));
    return rule;
}

// Steps from one period to the day after it, so the periods follow each other without gaps and the
// same loop serves months and quarters. A year QDate cannot represent, such as 0, gives an empty
// list.
TRevenueLimitRules LimitRulesOfYear(int AYear)
{
    TRevenueLimitRules rules;
    const QDate last(AYear, 12, 31);
    for (QDate day(AYear, 1, 1); day.isValid() && day <= last;) {
        const TRevenueLimitRule rule = LimitRuleAt(day);
        rules.append(rule);
        day = rule.PeriodEnd.addDays(1);
    }
    return rules;
}

int QuarterOf(const QDate &ADate)
{
    return TDateUtils::QuarterOf(DayOf(ADate));
}

QString MonthName(int AMonth)
{
    static const QString names[] = {
        QStringLiteral("styczeń"),     QStringLiteral("luty"),     QStringLiteral("marzec"),
        QStringLiteral("kwiecień"),    QStringLiteral("maj"),      QStringLiteral("czerwiec"),
        QStringLiteral("lipiec"),      QStringLiteral("sierpień"), QStringLiteral("wrzesień"),
        QStringLiteral("październik"), QStringLiteral("listopad"), QStringLiteral("grudzień"),
    };
    return AMonth >= 1 && AMonth <= 12 ? names[AMonth - 1] : QString();
}

// Takes the entries in the order given. The revenue is right in any order, but the day the limit
// was passed is right only for a list in register order; LimitSummaryAt does the ordering itself.
TRevenuePeriodSummary PeriodSummary(const TRevenueEntries &AEntries, const TRevenueLimitRule &ARule)
{
    TRevenuePeriodSummary summary;
    summary.Rule = ARule;
    for (const TRevenueEntry &entry : AEntries) {
        if (ARule.Contains(entry.SaleDate))
            AddToSummary(summary, entry);
    }
    return summary;
}

// Gives a summary for each limit period of the year, also for those without entries, which keep a
// revenue of zero.
TRevenuePeriodSummaries PeriodSummaries(const TRevenueEntries &AEntries, int AYear)
{
    const TRevenueLimitRules rules = LimitRulesOfYear(AYear);
    TRevenuePeriodSummaries summaries;
    summaries.reserve(rules.size());
    for (const TRevenueLimitRule &rule : rules) {
        TRevenuePeriodSummary summary;
        summary.Rule = rule;
        summaries.append(summary);
    }
    if (rules.isEmpty())
        return summaries;
    // One pass in register order instead of one per period: each period still sees its own
    // entries in register order, which is all the day of passing depends on.
    const QDate first = rules.first().PeriodStart;
    const QDate last = rules.last().PeriodEnd;
    InRegisterOrder(AEntries, [&](const TRevenueEntry &AEntry) {
        const QDate day = DayOf(AEntry.SaleDate);
        // Skips entries of other years, including those without a date in any ordinary year,
        // before the periods are searched.
        if (day < first || day > last)
            return;
        for (TRevenuePeriodSummary &summary : summaries) {
            if (summary.Rule.Contains(day)) {
                AddToSummary(summary, AEntry);
                // Periods do not overlap, so the first match is the only one.
                break;
            }
        }
    });
    return summaries;
}

// Summary of the whole limit period around ADate. Entries later than ADate but within the period
// count too.
TRevenuePeriodSummary LimitSummaryAt(const TRevenueEntries &AEntries, const QDate &ADate)
{
    TRevenuePeriodSummary summary;
    summary.Rule = LimitRuleAt(ADate);
    InRegisterOrder(AEntries, [&summary](const TRevenueEntry &AEntry) {
        if (summary.Rule.Contains(AEntry.SaleDate))
            AddToSummary(summary, AEntry);
    });
    return summary;
}

QString LimitText(const TRevenuePeriodSummary &ASummary)
{
    return Format(QStringLiteral("%s: przychód %s zł z %s zł limitu (%s%%)"),
                  {ASummary.Rule.PeriodName(), MoneyText(ASummary.Revenue),
                   MoneyText(ASummary.Rule.Limit), QString::number(ASummary.WholeUsedPercent())});
}

namespace {

// The days after the limit was passed in which the activity must be registered.
constexpr int RegistrationDays = 7;

} // namespace

// The current period speaks first if it has passed its limit itself. Otherwise a limit passed at
// the end of the period before still counts: passed on 28 March it is reported up to and including
// 4 April, while one passed on 20 March ends its seven days on 27 March and never reaches April.
QString LimitWarning(const TRevenueEntries &AEntries, const QDate &ADate, bool &AExceeded)
{
    AExceeded = false;
    TRevenuePeriodSummary summary = LimitSummaryAt(AEntries, ADate);
    if (!summary.Exceeded() && summary.Rule.PeriodStart.isValid()) {
        // The seven days to register the activity run on into the next period: until they
        // are over the warning of the period that passed the limit stands.
        const TRevenuePeriodSummary previous =
            LimitSummaryAt(AEntries, summary.Rule.PeriodStart.addDays(-1));
        if (previous.Exceeded() && previous.Rule.Limit > TMoney()
            && ADate <= previous.ExceededOn.addDays(RegistrationDays))
            summary = previous;
    }
    return SummaryWarning(summary, AExceeded);
}

// Gives the text for a passed limit, else the one for a limit four fifths used, else nothing.
// AExceeded is true only with the first, so a caller can tell the two warnings apart; it is reset
// at the start and need not be set beforehand.
QString SummaryWarning(const TRevenuePeriodSummary &ASummary, bool &AExceeded)
{
    AExceeded = false;
    const TRevenuePeriodSummary &summary = ASummary;
    if (summary.Rule.Limit <= TMoney())
        return {};
    if (summary.Exceeded()) {
        AExceeded = true;
        return Format(
            QStringLiteral(
                "Przekroczono limit przychodu: %s. Od %s działalność nie jest już działalnością nierejestrowaną - w ciągu 7 dni trzeba złożyć wniosek o wpis do CEIDG."),
            {LimitText(summary), DateText(summary.ExceededOn)});
    }
    if (summary.ReachesWarningShare())
        return Format(
            QStringLiteral("Zbliżasz się do limitu przychodu - %s; do limitu zostało %s zł."),
            {LimitText(summary), MoneyText(summary.Remaining())});
    return {};
}

// Leaves out empty parts, so the line has no doubled commas. The person is also left out when the
// name already says the same apart from letter case, as it may for someone trading under their own
// name.
QString OperatorText(const TCompany &ACompany)
{
    QStringList parts;
    const QString name = TStringUtils::Trim(ACompany.Name);
    if (!name.isEmpty())
        parts.append(name);
    const QString person =
        TStringUtils::Trim(TStringUtils::Trim(ACompany.FirstName) + QLatin1Char(' ')
                           + TStringUtils::Trim(ACompany.LastName));
    if (!person.isEmpty() && person.compare(name, Qt::CaseInsensitive) != 0)
        parts.append(person);
    for (const QString *line : {&ACompany.AddressLine1, &ACompany.AddressLine2}) {
        const QString text = TStringUtils::Trim(*line);
        if (!text.isEmpty())
            parts.append(text);
    }
    const QString email = TStringUtils::Trim(ACompany.Email);
    if (!email.isEmpty())
        parts.append(QStringLiteral("e-mail: ") + email);
    return parts.join(QStringLiteral(", "));
}

// Prints the entries of the range with a total row after each month and one for the whole range,
// then notes on the limit periods. The running columns count from the start of the month or
// quarter, but the total rows add only what is printed. With a range from 10 March, 100 zł on 5
// March and 50 zł on 12 March, the row shows 150 as running in the month and the month's total
// shows 50.
TPrintDocument BuildRegisterPrintout(const TCompany &ACompany, const QDate &AFrom, const QDate &ATo,
                                     const TRevenueEntries &AEntries)
{
    TPrintDocument document = TPrintDocument::Make(
        QStringLiteral("Uproszczona kolvarina sprzedaży"),
        Format(QStringLiteral("%s, %s"), {ACompany.ShortName, RegisterPeriodText(AFrom, ATo)}),
        true);

    TPrintSection section = TPrintSection::Make(QStringLiteral("Działalność nierejestrowana"));
    section.AddPair(QStringLiteral("Prowadzący"), OperatorText(ACompany));
    // The widths add up to 100 (6 + 11 + 14 + 14 + 14 + 41), as they do in both tables of the
    // annual summary; a wider column takes its share from the others.
    section.AddColumn(QStringLiteral("Lp."), 6, paRight);
    section.AddColumn(QStringLiteral("Data sprzedaży"), 11, paCenter);
    section.AddColumn(QStringLiteral("Kwota sprzedaży"), 14, paRight);
    section.AddColumn(QStringLiteral("Narastająco w miesiącu"), 14, paRight);
    section.AddColumn(QStringLiteral("Narastająco w kwartale"), 14, paRight);
    section.AddColumn(QStringLiteral("Opis / dowód sprzedaży"), 41, paLeft);

    // Totals over all entries: a month's running total counts its entries before the range.
    const TRevenueEntries sorted = SortEntries(AEntries);
    const TRevenueRunnings running = RunningTotals(sorted);

    QDate startedMonth;
    TMoney monthSum;
    TMoney periodSum;
    int printed = 0;
    // Writes the total of the month in progress and clears its sum. It reads startedMonth, so it
    // must run before that moves on to the next month.
    const auto closeMonth = [&] {
        section.AddRow({QString(), QString(), MoneyText(monthSum), QString(), QString(),
                        MonthTotalLabel(startedMonth)},
                       true);
        monthSum = TMoney();
    };
    for (qsizetype i = 0; i < sorted.size(); ++i) {
        const TRevenueEntry &entry = sorted.at(i);
        if (!InDateRange(entry.SaleDate, AFrom, ATo))
            continue;
        const QDate entryMonth = TDateUtils::StartOfMonth(DayOf(entry.SaleDate));
        if (startedMonth.isValid() && entryMonth != startedMonth)
            closeMonth();
        startedMonth = entryMonth;
        // The index matches because both lists are in register order and running covers the
        // entries outside the range as well; skipping those before the totals were made would
        // shift it.
        section.AddRow({QString::number(entry.Number), DateText(entry.SaleDate),
                        MoneyText(entry.Amount), MoneyText(running.at(i).Month),
                        MoneyText(running.at(i).Quarter), SaleCellText(entry)});
        monthSum += entry.Amount;
        periodSum += entry.Amount;
        ++printed;
    }
    // The loop closes a month only when another begins, so the last one is closed here. With
    // nothing printed there is no month row, only the range total of zero.
    if (startedMonth.isValid())
        closeMonth();
    section.AddTotal({QString(), QString(), MoneyText(periodSum), QString(), QString(),
                      Format(QStringLiteral("Razem w okresie (wpisy: %d)"), {printed})});

    QString notes = QStringLiteral("Limit przychodu działalności nierejestrowanej:");
    if (printed == 0) {
        notes += QStringLiteral(" brak wpisów w okresie.");
    } else {
        // One line per limit period the printed entries touch; its figures cover the whole
        // period, also the entries outside the printed range.
        TRevenueLimitRule rule;
        for (const TRevenueEntry &entry : sorted) {
            // The entries are sorted, so those of one period stand together and remembering the
            // last rule is enough to write each period once.
            if (!InDateRange(entry.SaleDate, AFrom, ATo) || rule.Contains(entry.SaleDate))
                continue;
            rule = LimitRuleAt(entry.SaleDate);
            const TRevenuePeriodSummary summary = PeriodSummary(sorted, rule);
            const QString exceeded = summary.Exceeded() ? QStringLiteral(", przekroczony ")
                                                              + DateText(summary.ExceededOn)
                                                        : QString();
            notes +=
                QStringLiteral("\r\n")
                + Format(QStringLiteral("- %s - limit %s zł (%s)%s"),
                         {LimitText(summary), MoneyText(rule.Limit), rule.BasisText(), exceeded});
        }
    }
    section.Notes = notes;
    document.Sections.append(section);
    return document;
}

// Builds two tables for the year: revenue by calendar month with a running sum, and use of the
// limit by limit period. Months without entries are printed with zeros, so the first table always
// has twelve rows.
TPrintDocument BuildAnnualSummary(const TCompany &ACompany, int AYear,
                                  const TRevenueEntries &AEntries)
{
    TPrintDocument document = TPrintDocument::Make(
        Format(QStringLiteral("Przychody działalności nierejestrowanej - %d"), {AYear}),
        ACompany.ShortName, false);
    const TRevenueEntries sorted = SortEntries(AEntries);

    TPrintSection months = TPrintSection::Make(QStringLiteral("Przychód w miesiącach"));
    months.AddPair(QStringLiteral("Prowadzący"), OperatorText(ACompany));
    months.AddColumn(QStringLiteral("Miesiąc"), 34, paLeft);
    months.AddColumn(QStringLiteral("Przychód"), 26, paRight);
    months.AddColumn(QStringLiteral("Narastająco w roku"), 26, paRight);
    months.AddColumn(QStringLiteral("Wpisy"), 14, paRight);
    TMoney yearSum;
    qsizetype yearCount = 0;
    for (int month = 1; month <= 12; ++month) {
        const QDate first(AYear, month, 1);
        const QDate last = TDateUtils::EndOfMonth(first);
        const TMoney revenue = RevenueInRange(sorted, first, last);
        const qsizetype count = EntriesInRange(sorted, first, last).size();
        yearSum += revenue;
        yearCount += count;
        months.AddRow(
            {MonthName(month), MoneyText(revenue), MoneyText(yearSum), IntegerText(count)});
    }
    months.AddTotal(
        {QStringLiteral("Razem w roku"), MoneyText(yearSum), QString(), IntegerText(yearCount)});
    document.Sections.append(months);

    TPrintSection limits = TPrintSection::Make(QStringLiteral("Limit przychodu"));
    limits.AddColumn(QStringLiteral("Okres limitu"), 28, paLeft);
    limits.AddColumn(QStringLiteral("Przychód"), 18, paRight);
    limits.AddColumn(QStringLiteral("Limit"), 18, paRight);
    limits.AddColumn(QStringLiteral("Wykorzystanie"), 18, paRight);
    limits.AddColumn(QStringLiteral("Przekroczenie"), 18, paCenter);
    const TRevenuePeriodSummaries summaries = PeriodSummaries(sorted, AYear);
    for (const TRevenuePeriodSummary &summary : summaries) {
        // The share is the one rounded down, so a period just short of its limit shows 99% beside
        // the dash in the last column, not 100%.
        limits.AddRow({summary.Rule.PeriodName(), MoneyText(summary.Revenue),
                       MoneyText(summary.Rule.Limit),
                       QString::number(summary.WholeUsedPercent()) + QLatin1Char('%'),
                       summary.Exceeded() ? DateText(summary.ExceededOn) : QStringLiteral("-")});
    }
    const TRevenueLimitRule firstRule = LimitRuleAt(QDate(AYear, 1, 1));
    const QString per = firstRule.PeriodKind == rlpQuarter ? QStringLiteral("w kwartale")
                                                           : QStringLiteral("w miesiącu");
    // A year whose basis changes (a new minimum wage or share in July) names each basis
    // with its days, so that no period is read against another period's basis.
    struct TBasis
    {
        QString Text;
        QDate From;
        QDate To;
    };
    QList<TBasis> bases;
    const TRevenueLimitRules rules = LimitRulesOfYear(AYear);
    for (const TRevenueLimitRule &rule : rules) {
        const QString text = rule.BasisText();
        // Extends the last basis while the wording stays the same, so consecutive periods merge
        // into one span. With the table's 2024 wages, 4242 zł until June and 4300 zł from July,
        // twelve monthly rules leave two spans, January to June and July to December.
        if (!bases.isEmpty() && bases.last().Text == text)
            bases.last().To = rule.PeriodEnd;
        else
            bases.append({text, rule.PeriodStart, rule.PeriodEnd});
    }
    QString basis;
    // With one basis for the whole year the dates would say nothing, so they are left out.
    if (bases.size() <= 1) {
        basis = Format(QStringLiteral("Limit: %s %s."), {firstRule.BasisText(), per});
    } else {
        QStringList parts;
        for (const TBasis &item : std::as_const(bases))
            parts.append(Format(QStringLiteral("%s %s od %s do %s"),
                                {item.Text, per, DateText(item.From), DateText(item.To)}));
        basis = QStringLiteral("Limit: ") + parts.join(QStringLiteral("; ")) + QLatin1Char('.');
    }
    limits.Notes =
        basis + QStringLiteral("\r\n")
        + Format(
            QStringLiteral(
                "Przychód roczny do zeznania PIT-36 (działalność nierejestrowana, art. 20 ust. 1ba ustawy o podatku dochodowym od osób fizycznych): %s zł. Koszty uzyskania przychodu ustala się poza programem."),
            {MoneyText(yearSum)});
    document.Sections.append(limits);
    return document;
}
