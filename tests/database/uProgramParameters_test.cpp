/*
 * Checks how `TProgramParameters` stores named settings as text in the table `parametr_programu`
 * and reads them back with types and defaults. The fixture runs the real migrations on a SQLite
 * database, which covers parsing, limits, update-or-insert and listing by prefix. Two further
 * tests replace the database: a scripted session returns chosen row counts, and a test TDS server
 * shows the exact statements and parameters that pass through the driver. Throughout, a write
 * tries an UPDATE first and turns to an INSERT when no row was there.
 */
#include "support/database/FakeDbSession.h"
#include "support/database/TdsTestServer.h"
#include "support/database/TestDatabase.h"

#include <database/uDbConnectionFactory.h>
#include <database/uDbMigrations.h>
#include <database/uProgramParameters.h>
#include <framework/uDateUtils.h>

#include <gtest/gtest.h>

namespace {

QString Text(const char *AText)
{
    return QString::fromUtf8(AText);
}

// Gives the message of the `EAppError` raised by the body, or an empty string when it raises none,
// so a missing error fails the comparison. Exceptions of other types pass through to the test
// framework.
template <typename Body> QString MessageOf(Body ABody)
{
    try {
        ABody();
    } catch (const EAppError &e) {
        return e.Message();
    }
    return QString();
}

} // namespace

class ProgramParameters : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The table comes from the program's own migrations, so the tests also depend on the real
        // column names. A failed assertion in `SetUp` keeps the test body from running.
        TDbMigrator migrator;
        RegisterProgramParameterMigrations(migrator);
        QString error;
        ASSERT_TRUE(migrator.Migrate(&FDb.Connection(), error)) << error.toStdString();
    }

    // Writes the row directly, past the setters, so tests can plant values these would not
    // produce, such as a null or a number with spaces around it.
    void Store(const QString &AName, const QVariant &AValue)
    {
        FDb.Connection().Exec(
            QStringLiteral("INSERT INTO parametr_programu (nazwa, wartosc) VALUES (:n, :w)"),
            {{QStringLiteral("n"), AName}, {QStringLiteral("w"), AValue}});
    }

    TTestEnvironment FEnvironment;
    TTestSqliteDatabase FDb;
    // Takes the address of the connection in `FDb`, so it must stay declared after it. It is built
    // before `SetUp` creates the table, which means the constructor can't rely on the table.
    TProgramParameters FParameters{&FDb.Connection()};
};

TEST_F(ProgramParameters, ReadsTypedValuesWithDefaults)
{
    Store(QStringLiteral("b_jeden"), QStringLiteral(" 1 "));
    Store(QStringLiteral("b_zero"), QStringLiteral("0"));
    Store(QStringLiteral("b_slowo"), QStringLiteral("true"));
    Store(QStringLiteral("b_dwa"), QStringLiteral("2"));
    Store(QStringLiteral("i_liczba"), QStringLiteral(" -42 "));
    Store(QStringLiteral("i_tekst"), QStringLiteral("12a"));
    Store(QStringLiteral("s_null"), QVariant());

    // The default is the opposite of the stored value here and on the next line, so the result
    // must come from the row. It also shows that spaces around the 1 are ignored.
    EXPECT_TRUE(FParameters.GetBoolean(QStringLiteral("b_jeden"), false));
    EXPECT_FALSE(FParameters.GetBoolean(QStringLiteral("b_zero"), true));
    // The word "true" is not understood as a boolean: the answer follows the default, first true
    // and then false.
    EXPECT_TRUE(FParameters.GetBoolean(QStringLiteral("b_slowo"), true));
    EXPECT_FALSE(FParameters.GetBoolean(QStringLiteral("b_slowo"), false));
    EXPECT_TRUE(FParameters.GetBoolean(QStringLiteral("b_dwa"), true));
    EXPECT_TRUE(FParameters.GetBoolean(QStringLiteral("b_brak"), true));
    EXPECT_EQ(FParameters.GetInteger(QStringLiteral("i_liczba"), 7), -42);
    // "12a" gives the default 7 and not 12, so a number is accepted as a whole or not at all.
    EXPECT_EQ(FParameters.GetInteger(QStringLiteral("i_tekst"), 7), 7);
    EXPECT_EQ(FParameters.GetInteger(QStringLiteral("i_brak"), 7), 7);
    // A row with a null value still exists and reads as an empty string. The default is for a
    // missing row, as the last check shows.
    EXPECT_TRUE(FParameters.Exists(QStringLiteral("s_null")));
    EXPECT_EQ(FParameters.GetString(QStringLiteral("s_null"), QStringLiteral("domyślna")),
              QString());
    EXPECT_EQ(FParameters.GetString(QStringLiteral("s_brak"), QStringLiteral("x")),
              QStringLiteral("x"));
}

