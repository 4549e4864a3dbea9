#pragma once

#include "uCompany.h"
#include "uPrintDocument.h"

#include <framework/uAppError.h>
#include <framework/uMoney.h>

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

// One sale of the register. Amounts are negative for a return, a discount or a rebate.
struct TRevenueEntry
{
    qint32 Id = 0; // 0 until stored
    qint32 CompanyId = 0;
    qint32 Number = 0; // per person and calendar year, from 1; below 1 = not numbered yet
    QDate SaleDate;
    TMoney Amount;
    QString Description;
    QString Document;
    QString CreatedBy;
    QDateTime CreatedAt;
};

using TRevenueEntries = QList<TRevenueEntry>;

// Running totals that go with one entry in register order.
struct TRevenueRunning
{
    TMoney Month;
    TMoney Quarter;
    TMoney Year;
    TMoney LimitPeriod;
    TMoney Limit;

    TMoney Remaining() const { return Limit - LimitPeriod; }
};

using TRevenueRunnings = QList<TRevenueRunning>;

class ERevenueError : public EAppError
{
public:
    using EAppError::EAppError;
};

// The day unregistered activity became possible: no sale of such an activity predates it.
inline const QDate RegisterStartDate{2018, 4, 30};

// The program function that guards the register, and how the function list calls it.
inline const QString RevenueFunctionCode = QStringLiteral("REVENUE_REGISTER");
inline const QString RevenueFunctionCaption =
    QStringLiteral("Kolvarina sprzedaży (działalność nierejestrowana)");

struct TUser;

// Puts the register into the program's function catalogue under the caller's group; sending
// and receiving are no rights of the register.
void RegisterRevenueFunction(const QString &AGroup);
// The register window's one right for adding, changing and deleting entries; AAllowEdit lets
// the caller take editing away from everybody, administrators included.
bool CanEditRegister(const TUser &AUser, bool AAllowEdit);

// What the register window lets a user do. Each command has its own permission of the
// register's function; AAllowEdit takes adding, changing and deleting away from everybody.
struct TRevenueRegisterRights
{
    bool Add = false;
    bool Edit = false;
    bool Delete = false;
    bool Print = false;

    bool operator==(const TRevenueRegisterRights &) const = default;
};

TRevenueRegisterRights RevenueRegisterRights(const TUser &AUser, bool AAllowEdit);

QString ValidateEntry(const TRevenueEntry &AEntry);
int EntryYear(const TRevenueEntry &AEntry);
bool EntryPrecedes(const TRevenueEntry &A, const TRevenueEntry &B);
// Stable: entries with equal keys keep their order.
TRevenueEntries SortEntries(const TRevenueEntries &AEntries);
void AppendEntry(TRevenueEntries &AEntries, const TRevenueEntry &AEntry);
// Both bounds inclusive; a null bound is open.
bool InDateRange(const QDate &ADate, const QDate &AFrom, const QDate &ATo);
TRevenueEntries EntriesInRange(const TRevenueEntries &AEntries, const QDate &AFrom,
                               const QDate &ATo);
TMoney RevenueInRange(const TRevenueEntries &AEntries, const QDate &AFrom, const QDate &ATo);
// One element per entry of SortEntries(AEntries), at the same index.
TRevenueRunnings RunningTotals(const TRevenueEntries &AEntries);

// ---- The revenue limit of an unregistered activity ----

enum TRevenueLimitPeriod { rlpMonth, rlpQuarter };

struct TRevenueLimitRule
{
    TRevenueLimitPeriod PeriodKind = rlpMonth;
    QDate PeriodStart; // null in an empty rule
    QDate PeriodEnd;   // inclusive
    TMoney Percent;    // share of the minimum wage, e.g. 75.0000
    TMoney MinimumWage;
    TMoney Limit;

    bool Contains(const QDate &ADate) const;
    QString PeriodName() const;
    QString BasisText() const;
};

using TRevenueLimitRules = QList<TRevenueLimitRule>;

// How much of a period's limit the register uses. Shares are computed on the money
// integers: a double would show exactly 58 % as 57 %.
struct TRevenuePeriodSummary
{
    TRevenueLimitRule Rule;
    TMoney Revenue;
    QDate ExceededOn; // the day the limit was first passed; null when it was not

    // The share in tenths of a percent, rounded half away from zero; 0 without a limit.
    qint64 UsedPercentTenths() const;
    // The share rounded down to a whole percent (79.99 % gives 79); 0 without a limit.
    qint64 WholeUsedPercent() const;
    // The share rounded to one decimal, for display only: 79.97 % shows as 80,0 yet gives
    // no warning, so decisions use ReachesWarningShare.
    double UsedPercent() const;
    // True from 80 % of a positive limit on, exactly.
    bool ReachesWarningShare() const;
    TMoney Remaining() const { return Rule.Limit - Revenue; }
    bool Exceeded() const { return ExceededOn.isValid(); }
};

using TRevenuePeriodSummaries = QList<TRevenuePeriodSummary>;

struct TWageItem
{
    QDate ValidFrom;
    TMoney Value;
};

// Monthly minimum wages up to the end of 2024; later ones come from the indicator catalogue.
QList<TWageItem> MinimumWageTable();

// From this day the limit applies to a calendar quarter instead of a month.
inline const QDate QuarterlyLimitStart{2026, 1, 1};
// The limit rose from half to three quarters of the minimum wage on this day.
inline const QDate FullLimitShareStart{2023, 7, 1};

TMoney MinimumWageAt(const QDate &ADate);
TRevenueLimitRule LimitRuleAt(const QDate &ADate);
TRevenueLimitRules LimitRulesOfYear(int AYear);
int QuarterOf(const QDate &ADate);
QString MonthName(int AMonth);
// AEntries must be in register order: the day of passing depends on it.
TRevenuePeriodSummary PeriodSummary(const TRevenueEntries &AEntries,
                                    const TRevenueLimitRule &ARule);
TRevenuePeriodSummaries PeriodSummaries(const TRevenueEntries &AEntries, int AYear);
TRevenuePeriodSummary LimitSummaryAt(const TRevenueEntries &AEntries, const QDate &ADate);
QString LimitText(const TRevenuePeriodSummary &ASummary);
QString LimitWarning(const TRevenueEntries &AEntries, const QDate &ADate, bool &AExceeded);
// The warning of one period's summary; empty when it needs none.
QString SummaryWarning(const TRevenuePeriodSummary &ASummary, bool &AExceeded);

// ---- Printouts ----

QString OperatorText(const TCompany &ACompany);
// Both builders take all entries of the person: running totals and limit periods reach
// beyond the printed range.
TPrintDocument BuildRegisterPrintout(const TCompany &ACompany, const QDate &AFrom, const QDate &ATo,
                                     const TRevenueEntries &AEntries);
TPrintDocument BuildAnnualSummary(const TCompany &ACompany, int AYear,
                                  const TRevenueEntries &AEntries);
