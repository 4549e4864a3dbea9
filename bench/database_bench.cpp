// Inserts 100 000 rows in one transaction and reads them back, once through the data module
// and once directly through the SQLite C API, on the same machine in the same run. Both do
// the same conversions (texts to and from UTF-16, the amount and the date in their stored
// forms), so the ratio is the cost of the data module itself. Prints both times and the ratio.

#include <database/uDatabase.h>
#include <database/uDbConnectionFactory.h>
#include <framework/uDateUtils.h>
#include <framework/uMoney.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sqlite3.h>
#include <vector>

namespace {

constexpr int RowCount = 100000;
constexpr int Rounds = 3;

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
        QString amount = Amount(i).RoundedToGrosze().Text(2, false);
        amount.replace(QLatin1Char(','), QLatin1Char('.'));
        const QString moment = TDateUtils::ToStorageText(Moment(i));
        sqlite3_bind_int64(insert, 1, i);
        sqlite3_bind_text16(insert, 2, description.utf16(),
                            static_cast<int>(description.size() * 2), SQLITE_TRANSIENT);
        sqlite3_bind_text16(insert, 3, amount.utf16(), static_cast<int>(amount.size() * 2),
                            SQLITE_TRANSIENT);
        sqlite3_bind_text16(insert, 4, moment.utf16(), static_cast<int>(moment.size() * 2),
                            SQLITE_TRANSIENT);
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
        row.Amount = TMoney::FromDouble(sqlite3_column_double(select, 2)).RoundedToGrosze();
        row.Moment = TDateUtils::DateTimeFromStorageText(
            QString(reinterpret_cast<const QChar *>(sqlite3_column_text16(select, 3)),
                    sqlite3_column_bytes16(select, 3) / 2));
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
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

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    double module = 1e9;
    double direct = 1e9;
    std::size_t read = 0;
    for (int round = 0; round < Rounds; ++round) {
        const QString moduleFile = folder.filePath(QStringLiteral("modul%1.db").arg(round));
        const QString directFile = folder.filePath(QStringLiteral("api%1.db").arg(round));
        const double m = RunDataModule(moduleFile, read);
        if (m < 0 || read != RowCount)
            return 1;
        const double d = RunSqliteApi(directFile, read);
        if (d < 0 || read != RowCount)
            return 1;
        module = std::min(module, m);
        direct = std::min(direct, d);
    }
    double modulePlain = 1e9;
    double directPlain = 1e9;
    for (int round = 0; round < Rounds; ++round) {
        const double m = RunDataModulePlain(
            folder.filePath(QStringLiteral("modul_prosty%1.db").arg(round)), read);
        if (m < 0 || read != RowCount)
            return 1;
        const double d =
            RunSqliteApiPlain(folder.filePath(QStringLiteral("api_prosty%1.db").arg(round)), read);
        if (d < 0 || read != RowCount)
            return 1;
        modulePlain = std::min(modulePlain, m);
        directPlain = std::min(directPlain, d);
    }
    std::printf("rows: %d (insert in one transaction, then read back; best of %d)\n", RowCount,
                Rounds);
    std::printf("key, text, amount, date:  TdmDatabase %.3f s, SQLite C API %.3f s, ratio %.2f\n",
                module, direct, module / direct);
    std::printf("key and text only:        TdmDatabase %.3f s, SQLite C API %.3f s, ratio %.2f\n",
                modulePlain, directPlain, modulePlain / directPlain);
    return 0;
}
