// Times the opening of the register as a tab of the main window, as the user opens it from the
// ribbon, up to the first paint of its filled list, and its peak memory, on a register of
// 1 000, 10 000, 100 000 and 1 000 000 entries of one person spread over 2019-2026 (the
// default range, this year, shows an eighth of them), against a baseline that reads the same
// rows with the SQLite C API, converting the fields itself, takes the month and quarter
// running totals and the amount left to the limit in one pass, and fills a QStandardItemModel
// with the same nine columns of the shown rows behind a QTableView in a tab of its own main
// window. On both sides the main window is made and painted before the clock starts, and the
// list's view is made, put in its tab and shown inside the timed part. Every measurement is a
// child process of its own, the program's and the baseline's alternating, so that each pays
// for the same libraries and its peak memory is its own. Both open the database before the
// clock starts. Run it on a real display:
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" sh -c 'openbox & sleep 1;
//   build/default/bench/register_growth_bench [rounds] [size...]'
//
// Registers are kept in $KOLVARINA_BENCH_DATA (a temporary folder when unset) and reused:
// a million entries take a while to write. To profile one side alone, "--prepare file size"
// writes the register once and prints the person's id; "--program file id" and
// "--baseline file id" then open it.
//
// Prints, for each size, the median and the spread of both sides and the ratio of the
// medians with the spread of the ratios of the rounds.

#include "BenchSupport.h"

#include <database/uDatabase.h>
#include <database/uDbConnectionConfig.h>
#include <database/uDbConnectionFactory.h>
#include <database/uDbMigrations.h>
#include <framework/uAppDataDirectory.h>
#include <framework/uAppGrid.h>
#include <framework/uAppScale.h>
#include <framework/uAppTheme.h>
#include <framework/uAppWindows.h>
#include <framework/uApplication.h>
#include <framework/uDateUtils.h>
#include <platform/uPlatform.h>
#include <register/uCompanyRepository.h>
#include <register/uRevenueRegister.h>
#include <register/uRevenueRegisterForm.h>
#include <register/uRevenueRegisterRepository.h>
#include <shell/uAppMdi.h>
#include <shell/uAppStartup.h>
#include <shell/uRevenueApp.h>
#include <shell/uRevenueMainForm.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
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

constexpr int Years = 8;
constexpr int FirstYear = 2019;
const QDate Today(FirstYear + Years - 1, 12, 31);
const QString ListSql = QStringLiteral(
    "SELECT id, numer, data, kwota, opis, dowod FROM kolvarina_sprzedazy WHERE id_firma = ?1 "
    "ORDER BY data, numer, id");

