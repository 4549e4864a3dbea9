/*
 * Checks how companies are stored, found, listed and deleted, and how their table is created and
 * extended. Rules that depend on real constraints run on a SQLite test database. Statements meant
 * for SQL Server, lost races and drivers that cannot count rows are played through TFakeDbScript,
 * which answers queries by a fragment of their text and records the calls. The expected texts
 * include whole SQL statements, so a new column must be added here as well as in the schema and
 * the repository. Tests that set the clock clear it in TearDown.
 */
#include "QtPrinters.h"
#include "RegisterTestDatabase.h"
#include "support/TestSupport.h"
#include "support/database/FakeDbSession.h"

#include <database/uDbConnection.h>
#include <database/uDbMigrations.h>
#include <framework/uDateUtils.h>
#include <register/uCompanyRepository.h>

#include <gtest/gtest.h>

namespace {

// Reduces a list to its names in the order given, so one comparison checks both content and order.
QStringList ShortNames(const TCompanies &ACompanies)
{
    QStringList names;
    for (const TCompany &company : ACompanies)
        names.append(company.ShortName);
    return names;
}

// Reads the migrator's own table and gives texts such as "Firmy 4", the module followed by the
// step number. A step that failed must not appear in it.
QStringList AppliedSteps(TDbConnection &AConnection)
{
    const TDbResultSet set = AConnection.Query(
        QStringLiteral("SELECT modul, wersja FROM wersja_bazy ORDER BY modul, wersja"));
    QStringList steps;
    for (const QVariantList &row : set.Rows)
        steps.append(row.at(0).toString() + QLatin1Char(' ') + row.at(1).toString());
    return steps;
}

bool HasColumn(TDbConnection &AConnection, const QString &AColumn)
{
    const TDbResultSet set = AConnection.Query(QStringLiteral("PRAGMA table_info(firma)"));
    for (qsizetype i = 0; i < set.RowCount(); ++i) {
        if (set.Value(i, QStringLiteral("name")).toString() == AColumn)
            return true;
    }
    return false;
}

// Fixture for the tests on a real SQLite database, where unique indexes, CHECK constraints and
// foreign keys do their work.
class CompanyRepository : public ::testing::Test
{
protected:
    // A test may install a clock that captures its local variables by reference. Left in place, it
    // would read them after the test has ended.
    void TearDown() override { TDateUtils::SetClockForTests({}); }

    // Save writes into the record it is given, so the copy is saved and returned with its key and
    // its tidied texts.
    TCompany Saved(TCompany ACompany)
    {
        FRepository.Save(ACompany);
        return ACompany;
    }

