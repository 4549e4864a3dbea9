/*
 * Stores companies in the table firma on SQL Server or SQLite and turns result rows back into
 * TCompany records. Reads meet in ReadCompanies, where the caller's mode decides what happens to a
 * row that cannot be read whole. Writes run through Save, which normalises, validates, compares
 * with the stored rows, inserts or updates inside one transaction, and then reads the row back.
 * The rules are held twice, by checks that give the user a readable message and by the constraints
 * and unique indexes of the migration steps, so a change to one side needs the same change on the
 * other.
 */
#include "uCompanyRepository.h"

#include <database/uDbConnection.h>
#include <database/uDbMigrations.h>
#include <framework/uDateUtils.h>
#include <framework/uFormat.h>
#include <framework/uLogger.h>
#include <framework/uStringUtils.h>

#include <QHash>

#include <algorithm>

namespace {

// CreateSchema asks the migrator for this name and the steps are registered under it, so both must
// keep using the same constant.
const QString ModuleName = QStringLiteral("Firmy");

// Every statement of the table, for both engines; only the insert differs between them.
const QString SelectSql = QStringLiteral(
    "SELECT id, rodzaj, nazwa_skrocona, nazwa, nip, email, imie, nazwisko, data_urodzenia, telefon, adres_linia1, adres_linia2, data_utworzenia, data_modyfikacji, regon, data_rozpoczecia, bdo, koresp_adres_linia1, koresp_adres_linia2, wojewodztwo, powiat, gmina FROM firma");
// OUTPUT INSERTED.id makes the insert return the new key as its own result, which Insert reads as
// a single value.
const QString InsertSqlServerSql = QStringLiteral(
    "INSERT INTO firma (rodzaj, nazwa_skrocona, nazwa, nip, email, imie, nazwisko, data_urodzenia, telefon, adres_linia1, adres_linia2, data_utworzenia, data_modyfikacji, regon, data_rozpoczecia, bdo, koresp_adres_linia1, koresp_adres_linia2, wojewodztwo, powiat, gmina) OUTPUT INSERTED.id VALUES (:rodzaj, :nazwa_skrocona, :nazwa, :nip, :email, :imie, :nazwisko, :data_urodzenia, :telefon, :adres_linia1, :adres_linia2, :data_utworzenia, :data_modyfikacji, :regon, :data_rozpoczecia, :bdo, :koresp_adres_linia1, :koresp_adres_linia2, :wojewodztwo, :powiat, :gmina)");
// This form returns no row, so the key is fetched afterwards with LastRowIdSql.
const QString InsertSqliteSql = QStringLiteral(
    "INSERT INTO firma (rodzaj, nazwa_skrocona, nazwa, nip, email, imie, nazwisko, data_urodzenia, telefon, adres_linia1, adres_linia2, data_utworzenia, data_modyfikacji, regon, data_rozpoczecia, bdo, koresp_adres_linia1, koresp_adres_linia2, wojewodztwo, powiat, gmina) VALUES (:rodzaj, :nazwa_skrocona, :nazwa, :nip, :email, :imie, :nazwisko, :data_urodzenia, :telefon, :adres_linia1, :adres_linia2, :data_utworzenia, :data_modyfikacji, :regon, :data_rozpoczecia, :bdo, :koresp_adres_linia1, :koresp_adres_linia2, :wojewodztwo, :powiat, :gmina)");
// SQLite keeps this value per connection, so it has to be read on the connection that inserted,
// before another insert runs there.
const QString LastRowIdSql = QStringLiteral("SELECT last_insert_rowid()");
// data_utworzenia is missing from the SET list on purpose of the rule that an update leaves the
// creation time alone, even though CompanyParams supplies a value for it.
const QString UpdateSql = QStringLiteral(
    "UPDATE firma SET rodzaj = :rodzaj, nazwa_skrocona = :nazwa_skrocona, nazwa = :nazwa, nip = :nip, email = :email, imie = :imie, nazwisko = :nazwisko, data_urodzenia = :data_urodzenia, telefon = :telefon, adres_linia1 = :adres_linia1, adres_linia2 = :adres_linia2, data_modyfikacji = :data_modyfikacji, regon = :regon, data_rozpoczecia = :data_rozpoczecia, bdo = :bdo, koresp_adres_linia1 = :koresp_adres_linia1, koresp_adres_linia2 = :koresp_adres_linia2, wojewodztwo = :wojewodztwo, powiat = :powiat, gmina = :gmina WHERE id = :id");
const QString DeleteSql = QStringLiteral("DELETE FROM firma WHERE id = :id");
const QString CountSql = QStringLiteral("SELECT COUNT(*) FROM firma");
// Tells whether a row exists when the driver gives no usable count of updated rows.
const QString CountByIdSql = QStringLiteral("SELECT COUNT(*) FROM firma WHERE id = :id");

// Shared by Save, when a non-zero id has no row, and by Update, when the row is gone at the moment
// of writing.
QString MissingMessage(qint32 AId)
{
    return Format(
        QStringLiteral("Firma o identyfikatorze %d nie istnieje - mogła zostać usunięta."), {AId});
}

// Called by the constructor and by the first migration step, so both ways into this module refuse
// another engine before its first statement runs.
void CheckProvider(const QString &AProvider)
{
    if (!TCompanyRepository::IsSupportedProvider(AProvider))
        throw ECompanyError(Format(
            QStringLiteral("Firmy są obsługiwane w bazach SQL Server i SQLite (wybrano: %s)."),
            {AProvider}));
}

// Empty text is sent as a null that still has the string type. The schema depends on it: the
// unique index on nip skips NULL, so many companies may lack a NIP, while two empty strings would
// collide. The check constraint also tests IS NOT NULL, which an empty string would pass.
QVariant TextParam(const QString &AText)
{
    return AText.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(AText);
}

// Days are stored as the moment of their start, in the one form every date column has.
QVariant DayParam(const QDate &ADate)
{
    // An invalid day becomes an invalid QDateTime rather than a bare QVariant, so the parameter
    // keeps its date-time type.
    return QVariant(ADate.isValid() ? ADate.startOfDay() : QDateTime());
}

// One list serves both inserts and the update, and each statement names the values it needs: the
// inserts have no :id and the update has no :data_utworzenia. A new column therefore has to be
// added here, in the select, in both inserts, in the update and in TCompanyRow::Read.
TDbParams CompanyParams(const TCompany &A)
{
    return {
        {QStringLiteral("id"), A.Id},
        {QStringLiteral("rodzaj"), CompanyKindToDb(A.Kind)},
        {QStringLiteral("nazwa_skrocona"), TextParam(A.ShortName)},
        {QStringLiteral("nazwa"), TextParam(A.Name)},
        {QStringLiteral("nip"), TextParam(A.Nip)},
        {QStringLiteral("email"), TextParam(A.Email)},
        {QStringLiteral("imie"), TextParam(A.FirstName)},
        {QStringLiteral("nazwisko"), TextParam(A.LastName)},
        {QStringLiteral("data_urodzenia"), DayParam(A.BirthDate)},
        {QStringLiteral("telefon"), TextParam(A.Phone)},
        {QStringLiteral("adres_linia1"), TextParam(A.AddressLine1)},
        {QStringLiteral("adres_linia2"), TextParam(A.AddressLine2)},
        {QStringLiteral("data_utworzenia"), QVariant(A.CreatedAt)},
        {QStringLiteral("data_modyfikacji"), QVariant(A.ModifiedAt)},
        {QStringLiteral("regon"), TextParam(A.Regon)},
        {QStringLiteral("data_rozpoczecia"), DayParam(A.StartDate)},
        {QStringLiteral("bdo"), TextParam(A.Bdo)},
        {QStringLiteral("koresp_adres_linia1"), TextParam(A.CorrAddressLine1)},
        {QStringLiteral("koresp_adres_linia2"), TextParam(A.CorrAddressLine2)},
        {QStringLiteral("wojewodztwo"), TextParam(A.Voivodeship)},
        {QStringLiteral("powiat"), TextParam(A.County)},
        {QStringLiteral("gmina"), TextParam(A.Commune)},
    };
}

// The positions of the columns in one result, looked up once for all its rows.
class TCompanyRow
{
public:
    // Keeps a reference to the result set, so the set must outlive this object; ReadCompanies
    // declares it first for that reason.
    explicit TCompanyRow(const TDbResultSet &ASet)
        : FSet(ASet)
    {}