// Runs the event loop until the widget has painted once.
void AwaitPaint(QWidget *AWidget)
{
    Bench::TPaintWatch watch;
    AWidget->installEventFilter(&watch);
    QElapsedTimer waited;
    waited.start();
    while (!watch.Painted && waited.elapsed() < 300000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    AWidget->removeEventFilter(&watch);
}

// Prints the milliseconds since the timer started and the peak resident memory of the
// process in kilobytes.
void Report(const QElapsedTimer &ATimer)
{
    const double ms = double(ATimer.nsecsElapsed()) / 1e6;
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
}

TDbConnectionParams Params(const QString &AFile, bool ACreate)
{
    TDbConnectionParams params;
    params.Name = QStringLiteral("Pomiar");
    params.Provider = QStringLiteral("SQLite");
    params.Database = AFile;
    if (ACreate)
        TDbConnectionFactory::CreateSqliteDatabase(AFile);
    return params;
}

// The program's main window, the register opened from its ribbon: argv = --program file
// person.
int RunProgram(int argc, char *argv[])
{
    TApplication app(argc, argv);
    QTemporaryDir folder;
    UseFolders(folder.path());
    TRevenueApp::PrepareApplication();
    TAppTheme::Initialize();
    // The heap as the program's start leaves it.
    TAppStartup::PrepareStartHeap();
    // At the scale it would choose on a large screen (125 % at 1920x1080) the window paints
    // half as many pixels again as the baseline's, at larger fonts; both sides paint at 100 %.
    TAppScale::SetScale(100, false);
    TDateUtils::SetClockForTests([] { return QDateTime(Today, QTime(12, 0)); });
    TRevenueApp::RegisterFunctions();
    TRevenueApp::ConfigureCompanies();
    TRevenueApp::RegisterModules();
    TRevenueSession session;
    session.Database = std::make_shared<TdmDatabase>();
    const TDbConnectionParams params = Params(QString::fromLocal8Bit(argv[2]), false);
    if (!session.Database->Connect(params))
        return std::fprintf(stderr, "%s\n", qPrintable(session.Database->LastError())), 2;
    TRevenueApp::StoreConnection(session, params);
    bool adminCreated = false;
    QString error;
    if (!TRevenueApp::PrepareDatabase(session, adminCreated, error)
        || !session.Users->FindByLogin(QStringLiteral("Admin"), session.User)
        || !session.Companies->FindById(std::atoi(argv[3]), session.Company))
        return std::fprintf(stderr, "%s\n", qPrintable(error)), 2;
    TRevenueApp::ApplyCompanyRoles(session);

    TfrmRevenueMain main;
    TAppWindows::SetMainWindow(&main);
    main.Initialize(session);
    main.resize(1280, 800);
    main.show();
    AwaitPaint(&main);

    Bench::ProfileMark(true);
    QElapsedTimer timer;
    timer.start();
    main.RegisterButton()->trigger();
    auto *window = qobject_cast<TfrmRevenueRegister *>(TAppMdi::Find(TRevenueApp::FunctionCode()));
    if (!window)
        return std::fprintf(stderr, "no register tab\n"), 2;
    AwaitPaint(window->EntriesView()->Site()->viewport());
    Report(timer);
    Bench::ProfileMark(false);
    TAppMdi::FreeAll();
    TAppWindows::SetMainWindow(nullptr);
    TRevenueApp::ReleaseSession(session);
    return 0;
}

struct TRow
{
    int Id;
    int Number;
    QDate Date;
    std::int64_t Grosze;
    QString Description;
    QString Document;
};

QDate DayOf(const unsigned char *AText)
{
    if (!AText)
        return {};
    return QDate(Bench::Digits(AText, 0, 4), Bench::Digits(AText, 5, 2),
                 Bench::Digits(AText, 8, 2));
}

QString TextOf(sqlite3_stmt *AStatement, int AColumn)
{
    return QString::fromUtf8(
        reinterpret_cast<const char *>(sqlite3_column_text(AStatement, AColumn)),
        sqlite3_column_bytes(AStatement, AColumn));
}

QStandardItem *Item(const QVariant &AValue)
{
    auto *item = new QStandardItem;
    item->setData(AValue, Qt::DisplayRole);
    return item;
}

// The baseline: argv = --baseline file person.
int RunBaseline(int argc, char *argv[])
{
    QApplication app(argc, argv);
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(argv[2], &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return std::fprintf(stderr, "%s\n", sqlite3_errmsg(db)), 2;
    const int person = std::atoi(argv[3]);
    // A main window whose tabs hold the lists, made and painted before the clock as the
    // program's is.
    QMainWindow main;
    auto *area = new QMdiArea(&main);
    area->setViewMode(QMdiArea::TabbedView);
    main.setCentralWidget(area);
    main.resize(1280, 800);
    main.show();
    AwaitPaint(area->viewport());

    Bench::ProfileMark(true);
    QElapsedTimer timer;
    timer.start();
    sqlite3_stmt *statement = nullptr;
    const QByteArray sql = ListSql.toUtf8();
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &statement, nullptr) != SQLITE_OK)
        return std::fprintf(stderr, "%s\n", sqlite3_errmsg(db)), 2;
    sqlite3_bind_int(statement, 1, person);
    std::vector<TRow> rows;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        rows.push_back({sqlite3_column_int(statement, 0), sqlite3_column_int(statement, 1),
                        DayOf(sqlite3_column_text(statement, 2)), Bench::SqliteGrosze(statement, 3),
                        TextOf(statement, 4), TextOf(statement, 5)});
    }
    sqlite3_finalize(statement);

    auto *model = new QStandardItemModel(0, 9, &app);
    std::int64_t month = 0;
    std::int64_t quarter = 0;
    std::int64_t period = 0;
    int lastMonth = 0;
    int lastQuarter = 0;
    TRevenueLimitRule rule;
    const QDate from(Today.year(), 1, 1);
    for (const TRow &row : rows) {
        const int monthKey = row.Date.year() * 12 + row.Date.month();
        const int quarterKey = row.Date.year() * 4 + (row.Date.month() - 1) / 3;
        if (monthKey != lastMonth)
            month = 0;
        if (quarterKey != lastQuarter)
            quarter = 0;
        if (!rule.Contains(row.Date)) {
            rule = LimitRuleAt(row.Date);
            period = 0;
        }
        lastMonth = monthKey;
        lastQuarter = quarterKey;
        month += row.Grosze;
        quarter += row.Grosze;
        period += row.Grosze;
        if (row.Date < from || row.Date > Today)
            continue;
        model->appendRow({Item(row.Id), Item(row.Number), Item(row.Date),
                          Item(double(row.Grosze) / 100.0), Item(double(month) / 100.0),
                          Item(double(quarter) / 100.0),
                          Item(double(rule.Limit.Grosze() - period) / 100.0), Item(row.Description),
                          Item(row.Document)});
    }
    auto *view = new QTableView;
    view->setModel(model);
    QMdiSubWindow *tab = area->addSubWindow(view);
    tab->showMaximized();
    AwaitPaint(view->viewport());
    Report(timer);
    Bench::ProfileMark(false);
    sqlite3_close(db);
    return 0;
}