    // Must stay above the repository, which is built from a pointer to this connection and must
    // not outlive it.
    TRegisterTestDatabase FDb;
    TCompanyRepository FRepository{&FDb.Connection()};
};

// Saves the same company twice with the clock moved in between. The first save sets both times;
// the second may change the modification time alone.
TEST_F(CompanyRepository, SavingFillsTheKeyAndKeepsTheCreationTime)
{
    // Has 250 milliseconds on purpose. The second save reads this time back from the database, so
    // a column that cut the fraction would be noticed.
    const QDateTime created(QDate(2025, 3, 1), QTime(9, 15, 30, 250));
    const QDateTime modified(QDate(2025, 3, 2), QTime(18, 0));
    QDateTime now = created;
    // Captures the variable by reference, so assigning to it later moves the clock.
    TDateUtils::SetClockForTests([&now] { return now; });

    TCompany company =
        RevenueCompany(QStringLiteral("  Jan Kowalski "), QStringLiteral(" Jan@Example.PL "));
    company.BirthDate = QDate(1980, 5, 17);
    company.StartDate = QDate(2024, 1, 2);
    company.Voivodeship = QStringLiteral("łódzkie");
    FRepository.Save(company);

    ASSERT_GT(company.Id, 0);
    EXPECT_EQ(company.ShortName, QStringLiteral("Jan Kowalski"));
    EXPECT_EQ(company.Email, QStringLiteral("jan@example.pl"));
    EXPECT_EQ(company.CreatedAt, created);
    EXPECT_EQ(company.ModifiedAt, created);
    TCompany stored;
    ASSERT_TRUE(FRepository.FindById(company.Id, stored));
    EXPECT_EQ(stored.Kind, ckRevenueRecords);
    EXPECT_EQ(stored.BirthDate, QDate(1980, 5, 17));
    EXPECT_EQ(stored.StartDate, QDate(2024, 1, 2));
    EXPECT_EQ(stored.Voivodeship, QStringLiteral("łódzkie"));
    // Empty texts are stored as NULL, not as empty strings.
    EXPECT_EQ(
        FDb.Connection()
            .Value(QStringLiteral(
                "SELECT COUNT(*) FROM firma WHERE nip IS NULL AND telefon IS NULL AND data_urodzenia IS NOT NULL"))
            .toInt(),
        1);

    now = modified;
    company.Name = QStringLiteral("Jan Kowalski - sprzedaż rękodzieła");
    // Erased by the caller before the second save. The repository must take the time from the
    // stored row and put it back into the record, not write the empty value.
    company.CreatedAt = QDateTime();
    FRepository.Save(company);
    EXPECT_EQ(company.CreatedAt, created);
    EXPECT_EQ(company.ModifiedAt, modified);
    EXPECT_EQ(FRepository.CompanyCount(), 1);
}

// Spaces, hyphens and a leading "NIP" are dropped before storing or comparing: "123-456-32-18" and
// "NIP 123 456 32 18" both become 1234563218.
TEST_F(CompanyRepository, KnowsBusinessesByTheDigitsOfTheirNip)
{
    const TCompany alfa =
        Saved(BusinessCompany(QStringLiteral("Alfa"), QStringLiteral("123-456-32-18")));
    EXPECT_EQ(alfa.Nip, QStringLiteral("1234563218"));

    TCompany found;
    ASSERT_TRUE(FRepository.FindByNip(QStringLiteral("NIP 123 456 32 18"), found));
    EXPECT_EQ(found.Id, alfa.Id);
    EXPECT_FALSE(FRepository.FindByNip(QStringLiteral("5260250995"), found));
    // The record still held the company found above. A failed search has to clear it, or a caller
    // that ignores the result would go on with the wrong key.
    EXPECT_EQ(found.Id, 0);

    TCompany beta = BusinessCompany(QStringLiteral("Beta"), QStringLiteral("1234563218"));
    EXPECT_EQ(MessageOf([&] { FRepository.Save(beta); }),
              QStringLiteral("Firma z NIP 123-456-32-18 już istnieje (Alfa)."));
    // The refused record must not look stored: its key stays 0.
    EXPECT_EQ(beta.Id, 0);
    EXPECT_EQ(FRepository.CompanyCount(), 1);
}

// A text such as " - " has no digits left to search for, so the answer is known without the
// database.
TEST(CompanyRepositoryLookup, AskNothingForANipWithoutDigits)
{
    auto script = std::make_shared<TFakeDbScript>();
    TDbConnection connection;
    OpenFakeConnection(connection, script);
    TCompanyRepository repository(&connection);
    TCompany company;
    // Any key other than 0 would do. It shows that the record is cleared even though no query is
    // sent.
    company.Id = 7;
    EXPECT_FALSE(repository.FindByNip(QStringLiteral(" - "), company));
    EXPECT_EQ(company.Id, 0);
    EXPECT_TRUE(script->Calls.isEmpty());
}

TEST_F(CompanyRepository, KnowsRevenueRecordsByTheirAddressIgnoringCase)
{
    Saved(RevenueCompany(QStringLiteral("Jan"), QStringLiteral("jan@example.pl")));
    // Neither has a NIP: any number of rows may lack one.
    Saved(RevenueCompany(QStringLiteral("Anna"), QStringLiteral("anna@example.pl")));

    TCompany again = RevenueCompany(QStringLiteral("Jan II"), QStringLiteral("JAN@example.PL"));
    EXPECT_EQ(MessageOf([&] { FRepository.Save(again); }),
              QStringLiteral("Kolvarina przychodów dla adresu jan@example.pl już istnieje (Jan)."));

    // The same address on a business is allowed, because the unique index on addresses covers rows
    // with rodzaj = 2 alone. With Jan and Anna that makes three companies.
    TCompany business = BusinessCompany(QStringLiteral("Sklep Jana"), QStringLiteral("5260250995"));
    business.Email = QStringLiteral("jan@example.pl");
    // MessageOf gives an empty text when nothing is thrown, so this line states that the save
    // succeeds.
    EXPECT_EQ(MessageOf([&] { FRepository.Save(business); }), QString());
    EXPECT_EQ(FRepository.CompanyCount(), 3);
}

// Four saves that must fail: a changed kind, a key that does not exist, a blank name and an
// address already taken. Afterwards the stored rows and the records passed in must be unchanged.
TEST_F(CompanyRepository, RefusesWhatWouldChangeOrLoseAStoredCompany)
{
    const TCompany alfa =
        Saved(BusinessCompany(QStringLiteral("Alfa"), QStringLiteral("1234563218")));
    const TCompany jan =
        Saved(RevenueCompany(QStringLiteral("Jan"), QStringLiteral("jan@example.pl")));

    TCompany otherKind = alfa;
    otherKind.Kind = ckRevenueRecords;
    // Gives the record the address its new kind requires. Without it the save would be refused for
    // the missing e-mail and not for the change of kind.
    otherKind.Email = QStringLiteral("alfa@example.pl");
    TCompany gone = jan;
    // Far above the few keys used here, so no row can have it.
    gone.Id = jan.Id + 100;
    TCompany invalid = jan;
    invalid.ShortName = QStringLiteral("   ");
    TCompany renamedToDuplicate = jan;
    // Saved before the cases run, so that her address is taken when Jan's record asks for it.
    const TCompany anna =
        Saved(RevenueCompany(QStringLiteral("Anna"), QStringLiteral("anna@example.pl")));
    renamedToDuplicate.Email = anna.Email;

    const struct
    {
        TCompany Company;
        QString Message;
    } cases[] = {
        {otherKind,
         QStringLiteral("Nie można zmienić rodzaju firmy Alfa (Działalność gospodarcza).")},
        {gone, QStringLiteral("Firma o identyfikatorze %1 nie istnieje - mogła zostać usunięta.")
                   .arg(gone.Id)},
        {invalid, QStringLiteral("Podaj skróconą nazwę firmy - pokazywana na liście firm.")},
        {renamedToDuplicate,
         QStringLiteral("Kolvarina przychodów dla adresu anna@example.pl już istnieje (Anna).")},
    };
    for (const auto &c : cases) {
        // A fresh copy, since Save takes a record it may change. The name is then compared with
        // the untouched original, blanks included.
        TCompany company = c.Company;
        EXPECT_EQ(MessageOf([&] { FRepository.Save(company); }), c.Message);
        EXPECT_EQ(company.ShortName, c.Company.ShortName) << "the caller's record stays as it was";
    }
    TCompany stored;
    ASSERT_TRUE(FRepository.FindById(jan.Id, stored));
    EXPECT_EQ(stored.ShortName, QStringLiteral("Jan"));
    EXPECT_EQ(stored.Email, QStringLiteral("jan@example.pl"));
    EXPECT_EQ(FRepository.CompanyCount(), 3);
}

// Sorts without regard to case and by the Polish alphabet, where ć follows c, ś follows s and ż
// comes last. Sorting by code points would put "SKLEP" before "tartak" but move "ćma", "Świt" and
// "Żabka" to the end.
TEST_F(CompanyRepository, ListsCompaniesInPolishOrderThenByKey)
{
    const char *names[] = {"Żabka", "tartak", "Świt", "SKLEP", "Adam", "ćma", "Cyna", "sklep"};
    int n = 0;
    // Each company gets an address of its own, as a repeated one would be refused by the save.
    for (const char *name : names)
        Saved(
            RevenueCompany(QString::fromUtf8(name), QStringLiteral("osoba%1@example.pl").arg(++n)));

    const TCompanies companies = FRepository.GetCompanies();
    EXPECT_EQ(
        ShortNames(companies),
        (QStringList{QStringLiteral("Adam"), QStringLiteral("Cyna"), QString::fromUtf8("ćma"),
                     QStringLiteral("SKLEP"), QStringLiteral("sklep"), QString::fromUtf8("Świt"),
                     QStringLiteral("tartak"), QString::fromUtf8("Żabka")}));
    // Fatal on failure, because the next line reads positions 3 and 4.
    ASSERT_EQ(companies.size(), 8);
    // "SKLEP" was saved fourth and "sklep" eighth. They compare as equal, so the lower key must
    // come first.
    EXPECT_LT(companies.at(3).Id, companies.at(4).Id);
}

// One unreadable row must not take the whole list away. It is skipped with a warning in the log,
// while a direct request for it still fails with the reason.
TEST_F(CompanyRepository, LeavesADamagedRowOutOfTheListAndLogsIt)
{
    Saved(RevenueCompany(QStringLiteral("Jan"), QStringLiteral("jan@example.pl")));
    TDbConnection &connection = FDb.Connection();
    // The table's CHECK allows kinds 1 and 2, so a row of kind 3 can be inserted only while SQLite
    // ignores these constraints. They are switched on again right after, so the saves below are
    // checked as usual.
    connection.Exec(QStringLiteral("PRAGMA ignore_check_constraints = ON"));
    connection.Exec(QStringLiteral(
        "INSERT INTO firma (id, rodzaj, nazwa_skrocona, nazwa, email) VALUES (40, 3, 'Zepsuta', 'Zepsuta', 'z@example.pl')"));
    connection.Exec(QStringLiteral("PRAGMA ignore_check_constraints = OFF"));

    EXPECT_EQ(ShortNames(FRepository.GetCompanies()), QStringList{QStringLiteral("Jan")});
    EXPECT_THAT(
        FDb.Database().LogText(),
        Includes(QString::fromUtf8(
            "[OSTRZEŻENIE] Pominięto firmę o identyfikatorze 40 na liście firm: Nieznany rodzaj firmy: 3.")));
    // Asked for by its key, the row still says what is wrong with it.
    TCompany company;
    EXPECT_EQ(MessageOf([&] { FRepository.FindById(40, company); }),
              QStringLiteral("Nieznany rodzaj firmy: 3."));
    // The list without it still guards the others' addresses.
    TCompany again = RevenueCompany(QStringLiteral("Jan II"), QStringLiteral("jan@example.pl"));
    EXPECT_EQ(MessageOf([&] { FRepository.Save(again); }),
              QStringLiteral("Kolvarina przychodów dla adresu jan@example.pl już istnieje (Jan)."));
}

// The list leaves a damaged row out, but its NIP still holds the unique index: the save must
// name the holder instead of ending in the database's own refusal.
TEST_F(CompanyRepository, ADamagedRowStillGuardsItsNip)
{
    TDbConnection &connection = FDb.Connection();
    connection.Exec(QStringLiteral("PRAGMA ignore_check_constraints = ON"));
    connection.Exec(QStringLiteral(
        "INSERT INTO firma (id, rodzaj, nazwa_skrocona, nazwa, nip, email) VALUES (40, 3, 'Zepsuta', 'Zepsuta', '1234563218', 'z@example.pl')"));
    connection.Exec(QStringLiteral("PRAGMA ignore_check_constraints = OFF"));
    // The row is missing from the list but CompanyCount still counts it, as the expected count of
    // 1 below shows.
    ASSERT_TRUE(FRepository.GetCompanies().isEmpty());

    TCompany beta = BusinessCompany(QStringLiteral("Beta"), QStringLiteral("123-456-32-18"));
    // The holder's name comes from a row whose kind cannot be read, so the search for it must not
    // depend on the list or on a valid kind.
    EXPECT_EQ(MessageOf([&] { FRepository.Save(beta); }),
              QStringLiteral("Firma z NIP 123-456-32-18 już istnieje (Zepsuta)."));
    EXPECT_EQ(beta.Id, 0);
    EXPECT_EQ(FRepository.CompanyCount(), 1);

    // Its address is not guarded: the index on addresses covers only revenue records.
    TCompany jan = RevenueCompany(QStringLiteral("Jan"), QStringLiteral("z@example.pl"));
    // The damaged row has kind 3 and so lies outside the index on addresses. A check that looked
    // at all rows would refuse Jan here without need.
    EXPECT_EQ(MessageOf([&] { FRepository.Save(jan); }), QString());
    EXPECT_NE(jan.Id, 0);
}

// The foreign key of the register entries stops the deletion. The repository puts its own
// explanation in front of the database's message and keeps both.
TEST_F(CompanyRepository, DeletesOnlyCompaniesWithoutRegisterEntries)
{
    const TCompany jan =
        Saved(RevenueCompany(QStringLiteral("Jan"), QStringLiteral("jan@example.pl")));
    const TCompany anna =
        Saved(RevenueCompany(QStringLiteral("Anna"), QStringLiteral("anna@example.pl")));
    TRevenueRegisterRepository entries(&FDb.Connection(), jan.Id);
    TRevenueEntry entry;
    entry.SaleDate = QDate(2025, 2, 3);
    entry.Amount = TMoney::FromZlote(100);
    // One entry is enough to tie Jan to the register; Anna gets none and can be deleted.
    entries.SaveEntry(entry, QStringLiteral("admin"));

    EXPECT_EQ(
        MessageOf([&] { FRepository.Delete(jan.Id); }),
        QStringLiteral(
            "Nie można usunąć firmy, która ma dane w programie (np. ustawienia podatkowe). FOREIGN KEY constraint failed"));
    // Deleting a key that does not exist is no error: the company is already gone, which is what
    // the caller wanted.
    EXPECT_EQ(MessageOf([&] { FRepository.Delete(anna.Id + 50); }), QString());
    FRepository.Delete(anna.Id);
    EXPECT_EQ(ShortNames(FRepository.GetCompanies()), QStringList{QStringLiteral("Jan")});
}

// The constructor refuses what it cannot work with, so a repository that exists has a connection
// and a known dialect.
TEST(CompanyRepositoryCreate, RefusesAMissingConnectionAndOtherEngines)
{
    EXPECT_EQ(MessageOf([] { TCompanyRepository repository(nullptr); }),
              QStringLiteral("Repozytorium firm wymaga połączenia z bazą danych."));
    TDbConnection connection;
    OpenFakeConnection(connection, std::make_shared<TFakeDbScript>(), QStringLiteral("PostgreSQL"));
    EXPECT_EQ(
        MessageOf([&] { TCompanyRepository repository(&connection); }),
        QStringLiteral("Firmy są obsługiwane w bazach SQL Server i SQLite (wybrano: PostgreSQL)."));

    // The provider's name is matched without regard to case, and the options do not change the
    // dialect: prCompact still counts as SQL Server.
    const struct
    {
        const char *Provider;
        const char *Options;
        TCompanySqlDialect Dialect;
    } supported[] = {
        {"SQL Server", "", cpdSqlServer},
        {"sql server", "Provider=prCompact\r\n", cpdSqlServer},
        {"sqlite", "", cpdSQLite},
    };
    for (const auto &c : supported) {
        TDbConnection other;
        OpenFakeConnection(other, std::make_shared<TFakeDbScript>(), QString::fromUtf8(c.Provider),
                           QString::fromUtf8(c.Options));
        EXPECT_EQ(TCompanyRepository(&other).Dialect(), c.Dialect) << c.Provider;
    }
}

// The schema steps as each engine receives them.
TEST(CompanySchema, SendsEachEngineItsOwnStatements)
{
    // The two SQL Server cases differ in the provider option. With prCompact the date columns are
    // DATETIME and not DATETIME2, and a column is added with ADD COLUMN and not ADD. An engine
    // that is not supported fails at the first step and sends nothing about the table.
    const struct
    {
        const char *Provider;
        const char *Options;
        QStringList Statements;
        const char *Error;
    } cases[] = {
        {"SQL Server",
         "",
         {QStringLiteral(
              "CREATE TABLE firma (id INT IDENTITY(1,1) NOT NULL PRIMARY KEY, rodzaj SMALLINT DEFAULT 1 NOT NULL, nazwa_skrocona NVARCHAR(100) NOT NULL, nazwa NVARCHAR(512) NOT NULL, nip NVARCHAR(10), email NVARCHAR(255), imie NVARCHAR(100), nazwisko NVARCHAR(100), data_urodzenia DATETIME2, telefon NVARCHAR(16), adres_linia1 NVARCHAR(512), adres_linia2 NVARCHAR(512), data_utworzenia DATETIME2, data_modyfikacji DATETIME2, CONSTRAINT ck_firma_rodzaj CHECK (rodzaj BETWEEN 1 AND 2), CONSTRAINT ck_firma_identyfikator CHECK ((rodzaj = 1 AND nip IS NOT NULL) OR (rodzaj = 2 AND email IS NOT NULL)))"),
          QStringLiteral("CREATE UNIQUE INDEX uq_firma_nip ON firma (nip) WHERE nip IS NOT NULL"),
          QStringLiteral("CREATE UNIQUE INDEX uq_firma_email ON firma (email) WHERE rodzaj = 2"),
          QStringLiteral("ALTER TABLE firma ADD regon NVARCHAR(14)"),
          QStringLiteral("ALTER TABLE firma ADD data_rozpoczecia DATETIME2"),
          QStringLiteral("ALTER TABLE firma ADD bdo NVARCHAR(9)"),
          QStringLiteral("ALTER TABLE firma ADD koresp_adres_linia1 NVARCHAR(512)"),
          QStringLiteral("ALTER TABLE firma ADD koresp_adres_linia2 NVARCHAR(512)"),
          QStringLiteral("ALTER TABLE firma ADD wojewodztwo NVARCHAR(36)"),
          QStringLiteral("ALTER TABLE firma ADD powiat NVARCHAR(36)"),
          QStringLiteral("ALTER TABLE firma ADD gmina NVARCHAR(36)")},
         ""},
        {"SQL Server",
         "SQL Server.Provider=prCompact\r\n",
         {QStringLiteral(
              "CREATE TABLE firma (id INT IDENTITY(1,1) NOT NULL PRIMARY KEY, rodzaj SMALLINT DEFAULT 1 NOT NULL, nazwa_skrocona NVARCHAR(100) NOT NULL, nazwa NVARCHAR(512) NOT NULL, nip NVARCHAR(10), email NVARCHAR(255), imie NVARCHAR(100), nazwisko NVARCHAR(100), data_urodzenia DATETIME, telefon NVARCHAR(16), adres_linia1 NVARCHAR(512), adres_linia2 NVARCHAR(512), data_utworzenia DATETIME, data_modyfikacji DATETIME, CONSTRAINT ck_firma_rodzaj CHECK (rodzaj BETWEEN 1 AND 2), CONSTRAINT ck_firma_identyfikator CHECK ((rodzaj = 1 AND nip IS NOT NULL) OR (rodzaj = 2 AND email IS NOT NULL)))"),
          QStringLiteral("CREATE UNIQUE INDEX uq_firma_nip ON firma (nip) WHERE nip IS NOT NULL"),
          QStringLiteral("CREATE UNIQUE INDEX uq_firma_email ON firma (email) WHERE rodzaj = 2"),
          QStringLiteral("ALTER TABLE firma ADD COLUMN regon NVARCHAR(14)"),
          QStringLiteral("ALTER TABLE firma ADD COLUMN data_rozpoczecia DATETIME"),
          QStringLiteral("ALTER TABLE firma ADD COLUMN bdo NVARCHAR(9)"),
          QStringLiteral("ALTER TABLE firma ADD COLUMN koresp_adres_linia1 NVARCHAR(512)"),
          QStringLiteral("ALTER TABLE firma ADD COLUMN koresp_adres_linia2 NVARCHAR(512)"),
          QStringLiteral("ALTER TABLE firma ADD COLUMN wojewodztwo NVARCHAR(36)"),
          QStringLiteral("ALTER TABLE firma ADD COLUMN powiat NVARCHAR(36)"),
          QStringLiteral("ALTER TABLE firma ADD COLUMN gmina NVARCHAR(36)")},
         ""},
        {"PostgreSQL",
         "",
         {},
         "Aktualizacja struktury bazy danych przerwana na kroku Firmy v1 - Tabela firm: Firmy są obsługiwane w bazach SQL Server i SQLite (wybrano: PostgreSQL)."},
    };
    for (const auto &c : cases) {
        auto script = std::make_shared<TFakeDbScript>();
        // sp_getapplock returns 0 when the lock is granted at once, so a migrator that asks for
        // the lock can go on.
        script->AnswerValue(QStringLiteral("sp_getapplock"), 0);
        TDbConnection connection;
        OpenFakeConnection(connection, script, QString::fromUtf8(c.Provider),
                           QString::fromUtf8(c.Options));
        TDbMigrator migrator;
        RegisterCompanyMigrations(migrator);
        QString error;
        // An empty Error marks a case that must succeed: its first character is then the
        // terminating zero.
        EXPECT_EQ(migrator.Migrate(&connection, error), *c.Error == 0) << c.Options;
        EXPECT_EQ(error, QString::fromUtf8(c.Error));
        QStringList sent;
        for (const QString &statement : script->Statements()) {
            // The spaces matter. They match "TABLE firma (" and "ON firma (", but not names such
            // as uq_firma_nip, and they leave out statements on other tables.
            if (statement.contains(QStringLiteral(" firma ")))
                sent.append(statement);
        }
        EXPECT_EQ(sent, c.Statements) << c.Options;
    }
}

// Starts from a database that has step 1 alone. The first round must reach step 6; the second
// fails at step 4 and must keep what was done before it.
TEST(CompanySchema, AddsTheLaterColumnsToAnOlderDatabaseStepByStep)
{
    for (const bool failAtBdo : {false, true}) {
        TTestSqliteDatabase db;
        TDbConnection &connection = db.Connection();
        TDbMigrator older;
        // Uses the same module name and number as the real first step. The current migrator
        // therefore takes it as applied and begins with step 2.
        older.AddProc(QStringLiteral("Firmy"), 1, QStringLiteral("Tabela firm"),
                      [failAtBdo](TDbConnection &AConnection) {
                          AConnection.Exec(CompanyTableSql(AConnection));
                          // A column of that name already there makes the BDO step fail.
                          if (failAtBdo)
                              AConnection.Exec(
                                  QStringLiteral("ALTER TABLE firma ADD COLUMN bdo VARCHAR(9)"));
                      });
        QString error;
        ASSERT_TRUE(older.Migrate(&connection, error)) << error.toStdString();

        TDbMigrator current;
        RegisterCompanyMigrations(current);
        if (!failAtBdo) {
            EXPECT_TRUE(current.Migrate(&connection, error)) << error.toStdString();
            EXPECT_EQ(AppliedSteps(connection),
                      (QStringList{QStringLiteral("Firmy 1"), QStringLiteral("Firmy 2"),
                                   QStringLiteral("Firmy 3"), QStringLiteral("Firmy 4"),
                                   QStringLiteral("Firmy 5"), QStringLiteral("Firmy 6")}));
            for (const char *column : {"regon", "data_rozpoczecia", "bdo", "koresp_adres_linia1",
                                       "koresp_adres_linia2", "wojewodztwo", "powiat", "gmina"})
                EXPECT_TRUE(HasColumn(connection, QString::fromLatin1(column))) << column;
            // The rest of the loop body describes the failed run.
            continue;
        }
        EXPECT_FALSE(current.Migrate(&connection, error));
        EXPECT_EQ(
            error,
            QStringLiteral(
                "Aktualizacja struktury bazy danych przerwana na kroku Firmy v4 - Numer rejestrowy BDO firmy: duplicate column name: bdo"));
        // Steps 2 and 3 stay recorded and their columns stay in the table, so a later run can
        // continue at step 4. Nothing after the failure is attempted, which is why the
        // correspondence address is missing.
        EXPECT_EQ(AppliedSteps(connection),
                  (QStringList{QStringLiteral("Firmy 1"), QStringLiteral("Firmy 2"),
                               QStringLiteral("Firmy 3")}));
        EXPECT_TRUE(HasColumn(connection, QStringLiteral("data_rozpoczecia")));
        EXPECT_FALSE(HasColumn(connection, QStringLiteral("koresp_adres_linia1")));
    }
}

// Fixture for the SQL Server statements without a server: the connection takes its answers from a
// script, and the test reads from the same script what was sent.
class CompanyRepositoryOnSqlServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        OpenFakeConnection(FConnection, FScript);
        // A fixed time keeps the saved times independent of the day the test runs.
        TDateUtils::SetClockForTests([] { return QDateTime(QDate(2025, 6, 1), QTime(12, 0)); });
    }
    void TearDown() override { TDateUtils::SetClockForTests({}); }

    // The test keeps its own pointer to the script it gives to the connection, so it can add
    // answers before a save and examine the calls afterwards.
    std::shared_ptr<TFakeDbScript> FScript = std::make_shared<TFakeDbScript>();
    TDbConnection FConnection;
};

