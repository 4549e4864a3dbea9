#include "uRevenueRegisterRepository.h"

#include <database/uDbConnection.h>
#include <database/uDbMigrations.h>
#include <framework/uDateUtils.h>
#include <framework/uFormat.h>
#include <framework/uLogger.h>
#include <framework/uStringUtils.h>

#include <QStringList>

#include <algorithm>
#include <optional>

namespace {

const QString ModuleName = QStringLiteral("KolvarinaSprzedazy");

constexpr int DescriptionMax = 256;
constexpr int DocumentMax = 64;
constexpr int UserMax = 100;

const QString YearsSql = QStringLiteral(
    "SELECT DISTINCT rok FROM kolvarina_sprzedazy WHERE id_firma = :id_firma ORDER BY rok");
// The same in SQLite, which would read every entry of the person for DISTINCT: it steps from
// year to year through the index of the numbers, (id_firma, rok, numer), one look-up a year.
const QString SqliteYearsSql = QStringLiteral(
    "WITH RECURSIVE lata(rok) AS (SELECT MIN(rok) FROM kolvarina_sprzedazy WHERE id_firma = :id_firma UNION ALL SELECT (SELECT MIN(rok) FROM kolvarina_sprzedazy WHERE id_firma = :id_firma AND rok > lata.rok) FROM lata WHERE lata.rok IS NOT NULL) SELECT rok FROM lata WHERE rok IS NOT NULL ORDER BY rok");
const QString FindSql =
    QStringLiteral("SELECT * FROM kolvarina_sprzedazy WHERE id = :id AND id_firma = :id_firma");
const QString InsertSql = QStringLiteral(
    "INSERT INTO kolvarina_sprzedazy (id_firma, rok, numer, data, kwota, opis, dowod, utworzyl, data_utworzenia) VALUES (:id_firma, :rok, :numer, :data, :kwota, :opis, :dowod, :utworzyl, :data_utworzenia)");
const QString UpdateSql = QStringLiteral(
    "UPDATE kolvarina_sprzedazy SET rok = :rok, numer = :numer, data = :data, kwota = :kwota, opis = :opis, dowod = :dowod WHERE id = :id AND id_firma = :id_firma");
const QString InsertedSql = QStringLiteral(
    "SELECT id, utworzyl, data_utworzenia FROM kolvarina_sprzedazy WHERE id_firma = :id_firma AND rok = :rok AND numer = :numer");
// The day after the range's last one is its open end, as in the lists.
const QString RangeTotalsSql = QStringLiteral(
    "SELECT COUNT(*), COALESCE(SUM(kwota), 0), COALESCE(MIN(kwota), 0) FROM kolvarina_sprzedazy WHERE id_firma = :id_firma AND data >= :od AND data < :do");
const QString DeleteSql =
    QStringLiteral("DELETE FROM kolvarina_sprzedazy WHERE id = :id AND id_firma = :id_firma");

// The reads that decide an entry's number. Inside a save they run in its transaction: SQLite
// holds the write lock from the transaction's start, SQL Server takes update and key-range
// locks with these hints and keeps them to the end, so a second program saving into the same
// year waits and then sees the first one's number.
struct TNumberingSql
{
    QString StoredYear;
    QString MaxNumber;
    QString NumberCount;
};

const TNumberingSql PlainNumberingSql{
    QStringLiteral("SELECT rok FROM kolvarina_sprzedazy WHERE id = :id AND id_firma = :id_firma"),
    QStringLiteral(
        "SELECT COALESCE(MAX(numer), 0) FROM kolvarina_sprzedazy WHERE id_firma = :id_firma AND rok = :rok"),
    QStringLiteral(
        "SELECT COUNT(*) FROM kolvarina_sprzedazy WHERE id_firma = :id_firma AND rok = :rok AND numer = :numer AND id <> :id"),
};

const TNumberingSql SqlServerNumberingSql{
    QStringLiteral(
        "SELECT rok FROM kolvarina_sprzedazy WITH (UPDLOCK, HOLDLOCK) WHERE id = :id AND id_firma = :id_firma"),
    QStringLiteral(
        "SELECT COALESCE(MAX(numer), 0) FROM kolvarina_sprzedazy WITH (UPDLOCK, HOLDLOCK) WHERE id_firma = :id_firma AND rok = :rok"),
    QStringLiteral(
        "SELECT COUNT(*) FROM kolvarina_sprzedazy WITH (UPDLOCK, HOLDLOCK) WHERE id_firma = :id_firma AND rok = :rok AND numer = :numer AND id <> :id"),
};

const TNumberingSql &LockingSql(const TDbConnection &AConnection)
{
    return IsSqlServerConnection(AConnection) ? SqlServerNumberingSql : PlainNumberingSql;
}

QString MissingEntryMessage()
{
    return QStringLiteral("Wpis ewidencji nie istnieje - mógł zostać usunięty.");
}

QString TakenMessage(qint32 ANumber, int AYear)
{
    return Format(QStringLiteral("Wpis nr %d jest już w ewidencji roku %d."), {ANumber, AYear});
}

// Days are stored and compared as the moment of their start, in the data module's one form.
QVariant DayParam(const QDate &ADate)
{
    return QVariant(ADate.startOfDay());
}

TDbConnection *CheckedConnection(TDbConnection *AConnection, qint32 ACompanyId)
{
    if (!AConnection)
        throw EArgumentError(
            QStringLiteral("Kolvarina sprzedaży wymaga połączenia z bazą danych."));
    if (ACompanyId < 1)
        throw ERevenueError(QStringLiteral(
            "Wybierz firmę - kolvarina sprzedaży dotyczy wybranej osoby prowadzącej działalność."));
    return AConnection;
}

// A list takes only the columns that lists and the register's rules use, and leaves the
// creator and the creation time, which nothing shows, in the database.
const QString ListedColumns = QStringLiteral("id, numer, data, kwota, opis, dowod");
const QString AmountColumns = QStringLiteral("id, numer, data, kwota");

enum TEntryColumns { ecAll, ecListed, ecAmounts };

// Reads entries from the rows of a query as the engine steps through them: no generic row of
// values is built or kept. The columns are found by name in the first row.
class TEntryReader
{
public:
    TEntryReader(TEntryColumns AColumns, qint32 ACompanyId)
        : FAll(AColumns == ecAll)
        , FTexts(AColumns != ecAmounts)
        , FCompanyId(ACompanyId)
    {}

