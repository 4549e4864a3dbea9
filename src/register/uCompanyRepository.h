#pragma once

#include "uCompany.h"

#include <QString>

class TDbConnection;
class TDbMigrator;

// Which insert statement a connection takes and how it hands back the new key.
enum TCompanySqlDialect { cpdSqlServer, cpdSQLite };

// The companies in table `firma`. It keeps no cache: every operation asks the database, so
// several windows and the register share one repository without going stale.
class TCompanyRepository
{
public:
    // Raises EArgumentError without a connection and ECompanyError for an engine other than
    // SQL Server or SQLite.
    explicit TCompanyRepository(TDbConnection *AConnection);

    TDbConnection &Connection() const { return *FConnection; }
    TCompanySqlDialect Dialect() const { return FDialect; }

    static bool IsSupportedProvider(const QString &AProvider);

    bool SchemaExists() const;
    // Brings the module "Firmy" up to date on the connection through the process-wide
    // migrator; raises ECompanyError with the migrator's text.
    void CreateSchema();

    // Every readable company, by short name in Polish order ignoring case, then by id. A row
    // whose kind is unknown is left out and logged, so that one damaged row does not stop
    // every user's start-up.
    TCompanies GetCompanies() const;
    bool FindById(qint32 AId, TCompany &ACompany) const;
    bool FindByNip(const QString &ANip, TCompany &ACompany) const;
    int CompanyCount() const;
    // Normalises, validates, refuses duplicates and writes; on success the caller's record
    // becomes the stored row. Runs in one transaction, or inside the caller's.
    void Save(TCompany &ACompany);
    void Delete(qint32 AId);

private:
    // A row that cannot be read whole: raise its error, leave it out (logged), or keep only
    // the values the duplicate checks compare.
    enum TDamagedCompanyRows { dcrRaise, dcrSkip, dcrKeepKeys };
    TCompanies ReadCompanies(const QString &ASql, const QString &AParam, const QVariant &AValue,
                             TDamagedCompanyRows ADamaged) const;
    // The message of the first company, other than ACompany itself, that it would duplicate;
    // empty when there is none.
    QString DuplicateMessage(const TCompany &ACompany) const;
    // After a refused write: the duplicate that refused it, when one can be found.
    QString DuplicateAfterFailure(const TCompany &ACompany) const;
    qint32 Insert(const TCompany &ACompany);
    void Update(const TCompany &ACompany);

    TDbConnection *FConnection = nullptr;
    TCompanySqlDialect FDialect = cpdSQLite;
};

// The schema module "Firmy" with its six steps; registered after "Log" and before the register.
void RegisterCompanyMigrations(TDbMigrator &AMigrator);
QString CompanyTableSql(const TDbConnection &AConnection);