TEST_F(CompanyRepositoryOnSqlServer, TakesTheNewKeyFromTheInsertItself)
{
    // The narrow fragment is scripted ahead of the broad "FROM firma", which a search by key can
    // contain as well. The second answer is empty, so the check for duplicates finds nobody.
    FScript->AnswerRows(QStringLiteral("WHERE id = :id"), CompanyColumns,
                        {BusinessRow(42, QStringLiteral("Alfa"), QStringLiteral("1234563218"))});
    FScript->AnswerRows(QStringLiteral("FROM firma"), CompanyColumns, {});
    // SQL Server returns the new key as the result of the INSERT. Answering this fragment with 42
    // shows that the key is taken from there and not from a second query.
    FScript->AnswerValue(QStringLiteral("OUTPUT INSERTED.id"), 42);
    TCompanyRepository repository(&FConnection);
    TCompany company = BusinessCompany(QStringLiteral("Alfa"), QStringLiteral("123-456-32-18"));
    repository.Save(company);

    EXPECT_EQ(company.Id, 42);
    const QList<TFakeDbScript::TCall> inserts =
        FScript->CallsWith(QStringLiteral("INSERT INTO firma"));
    ASSERT_EQ(inserts.size(), 1);
    EXPECT_EQ(
        inserts.first().Sql,
        QStringLiteral(
            "INSERT INTO firma (rodzaj, nazwa_skrocona, nazwa, nip, email, imie, nazwisko, data_urodzenia, telefon, adres_linia1, adres_linia2, data_utworzenia, data_modyfikacji, regon, data_rozpoczecia, bdo, koresp_adres_linia1, koresp_adres_linia2, wojewodztwo, powiat, gmina) OUTPUT INSERTED.id VALUES (:rodzaj, :nazwa_skrocona, :nazwa, :nip, :email, :imie, :nazwisko, :data_urodzenia, :telefon, :adres_linia1, :adres_linia2, :data_utworzenia, :data_modyfikacji, :regon, :data_rozpoczecia, :bdo, :koresp_adres_linia1, :koresp_adres_linia2, :wojewodztwo, :powiat, :gmina)"));
    const TDbParams &params = inserts.first().Params;
    // One value for each of the 21 columns, in the order of the statement above: position 0 is
    // rodzaj, 3 is nip, 4 is email and 7 is data_urodzenia.
    ASSERT_EQ(params.size(), 21);
    EXPECT_EQ(params.at(0).Value, QVariant(1));
    EXPECT_EQ(params.at(3).Value, QVariant(QStringLiteral("1234563218")));
    EXPECT_TRUE(params.at(4).Value.isNull()) << "an empty e-mail address is NULL";
    EXPECT_TRUE(params.at(7).Value.isNull()) << "no birth date is NULL";
    // The insert has to lie inside a transaction that is opened first and then committed.
    EXPECT_EQ(FScript->Events.first(), QStringLiteral("BEGIN"));
    EXPECT_THAT(FScript->Events, Includes(QStringLiteral("COMMIT")));
}

