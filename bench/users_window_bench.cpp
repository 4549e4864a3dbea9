// Times the administrator's users window from its creation to the first paint of its filled
// list, on 100, 1 000 and 3 000 users (each with two permissions of its own, a role, two
// companies and a role in one of them; six roles with eight permissions each), against a
// floor that reads the same users with their role names in one statement with group_concat
// through the SQLite C API, sorts them by login with QCollator and shows them in a
// QStandardItemModel behind a QTableView. Every measurement is a child process of its own,
// program and floor alternating; both open the database before the clock starts, and both
// windows are made and shown inside the timed part. Run it on a real display:
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" sh -c 'openbox & sleep 1;
//   build/default/bench/users_window_bench [rounds] [users...]'
//
// Databases are kept in $KOLVARINA_BENCH_DATA (a temporary folder when unset) and reused.
// Prints, for each size, the median and spread of both sides and the ratio of the medians
// with the spread of the rounds' ratios.

#include "BenchSupport.h"

#include <database/uDatabase.h>
#include <database/uDbConnectionFactory.h>
#include <database/uDbMigrations.h>
#include <framework/uAppDataDirectory.h>
#include <framework/uAppGrid.h>
#include <framework/uAppScale.h>
#include <framework/uAppTheme.h>
#include <framework/uApplication.h>
#include <platform/uNamedLock.h>
#include <platform/uPlatform.h>
#include <shell/uRevenueApp.h>
#include <users/uUserRepository.h>
#include <users/uUsersForm.h>

#include <QApplication>
#include <QCollator>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sqlite3.h>
#include <sys/resource.h>
#include <vector>

