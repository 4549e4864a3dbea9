/*
 * Tests how SQL with named parameters becomes positional SQL with a list of values, how values are
 * turned into what drivers take and read back, and how nested transactions share one real
 * transaction. The statement and value tests call static methods and need no connection. The
 * transaction tests run on a connection whose session is a fake: it records the statements it is
 * given, and the tests compare that record with the expected order.
 */
#include "support/TestSupport.h"
#include "support/database/FakeDbSession.h"

#include <database/uDbConnection.h>
#include <framework/uMoney.h>

#include <QThread>

#include <gtest/gtest.h>
#include <thread>

namespace {

QString Text(const char *AText)
{
    return QString::fromUtf8(AText);
}

} // namespace

TEST(DbStatement, ReplacesNamedParametersOutsideQuotesAndComments)
{
    struct TCase
    {
        const char *Sql;
        const char *Positional;
        // Counts the places to fill, not the distinct names: "SET a = :a WHERE a = :a" needs 2
        // values.
        int Values;
    };
    const TCase cases[] = {
        {"SELECT * FROM t WHERE a = :a AND b = :B", "SELECT * FROM t WHERE a = ? AND b = ?", 2},
        {"SELECT ':a', \":a\", [x:a] FROM t WHERE c = :a",
         "SELECT ':a', \":a\", [x:a] FROM t WHERE c = ?", 1},
        {"SELECT 'it''s :a' FROM t WHERE c = :a", "SELECT 'it''s :a' FROM t WHERE c = ?", 1},
        {"SELECT 1 -- :a\nFROM t /* :a */ WHERE c = :a",
         "SELECT 1 -- :a\nFROM t /* :a */ WHERE c = ?", 1},
        {"SELECT x::text, '12:30' FROM t", "SELECT x::text, '12:30' FROM t", 0},
        {"UPDATE t SET a = :a WHERE a = :a", "UPDATE t SET a = ? WHERE a = ?", 2},
    };
    // Names match without regard to case, so :B takes the value of b. A value no placeholder asks
    // for is left out, not refused.
    const TDbParams params = {
        {QStringLiteral("a"), 1}, {QStringLiteral("b"), 2}, {QStringLiteral("unused"), 3}};
    for (const TCase &c : cases) {
        const TDbStatement statement = TDbConnection::Prepare(Text(c.Sql), params);
        EXPECT_EQ(statement.PositionalSql, Text(c.Positional)) << c.Sql;
        EXPECT_EQ(statement.Values.size(), c.Values) << c.Sql;
        for (const TDbParam &used : statement.Params)
            EXPECT_NE(used.Name, QStringLiteral("unused")) << c.Sql;
    }
}

TEST(DbStatement, BindsRepeatedNamesOnceEachPlaceAndRefusesMissingValues)
{
    // The places read x, y, x, giving 1, 2, 1 whatever order the parameters were passed in. Params
    // holds x and y once each, in order of first use.
    const TDbStatement statement = TDbConnection::Prepare(
        QStringLiteral("SELECT :x, :y, :X"), {{QStringLiteral("y"), 2}, {QStringLiteral("x"), 1}});
    EXPECT_EQ(statement.Values, (QVariantList{1, 2, 1}));
    ASSERT_EQ(statement.Params.size(), 2);
    EXPECT_EQ(statement.Params.at(0).Name, QStringLiteral("x"));

    try {
        TDbConnection::Prepare(QStringLiteral("SELECT :x, :brak"), {{QStringLiteral("x"), 1}});
        FAIL() << "a missing value must raise";
    } catch (const EDbError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Brak wartości parametru :brak."));
    }
}

TEST(DbStatement, NormalizesValuesForTheDrivers)
{
    // Small integers widen to Int; 65535 still fits there, but 4000000000 is above 2147483647 and
    // so has to become LongLong.
    EXPECT_EQ(TDbConnection::NormalizeParamValue(QVariant::fromValue<qint8>(-5)).typeId(),
              QMetaType::Int);
    EXPECT_EQ(TDbConnection::NormalizeParamValue(QVariant::fromValue<quint16>(65535)),
              QVariant(65535));
    const QVariant big =
        TDbConnection::NormalizeParamValue(QVariant::fromValue<quint32>(4000000000u));
    EXPECT_EQ(big.typeId(), QMetaType::LongLong);
    EXPECT_EQ(big.toLongLong(), 4000000000LL);
    // Raw money counts ten-thousandths: -12345678 is -1234.5678, sent as text rounded to two
    // places.
    EXPECT_EQ(TDbConnection::NormalizeParamValue(QVariant::fromValue(TMoney::FromRaw(-12345678))),
              QVariant(QStringLiteral("-1234.57")));
    const QVariant zero = TDbConnection::NormalizeParamValue(QVariant(QDateTime()));
    EXPECT_TRUE(zero.isNull());
    EXPECT_EQ(zero.typeId(), QMetaType::QDateTime);
}