// The statement leaves out data_utworzenia, so an update cannot touch the creation time whatever
// the caller's record holds.
TEST_F(CompanyRepositoryOnSqlServer, UpdatesEveryColumnButTheCreationTime)
{
    FScript->AnswerRows(QStringLiteral("WHERE id = :id"), CompanyColumns,
                        {BusinessRow(42, QStringLiteral("Alfa"), QStringLiteral("1234563218"))});
    FScript->AnswerRows(QStringLiteral("FROM firma"), CompanyColumns, {});
    // One affected row tells the repository that the company was still there.
    FScript->AnswerRowsAffected(QStringLiteral("UPDATE firma"), 1);
    TCompanyRepository repository(&FConnection);
    TCompany company = BusinessCompany(QStringLiteral("Alfa"), QStringLiteral("1234563218"));
    company.Id = 42;
    repository.Save(company);

    const QList<TFakeDbScript::TCall> updates = FScript->CallsWith(QStringLiteral("UPDATE firma"));
    ASSERT_EQ(updates.size(), 1);
    EXPECT_EQ(
        updates.first().Sql,
        QStringLiteral(
            "UPDATE firma SET rodzaj = :rodzaj, nazwa_skrocona = :nazwa_skrocona, nazwa = :nazwa, nip = :nip, email = :email, imie = :imie, nazwisko = :nazwisko, data_urodzenia = :data_urodzenia, telefon = :telefon, adres_linia1 = :adres_linia1, adres_linia2 = :adres_linia2, data_modyfikacji = :data_modyfikacji, regon = :regon, data_rozpoczecia = :data_rozpoczecia, bdo = :bdo, koresp_adres_linia1 = :koresp_adres_linia1, koresp_adres_linia2 = :koresp_adres_linia2, wojewodztwo = :wojewodztwo, powiat = :powiat, gmina = :gmina WHERE id = :id"));
}