    // Finds the column by name once and remembers its position. With 100 readable rows of 22
    // columns, ColumnIndex runs 22 times instead of 2200.
    QVariant Value(qsizetype ARow, const char *AColumn) const
    {
        const QString name = QString::fromLatin1(AColumn);
        qsizetype column = FColumns.value(name, -2);
        // -2 means not looked up yet. It must differ from -1, the remembered answer for an absent
        // column, or such a column would be searched for again in each row.
        if (column == -2) {
            column = FSet.ColumnIndex(name);
            FColumns.insert(name, column);
        }
        // An absent column is passed to the result set's own lookup by name, which decides what
        // that means for the caller.
        if (column < 0)
            return FSet.Value(ARow, name);
        // A row shorter than the column's position gives an empty value instead of an index out of
        // range.
        const QVariantList &row = FSet.Rows.at(ARow);
        return column < row.size() ? row.at(column) : QVariant();
    }

    qint32 Id(qsizetype ARow) const { return TDbValue::ToInt(Value(ARow, "id")); }

    TCompany Read(qsizetype ARow) const
    {
        TCompany c;
        c.Id = Id(ARow);
        // The fallback -1 lies outside the 1 to 2 that the table's check constraint allows, so a
        // value that is no number is not mistaken for a stored kind.
        c.Kind = CompanyKindFromDb(TDbValue::ToInt(Value(ARow, "rodzaj"), -1));
        c.ShortName = Text(ARow, "nazwa_skrocona");
        c.Name = Text(ARow, "nazwa");
        c.Nip = Text(ARow, "nip");
        c.Email = Text(ARow, "email");
        c.FirstName = Text(ARow, "imie");
        c.LastName = Text(ARow, "nazwisko");
        c.BirthDate = TDbValue::ToDate(Value(ARow, "data_urodzenia"));
        c.Phone = Text(ARow, "telefon");
        c.AddressLine1 = Text(ARow, "adres_linia1");
        c.AddressLine2 = Text(ARow, "adres_linia2");
        c.CreatedAt = TDbValue::ToDateTime(Value(ARow, "data_utworzenia"));
        c.ModifiedAt = TDbValue::ToDateTime(Value(ARow, "data_modyfikacji"));
        c.Regon = Text(ARow, "regon");
        c.StartDate = TDbValue::ToDate(Value(ARow, "data_rozpoczecia"));
        c.Bdo = Text(ARow, "bdo");
        c.CorrAddressLine1 = Text(ARow, "koresp_adres_linia1");
        c.CorrAddressLine2 = Text(ARow, "koresp_adres_linia2");
        c.Voivodeship = Text(ARow, "wojewodztwo");
        c.County = Text(ARow, "powiat");
        c.Commune = Text(ARow, "gmina");
        return c;
    }