    // Raises EConvertError or ERangeError with the reason when the row holds no valid entry.
    TRevenueEntry Read(const IDbRow &ARow) const
    {
        Locate(ARow);
        TRevenueEntry e;
        e.Id = ARow.ToInt(FId);
        e.CompanyId = FAll ? ARow.ToInt(FCompanyColumn) : FCompanyId;
        e.Number = ARow.ToInt(FNumber);
        e.SaleDate = ARow.ToDate(FDate);
        // An entry without its day has no place in the register or in the limit's periods.
        if (!e.SaleDate.isValid())
            throw EConvertError(Format(QStringLiteral("Wartość \"%s\" nie jest datą."),
                                       {ARow.Value(FDate).toString()}));
        e.Amount = ARow.ToMoney(FAmount);
        if (FTexts) {
            e.Description = ARow.ToString(FDescription);
            e.Document = ARow.ToString(FDocument);
        }
        if (FAll) {
            e.CreatedBy = ARow.ToString(FCreatedBy);
            e.CreatedAt = ARow.ToDateTime(FCreatedAt);
        }
        return e;
    }

    // The entry, or nothing and the reason in ASkipped when the row is damaged.
    std::optional<TRevenueEntry> TryRead(const IDbRow &ARow, TSkippedRevenueEntry &ASkipped) const
    {
        try {
            return Read(ARow);
        } catch (const EConvertError &e) {
            ASkipped.Reason = e.Message();
        } catch (const ERangeError &e) {
            ASkipped.Reason = e.Message();
        }
        ASkipped.Id = ARow.ToInt(FId);
        ASkipped.Number = ARow.ToInt(FNumber);
        return std::nullopt;
    }

private:
    void Locate(const IDbRow &ARow) const
    {
        if (FLocated)
            return;
        FId = Column(ARow, "id");
        FNumber = Column(ARow, "numer");
        FDate = Column(ARow, "data");
        FAmount = Column(ARow, "kwota");
        if (FTexts) {
            FDescription = Column(ARow, "opis");
            FDocument = Column(ARow, "dowod");
        }
        if (FAll) {
            FCompanyColumn = Column(ARow, "id_firma");
            FCreatedBy = Column(ARow, "utworzyl");
            FCreatedAt = Column(ARow, "data_utworzenia");
        }
        FLocated = true;
    }