int FreshDatabase(const QString &AFile, int ACount);

// A register of ACount entries of one person, eight years of them; returns the person's id.
// A register made before is taken as it is.
int PrepareDatabase(const QString &AFile, int ACount)
{
    const QString idFile = AFile + QStringLiteral(".osoba");
    if (QFileInfo::exists(AFile)) {
        QFile kept(idFile);
        if (kept.open(QIODevice::ReadOnly))
            return kept.readAll().trimmed().toInt();
    }
    QFile::remove(AFile);
    const int person = FreshDatabase(AFile, ACount);
    QFile id(idFile);
    if (person != 0 && id.open(QIODevice::WriteOnly | QIODevice::Truncate))
        id.write(QByteArray::number(person));
    return person;
}

int FreshDatabase(const QString &AFile, int ACount)
{
    TdmDatabase database;
    if (!database.Connect(Params(AFile, true)))
        return std::fprintf(stderr, "%s\n", qPrintable(database.LastError())), 0;
    TDbMigrator migrator;
    RegisterCompanyMigrations(migrator);
    RegisterRevenueRegisterMigrations(migrator);
    QString error;
    if (!migrator.Migrate(&database.UniConnection(), error))
        return std::fprintf(stderr, "%s\n", qPrintable(error)), 0;
    TCompanyRepository companies(&database.UniConnection());
    TCompany person;
    Bench::TRegisterFill fill;
    fill.Count = ACount;
    fill.FirstYear = FirstYear;
    fill.Years = Years;
    fill.VariedAmounts = true;
    return Bench::FillRegister(database, companies, fill, person) ? person.Id : 0;
}

int RunDriver(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int rounds = 5;
    std::vector<int> sizes;
    if (argc >= 2)
        rounds = std::max(1, std::atoi(argv[1]));
    for (int i = 2; i < argc; ++i)
        sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty())
        sizes = {1000, 10000, 100000, 1000000};
    QTemporaryDir temporary;
    const QString kept = qEnvironmentVariable("KOLVARINA_BENCH_DATA");
    const QString folder = kept.isEmpty() ? temporary.path() : kept;
    QDir().mkpath(folder);
    for (const int size : sizes) {
        const QString file = QDir(folder).filePath(QStringLiteral("ewidencja-%1.db").arg(size));
        const int person = PrepareDatabase(file, size);
        if (person == 0)
            return 2;
        std::printf("%d entries, %d rounds:\n", size, rounds);
        const QString personText = QString::number(person);
        if (!Bench::RunAlternating(rounds, {QStringLiteral("--program"), file, personText},
                                   {QStringLiteral("--baseline"), file, personText}, "baseline"))
            return 2;
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc >= 4 && qstrcmp(argv[1], "--program") == 0)
        return RunProgram(argc, argv);
    if (argc >= 4 && qstrcmp(argv[1], "--baseline") == 0)
        return RunBaseline(argc, argv);
    if (argc >= 4 && qstrcmp(argv[1], "--prepare") == 0) {
        QCoreApplication app(argc, argv);
        const int person = PrepareDatabase(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
        std::printf("%d\n", person);
        return person == 0 ? 2 : 0;
    }
    return RunDriver(argc, argv);
}