    // What the duplicate checks compare, read from a row that may be damaged elsewhere: its
    // NIP and address hold the unique indexes whether or not the rest of the row can be read.
    TCompany Keys(qsizetype ARow) const
    {
        TCompany c;
        c.Id = Id(ARow);
        // Compares the raw number instead of calling CompanyKindFromDb, so an unknown kind raises
        // nothing here. A row with kind 7 is taken as ckBusiness, which keeps its e-mail out of
        // the comparison between revenue records, just as the index on email covers only rows with
        // rodzaj = 2.
        c.Kind = TDbValue::ToInt(Value(ARow, "rodzaj"), -1) == CompanyKindToDb(ckRevenueRecords)
                     ? ckRevenueRecords
                     : ckBusiness;
        c.ShortName = Text(ARow, "nazwa_skrocona");
        c.Nip = Text(ARow, "nip");
        c.Email = Text(ARow, "email");
        return c;
    }

private:
    QString Text(qsizetype ARow, const char *AColumn) const
    {
        return TDbValue::ToString(Value(ARow, AColumn));
    }

    const TDbResultSet &FSet;
    // Filled while rows are read: -1 for a column the result lacks.
    mutable QHash<QString, qsizetype> FColumns;
};

// The id settles equal names, so the order does not depend on how the database returned the rows:
// of two companies with the same short name and ids 7 and 3, the one with id 3 comes first.
bool CompanyPrecedes(const TCompany &A, const TCompany &B)
{
    const int order = TStringUtils::ComparePolishCI(A.ShortName, B.ShortName);
    return order != 0 ? order < 0 : A.Id < B.Id;
}

void AddColumn(TDbConnection &AConnection, const QString &AColumn, const QString &AType)
{
    // SQL Server takes no COLUMN keyword; SQLite and the Compact engine need it.
    const QString keyword =
        IsSqlServerConnection(AConnection) ? QString() : QStringLiteral("COLUMN ");
    // The name and type are joined in as text because ALTER TABLE takes no parameters for them;
    // callers pass fixed names and types built by the Sql helpers.
    AConnection.Exec(QStringLiteral("ALTER TABLE firma ADD ") + keyword + AColumn + QLatin1Char(' ')
                     + AType);
}

} // namespace