// Another user saves the same NIP between the check and the insert. The unique index then refuses
// the insert, and the user must still get the message with the name of the company, not the text
// of the database.
TEST_F(CompanyRepositoryOnSqlServer, NamesTheCompanyThatWonARaceForTheSameNip)
{
    // The last argument limits this answer to one use. The check before the insert finds nothing,
    // and the next search gets Beta from the answer below.
    FScript->AnswerRows(QStringLiteral("FROM firma"), CompanyColumns, {}, 1);
    FScript->AnswerRows(QStringLiteral("FROM firma"), CompanyColumns,
                        {BusinessRow(7, QStringLiteral("Beta"), QStringLiteral("1234563218"))});
    FScript->Fail(
        QStringLiteral("INSERT INTO firma"),
        QStringLiteral(
            "Cannot insert duplicate key row in object 'dbo.firma' with unique index 'uq_firma_nip'."));
    TCompanyRepository repository(&FConnection);
    TCompany company = BusinessCompany(QStringLiteral("Alfa"), QStringLiteral("1234563218"));
    EXPECT_EQ(MessageOf([&] { repository.Save(company); }),
              QStringLiteral("Firma z NIP 123-456-32-18 już istnieje (Beta)."));
    // The failed save must end its transaction with a rollback, or the connection would be left
    // inside it.
    EXPECT_EQ(FScript->Events.last(), QStringLiteral("ROLLBACK"));
    EXPECT_THAT(FScript->Events, testing::Not(Includes(QStringLiteral("COMMIT"))));
}

