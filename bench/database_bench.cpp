// Inserts 100 000 rows in one transaction and reads them back, once through the data module
// and once directly through the SQLite C API, on the same machine in the same run, the two
// alternating round by round. The C API side converts the fields itself with the C library
// and Qt's own types (the text in UTF-16, the amount as "zł.gr" text from and to grosze, the
// moment as "yyyy-MM-dd HH:mm:ss.zzz" text from and to a local QDate and QTime), never with
// the program's conversions, so the ratio is the cost of the data module and of its
// conversions. Prints the median of both sides, the ratio of the medians and the spread of
// the ratios of the rounds.
#include "BenchSupport.h"

#include <database/uDatabase.h>
#include <database/uDbConnectionFactory.h>
#include <framework/uMoney.h>
#include <platform/uPlatform.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sqlite3.h>
#include <vector>

namespace {

constexpr int RowCount = 100000;
constexpr int Rounds = 5;

struct TRow
{
    qint64 Id = 0;
    QString Description;
    TMoney Amount;
    QDateTime Moment;
};

const char *CreateSql =
    "CREATE TABLE wpis (id INTEGER PRIMARY KEY, opis VARCHAR(100), kwota DECIMAL(18,2), czas TIMESTAMP)";

QString Description(int AIndex)
{
    return QStringLiteral("Sprzedaż towaru nr %1 – żółta skrzynka").arg(AIndex);
}

TMoney Amount(int AIndex)
{
    return TMoney::FromGrosze(100 + AIndex % 100000);
}

QDateTime Moment(int AIndex)
{
    return QDateTime(QDate(2024, 1, 1), QTime(8, 0)).addSecs(AIndex);
}

double Seconds(std::chrono::steady_clock::duration ADuration)
{
    return std::chrono::duration<double>(ADuration).count();
}

// The amount as the engine takes a decimal: zł, a point and two digits of grosze.
int AmountText(TMoney AAmount, char (&AText)[32])
{
    const long long grosze = AAmount.Grosze();
    const long long whole = grosze < 0 ? -grosze : grosze;
    return std::snprintf(AText, sizeof AText, "%s%lld.%02lld", grosze < 0 ? "-" : "", whole / 100,
                         whole % 100);
}

int MomentText(const QDateTime &AMoment, char (&AText)[32])
{
    const QDate day = AMoment.date();
    const QTime time = AMoment.time();
    return std::snprintf(AText, sizeof AText, "%04d-%02d-%02d %02d:%02d:%02d.%03d", day.year(),
                         day.month(), day.day(), time.hour(), time.minute(), time.second(),
                         time.msec());
}

// "yyyy-MM-dd HH:mm:ss.zzz" as the local moment it names.
QDateTime MomentOf(const unsigned char *AText, int ASize)
{
    if (!AText || ASize != 23)
        return {};
    using Bench::Digits;
    return QDateTime(QDate(Digits(AText, 0, 4), Digits(AText, 5, 2), Digits(AText, 8, 2)),
                     QTime(Digits(AText, 11, 2), Digits(AText, 14, 2), Digits(AText, 17, 2),
                           Digits(AText, 20, 3)));
}

bool ReadBack(const std::vector<TRow> &ARows)
{
    for (const int i : {1, RowCount / 2, RowCount}) {
        const TRow &row = ARows.at(std::size_t(i - 1));
        if (row.Id != i || row.Description != Description(i) || !(row.Amount == Amount(i))
            || row.Moment != Moment(i)) {
            std::fprintf(stderr, "row %d read back wrong\n", i);
            return false;
        }
    }
    return true;
}

double RunDataModule(const QString &AFileName, std::size_t &ARead)
{
    const auto start = std::chrono::steady_clock::now();
    TdmDatabase module;
    TDbConnectionParams params;
    params.Provider = QStringLiteral("SQLite");
    params.Database = AFileName;
    TDbConnectionFactory::CreateSqliteDatabase(AFileName);
    if (!module.Connect(params)) {
        std::fprintf(stderr, "%s\n", qPrintable(module.LastError()));
        return -1;
    }
    TDbConnection &connection = module.UniConnection();
    connection.Exec(QString::fromLatin1(CreateSql));
    TDbTransaction transaction(connection);
    const QString insert = QStringLiteral(
        "INSERT INTO wpis (id, opis, kwota, czas) VALUES (:id, :opis, :kwota, :czas)");
    for (int i = 1; i <= RowCount; ++i) {
        connection.Exec(insert, {{QStringLiteral("id"), i},
                                 {QStringLiteral("opis"), Description(i)},
                                 {QStringLiteral("kwota"), QVariant::fromValue(Amount(i))},
                                 {QStringLiteral("czas"), Moment(i)}});
    }
    transaction.Commit();
    const TDbResultSet set =
        connection.Query(QStringLiteral("SELECT id, opis, kwota, czas FROM wpis ORDER BY id"));
    std::vector<TRow> rows;
    rows.reserve(set.Rows.size());
    for (const QVariantList &row : set.Rows)
        rows.push_back({TDbValue::ToInt64(row.at(0)), TDbValue::ToString(row.at(1)),
                        TDbValue::ToMoney(row.at(2)), TDbValue::ToDateTime(row.at(3))});
    // Both sides must have read the same values back.
    if (!ReadBack(rows))
        return -1;
    ARead = rows.size();
    return Seconds(std::chrono::steady_clock::now() - start);
}

double RunSqliteApi(const QString &AFileName, std::size_t &ARead)
{
    const auto start = std::chrono::steady_clock::now();
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(AFileName).constData(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
        != SQLITE_OK)
        return -1;
    sqlite3_exec(db, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
    sqlite3_exec(db, CreateSql, nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO wpis (id, opis, kwota, czas) VALUES (?, ?, ?, ?)", -1,
                       &insert, nullptr);
    for (int i = 1; i <= RowCount; ++i) {
        const QString description = Description(i);
        char amount[32];
        const int amountSize = AmountText(Amount(i), amount);
        char moment[32];
        const int momentSize = MomentText(Moment(i), moment);
        sqlite3_bind_int64(insert, 1, i);
        sqlite3_bind_text16(insert, 2, description.utf16(),
                            static_cast<int>(description.size() * 2), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, amount, amountSize, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 4, moment, momentSize, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_stmt *select = nullptr;
    sqlite3_prepare_v2(db, "SELECT id, opis, kwota, czas FROM wpis ORDER BY id", -1, &select,
                       nullptr);
    std::vector<TRow> rows;
    while (sqlite3_step(select) == SQLITE_ROW) {
        TRow row;
        row.Id = sqlite3_column_int64(select, 0);
        row.Description = QString(reinterpret_cast<const QChar *>(sqlite3_column_text16(select, 1)),
                                  sqlite3_column_bytes16(select, 1) / 2);
        row.Amount = TMoney::FromGrosze(Bench::SqliteGrosze(select, 2));
        row.Moment = MomentOf(sqlite3_column_text(select, 3), sqlite3_column_bytes(select, 3));
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    // Both sides must have read the same values back.
    if (!ReadBack(rows))
        return -1;
    ARead = rows.size();
    return Seconds(std::chrono::steady_clock::now() - start);
}

// The same without amounts and dates: only the integer key and the text, so the engine's
// work is a larger share and the data module's own cost shows more.
double RunDataModulePlain(const QString &AFileName, std::size_t &ARead)
{
    const auto start = std::chrono::steady_clock::now();
    TdmDatabase module;
    TDbConnectionParams params;
    params.Provider = QStringLiteral("SQLite");
    params.Database = AFileName;
    TDbConnectionFactory::CreateSqliteDatabase(AFileName);
    if (!module.Connect(params))
        return -1;
    TDbConnection &connection = module.UniConnection();
    connection.Exec(
        QStringLiteral("CREATE TABLE wpis (id INTEGER PRIMARY KEY, opis VARCHAR(100))"));
    TDbTransaction transaction(connection);
    const QString insert = QStringLiteral("INSERT INTO wpis (id, opis) VALUES (:id, :opis)");
    const QString text = Description(0);
    for (int i = 1; i <= RowCount; ++i)
        connection.Exec(insert, {{QStringLiteral("id"), i}, {QStringLiteral("opis"), text}});
    transaction.Commit();
    const TDbResultSet set =
        connection.Query(QStringLiteral("SELECT id, opis FROM wpis ORDER BY id"));
    std::vector<TRow> rows;
    rows.reserve(set.Rows.size());
    for (const QVariantList &row : set.Rows)
        rows.push_back(
            {TDbValue::ToInt64(row.at(0)), TDbValue::ToString(row.at(1)), TMoney(), QDateTime()});
    ARead = rows.size();
    return Seconds(std::chrono::steady_clock::now() - start);
}

double RunSqliteApiPlain(const QString &AFileName, std::size_t &ARead)
{
    const auto start = std::chrono::steady_clock::now();
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(AFileName).constData(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
        != SQLITE_OK)
        return -1;
    sqlite3_exec(db, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "CREATE TABLE wpis (id INTEGER PRIMARY KEY, opis VARCHAR(100))", nullptr,
                 nullptr, nullptr);
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO wpis (id, opis) VALUES (?, ?)", -1, &insert, nullptr);
    const QString text = Description(0);
    for (int i = 1; i <= RowCount; ++i) {
        sqlite3_bind_int64(insert, 1, i);
        sqlite3_bind_text16(insert, 2, text.utf16(), static_cast<int>(text.size() * 2),
                            SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_stmt *select = nullptr;
    sqlite3_prepare_v2(db, "SELECT id, opis FROM wpis ORDER BY id", -1, &select, nullptr);
    std::vector<TRow> rows;
    while (sqlite3_step(select) == SQLITE_ROW) {
        TRow row;
        row.Id = sqlite3_column_int64(select, 0);
        row.Description = QString(reinterpret_cast<const QChar *>(sqlite3_column_text16(select, 1)),
                                  sqlite3_column_bytes16(select, 1) / 2);
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    ARead = rows.size();
    return Seconds(std::chrono::steady_clock::now() - start);
}

using TRun = double (*)(const QString &, std::size_t &);

// Runs both sides Rounds times, the baseline first in odd rounds so that a slower spell of
// the machine falls on both; prints the medians and the spread of the ratios of the rounds.
bool Compare(const char *AWhat, TRun AModule, TRun AApi, const QString &AFolder)
{
    std::vector<double> module;
    std::vector<double> api;
    std::vector<double> ratios;
    for (int round = 0; round < Rounds; ++round) {
        const QString moduleFile = QDir(AFolder).filePath(QStringLiteral("modul-%1.db").arg(round));
        const QString apiFile = QDir(AFolder).filePath(QStringLiteral("api-%1.db").arg(round));
        std::size_t moduleRead = 0;
        std::size_t apiRead = 0;
        double m = 0;
        double a = 0;
        if (round % 2 == 1)
            a = AApi(apiFile, apiRead);
        m = AModule(moduleFile, moduleRead);
        if (round % 2 == 0)
            a = AApi(apiFile, apiRead);
        if (m < 0 || a < 0 || moduleRead != RowCount || apiRead != RowCount)
            return false;
        module.push_back(m);
        api.push_back(a);
        ratios.push_back(m / a);
    }
    std::printf("%-24s TdmDatabase %.3f s (%.3f-%.3f), SQLite C API %.3f s (%.3f-%.3f), "
                "ratio of medians %.2f (rounds %.2f-%.2f)\n",
                AWhat, Bench::Median(module), Bench::Min(module), Bench::Max(module),
                Bench::Median(api), Bench::Min(api), Bench::Max(api),
                Bench::Median(module) / Bench::Median(api), Bench::Min(ratios), Bench::Max(ratios));
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    // The program's process loads the system's time zone once (its application object does);
    // so does this one, for both sides, or every local moment would read the zone file again.
    TPlatform::KeepLocalTimeZone();
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    QDir(folder.path()).mkpath(QStringLiteral("wszystkie"));
    QDir(folder.path()).mkpath(QStringLiteral("proste"));
    std::printf("rows: %d (insert in one transaction, then read back; %d rounds)\n", RowCount,
                Rounds);
    if (!Compare("key, text, amount, date:", RunDataModule, RunSqliteApi,
                 folder.filePath(QStringLiteral("wszystkie"))))
        return 1;
    if (!Compare("key and text only:", RunDataModulePlain, RunSqliteApiPlain,
                 folder.filePath(QStringLiteral("proste"))))
        return 1;
    return 0;
}