// The connection is kept as a plain pointer and is not deleted here, so it must outlive the
// repository.
TCompanyRepository::TCompanyRepository(TDbConnection *AConnection)
    : FConnection(AConnection)
{
    // Has to come first, since the provider check already dereferences the connection.
    if (!FConnection)
        throw EArgumentError(QStringLiteral("Repozytorium firm wymaga połączenia z bazą danych."));
    CheckProvider(FConnection->ProviderName());
    // CheckProvider has let just two names through, so whatever is not SQL Server here is SQLite.
    FDialect =
        FConnection->ProviderName().compare(QStringLiteral("SQL Server"), Qt::CaseInsensitive) == 0
            ? cpdSqlServer
            : cpdSQLite;
}

bool TCompanyRepository::IsSupportedProvider(const QString &AProvider)
{
    // The whole name is compared without regard to case: "sqlite" is accepted, "SQLite 3" is not.
    return AProvider.compare(QStringLiteral("SQL Server"), Qt::CaseInsensitive) == 0
           || AProvider.compare(QStringLiteral("SQLite"), Qt::CaseInsensitive) == 0;
}

// Tells whether the table exists, not how many of the migration steps have run on it.
bool TCompanyRepository::SchemaExists() const
{
    return TableExists(*FConnection, QStringLiteral("firma"));
}

// Works with the process-wide migrator, so RegisterCompanyMigrations must have been called on that
// same migrator before.
void TCompanyRepository::CreateSchema()
{
    QString error;
    if (!TDbMigrator::Global().MigrateModule(FConnection, ModuleName, error))
        throw ECompanyError(error);
}

// AParam is the placeholder's name without the colon. When it is empty the statement takes no
// parameter and AValue is ignored.
TCompanies TCompanyRepository::ReadCompanies(const QString &ASql, const QString &AParam,
                                             const QVariant &AValue,
                                             TDamagedCompanyRows ADamaged) const
{
    TDbParams params;
    if (!AParam.isEmpty())
        params.append({AParam, AValue});
    const TDbResultSet set = FConnection->Query(ASql, params);
    const TCompanyRow row(set);
    TCompanies companies;
    companies.reserve(set.RowCount());
    for (qsizetype i = 0; i < set.RowCount(); ++i) {
        // Read outside the try block, so the error of a damaged row leaves the method and the
        // caller gets no partial list.
        if (ADamaged == dcrRaise) {
            companies.append(row.Read(i));
            continue;
        }
        // The try block surrounds a single row, so a damaged one costs no other. Catching just
        // EArgumentError lets database errors pass to the caller in every mode.
        try {
            companies.append(row.Read(i));
        } catch (const EArgumentError &e) {
            // The row stays in the result with its id, kind, short name, NIP and e-mail; its other
            // fields keep their defaults, so such a record must not be shown or saved.
            if (ADamaged == dcrKeepKeys) {
                companies.append(row.Keys(i));
                continue;
            }
            // The log line reads just the id again, not the value that raised the error.
            TLogger::WarningFmt(
                QStringLiteral("Pominięto firmę o identyfikatorze %d na liście firm: %s"),
                {row.Id(i), e.Message()});
        }
    }
    return companies;
}

TCompanies TCompanyRepository::GetCompanies() const
{
    TCompanies companies = ReadCompanies(SelectSql, QString(), QVariant(), dcrSkip);
    // Sorting here instead of in SQL gives both engines the same order, whatever their collation.
    std::stable_sort(companies.begin(), companies.end(), CompanyPrecedes);
    return companies;
}

// A missing row returns false and resets ACompany to an empty record, so the caller must not count
// on its old content. A damaged row raises instead, so it is not taken for a missing one.
bool TCompanyRepository::FindById(qint32 AId, TCompany &ACompany) const
{
    const TCompanies found =
        ReadCompanies(SelectSql + QStringLiteral(" WHERE ") + QStringLiteral("id = :id"),
                      QStringLiteral("id"), AId, dcrRaise);
    ACompany = found.isEmpty() ? TCompany() : found.first();
    return !found.isEmpty();
}