    static int Column(const IDbRow &ARow, const char *AName)
    {
        const QString name = QString::fromLatin1(AName);
        const int index = ARow.ColumnIndex(name);
        if (index < 0)
            throw EDbError(
                Format(QStringLiteral("Wynik zapytania nie zawiera kolumny %s."), {name}));
        return index;
    }

    bool FAll = true;
    bool FTexts = true;
    qint32 FCompanyId = 0;
    // Positions found in the first row; every row of one query has the same.
    mutable bool FLocated = false;
    mutable int FId = 0;
    mutable int FCompanyColumn = 0;
    mutable int FNumber = 0;
    mutable int FDate = 0;
    mutable int FAmount = 0;
    mutable int FDescription = 0;
    mutable int FDocument = 0;
    mutable int FCreatedBy = 0;
    mutable int FCreatedAt = 0;
};

// The entries of a query; damaged rows are logged and, when asked, handed back in ASkipped.
TRevenueEntries ReadEntries(TDbConnection &AConnection, const QString &ASql,
                            const TDbParams &AParams, TEntryColumns AColumns, qint32 ACompanyId,
                            TSkippedRevenueEntries *ASkipped, qsizetype AExpected = 0)
{
    TRevenueEntries entries;
    entries.reserve(AExpected);
    const TEntryReader reader(AColumns, ACompanyId);
    AConnection.QueryRows(ASql, AParams, [&](const IDbRow &ARow) {
        TSkippedRevenueEntry skipped;
        if (std::optional<TRevenueEntry> entry = reader.TryRead(ARow, skipped)) {
            entries.append(std::move(*entry));
            return;
        }
        TLogger::WarningFmt(
            QStringLiteral(
                "Pominięto uszkodzony wpis nr %d (identyfikator %d) ewidencji firmy %d: %s"),
            {skipped.Number, skipped.Id, ACompanyId, skipped.Reason});
        if (ASkipped)
            ASkipped->append(skipped);
    });
    // A list that grew beyond the count (rows added meanwhile) gives back what it reserved
    // beyond them.
    entries.squeeze();
    return entries;
}

// The person's entries whose day lies in the range (a null bound is open), as the database
// orders them.
TRevenueEntries EntriesInRange(TDbConnection &AConnection, qint32 ACompanyId,
                               TEntryColumns AColumns, const QDate &AFrom, const QDate &ATo,
                               TSkippedRevenueEntries *ASkipped)
{
    QString where = QStringLiteral(" FROM kolvarina_sprzedazy WHERE id_firma = :id_firma");
    TDbParams params{{QStringLiteral("id_firma"), ACompanyId}};
    if (AFrom.isValid()) {
        where += QStringLiteral(" AND data >= :od");
        params.append({QStringLiteral("od"), DayParam(AFrom)});
    }
    if (ATo.isValid()) {
        // The day after: the whole last day is in the range whatever time a row carries.
        where += QStringLiteral(" AND data < :do");
        params.append({QStringLiteral("do"), DayParam(ATo.addDays(1))});
    }
    const QString sql = QStringLiteral("SELECT ")
                        + (AColumns == ecAll      ? QStringLiteral("*")
                           : AColumns == ecListed ? ListedColumns
                                                  : AmountColumns)
                        + where + QStringLiteral(" ORDER BY data, numer, id");
    if (ASkipped)
        ASkipped->clear();
    // Counted first (from the index alone) so that the list is made once at its size instead
    // of being moved as it grows; the count is only a size to reserve.
    const qint64 expected =
        TDbValue::ToInt64(AConnection.Value(QStringLiteral("SELECT COUNT(*)") + where, params));
    return ReadEntries(AConnection, sql, params, AColumns, ACompanyId, ASkipped,
                       qsizetype(std::clamp<qint64>(expected, 0, 1 << 24)));
}

QString SkippedEntryName(const TSkippedRevenueEntry &AEntry)
{
    return Format(QStringLiteral("nr %d (identyfikator %d)"), {AEntry.Number, AEntry.Id});
}

} // namespace