namespace {

// The users as the window lists them: one row each, the role names joined.
const char *FloorSql =
    "SELECT u.id, u.login, u.imie_nazwisko, u.email, u.administrator, u.aktywny, "
    "u.data_ostatniego_logowania, (SELECT group_concat(r.nazwa, ', ') FROM uzytkownik_rola ur "
    "JOIN rola r ON r.id = ur.id_rola WHERE ur.id_uzytkownik = u.id), (SELECT "
    "group_concat(f.id_firma, ', ') FROM uzytkownik_firma f WHERE f.id_uzytkownik = u.id) "
    "FROM uzytkownik u";

void ReportFirstPaint(QWidget *AViewport, const QElapsedTimer &ATimer)
{
    Bench::TPaintWatch watch;
    AViewport->installEventFilter(&watch);
    QElapsedTimer waited;
    waited.start();
    while (!watch.Painted && waited.elapsed() < 300000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    const double ms = double(ATimer.nsecsElapsed()) / 1e6;
    AViewport->removeEventFilter(&watch);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%.3f %ld\n", ms, usage.ru_maxrss);
    std::fflush(stdout);
}

void UseFolders(const QString &AFolder)
{
    TAppDataDirectory::SetDataDirectoryOverride(QDir(AFolder).filePath(QStringLiteral("dane")));
    TPlatform::Overrides().CommonDocumentsFolder =
        QDir(AFolder).filePath(QStringLiteral("dokumenty"));
    TNamedLock::SetFolderForTests(AFolder);
}

TDbConnectionParams Params(const QString &AFile)
{
    TDbConnectionParams params;
    params.Name = QStringLiteral("Pomiar");
    params.Provider = QStringLiteral("SQLite");
    params.Database = AFile;
    return params;
}

void RegisterMigrations()
{
    TDbMigrator &migrator = TDbMigrator::Global();
    RegisterLogMigrations(migrator);
    RegisterUserMigrations(migrator);
}

// The program's window: argv = --program file.
int RunProgram(int argc, char *argv[])
{
    TApplication app(argc, argv);
    QTemporaryDir folder;
    UseFolders(folder.path());
    TRevenueApp::PrepareApplication();
    TAppTheme::Initialize();
    TAppScale::SetScale(100, false);
    TdmDatabase database;
    if (!database.Connect(Params(QString::fromLocal8Bit(argv[2]))))
        return std::fprintf(stderr, "%s\n", qPrintable(database.LastError())), 2;
    TUserRepository users(&database.UniConnection());
    TUser admin;
    if (!users.FindByLogin(QStringLiteral("Admin"), admin))
        return std::fprintf(stderr, "no administrator\n"), 2;

    QElapsedTimer timer;
    timer.start();
    TfrmUsers *window = TfrmUsers::CreateForProgram(&users, admin, {}, nullptr);
    window->resize(1100, 700);
    window->show();
    ReportFirstPaint(window->View()->Site()->viewport(), timer);
    delete window;
    return 0;
}

QString TextOf(sqlite3_stmt *AStatement, int AColumn)
{
    return QString::fromUtf8(
        reinterpret_cast<const char *>(sqlite3_column_text(AStatement, AColumn)),
        sqlite3_column_bytes(AStatement, AColumn));
}

struct TRow
{
    QString Login;
    QString FullName;
    QString Email;
    bool Admin = false;
    bool Active = false;
    QString LastLogin;
    QString Roles;
    QString Companies;
};

QStandardItem *Item(const QVariant &AValue)
{
    auto *item = new QStandardItem;
    item->setData(AValue, Qt::DisplayRole);
    return item;
}

// The floor: argv = --baseline file.
int RunBaseline(int argc, char *argv[])
{
    QApplication app(argc, argv);
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(argv[2], &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return std::fprintf(stderr, "%s\n", sqlite3_errmsg(db)), 2;

    QElapsedTimer timer;
    timer.start();
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, FloorSql, -1, &statement, nullptr) != SQLITE_OK)
        return std::fprintf(stderr, "%s\n", sqlite3_errmsg(db)), 2;
    std::vector<TRow> rows;
    while (sqlite3_step(statement) == SQLITE_ROW)
        rows.push_back({TextOf(statement, 1), TextOf(statement, 2), TextOf(statement, 3),
                        sqlite3_column_int(statement, 4) != 0,
                        sqlite3_column_int(statement, 5) != 0, TextOf(statement, 6),
                        TextOf(statement, 7), TextOf(statement, 8)});
    sqlite3_finalize(statement);
    QCollator collator(QLocale(QLocale::Polish, QLocale::Poland));
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(rows.begin(), rows.end(), [&collator](const TRow &A, const TRow &B) {
        return collator.compare(A.Login, B.Login) < 0;
    });
    auto *model = new QStandardItemModel(0, 8, &app);
    for (const TRow &row : rows)
        model->appendRow({Item(row.Login), Item(row.FullName), Item(row.Email), Item(row.Admin),
                          Item(row.Active), Item(row.LastLogin), Item(row.Roles),
                          Item(row.Companies)});
    QTableView view;
    view.setModel(model);
    view.resize(1100, 700);
    view.show();
    ReportFirstPaint(view.viewport(), timer);
    sqlite3_close(db);
    return 0;
}

// AUsers users besides the administrator, as described at the top.
bool PrepareDatabase(const QString &AFile, int AUsers)
{
    if (QFileInfo::exists(AFile))
        return true;
    const QString building = AFile + QStringLiteral(".tworzona");
    QFile::remove(building);
    {
        QTemporaryDir folder;
        UseFolders(folder.path());
        TDbConnectionFactory::CreateSqliteDatabase(building);
        TdmDatabase database;
        QString error;
        if (!database.Connect(Params(building))
            || !TDbMigrator::Global().Migrate(&database.UniConnection(), error))
            return std::fprintf(stderr, "%s%s\n", qPrintable(database.LastError()),
                                qPrintable(error)),
                   false;
        TUserRepository users(&database.UniConnection());
        users.EnsureDefaultAdmin();
        TUserRoles roles;
        for (int r = 1; r <= 6; ++r) {
            TUserRole role;
            ClearRole(role);
            role.Name = QStringLiteral("Rola %1").arg(r);
            for (int f = 0; f < 8; ++f)
                role.Permissions.append(
                    {QStringLiteral("FUNKCJA_%1").arg(f), {upView, upAdd, upPrint}});
            users.SaveRole(role);
            roles.append(role);
        }
        // The hashes are not what is timed.
        SetDefaultPasswordIterationsForTests(1000);
        TDbTransaction transaction(database.UniConnection());
        for (int u = 1; u <= AUsers; ++u) {
            TUser user;
            ClearUser(user);
            user.Login = QStringLiteral("użytkownik%1").arg(u);
            user.FullName = QStringLiteral("Użytkownik numer %1").arg(u);
            user.Email = QStringLiteral("u%1@example.com").arg(u);
            user.Permissions = {{QStringLiteral("WLASNA_%1").arg(u % 5), {upView, upEdit}},
                                {QStringLiteral("INNA_%1").arg(u % 7), {upView}}};
            user.RoleIds = {roles.at(u % 6).Id};
            user.CompanyIds = {u % 9 + 1, u % 9 + 2};
            user.CompanyRoles = {{u % 9 + 1, roles.at((u + 1) % 6).Id}};
            SetUserPassword(user, QStringLiteral("inne"));
            users.Save(user);
        }
        transaction.Commit();
    }
    return QFile::rename(building, AFile);
}

int RunDriver(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    RegisterMigrations();
    int rounds = 5;
    std::vector<int> sizes;
    if (argc >= 2)
        rounds = std::max(1, std::atoi(argv[1]));
    for (int i = 2; i < argc; ++i)
        sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty())
        sizes = {100, 1000, 3000};
    QTemporaryDir temporary;
    const QString kept = qEnvironmentVariable("KOLVARINA_BENCH_DATA");
    const QString folder = kept.isEmpty() ? temporary.path() : kept;
    QDir().mkpath(folder);
    for (const int size : sizes) {
        const QString file = QDir(folder).filePath(QStringLiteral("uzytkownicy-%1.db").arg(size));
        if (!PrepareDatabase(file, size))
            return 2;
        std::printf("%d users, %d rounds:\n", size, rounds);
        if (!Bench::RunAlternating(rounds, {QStringLiteral("--program"), file},
                                   {QStringLiteral("--baseline"), file}, "floor"))
            return 2;
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc >= 3 && qstrcmp(argv[1], "--program") == 0) {
        RegisterMigrations();
        return RunProgram(argc, argv);
    }
    if (argc >= 3 && qstrcmp(argv[1], "--baseline") == 0)
        return RunBaseline(argc, argv);
    return RunDriver(argc, argv);
}