// The search uses the digits alone, so 123-456-32-18 looks for 1234563218. As in FindById,
// ACompany is reset when nothing is found and a damaged row raises.
bool TCompanyRepository::FindByNip(const QString &ANip, TCompany &ACompany) const
{
    const QString digits = DigitsOnly(ANip);
    // Text without digits names no company: those without a NIP hold NULL, which no equality test
    // matches, so the query is spared.
    if (digits.isEmpty()) {
        ACompany = TCompany();
        return false;
    }
    const TCompanies found =
        ReadCompanies(SelectSql + QStringLiteral(" WHERE ") + QStringLiteral("nip = :nip"),
                      QStringLiteral("nip"), digits, dcrRaise);
    ACompany = found.isEmpty() ? TCompany() : found.first();
    return !found.isEmpty();
}

// Counts every row, including damaged ones, so the number can be higher than the size of the list
// from GetCompanies.
int TCompanyRepository::CompanyCount() const
{
    return TDbValue::ToInt(FConnection->Value(CountSql));
}

QString TCompanyRepository::DuplicateMessage(const TCompany &ACompany) const
{
    // Damaged rows are kept by their keys, because with dcrSkip a NIP held by such a row would
    // pass this check and be refused by the unique index with a database error. Sorting makes the
    // reported company the same one each time when several conflict.
    TCompanies companies = ReadCompanies(SelectSql, QString(), QVariant(), dcrKeepKeys);
    std::stable_sort(companies.begin(), companies.end(), CompanyPrecedes);
    for (const TCompany &other : std::as_const(companies)) {
        // When a stored company is edited its own row must not count against it. A new one still
        // has Id 0, which Save treats as not stored, so it is compared with the stored rows.
        if (other.Id == ACompany.Id)
            continue;
        // The test for empty lets any number of companies go without a NIP. The kind plays no part
        // here, as uq_firma_nip covers both kinds.
        if (!ACompany.Nip.isEmpty() && ACompany.Nip == other.Nip)
            return Format(QStringLiteral("Firma z NIP %s już istnieje (%s)."),
                          {NipText(ACompany), other.ShortName});
        // An e-mail conflicts only when both sides are revenue records; a business may share its
        // address with one, which matches the filter of uq_firma_email.
        if (ACompany.Kind == ckRevenueRecords && other.Kind == ckRevenueRecords
            && TStringUtils::SameTextAscii(ACompany.Email, other.Email))
            return Format(QStringLiteral("Kolvarina przychodów dla adresu %s już istnieje (%s)."),
                          {ACompany.Email, other.ShortName});
    }
    return QString();
}

// An empty result means that no duplicate explains the failure, and Save then raises the original
// database error again.
QString TCompanyRepository::DuplicateAfterFailure(const TCompany &ACompany) const
{
    try {
        return DuplicateMessage(ACompany);
    } catch (const EAppError &e) {
        // The write's own error is the one the caller sees; this one only goes to the log.
        TLogger::Warning(e.Message());
        return QString();
    }
}

// Returns the new key. On SQLite this takes two statements, and nothing may insert on the
// connection between them.
qint32 TCompanyRepository::Insert(const TCompany &ACompany)
{
    const TDbParams params = CompanyParams(ACompany);
    if (FDialect == cpdSqlServer)
        return TDbValue::ToInt(FConnection->Value(InsertSqlServerSql, params));
    FConnection->Exec(InsertSqliteSql, params);
    return TDbValue::ToInt(FConnection->Value(LastRowIdSql));
}

// A count of 1 means the row was written, 0 that it is gone, and -1 leads to the count by id.
// Raising here leaves Save before its commit.
void TCompanyRepository::Update(const TCompany &ACompany)
{
    const qint64 updated = FConnection->Exec(UpdateSql, CompanyParams(ACompany));
    // An ODBC driver may not count the rows (-1): then the row itself tells.
    const bool missing = updated == 0
                         || (updated < 0
                             && TDbValue::ToInt(FConnection->Value(
                                    CountByIdSql, {{QStringLiteral("id"), ACompany.Id}}))
                                    == 0);
    if (missing)
        throw ECompanyError(MissingMessage(ACompany.Id));
}