QString SkippedEntriesText(const TSkippedRevenueEntries &ASkipped)
{
    if (ASkipped.isEmpty())
        return {};
    if (ASkipped.size() == 1)
        return Format(QStringLiteral("Pominięto uszkodzony wpis %s: %s"),
                      {SkippedEntryName(ASkipped.first()), ASkipped.first().Reason});
    // A status line has room for a few names; the log has every row and its reason.
    constexpr qsizetype NamedMax = 5;
    QStringList names;
    for (qsizetype i = 0; i < ASkipped.size() && i < NamedMax; ++i)
        names.append(SkippedEntryName(ASkipped.at(i)));
    if (ASkipped.size() > NamedMax)
        names.append(QStringLiteral("…"));
    return Format(
        QStringLiteral(
            "Pominięto uszkodzone wpisy ewidencji (%d): %s - szczegóły w dzienniku programu."),
        {int(ASkipped.size()), names.join(QStringLiteral(", "))});
}

TRevenueRegisterRepository::TRevenueRegisterRepository(TDbConnection *AConnection,
                                                       qint32 ACompanyId)
    : FConnection(CheckedConnection(AConnection, ACompanyId))
    , FCompanyId(ACompanyId)
    , FCompanies(AConnection)
{}

bool TRevenueRegisterRepository::IsSupportedProvider(const QString &AProvider)
{
    return TCompanyRepository::IsSupportedProvider(AProvider);
}

void TRevenueRegisterRepository::CreateSchema()
{
    try {
        FCompanies.CreateSchema();
    } catch (const EAppError &e) {
        throw ERevenueError(e.Message());
    }
    QString error;
    if (!TDbMigrator::Global().MigrateModule(FConnection, ModuleName, error))
        throw ERevenueError(error);
}

TRevenueEntries TRevenueRegisterRepository::GetEntries(const QDate &AFrom, const QDate &ATo,
                                                       TSkippedRevenueEntries *ASkipped) const
{
    return EntriesInRange(*FConnection, FCompanyId, ecAll, AFrom, ATo, ASkipped);
}

TRevenueEntries TRevenueRegisterRepository::GetListedEntries(const QDate &AFrom, const QDate &ATo,
                                                             TSkippedRevenueEntries *ASkipped) const
{
    return EntriesInRange(*FConnection, FCompanyId, ecListed, AFrom, ATo, ASkipped);
}

TRevenueEntries TRevenueRegisterRepository::GetEntryAmounts(const QDate &AFrom,
                                                            const QDate &ATo) const
{
    return EntriesInRange(*FConnection, FCompanyId, ecAmounts, AFrom, ATo, nullptr);
}

TRevenueRangeTotals TRevenueRegisterRepository::RangeTotals(const QDate &AFrom,
                                                            const QDate &ATo) const
{
    const TDbResultSet set =
        FConnection->Query(RangeTotalsSql, {{QStringLiteral("id_firma"), FCompanyId},
                                            {QStringLiteral("od"), DayParam(AFrom)},
                                            {QStringLiteral("do"), DayParam(ATo.addDays(1))}});
    TRevenueRangeTotals totals;
    if (set.IsEmpty())
        return totals;
    const QVariantList &row = set.Rows.first();
    totals.Count = TDbValue::ToInt64(row.value(0));
    totals.Revenue = TDbValue::ToMoney(row.value(1));
    totals.Lowest = TDbValue::ToMoney(row.value(2));
    return totals;
}

bool TRevenueRegisterRepository::FindById(qint32 AId, TRevenueEntry &AEntry) const
{
    AEntry = TRevenueEntry();
    const TEntryReader reader(ecAll, FCompanyId);
    bool found = false;
    std::optional<TSkippedRevenueEntry> damaged;
    FConnection->QueryRows(
        FindSql, {{QStringLiteral("id"), AId}, {QStringLiteral("id_firma"), FCompanyId}},
        [&](const IDbRow &ARow) {
            if (found || damaged)
                return;
            TSkippedRevenueEntry skipped;
            if (std::optional<TRevenueEntry> entry = reader.TryRead(ARow, skipped)) {
                AEntry = std::move(*entry);
                found = true;
            } else {
                damaged = skipped;
            }
        });
    if (damaged)
        throw ERevenueError(Format(QStringLiteral("Wpis %s jest uszkodzony: %s"),
                                   {SkippedEntryName(*damaged), damaged->Reason}));
    return found;
}

QList<int> TRevenueRegisterRepository::GetYears() const
{
    const TDbResultSet set =
        FConnection->Query(IsSQLiteConnection(*FConnection) ? SqliteYearsSql : YearsSql,
                           {{QStringLiteral("id_firma"), FCompanyId}});
    QList<int> years;
    years.reserve(set.RowCount());
    for (const QVariantList &row : set.Rows)
        years.append(TDbValue::ToInt(row.value(0)));
    return years;
}