TEST_F(ProgramParameters, UpdatesOrInsertsOneRowWithItsModificationTime)
{
    // The clock moves on by a day between the two writes, so the stored time tells which of them
    // set it.
    TDateUtils::SetClockForTests([] { return QDateTime(QDate(2024, 5, 1), QTime(8, 0)); });
    FParameters.SetString(QStringLiteral("kopia_katalog"), Text("/dane/kopie ąę"));
    TDateUtils::SetClockForTests([] { return QDateTime(QDate(2024, 5, 2), QTime(9, 30)); });
    FParameters.SetString(QStringLiteral("kopia_katalog"), QStringLiteral("/inne"));
    FParameters.SetInteger(QStringLiteral("kopia_liczba_zachowanych"), -14);
    FParameters.SetBoolean(QStringLiteral("kopia_zip"), true);

    const TDbResultSet rows = FDb.Connection().Query(QStringLiteral(
        "SELECT nazwa, wartosc, data_modyfikacji FROM parametr_programu ORDER BY nazwa"));
    // Four writes leave three rows, because the second write of `kopia_katalog` changed the
    // existing row. Sorted by name they are the folder, the number and the flag.
    ASSERT_EQ(rows.RowCount(), 3);
    EXPECT_EQ(rows.Value(0, QStringLiteral("wartosc")).toString(), QStringLiteral("/inne"));
    EXPECT_EQ(TDbValue::ToDateTime(rows.Value(0, QStringLiteral("data_modyfikacji"))),
              QDateTime(QDate(2024, 5, 2), QTime(9, 30)));
    // Numbers and booleans are stored as text: -14 as "-14" and true as "1".
    EXPECT_EQ(rows.Value(1, QStringLiteral("wartosc")).toString(), QStringLiteral("-14"));
    EXPECT_EQ(rows.Value(2, QStringLiteral("wartosc")).toString(), QStringLiteral("1"));

    FParameters.Delete(QStringLiteral("kopia_zip"));
    // Deleting a name that isn't stored is not an error.
    FParameters.Delete(QStringLiteral("nie_ma"));
    EXPECT_FALSE(FParameters.Exists(QStringLiteral("kopia_zip")));
}

TEST_F(ProgramParameters, ChecksNamesAndValuesBeforeTheDatabase)
{
    // Exactly 100 characters for a name and 4000 for a value are still accepted; the checks below
    // go one character over each limit.
    const QString name100(100, QLatin1Char('n'));
    const QString value4000(4000, QLatin1Char('w'));
    FParameters.SetString(name100, value4000);
    EXPECT_EQ(FParameters.GetString(name100), value4000);

    EXPECT_EQ(MessageOf([&] { FParameters.SetString(name100 + QLatin1Char('n'), QString()); }),
              Text("Parametry programu: nazwa parametru dłuższa niż 100 znaków."));
    // A name made of spaces counts as no name, just like the null string below.
    EXPECT_EQ(MessageOf([&] { FParameters.Exists(QStringLiteral("   ")); }),
              Text("Parametry programu: podaj nazwę parametru."));
    EXPECT_EQ(MessageOf([&] { FParameters.Delete(QString()); }),
              Text("Parametry programu: podaj nazwę parametru."));
    EXPECT_EQ(MessageOf([&] {
                  FParameters.SetString(QStringLiteral("p"), value4000 + QLatin1Char('w'));
              }),
              Text("Parametr p: wartość dłuższa niż 4000 znaków."));
    // The value of 4001 characters was refused before anything was written, so no row was left.
    EXPECT_FALSE(FParameters.Exists(QStringLiteral("p")));
    // A null connection is rejected by the constructor, not at the first read or write.
    EXPECT_EQ(MessageOf([] { TProgramParameters none(nullptr); }),
              Text("Parametry programu: brak połączenia z bazą danych."));
}

TEST_F(ProgramParameters, ListsNamesByPrefixWithoutThePatternsExtraMatches)
{
    // In LIKE the underscore stands for any one character, so "kopia_" also matches "kopiaXzip",
    // and SQLite ignores the case of ASCII letters, so "KOPIA_duza" matches too. Both must be
    // filtered out afterwards.
    for (const char *name :
         {"kopia_zip", "kopia_katalog", "kopiaXzip", "KOPIA_duza", "poczta.1.serwer", "kopia"})
        FParameters.SetString(Text(name), QStringLiteral("x"));
    EXPECT_EQ(FParameters.Names(QStringLiteral("kopia_")),
              (QStringList{QStringLiteral("kopia_katalog"), QStringLiteral("kopia_zip")}));
    EXPECT_EQ(FParameters.Names(QStringLiteral("poczta.")),
              QStringList{QStringLiteral("poczta.1.serwer")});
    // An empty prefix lists all six names.
    EXPECT_EQ(FParameters.Names(QString()).size(), 6);
}