void TCompanyRepository::Save(TCompany &ACompany)
{
    // The work is done on a copy, so the caller's record stays as it was when any later step
    // raises. Normalising comes before validation and the duplicate check, so both judge the
    // values that will be stored.
    TCompany company = NormalizeCompany(ACompany);
    const TCompanyValidationResult validation = ValidateCompany(company);
    if (CompanyValidationFailed(validation))
        throw ECompanyError(validation.Message);

    // The checks and the write in one transaction: on SQLite it holds the write lock from its
    // start, so no other program can slip a duplicate in between.
    TDbTransaction transaction(*FConnection);
    TCompany stored;
    // Id 0 marks a new company; any other value must belong to an existing row.
    const bool isStored = company.Id != 0;
    if (isStored) {
        // Read inside the transaction, as the kind check and the creation time below rely on this
        // row still being current.
        if (!FindById(company.Id, stored))
            throw ECompanyError(MissingMessage(company.Id));
        // The kind is fixed at the first save, because it decides whether the NIP or the e-mail
        // identifies the company.
        if (stored.Kind != company.Kind)
            throw ECompanyError(Format(QStringLiteral("Nie można zmienić rodzaju firmy %s (%s)."),
                                       {stored.ShortName, CompanyKindCaption(stored.Kind)}));
    }
    const QString duplicate = DuplicateMessage(company);
    if (!duplicate.isEmpty())
        throw ECompanyError(duplicate);

    const QDateTime now = TDateUtils::Now();
    // Taken from the stored row, not from the caller. The update does not write it, but the record
    // is handed back as it stands if the read-back fails. A new row gets one shared moment for
    // both times.
    company.CreatedAt = isStored ? stored.CreatedAt : now;
    company.ModifiedAt = now;
    try {
        if (isStored)
            Update(company);
        else
            company.Id = Insert(company);
    } catch (const EDbError &) {
        // Another computer may have saved the same NIP or address since the check; the
        // unique index refused the row, and the user is told which company holds it.
        const QString raced = DuplicateAfterFailure(company);
        // Without a duplicate to blame, the bare throw below passes on the database error
        // unchanged.
        if (!raced.isEmpty())
            throw ECompanyError(raced);
        throw;
    }
    // The commit comes before the read-back, so trouble with reading cannot undo a finished save.
    transaction.Commit();

    // Reading the row again gives the caller the values as the database holds them.
    TCompany reread;
    try {
        if (FindById(company.Id, reread)) {
            ACompany = reread;
            return;
        }
    } catch (const EAppError &e) {
        // The row is stored; what the caller gets back is only less exact.
        TLogger::WarningFmt(QStringLiteral("Nie można odczytać zapisanej firmy %s: %s"),
                            {company.ShortName, e.Message()});
    }
    // Reached when the read-back raised or found nothing. The copy already carries the new id and
    // both times, so a later save of the same record updates the row instead of inserting it
    // again.
    ACompany = company;
}

void TCompanyRepository::Delete(qint32 AId)
{
    try {
        // The number of deleted rows is not looked at, so an id that no longer exists is no error.
        FConnection->Exec(DeleteSql, {{QStringLiteral("id"), AId}});
    } catch (const EDbError &e) {
        // The database's own text follows the sentence, so a refusal for another reason can still
        // be recognised.
        throw ECompanyError(
            QStringLiteral(
                "Nie można usunąć firmy, która ma dane w programie (np. ustawienia podatkowe). ")
            + e.Message());
    }
}