int TRevenueRegisterRepository::NextNumber(int AYear) const
{
    const QVariant value =
        FConnection->Value(PlainNumberingSql.MaxNumber, {{QStringLiteral("id_firma"), FCompanyId},
                                                         {QStringLiteral("rok"), AYear}});
    return TDbValue::ToInt(TDbValue::ToString(value), 0) + 1;
}

int TRevenueRegisterRepository::LockedNextNumber(int AYear) const
{
    const QVariant value = FConnection->Value(
        LockingSql(*FConnection).MaxNumber,
        {{QStringLiteral("id_firma"), FCompanyId}, {QStringLiteral("rok"), AYear}});
    return TDbValue::ToInt(TDbValue::ToString(value), 0) + 1;
}

int TRevenueRegisterRepository::StoredYear(qint32 AId) const
{
    const TDbResultSet set =
        FConnection->Query(LockingSql(*FConnection).StoredYear,
                           {{QStringLiteral("id"), AId}, {QStringLiteral("id_firma"), FCompanyId}});
    return set.IsEmpty() ? 0 : TDbValue::ToInt(set.Rows.first().value(0));
}

bool TRevenueRegisterRepository::IsNumberTaken(int AYear, qint32 ANumber, qint32 AId) const
{
    const QVariant count = FConnection->Value(LockingSql(*FConnection).NumberCount,
                                              {{QStringLiteral("id_firma"), FCompanyId},
                                               {QStringLiteral("rok"), AYear},
                                               {QStringLiteral("numer"), ANumber},
                                               {QStringLiteral("id"), AId}});
    return TDbValue::ToInt64(count) > 0;
}

void TRevenueRegisterRepository::ExplainRefusedWrite(int AYear, qint32 ANumber, qint32 AId) const
{
    bool companyExists = true;
    bool taken = false;
    try {
        TCompany company;
        companyExists = FCompanies.FindById(FCompanyId, company);
        taken = companyExists && IsNumberTaken(AYear, ANumber, AId);
    } catch (const EAppError &e) {
        // The write's own error is the one the caller sees; this one only goes to the log.
        TLogger::Warning(e.Message());
        return;
    }
    if (!companyExists)
        throw ERevenueError(Format(
            QStringLiteral("Firma o identyfikatorze %d nie istnieje - mogła zostać usunięta."),
            {FCompanyId}));
    if (taken)
        throw ERevenueError(TakenMessage(ANumber, AYear));
}

void TRevenueRegisterRepository::SaveEntry(TRevenueEntry &AEntry, const QString &AUser)
{
    TRevenueEntry entry = AEntry;
    entry.CompanyId = FCompanyId;
    // A fraction of a grosz is no money: 0,004 zł must not pass as a sale, and what is
    // checked is what the two-decimal column keeps.
    entry.Amount = entry.Amount.RoundedToGrosze();
    const QString invalid = ValidateEntry(entry);
    if (!invalid.isEmpty())
        throw ERevenueError(invalid);
    const int year = EntryYear(entry);
    const bool isNew = entry.Id == 0;

    TDbTransaction transaction(*FConnection);
    if (!isNew) {
        const int storedYear = StoredYear(entry.Id);
        if (storedYear == 0)
            throw ERevenueError(MissingEntryMessage());
        // Moved into another year: numbered anew there, leaving a gap in the old year.
        if (storedYear != year)
            entry.Number = 0;
    }
    if (entry.Number < 1)
        entry.Number = LockedNextNumber(year);
    if (IsNumberTaken(year, entry.Number, entry.Id))
        throw ERevenueError(TakenMessage(entry.Number, year));

    const TDbParams params{
        {QStringLiteral("id"), entry.Id},
        {QStringLiteral("id_firma"), FCompanyId},
        {QStringLiteral("rok"), year},
        {QStringLiteral("numer"), entry.Number},
        {QStringLiteral("data"), DayParam(entry.SaleDate)},
        {QStringLiteral("kwota"), TDbValue::FromMoney(entry.Amount)},
        {QStringLiteral("opis"), TStringUtils::Trim(entry.Description).left(DescriptionMax)},
        {QStringLiteral("dowod"), TStringUtils::Trim(entry.Document).left(DocumentMax)},
        {QStringLiteral("utworzyl"), AUser.left(UserMax)},
        {QStringLiteral("data_utworzenia"), TDateUtils::Now()},
    };
    try {
        if (isNew) {
            FConnection->Exec(InsertSql, params);
        } else {
            const qint64 updated = FConnection->Exec(UpdateSql, params);
            // An ODBC driver may not count the rows (-1): then the row itself tells.
            if (updated == 0 || (updated < 0 && StoredYear(entry.Id) == 0))
                throw ERevenueError(MissingEntryMessage());
        }
    } catch (const EDbError &) {
        ExplainRefusedWrite(year, entry.Number, entry.Id);
        throw;
    }
    if (isNew) {
        const TDbResultSet set =
            FConnection->Query(InsertedSql, {{QStringLiteral("id_firma"), FCompanyId},
                                             {QStringLiteral("rok"), year},
                                             {QStringLiteral("numer"), entry.Number}});
        if (set.IsEmpty())
            throw ERevenueError(MissingEntryMessage());
        const QVariantList &row = set.Rows.first();
        entry.Id = TDbValue::ToInt(row.value(0));
        entry.CreatedBy = TDbValue::ToString(row.value(1));
        entry.CreatedAt = TDbValue::ToDateTime(row.value(2));
    }
    transaction.Commit();
    entry.Description = TStringUtils::Trim(entry.Description).left(DescriptionMax);
    entry.Document = TStringUtils::Trim(entry.Document).left(DocumentMax);
    AEntry = entry;
}

