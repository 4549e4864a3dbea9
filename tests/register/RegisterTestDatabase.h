/*
 * Gives tests of companies and the revenue register a migrated SQLite database, sample companies
 * and rows for a scripted SQL Server. TRegisterTestDatabase runs the schema steps on its own
 * migrator, while GlobalMigratorWithRegisterModules fills the one shared by the process.
 */
#pragma once

#include "support/database/TestDatabase.h"

#include <database/uDbMigrations.h>
#include <framework/uAppError.h>
#include <register/uCompany.h>
#include <register/uCompanyRepository.h>
#include <register/uRevenueRegisterRepository.h>

#include <QString>
#include <QStringList>
#include <QVariant>

#include <stdexcept>

// A fresh SQLite file with the companies' and the register's tables, made by their own
// schema steps on a migrator of the test.
class TRegisterTestDatabase
{
public:
    TRegisterTestDatabase()
    {
        RegisterCompanyMigrations(FMigrator);
        RegisterRevenueRegisterMigrations(FMigrator);
        QString error;
        // A constructor can't use gtest's ASSERT macros, so a failed migration throws, and no test
        // gets a half-made database.
        if (!FMigrator.Migrate(&Connection(), error))
            throw std::runtime_error(error.toStdString());
    }

    TTestSqliteDatabase &Database() { return FDatabase; }
    TDbConnection &Connection() { return FDatabase.Connection(); }

private:
    // Declared before the migrator, so it is built first and destroyed last.
    TTestSqliteDatabase FDatabase;
    TDbMigrator FMigrator;
};

// The process-wide migrator as the program fills it at start; tests of one process share it.
inline TDbMigrator &GlobalMigratorWithRegisterModules()
{
    TDbMigrator &migrator = TDbMigrator::Global();
    // The checks make repeated calls harmless: a module an earlier test registered isn't added
    // twice.
    if (!migrator.HasModule(QStringLiteral("Firmy")))
        RegisterCompanyMigrations(migrator);
    if (!migrator.HasModule(QStringLiteral("KolvarinaSprzedazy")))
        RegisterRevenueRegisterMigrations(migrator);
    return migrator;
}

inline TCompany RevenueCompany(const QString &AShortName, const QString &AEmail)
{
    // Fields not set here keep what NewCompany gives them for the kind.
    TCompany company = NewCompany(ckRevenueRecords);
    company.ShortName = AShortName;
    company.Name = AShortName + QStringLiteral(" - pełna nazwa");
    company.Email = AEmail;
    return company;
}

inline TCompany BusinessCompany(const QString &AShortName, const QString &ANip)
{
    TCompany company = NewCompany(ckBusiness);
    company.ShortName = AShortName;
    company.Name = AShortName + QStringLiteral(" sp. z o.o.");
    company.Nip = ANip;
    return company;
}

// The order matters, because BusinessRow fills its values by position: a column put in before
// "nip" would shift them.
inline const QStringList CompanyColumns = {
    QStringLiteral("id"),
    QStringLiteral("rodzaj"),
    QStringLiteral("nazwa_skrocona"),
    QStringLiteral("nazwa"),
    QStringLiteral("nip"),
    QStringLiteral("email"),
    QStringLiteral("imie"),
    QStringLiteral("nazwisko"),
    QStringLiteral("data_urodzenia"),
    QStringLiteral("telefon"),
    QStringLiteral("adres_linia1"),
    QStringLiteral("adres_linia2"),
    QStringLiteral("data_utworzenia"),
    QStringLiteral("data_modyfikacji"),
    QStringLiteral("regon"),
    QStringLiteral("data_rozpoczecia"),
    QStringLiteral("bdo"),
    QStringLiteral("koresp_adres_linia1"),
    QStringLiteral("koresp_adres_linia2"),
    QStringLiteral("wojewodztwo"),
    QStringLiteral("powiat"),
    QStringLiteral("gmina"),
};

// A stored business as the scripted SQL Server hands it over.
inline QVariantList BusinessRow(int AId, const QString &AShortName, const QString &ANip)
{
    // Starts with a null for each of the 22 columns; those after "nip", positions 5 to 21, stay
    // null.
    QVariantList row;
    for (qsizetype i = 0; i < CompanyColumns.size(); ++i)
        row.append(QVariant());
    row[0] = AId;
    row[1] = 1;
    row[2] = AShortName;
    // The short name stands for the full name too, without the suffix BusinessCompany adds.
    row[3] = AShortName;
    row[4] = ANip;
    return row;
}

// Runs the body and returns the message of the EAppError it throws. Other exceptions pass through
// to the caller, and an empty text normally means that nothing was thrown.
template <typename Body> QString MessageOf(Body ABody)
{
    try {
        ABody();
    } catch (const EAppError &e) {
        return e.Message();
    }
    return QString();
}