// A server may not say how many rows an UPDATE changed, which is reported as -1. Inserting then
// could duplicate an existing row, and not inserting could lose the value, so a SELECT has to
// decide.
TEST(ProgramParametersOnSqlServer, InsertsOnlyWhenAnUnknownRowCountHidesNoRow)
{
    struct TCase
    {
        const char *Name;
        qint64 Updated;
        bool Exists;
        bool Inserts;
    };
    const TCase cases[] = {
        {"one row updated", 1, true, false},
        {"no row updated", 0, false, true},
        {"unknown count, row exists", -1, true, false},
        {"unknown count, no row", -1, false, true},
    };
    for (const TCase &c : cases) {
        auto script = std::make_shared<TFakeDbScript>();
        script->AnswerRowsAffected(QStringLiteral("UPDATE parametr_programu"), c.Updated);
        // Decides the unknown-count cases: one row means the UPDATE had something to change, no
        // rows means an INSERT is needed.
        script->AnswerRows(QStringLiteral("SELECT wartosc"), {QStringLiteral("wartosc")},
                           c.Exists ? QList<QVariantList>{{QStringLiteral("stara")}}
                                    : QList<QVariantList>{});
        TDbConnection connection;
        OpenFakeConnection(connection, script);
        TProgramParameters parameters(&connection);
        parameters.SetString(QStringLiteral("kopia_zip"), QStringLiteral("1"));
        EXPECT_EQ(script->CallsWith(QStringLiteral("INSERT INTO parametr_programu")).size(),
                  c.Inserts ? 1 : 0)
            << c.Name;
        // The extra SELECT is sent just for a count of -1; 0 and 1 already settle the matter.
        EXPECT_EQ(script->CallsWith(QStringLiteral("SELECT wartosc")).size(), c.Updated < 0 ? 1 : 0)
            << c.Name;
    }
}

TEST(ProgramParametersOnScriptedServer, StoreAndReadThroughTheDriver)
{
    TTdsTestServer server;
    ASSERT_TRUE(server.IsRunning()) << server.Error().toStdString();
    const QString update = QStringLiteral(
        "UPDATE parametr_programu SET wartosc = @P1, data_modyfikacji = @P2 WHERE nazwa = @P3");
    const QString insert = QStringLiteral(
        "INSERT INTO parametr_programu (nazwa, wartosc, data_modyfikacji) VALUES (@P1, @P2, @P3)");
    const QString select =
        QStringLiteral("SELECT wartosc FROM parametr_programu WHERE nazwa = @P1");
    const QString names =
        QStringLiteral("SELECT nazwa FROM parametr_programu WHERE nazwa LIKE @P1 ORDER BY nazwa");
    // The same UPDATE is answered twice in order: first with no row changed, which leads to the
    // INSERT, then with one row, which ends the write there.
    server.Answer(update, {TTdsTestServer::RowCount(0)}, 1);
    server.Answer(update, {TTdsTestServer::RowCount(1)}, 1);
    server.Answer(insert, {TTdsTestServer::RowCount(1)});
    // 5001 characters, more than a setter accepts, with a Polish letter last. Reading it back
    // whole shows that `GetString` doesn't cut long values or lose the final character.
    const QString longValue = QString(5000, QLatin1Char('x')) + QString::fromUtf8("ł");
    server.Answer(select, {TTdsTestServer::Value(QStringLiteral("nvarchar(max)"), longValue)});
    // Returns a second name that the LIKE pattern would let through, so `Names` has to drop it
    // itself.
    server.Answer(names,
                  {TTdsTestServer::Rows(
                      {{QStringLiteral("nazwa"), QStringLiteral("nvarchar(100)")}},
                      {{QStringLiteral("kopia_katalog")}, {QStringLiteral("kopiaXkatalog")}})});
    TDbConnection connection;
    TDbConnectionFactory::Open(connection, server.Params());
    TProgramParameters parameters(&connection);

    parameters.SetString(QStringLiteral("kopia_katalog"), QString::fromUtf8("C:\\Kopie zażółć"));
    parameters.SetString(QStringLiteral("kopia_katalog"), QStringLiteral("D:\\Kopie"));
    EXPECT_EQ(parameters.GetString(QStringLiteral("kopia_katalog")), longValue);
    EXPECT_EQ(parameters.Names(QStringLiteral("kopia_")),
              QStringList{QStringLiteral("kopia_katalog")});

    // The driver counts the rows of an UPDATE, so no SELECT stands between it and the INSERT.
    EXPECT_EQ(server.Statements(), (QStringList{update, insert, update, select, names}));
    EXPECT_TRUE(server.Unexpected().isEmpty());
    // Three parameters in column order: the name, the value with its Polish letters intact, and
    // the modification time, whose content isn't compared here.
    const QJsonArray inserted = server.ParamsOf(insert);
    ASSERT_EQ(inserted.size(), 3);
    EXPECT_EQ(inserted.at(0).toObject().value(QStringLiteral("value")).toString(),
              QStringLiteral("kopia_katalog"));
    EXPECT_EQ(inserted.at(1).toObject().value(QStringLiteral("value")).toString(),
              QString::fromUtf8("C:\\Kopie zażółć"));
    // The prefix is sent with "%" added and its underscore not escaped, which is why the returned
    // names are compared with the prefix again.
    EXPECT_EQ(server.ParamsOf(names).at(0).toObject().value(QStringLiteral("value")).toString(),
              QStringLiteral("kopia_%"));
}