bool TRevenueRegisterRepository::DeleteEntry(qint32 AId)
{
    const qint64 deleted = FConnection->Exec(
        DeleteSql, {{QStringLiteral("id"), AId}, {QStringLiteral("id_firma"), FCompanyId}});
    // A driver that cannot count the rows leaves the entry gone either way.
    return deleted != 0;
}

QString RevenueRegisterTableSql(const TDbConnection &AConnection)
{
    const QString dateTime = SqlDateTimeType(AConnection);
    return QStringLiteral("CREATE TABLE kolvarina_sprzedazy (id ")
           + SqlIdentityColumn(AConnection, false) + QStringLiteral(", ")
           + QStringLiteral("id_firma INTEGER NOT NULL, ")
           + QStringLiteral("rok INTEGER NOT NULL, ") + QStringLiteral("numer INTEGER NOT NULL, ")
           + QStringLiteral("data ") + dateTime + QStringLiteral(" NOT NULL, ")
           + QStringLiteral("kwota DECIMAL(18,2) NOT NULL, ") + QStringLiteral("opis ")
           + SqlStringType(AConnection, DescriptionMax) + QStringLiteral(", ")
           + QStringLiteral("dowod ") + SqlStringType(AConnection, DocumentMax)
           + QStringLiteral(", ") + QStringLiteral("utworzyl ")
           + SqlStringType(AConnection, UserMax) + QStringLiteral(", ")
           + QStringLiteral("data_utworzenia ") + dateTime + QStringLiteral(", ")
           + QStringLiteral(
               "CONSTRAINT fk_kolvarina_sprzedazy_firma FOREIGN KEY (id_firma) REFERENCES firma (id), ")
           + QStringLiteral(
               "CONSTRAINT uq_kolvarina_sprzedazy_numer UNIQUE (id_firma, rok, numer))");
}

void CreateRevenueRegisterV1(TDbConnection &AConnection)
{
    AConnection.Exec(RevenueRegisterTableSql(AConnection));
    AConnection.Exec(QStringLiteral(
        "CREATE INDEX ix_kolvarina_sprzedazy_data ON kolvarina_sprzedazy (id_firma, data)"));
}

void RegisterRevenueRegisterMigrations(TDbMigrator &AMigrator)
{
    // The foreign key needs `firma`; on SQL Server the step fails without it.
    if (!AMigrator.HasModule(QStringLiteral("Firmy"))) {
        TLogger::Error(QStringLiteral(
            "Moduł KolvarinaSprzedazy zarejestrowano przed modułem Firmy, do którego tabeli się odwołuje."));
        Q_ASSERT(false);
    }
    AMigrator.AddProc(
        ModuleName, 1,
        QStringLiteral("Uproszczona kolvarina sprzedaży (działalność nierejestrowana)"),
        [](TDbConnection &AConnection) { CreateRevenueRegisterV1(AConnection); });
}