// Describes the table as step 1 creates it; later columns come from steps 2 to 6. A column added
// here would be missing in databases already past step 1, and one that a later step also adds
// would make that step fail on a new database.
QString CompanyTableSql(const TDbConnection &AConnection)
{
    const auto text = [&AConnection](int ALength) { return SqlStringType(AConnection, ALength); };
    const QString dateTime = SqlDateTimeType(AConnection);
    // The last constraint ties the identifier to the kind: kind 1 needs a NIP and kind 2 an
    // e-mail. A company of kind 1 with an empty NIP reaches the table as NULL and is refused.
    return QStringLiteral("CREATE TABLE firma (id ") + SqlIdentityColumn(AConnection, false)
           + QStringLiteral(", ") + QStringLiteral("rodzaj SMALLINT DEFAULT 1 NOT NULL, ")
           + QStringLiteral("nazwa_skrocona ") + text(100) + QStringLiteral(" NOT NULL, ")
           + QStringLiteral("nazwa ") + text(512) + QStringLiteral(" NOT NULL, ")
           + QStringLiteral("nip ") + text(10) + QStringLiteral(", ") + QStringLiteral("email ")
           + text(255) + QStringLiteral(", ") + QStringLiteral("imie ") + text(100)
           + QStringLiteral(", ") + QStringLiteral("nazwisko ") + text(100) + QStringLiteral(", ")
           + QStringLiteral("data_urodzenia ") + dateTime + QStringLiteral(", ")
           + QStringLiteral("telefon ") + text(16) + QStringLiteral(", ")
           + QStringLiteral("adres_linia1 ") + text(512) + QStringLiteral(", ")
           + QStringLiteral("adres_linia2 ") + text(512) + QStringLiteral(", ")
           + QStringLiteral("data_utworzenia ") + dateTime + QStringLiteral(", ")
           + QStringLiteral("data_modyfikacji ") + dateTime + QStringLiteral(", ")
           + QStringLiteral("CONSTRAINT ck_firma_rodzaj CHECK (rodzaj BETWEEN 1 AND 2), ")
           + QStringLiteral(
               "CONSTRAINT ck_firma_identyfikator CHECK ((rodzaj = 1 AND nip IS NOT NULL) OR ")
           + QStringLiteral("(rodzaj = 2 AND email IS NOT NULL)))");
}

// The numbers give the order, and step 1 must come first because the others alter its table. The
// lambdas capture nothing and work on the connection they are given.
void RegisterCompanyMigrations(TDbMigrator &AMigrator)
{
    AMigrator.AddProc(ModuleName, 1, QStringLiteral("Tabela firm"), [](TDbConnection &AConnection) {
        // The migrator can run on a connection that no repository has checked, so the engine is
        // tested before the table is created.
        CheckProvider(AConnection.ProviderName());
        AConnection.Exec(CompanyTableSql(AConnection));
        // Filtered: any number of rows without a NIP, and e-mail addresses unique only among
        // the revenue records, which are known by them.
        AConnection.Exec(QStringLiteral(
            "CREATE UNIQUE INDEX uq_firma_nip ON firma (nip) WHERE nip IS NOT NULL"));
        AConnection.Exec(
            QStringLiteral("CREATE UNIQUE INDEX uq_firma_email ON firma (email) WHERE rodzaj = 2"));
    });
    // Fourteen characters hold the longer form of the number; the shorter one has nine digits.
    AMigrator.AddProc(ModuleName, 2, QStringLiteral("REGON firmy"), [](TDbConnection &AConnection) {
        AddColumn(AConnection, QStringLiteral("regon"), SqlStringType(AConnection, 14));
    });
    AMigrator.AddProc(ModuleName, 3, QStringLiteral("Data rozpoczęcia działalności firmy"),
                      [](TDbConnection &AConnection) {
                          // A date-time column although it holds a day, because DayParam sends the
                          // start of that day.
                          AddColumn(AConnection, QStringLiteral("data_rozpoczecia"),
                                    SqlDateTimeType(AConnection));
                      });
    AMigrator.AddProc(ModuleName, 4, QStringLiteral("Numer rejestrowy BDO firmy"),
                      [](TDbConnection &AConnection) {
                          AddColumn(AConnection, QStringLiteral("bdo"),
                                    SqlStringType(AConnection, 9));
                      });
    AMigrator.AddProc(ModuleName, 5, QStringLiteral("Adres do korespondencji firmy"),
                      [](TDbConnection &AConnection) {
                          const QString type = SqlStringType(AConnection, 512);
                          AddColumn(AConnection, QStringLiteral("koresp_adres_linia1"), type);
                          AddColumn(AConnection, QStringLiteral("koresp_adres_linia2"), type);
                      });
    // The last step so far; a further column takes number 7 rather than a change to a step that
    // databases may already have run.
    AMigrator.AddProc(ModuleName, 6, QStringLiteral("Województwo, powiat i gmina firmy"),
                      [](TDbConnection &AConnection) {
                          const QString type = SqlStringType(AConnection, 36);
                          AddColumn(AConnection, QStringLiteral("wojewodztwo"), type);
                          AddColumn(AConnection, QStringLiteral("powiat"), type);
                          AddColumn(AConnection, QStringLiteral("gmina"), type);
                      });
}
