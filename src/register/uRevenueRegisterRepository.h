#pragma once

#include "uCompanyRepository.h"
#include "uRevenueRegister.h"

#include <QDate>
#include <QList>
#include <QString>

class TDbConnection;
class TDbMigrator;

// A stored row that could not be read as an entry (an amount that is no number or out of
// range, a date that is no date) and was left out of a list.
struct TSkippedRevenueEntry
{
    qint32 Id = 0;
    qint32 Number = 0;
    QString Reason;
};
using TSkippedRevenueEntries = QList<TSkippedRevenueEntry>;

// What the database sums of the entries of a range, without reading them.
struct TRevenueRangeTotals
{
    qint64 Count = 0;
    TMoney Revenue;
    TMoney Lowest; // the smallest amount; zero without entries
};

// The status line's text for the rows a read left out; empty when there are none.
QString SkippedEntriesText(const TSkippedRevenueEntries &ASkipped);

// The sales register of one person in table `kolvarina_sprzedazy`. Every statement is limited
// to that person; the repository keeps no data between calls.
class TRevenueRegisterRepository
{
public:
    // Raises EArgumentError without a connection and ERevenueError for a company id below 1.
    TRevenueRegisterRepository(TDbConnection *AConnection, qint32 ACompanyId);

    qint32 CompanyId() const { return FCompanyId; }

    static bool IsSupportedProvider(const QString &AProvider);

    // The companies' schema and then the register's, through the process-wide migrator; a
    // failure of either raises ERevenueError with its text.
    void CreateSchema();

    // The entries whose day lies in the range (a null bound is open), in register order. A
    // damaged row is left out and logged, so that one bad value does not make the person's
    // whole register unreadable; ASkipped, when given, receives the rows left out.
    TRevenueEntries GetEntries(const QDate &AFrom = QDate(), const QDate &ATo = QDate(),
                               TSkippedRevenueEntries *ASkipped = nullptr) const;
    // The same entries as a list shows them and the register's rules use them: without
    // their creator and creation time (empty and null), which no list shows, so a long
    // register costs the list no more than what it shows.
    TRevenueEntries GetListedEntries(const QDate &AFrom = QDate(), const QDate &ATo = QDate(),
                                     TSkippedRevenueEntries *ASkipped = nullptr) const;
    // The same entries with their identifier, number, day and amount alone (texts empty):
    // all that sums and the day a limit was passed depend on, read at a fraction of the cost.
    // The same rows are left out as damaged.
    TRevenueEntries GetEntryAmounts(const QDate &AFrom = QDate(), const QDate &ATo = QDate()) const;
    // The number, sum and smallest amount of the entries whose day lies in the range (both
    // bounds given), summed by the database.
    TRevenueRangeTotals RangeTotals(const QDate &AFrom, const QDate &ATo) const;
    // A damaged row raises ERevenueError naming the entry.
    bool FindById(qint32 AId, TRevenueEntry &AEntry) const;
    QList<int> GetYears() const;
    int NextNumber(int AYear) const;
    // Rounds the amount to grosze, validates, numbers and stores the entry, and on success
    // hands it back as stored. Numbering and writing run in one transaction (or inside the
    // caller's) under the database's write lock, so two programs saving at once get
    // different numbers.
    void SaveEntry(TRevenueEntry &AEntry, const QString &AUser);
    // False when the person has no such entry (another program may have deleted it).
    bool DeleteEntry(qint32 AId);

private:
    // The year stored for an entry of this person; 0 when there is no such entry.
    int StoredYear(qint32 AId) const;
    int LockedNextNumber(int AYear) const;
    bool IsNumberTaken(int AYear, qint32 ANumber, qint32 AId) const;
    // After a refused write: raises the register's own message when the company is gone or
    // the number was taken meanwhile, and returns otherwise.
    void ExplainRefusedWrite(int AYear, qint32 ANumber, qint32 AId) const;

    TDbConnection *FConnection = nullptr;
    qint32 FCompanyId = 0;
    TCompanyRepository FCompanies;
};

// The schema module "KolvarinaSprzedazy"; registered after the companies' module "Firmy",
// whose table its foreign key refers to.
void RegisterRevenueRegisterMigrations(TDbMigrator &AMigrator);
void CreateRevenueRegisterV1(TDbConnection &AConnection);
QString RevenueRegisterTableSql(const TDbConnection &AConnection);