TEST(DbValue, ReadsWhatEachEngineHandsBack)
{
    // A double is rounded to hundredths, so 12.345 becomes 12.35, which is 123500 in raw units.
    // Null reads as zero, while text that is no number raises.
    EXPECT_EQ(TDbValue::ToMoney(QVariant(12.345)).Raw(), 123500);
    EXPECT_EQ(TDbValue::ToMoney(QVariant(QStringLiteral("1234.50"))).Raw(), 12345000);
    EXPECT_EQ(TDbValue::ToMoney(QVariant(qlonglong(7))).Raw(), 70000);
    EXPECT_EQ(TDbValue::ToMoney(QVariant()).Raw(), 0);
    EXPECT_THROW(TDbValue::ToMoney(QVariant(QStringLiteral("abc"))), EConvertError);

    // Clocks in Central Europe skip from 02:00 to 03:00 on this day, so there 02:30 is an hour
    // that does not exist; text and date value must still give the same moment.
    const QDateTime moment(QDate(2024, 3, 31), QTime(2, 30, 15, 250));
    EXPECT_EQ(TDbValue::ToDateTime(QVariant(QStringLiteral("2024-03-31 02:30:15.250"))), moment);
    EXPECT_EQ(TDbValue::ToDateTime(QVariant(moment)), moment);
    EXPECT_FALSE(TDbValue::ToDateTime(QVariant()).isValid());
    EXPECT_EQ(TDbValue::ToDate(QVariant(QStringLiteral("2024-02-29 10:00:00.000"))),
              QDate(2024, 2, 29));

    EXPECT_TRUE(TDbValue::ToBool(QVariant(QStringLiteral("2"))));
    EXPECT_FALSE(TDbValue::ToBool(QVariant(0)));
    EXPECT_FALSE(TDbValue::ToBool(QVariant()));
    EXPECT_EQ(TDbValue::ToInt(QVariant(QStringLiteral(" 42 ")), -1), 42);
    EXPECT_EQ(TDbValue::ToInt(QVariant(QStringLiteral("x")), -1), -1);
}

class DbTransaction : public ::testing::Test
{
protected:
    void SetUp() override { OpenFakeConnection(FConnection, FScript); }

    std::shared_ptr<TFakeDbScript> FScript = std::make_shared<TFakeDbScript>();
    TDbConnection FConnection;
};

TEST_F(DbTransaction, InnerTransactionsJoinTheOuterOne)
{
    {
        TDbTransaction outer(FConnection);
        {
            TDbTransaction inner(FConnection);
            FConnection.Exec(QStringLiteral("UPDATE t SET a = 1"));
            inner.Commit();
        }
        // The inner commit sends nothing: the transaction is still open, and only the outer commit
        // yields the one COMMIT in the record.
        EXPECT_TRUE(FConnection.InTransaction());
        outer.Commit();
    }
    EXPECT_EQ(FScript->Events,
              (QStringList{QStringLiteral("BEGIN"), QStringLiteral("UPDATE t SET a = 1"),
                           QStringLiteral("COMMIT")}));
    EXPECT_FALSE(FConnection.InTransaction());
}

TEST_F(DbTransaction, RollbackOfAnInnerPartMakesTheOuterCommitFail)
{
    TDbTransaction outer(FConnection);
    {
        TDbTransaction inner(FConnection);
        // The inner transaction leaves its scope without Commit, which counts as a rollback. The
        // outer one can then no longer commit the work as a whole.
        FConnection.Exec(QStringLiteral("UPDATE t SET a = 1"));
    }
    try {
        outer.Commit();
        FAIL() << "the outer commit must not report success";
    } catch (const EDbError &e) {
        EXPECT_EQ(
            e.Message(),
            QStringLiteral(
                "Transakcja została wycofana, ponieważ jedna z jej części nie powiodła się."));
    }
    EXPECT_EQ(FScript->Events.last(), QStringLiteral("ROLLBACK"));
    EXPECT_THAT(FScript->Events, testing::Not(Includes(QStringLiteral("COMMIT"))));
    EXPECT_FALSE(FConnection.InTransaction());
}

TEST_F(DbTransaction, FailedCommitEndsTheTransaction)
{
    FScript->FailCommit(QStringLiteral("database is locked"));
    FConnection.StartTransaction();
    // A refused COMMIT is followed by a ROLLBACK, so the connection does not stay inside a
    // transaction nobody will end.
    EXPECT_THROW(FConnection.Commit(), EDbError);
    EXPECT_FALSE(FConnection.InTransaction());
    EXPECT_EQ(FScript->Events.last(), QStringLiteral("ROLLBACK"));
}

TEST_F(DbTransaction, CloseRollsBackAnOpenTransaction)
{
    FConnection.StartTransaction();
    // The second start only nests: one BEGIN goes out, and Close ends both levels with one
    // ROLLBACK.
    FConnection.StartTransaction();
    FConnection.Close();
    EXPECT_TRUE(FScript->Closed);
    EXPECT_EQ(FScript->Events, (QStringList{QStringLiteral("BEGIN"), QStringLiteral("ROLLBACK")}));
    EXPECT_FALSE(FConnection.InTransaction());
    EXPECT_THROW(FConnection.Exec(QStringLiteral("SELECT 1")), EDbError);
}

TEST_F(DbTransaction, RefusesUseFromAnotherThread)
{
    QString message;
    // The exception is caught inside the worker, since one leaving a thread's function ends the
    // program. The message is read after join, so it needs no lock.
    std::thread worker([&] {
        try {
            FConnection.Exec(QStringLiteral("SELECT 1"));
        } catch (const EDbError &e) {
            message = e.Message();
        }
    });
    worker.join();
    EXPECT_EQ(message,
              QStringLiteral(
                  "Połączenie z bazą danych może być używane tylko w wątku, który je otworzył."));
    EXPECT_TRUE(FScript->Calls.isEmpty());
}