// Here the company is found at first and is gone when the update runs. The driver reports -1,
// which says nothing about the number of rows, so the repository has to count the row itself and
// treats 0 as a deleted company.
TEST_F(CompanyRepositoryOnSqlServer, ChecksTheRowWhenTheDriverCannotCountIt)
{
    // Scripted first because its text also contains "WHERE id = :id", the fragment of the next
    // answer, which returns a company row and not a count.
    FScript->AnswerValue(QStringLiteral("SELECT COUNT(*) FROM firma WHERE id = :id"), 0);
    FScript->AnswerRows(QStringLiteral("WHERE id = :id"), CompanyColumns,
                        {BusinessRow(42, QStringLiteral("Alfa"), QStringLiteral("1234563218"))});
    FScript->AnswerRows(QStringLiteral("FROM firma"), CompanyColumns, {});
    FScript->AnswerRowsAffected(QStringLiteral("UPDATE firma"), -1);
    TCompanyRepository repository(&FConnection);
    TCompany company = BusinessCompany(QStringLiteral("Alfa"), QStringLiteral("1234563218"));
    company.Id = 42;
    EXPECT_EQ(MessageOf([&] { repository.Save(company); }),
              QStringLiteral("Firma o identyfikatorze 42 nie istnieje - mogła zostać usunięta."));
}

} // namespace
